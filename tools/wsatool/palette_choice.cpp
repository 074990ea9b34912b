/*
 * Settles one input's colours by trying sources in a fixed order and records the file, the reason
 * and any warnings. MakeSources and LoadPaletteOptions prepare what the command line gave;
 * ChoosePalette then works through it for each input. For the map and for the search by name it
 * has PlacesFor list the folders and archives to look in, and Locate search one of them. A palette
 * that the map names must load, while one found by name may fail and the search goes on.
 */
#include "palette_choice.h"

#include "archive/archive.h"
#include "archive/input.h"
#include "export_plan.h"
#include "fileio/colour.h"
#include "fileio/cps.h"
#include "inspect/contents.h"
#include "inspect/palette.h"
#include "output.h"

#include <dirent.h>

#include <cstring>
#include <memory>

namespace wsatool {
namespace {

// The last part of a path: after the last '/', and for ARCHIVE:MEMBER after the last ':'.
std::string LastName(const std::string& input, bool member)
{
    std::string name = input;
    // "A.MIX:DIR/B.WSA" becomes "DIR/B.WSA" here and "B.WSA" below. Without the member flag a
    // colon is an ordinary part of a file's name.
    if (member && name.rfind(':') != std::string::npos)
        name.erase(0, name.rfind(':') + 1);
    if (name.rfind('/') != std::string::npos)
        name.erase(0, name.rfind('/') + 1);
    return name;
}

std::string FolderOf(const std::string& path)
{
    // "a/b.wsa" gives "a", "b.wsa" gives "." and "/b.wsa" gives "/", so the result is never empty;
    // FindInFolder needs that when it looks at the last character.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The entry of `folder` called `name` without regard to case (an exact match first), or empty.
std::string FindInFolder(const std::string& folder, const std::string& name)
{
    // The current folder's files are named without it, as they are on the command line.
    const std::string prefix = folder == "." ? "" : folder.back() == '/' ? folder : folder + "/";
    const std::string exact = prefix + name;
    if (PathExists(exact) && !IsFolder(exact))
        return exact;
    // The unique_ptr closes the folder on every way out. One that cannot be opened counts as
    // holding no match.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return "";
    while (const dirent* entry = readdir(dir.get()))
        if (vorn::SameName(entry->d_name, name)) {
            // Takes the entry's own spelling, not the one asked for. Of several entries that
            // differ only in case, the first that readdir gives and that is no folder wins.
            const std::string path = prefix + entry->d_name;
            if (!IsFolder(path))
                return path;
        }
    return "";
}

// Where an input's palettes are looked for, in order: a path prefix for each place, and what
// the place is called in reports.
struct Place
{
    std::string prefix; // a folder, or an archive (a file, or ARCHIVE:MEMBER)
    bool archive;
    std::string description;
    vorn::Archive directory; // an archive's, when it could be read
};

// The order of the list is the order of preference, since ChoosePalette takes the first place that
// has a match.
std::vector<Place> PlacesFor(const PaletteSources& sources, const std::string& input)
{
    std::vector<Place> places;
    if (!sources.folder.empty())
        places.push_back({sources.folder, false, "in " + sources.folder, {}});
    std::string archive, member;
    if (vorn::SplitArchivePath(input, &archive, &member)) {
        // Cut at the last colon, so for "A.MIX:B.MIX:C.WSA" the place is the inner archive,
        // "A.MIX:B.MIX".
        Place inside{input.substr(0, input.rfind(':')), true, "in its archive", {}};
        vorn::LoadedArchive loaded;
        std::string problem;
        // A failure is not reported: the place stays in the list with the directory it started
        // with.
        if (vorn::LoadArchive(inside.prefix, &loaded, &problem))
            inside.directory = std::move(loaded.archive);
        places.push_back(std::move(inside));
        places.push_back({FolderOf(archive), false, "beside its archive", {}});
    } else {
        places.push_back({FolderOf(input), false, "beside it", {}});
    }
    return places;
}

// The path of `name` in `place`, when there is such a file or member.
std::string Locate(const Place& place, const std::string& name)
{
    if (!place.archive)
        return FindInFolder(place.prefix, name);
    // MIX archives store no names: a member is found by its name's id, and called by that name.
    const vorn::ArchiveMember* member = vorn::FindMember(place.directory, name);
    if (!member)
        return "";
    return place.prefix + ":" + (member->name.empty() ? name : member->name);
}

} // namespace

// Only the folder's name is copied. The map, the -p path and its colours are kept as pointers, so
// they must outlive the result, and the colours must be filled in before ChoosePalette copies
// them.
PaletteSources MakeSources(const char* fallback, const unsigned char* fallbackSixBit,
                           const char* folder, const PaletteMap* map, bool override)
{
    PaletteSources sources;
    sources.folder = folder ? folder : "";
    // Goes by the pointer, not the text: an empty folder name adds no place but still turns on the
    // search by name.
    sources.byName = folder != nullptr;
    sources.map = map;
    sources.fallback = fallback;
    sources.fallbackSixBit = fallbackSixBit;
    sources.override = override;
    return sources;
}

// The map is read first, and the first failure ends the work, so at most one problem is reported.
bool LoadPaletteOptions(const char* fallback, unsigned char* sixBit, const char* mapFile,
                        PaletteMap* map)
{
    std::string problem;
    if (mapFile && !ReadPaletteMap(mapFile, map, &problem)) {
        ReportProblem(mapFile, problem);
        return false;
    }
    if (fallback && !vorn::LoadPaletteFile(fallback, sixBit, &problem)) {
        ReportProblem(fallback, problem);
        return false;
    }
    return true;
}

bool ReadPaletteMap(const std::string& path, PaletteMap* out, std::string* problem)
{
    *out = PaletteMap();
    std::vector<unsigned char> bytes;
    std::string why;
    if (!vorn::ReadKeptInput(path, vorn::kMaxFileSize, &bytes, &why)) {
        *problem = "cannot be read: " + why;
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    size_t line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string content = text.substr(at, end - at);
        at = end + 1;
        // Counted before blank and comment lines are skipped, so the number matches the file as an
        // editor shows it.
        line++;
        // A '#' cuts the line wherever it stands, even inside a word: "A.WSA B.PAL#old" pairs
        // A.WSA with B.PAL.
        if (content.find('#') != std::string::npos)
            content.erase(content.find('#'));
        std::vector<std::string> words;
        std::string word;
        // The added space ends the last word, which would otherwise never be stored.
        for (char c : content + " ") {
            if (c == ' ' || c == '\t' || c == '\r') {
                if (!word.empty())
                    words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (words.empty())
            continue;
        // There is no quoting, so a name with a space in it makes three words or more and is
        // refused.
        if (words.size() != 2) {
            *problem = "line " + std::to_string(line) +
                       " is not a pair of names (ANIMATION PALETTE): " + content;
            return false;
        }
        out->pairs.push_back({words[0], words[1]});
        // Pushed together with the pair, so that the same index serves both lists.
        out->lines.push_back(line);
    }
    return true;
}

bool ChoosePalette(const PaletteSources& sources, const std::string& input,
                   const unsigned char* own, PaletteChoice* out, std::string* problem)
{
    *out = PaletteChoice();
    // The override counts only when -p was given; without it the input keeps its own palette.
    if (own && !(sources.override && sources.fallback)) {
        std::memcpy(out->sixBit, own, 768);
        out->reason = "its own";
        return true;
    }
    // An input with its own palette gets this far only when -p overrides it, and then the whole
    // search is passed over.
    if (!own || !sources.override) {
        std::string archive, member;
        const bool isMember = vorn::SplitArchivePath(input, &archive, &member);
        const std::string name = LastName(input, isMember);
        const std::vector<Place> places = PlacesFor(sources, input);
        // Loads the palette at `path`; false (with a warning) when it holds none.
        auto take = [&](const std::string& path, const std::string& reason) {
            std::string why;
            if (!vorn::LoadPaletteFile(path.c_str(), out->sixBit, &why)) {
                out->warnings.push_back(path + " holds no palette: " + why);
                return false;
            }
            out->file = path;
            out->reason = reason;
            return true;
        };
        if (sources.map) {
            // The first pair that matches decides, for every way through it returns; a later line
            // for the same input has no effect.
            for (size_t i = 0; i < sources.map->pairs.size(); i++) {
                const auto& pair = sources.map->pairs[i];
                // Matches the input's last part without regard to case, or the whole input exactly
                // as given. A pair for "a/X.WSA" thus fits that very path but not "b/X.WSA".
                if (!vorn::SameName(pair.first, name) && pair.first != input)
                    continue;
                const std::string line = std::to_string(sources.map->lines[i]);
                std::string path, where;
                // Once a path is found the remaining places are skipped, so the description stays
                // that of the place where it was.
                for (const Place& place : places)
                    if (path.empty() && !(path = Locate(place, pair.second)).empty())
                        where = ", " + place.description;
                // Used when no place has the palette: its name is then tried as a path just as the
                // map gives it. The bytes read only show that it can be read; take loads it
                // afresh, and the reason names no place.
                std::vector<unsigned char> bytes;
                std::string why;
                // A stream is there if it opens; reading it here would leave nothing for the
                // palette reader.
                if (path.empty() &&
                    (vorn::IsStream(pair.second) ||
                     vorn::ReadKeptInput(pair.second, vorn::kMaxFileSize, &bytes, &why)))
                    path = pair.second;
                if (path.empty()) {
                    *problem = "its palette " + pair.second + " (line " + line +
                               " of the palette map) is nowhere to be found";
                    return false;
                }
                if (!take(path, "paired with it on line " + line + " of the palette map" + where)) {
                    *problem = out->warnings.back();
                    return false;
                }
                return true;
            }
        }
        if (sources.byName) {
            // For a stem INTRO each place is asked for INTRO.PAL, INTRO.COL and INTRO.CPS before
            // the next place gets its turn, so a .CPS in an earlier place beats a .PAL in a later
            // one.
            const std::string stem = InputStem(input);
            for (const Place& place : places)
                for (const char* extension : {".PAL", ".COL", ".CPS"}) {
                    const std::string path = Locate(place, stem + extension);
                    // An input that itself ends in one of these extensions would otherwise find
                    // itself as its palette.
                    if (path.empty() || vorn::SameName(LastName(path, place.archive), name))
                        continue;
                    if (take(path, "same name, " + place.description))
                        return true;
                }
        }
    }
    if (sources.fallback) {
        // The colours were read beforehand, so nothing can fail here. A palette of the input's own
        // at this point means the override, which is why the reason tests for it first.
        std::memcpy(out->sixBit, sources.fallbackSixBit, 768);
        out->file = sources.fallback;
        out->reason = own                        ? "-p, over its own (--palette-override)"
                      : sources.ChoosesPerFile() ? "-p, no palette of its own or of its name"
                                                 : "-p";
        return true;
    }
    vorn::VgaDefaultPalette(out->sixBit);
    // With the file left empty, this flag tells the default apart from the input's own palette.
    out->vgaDefault = true;
    out->reason = sources.ChoosesPerFile()
                      ? "the VGA default (no palette of its own, of its name or from -p)"
                      : "the VGA default (no palette of its own or from -p)";
    return true;
}

std::string DescribeChoice(const PaletteChoice& choice)
{
    // No file means its own palette or the VGA default, whose reason says enough. Otherwise the
    // result reads like "INTRO.PAL (same name, beside it)".
    if (choice.file.empty())
        return choice.reason;
    return choice.file + " (" + choice.reason + ")";
}

} // namespace wsatool
