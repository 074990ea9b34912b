// Small WSA files built in code, so a test shows the bytes it reads: a header of any of the four
// layouts, a frame table given entry by entry, an optional palette and the bytes after them; and
// frames hand-assembled from a few format-40 commands.
#pragma once

#include "anim/wsa_format.h"
#include "support/bytes.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vorn::fixtures {

using ::Bytes;
using ::PutDWord;
using ::PutWord;

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The first n bytes of a file.
inline Bytes Head(const Bytes& file, size_t n)
{
    return Bytes(file.begin(), file.begin() + n);
}

// 768 bytes of 6-bit colour, each distinct from its neighbours.
inline Bytes TestPalette()
{
    Bytes p(768);
    for (size_t i = 0; i < p.size(); i++)
        p[i] = static_cast<unsigned char>(i % 64);
    return p;
}

struct WsaFile
{
    unsigned int headerLength = 14; // 14, 12, 10 or 8
    unsigned int numFrames = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int xpos = 0; // 14: a word; 12: a byte; 10 and 8: not stored
    unsigned int ypos = 0;
    unsigned int delta = 0x100;  // in the 14-byte layout the word at 10: keep it non-zero
    unsigned int flags = 0;      // 14: word at 12; 12: word at 10; 10: word at 8; 8: not stored
    std::vector<uint32_t> table; // the stored entries, as written
    Bytes body;                  // what follows the table (and the palette)

    bool PaletteFollows() const
    {
        return (flags & 1) && (headerLength == 14 || headerLength == 10);
    }
    size_t TableEnd() const { return headerLength + 4 * table.size(); }
    size_t DataStart() const { return TableEnd() + (PaletteFollows() ? 768 : 0); }

    Bytes Build() const
    {
        Bytes out;
        PutWord(&out, numFrames);
        switch (headerLength) {
        case 14:
            PutWord(&out, xpos);
            PutWord(&out, ypos);
            PutWord(&out, width);
            PutWord(&out, height);
            PutWord(&out, delta);
            PutWord(&out, flags);
            break;
        case 12:
            PutWord(&out, width);
            PutWord(&out, height);
            out.push_back(static_cast<unsigned char>(xpos));
            out.push_back(static_cast<unsigned char>(ypos));
            PutWord(&out, delta);
            PutWord(&out, flags);
            break;
        default: // 10 and 8
            PutWord(&out, width);
            PutWord(&out, height);
            PutWord(&out, delta);
            if (headerLength == 10)
                PutWord(&out, flags);
            break;
        }
        for (uint32_t entry : table)
            PutDWord(&out, entry);
        if (PaletteFollows()) {
            const Bytes palette = TestPalette();
            out.insert(out.end(), palette.begin(), palette.end());
        }
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

// A well-formed file: the frames one after another after the table and palette; an empty frame
// gets the entry 0. With `loop`, the last entry ends the loop frame, stored after the others.
inline WsaFile Animation(unsigned int headerLength, unsigned int width, unsigned int height,
                         const std::vector<Bytes>& frames, const Bytes* loop = nullptr,
                         bool palette = false)
{
    WsaFile f;
    f.headerLength = headerLength;
    f.numFrames = static_cast<unsigned int>(frames.size());
    f.width = width;
    f.height = height;
    f.flags = palette ? 1 : 0;
    f.table.assign(frames.size() + 2, 0);
    // Stored entries never count the palette.
    uint32_t position = static_cast<uint32_t>(f.TableEnd());
    for (size_t i = 0; i < frames.size(); i++) {
        f.table[i] = frames[i].empty() ? 0 : position;
        position += static_cast<uint32_t>(frames[i].size());
        f.body.insert(f.body.end(), frames[i].begin(), frames[i].end());
    }
    f.table[frames.size()] = position;
    if (loop != nullptr) {
        f.table[frames.size() + 1] = position + static_cast<uint32_t>(loop->size());
        f.body.insert(f.body.end(), loop->begin(), loop->end());
    }
    return f;
}

// Wraps a format-40 delta in format-80 literal runs and the end command.
inline Bytes Literal80(const Bytes& delta)
{
    Bytes out;
    for (size_t i = 0; i < delta.size(); i += 63) {
        const size_t n = delta.size() - i < 63 ? delta.size() - i : 63;
        out.push_back(static_cast<unsigned char>(0x80 | n));
        out.insert(out.end(), delta.begin() + i, delta.begin() + i + n);
    }
    out.push_back(0x80);
    return out;
}

// Format-40 commands: skip, XOR fill of count bytes with value (0 < count < 0x4000), end.
inline Bytes Skip40(unsigned int count)
{
    Bytes out{0x80};
    PutWord(&out, count);
    return out;
}
inline Bytes XorFill40(unsigned int count, unsigned char value)
{
    Bytes out{0x80};
    PutWord(&out, 0xC000 | count);
    out.push_back(value);
    return out;
}
inline const Bytes kEnd40{0x80, 0x00, 0x00};

// A frame that XORs `count` bytes from pixel `at` on with `value`.
inline Bytes XorFrame(unsigned int at, unsigned int count, unsigned char value)
{
    return Literal80(Concat({at ? Skip40(at) : Bytes{}, XorFill40(count, value), kEnd40}));
}

// Applies every frame of a parsed file, by the format's own functions and without a player, over
// `start` (width x height bytes) and returns the frame buffer after each one; `damaged` (when
// given) collects the indices of damaged frames.
inline std::vector<Bytes> PlayFrames(const Bytes& file, const WsaHeader& header, Bytes start,
                                     std::vector<unsigned int>* damaged = nullptr)
{
    std::vector<Bytes> pictures;
    for (unsigned int i = 0; i < header.PlayableFrames(); i++) {
        const FrameSpan span = FrameData(header, i);
        if (!span.empty) {
            const FrameResult r = ApplyFrameData(file.data() + span.begin, span.end - span.begin,
                                                 start.data(), start.size());
            if (r.damaged && damaged != nullptr)
                damaged->push_back(i);
        }
        pictures.push_back(start);
    }
    return pictures;
}

} // namespace vorn::fixtures
