#include "codec/encoder.h"

#include "codec/encode40.h"
#include "codec/encode80.h"

#include <algorithm>

namespace vorn {
namespace {

// The delta layouts tried for every frame in the Best style. Format 80 compresses the zeros of
// a folded gap better than the skip and run commands that would break the XOR run around it,
// and an XOR fill of a few bytes costs about what format 80 spends on them anyway, so for
// pictures that change in places the candidates fold gaps of up to 4, 8 or 12 bytes, with fills
// from 4, 8 or 16 equal values. Short runs scattered far apart gain instead from fills of three
// (a run of one colour over a plain background) and from chains of one-byte skips for gaps of
// up to 999 bytes: from 382 on a chain is longer than the three-byte long skip, but every chain
// ends in the same skips of 127 before the next command, and format 80 copies those. Which
// wins depends on the picture.
constexpr Delta40Layout kBestLayouts[] = {
    {4, 4, 255}, {8, 16, 255}, {12, 4, 255}, {12, 8, 255}, {12, 16, 255}, {0, 3, 1000},
};

// The most promising layout always gets the shortest-path parse. The quick estimate ranks
// layouts estimated within 1% of one another less precisely than the parse would, so those get it
// too when their delta is short. The parse takes about 0.2 us a byte: under a millisecond for a
// delta of at most 4 KB, where it wins back a tenth of a percent on sprites over a still
// picture; longer deltas cost more than they win.
constexpr size_t kCloseEstimatePercent = 1;
constexpr size_t kShortDelta = 4096;

// Whether the shortest-path parse may find much that the quick estimate missed. Where the
// estimate saved less than 1% over literals alone (noise, pictures drawn in random colours),
// the shortest path gains less than 0.1% and would take most of the frame's time.
bool worthParsing(size_t deltaSize, size_t quickSize)
{
    const size_t literalsOnly = deltaSize + (deltaSize + 62) / 63 + 1;
    return quickSize + literalsOnly / 100 < literalsOnly;
}

} // namespace

std::vector<unsigned char> Encode80(const unsigned char* in, unsigned int size, EncodeStyle style)
{
    std::vector<unsigned char> out;
    if (size > 0x10000)
        return out;
    if (style == EncodeStyle::Original)
        Encode80Greedy(in, size, &out);
    else
        Encode80Optimal(in, size, &out);
    return out;
}

bool EncodeFrame(const unsigned char* prev, const unsigned char* next, unsigned int size,
                 EncodeStyle style, EncodedFrame* out)
{
    out->data.clear();
    out->deltaSize = 0;
    std::vector<unsigned char> delta;
    if (style == EncodeStyle::Original) {
        Encode40(prev, next, size, kOriginalLayout, &delta);
        if (delta.size() > kMaxFrameDelta)
            return false;
        Encode80Greedy(delta.data(), delta.size(), &out->data);
        out->deltaSize = delta.size();
        return true;
    }

    // The original encoding is the baseline, so Best is never larger than Original. A quick
    // greedy estimate then ranks the layouts, and the most promising (with the short ones
    // estimated about as small) get the slower shortest-path parse, or the greedy one where
    // even the estimate found next to nothing to copy.
    std::vector<unsigned char> change;
    XorPictures(prev, next, size, &change);
    Encode40Change(change.data(), size, kOriginalLayout, &delta);
    if (delta.size() <= kMaxFrameDelta) {
        Encode80Greedy(delta.data(), delta.size(), &out->data);
        out->deltaSize = delta.size();
    }
    struct Candidate
    {
        std::vector<unsigned char> delta;
        size_t quickSize;
    };
    std::vector<Candidate> candidates;
    for (const Delta40Layout& layout : kBestLayouts) {
        Candidate c;
        Encode40Change(change.data(), size, layout, &c.delta);
        if (c.delta.size() > kMaxFrameDelta)
            continue;
        // Layouts often agree on a frame (every gap longer than the longest fold, no run long
        // enough to fill): a delta already ranked is not packed again.
        if (std::any_of(candidates.begin(), candidates.end(),
                        [&](const Candidate& o) { return o.delta == c.delta; }))
            continue;
        std::vector<unsigned char> packed;
        Encode80Quick(c.delta.data(), c.delta.size(), &packed);
        c.quickSize = packed.size();
        if (out->data.empty() || packed.size() < out->data.size()) {
            out->data.swap(packed);
            out->deltaSize = c.delta.size();
        }
        candidates.push_back(std::move(c));
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.quickSize < b.quickSize; });
    const size_t closeEstimate =
        candidates.empty() ? 0 : candidates[0].quickSize * (100 + kCloseEstimatePercent) / 100;
    for (size_t k = 0; k < candidates.size(); k++) {
        const Candidate& c = candidates[k];
        if (k > 0 && (c.delta.size() > kShortDelta || c.quickSize > closeEstimate))
            continue;
        std::vector<unsigned char> packed;
        if (worthParsing(c.delta.size(), c.quickSize))
            Encode80Optimal(c.delta.data(), c.delta.size(), &packed);
        else
            Encode80Greedy(c.delta.data(), c.delta.size(), &packed);
        if (packed.size() < out->data.size()) {
            out->data.swap(packed);
            out->deltaSize = c.delta.size();
        }
    }
    if (!out->data.empty())
        return true;

    // No layout fits the expansion buffer: the shortest delta is the last chance.
    delta.clear();
    Encode40Smallest(prev, next, size, &delta);
    if (delta.size() > kMaxFrameDelta)
        return false;
    Encode80Optimal(delta.data(), delta.size(), &out->data);
    out->deltaSize = delta.size();
    return true;
}

} // namespace vorn
