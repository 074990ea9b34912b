// What `wsatool info` says of one WSA file (the header, the stored loop frame, the frames without
// data, each frame's compressed size and the damaged frames; for a file cut short, what remains
// of it) or of one CPS picture. The web page shows the same text.
#pragma once

#include "fileio/cps.h"
#include "inspect/animation.h"
#include "inspect/contents.h"

#include <string>
#include <vector>

namespace vorn {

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
    Salvage remains;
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
    // For a file without its own palette: which colours it would be given, when that was asked
    // (info -p, --palettes, --palette-map); it follows "none" on the palette line.
    std::string paletteNote;

    bool HasPalette() const { return picture ? cps.hasPalette : header.hasPalette; }
    // No frames, or frames without pixels: nothing to see, which is worth a verdict of its own.
    bool Empty() const
    {
        return !picture &&
               (header.PlayableFrames() == 0 || header.width == 0 || header.height == 0);
    }
    const char* Verdict() const
    {
        return !valid ? "invalid" : Empty() ? "empty" : damaged.empty() ? "ok" : "damaged";
    }
    bool HasPosition() const
    {
        return vorn::FindWsaLayout(header.headerLength)->position != vorn::PositionField::None;
    }
};

// Reads the input (a file or ARCHIVE:MEMBER) and plays every frame of it, or decodes its
// picture when it holds a CPS picture. Running out of memory fails that input alone.
Report Inspect(const InputFile& input);

// Plays every frame of an animation already read, named `file` in the report.
Report InspectAnimation(const std::string& file, const Animation& animation);

// The report as `wsatool info` prints it: "FILE: VERDICT", then one indented line a fact.
std::string ReportText(const Report& report);

} // namespace vorn
