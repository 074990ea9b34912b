// Speed and output size of the frame encoder on generated 320 x 200 animations of each kind
// (tests/codec/generated_animations.h), in the Best style against the Original style, the
// greedy method of the original tools kept as the baseline.
//   BM_EncodeFrame/<kind>/<style>: time per frame; counters `bytes` (the animation's frames in
//       all) and `vs_original` (bytes over the Original style's bytes, in percent)
//   BM_EncodeAnimation100/<kind>: the Best style on all frames of a 100-frame animation, as
//       `make` encodes them
//   BM_EncodeKinds/<style>: the frames of every kind above, one after another; counters
//       `per_frame` (the average time of a frame, in seconds), `vs_original` (all bytes over the
//       Original style's), `vs_original_pictures` (the same without Noise, whose random bytes
//       no method compresses) and `vs_original_first` (the first frames of the tiled kinds
//       alone: whole pictures drawn over black)
//   BM_EncodeSample/<sample>/<style>: all frames of a bundled sample (samples/*.wsa, the loop
//       frame included), decoded from the file and encoded again; counters `bytes`,
//       `vs_original`, `stored` (the frames' bytes in the file as committed) and `file` (the
//       whole file). Not in codec-only builds, which have no WSA reader.
// Before anything is timed, every frame must decode back to its picture.
#include "codec/compression.h"
#include "codec/encoder.h"
#include "codec/generated_animations.h"

#include <benchmark/benchmark.h>

#ifdef VORN_BENCH_SAMPLES
#include "anim/player.h"
#include "anim/wsa_format.h"
#include <fstream>
#include <iterator>
#include <string>
#endif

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
// back, and returns the bytes of each frame.
std::vector<size_t> encodeFrames(const vorn::testing::GeneratedAnimation& anim, EncodeStyle style)
{
    Bytes shown(anim.width * anim.height, 0);
    Bytes delta(vorn::kMaxFrameDelta);
    std::vector<size_t> sizes;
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
        sizes.push_back(frame.data.size());
        shown = next;
    }
    return sizes;
}

size_t encodeAll(const vorn::testing::GeneratedAnimation& anim, EncodeStyle style)
{
    size_t total = 0;
    for (size_t bytes : encodeFrames(anim, style))
        total += bytes;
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

void BM_EncodeKinds(benchmark::State& state, EncodeStyle style)
{
    using vorn::testing::kAllAnimationKinds;
    std::vector<vorn::testing::GeneratedAnimation> anims;
    for (AnimationKind kind : kAllAnimationKinds)
        anims.push_back(vorn::testing::GenerateAnimation(kind, kWidth, kHeight, kFrames));
    // Sums of this style's and the Original style's bytes: all frames, all but Noise, and the
    // first frames of the kinds that draw a tiled picture.
    size_t bytes[3] = {}, original[3] = {};
    for (size_t k = 0; k < anims.size(); k++) {
        const std::vector<size_t> mine = encodeFrames(anims[k], style);
        const std::vector<size_t> theirs = encodeFrames(anims[k], EncodeStyle::Original);
        const AnimationKind kind = kAllAnimationKinds[k];
        const bool tiled = kind == AnimationKind::SparseMotion ||
                           kind == AnimationKind::FullScreenChange ||
                           kind == AnimationKind::ScatteredRuns;
        for (size_t f = 0; f < mine.size(); f++) {
            const bool counts[3] = {true, kind != AnimationKind::Noise, tiled && f == 0};
            for (int c = 0; c < 3; c++)
                if (counts[c]) {
                    bytes[c] += mine[f];
                    original[c] += theirs[f];
                }
        }
    }
    size_t frames = 0;
    vorn::EncodedFrame frame;
    for (auto _ : state)
        for (const auto& anim : anims) {
            const Bytes black(kWidth * kHeight, 0);
            for (size_t f = 0; f < anim.frames.size(); f++) {
                const Bytes& prev = f == 0 ? black : anim.frames[f - 1];
                benchmark::DoNotOptimize(vorn::EncodeFrame(prev.data(), anim.frames[f].data(),
                                                           kWidth * kHeight, style, &frame));
                frames++;
            }
        }
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["vs_original"] = 100.0 * bytes[0] / original[0];
    state.counters["vs_original_pictures"] = 100.0 * bytes[1] / original[1];
    state.counters["vs_original_first"] = 100.0 * bytes[2] / original[2];
}

void BM_EncodeAnimation100(benchmark::State& state, AnimationKind kind)
{
    const auto anim = vorn::testing::GenerateAnimation(kind, kWidth, kHeight, 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeAll(anim, EncodeStyle::Best));
}

#ifdef VORN_BENCH_SAMPLES
struct Sample
{
    vorn::testing::GeneratedAnimation anim; // the picture shown after each frame
    size_t stored = 0;                      // bytes of the frames' data in the file
    size_t fileBytes = 0;
};

// Ends the program when the file cannot be read or a frame does not decode.
Sample DecodeSample(const std::string& name)
{
    const std::string path = VORN_SOURCE_DIR "/samples/" + name + ".wsa";
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    vorn::WsaHeader header;
    std::string problem = "it cannot be read";
    if (!in.is_open() || !vorn::ParseWsaHeader(file.data(), file.size(), &header, &problem)) {
        std::fprintf(stderr, "encode_bench: %s: %s\n", path.c_str(), problem.c_str());
        std::exit(1);
    }
    Sample sample;
    sample.fileBytes = file.size();
    sample.anim.width = header.width;
    sample.anim.height = header.height;
    vorn::Player player(header, file.data());
    for (size_t f = 0; f < player.FrameCount(); f++) {
        const vorn::FrameReport report = player.Apply(f);
        if (report.result.damaged) {
            std::fprintf(stderr, "encode_bench: %s: frame %zu: %s\n", path.c_str(), f,
                         report.result.why.c_str());
            std::exit(1);
        }
        sample.stored += report.compressedSize;
        sample.anim.frames.emplace_back(player.FrameBuffer(),
                                        player.FrameBuffer() + player.FrameSize());
    }
    return sample;
}

void BM_EncodeSample(benchmark::State& state, const char* name, EncodeStyle style)
{
    const Sample sample = DecodeSample(name);
    const size_t bytes = encodeAll(sample.anim, style);
    const size_t original = encodeAll(sample.anim, EncodeStyle::Original);
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeAll(sample.anim, style));
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["vs_original"] = 100.0 * bytes / original;
    state.counters["stored"] = static_cast<double>(sample.stored);
    state.counters["file"] = static_cast<double>(sample.fileBytes);
}

#define VORN_SAMPLE_BENCH(sample)                                                                  \
    BENCHMARK_CAPTURE(BM_EncodeSample, sample / Best, #sample, EncodeStyle::Best)                  \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_EncodeSample, sample / Original, #sample, EncodeStyle::Original)          \
        ->Unit(benchmark::kMillisecond);

VORN_SAMPLE_BENCH(ball)
VORN_SAMPLE_BENCH(wheel)
#endif

#define VORN_ENCODE_BENCH(kind)                                                                    \
    BENCHMARK_CAPTURE(BM_EncodeFrame, kind / Best, AnimationKind::kind, EncodeStyle::Best)         \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_EncodeFrame, kind / Original, AnimationKind::kind, EncodeStyle::Original) \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_EncodeAnimation100, kind, AnimationKind::kind)                            \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(1);

BENCHMARK_CAPTURE(BM_EncodeKinds, Best, EncodeStyle::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeKinds, Original, EncodeStyle::Original)->Unit(benchmark::kMillisecond);

VORN_ENCODE_BENCH(Noise)
VORN_ENCODE_BENCH(Flat)
VORN_ENCODE_BENCH(SparseMotion)
VORN_ENCODE_BENCH(FullScreenChange)
VORN_ENCODE_BENCH(ScatteredRuns)

} // namespace
