// Export speed and size: generated 100-frame 320 x 200 animations and the bundled samples,
// decoded through the viewer's frame decoder and encoded in memory as an animated GIF, a PNG per
// frame and a sprite sheet, each quickly (--fast) and small (the default), PNGs also at
// --png-effort max. Decoding alone is measured too, to show how much of an export is
// compression.
//
// Beside each small encoding stands what a user would otherwise run on the fast one, when it is
// installed (scripts/bench installs them): gifsicle -O3 on the GIF, optipng -o7 on the PNGs and
// the sheet. Those run once, outside the timed loop; the counters give their bytes, their
// seconds and the ratio of ours to theirs. optipng takes long, so the PNG figures cover the
// first 10 frames.
//
// Deflate/ENCODER/NAME weighs the PNG encoder's compression on its own, on the unfiltered rows
// (a filter byte, then a byte a pixel) of the first 10 frames: the picture encoder of the
// normal effort beside zlib's default level (--fast), zlib's level 9 with its search cut at 160
// candidates (the normal effort's before the picture encoder) and level 9's whole search (what
// optipng -o7's best trials use), with the ratio of each one's bytes to the whole search's.
// DeflateSub/ENCODER/NAME does the same on the rows under the Sub filter (the wheel sample's
// frames take it), the picture encoder in its mode for filtered rows and zlib with Z_FILTERED.
#include "anim/player.h"
#include "anim/wsa_writer.h"
#include "codec/generated_animations.h"
#include "export_plan.h"
#include "image/deflate_encode.h"
#include "image/gif_encode.h"
#include "image/image_write.h"
#include "inspect/animation.h"
#include "inspect/palette.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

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

// A bundled sample by its name (samples/NAME.wsa), or a generated kind by its name.
const vorn::Animation& Source(const std::string& name)
{
    static std::map<std::string, vorn::Animation> made;
    auto found = made.find(name);
    if (found != made.end())
        return found->second;
    vorn::Animation animation;
    std::string problem;
    bool ok = true;
    if (name == "ball" || name == "wheel") {
        const std::string path = VORN_SOURCE_DIR "/samples/" + name + ".wsa";
        bool invalid = false;
        ok = vorn::LoadAnimation(path.c_str(), &animation, &invalid, &problem);
    } else {
        AnimationKind kind = AnimationKind::Noise;
        for (AnimationKind k : vorn::testing::kAllAnimationKinds)
            if (name == vorn::testing::AnimationKindName(k))
                kind = k;
        const auto pictures = vorn::testing::GenerateAnimation(kind, 320, 200, 100);
        unsigned char palette[768];
        vorn::VgaDefaultPalette(palette);
        vorn::WsaWriteOptions options;
        options.palette = palette;
        ok = vorn::WriteWsa(pictures.frames, 320, 200, options, &animation.data, &problem) &&
             vorn::ParseWsaHeader(animation.data.data(), animation.data.size(), &animation.header,
                                  &problem);
    }
    if (!ok) {
        std::fprintf(stderr, "cannot make the animation %s: %s\n", name.c_str(), problem.c_str());
        std::abort();
    }
    return made.emplace(name, std::move(animation)).first->second;
}

// The file's colours, else the VGA default's.
std::vector<vorn::Rgb> Colours(const vorn::Animation& a)
{
    unsigned char vga[768];
    vorn::VgaDefaultPalette(vga);
    return vorn::SixBitToRgb(a.header.hasPalette ? a.data.data() + a.header.paletteOffset : vga,
                             false);
}

void BM_Decode(benchmark::State& state, std::string name)
{
    const vorn::Animation& a = Source(name);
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
    vorn::PngEffort effort;
};

unsigned int FramesOf(Form form, const vorn::Animation& a)
{
    return form == Form::Gif ? a.header.numFrames : std::min(kPngFrames, a.header.numFrames);
}

// Encodes the frames of `a` in memory, as wsatool export does; `files` receives each file made.
// False, with `problem` set, when encoding fails.
bool Encode(const vorn::Animation& a, const Encoding& e, std::vector<Bytes>* files,
            std::string* problem)
{
    const std::vector<vorn::Rgb> colours = Colours(a);
    const unsigned int count = FramesOf(e.form, a);
    const unsigned int fw = a.header.width, fh = a.header.height;
    const size_t frameSize = static_cast<size_t>(fw) * fh;
    files->clear();
    vorn::Player player(a.header, a.data.data());
    vorn::PngSettings png;
    png.effort = e.fast ? vorn::PngEffort::Fast : e.effort;
    if (e.form == Form::Gif) {
        vorn::GifSettings settings;
        settings.fast = e.fast;
        if (!e.fast) {
            Bytes previous;
            for (unsigned int i = 0; i < count; i++) {
                player.Apply(i);
                vorn::CountGifUses(previous.empty() ? nullptr : previous.data(),
                                   player.FrameBuffer(), frameSize, &settings.uses);
                previous.assign(player.FrameBuffer(), player.FrameBuffer() + frameSize);
            }
            player.Rewind();
        }
        files->emplace_back();
        vorn::GifWriter gif;
        bool ok = gif.Begin(&files->back(), fw, fh, colours, settings, problem);
        for (unsigned int i = 0; ok && i < count; i++) {
            player.Apply(i);
            ok = gif.AddFrame(player.FrameBuffer(), 100, problem);
        }
        return ok && gif.Finish(problem);
    }
    if (e.form == Form::Pngs) {
        for (unsigned int i = 0; i < count; i++) {
            player.Apply(i);
            png.chooseFilter = vorn::SequenceFrameChoosesFilter(png.effort, i);
            files->emplace_back();
            if (!vorn::WritePng(&files->back(), fw, fh, player.FrameBuffer(), colours, png, problem,
                                &png.filter))
                return false;
        }
        return true;
    }
    // The fast sheet has the layout of before: about the square root of the count as columns.
    unsigned long long columns = static_cast<unsigned long long>(std::ceil(std::sqrt(count)));
    unsigned long long rows = (count + columns - 1) / columns;
    if (!e.fast)
        wsatool::SheetGrid(count, 0, fw, &columns, &rows);
    const size_t width = static_cast<size_t>(fw) * columns;
    Bytes sheet(frameSize * columns * rows, 0);
    for (unsigned int i = 0; i < count; i++) {
        player.Apply(i);
        for (unsigned int y = 0; y < fh; y++)
            std::copy_n(player.FrameBuffer() + y * fw, fw,
                        sheet.begin() + ((i / columns) * fh + y) * width + (i % columns) * fw);
    }
    files->emplace_back();
    return vorn::WritePng(&files->back(), static_cast<unsigned int>(width),
                          static_cast<unsigned int>(rows * fh), sheet.data(), colours, png,
                          problem);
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
std::pair<size_t, double> Alternative(const std::string& name, Form form)
{
    static std::map<std::pair<std::string, Form>, std::pair<size_t, double>> done;
    const auto key = std::make_pair(name, form);
    auto found = done.find(key);
    if (found != done.end())
        return found->second;
    std::vector<Bytes> files;
    std::string problem;
    std::pair<size_t, double> result{0, 0.0};
    if (Encode(Source(name), Encoding{form, true, vorn::PngEffort::Fast}, &files, &problem))
        result = form == Form::Gif
                     ? RunAlternative("gifsicle", "gifsicle -O3 IN -o OUT", files, ".gif")
                     : RunAlternative("optipng", "optipng -quiet -o7 IN -out OUT", files, ".png");
    return done.emplace(key, result).first->second;
}

void BM_Export(benchmark::State& state, std::string name, Encoding e)
{
    const vorn::Animation& a = Source(name);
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
    if (Encode(a, Encoding{e.form, true, vorn::PngEffort::Fast}, &fast, &problem))
        state.counters["vs_fast"] = static_cast<double>(size) / TotalSize(fast);
    const auto [altBytes, altSeconds] = Alternative(name, e.form);
    if (altBytes != 0) {
        state.counters["alt_bytes"] = static_cast<double>(altBytes);
        state.counters["alt_s"] = altSeconds;
        state.counters["vs_alt"] = static_cast<double>(size) / altBytes;
    }
}

// GIF frames that change one pixel each of a 4096 x 4096 picture, given to the writer with the
// row they change (`told`) or without: told, a frame costs what its rows cost, not what the
// picture does. The first two frames (the whole picture, written when the second comes) are
// left out of the time. With `transparent`, some pixels turn 0, so frames are cleared too.
void BM_GifFewRowsOfAHugePicture(benchmark::State& state, bool told, bool transparent)
{
    constexpr unsigned int kSide = 4096, kFrames = 30;
    const std::vector<vorn::Rgb> colours(256);
    Bytes picture(static_cast<size_t>(kSide) * kSide);
    for (size_t i = 0; i < picture.size(); i++)
        picture[i] = static_cast<unsigned char>(1 + (i / 7 + i / kSide / 5) % 16);
    const Bytes first = picture;
    vorn::GifSettings settings;
    settings.transparentZero = transparent;
    Bytes out;
    std::string problem;
    for (auto _ : state) {
        state.PauseTiming();
        picture = first;
        vorn::testing::TestRng rng(3);
        vorn::GifWriter gif;
        bool ok = gif.Begin(&out, kSide, kSide, colours, settings, &problem) &&
                  gif.AddFrame(picture.data(), 100, &problem);
        for (unsigned int f = 0; ok && f < kFrames + 1; f++) {
            if (f == 1)
                state.ResumeTiming();
            const unsigned int y = rng.below(kSide);
            picture[static_cast<size_t>(y) * kSide + rng.below(kSide)] =
                static_cast<unsigned char>(rng.below(transparent ? 4 : 16));
            ok = gif.AddFrame(picture.data(), 100, &problem,
                              told ? vorn::ChangedRows{y, y + 1} : vorn::ChangedRows{});
        }
        state.PauseTiming();
        ok = ok && gif.Finish(&problem);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError(problem.c_str());
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The PNG rows of each of the first frames of `name`, at 8 bits a pixel: unfiltered, or each
// byte less the one before it (Sub) when `sub`.
const std::vector<Bytes>& FrameRows(const std::string& name, bool sub)
{
    static std::map<std::pair<std::string, bool>, std::vector<Bytes>> made;
    auto found = made.find({name, sub});
    if (found != made.end())
        return found->second;
    const vorn::Animation& a = Source(name);
    vorn::Player player(a.header, a.data.data());
    std::vector<Bytes> frames;
    const unsigned int w = a.header.width;
    for (unsigned int i = 0; i < FramesOf(Form::Pngs, a); i++) {
        player.Apply(i);
        Bytes rows;
        for (unsigned int y = 0; y < a.header.height; y++) {
            const unsigned char* row = player.FrameBuffer() + y * w;
            rows.push_back(sub ? 1 : 0);
            for (unsigned int x = 0; x < w; x++)
                rows.push_back(sub && x > 0 ? static_cast<unsigned char>(row[x] - row[x - 1])
                                            : row[x]);
        }
        frames.push_back(std::move(rows));
    }
    return made.emplace(std::make_pair(name, sub), std::move(frames)).first->second;
}

enum class Deflater
{
    Picture,
    ZlibDefault,
    Zlib9Cut,
    Zlib9,
};

// The bytes `deflater` makes of `rows` (rows of `rowBytes` bytes, filtered when `filtered`),
// in `out`.
size_t DeflateWith(Deflater deflater, const Bytes& rows, size_t rowBytes, bool filtered, Bytes* out)
{
    out->clear();
    if (deflater == Deflater::Picture) {
        vorn::DeflatePicture(rows.data(), rows.size(), rowBytes,
                             filtered ? vorn::PictureRows::Filtered : vorn::PictureRows::Unfiltered,
                             out);
        return out->size();
    }
    const int level = deflater == Deflater::ZlibDefault ? Z_DEFAULT_COMPRESSION : 9;
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15, level == 9 ? 9 : 8,
                     filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    if (deflater == Deflater::Zlib9Cut && deflateTune(&z, 8, 258, 258, 160) != Z_OK)
        std::abort();
    out->resize(deflateBound(&z, rows.size()));
    z.next_in = const_cast<Bytef*>(rows.data());
    z.avail_in = static_cast<uInt>(rows.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out->resize(z.total_out);
    deflateEnd(&z);
    return out->size();
}

size_t DeflatedSize(Deflater deflater, const std::vector<Bytes>& frames, size_t rowBytes,
                    bool filtered)
{
    Bytes out;
    size_t total = 0;
    for (const Bytes& rows : frames)
        total += DeflateWith(deflater, rows, rowBytes, filtered, &out);
    return total;
}

void BM_Deflate(benchmark::State& state, std::string name, Deflater deflater, bool sub)
{
    const std::vector<Bytes>& frames = FrameRows(name, sub);
    const size_t rowBytes = Source(name).header.width + 1;
    size_t total = 0, in = 0;
    for (const Bytes& rows : frames)
        in += rows.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(total = DeflatedSize(deflater, frames, rowBytes, sub));
    static std::map<std::pair<std::string, bool>, size_t> whole;
    const auto key = std::make_pair(name, sub);
    if (!whole.count(key))
        whole[key] = DeflatedSize(Deflater::Zlib9, frames, rowBytes, sub);
    state.counters["bytes"] = static_cast<double>(total);
    state.counters["vs_zlib9"] = static_cast<double>(total) / static_cast<double>(whole[key]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in));
}

void Register()
{
    struct Named
    {
        const char* name;
        Encoding encoding;
    };
    const Named encodings[] = {
        {"GifFast", {Form::Gif, true, vorn::PngEffort::Fast}},
        {"Gif", {Form::Gif, false, vorn::PngEffort::Normal}},
        {"Pngs10Fast", {Form::Pngs, true, vorn::PngEffort::Fast}},
        {"Pngs10", {Form::Pngs, false, vorn::PngEffort::Normal}},
        {"Pngs10Max", {Form::Pngs, false, vorn::PngEffort::Max}},
        {"Sheet10Fast", {Form::Sheet, true, vorn::PngEffort::Fast}},
        {"Sheet10", {Form::Sheet, false, vorn::PngEffort::Normal}},
        {"Sheet10Max", {Form::Sheet, false, vorn::PngEffort::Max}},
    };
    for (const char* source :
         {"SparseMotion", "FullScreenChange", "ScatteredRuns", "Noise", "ball", "wheel"}) {
        const std::string name = source;
        benchmark::RegisterBenchmark(("Decode/" + name).c_str(), BM_Decode, name)
            ->Unit(benchmark::kMillisecond);
        for (const Named& e : encodings) {
            if (e.encoding.effort == vorn::PngEffort::Max && !vorn::PngMaxEffortAvailable())
                continue;
            benchmark::RegisterBenchmark(("Export" + std::string(e.name) + "/" + name).c_str(),
                                         BM_Export, name, e.encoding)
                ->Unit(benchmark::kMillisecond);
        }
    }
    const std::pair<const char*, Deflater> deflaters[] = {{"Picture", Deflater::Picture},
                                                          {"ZlibDefault", Deflater::ZlibDefault},
                                                          {"Zlib9Cut160", Deflater::Zlib9Cut},
                                                          {"Zlib9", Deflater::Zlib9}};
    for (const char* source :
         {"SparseMotion", "FullScreenChange", "ScatteredRuns", "Noise", "ball", "wheel"})
        for (bool sub : {false, true})
            for (const auto& [name, deflater] : deflaters)
                benchmark::RegisterBenchmark(
                    (std::string(sub ? "DeflateSub/" : "Deflate/") + name + "/" + source).c_str(),
                    BM_Deflate, std::string(source), deflater, sub)
                    ->Unit(benchmark::kMillisecond);
    for (bool transparent : {false, true})
        for (bool told : {true, false}) {
            const std::string name = std::string("GifFewRowsOfAHugePicture/") +
                                     (told ? "told" : "whole") + (transparent ? "Transparent" : "");
            // The untimed first frames take long: a few rounds only.
            benchmark::RegisterBenchmark(name.c_str(), BM_GifFewRowsOfAHugePicture, told,
                                         transparent)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
}

const bool registered = (Register(), true);

} // namespace
