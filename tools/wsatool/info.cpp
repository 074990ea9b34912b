// wsatool info: what a WSA file holds and whether every frame decodes, as text or as JSON.
#include "anim/player.h"
#include "animation.h"
#include "archive/input.h"
#include "cli.h"
#include "commands.h"
#include "contents.h"
#include "export_plan.h"
#include "json.h"
#include "palette_choice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kUsageLine[] = "Usage: wsatool info [--json] [-p PALETTE] [--palettes DIR] "
                          "[--palette-map FILE] FILE...\n";

const char kHelp[] =
    "Usage: wsatool info [--json] [-p PALETTE] [--palettes DIR] [--palette-map FILE] FILE...\n"
    "\n"
    "Describes and checks WSA animations: the header layout, frame count, loop frame, size,\n"
    "position, delta field and the largest expanded delta, palette, frames without data, each\n"
    "frame's compressed size and the damaged frames, with a verdict: ok, damaged or invalid.\n"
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
    "Exit status: 0 when every file is ok, 1 when any is damaged or invalid, 2 for a usage "
    "error.\n";

struct DamagedFrame
{
    unsigned int frame;
    std::string why;
};

struct Report
{
    std::string file;
    bool valid = false;
    std::string problem;   // when not valid
    bool salvaged = false; // not valid, but cut short: some frames lie wholly in the file
    wsatool::Salvage remains;
    vorn::WsaHeader header;
    vorn::LoopFrame loop;       // the stored loop frame, played by the viewer or not
    bool loopChecked = false;   // a whole loop frame and a frame 0 to compare it with
    bool loopLeadsBack = false; // the loop frame's picture equals frame 0's
    std::string loopProblem;    // what is wrong with a loop frame the viewer does not play
    size_t largestDelta = 0;
    std::vector<unsigned int> empty;
    std::vector<size_t> sizes; // every played frame's compressed bytes, the loop frame last
    std::vector<DamagedFrame> damaged;
    bool picture = false; // a CPS picture: `cps` and `sizes` (its body) and `damaged` (frame 0)
    vorn::CpsHeader cps;
    bool paletteChosen = false; // -p, --palettes or --palette-map asked which colours it gets
    wsatool::PaletteChoice choice;
    std::string choiceProblem; // the palette map named a palette that is not to be had

    bool HasPalette() const { return picture ? cps.hasPalette : header.hasPalette; }
    // The palette line: embedded or none, and the choice when one was asked for.
    std::string PaletteText() const
    {
        std::string text = HasPalette() ? "embedded" : "none";
        if (paletteChosen && !HasPalette())
            text += "; " + (choiceProblem.empty() ? wsatool::DescribeChoice(choice)
                                                  : "cannot be chosen: " + choiceProblem);
        return text;
    }

    const char* Verdict() const { return !valid ? "invalid" : damaged.empty() ? "ok" : "damaged"; }
    bool HasPosition() const
    {
        return vorn::FindWsaLayout(header.headerLength)->position != vorn::PositionField::None;
    }
};

Report InspectPicture(const wsatool::InputFile& input)
{
    Report report;
    report.file = input.path;
    report.picture = true;
    std::vector<unsigned char> data;
    std::string why;
    if (!wsatool::ReadInput(input.path, vorn::kMaxFileSize, &data, &why)) {
        report.problem = "cannot be read: " + why;
        return report;
    }
    vorn::CpsPicture picture;
    if (!vorn::DecodeCps(data.data(), data.size(), &picture, &why)) {
        report.problem = "not a valid CPS picture: " + why;
        return report;
    }
    report.valid = true;
    report.cps = picture.header;
    report.sizes.push_back(data.size() - picture.header.bodyOffset);
    if (picture.damaged)
        report.damaged.push_back({0, picture.why});
    return report;
}

void PrintPictureText(const Report& r)
{
    std::printf("  picture    %s\n", wsatool::DescribeCps(r.cps).c_str());
    std::printf("  size       %u x %u\n", vorn::kScreenWidth, vorn::kScreenHeight);
    std::printf("  palette    %s\n", r.PaletteText().c_str());
    std::printf("  bytes      %zu\n", r.sizes[0]);
    for (const DamagedFrame& d : r.damaged)
        std::printf("  damaged    the picture: %s\n", d.why.c_str());
}

void AddPictureFields(const Report& r, wsatool::JsonFields* fields)
{
    fields->push_back({"kind", "\"cps\""});
    fields->push_back({"method", std::to_string(r.cps.method)});
    fields->push_back({"width", std::to_string(vorn::kScreenWidth)});
    fields->push_back({"height", std::to_string(vorn::kScreenHeight)});
    fields->push_back({"palette", r.cps.hasPalette ? "true" : "false"});
    fields->push_back({"bytes", std::to_string(r.sizes[0])});
    fields->push_back(
        {"damaged", r.damaged.empty() ? "null" : wsatool::JsonString(r.damaged[0].why)});
}

Report Inspect(const wsatool::InputFile& input)
{
    if (input.kind == wsatool::Holds::Cps)
        return InspectPicture(input);
    Report report;
    report.file = input.path;
    report.problem = input.problem;
    wsatool::Animation animation;
    bool invalid = false;
    if (!input.problem.empty() ||
        !wsatool::LoadAnimation(input.path.c_str(), &animation, &invalid, &report.problem)) {
        report.salvaged = invalid && wsatool::SalvageAnimation(&animation);
        if (report.salvaged) {
            report.header = animation.header;
            report.remains = wsatool::WhatRemains(animation.header);
        }
        return report;
    }
    report.valid = true;
    report.header = animation.header;

    const vorn::WsaHeader& header = animation.header;
    const vorn::LoopFrame& loop = report.loop = vorn::StoredLoopFrame(header);
    if (loop.cutShort)
        report.loopProblem = "its data runs past the end of the file";
    else if (loop.backwards)
        report.loopProblem = "its table entry ends it before it begins";
    // "Leads back" is a fact about pictures, not bytes: play every frame from the start, the
    // stored loop frame too where the viewer does not play it, and compare the loop frame's
    // result with frame 0's.
    std::vector<unsigned char> first;
    report.loopChecked = loop.stored && report.loopProblem.empty() && header.numFrames > 0;
    vorn::Player player(vorn::WithLoopFramePlayed(header), animation.data.data());
    const size_t area = player.FrameSize();
    for (size_t i = 0; i < player.FrameCount(); i++) {
        const unsigned int index = static_cast<unsigned int>(i);
        const bool unplayed = loop.stored && !loop.played && index == header.numFrames;
        if (unplayed && loop.backwards) {
            report.sizes.push_back(0);
            break;
        }
        const vorn::FrameReport f = player.Apply(i);
        report.sizes.push_back(f.compressedSize);
        if (f.empty)
            report.empty.push_back(index);
        if (f.result.damaged && !unplayed)
            report.damaged.push_back({index, f.result.why});
        else if (f.result.damaged && report.loopProblem.empty())
            report.loopProblem = f.result.why;
        report.largestDelta = std::max(report.largestDelta, f.result.deltaSize);
        if (index == 0 && report.loopChecked)
            first.assign(player.FrameBuffer(), player.FrameBuffer() + area);
        if (report.loopChecked && index == header.numFrames)
            report.loopLeadsBack = std::memcmp(first.data(), player.FrameBuffer(), area) == 0;
    }
    return report;
}

std::string List(const std::vector<unsigned int>& values)
{
    std::string out;
    for (unsigned int v : values)
        out += (out.empty() ? "" : ", ") + std::to_string(v);
    return out;
}

// Which frames of a cut file survive, for the text report.
void PrintRemains(const Report& r)
{
    const unsigned int intact = r.remains.intact;
    const std::string frames = intact == 0   ? std::string("none")
                               : intact == 1 ? std::string("frame 0")
                                             : "frames 0 to " + std::to_string(intact - 1);
    std::printf("  intact     %s of the %u the viewer plays\n", frames.c_str(),
                r.header.PlayableFrames());
    if (intact == r.header.PlayableFrames())
        return; // only entries of frames without data point past the end
    std::printf("  cut        frame %u %s (export --salvage writes what remains)\n", intact,
                r.remains.partial ? "is cut short and decodes as far as it goes"
                                  : "lies past the end of the file");
}

void PrintText(const Report& r)
{
    std::printf("%s: %s\n", r.file.c_str(), r.Verdict());
    if (!r.valid) {
        std::printf("  problem    %s\n", r.problem.c_str());
        if (r.salvaged)
            PrintRemains(r);
        return;
    }
    if (r.picture) {
        PrintPictureText(r);
        return;
    }
    const vorn::WsaHeader& h = r.header;
    std::printf("  layout     %u-byte header%s\n", h.headerLength,
                h.foundByTrying ? ", found by trying the shorter layouts" : "");
    std::string frames = std::to_string(h.numFrames);
    if (h.numFrames > 0)
        frames += " (0 to " + std::to_string(h.numFrames - 1) + ")";
    const std::string loop = "loop frame " + std::to_string(h.numFrames);
    if (!r.loop.stored)
        frames += ", no loop frame";
    else if (r.loop.cutShort)
        frames += "; " + loop + " is cut short";
    else if (r.loop.backwards)
        frames += "; " + loop + " ends before it begins";
    else if (!r.loopChecked)
        frames += "; " + loop;
    else
        frames +=
            "; " + loop +
            (r.loopLeadsBack ? " leads back to frame 0 exactly" : " does not lead back to frame 0");
    if (r.loop.stored && !r.loop.played)
        frames += ", not played by the viewer (it plays loop frames in the 14-byte layout only)";
    std::printf("  frames     %s\n", frames.c_str());
    if (r.HasPosition())
        std::printf("  size       %u x %u at %u, %u\n", h.width, h.height, h.xpos, h.ypos);
    else
        std::printf("  size       %u x %u (the layout stores no position)\n", h.width, h.height);
    std::printf("  delta      %u (largest expanded delta: %zu)\n", h.delta, r.largestDelta);
    std::printf("  palette    %s\n", r.PaletteText().c_str());
    if (!r.empty.empty())
        std::printf("  no data    frame%s %s\n", r.empty.size() > 1 ? "s" : "",
                    List(r.empty).c_str());
    for (size_t i = 0; i < r.sizes.size(); i += 10) {
        std::string line;
        for (size_t j = i; j < i + 10 && j < r.sizes.size(); j++)
            line += " " + std::to_string(r.sizes[j]);
        std::printf("  %s%6zu:%s\n", i == 0 ? "bytes" : "     ", i, line.c_str());
    }
    for (const DamagedFrame& d : r.damaged)
        std::printf("  damaged    frame %u: %s\n", d.frame, d.why.c_str());
    if (!r.loopProblem.empty())
        std::printf("  damaged    loop frame %u, which the viewer does not play: %s\n", h.numFrames,
                    r.loopProblem.c_str());
}

void PrintJson(const std::vector<Report>& reports)
{
    std::vector<std::string> items;
    for (const Report& r : reports) {
        const vorn::WsaHeader& h = r.header;
        wsatool::JsonFields fields;
        fields.push_back({"file", wsatool::JsonString(r.file)});
        fields.push_back({"verdict", wsatool::JsonString(r.Verdict())});
        if (!r.valid) {
            fields.push_back({"problem", wsatool::JsonString(r.problem)});
            if (r.salvaged) {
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
            auto number = [](auto v) { return std::to_string(v); };
            auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
            fields.push_back({"headerLength", number(h.headerLength)});
            fields.push_back({"foundByTrying", boolean(h.foundByTrying)});
            fields.push_back({"frames", number(h.numFrames)});
            fields.push_back({"loopFrame", boolean(r.loop.stored)});
            fields.push_back({"loopFramePlayed", boolean(r.loop.played)});
            fields.push_back({"loopLeadsBack", r.loopChecked ? boolean(r.loopLeadsBack) : "null"});
            fields.push_back({"loopFrameCutShort", boolean(r.loop.cutShort)});
            fields.push_back({"loopFrameProblem",
                              r.loopProblem.empty() ? "null" : wsatool::JsonString(r.loopProblem)});
            fields.push_back({"width", number(h.width)});
            fields.push_back({"height", number(h.height)});
            fields.push_back({"x", r.HasPosition() ? number(h.xpos) : "null"});
            fields.push_back({"y", r.HasPosition() ? number(h.ypos) : "null"});
            fields.push_back({"delta", number(h.delta)});
            fields.push_back({"largestDelta", number(r.largestDelta)});
            fields.push_back({"palette", boolean(h.hasPalette)});
            fields.push_back({"emptyFrames", wsatool::JsonArray(r.empty, number)});
            fields.push_back({"frameSizes", wsatool::JsonArray(r.sizes, number)});
            fields.push_back(
                {"damagedFrames", wsatool::JsonArray(r.damaged, [](const DamagedFrame& d) {
                     return "{\"frame\": " + std::to_string(d.frame) +
                            ", \"why\": " + wsatool::JsonString(d.why) + "}";
                 })});
        }
        if (r.valid && r.paletteChosen) {
            fields.push_back({"paletteFile", r.choice.file.empty() || !r.choiceProblem.empty()
                                                 ? "null"
                                                 : wsatool::JsonString(r.choice.file)});
            fields.push_back(
                {"paletteReason",
                 wsatool::JsonString(r.choiceProblem.empty() ? r.choice.reason : r.choiceProblem)});
        }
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
        const char* value = nullptr;
        std::string missing;
        if (!args.IsOption())
            files.push_back(args.Current());
        else if (args.Is("--json"))
            json = true;
        else if (args.Is("-h") || args.Is("--help")) {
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
    unsigned char fallback[768] = {};
    if (!wsatool::LoadPaletteOptions(paletteFile, fallback, paletteMapFile, &map))
        return 1;
    const wsatool::PaletteSources sources = wsatool::MakeSources(
        paletteFile, fallback, paletteFolder, paletteMapFile ? &map : nullptr, false);

    std::vector<Report> reports;
    int status = 0;
    for (const wsatool::InputFile& file : wsatool::ExpandArchives(files)) {
        reports.push_back(Inspect(file));
        Report& r = reports.back();
        if (r.valid && (paletteFile || sources.ChoosesPerFile()) && !r.HasPalette()) {
            r.paletteChosen = true;
            if (!wsatool::ChoosePalette(sources, r.file, nullptr, &r.choice, &r.choiceProblem))
                status = 1;
        }
        if (std::strcmp(r.Verdict(), "ok") != 0)
            status = 1;
        if (!json) {
            if (reports.size() > 1)
                std::putchar('\n');
            PrintText(reports.back());
        }
    }
    if (json)
        PrintJson(reports);
    return status;
}
