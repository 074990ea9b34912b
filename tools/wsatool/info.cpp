// wsatool info: what a WSA file holds and whether every frame decodes, as text or as JSON.
#include "anim/player.h"
#include "animation.h"
#include "archive/input.h"
#include "cli.h"
#include "commands.h"
#include "contents.h"
#include "json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kUsageLine[] = "Usage: wsatool info [--json] FILE...\n";

const char kHelp[] =
    "Usage: wsatool info [--json] FILE...\n"
    "\n"
    "Describes and checks WSA animations: the header layout, frame count, loop frame, size,\n"
    "position, delta field and the largest expanded delta, palette, frames without data, each\n"
    "frame's compressed size and the damaged frames, with a verdict: ok, damaged or invalid.\n"
    "CPS pictures are described too: method, palette, compressed size and damage.\n"
    "A FILE may be a member of a game archive, ARCHIVE:MEMBER; an archive named alone stands\n"
    "for every WSA file in it.\n"
    "\n"
    "  --json       one JSON document on standard output: an array with one object per file\n"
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
    std::string problem; // when not valid
    vorn::WsaHeader header;
    bool loopChecked = false;   // a loop frame and a frame 0 to compare it with
    bool loopLeadsBack = false; // the loop frame's picture equals frame 0's
    size_t largestDelta = 0;
    std::vector<unsigned int> empty;
    std::vector<size_t> sizes; // every played frame's compressed bytes, the loop frame last
    std::vector<DamagedFrame> damaged;
    bool picture = false; // a CPS picture: `cps` and `sizes` (its body) and `damaged` (frame 0)
    vorn::CpsHeader cps;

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
    if (!vorn::ReadInput(input.path, vorn::kMaxFileSize, &data, &why)) {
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
    std::printf("  palette    %s\n", r.cps.hasPalette ? "embedded" : "none");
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
        !wsatool::LoadAnimation(input.path.c_str(), &animation, &invalid, &report.problem))
        return report;
    report.valid = true;
    report.header = animation.header;

    const vorn::WsaHeader& header = animation.header;
    // "Leads back" is a fact about pictures, not bytes: play every frame from the start and
    // compare the loop frame's result with frame 0's.
    std::vector<unsigned char> first;
    report.loopChecked = header.looping && header.numFrames > 0;
    vorn::Player player(header, animation.data.data());
    const size_t area = player.FrameSize();
    for (size_t i = 0; i < player.FrameCount(); i++) {
        const unsigned int index = static_cast<unsigned int>(i);
        const vorn::FrameReport f = player.Apply(i);
        report.sizes.push_back(f.compressedSize);
        if (f.empty)
            report.empty.push_back(index);
        if (f.result.damaged)
            report.damaged.push_back({index, f.result.why});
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

void PrintText(const Report& r)
{
    std::printf("%s: %s\n", r.file.c_str(), r.Verdict());
    if (!r.valid) {
        std::printf("  problem    %s\n", r.problem.c_str());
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
    if (!h.looping)
        frames += ", no loop frame";
    else if (!r.loopChecked)
        frames += "; loop frame " + std::to_string(h.numFrames);
    else
        frames +=
            "; loop frame " + std::to_string(h.numFrames) +
            (r.loopLeadsBack ? " leads back to frame 0 exactly" : " does not lead back to frame 0");
    std::printf("  frames     %s\n", frames.c_str());
    if (r.HasPosition())
        std::printf("  size       %u x %u at %u, %u\n", h.width, h.height, h.xpos, h.ypos);
    else
        std::printf("  size       %u x %u (the layout stores no position)\n", h.width, h.height);
    std::printf("  delta      %u (largest expanded delta: %zu)\n", h.delta, r.largestDelta);
    std::printf("  palette    %s\n", h.hasPalette ? "embedded" : "none");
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
        } else if (r.picture) {
            AddPictureFields(r, &fields);
        } else {
            fields.push_back({"kind", "\"wsa\""});
            auto number = [](auto v) { return std::to_string(v); };
            auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
            fields.push_back({"headerLength", number(h.headerLength)});
            fields.push_back({"foundByTrying", boolean(h.foundByTrying)});
            fields.push_back({"frames", number(h.numFrames)});
            fields.push_back({"loopFrame", boolean(h.looping)});
            fields.push_back({"loopLeadsBack", r.loopChecked ? boolean(r.loopLeadsBack) : "null"});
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
        items.push_back(wsatool::JsonObject(fields, 2));
    }
    std::fputs(wsatool::JsonDocument(items).c_str(), stdout);
}

} // namespace

int wsatool::RunInfo(int argc, char** argv)
{
    bool json = false;
    std::vector<std::string> files;
    wsatool::ArgScanner args(argc, argv);
    while (args.Next()) {
        if (!args.IsOption())
            files.push_back(args.Current());
        else if (args.Is("--json"))
            json = true;
        else if (args.Is("-h") || args.Is("--help")) {
            std::fputs(kHelp, stdout);
            return 0;
        } else
            return wsatool::UsageError(std::string("unknown option '") + args.Current() + "'",
                                       kUsageLine, "info");
    }
    if (files.empty())
        return wsatool::UsageError("no files given", kUsageLine, "info");

    std::vector<Report> reports;
    int status = 0;
    for (const wsatool::InputFile& file : wsatool::ExpandArchives(files)) {
        reports.push_back(Inspect(file));
        if (std::strcmp(reports.back().Verdict(), "ok") != 0)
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
