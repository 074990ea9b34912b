// Export speed and size: generated 100-frame 320 x 200 animations, decoded through the viewer's
// frame decoder and encoded in memory as an animated GIF, a PNG per frame and a sprite sheet,
// each quickly (--fast) and small (the default), PNGs also at --png-effort max. Decoding alone
// is measured too, to show how much of an export is compression.
//
// Beside each small encoding stands what a user would otherwise run on the fast one, when it is
// installed (scripts/bench installs them): gifsicle -O3 on the GIF, optipng -o7 on the PNGs and
// the sheet. Those run once, outside the timed loop; the counters give their bytes, their
// seconds and the ratio of ours to theirs. optipng takes long, so the PNG figures cover the
// first 10 frames.
#include "anim/player.h"
#include "anim/wsa_writer.h"
#include "animation.h"
#include "codec/generated_animations.h"
#include "gif_encode.h"
#include "image_write.h"
#include "palette.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using vorn::testing::AnimationKind;
using Bytes = std::vector<unsigned char>;

constexpr unsigned int kPngFrames = 10;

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

enum class Form
{
    Gif,
    Pngs,
    Sheet,
};

struct Encoding
{
    Form form;
    bool fast;
    wsatool::PngEffort effort;
};

unsigned int FramesOf(Form form, const wsatool::Animation& a)
{
    return form == Form::Gif ? a.header.numFrames : std::min(kPngFrames, a.header.numFrames);
}

// Encodes the frames of `a` in memory, as wsatool export does; `files` receives each file made.
// False, with `problem` set, when encoding fails.
bool Encode(const wsatool::Animation& a, const Encoding& e, std::vector<Bytes>* files,
            std::string* problem)
{
    const std::vector<vorn::Rgb> colours = Colours(a);
    const unsigned int count = FramesOf(e.form, a);
    const size_t frameSize = 320 * 200;
    files->clear();
    vorn::Player player(a.header, a.data.data());
    wsatool::PngSettings png;
    png.effort = e.fast ? wsatool::PngEffort::Fast : e.effort;
    if (e.form == Form::Gif) {
        wsatool::GifSettings settings;
        settings.fast = e.fast;
        if (!e.fast) {
            Bytes previous;
            for (unsigned int i = 0; i < count; i++) {
                player.Apply(i);
                wsatool::CountGifUses(previous.empty() ? nullptr : previous.data(),
                                      player.FrameBuffer(), frameSize, &settings.uses);
                previous.assign(player.FrameBuffer(), player.FrameBuffer() + frameSize);
            }
            player.Rewind();
        }
        files->emplace_back();
        wsatool::GifWriter gif;
        bool ok = gif.Begin(&files->back(), 320, 200, colours, settings, problem);
        for (unsigned int i = 0; ok && i < count; i++) {
            player.Apply(i);
            ok = gif.AddFrame(player.FrameBuffer(), 100, problem);
        }
        return ok && gif.Finish(problem);
    }
    if (e.form == Form::Pngs) {
        for (unsigned int i = 0; i < count; i++) {
            player.Apply(i);
            files->emplace_back();
            if (!wsatool::WritePng(&files->back(), 320, 200, player.FrameBuffer(), colours, png,
                                   problem))
                return false;
        }
        return true;
    }
    // The fast sheet has the layout of before: about the square root of the count as columns.
    const unsigned int columns =
        e.fast ? static_cast<unsigned int>(std::ceil(std::sqrt(count))) : std::min(count, 51u);
    const unsigned int rows = (count + columns - 1) / columns;
    const size_t width = 320 * columns;
    Bytes sheet(frameSize * columns * rows, 0);
    for (unsigned int i = 0; i < count; i++) {
        player.Apply(i);
        for (unsigned int y = 0; y < 200; y++)
            std::copy_n(player.FrameBuffer() + y * 320, 320,
                        sheet.begin() + ((i / columns) * 200 + y) * width + (i % columns) * 320);
    }
    files->emplace_back();
    return wsatool::WritePng(&files->back(), static_cast<unsigned int>(width), rows * 200,
                             sheet.data(), colours, png, problem);
}

size_t TotalSize(const std::vector<Bytes>& files)
{
    size_t size = 0;
    for (const Bytes& f : files)
        size += f.size();
    return size;
}

bool Installed(const char* tool)
{
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` (with IN and OUT standing for the two files) on each file and returns the
// bytes and the seconds of what it made; {0, 0} when the tool is missing or fails.
std::pair<size_t, double> RunAlternative(const char* tool, const std::string& command,
                                         const std::vector<Bytes>& files, const char* suffix)
{
    if (!Installed(tool))
        return {0, 0.0};
    char folder[] = "/tmp/vorn_bench_XXXXXX";
    if (!mkdtemp(folder))
        return {0, 0.0};
    size_t size = 0;
    double seconds = 0;
    bool ok = true;
    for (size_t i = 0; ok && i < files.size(); i++) {
        const std::string in = std::string(folder) + "/in" + std::to_string(i) + suffix;
        const std::string out = std::string(folder) + "/out" + std::to_string(i) + suffix;
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(files[i].data()),
                   static_cast<std::streamsize>(files[i].size()));
        std::string line = command;
        line.replace(line.find("IN"), 2, in);
        line.replace(line.find("OUT"), 3, out);
        const auto start = std::chrono::steady_clock::now();
        ok = std::system((line + " >/dev/null 2>&1").c_str()) == 0;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::ifstream made(out, std::ios::binary);
        size +=
            Bytes(std::istreambuf_iterator<char>(made), std::istreambuf_iterator<char>()).size();
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
    std::remove(folder);
    return ok ? std::make_pair(size, seconds) : std::make_pair(size_t(0), 0.0);
}

// What the alternative makes of the fast encoding of `kind` in `form`, worked out once.
std::pair<size_t, double> Alternative(AnimationKind kind, Form form)
{
    static std::map<std::pair<AnimationKind, Form>, std::pair<size_t, double>> done;
    const auto key = std::make_pair(kind, form);
    auto found = done.find(key);
    if (found != done.end())
        return found->second;
    std::vector<Bytes> files;
    std::string problem;
    std::pair<size_t, double> result{0, 0.0};
    if (Encode(Generated(kind), Encoding{form, true, wsatool::PngEffort::Fast}, &files, &problem))
        result = form == Form::Gif
                     ? RunAlternative("gifsicle", "gifsicle -O3 IN -o OUT", files, ".gif")
                     : RunAlternative("optipng", "optipng -quiet -o7 IN -out OUT", files, ".png");
    return done.emplace(key, result).first->second;
}

void BM_Export(benchmark::State& state, AnimationKind kind, Encoding e)
{
    const wsatool::Animation& a = Generated(kind);
    std::vector<Bytes> files;
    for (auto _ : state) {
        std::string problem;
        if (!Encode(a, e, &files, &problem)) {
            state.SkipWithError(problem.c_str());
            return;
        }
    }
    const size_t size = TotalSize(files);
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * FramesOf(e.form, a));
    if (e.fast)
        return;
    std::vector<Bytes> fast;
    std::string problem;
    if (Encode(a, Encoding{e.form, true, wsatool::PngEffort::Fast}, &fast, &problem))
        state.counters["vs_fast"] = static_cast<double>(size) / TotalSize(fast);
    const auto [altBytes, altSeconds] = Alternative(kind, e.form);
    if (altBytes != 0) {
        state.counters["alt_bytes"] = static_cast<double>(altBytes);
        state.counters["alt_s"] = altSeconds;
        state.counters["vs_alt"] = static_cast<double>(size) / altBytes;
    }
}

void Register()
{
    struct Named
    {
        const char* name;
        Encoding encoding;
    };
    const Named encodings[] = {
        {"GifFast", {Form::Gif, true, wsatool::PngEffort::Fast}},
        {"Gif", {Form::Gif, false, wsatool::PngEffort::Normal}},
        {"Pngs10Fast", {Form::Pngs, true, wsatool::PngEffort::Fast}},
        {"Pngs10", {Form::Pngs, false, wsatool::PngEffort::Normal}},
        {"Pngs10Max", {Form::Pngs, false, wsatool::PngEffort::Max}},
        {"Sheet10Fast", {Form::Sheet, true, wsatool::PngEffort::Fast}},
        {"Sheet10", {Form::Sheet, false, wsatool::PngEffort::Normal}},
        {"Sheet10Max", {Form::Sheet, false, wsatool::PngEffort::Max}},
    };
    for (AnimationKind kind : {AnimationKind::SparseMotion, AnimationKind::FullScreenChange,
                               AnimationKind::ScatteredRuns, AnimationKind::Noise}) {
        const std::string name = vorn::testing::AnimationKindName(kind);
        benchmark::RegisterBenchmark(("Decode100Frames/" + name).c_str(), BM_Decode, kind)
            ->Unit(benchmark::kMillisecond);
        for (const Named& e : encodings) {
            if (e.encoding.effort == wsatool::PngEffort::Max && !wsatool::PngMaxEffortAvailable())
                continue;
            benchmark::RegisterBenchmark(("Export" + std::string(e.name) + "/" + name).c_str(),
                                         BM_Export, kind, e.encoding)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

const bool registered = (Register(), true);

} // namespace
