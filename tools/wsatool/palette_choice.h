// Which palette each input of info and export gets: its own, one paired with it by a palette map
// or found by its name, -p's, or the VGA default, and why.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace wsatool {

// Pairs of an animation's name and its palette's, from a file of lines "ANIMATION PALETTE";
// '#' begins a comment, blank lines are skipped.
struct PaletteMap
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<size_t> lines; // the line of each pair, for the reports
};

// Reads the palette map at `path` (a file, or ARCHIVE:MEMBER). False, with `problem` set to the
// phrase that follows "FILE: " in a diagnostic, when it cannot be read or a line is not a pair.
bool ReadPaletteMap(const std::string& path, PaletteMap* out, std::string* problem);

// Where palettes for files without one of their own come from, as the command line gives them.
struct PaletteSources
{
    std::string folder;  // --palettes: a folder of palettes; empty when not given
    bool byName = false; // --palettes was given: look for palettes named after the input
    const PaletteMap* map = nullptr;               // --palette-map, when given
    const char* fallback = nullptr;                // -p
    const unsigned char* fallbackSixBit = nullptr; // -p's colours, once read
    bool override = false; // --palette-override: -p's colours even for files with their own

    bool ChoosesPerFile() const { return byName || map != nullptr; }
};

// The sources from -p (its path and colours), --palettes, --palette-map and
// --palette-override; each null when not given.
PaletteSources MakeSources(const char* fallback, const unsigned char* fallbackSixBit,
                           const char* folder, const PaletteMap* map, bool override);

// Reads -p's palette into `sixBit` and the palette map into `map`, those that are given,
// reporting on standard error what is wrong with them. False when the command cannot go on.
bool LoadPaletteOptions(const char* fallback, unsigned char* sixBit, const char* mapFile,
                        PaletteMap* map);

struct PaletteChoice
{
    unsigned char sixBit[768] = {};
    std::string file;   // the palette file used; empty for the file's own and the VGA default
    std::string reason; // "its own", "same name, in its archive", ...
    bool vgaDefault = false;
    std::vector<std::string> warnings; // palettes found but not usable, damaged palettes
};

// Chooses the colours of `input` (a file or ARCHIVE:MEMBER), whose own 6-bit palette is `own`
// (null when it has none): its own unless `override`; else the palette that the map pairs with
// its name; else, by name, INPUT's stem with .PAL, .COL or .CPS (a CPS picture with a palette),
// looked for in the folder of --palettes, then beside the input (for an archive member: in its
// archive, then beside the archive); else -p's; else the VGA default. False, with `problem` set,
// only when the map names a palette that cannot be found or read.
bool ChoosePalette(const PaletteSources& sources, const std::string& input,
                   const unsigned char* own, PaletteChoice* out, std::string* problem);

// "FILE (REASON)", "its own" or "the VGA default (REASON)", for a report line.
std::string DescribeChoice(const PaletteChoice& choice);

} // namespace wsatool
