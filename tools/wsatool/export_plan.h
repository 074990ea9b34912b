// Planning a wsatool export before anything is read or written: the options as given, the form
// each input goes to (GIF, PNG sequence or sprite sheet), the names of its outputs and the
// sheet's grid. Everything here is decided from the command line and the file system's names
// alone, so it can be checked without running the program.
#pragma once

#include "image/image_write.h"
#include "inspect/contents.h"
#include "palette_choice.h"

#include <climits>
#include <string>
#include <vector>

namespace wsatool {

struct ExportOptions
{
    std::vector<std::string> files;
    // The inputs once bare archives among `files` are replaced by their WSA members
    // (ExpandArchives); when empty, `files` as named.
    std::vector<vorn::InputFile> inputs;
    std::string out;
    bool haveOut = false;
    bool sheet = false;
    const char* format = nullptr;
    unsigned long columns = 0; // 0: chosen from the frame count
    const char* paletteFile = nullptr;
    bool paletteOverride = false;
    unsigned long delayMs = 100;
    bool once = false;
    unsigned long scale = 1;
    bool transparent = false;
    bool loopFrame = false;
    unsigned long first = 0;
    unsigned long last = ULONG_MAX; // included; ULONG_MAX: the last frame
    bool fullRange = false;
    bool force = false;
    bool skipExisting = false; // outputs already there are kept and not converted again
    bool salvage = false;      // a file cut short gives the frames that remain
    unsigned long jobs = 0;    // 0: one per core
    bool fast = false;         // the quick encodings instead of the small ones
    vorn::PngEffort pngEffort = vorn::PngEffort::Normal;

    const char* paletteFolder = nullptr;  // --palettes
    const char* paletteMapFile = nullptr; // --palette-map

    unsigned char paletteSixBit[768] = {}; // -p's colours, once read
    PaletteMap paletteMap;                 // --palette-map's pairs, once read
    const char* baseFile = nullptr;
    std::vector<unsigned char> baseScreen; // --base's 320 x 200 screen, once read

    PaletteSources Sources() const
    {
        return MakeSources(paletteFile, paletteSixBit, paletteFolder,
                           paletteMapFile ? &paletteMap : nullptr, paletteOverride);
    }
};

// The options that take no value, and the member each one sets.
struct ExportFlag
{
    const char* name;
    bool ExportOptions::*member;
};
extern const ExportFlag kExportFlags[];
extern const size_t kExportFlagCount;

enum class ExportFormat
{
    Gif,
    PngSequence,
    Sheet,
};

// A frame file name with one number in it: prefix, number (zero-padded to `width`), suffix.
struct FramePattern
{
    std::string prefix;
    std::string suffix;
    unsigned int width = 0;

    std::string Name(unsigned int frame) const;
};

// Reads a name with '%' in it: exactly one %d or %0Nd (N from 1 to 9), and %% for a percent
// sign. The text is interpreted here, never handed to printf.
bool ParsePattern(const std::string& text, FramePattern* out, std::string* problem);

// Reads --range's A:B, A: or :B (or a single frame A) into `first` and `last`.
bool ParseRange(const char* text, unsigned long* first, unsigned long* last);

// One file's conversion: where it goes and in which form.
struct ExportJob
{
    std::string input;
    ExportFormat format = ExportFormat::Gif;
    std::string target;   // GIF or sheet; for a sequence in a folder, NAME-*.png
    FramePattern pattern; // PNG sequence
    std::string refusal;  // set when the job must not run (e.g. its output is another's)
    vorn::Holds kind = vorn::Holds::Wsa; // a CPS picture is written as one picture
    // A PNG name without --sheet: one frame is written as that picture, more are refused with
    // this reason.
    std::string onePicture;
};

struct ExportPlan
{
    bool toFolder = false;  // -o names a folder that receives one output per input
    std::string makeFolder; // the folder to make before writing, when missing
    // Then the folders inside it that receive the members of archives named bare, in order.
    std::vector<std::string> archiveFolders;
    std::vector<ExportJob> jobs;
};

// Checks the options against each other and decides every job. False, with `problem` the usage
// error to report, when the command line contradicts itself.
bool PlanExport(const ExportOptions& o, ExportPlan* plan, std::string* problem);

// A sprite sheet's grid for `count` frames `frameWidth` pixels wide: `columns` when given, else
// as many as fit in kDefaultSheetWidth pixels (at least one). Side by side, the same row of
// consecutive frames lies a row's width apart, within deflate's reach; frames stacked a whole
// frame apart would not be.
constexpr unsigned long long kDefaultSheetWidth = 16384;
void SheetGrid(unsigned long long count, unsigned long columns, unsigned long long frameWidth,
               unsigned long long* outColumns, unsigned long long* outRows);

// NAME from DIR/NAME.EXT: the file's name without its folder and last extension; 92FB2CDB
// from a MIX member known by its id, #92FB2CDB.
std::string Stem(const std::string& path);

// The stem of an input: of the member for ARCHIVE:MEMBER (the innermost one when nested), else
// of the file.
std::string InputStem(const std::string& input);

bool IsFolder(const std::string& path);

// Anything by that name, a dangling link included.
bool PathExists(const std::string& path);

} // namespace wsatool
