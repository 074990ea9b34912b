// wsatool info: what a WSA file holds and whether every frame decodes, as text or as JSON.
#include "cli.h"
#include "commands.h"
#include "export_plan.h"
#include "inspect/contents.h"
#include "inspect/report.h"
#include "json.h"
#include "palette_choice.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Takes the options first, then turns the named files into a list in which an archive can stand
// for several, inspects them in that order and works out a palette where one was asked for. A text
// report is printed as soon as its file is done, while JSON waits until the loop ends, because it
// is a single array. Reports and palette choices sit in two vectors that share an index. The exit
// status starts at 0 and, once set to 1, stays there, so one bad file marks the whole run without
// stopping it.
const char kUsageLine[] = "Usage: wsatool info [--json] [-p PALETTE] [--palettes DIR] "
                          "[--palette-map FILE] FILE...\n";

const char kHelp[] =
    "Usage: wsatool info [--json] [-p PALETTE] [--palettes DIR] [--palette-map FILE] FILE...\n"
    "\n"
    "Describes and checks WSA animations: the header layout, frame count, loop frame, size,\n"
    "position, delta field and the largest expanded delta, palette, frames without data, each\n"
    "frame's compressed size and the damaged frames, with a verdict: ok, damaged, empty (no\n"
    "frames, or frames without pixels) or invalid.\n"
    "A loop frame is reported in every layout that stores one, with whether it leads back to\n"
    "frame 0; the viewer plays it in the 14-byte layout only, so elsewhere a damaged or cut\n"
    "loop frame is reported but leaves the verdict alone. For an invalid file whose table\n"
    "points past its end (a file cut short), the frames that lie wholly in it are listed.\n"
    "CPS pictures are described too: method, palette, compressed size and damage.\n"
    "A FILE may be a member of a game archive, ARCHIVE:MEMBER; an archive named alone stands\n"
    "for every WSA file in it.\n"
    "\n"
    "  --json       one JSON document on standard output: an array with one object per file\n"
    "  -p PALETTE, --palettes DIR, --palette-map FILE\n"
    "               for files without a palette, report the one export would give them with\n"
    "               the same options, and why\n"
    "  -h, --help   this text\n"
    "\n"
    "Exit status: 0 when every file is ok, 1 when any is damaged, empty or invalid, when a\n"
    "palette that --palette-map names cannot be had, or when the report could not be written,\n"
    "2 for a usage error.\n";

using vorn::DamagedFrame;
using vorn::Report;

// The colours a file without its own palette would be exported in, when -p, --palettes or
// --palette-map asked.
struct Chosen
{
    // While this is false the JSON object has no palette choice fields at all, which differs from
    // a null `paletteFile`: asked for, but none to name.
    bool asked = false;
    wsatool::PaletteChoice choice;
    std::string problem; // the palette map named a palette that is not to be had
};

// For a valid picture. Its size comes from the screen constants, not from the report, and
// `sizes[0]` is read without a check, so the inspection must have recorded one size.
void AddPictureFields(const vorn::Report& r, wsatool::JsonFields* fields)
{
    fields->push_back({"kind", "\"cps\""});
    fields->push_back({"method", std::to_string(r.cps.method)});
    fields->push_back({"width", std::to_string(vorn::kScreenWidth)});
    fields->push_back({"height", std::to_string(vorn::kScreenHeight)});
    fields->push_back({"palette", r.cps.hasPalette ? "true" : "false"});
    fields->push_back({"bytes", std::to_string(r.sizes[0])});
    // A single reason or null, unlike the array of frames that an animation gets under
    // `damagedFrames`.
    fields->push_back(
        {"damaged", r.damaged.empty() ? "null" : wsatool::JsonString(r.damaged[0].why)});
}

// `chosen[i]` must belong to `reports[i]`, so both vectors need the same length. Values go into
// the fields as finished JSON: text has to pass through JsonString first, while numbers, true,
// false and null go in bare.
void PrintJson(const std::vector<vorn::Report>& reports, const std::vector<Chosen>& chosen)
{
    std::vector<std::string> items;
    for (size_t i = 0; i < reports.size(); i++) {
        const vorn::Report& r = reports[i];
        const Chosen& c = chosen[i];
        const vorn::WsaHeader& h = r.header;
        wsatool::JsonFields fields;
        fields.push_back({"file", wsatool::JsonString(r.file)});
        fields.push_back({"verdict", wsatool::JsonString(r.Verdict())});
        // An object takes one of three shapes: invalid (a problem and no `kind`), picture or
        // animation. A reader should look at `verdict` before it expects the other fields.
        if (!r.valid) {
            fields.push_back({"problem", wsatool::JsonString(r.problem)});
            if (r.salvaged) {
                // `intact` is a count of frames from the start, spelled out here as indices: 3
                // becomes [0, 1, 2]. A partly stored frame is the next one, so `cutFrame` is then
                // 3.
                std::vector<unsigned int> intact(r.remains.intact);
                for (unsigned int f = 0; f < r.remains.intact; f++)
                    intact[f] = f;
                auto number = [](unsigned int v) { return std::to_string(v); };
                fields.push_back({"intactFrames", wsatool::JsonArray(intact, number)});
                fields.push_back(
                    {"cutFrame", r.remains.partial ? number(r.remains.intact) : "null"});
            }
        } else if (r.picture) {
            AddPictureFields(r, &fields);
        } else {
            fields.push_back({"kind", "\"wsa\""});
            // Generic, so that header fields and the elements of both number arrays can go through
            // it whatever their integer types.
            auto number = [](auto v) { return std::to_string(v); };
            auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
            fields.push_back({"headerLength", number(h.headerLength)});
            fields.push_back({"foundByTrying", boolean(h.foundByTrying)});
            fields.push_back({"frames", number(h.numFrames)});
            fields.push_back({"loopFrame", boolean(r.loop.stored)});
            fields.push_back({"loopFramePlayed", boolean(r.loop.played)});
            // Three answers: null means that the loop was not checked, which must not be read as
            // false, a loop that was checked and does not lead back.
            fields.push_back({"loopLeadsBack", r.loopChecked ? boolean(r.loopLeadsBack) : "null"});
            fields.push_back({"loopFrameCutShort", boolean(r.loop.cutShort)});
            fields.push_back({"loopFrameProblem",
                              r.loopProblem.empty() ? "null" : wsatool::JsonString(r.loopProblem)});
            fields.push_back({"width", number(h.width)});
            fields.push_back({"height", number(h.height)});
            // Null where the file stores no position, so that it cannot be mistaken for a stored
            // 0.
            fields.push_back({"x", r.HasPosition() ? number(h.xpos) : "null"});
            fields.push_back({"y", r.HasPosition() ? number(h.ypos) : "null"});
            fields.push_back({"delta", number(h.delta)});
            fields.push_back({"largestDelta", number(r.largestDelta)});
            fields.push_back({"palette", boolean(h.hasPalette)});
            fields.push_back({"emptyFrames", wsatool::JsonArray(r.empty, number)});
            fields.push_back({"frameSizes", wsatool::JsonArray(r.sizes, number)});
            fields.push_back(
                {"damagedFrames", wsatool::JsonArray(r.damaged, [](const vorn::DamagedFrame& d) {
                     return "{\"frame\": " + std::to_string(d.frame) +
                            ", \"why\": " + wsatool::JsonString(d.why) + "}";
                 })});
        }
        // `paletteFile` can be null for two reasons, a choice that comes from no file or a palette
        // that could not be had; `paletteReason` tells which. A problem wins over whatever file
        // name the choice may hold.
        if (r.valid && c.asked) {
            fields.push_back({"paletteFile", c.choice.file.empty() || !c.problem.empty()
                                                 ? "null"
                                                 : wsatool::JsonString(c.choice.file)});
            fields.push_back(
                {"paletteReason",
                 wsatool::JsonString(c.problem.empty() ? c.choice.reason : c.problem)});
        }
        // The 2 matches the indent JsonDocument gives its items: fields land at 4 spaces and the
        // closing brace at 2.
        items.push_back(wsatool::JsonObject(fields, 2));
    }
    std::fputs(wsatool::JsonDocument(items).c_str(), stdout);
}

} // namespace

int wsatool::RunInfo(int argc, char** argv)
{
    bool json = false;
    std::vector<std::string> files;
    const char* paletteFile = nullptr;
    const char* paletteFolder = nullptr;
    const char* paletteMapFile = nullptr;
    auto usage = [](const std::string& text) {
        return wsatool::UsageError(text, kUsageLine, "info");
    };
    wsatool::ArgScanner args(argc, argv);
    while (args.Next()) {
        // Takes answers whether the option matched. If it did and `value` is still null, the
        // argument was missing and `missing` has the message.
        const char* value = nullptr;
        std::string missing;
        if (!args.IsOption())
            files.push_back(args.Current());
        else if (args.Is("--json"))
            json = true;
        else if (args.Is("-h") || args.Is("--help")) {
            // Help ends the run where it is met: arguments after it are not looked at, but a bad
            // option before it has already been refused.
            std::fputs(kHelp, stdout);
            return 0;
        } else if (args.Takes("-p", &value, &missing)) {
            if (!(paletteFile = value))
                return usage(missing);
        } else if (args.Takes("--palette-map", &value, &missing)) {
            if (!(paletteMapFile = value))
                return usage(missing);
        } else if (args.Takes("--palettes", &value, &missing)) {
            if (!(paletteFolder = value))
                return usage(missing);
            // Checked during parsing, so a wrong folder counts as a usage error. A palette or map
            // that fails to load further down gives status 1 instead.
            if (!wsatool::IsFolder(value))
                return usage(std::string("--palettes takes a folder of palettes, not '") + value +
                             "'");
        } else
            return usage(std::string("unknown option '") + args.Current() + "'");
    }
    if (files.empty())
        return usage("no files given");

    // The colours each file would be exported in, when asked.
    wsatool::PaletteMap map;
    // `map` and `fallback` are handed on by address, so they are declared here, where they outlast
    // `sources`.
    unsigned char fallback[768] = {};
    // Fails before any file is inspected, so even with --json no document is written.
    if (!wsatool::LoadPaletteOptions(paletteFile, fallback, paletteMapFile, &map))
        return 1;
    // Without --palette-map a null pointer is passed, not the empty map, so that no map and a map
    // without entries stay distinct.
    const wsatool::PaletteSources sources = wsatool::MakeSources(
        paletteFile, fallback, paletteFolder, paletteMapFile ? &map : nullptr, false);

    std::vector<vorn::Report> reports;
    std::vector<Chosen> chosen;
    int status = 0;
    for (const vorn::InputFile& file : vorn::ExpandArchives(files)) {
        // The references `r` and `c` hold for this round only, since the next insertion may move
        // the elements. An entry is added to `chosen` even when no palette is asked for, which
        // keeps the two vectors in step.
        reports.push_back(vorn::Inspect(file));
        vorn::Report& r = reports.back();
        Chosen& c = *chosen.emplace(chosen.end());
        // A file with its own palette is left out, as is an invalid one.
        if (r.valid && (paletteFile || sources.ChoosesPerFile()) && !r.HasPalette()) {
            c.asked = true;
            // A failure here changes the status but not the verdict: an animation can be reported
            // as ok and the run still end with 1.
            if (!wsatool::ChoosePalette(sources, r.file, nullptr, &c.choice, &c.problem))
                status = 1;
            // Has to be set before ReportText is given the report. The JSON takes the same facts
            // from `c` instead.
            r.paletteNote = c.problem.empty() ? wsatool::DescribeChoice(c.choice)
                                              : "cannot be chosen: " + c.problem;
        }
        if (std::strcmp(r.Verdict(), "ok") != 0)
            status = 1;
        if (!json) {
            // The current report is already counted, so the blank line falls between reports and
            // not before the first.
            if (reports.size() > 1)
                std::putchar('\n');
            std::fputs(vorn::ReportText(r).c_str(), stdout);
        }
    }
    if (json)
        PrintJson(reports, chosen);
    return status;
}
