// The page's hold on the core: one animation, one palette file and one archive at a time, played by
// vorn::Player and turned into RGBA pixels for a canvas, already enlarged, and where they changed
// since the last time, so that the page puts only those rectangles on its canvas. (Enlarging here
// and putting a few rectangles costs a software canvas about half what copying them from a canvas
// at scale 1, enlarged by drawImage, does.) Every function returns at once; the page decides what
// to show and when. Text results (reasons, reports) stay valid until the next call that makes
// text.
#include "anim/player.h"
#include "archive/archive.h"
#include "fileio/colour.h"
#include "fileio/cps.h"
#include "gfx/pixel_scale.h"
#include "inspect/animation.h"
#include "inspect/contents.h"
#include "inspect/palette.h"
#include "inspect/report.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kPaletteBytes = vorn::kPaletteSize;
// The screen is compared in bands of this many rows, each giving the rectangle that holds its
// changes: a moving shape changes far fewer pixels than the box around all its changes, and
// the page's cost grows with the pixels it puts, scale x scale times over.
constexpr size_t kBandRows = 8;
constexpr size_t kBands = (vorn::kScreenHeight + kBandRows - 1) / kBandRows;

struct Session
{
    vorn::Animation animation;
    std::string animationName;
    std::unique_ptr<vorn::Player> player;
    bool havePaletteFile = false;
    unsigned char paletteFile[kPaletteBytes] = {};
    std::string paletteName;
    uint32_t colours[256] = {};         // RGBA, red in the lowest byte as a canvas holds it
    std::string colourSource;           // where the colours come from, as the report says it
    std::string report;                 // of the animation, made when it was opened
    std::vector<unsigned char> picture; // the CPS picture opened last: 320 x 200 indices
    bool overPicture = false;           // the animation is drawn over it, as export --base draws
    std::vector<unsigned char> archiveBytes;
    vorn::Archive archive; // its members lie in archiveBytes
    // The screen as VornRender() left it: its indices, and the RGBA pixels made of them in the
    // colours of now (unless `colouredAll` is false), at scale 1 and enlarged by `scale`.
    std::vector<unsigned char> drawn = std::vector<unsigned char>(vorn::kScreenSize);
    bool colouredAll = false;
    std::vector<uint32_t> rgba = std::vector<uint32_t>(vorn::kScreenSize);
    std::unique_ptr<uint32_t[]> scaled; // left unset when made: it is drawn whole first
    unsigned int scale = 1;
    uint32_t changed[kBands][4] = {}; // x, y, width, height of what the last VornRender changed
    std::string text;
};

// The viewer's choice: the animation's own palette, else the palette file, else (as wsatool
// does) the VGA default.
void ChooseColours(Session& s)
{
    unsigned char sixBit[kPaletteBytes];
    switch (vorn::ShownColours(vorn::OwnPalette(s.animation),
                               s.havePaletteFile ? s.paletteFile : nullptr, sixBit)) {
    case vorn::ColourSource::Own:
        s.colourSource = "the file's own";
        break;
    case vorn::ColourSource::PaletteFile:
        s.colourSource = s.paletteName;
        break;
    case vorn::ColourSource::VgaDefault:
        s.colourSource = "the VGA default: the file has none and no palette file was given";
        break;
    }
    const std::vector<vorn::Rgb> rgb = vorn::SixBitToRgb(sixBit, false);
    for (size_t i = 0; i < rgb.size(); i++)
        s.colours[i] = rgb[i].r | rgb[i].g << 8 | rgb[i].b << 16 | 0xffu << 24;
    s.colouredAll = false;
}

// The largest file the page opens. The core's memory ends at 2 GiB, and an opening holds the
// bytes handed over, the copy the core keeps and what it kept of the files before: less than a
// quarter of that, and less than wsatool reads, so that no opening runs out of memory half way.
constexpr size_t kMaxPageFile = size_t{384} << 20;

bool TooLarge(size_t size, const char* name, std::string* text)
{
    if (size <= kMaxPageFile)
        return false;
    *text = std::string(name) + ": cannot be read: it is larger than " +
            std::to_string(kMaxPageFile) + " bytes, the most the page can hold";
    return true;
}

Session& Current()
{
    static Session session;
    static bool coloured = false;
    if (!coloured) {
        ChooseColours(session);
        coloured = true;
    }
    return session;
}

std::vector<unsigned char> Take(const unsigned char* bytes, size_t size)
{
    return std::vector<unsigned char>(bytes, bytes + size);
}

// A player from the first frame on, over the picture when asked for.
void StartPlayer(Session& s)
{
    const bool over = s.overPicture && !s.picture.empty();
    s.player.reset(new vorn::Player(s.animation.header, s.animation.data.data(),
                                    over ? s.picture.data() : nullptr));
}

} // namespace

extern "C" {

// The most bytes a file may have for the page to open it.
EMSCRIPTEN_KEEPALIVE size_t VornLargestFile()
{
    return kMaxPageFile;
}

// Reads an animation from `size` bytes at `bytes` (the caller keeps them). 1 when it plays,
// 0 when it does not: then VornText() is the reason, "NAME: not a valid WSA file: ...", and the
// animation before it stays loaded.
EMSCRIPTEN_KEEPALIVE int VornOpenAnimation(const unsigned char* bytes, size_t size,
                                           const char* name)
{
    Session& s = Current();
    vorn::Animation animation;
    std::string problem;
    if (TooLarge(size, name, &s.text))
        return 0;
    if (!vorn::ParseAnimation(Take(bytes, size), &animation, &problem)) {
        s.text = std::string(name) + ": " + problem;
        return 0;
    }
    s.animation = std::move(animation);
    s.animationName = name;
    StartPlayer(s);
    s.report = vorn::ReportText(vorn::InspectAnimation(name, s.animation));
    s.report += "\nThe viewer says:\n";
    for (const std::string& line : vorn::HeaderDebugLines(s.animation.header))
        s.report += "  " + line + "\n";
    ChooseColours(s);
    s.text.clear();
    return 1;
}

// Reads a raw or compressed palette file. 1 when it holds colours (VornText() then holds a
// warning when only some of them decoded), 0 with the reason in VornText() when it holds none.
EMSCRIPTEN_KEEPALIVE int VornOpenPalette(const unsigned char* bytes, size_t size, const char* name)
{
    Session& s = Current();
    std::string problem;
    bool damaged = false;
    unsigned char sixBit[kPaletteBytes];
    if (TooLarge(size, name, &s.text))
        return 0;
    if (!vorn::DecodePalette(Take(bytes, size), sixBit, &damaged, &problem)) {
        s.text = std::string(name) + ": " + problem;
        return 0;
    }
    std::memcpy(s.paletteFile, sixBit, kPaletteBytes);
    s.havePaletteFile = true;
    s.paletteName = name;
    ChooseColours(s);
    s.text = damaged ? std::string(name) + ": warning: " + vorn::kDamagedPaletteWarning : "";
    return 1;
}

// A file of any kind, told apart as wsatool tells them (Identify), except that a name ending in
// .pal is always read as a palette file, as the viewer's -p reads it, and that a valid WSA file
// is an animation whatever else its bytes might read as. Returns 1 for an animation opened, 2
// for a palette file opened, 3 for an archive opened (VornMember... then tell its members), 4
// for a CPS picture opened as the picture an animation can be drawn over (VornOverPicture), 5
// for one that also gave its palette, 0 when none (VornText() says why; for bytes that are
// nothing it knows, the reason they are not a valid WSA file).
EMSCRIPTEN_KEEPALIVE int VornOpen(const unsigned char* bytes, size_t size, const char* name)
{
    const size_t length = std::strlen(name);
    const bool palName = length >= 4 && name[length - 4] == '.' &&
                         (name[length - 3] | 0x20) == 'p' && (name[length - 2] | 0x20) == 'a' &&
                         (name[length - 1] | 0x20) == 'l';
    if (palName)
        return VornOpenPalette(bytes, size, name) ? 2 : 0;
    if (!vorn::IsNewerMix(bytes, size) && VornOpenAnimation(bytes, size, name))
        return 1;
    if (size > kMaxPageFile)
        return 0; // VornText() holds the reason
    switch (vorn::Identify(bytes, size).kind) {
    case vorn::Holds::Cps: {
        Session& s = Current();
        vorn::CpsPicture picture;
        std::string problem;
        if (!vorn::DecodeCps(bytes, size, &picture, &problem)) {
            s.text = std::string(name) + ": not a valid CPS picture: " + problem;
            return 0;
        }
        s.picture = std::move(picture.pixels);
        if (s.player && s.overPicture)
            StartPlayer(s);
        const bool coloured = picture.header.hasPalette && VornOpenPalette(bytes, size, name);
        s.text = picture.damaged
                     ? std::string(name) + ": warning: the picture is damaged: " + picture.why
                     : "";
        return coloured ? 5 : 4;
    }
    case vorn::Holds::Palette:
        return VornOpenPalette(bytes, size, name) ? 2 : 0;
    case vorn::Holds::Archive: {
        Session& s = Current();
        vorn::Archive archive;
        std::string problem;
        if (!vorn::ReadArchive(bytes, size, &archive, &problem)) {
            s.text = std::string(name) + ": " + problem;
            return 0;
        }
        s.archiveBytes = Take(bytes, size);
        s.archive = std::move(archive);
        s.text.clear();
        return 3;
    }
    case vorn::Holds::Other: {
        // As wsatool info says it: a broken archive or picture gets its own reader's reason.
        const std::string reason = vorn::ReasonByName(name, bytes, size);
        if (!reason.empty())
            Current().text = std::string(name) + ": " + reason;
        break;
    }
    case vorn::Holds::Wsa:
        break;
    }
    return 0; // VornText() holds the reason
}

// Draws the animation over the CPS picture opened last (`over` 1), as wsatool export --base
// does, or over a screen of colour 0; the animation starts again before its first frame. 0 when
// there is no picture.
EMSCRIPTEN_KEEPALIVE int VornOverPicture(int over)
{
    Session& s = Current();
    s.overPicture = over != 0;
    if (s.player)
        StartPlayer(s);
    return !s.picture.empty();
}

// The members of the archive opened last: how many, and for member `i` (below the count) its
// name as wsatool lists it, what it holds ("wsa", "cps", "palette", "archive", "other"), and
// where its bytes lie in the archive's.
EMSCRIPTEN_KEEPALIVE size_t VornMemberCount()
{
    return Current().archive.members.size();
}

EMSCRIPTEN_KEEPALIVE const char* VornMemberLabel(size_t i)
{
    Session& s = Current();
    s.text = i < s.archive.members.size() ? vorn::MemberLabel(s.archive.members[i]) : "";
    return s.text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* VornMemberKind(size_t i)
{
    const Session& s = Current();
    if (i >= s.archive.members.size())
        return "";
    const vorn::ArchiveMember& m = s.archive.members[i];
    return vorn::HoldsName(vorn::Identify(s.archiveBytes.data() + m.offset, m.size).kind);
}

EMSCRIPTEN_KEEPALIVE size_t VornMemberOffset(size_t i)
{
    const Session& s = Current();
    return i < s.archive.members.size() ? s.archive.members[i].offset : 0;
}

EMSCRIPTEN_KEEPALIVE size_t VornMemberSize(size_t i)
{
    const Session& s = Current();
    return i < s.archive.members.size() ? s.archive.members[i].size : 0;
}

EMSCRIPTEN_KEEPALIVE const char* VornText()
{
    return Current().text.c_str();
}

// What `wsatool info` says of the animation, the viewer's lines about its header, and where
// the colours come from.
EMSCRIPTEN_KEEPALIVE const char* VornReport()
{
    Session& s = Current();
    if (!s.player)
        return "";
    s.text = s.report + "\nColours: " + s.colourSource + "\n";
    return s.text.c_str();
}

// A warning when the animation shown has no palette of its own and no palette file was given,
// else "".
EMSCRIPTEN_KEEPALIVE const char* VornColourWarning()
{
    Session& s = Current();
    const bool vga = s.player && !s.animation.header.hasPalette && !s.havePaletteFile;
    s.text = vga ? s.animationName +
                       ": warning: it has no palette and no palette file was given; showing the "
                       "VGA default palette"
                 : "";
    return s.text.c_str();
}

// Frames the player can show (with the loop frame), 0 before an animation is open.
EMSCRIPTEN_KEEPALIVE size_t VornFrameCount()
{
    const Session& s = Current();
    return s.player ? s.player->FrameCount() : 0;
}

EMSCRIPTEN_KEEPALIVE int VornHasLoopFrame()
{
    const Session& s = Current();
    return s.player && s.animation.header.looping;
}

// Brings the picture to frame `frame`, forward or backward. Returns the frame shown, -1 before
// any.
EMSCRIPTEN_KEEPALIVE int VornSeek(size_t frame)
{
    Session& s = Current();
    if (!s.player)
        return -1;
    s.player->Seek(frame);
    const size_t current = s.player->Current();
    return current == vorn::Player::kNoFrame ? -1 : static_cast<int>(current);
}

// Brings the 320 x 200 screen at VornPixels(), enlarged by `scale` (1 to 4) in RGBA, up to
// date: the frame at its position, colour 0 elsewhere. Returns how many rectangles of it
// changed, in its own pixels (at most one a band of rows, top to bottom); VornChanged() holds
// them. All of it counts as changed after a change of colours or scale, and when `whole` is not
// 0 (the canvas it is put on was cleared). 0 for another scale, or when there is not the memory
// for this one.
EMSCRIPTEN_KEEPALIVE size_t VornRender(unsigned int scale, int whole)
{
    Session& s = Current();
    if (scale < 1 || scale > 4)
        return 0;
    static const std::vector<unsigned char> blank(vorn::kScreenSize, 0);
    const bool over = s.overPicture && !s.picture.empty();
    const unsigned char* screen = s.player ? s.player->Screen()
                                  : over   ? s.picture.data()
                                           : blank.data();
    const size_t width = vorn::kScreenWidth, height = vorn::kScreenHeight;
    if (scale != s.scale) {
        s.scaled.reset(scale == 1 ? nullptr
                                  : new (std::nothrow) uint32_t[vorn::kScreenSize * scale * scale]);
        s.scale = scale;
        s.colouredAll = false;
        if (scale > 1 && !s.scaled) {
            s.scale = 0; // tried again next time
            return 0;
        }
    }
    if (whole)
        s.colouredAll = false;
    size_t count = 0;
    const auto take = [&](size_t left, size_t top, size_t right, size_t bottom) {
        for (size_t y = top; y < bottom; y++) {
            for (size_t x = left; x < right; x++) {
                const size_t i = y * width + x;
                s.rgba[i] = s.colours[screen[i]];
                s.drawn[i] = screen[i];
            }
        }
        if (scale > 1)
            vorn::ScalePixels(s.rgba.data() + top * width + left, width, right - left, bottom - top,
                              scale, s.scaled.get() + (top * width * scale + left) * scale,
                              width * scale);
        const size_t box[4] = {left * scale, top * scale, (right - left) * scale,
                               (bottom - top) * scale};
        for (size_t i = 0; i < 4; i++)
            s.changed[count][i] = static_cast<uint32_t>(box[i]);
        count++;
    };
    if (!s.colouredAll) {
        take(0, 0, width, height);
        s.colouredAll = true;
        return count;
    }
    for (size_t band = 0; band < height; band += kBandRows) {
        size_t top = height, bottom = 0, left = width, right = 0;
        for (size_t y = band; y < band + kBandRows && y < height; y++) {
            const unsigned char* now = screen + y * width;
            const unsigned char* was = s.drawn.data() + y * width;
            if (std::memcmp(now, was, width) == 0)
                continue;
            top = std::min(top, y);
            bottom = y + 1;
            size_t x = 0;
            while (x < left && now[x] == was[x])
                x++;
            left = x;
            x = width;
            while (x > right && now[x - 1] == was[x - 1])
                x--;
            right = x;
        }
        if (top < bottom)
            take(left, top, right, bottom);
    }
    return count;
}

// The screen VornRender() keeps, 320 x scale x 200 x scale RGBA pixels, red in the lowest byte;
// it stays where it is until the scale changes.
EMSCRIPTEN_KEEPALIVE const uint32_t* VornPixels()
{
    Session& s = Current();
    return s.scale == 1 ? s.rgba.data() : s.scaled.get();
}

// x, y, width and height of each rectangle the last VornRender() changed, one after the other.
EMSCRIPTEN_KEEPALIVE const uint32_t* VornChanged()
{
    return Current().changed[0];
}

} // extern "C"
