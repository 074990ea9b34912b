// Speed and output size of the frame encoder on generated 320 x 200 animations of each kind
// (tests/codec/generated_animations.h), in the Best style against the Original style, the
// greedy method of the original tools kept as the baseline.
//   BM_EncodeFrame/<kind>/<style>: time per frame; counters `bytes` (the animation's frames in
//       all) and `vs_original` (bytes over the Original style's bytes, in percent)
//   BM_EncodeAnimation100/<kind>: the Best style on all frames of a 100-frame animation, as
//       `make` encodes them
// Before anything is timed, every frame must decode back to its picture.
#include "codec/compression.h"
#include "codec/encoder.h"
#include "codec/generated_animations.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using vorn::EncodeStyle;
using vorn::testing::AnimationKind;
using Bytes = std::vector<unsigned char>;

constexpr unsigned int kWidth = 320;
constexpr unsigned int kHeight = 200;
constexpr unsigned int kFrames = 20;

// Encodes every frame from the one before (the first from black), checks that each decodes
// back, and returns the bytes of all frames.
size_t encodeAll(const vorn::testing::GeneratedAnimation& anim, EncodeStyle style)
{
    Bytes shown(anim.width * anim.height, 0);
    Bytes delta(vorn::kMaxFrameDelta);
    size_t total = 0;
    for (const Bytes& next : anim.frames) {
        vorn::EncodedFrame frame;
        Bytes picture = shown;
        if (!vorn::EncodeFrame(shown.data(), next.data(), next.size(), style, &frame) ||
            Compression::decode80(frame.data.data(), frame.data.size(), delta.data(),
                                  delta.size()) != static_cast<int>(frame.deltaSize) ||
            Compression::decode40(delta.data(), frame.deltaSize, picture.data(), picture.size()) <
                0 ||
            picture != next) {
            std::fprintf(stderr, "encode_bench: a frame does not round-trip\n");
            std::exit(1);
        }
        total += frame.data.size();
        shown = next;
    }
    return total;
}

void BM_EncodeFrame(benchmark::State& state, AnimationKind kind, EncodeStyle style)
{
    const auto anim = vorn::testing::GenerateAnimation(kind, kWidth, kHeight, kFrames);
    const size_t bytes = encodeAll(anim, style);
    const size_t original = encodeAll(anim, EncodeStyle::Original);
    const Bytes black(kWidth * kHeight, 0);
    size_t f = 0;
    vorn::EncodedFrame frame;
    for (auto _ : state) {
        const Bytes& prev = f == 0 ? black : anim.frames[f - 1];
        benchmark::DoNotOptimize(
            vorn::EncodeFrame(prev.data(), anim.frames[f].data(), kWidth * kHeight, style, &frame));
        f = (f + 1) % anim.frames.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["vs_original"] = 100.0 * bytes / original;
}

void BM_EncodeAnimation100(benchmark::State& state, AnimationKind kind)
{
    const auto anim = vorn::testing::GenerateAnimation(kind, kWidth, kHeight, 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeAll(anim, EncodeStyle::Best));
}

#define VORN_ENCODE_BENCH(kind)                                                                    \
    BENCHMARK_CAPTURE(BM_EncodeFrame, kind / Best, AnimationKind::kind, EncodeStyle::Best)         \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_EncodeFrame, kind / Original, AnimationKind::kind, EncodeStyle::Original) \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_EncodeAnimation100, kind, AnimationKind::kind)                            \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(1);

VORN_ENCODE_BENCH(Noise)
VORN_ENCODE_BENCH(Flat)
VORN_ENCODE_BENCH(SparseMotion)
VORN_ENCODE_BENCH(FullScreenChange)

} // namespace
