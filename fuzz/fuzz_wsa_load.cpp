// Fuzzes the WSA loader: reads the input as a WSA file and, when it is accepted, checks what the
// loader promises (table, palette and every frame's data inside the file) and plays every frame
// into a frame buffer. Each frame's bytes are copied to a buffer of their own, as the viewer
// does, so that a decoder reading past them is caught.
#include "anim/wsa_format.h"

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

// Plays every frame of `header`, the stored loop frame included, checking that each frame's
// span lies in the file.
void PlayAll(const vorn::WsaHeader& played, const uint8_t* data, size_t size)
{
    const uint64_t area = static_cast<uint64_t>(played.width) * played.height;
    Require(area <= vorn::kMaxFrameArea);
    if (area > kMaxFuzzArea)
        return;
    const vorn::WsaHeader header = vorn::WithLoopFramePlayed(played);
    std::vector<unsigned char> frameBuffer(area, 0);
    for (unsigned int i = 0; i < header.PlayableFrames() && i < kMaxFuzzFrames; i++) {
        const vorn::FrameSpan span = vorn::FrameData(header, i);
        if (span.empty)
            continue;
        Require(span.begin <= span.end && span.end <= size);
        const std::vector<unsigned char> frame(data + span.begin, data + span.end);
        const vorn::FrameResult result =
            vorn::ApplyFrameData(frame.data(), static_cast<unsigned int>(frame.size()),
                                 frameBuffer.data(), static_cast<unsigned int>(frameBuffer.size()));
        Require(result.damaged == !result.why.empty());
    }
    const vorn::LoopFrame loop = vorn::StoredLoopFrame(played);
    Require(loop.stored == played.storedLoop && loop.span.end <= size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vorn::WsaHeader header;
    std::string problem;
    if (!vorn::ParseWsaHeader(data, size, &header, &problem)) {
        Require(!problem.empty());
        // A file cut short is read again as one, and what remains of it is played.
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
