// The command limits of format 80 (the layout is described with its decoder, compression.cpp),
// shared by its writers and the copy search they use.
#pragma once

namespace vorn {

constexpr unsigned int kMinCopy = 3;
constexpr unsigned int kMaxRelativeCopy = 10;
constexpr unsigned int kMaxRelativeOffset = 4095;
constexpr unsigned int kMaxShortAbsolute = 64;
constexpr unsigned int kMaxLiteral = 63;
constexpr unsigned int kMaxCount = 0xFFFF; // fills and long absolute copies
constexpr unsigned int kMaxAbsoluteOffset = 0xFFFF;

} // namespace vorn
