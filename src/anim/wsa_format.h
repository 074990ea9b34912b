// Reading WSA files without side effects: the header layouts, the frame table and frame
// decoding, shared by the viewer (wsa_image.h) and the tools. Nothing here prints, ends the
// process or needs SDL. The byte layouts are described in wsa_format.cpp.
#pragma once

#include "codec/limits.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// How a header layout stores the animation's position on the screen.
enum class PositionField
{
    None,  // not at all: the animation stands at 0, 0
    Bytes, // one byte each, so at most 255, 255
    Words, // one 16-bit word each
};

// What each header layout can store. The one table of these facts: the reader, the writer and
// the tools all ask it.
struct WsaLayout
{
    unsigned int headerLength; // bytes before the frame table
    PositionField position;
    bool palette;        // a flags word whose bit 0 says a 768-byte palette follows the table
    bool playsLoopFrame; // a last table entry that is not 0 is played as a loop frame
};

// The four layouts, longest first: 14, 12, 10 and 8 bytes.
extern const WsaLayout kWsaLayouts[4];

// The layout whose header is `headerLength` bytes long; null for any other length.
const WsaLayout* FindWsaLayout(unsigned int headerLength);

struct WsaHeader
{
    unsigned int headerLength = 14; // 14, 12, 10 or 8 bytes
    bool foundByTrying = false;     // the file's own layout rule did not hold; a shorter one did
    unsigned int numFrames = 0;     // the header's count, not counting a loop frame
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int xpos = 0;
    unsigned int ypos = 0;
    unsigned int delta = 0;
    bool hasPalette = false;
    size_t paletteOffset = 0; // of the 768 embedded bytes, when hasPalette
    // numFrames + 2 entries as the viewer holds them: the palette adjustment applied to every
    // entry but those of 0, which mean "no data".
    std::vector<uint32_t> offsets;
    bool storedLoop = false; // the last entry is non-zero: the file stores a loop frame
    bool looping = false;    // the stored loop frame is played (14-byte layout only)
    size_t fileSize = 0;     // the last frame's data may run to here when no entry ends it
    bool truncated = false;  // salvaged: entries of played frames point past the end of the file

    unsigned int PlayableFrames() const { return numFrames + (looping ? 1 : 0); }
};

// Reads and checks the header and frame table of the `size` bytes of a WSA file at `data`,
// choosing among the four layouts (wsa_format.cpp says how). On success the header, table and
// flagged palette lie in the file and the non-zero entries of the played frames never decrease
// and never pass the end of the file. Returns false, with `problem` set to a phrase such as
// "its frame table runs past the end of the file", when the file cannot be played; nothing
// sized by the header is allocated before the sizes have been checked.
bool ParseWsaHeader(const unsigned char* data, size_t size, WsaHeader* header,
                    std::string* problem);

// The lines the viewer writes about a checked header, in its order: "NumFrames = 24", "Width =
// 320", and so on, "Header: N bytes" when the layout was found by trying, "Looping WSA" when a
// loop frame follows.
std::vector<std::string> HeaderDebugLines(const WsaHeader& header);

// Reads a file cut short, as a truncated download is: like ParseWsaHeader, but the entries of
// played frames may point past the end of the file (as long as they never decrease and fit 32
// bits), which sets header->truncated. A file ParseWsaHeader accepts reads the same here.
// FrameData marks the frames the file cuts; IntactFrames counts those before the first.
bool SalvageWsaHeader(const unsigned char* data, size_t size, WsaHeader* header,
                      std::string* problem);

struct FrameSpan
{
    bool empty = true; // the frame stores no data and changes nothing
    bool cut = false;  // the table puts some of its data past the end of the file (salvaged)
    size_t begin = 0;
    size_t end = 0;
};

// Where frame `frame` (below PlayableFrames()) lies in the file: empty for an entry of 0,
// otherwise from its entry to the next non-zero entry of the played frames (or to the end of the
// file when there is none).
FrameSpan FrameData(const WsaHeader& header, unsigned int frame);

// The number of played frames before the first that the file cuts (all when none is cut).
unsigned int IntactFrames(const WsaHeader& header);

// A copy of `header` whose played frames end with the stored loop frame, in every layout, for
// showing what a file stores beyond what the viewer plays. The loop frame's entries are not
// checked as the played ones are: FrameData keeps its span inside the file, and
// StoredLoopFrame says what is wrong with it.
WsaHeader WithLoopFramePlayed(const WsaHeader& header);

struct LoopFrame
{
    bool stored = false;    // the last entry is non-zero
    bool played = false;    // the viewer plays it (header.looping)
    bool cutShort = false;  // its data runs past the end of the file
    bool backwards = false; // its end lies before its beginning
    FrameSpan span;         // the part of its data that lies in the file
};

// The loop frame the file stores, in any layout: between entries numFrames and numFrames + 1.
LoopFrame StoredLoopFrame(const WsaHeader& header);

struct FrameResult
{
    bool damaged = false;
    std::string why;       // what was wrong, when damaged
    size_t deltaSize = 0;  // bytes of format-40 delta the frame expanded to
    bool expanded = false; // the compressed data expanded whole (to deltaSize bytes)
    // The frame-buffer bytes the delta's XOR commands reached, [changedBegin, changedEnd): no
    // byte outside them changed, and none at all when the two are equal.
    size_t changedBegin = 0;
    size_t changedEnd = 0;
};

// Expands one frame's compressed bytes into a zeroed buffer of kScreenSize bytes and applies the
// delta to the `frameSize` bytes of the frame buffer. Damaged data is applied as far as it
// decodes; nothing outside the given buffers is read or written. Safe to call from several
// threads at once on different frame buffers.
FrameResult ApplyFrameData(const unsigned char* data, size_t length, unsigned char* frameBuffer,
                           size_t frameSize);

} // namespace vorn
