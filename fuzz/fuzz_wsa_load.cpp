// Fuzzes the WSA loader and the player: reads the input as a WSA file and, when it is accepted,
// checks what the loader promises (table, palette and every frame's data inside the file), plays
// every frame forward, the stored loop frame of any layout included, and seeks back to the
// first, which must give the first frame's picture again (a format-40 delta applied twice undoes
// itself, damaged or not). An input refused as a WSA file is read again as one cut short, and
// what remains of it is played the same way.
#include "anim/player.h"
#include "anim/wsa_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Keep each input quick: large frame buffers and long animations add time, not new paths.
constexpr uint64_t kMaxFuzzArea = 4u << 20;
constexpr unsigned int kMaxFuzzFrames = 2000;

void Require(bool promise)
{
    if (!promise)
        std::abort();
}

void PlayAll(const vorn::WsaHeader& parsed, const uint8_t* data, size_t size)
{
    const vorn::LoopFrame loop = vorn::StoredLoopFrame(parsed);
    Require(loop.stored == parsed.storedLoop && loop.span.end <= size);
    const uint64_t area = static_cast<uint64_t>(parsed.width) * parsed.height;
    Require(area <= vorn::kMaxFrameArea);
    if (area > kMaxFuzzArea)
        return;

    const vorn::WsaHeader header = vorn::WithLoopFramePlayed(parsed);
    std::vector<unsigned char> first;
    vorn::Player player(header, data);
    const size_t frames = std::min<size_t>(player.FrameCount(), kMaxFuzzFrames);
    if (frames == 0)
        return;
    for (size_t i = 0; i < frames; i++) {
        const vorn::FrameSpan span = vorn::FrameData(header, static_cast<unsigned int>(i));
        Require(span.empty || (span.begin <= span.end && span.end <= size));
        const vorn::FrameReport report = player.Apply(i);
        Require(report.result.damaged == !report.result.why.empty());
        if (i == 0)
            first.assign(player.FrameBuffer(), player.FrameBuffer() + player.FrameSize());
    }
    player.Seek(0);
    Require(std::equal(first.begin(), first.end(), player.FrameBuffer()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vorn::WsaHeader header;
    std::string problem;
    if (!vorn::ParseWsaHeader(data, size, &header, &problem)) {
        Require(!problem.empty());
        if (vorn::SalvageWsaHeader(data, size, &header, &problem)) {
            Require(header.truncated);
            PlayAll(header, data, size);
        }
        return 0;
    }
    Require(!header.truncated && vorn::IntactFrames(header) == header.PlayableFrames());
    Require(header.offsets.size() == header.numFrames + 2u);
    Require(header.headerLength + 4 * header.offsets.size() <= size);
    Require(!header.hasPalette || header.paletteOffset + vorn::kPaletteSize <= size);
    PlayAll(header, data, size);
    return 0;
}
