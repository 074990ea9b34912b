// Export speed: a generated 100-frame 320 x 200 animation, decoded through the viewer's frame
// decoder and encoded as an animated GIF and as a PNG per frame, in memory. Decoding alone is
// measured too, to show how much of an export is the image libraries' compression.
#include "anim/player.h"
#include "anim/wsa_writer.h"
#include "animation.h"
#include "codec/generated_animations.h"
#include "image_write.h"
#include "palette.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using vorn::testing::AnimationKind;

const wsatool::Animation& Generated(AnimationKind kind)
{
    static std::map<AnimationKind, wsatool::Animation> made;
    auto found = made.find(kind);
    if (found != made.end())
        return found->second;
    const auto pictures = vorn::testing::GenerateAnimation(kind, 320, 200, 100);
    unsigned char palette[768];
    vorn::VgaDefaultPalette(palette);
    vorn::WsaWriteOptions options;
    options.palette = palette;
    wsatool::Animation animation;
    std::string problem;
    if (!vorn::WriteWsa(pictures.frames, 320, 200, options, &animation.data, &problem) ||
        !vorn::ParseWsaHeader(animation.data.data(), animation.data.size(), &animation.header,
                              &problem)) {
        std::fprintf(stderr, "cannot make the animation: %s\n", problem.c_str());
        std::abort();
    }
    return made.emplace(kind, std::move(animation)).first->second;
}

std::vector<vorn::Rgb> Colours(const wsatool::Animation& a)
{
    return vorn::SixBitToRgb(a.data.data() + a.header.paletteOffset, false);
}

void BM_Decode(benchmark::State& state, AnimationKind kind)
{
    const wsatool::Animation& a = Generated(kind);
    for (auto _ : state) {
        unsigned int sum = 0;
        vorn::Player player(a.header, a.data.data());
        for (size_t i = 0; i < player.FrameCount(); i++) {
            player.Apply(i);
            sum += player.FrameBuffer()[i];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * a.header.numFrames);
}

// Each encodes every frame of `a` in memory and returns the bytes it made; 0, with `problem`
// set, when encoding fails.
size_t ToGif(const wsatool::Animation& a, const std::vector<vorn::Rgb>& colours,
             std::string* problem)
{
    std::vector<unsigned char> bytes;
    wsatool::GifWriter gif;
    bool ok = gif.Begin(&bytes, 320, 200, colours, true, false, problem);
    vorn::Player player(a.header, a.data.data());
    for (size_t i = 0; ok && i < player.FrameCount(); i++) {
        player.Apply(i);
        ok = gif.AddFrame(player.FrameBuffer(), 100, problem);
    }
    return ok && gif.Finish(problem) ? bytes.size() : 0;
}

size_t ToPngs(const wsatool::Animation& a, const std::vector<vorn::Rgb>& colours,
              std::string* problem)
{
    std::vector<unsigned char> bytes;
    size_t size = 0;
    bool ok = true;
    vorn::Player player(a.header, a.data.data());
    for (size_t i = 0; ok && i < player.FrameCount(); i++) {
        player.Apply(i);
        ok = wsatool::WritePng(&bytes, 320, 200, player.FrameBuffer(), colours, -1, problem);
        size += bytes.size();
    }
    return ok ? size : 0;
}

using Encoder = size_t (*)(const wsatool::Animation&, const std::vector<vorn::Rgb>&, std::string*);

void BM_Export(benchmark::State& state, AnimationKind kind, Encoder encode)
{
    const wsatool::Animation& a = Generated(kind);
    const std::vector<vorn::Rgb> colours = Colours(a);
    size_t size = 0;
    for (auto _ : state) {
        std::string problem;
        size = encode(a, colours, &problem);
        if (size == 0)
            state.SkipWithError(problem.c_str());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * a.header.numFrames);
}

void Register()
{
    for (AnimationKind kind :
         {AnimationKind::SparseMotion, AnimationKind::FullScreenChange, AnimationKind::Noise}) {
        const std::string name = vorn::testing::AnimationKindName(kind);
        benchmark::RegisterBenchmark(("Decode100Frames/" + name).c_str(), BM_Decode, kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ExportGif100Frames/" + name).c_str(), BM_Export, kind, ToGif)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ExportPngs100Frames/" + name).c_str(), BM_Export, kind,
                                     ToPngs)
            ->Unit(benchmark::kMillisecond);
    }
}

const bool registered = (Register(), true);

} // namespace
