// WSA files, as read here.
//
// All numbers are unsigned little-endian: words of 16 bits, table entries of 32 bits.
//
// Four header layouts are in use. The word at offset 10 names one of the first two: non-zero
// means the 14-byte layout, zero the 12-byte one. The 10- and 8-byte layouts are named by
// nothing and are found by trying them (see ParseWsaHeader).
//
//   14 bytes: 0 numFrames, 2 xpos, 4 ypos, 6 width, 8 height, 10 delta (non-zero),
//             12 flags (bit 0 of byte 12: a palette follows the table), table at 14
//   12 bytes: 0 numFrames, 2 width, 4 height, 6 xpos (byte), 7 ypos (byte), 8 delta,
//             10 zero, table at 12; never a palette
//   10 bytes: 0 numFrames, 2 width, 4 height, 6 delta, 8 flags (bit 0: a palette follows the
//             table), table at 10; no position
//    8 bytes: 0 numFrames, 2 width, 4 height, 6 delta, table at 8; no position, never a palette
//
// The frame offset table has numFrames + 2 entries. Entry i is where frame i's data begins;
// the data of frame i runs to the next non-zero entry. An entry of 0 means the frame stores no
// data and changes nothing (animations meant to be drawn over a picture already on screen have
// no frame 0). Entry numFrames ends the last counted frame. The last entry, numFrames + 1, ends
// a loop frame (the delta from the last picture back to the first) when it is non-zero. Every
// layout stores loop frames, but only the 14-byte layout's are played: in the short layouts
// the last entry was not read by the original player, and the segment it ends may be cut short
// or damaged without harm to playback, so it is checked only when asked for (StoredLoopFrame).
//
// The embedded palette, when flagged, is 768 bytes of 6-bit red, green, blue directly after the
// table. Stored entries do not count it: every non-zero entry is 768 bytes short of the
// position it means.
//
// `delta` is the size of a buffer the original player expanded frames into (a little above the
// largest expanded delta); it can exceed 32767 and is only reported.
//
// Each frame is a format-80 stream whose expansion is a format-40 XOR delta against the frame
// before it (codec/compression.cpp). Some shipped frames expand to more bytes of format-40
// commands than the frame has pixels; the expansion buffer of one screen holds them.
#include "anim/wsa_format.h"

#include "codec/compression.h"
#include "fileio/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace vorn {

const WsaLayout kWsaLayouts[4] = {
    {14, PositionField::Words, true, true},
    {12, PositionField::Bytes, false, false},
    {10, PositionField::None, true, false},
    {8, PositionField::None, false, false},
};

const WsaLayout* FindWsaLayout(unsigned int headerLength)
{
    for (const WsaLayout& layout : kWsaLayouts)
        if (layout.headerLength == headerLength)
            return &layout;
    return nullptr;
}
namespace {

enum class Fit
{
    Broken,     // the reading cannot be played
    Consistent, // every played entry lies in the file and none decreases
    Strict,     // consistent, and the table begins right where the layout says
};

struct Reading
{
    WsaHeader header;
    Fit fit = Fit::Broken;
    std::string problem;   // when broken
    bool anchored = false; // the table fits and its first non-zero entry is the table's end
};

// The index of the table entry that ends the last played frame.
unsigned int LastPlayedEntry(const WsaHeader& header)
{
    return header.PlayableFrames();
}

void ReadFields(const ByteReader& in, unsigned int length, WsaHeader* h)
{
    h->headerLength = length;
    h->numFrames = in.Word(0);
    switch (length) {
    case 14:
        h->xpos = in.Word(2);
        h->ypos = in.Word(4);
        h->width = in.Word(6);
        h->height = in.Word(8);
        h->delta = in.Word(10);
        h->hasPalette = (in.Byte(12) & 1) != 0;
        break;
    case 12:
        h->width = in.Word(2);
        h->height = in.Word(4);
        h->xpos = in.Byte(6);
        h->ypos = in.Byte(7);
        h->delta = in.Word(8);
        break;
    case 10:
        h->hasPalette = (in.Byte(8) & 1) != 0;
        [[fallthrough]];
    default:
        h->width = in.Word(2);
        h->height = in.Word(4);
        h->delta = in.Word(6);
        break;
    }
}

// Reads the file with the header layout of `length` bytes and says how well it fits. With
// `salvage`, entries past the end of the file are allowed (and marked in header.truncated) as
// long as they never decrease.
Reading ReadAs(const ByteReader& in, unsigned int length, bool salvage)
{
    Reading r;
    WsaHeader& h = r.header;
    ReadFields(in, length, &h);
    h.fileSize = in.Size();

    if (in.Size() < length) {
        r.problem = "it is shorter than its header";
        return r;
    }
    const size_t entries = static_cast<size_t>(h.numFrames) + 2;
    if (!in.Has(length, 4 * entries)) {
        r.problem = "its frame table runs past the end of the file";
        return r;
    }
    const size_t tableEnd = length + 4 * entries;
    uint32_t firstStored = 0;
    for (size_t i = 0; i < entries && firstStored == 0; i++)
        firstStored = in.DWord(length + 4 * i);
    r.anchored = firstStored == tableEnd;

    if (static_cast<uint64_t>(h.width) * h.height > kMaxFrameArea) {
        r.problem = "its frames are too large (" + std::to_string(h.width) + " x " +
                    std::to_string(h.height) + ")";
        return r;
    }
    if (h.hasPalette && !in.Has(tableEnd, kPaletteSize)) {
        r.problem = "its palette runs past the end of the file";
        return r;
    }
    h.paletteOffset = h.hasPalette ? tableEnd : 0;
    const uint32_t adjust = h.hasPalette ? kPaletteSize : 0;

    // The table lies in the file, so its size is now safe to allocate.
    h.offsets.resize(entries);
    for (size_t i = 0; i < entries; i++) {
        const uint32_t stored = in.DWord(length + 4 * i);
        // An entry beyond the played ones is never read; wrapping it does no harm.
        h.offsets[i] = stored == 0 ? 0 : stored + adjust;
    }
    // As stored: an entry within 768 of 2^32 comes to 0 once the palette is counted.
    h.storedLoop = in.DWord(length + 4 * (entries - 1)) != 0;
    h.looping = FindWsaLayout(length)->playsLoopFrame && h.storedLoop;

    const unsigned int last = LastPlayedEntry(h);
    bool havePrevious = false;
    unsigned int previous = 0;
    uint64_t previousPosition = 0;
    for (unsigned int i = 0; i <= last; i++) {
        const uint32_t stored = in.DWord(length + 4 * static_cast<size_t>(i));
        if (stored == 0)
            continue;
        const uint64_t position = static_cast<uint64_t>(stored) + adjust;
        // A salvaged entry must still fit the table's 32 bits once the palette is counted.
        if (position > in.Size() && salvage && position <= UINT32_MAX) {
            h.truncated = true;
        } else if (position > in.Size()) {
            if (havePrevious)
                r.problem = "frame " + std::to_string(previous) + " runs past the end of the file";
            else if (i < last)
                r.problem = "frame " + std::to_string(i) + " begins past the end of the file";
            else
                r.problem = "its frame table points past the end of the file";
            return r;
        }
        if (havePrevious && position < previousPosition) {
            if (i < last)
                r.problem = "frame " + std::to_string(i) + " begins before frame " +
                            std::to_string(previous);
            else
                r.problem = "frame " + std::to_string(previous) + " ends before it begins";
            return r;
        }
        havePrevious = true;
        previous = i;
        previousPosition = position;
    }
    r.fit = r.anchored ? Fit::Strict : Fit::Consistent;
    return r;
}

// Whether every played frame of a consistent reading decodes without damage over a frame buffer
// of its width x height. Only the damage is wanted, and it depends on the sizes alone, never on
// the pixels, so the buffer's content does not matter.
bool FramesDecodeCleanly(const unsigned char* data, const WsaHeader& h)
{
    const size_t frameSize = size_t{h.width} * h.height;
    std::vector<unsigned char> frameBuffer(std::max<size_t>(frameSize, 1));
    for (unsigned int i = 0; i < h.PlayableFrames(); i++) {
        const FrameSpan span = FrameData(h, i);
        if (span.empty)
            continue;
        const FrameResult r =
            ApplyFrameData(data + span.begin, span.end - span.begin, frameBuffer.data(), frameSize);
        if (r.damaged)
            return false;
    }
    return true;
}

// The layouts are decided in this order:
//  1. The word at offset 10 names the 14- or 12-byte layout. When that reading is strict (the
//     first non-zero entry is the end of the table), it is taken.
//  2. Otherwise the 10-byte, then the 8-byte reading is tried; the first strict one is taken.
//     Misread files look harmless (a 10-byte file read as a 14-byte one gets a table of real,
//     increasing offsets shifted by one entry), which is why only a strict reading counts here.
//     A strict short reading can be a coincidence too: a 14-byte file whose delta happens to be
//     the 10-byte table's end, with frame 0 not right after its own table. So when the named
//     reading is consistent as well, their frames are decoded, the named one's first, and the
//     named reading is kept when its frames all decode cleanly and the short one's do not.
//     Shipped short-layout files never get there: their named readings do not decode.
//  3. Otherwise the named layout is taken when it is merely consistent: frames may begin
//     anywhere in the file.
//  4. Otherwise the file is refused with what is wrong with the first reading whose table begins
//     where its layout says (most likely the file's own layout, damaged), else with what is
//     wrong with the named layout.
//
// A salvage reading makes the same choice among readings that allow entries past the end.
bool ChooseLayout(const unsigned char* data, size_t size, bool salvage, WsaHeader* header,
                  std::string* problem)
{
    const ByteReader in(data, size);
    Reading named = ReadAs(in, in.Word(10) != 0 ? 14 : 12, salvage);
    if (named.fit == Fit::Strict) {
        *header = std::move(named.header);
        return true;
    }
    Reading tried[2] = {ReadAs(in, 10, salvage), ReadAs(in, 8, salvage)};
    for (Reading& t : tried)
        if (t.fit == Fit::Strict) {
            if (named.fit == Fit::Consistent && FramesDecodeCleanly(data, named.header) &&
                !FramesDecodeCleanly(data, t.header)) {
                *header = std::move(named.header);
                return true;
            }
            *header = std::move(t.header);
            header->foundByTrying = true;
            return true;
        }
    if (named.fit == Fit::Consistent) {
        *header = std::move(named.header);
        return true;
    }
    const Reading* told = &named;
    if (!named.anchored)
        for (const Reading& t : tried)
            if (t.anchored) {
                told = &t;
                break;
            }
    *problem = told->problem;
    return false;
}

} // namespace

bool ParseWsaHeader(const unsigned char* data, size_t size, WsaHeader* header, std::string* problem)
{
    return ChooseLayout(data, size, false, header, problem);
}

bool SalvageWsaHeader(const unsigned char* data, size_t size, WsaHeader* header,
                      std::string* problem)
{
    return ChooseLayout(data, size, true, header, problem);
}

unsigned int IntactFrames(const WsaHeader& header)
{
    unsigned int frame = 0;
    while (frame < header.PlayableFrames() && !FrameData(header, frame).cut)
        frame++;
    return frame;
}

FrameSpan FrameData(const WsaHeader& header, unsigned int frame)
{
    FrameSpan span;
    const unsigned int last = LastPlayedEntry(header);
    if (frame >= last || frame >= header.offsets.size() || header.offsets[frame] == 0)
        return span;
    span.empty = false;
    // A frame after which every played entry is 0 has no end in the table: it runs to the end
    // of the file, and its own end command ends it.
    size_t end = header.fileSize;
    for (unsigned int i = frame + 1; i <= last && i < header.offsets.size(); i++)
        if (header.offsets[i] != 0) {
            end = header.offsets[i];
            break;
        }
    span.cut = end > header.fileSize || header.offsets[frame] > header.fileSize;
    // ParseWsaHeader has checked the order; the clamps keep a salvaged header, or one made
    // elsewhere, harmless.
    span.begin = std::min<size_t>(header.offsets[frame], header.fileSize);
    span.end = std::min(std::max(end, span.begin), header.fileSize);
    return span;
}

WsaHeader WithLoopFramePlayed(const WsaHeader& header)
{
    WsaHeader widened = header;
    widened.looping = header.storedLoop;
    return widened;
}

LoopFrame StoredLoopFrame(const WsaHeader& header)
{
    LoopFrame loop;
    const size_t last = static_cast<size_t>(header.numFrames) + 1;
    if (!header.storedLoop || header.offsets.size() <= last)
        return loop;
    loop.stored = true;
    loop.played = header.looping;
    loop.span = FrameData(WithLoopFramePlayed(header), header.numFrames);
    // A stored entry within 768 of 2^32 wraps when the palette's size is added: it lies past
    // the end of any file.
    const uint32_t end = header.offsets[last];
    loop.cutShort = (header.hasPalette && end < kPaletteSize) || end > header.fileSize;
    loop.backwards = !loop.cutShort && !loop.span.empty && end < loop.span.begin;
    return loop;
}

// The longest format-40 command: a long XOR run, three bytes and 16383 of data.
constexpr size_t kLongestCommand40 = 3 + 0x3FFF;

FrameResult ApplyFrameData(const unsigned char* data, size_t length, unsigned char* frameBuffer,
                           size_t frameSize)
{
    // The expansion buffer lives for this frame alone and starts zeroed, so that a stream copying
    // from bytes it has not written gives the same picture on every run.
    std::vector<unsigned char> buffer(kScreenSize, 0);
    unsigned char* expansion = buffer.data();

    FrameResult result;
    const int expanded = Compression::decode80(data, length, expansion, kScreenSize);
    if (expanded < 0) {
        // Applied as far as it decodes: the delta is read as if over the whole buffer. Past what
        // was expanded every byte is 0, and zeros either complete the cut command as XORs with 0
        // or form fills of 0 bytes, so nothing beyond the cut changes the picture. Reading on
        // one command's length past the last byte that is not 0 therefore does all the whole
        // buffer would, at a fraction of the cost for a frame that expanded to little or nothing.
        result.damaged = true;
        result.why = "its compressed data is broken or expands past 64000 bytes";
        size_t used = kScreenSize;
        for (uint64_t word = 0; used >= sizeof word; used -= sizeof word) {
            std::memcpy(&word, expansion + used - sizeof word, sizeof word);
            if (word != 0)
                break;
        }
        while (used > 0 && expansion[used - 1] == 0)
            used--;
        if (used > 0)
            Compression::decode40(expansion,
                                  std::min<size_t>(kScreenSize, used + kLongestCommand40),
                                  frameBuffer, frameSize, &result.changedBegin, &result.changedEnd);
        return result;
    }
    result.deltaSize = static_cast<size_t>(expanded);
    result.expanded = true;
    if (Compression::decode40(expansion, result.deltaSize, frameBuffer, frameSize,
                              &result.changedBegin, &result.changedEnd) < 0) {
        result.damaged = true;
        result.why = "its delta is broken or runs past the frame";
    }
    return result;
}

std::vector<std::string> HeaderDebugLines(const WsaHeader& header)
{
    std::vector<std::string> lines = {"NumFrames = " + std::to_string(header.numFrames),
                                      "Width = " + std::to_string(header.width),
                                      "Height = " + std::to_string(header.height),
                                      "Xpos = " + std::to_string(header.xpos),
                                      "Ypos = " + std::to_string(header.ypos),
                                      "Delta = " + std::to_string(header.delta)};
    if (header.foundByTrying)
        lines.push_back("Header: " + std::to_string(header.headerLength) + " bytes");
    if (header.looping)
        lines.push_back("Looping WSA");
    return lines;
}

} // namespace vorn
