// The page's hold on the core: one animation and one palette file at a time, played by
// vorn::Player and turned into RGBA pixels for a canvas, already enlarged (a canvas that scales
// a picture itself is far slower at it). Every function returns at once; the page decides what
// to show and when. Text results (reasons, reports) stay valid until the next call that makes
// text.
#include "anim/player.h"
#include "animation.h"
#include "fileio/colour.h"
#include "gfx/pixel_scale.h"
#include "palette.h"
#include "report.h"

#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kPaletteBytes = 768;

struct Session
{
    wsatool::Animation animation;
    std::string animationName;
    std::unique_ptr<vorn::Player> player;
    bool havePaletteFile = false;
    unsigned char paletteFile[kPaletteBytes] = {};
    std::string paletteName;
    uint32_t colours[256] = {}; // RGBA, red in the lowest byte as a canvas holds it
    std::string colourSource;   // where the colours come from, as the report says it
    std::string report;         // of the animation, made when it was opened
    std::vector<uint32_t> rgba = std::vector<uint32_t>(vorn::kScreenSize);
    std::vector<uint32_t> scaled;
    std::string text;
};

// The viewer's choice: the animation's own palette, else the palette file, else (as wsatool
// does) the VGA default.
void ChooseColours(Session& s)
{
    unsigned char sixBit[kPaletteBytes];
    switch (wsatool::ChooseColours(wsatool::OwnPalette(s.animation),
                                   s.havePaletteFile ? s.paletteFile : nullptr, false, sixBit)) {
    case wsatool::ColourSource::Own:
        s.colourSource = "the file's own";
        break;
    case wsatool::ColourSource::PaletteFile:
        s.colourSource = s.paletteName;
        break;
    case wsatool::ColourSource::VgaDefault:
        s.colourSource = "the VGA default: the file has none and no palette file was given";
        break;
    }
    const std::vector<vorn::Rgb> rgb = vorn::SixBitToRgb(sixBit, false);
    for (size_t i = 0; i < rgb.size(); i++)
        s.colours[i] = rgb[i].r | rgb[i].g << 8 | rgb[i].b << 16 | 0xffu << 24;
}

// Files are held to the size wsatool reads.
bool TooLarge(size_t size, const char* name, std::string* text)
{
    if (size <= vorn::kMaxFileSize)
        return false;
    *text = std::string(name) + ": cannot be read: it is larger than " +
            std::to_string(vorn::kMaxFileSize) + " bytes";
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

} // namespace

extern "C" {

// Reads an animation from `size` bytes at `bytes` (the caller keeps them). 1 when it plays,
// 0 when it does not: then VornText() is the reason, "NAME: not a valid WSA file: ...", and the
// animation before it stays loaded.
EMSCRIPTEN_KEEPALIVE int VornOpenAnimation(const unsigned char* bytes, size_t size,
                                           const char* name)
{
    Session& s = Current();
    wsatool::Animation animation;
    std::string problem;
    if (TooLarge(size, name, &s.text))
        return 0;
    if (!wsatool::ParseAnimation(Take(bytes, size), &animation, &problem)) {
        s.text = std::string(name) + ": " + problem;
        return 0;
    }
    s.animation = std::move(animation);
    s.animationName = name;
    s.player.reset(new vorn::Player(s.animation.header, s.animation.data.data()));
    s.report = wsatool::ReportText(wsatool::InspectAnimation(name, s.animation));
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
    if (!wsatool::DecodePalette(Take(bytes, size), sixBit, &damaged, &problem)) {
        s.text = std::string(name) + ": " + problem;
        return 0;
    }
    std::memcpy(s.paletteFile, sixBit, kPaletteBytes);
    s.havePaletteFile = true;
    s.paletteName = name;
    ChooseColours(s);
    s.text = damaged ? std::string(name) + ": warning: " + wsatool::kDamagedPaletteWarning : "";
    return 1;
}

// A file of either kind, told apart as the viewer's command line would: a name ending in .pal
// is a palette file, and so is a file of exactly 768 bytes that is not a WSA file (a raw
// palette); anything else is an animation. Returns 1 for an animation opened, 2 for a palette
// opened, 0 when neither (VornText() says why, as for the two above).
EMSCRIPTEN_KEEPALIVE int VornOpen(const unsigned char* bytes, size_t size, const char* name)
{
    const size_t length = std::strlen(name);
    const bool palName = length >= 4 && name[length - 4] == '.' &&
                         (name[length - 3] | 0x20) == 'p' && (name[length - 2] | 0x20) == 'a' &&
                         (name[length - 1] | 0x20) == 'l';
    if (palName)
        return VornOpenPalette(bytes, size, name) ? 2 : 0;
    if (VornOpenAnimation(bytes, size, name))
        return 1;
    // 768 bytes always decode as a raw palette.
    return size == kPaletteBytes && VornOpenPalette(bytes, size, name) ? 2 : 0;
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

// The 320 x 200 screen enlarged by `scale` (1 to 4) in RGBA, 320 x 200 x 4 x scale x scale
// bytes: the frame at its position, colour 0 elsewhere. Null for another scale.
EMSCRIPTEN_KEEPALIVE const uint32_t* VornRender(unsigned int scale)
{
    Session& s = Current();
    if (scale < 1 || scale > 4)
        return nullptr;
    static const std::vector<unsigned char> blank(vorn::kScreenSize, 0);
    const unsigned char* screen = s.player ? s.player->Screen() : blank.data();
    for (size_t i = 0; i < vorn::kScreenSize; i++)
        s.rgba[i] = s.colours[screen[i]];
    if (scale == 1)
        return s.rgba.data();
    s.scaled.resize(vorn::kScreenSize * scale * scale);
    vorn::ScalePixels(s.rgba.data(), vorn::kScreenWidth, vorn::kScreenWidth, vorn::kScreenHeight,
                      scale, s.scaled.data(), vorn::kScreenWidth * scale);
    return s.scaled.data();
}

} // extern "C"
