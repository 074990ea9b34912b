/*
 * Turns an input into a Report, and a Report into aligned text. Inspect chooses by what the input
 * holds: a CPS picture is decoded in one go, while anything else is loaded as an animation and
 * played from frame 0 on. An input that cannot be read or decoded still gives a Report, with valid
 * left false and the reason in problem; an animation rejected as invalid is also tried for
 * salvage. ReportText works from the Report alone and leaves early for invalid files and pictures,
 * whose remaining fields hold only defaults.
 */
#include "inspect/report.h"

#include "anim/player.h"
#include "archive/input.h"
#include "inspect/printable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace vorn {
namespace {

std::string List(const std::vector<unsigned int>& values)
{
    std::string out;
    for (unsigned int v : values)
        out += (out.empty() ? "" : ", ") + std::to_string(v);
    return out;
}

// printf into a string, for the report's aligned columns.
template <typename... Args> void Line(std::string* out, const char* format, Args... args)
{
    // A line is cut at 511 characters, so names and reasons, which can be of any length, are
    // appended to the string directly. A row of ten sizes, at most 20 digits each, fits.
    char line[512];
    std::snprintf(line, sizeof line, format, args...);
    *out += line;
}

std::string PaletteText(const Report& r)
{
    // Inspect leaves paletteNote empty; a caller that wants it shown sets it before ReportText.
    if (r.HasPalette())
        return "embedded";
    return r.paletteNote.empty() ? "none" : "none; " + r.paletteNote;
}

Report InspectPicture(const InputFile& input)
{
    Report report;
    report.file = input.path;
    report.picture = true;
    std::vector<unsigned char> data;
    std::string why;
    if (!ReadKeptInput(input.path, vorn::kMaxFileSize, &data, &why)) {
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
    // This one entry is what PictureText reads as sizes[0], so a valid picture must always have
    // it. With 1000 bytes of data and a body at 778 it is 222.
    report.sizes.push_back(data.size() - picture.header.bodyOffset);
    if (picture.damaged)
        report.damaged.push_back({0, picture.why});
    return report;
}

void PictureText(const Report& r, std::string* out)
{
    *out += "  picture    " + DescribeCps(r.cps) + "\n";
    Line(out, "  size       %u x %u\n", vorn::kScreenWidth, vorn::kScreenHeight);
    *out += "  palette    " + PaletteText(r) + "\n";
    Line(out, "  bytes      %zu\n", r.sizes[0]);
    for (const DamagedFrame& d : r.damaged)
        *out += "  damaged    the picture: " + Printable(d.why) + "\n";
}

// Which frames of a cut file survive.
void RemainsText(const Report& r, std::string* out)
{
    // The count doubles as the index of the first frame not intact: with 3 intact, frames 0 to 2
    // survive and frame 3 is the cut one. When it reaches numFrames, the cut frame is the loop
    // frame.
    const unsigned int intact = r.remains.intact;
    const std::string frames = intact == 0   ? std::string("none")
                               : intact == 1 ? std::string("frame 0")
                                             : "frames 0 to " + std::to_string(intact - 1);
    Line(out, "  intact     %s of the %u the viewer plays\n", frames.c_str(),
         r.header.PlayableFrames());
    if (intact == r.header.PlayableFrames())
        return; // only entries of frames without data point past the end
    // The loop frame is exported only when asked for, cut short or not.
    Line(out, "  cut        frame %u %s (export --salvage%s writes what remains)\n", intact,
         r.remains.partial ? "is cut short and decodes as far as it goes"
                           : "lies past the end of the file",
         r.remains.partial && intact >= r.header.numFrames ? " --loop-frame" : "");
}

Report InspectInput(const InputFile& input)
{
    if (input.kind == Holds::Cps)
        return InspectPicture(input);
    Report report;
    report.file = input.path;
    report.problem = input.problem;
    Animation animation;
    bool invalid = false;
    // An input that already carries a problem is not loaded, so invalid stays false and no salvage
    // is tried. On success this report is dropped and InspectAnimation builds its own.
    if (!input.problem.empty() ||
        !LoadAnimation(input.path.c_str(), &animation, &invalid, &report.problem)) {
        report.salvaged = invalid && SalvageAnimation(&animation);
        if (report.salvaged) {
            report.header = animation.header;
            report.remains = WhatRemains(animation.header);
        }
        return report;
    }
    return InspectAnimation(input.path, animation);
}

} // namespace

Report Inspect(const InputFile& input)
{
    // The half-built report is lost when the exception unwinds, so a new one is made with just the
    // name and the reason. Other exceptions pass through to the caller.
    try {
        return InspectInput(input);
    } catch (const std::bad_alloc&) {
        Report report;
        report.file = input.path;
        report.problem = "cannot be inspected: out of memory";
        return report;
    }
}

Report InspectAnimation(const std::string& file, const Animation& animation)
{
    Report report;
    report.file = file;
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
    // A loop frame that is cut short or backwards has a problem by now and is not compared;
    // without a frame 0 there is nothing to compare it with.
    report.loopChecked = loop.stored && report.loopProblem.empty() && header.numFrames > 0;
    vorn::Player player(vorn::WithLoopFramePlayed(header), animation.data.data());
    const size_t area = player.FrameSize();
    // Frames are deltas on the buffer the previous one left, so they must be applied in order from
    // 0. With 6 frames, indices 0 to 5 are the frames and 6 is the loop frame.
    for (size_t i = 0; i < player.FrameCount(); i++) {
        const unsigned int index = static_cast<unsigned int>(i);
        const bool unplayed = loop.stored && !loop.played && index == header.numFrames;
        // Its end lies before its beginning, so there is no data to apply; a size of 0 keeps its
        // place in the list.
        if (unplayed && loop.backwards) {
            report.sizes.push_back(0);
            break;
        }
        const vorn::FrameReport f = player.Apply(i);
        report.sizes.push_back(f.compressedSize);
        if (f.empty)
            report.empty.push_back(index);
        // Damage in a loop frame the viewer does not play goes to loopProblem, not to damaged, so
        // it leaves the verdict alone. A reason found before playing is kept.
        if (f.result.damaged && !unplayed)
            report.damaged.push_back({index, f.result.why});
        else if (f.result.damaged && report.loopProblem.empty())
            report.loopProblem = f.result.why;
        report.largestDelta = std::max(report.largestDelta, f.result.deltaSize);
        // Later frames overwrite the player's buffer, so frame 0's picture has to be copied now.
        if (index == 0 && report.loopChecked)
            first.assign(player.FrameBuffer(), player.FrameBuffer() + area);
        // Without pixels both pictures are equal by definition, and memcmp is not handed the
        // possibly null pointer of an empty vector.
        if (report.loopChecked && index == header.numFrames)
            report.loopLeadsBack =
                area == 0 || std::memcmp(first.data(), player.FrameBuffer(), area) == 0;
    }
    return report;
}

std::string ReportText(const Report& r)
{
    std::string out = Printable(r.file) + ": " + r.Verdict() + "\n";
    if (!r.valid) {
        out += "  problem    " + Printable(r.problem) + "\n";
        if (r.salvaged)
            RemainsText(r, &out);
        return out;
    }
    if (r.picture) {
        PictureText(r, &out);
        return out;
    }
    const vorn::WsaHeader& h = r.header;
    if (r.Empty())
        out += std::string("  empty      ") +
               (h.PlayableFrames() == 0 ? "it has no frames" : "its frames have no pixels") + "\n";
    Line(&out, "  layout     %u-byte header%s\n", h.headerLength,
         h.foundByTrying ? ", found by trying the shorter layouts" : "");
    // Built up piece by piece: 6 frames and a matching loop frame give "6 (0 to 5); loop frame 6
    // leads back to frame 0 exactly". The cut and backwards cases are tested before loopChecked,
    // which is false for them too and would hide the reason.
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
    out += "  frames     " + frames + "\n";
    // HasPosition looks up the layout by headerLength and dereferences the result, so it needs the
    // header of a parsed animation; invalid files and pictures have returned above.
    if (r.HasPosition())
        Line(&out, "  size       %u x %u at %u, %u\n", h.width, h.height, h.xpos, h.ypos);
    else
        Line(&out, "  size       %u x %u (the layout stores no position)\n", h.width, h.height);
    Line(&out, "  delta      %u (largest expanded delta: %zu)\n", h.delta, r.largestDelta);
    out += "  palette    " + PaletteText(r) + "\n";
    if (!r.empty.empty())
        out += std::string("  no data    frame") + (r.empty.size() > 1 ? "s " : " ") +
               List(r.empty) + "\n";
    // Ten sizes a row, each row led by the index of its first frame: 13 sizes give a row from 0
    // and a row of three from 10.
    for (size_t i = 0; i < r.sizes.size(); i += 10) {
        std::string line;
        for (size_t j = i; j < i + 10 && j < r.sizes.size(); j++)
            line += " " + std::to_string(r.sizes[j]);
        Line(&out, "  %s%6zu:%s\n", i == 0 ? "bytes" : "     ", i, line.c_str());
    }
    for (const DamagedFrame& d : r.damaged)
        out += "  damaged    frame " + std::to_string(d.frame) + ": " + d.why + "\n";
    // Verdict does not look at loopProblem, so this line can appear under "ok".
    if (!r.loopProblem.empty())
        out += "  damaged    loop frame " + std::to_string(h.numFrames) +
               ", which the viewer does not play: " + r.loopProblem + "\n";
    return out;
}

} // namespace vorn
