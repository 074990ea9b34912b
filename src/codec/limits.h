// The sizes that every reader and writer of these files shares.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// The 320 x 200 screen. One screen is also the buffer each frame's format-80 block expands
// into, so no frame's format-40 delta may be longer.
constexpr unsigned int kScreenWidth = 320;
constexpr unsigned int kScreenHeight = 200;
constexpr unsigned int kScreenSize = kScreenWidth * kScreenHeight;
constexpr unsigned int kMaxFrameDelta = kScreenSize;

// A 6-bit palette: red, green, blue for each of 256 colours, intensities 0 to 63.
constexpr unsigned int kPaletteSize = 768;

// Frames larger than this (width x height) are refused before anything is allocated for them.
constexpr uint64_t kMaxFrameArea = 16u << 20;

// The largest file read whole: far above any animation's size, so that a file beyond it gets a
// clear refusal instead of an allocation that may fail.
constexpr size_t kMaxFileSize = size_t{1} << 30;

// The most pixels one picture written by the tools may hold (a sprite sheet, a scaled frame),
// checked from the sizes before anything is allocated for it.
constexpr uint64_t kMaxOutputPixels = uint64_t{1} << 30;

// A frame count is a 16-bit field.
constexpr unsigned int kMaxFrames = 0xFFFF;

} // namespace vorn
