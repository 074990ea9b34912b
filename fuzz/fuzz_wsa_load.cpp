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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vorn::WsaHeader header;
    std::string problem;
    if (!vorn::ParseWsaHeader(data, size, &header, &problem)) {
        Require(!problem.empty());
        return 0;
    }
    Require(header.offsets.size() == header.numFrames + 2u);
    Require(header.headerLength + 4 * header.offsets.size() <= size);
    Require(!header.hasPalette || header.paletteOffset + vorn::kPaletteSize <= size);
    const uint64_t area = static_cast<uint64_t>(header.width) * header.height;
    Require(area <= vorn::kMaxFrameArea);
    if (area > kMaxFuzzArea)
        return 0;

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
    return 0;
}
