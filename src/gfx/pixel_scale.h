// Enlarging pictures by a whole factor: every pixel becomes a scale x scale block. The
// display's scaler and the exports share it; it knows no SDL.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// Writes the width x height picture at `src` (rows `srcPitch` bytes apart) into `dst` (rows
// `dstPitch` bytes apart, width x scale bytes used of each), enlarged by `scale` (1 or more):
// each pixel is written `scale` times into the first row of its block, and the block's other
// rows are whole-row copies of that one.
void ScalePixels(const unsigned char* src, size_t srcPitch, size_t width, size_t height,
                 unsigned int scale, unsigned char* dst, size_t dstPitch);

// The same for 32-bit pixels (RGBA, say); the pitches count pixels, not bytes.
void ScalePixels(const uint32_t* src, size_t srcPitch, size_t width, size_t height,
                 unsigned int scale, uint32_t* dst, size_t dstPitch);

} // namespace vorn
