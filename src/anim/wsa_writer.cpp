// Writing WSA files in any of the four layouts described in wsa_format.cpp. Every file written
// here is read back by ParseWsaHeader as the layout it was written in; WriteWsa checks that
// before it hands the file out.
#include "anim/wsa_writer.h"

#include "anim/wsa_format.h"

#include <algorithm>
#include <cstdint>

namespace vorn {
namespace {

// The header's delta field: the original tools wrote a value this far above the largest
// expanded delta, the size of their expansion buffer.
constexpr unsigned int kDeltaMargin = 37;

void PutWord(std::vector<unsigned char>* out, unsigned int value)
{
    out->push_back(value & 0xFF);
    out->push_back((value >> 8) & 0xFF);
}

void PutDWord(std::vector<unsigned char>* out, uint32_t value)
{
    PutWord(out, value & 0xFFFF);
    PutWord(out, value >> 16);
}

std::string Layout(unsigned int headerLength)
{
    return "the " + std::to_string(headerLength) + "-byte layout";
}

// Says what in the request cannot be written, or returns the empty string.
std::string CheckRequest(const std::vector<std::vector<unsigned char>>& pictures,
                         unsigned int width, unsigned int height, const WsaWriteOptions& o)
{
    const unsigned int L = o.headerLength;
    const WsaLayout* layout = FindWsaLayout(L);
    if (!layout)
        return "the header length must be 14, 12, 10 or 8 bytes";
    if (pictures.empty())
        return "there are no pictures";
    if (pictures.size() > 0xFFFF)
        return "there are more than 65535 pictures";
    if (width == 0 || height == 0 || width > kScreenWidth || height > kScreenHeight)
        return "the frame size " + std::to_string(width) + " x " + std::to_string(height) +
               " is not within 1 x 1 to 320 x 200";
    const size_t size = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < pictures.size(); i++)
        if (pictures[i].size() != size)
            return "picture " + std::to_string(i) + " is not " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels";
    if (layout->position == PositionField::None && (o.xpos != 0 || o.ypos != 0))
        return Layout(L) + " cannot hold a position";
    if (layout->position == PositionField::Bytes && (o.xpos > 255 || o.ypos > 255))
        return Layout(L) + " cannot hold a position beyond 255";
    if (o.xpos > kScreenWidth - width || o.ypos > kScreenHeight - height)
        return "the animation does not fit the screen at (" + std::to_string(o.xpos) + ", " +
               std::to_string(o.ypos) + ")";
    if (o.palette != nullptr && !layout->palette)
        return Layout(L) + " cannot hold a palette";
    return "";
}

void PutHeader(unsigned int numFrames, unsigned int width, unsigned int height, unsigned int delta,
               const WsaWriteOptions& o, std::vector<unsigned char>* out)
{
    const unsigned int flags = o.palette != nullptr ? 1 : 0;
    PutWord(out, numFrames);
    switch (o.headerLength) {
    case 14:
        PutWord(out, o.xpos);
        PutWord(out, o.ypos);
        PutWord(out, width);
        PutWord(out, height);
        PutWord(out, delta); // never 0, so the word at 10 names this layout
        PutWord(out, flags);
        break;
    case 12:
        PutWord(out, width);
        PutWord(out, height);
        out->push_back(static_cast<unsigned char>(o.xpos));
        out->push_back(static_cast<unsigned char>(o.ypos));
        PutWord(out, delta);
        PutWord(out, 0); // the zero word at 10 names this layout
        break;
    default: // 10 and 8
        PutWord(out, width);
        PutWord(out, height);
        PutWord(out, delta);
        if (o.headerLength == 10)
            PutWord(out, flags);
        break;
    }
}

} // namespace

bool WriteWsa(const std::vector<std::vector<unsigned char>>& pictures, unsigned int width,
              unsigned int height, const WsaWriteOptions& options, std::vector<unsigned char>* out,
              std::string* problem)
{
    out->clear();
    *problem = CheckRequest(pictures, width, height, options);
    if (!problem->empty())
        return false;

    const unsigned int size = width * height;
    const unsigned int numFrames = static_cast<unsigned int>(pictures.size());

    // frames[i] is frame i, the change from picture i - 1 to picture i; with a loop frame,
    // frames[numFrames] is the way back to picture 0.
    std::vector<EncodedFrame> frames(numFrames + (options.loop ? 1 : 0));
    std::vector<unsigned char> encoded(frames.size(), 0); // not vector<bool>: set concurrently
    const std::vector<unsigned char> blank(size, 0);
    auto encode = [&](size_t i) {
        if (i == 0 && options.continuation) {
            encoded[i] = 1; // already on screen: frame 0 stores nothing
            return true;
        }
        const unsigned char* previous = i == 0 ? blank.data() : pictures[i - 1].data();
        const unsigned char* next = pictures[i < numFrames ? i : 0].data();
        encoded[i] = EncodeFrame(previous, next, size, options.style, &frames[i]);
        return encoded[i] != 0;
    };
    if (options.forEachFrame)
        options.forEachFrame(frames.size(), encode);
    else
        for (size_t i = 0; i < frames.size(); i++)
            if (!encode(i))
                break;
    unsigned int largestDelta = 0;
    for (size_t i = 0; i < frames.size(); i++) {
        if (!encoded[i]) {
            *problem = i < numFrames ? "the change to picture " + std::to_string(i)
                                     : std::string("the change back to picture 0");
            *problem += " needs more than 64000 bytes of delta";
            return false;
        }
        largestDelta = std::max(largestDelta, frames[i].deltaSize);
    }

    const size_t tableEnd = options.headerLength + 4 * (static_cast<size_t>(numFrames) + 2);
    const size_t paletteSize = options.palette != nullptr ? kPaletteSize : 0;
    size_t dataSize = 0;
    for (const EncodedFrame& f : frames)
        dataSize += f.data.size();
    // Stored entries are 32-bit and the loader adds the palette's size to them.
    if (tableEnd + paletteSize + dataSize > UINT32_MAX) {
        *problem = "the animation needs more than 4 GiB";
        return false;
    }

    out->reserve(tableEnd + paletteSize + dataSize);
    PutHeader(numFrames, width, height, std::min(largestDelta + kDeltaMargin, 0xFFFFu), options,
              out);
    // Stored entries never count the palette.
    uint32_t position = static_cast<uint32_t>(tableEnd);
    for (unsigned int i = 0; i < numFrames; i++) {
        PutDWord(out, frames[i].data.empty() ? 0 : position);
        position += static_cast<uint32_t>(frames[i].data.size());
    }
    PutDWord(out, position);
    PutDWord(out, options.loop ? position + static_cast<uint32_t>(frames.back().data.size()) : 0);
    if (options.palette != nullptr)
        out->insert(out->end(), options.palette, options.palette + kPaletteSize);
    for (const EncodedFrame& f : frames)
        out->insert(out->end(), f.data.begin(), f.data.end());

    WsaHeader check;
    std::string unused;
    if (!ParseWsaHeader(out->data(), out->size(), &check, &unused) ||
        check.headerLength != options.headerLength || check.storedLoop != options.loop ||
        check.hasPalette != (options.palette != nullptr)) {
        out->clear();
        *problem = "the file would not read back as " + Layout(options.headerLength);
        return false;
    }
    return true;
}

} // namespace vorn
