// Speed of decode80 and decode40 on whole 320 x 200 frames of three kinds, beside memcpy of one
// screen (the physical limit) and a plain byte-at-a-time decoder (the baseline to beat):
//   Bands:  fills and copies of earlier rows (format 80); whole-row XOR fills (format 40)
//   Noise:  random pixels, so literal runs (format 80) and XOR runs (format 40)
//   Sparse: a few specks on a plain background; short literals between fills (format 80),
//           skips and short XOR runs (format 40)
// Every stream is made here from a generated picture by the small encoders below; before it is
// timed, each decoder must reproduce the picture.
#include "codec/compression.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned int kWidth = 320;
// A screen is 64000 bytes, so a position in it and the length of a run across all of it both fit
// in the 16-bit fields of format 80.
constexpr unsigned int kScreen = kWidth * 200;

// The values serve as benchmark arguments and as indexes into kKindNames, so both lists must keep
// the same order.
enum Kind
{
    Bands,
    Noise,
    Sparse,
};

const char* const kKindNames[] = {"Bands", "Noise", "Sparse"};

// The same kind and seed give the same picture, so the runs of both decoders are timed on
// identical streams.
Bytes makePicture(Kind kind, unsigned int seed)
{
    std::mt19937 rng(seed);
    Bytes p(kScreen);
    switch (kind) {
    case Bands:
        // Rows of four bands of random colours, each row repeated a few times below.
        for (unsigned int y = 0; y < 200; y++) {
            // Row 0 takes this branch, so the copy below always has a row above it to read.
            if (y % 4 == 0)
                for (unsigned int x = 0; x < kWidth; x += 80)
                    std::memset(&p[y * kWidth + x], static_cast<unsigned char>(rng()), 80);
            else
                std::memcpy(&p[y * kWidth], &p[(y - 1) * kWidth], kWidth);
        }
        break;
    case Noise:
        for (auto& b : p)
            b = static_cast<unsigned char>(rng());
        break;
    case Sparse:
        std::fill(p.begin(), p.end(), 0);
        for (unsigned int i = 0; i < 2000; i++) {
            // The last possible start is 63991 and a speck is at most 6 bytes long, so writes end
            // at 63996, inside the picture.
            const unsigned int at = rng() % (kScreen - 8);
            const unsigned int n = 1 + rng() % 6;
            for (unsigned int j = 0; j < n; j++)
                p[at + j] = static_cast<unsigned char>(1 + rng() % 255);
        }
        break;
    }
    return p;
}

void put16(Bytes& out, unsigned int v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// Counts the bytes equal to p[i] from i on, itself included, stopping at `limit` or the end of the
// data. The result is at least 1, so a caller that advances by it always moves on.
size_t runLength(const Bytes& p, size_t i, size_t limit)
{
    size_t n = 1;
    while (i + n < p.size() && n < limit && p[i + n] == p[i])
        n++;
    return n;
}

// Format 80, greedy: fills of 4 or more equal bytes, long copies of a row 1 to 4 above when 16 or
// more bytes match, literal runs otherwise.
Bytes encode80(const Bytes& p)
{
    Bytes out;
    size_t i = 0;
    size_t literal = 0; // start of the pending literal run
    // Writes the bytes from `literal` to `end` as literal runs. The length has 6 bits, so 130
    // pending bytes become runs of 63, 63 and 4 with the codes 0xBF, 0xBF and 0x84. With nothing
    // pending it writes nothing, which matters because a run of length 0 is the end mark.
    auto flush = [&](size_t end) {
        while (literal < end) {
            const size_t n = std::min<size_t>(63, end - literal);
            out.push_back(static_cast<unsigned char>(0x80 | n));
            out.insert(out.end(), p.begin() + literal, p.begin() + literal + n);
            literal += n;
        }
    };
    while (i < p.size()) {
        const size_t fill = runLength(p, i, 0xFFFF);
        size_t copy = 0, from = 0;
        for (size_t rows = 1; rows <= 4 && rows * kWidth <= i; rows++) {
            const size_t src = i - rows * kWidth;
            size_t n = 0;
            // The match may run past i into bytes the copy itself will produce, which works
            // because the decoder copies forwards. In Bands, row 1 matches row 0 and the match
            // goes on through row 3: 960 bytes from a source only 320 bytes back.
            while (i + n < p.size() && n < 0xFFFF && src + n <= 0xFFFF && p[src + n] == p[i + n])
                n++;
            // Only a longer match replaces the one found, so the nearest row wins a tie.
            if (n > copy)
                copy = n, from = src;
        }
        // A tie goes to the fill, which takes 4 bytes in the stream where a long copy takes 5.
        if (fill >= 4 && fill >= copy) {
            flush(i);
            out.push_back(0xFE);
            put16(out, static_cast<unsigned int>(fill));
            out.push_back(p[i]);
            i += fill;
        } else if (copy >= 16) {
            flush(i);
            out.push_back(0xFF);
            put16(out, static_cast<unsigned int>(copy));
            put16(out, static_cast<unsigned int>(from));
            i += copy;
        } else {
            i++;
            // Leaves `literal` where it is, so this byte joins the pending run.
            continue;
        }
        literal = i;
    }
    flush(i);
    out.push_back(0x80);
    return out;
}

// Format 40 from `prev` to `next`, greedy: skips over unchanged bytes, XOR fills of 4 or more
// equal differences, XOR runs otherwise.
Bytes encode40(const Bytes& prev, const Bytes& next)
{
    // A 0 here marks an unchanged pixel. Both pictures must have the same size, as `next` is
    // indexed by the size of `prev`.
    Bytes x(prev.size());
    for (size_t i = 0; i < x.size(); i++)
        x[i] = prev[i] ^ next[i];
    Bytes out;
    size_t i = 0;
    while (i < x.size()) {
        // A long skip has 15 bits for its length, but a long fill only 14, since the top two bits
        // of its word tell the kinds apart. A longer run is split: 64000 unchanged bytes become
        // skips of 32767 and 31233.
        const size_t same = runLength(x, i, x[i] ? 0x3FFF : 0x7FFF);
        if (x[i] == 0) {
            if (same <= 127) {
                out.push_back(static_cast<unsigned char>(0x80 | same));
            } else {
                // The word is at least 128 here, so it cannot be mistaken for the zero word that
                // ends the stream.
                out.push_back(0x80);
                put16(out, static_cast<unsigned int>(same));
            }
            i += same;
        } else if (same >= 4) {
            if (same <= 255) {
                out.insert(out.end(), {0x00, static_cast<unsigned char>(same), x[i]});
            } else {
                out.push_back(0x80);
                // Both top bits set mean a fill: 320 equal differences give the word 0xC140,
                // stored low byte first as 0x40, 0xC1.
                put16(out, static_cast<unsigned int>(0xC000 | same));
                out.push_back(x[i]);
            }
            i += same;
        } else {
            size_t n = 0;
            // Stops before an unchanged byte or a run worth a fill. The first byte is neither, so
            // n is at least 1 and the short code below is never 0x00, which would start a fill.
            // The limit of 4 keeps runLength from scanning further than this test needs.
            while (i + n < x.size() && n < 0x3FFF && x[i + n] != 0 && runLength(x, i + n, 4) < 4)
                n++;
            if (n <= 127) {
                out.push_back(static_cast<unsigned char>(n));
            } else {
                out.push_back(0x80);
                put16(out, static_cast<unsigned int>(0x8000 | n));
            }
            out.insert(out.end(), x.begin() + i, x.begin() + i + n);
            i += n;
        }
    }
    out.insert(out.end(), {0x80, 0x00, 0x00});
    return out;
}

// The baseline: the decoders as a plain loop, one byte at a time, trusting the stream.
int byteLoop80(const unsigned char* src, unsigned char* dst)
{
    // There are no bounds checks: the stream must finish with its end mark and `dst` must have
    // room for all it produces.
    unsigned char* op = dst;
    for (;;) {
        const unsigned int b = *src++;
        if ((b & 0x80) == 0) {
            // A short copy, which encode80 never writes: 3 to 10 bytes from a 12-bit distance back
            // from the output position. The bytes 0x21, 0x40 copy 5 bytes from 320 back, the row
            // above.
            const unsigned int count = (b >> 4) + 3;
            const unsigned char* from = op - (((b & 0x0F) << 8) | *src++);
            for (unsigned int i = 0; i < count; i++)
                *op++ = *from++;
        } else if ((b & 0x40) == 0) {
            const unsigned int n = b & 0x3F;
            if (n == 0)
                return static_cast<int>(op - dst);
            for (unsigned int i = 0; i < n; i++)
                *op++ = *src++;
        } else if (b == 0xFE) {
            const unsigned int count = src[0] | (src[1] << 8);
            const unsigned char value = src[2];
            src += 3;
            for (unsigned int i = 0; i < count; i++)
                *op++ = value;
        } else {
            // Codes 0xC0 to 0xFD carry a length of 3 to 64 themselves; 0xFF has a 16-bit length
            // after it. In both, the source is counted from the start of `dst`, not back from the
            // output position.
            unsigned int count = (b & 0x3F) + 3;
            if (b == 0xFF) {
                count = src[0] | (src[1] << 8);
                src += 2;
            }
            const unsigned char* from = dst + (src[0] | (src[1] << 8));
            src += 2;
            for (unsigned int i = 0; i < count; i++)
                *op++ = *from++;
        }
    }
}

// Changes `dst` in place, so it must hold the previous picture on entry. The result counts skipped
// bytes too, and so equals the picture's size for a delta that covers all of it.
int byteLoop40(const unsigned char* src, unsigned char* dst)
{
    unsigned char* op = dst;
    for (;;) {
        const unsigned int b = *src++;
        if (b == 0) {
            const unsigned int count = src[0];
            const unsigned char value = src[1];
            src += 2;
            for (unsigned int i = 0; i < count; i++)
                *op++ ^= value;
        } else if ((b & 0x80) == 0) {
            for (unsigned int i = 0; i < b; i++)
                *op++ ^= *src++;
        } else if (b != 0x80) {
            op += b & 0x7F;
        } else {
            const unsigned int w = src[0] | (src[1] << 8);
            src += 2;
            if (w == 0)
                return static_cast<int>(op - dst);
            const unsigned int count = w & 0x3FFF;
            if ((w & 0x8000) == 0) {
                // Uses w rather than `count`, whose mask would drop bit 14 of a 15-bit skip.
                op += w;
            } else if ((w & 0x4000) == 0) {
                for (unsigned int i = 0; i < count; i++)
                    *op++ ^= *src++;
            } else {
                const unsigned char value = *src++;
                for (unsigned int i = 0; i < count; i++)
                    *op++ ^= value;
            }
        }
    }
}

int bounded80(const Bytes& s, unsigned char* dst)
{
    return Compression::decode80(s.data(), static_cast<unsigned int>(s.size()), dst, kScreen);
}

int bounded40(const Bytes& s, unsigned char* dst)
{
    return Compression::decode40(s.data(), static_cast<unsigned int>(s.size()), dst, kScreen);
}

// Drops the stream's size to fit the Decoder signature, so only the end mark stops the decoder.
int loop80(const Bytes& s, unsigned char* dst)
{
    return byteLoop80(s.data(), dst);
}

int loop40(const Bytes& s, unsigned char* dst)
{
    return byteLoop40(s.data(), dst);
}

using Decoder = int (*)(const Bytes&, unsigned char*);

void decodeFrame80(benchmark::State& state, Decoder decode)
{
    const Bytes picture = makePicture(static_cast<Kind>(state.range(0)), 1);
    const Bytes stream = encode80(picture);
    Bytes dst(kScreen);
    // This untimed pass compares both the length and the pixels, so a wrong decoder reports an
    // error instead of a speed.
    if (decode(stream, dst.data()) != static_cast<int>(kScreen) || dst != picture) {
        state.SkipWithError("the stream does not decode to its picture");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode(stream, dst.data()));
        // Makes the compiler treat the pixels written as used, so that it cannot drop the stores;
        // DoNotOptimize covers only the returned length.
        benchmark::ClobberMemory();
    }
    state.SetLabel(kKindNames[state.range(0)]);
    // Counts decoded pixels, not stream bytes, so the rate compares directly with BM_Memcpy
    // whatever the compression.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kScreen);
    state.counters["stream"] = static_cast<double>(stream.size());
}

void decodeFrame40(benchmark::State& state, Decoder decode)
{
    const Kind kind = static_cast<Kind>(state.range(0));
    // The seeds differ so that the pictures do. Two Bands pictures change colour at the same
    // columns, so their difference is constant over each 80-byte band and encodes as fills.
    const Bytes prev = makePicture(kind == Noise ? Noise : Bands, 2);
    Bytes next = makePicture(kind, 3);
    if (kind == Sparse) // specks over the previous picture
        for (size_t i = 0; i < next.size(); i++)
            next[i] = next[i] ? next[i] : prev[i];
    const Bytes stream = encode40(prev, next);
    // The delta is applied over a copy of the previous picture; `prev` itself stays as it was.
    Bytes dst(prev);
    if (decode(stream, dst.data()) != static_cast<int>(kScreen) || dst != next) {
        state.SkipWithError("the delta does not turn the previous picture into the next");
        return;
    }
    // Each pass toggles the destination between the two pictures, at the same cost.
    for (auto _ : state) {
        // XOR undoes itself, so `dst` needs no resetting between passes, which would add a copy to
        // the time measured.
        benchmark::DoNotOptimize(decode(stream, dst.data()));
        benchmark::ClobberMemory();
    }
    state.SetLabel(kKindNames[kind]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kScreen);
    state.counters["stream"] = static_cast<double>(stream.size());
}

void BM_Memcpy(benchmark::State& state)
{
    const Bytes src = makePicture(Noise, 1);
    Bytes dst(kScreen);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kScreen);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kScreen);
}

void BM_Decode80(benchmark::State& state)
{
    decodeFrame80(state, bounded80);
}

void BM_ByteLoop80(benchmark::State& state)
{
    decodeFrame80(state, loop80);
}

void BM_Decode40(benchmark::State& state)
{
    decodeFrame40(state, bounded40);
}

void BM_ByteLoop40(benchmark::State& state)
{
    decodeFrame40(state, loop40);
}

} // namespace

BENCHMARK(BM_Memcpy);
// DenseRange includes both ends, so each kind runs once; a kind added after Sparse needs these
// ranges extended.
BENCHMARK(BM_Decode80)->DenseRange(Bands, Sparse);
BENCHMARK(BM_ByteLoop80)->DenseRange(Bands, Sparse);
BENCHMARK(BM_Decode40)->DenseRange(Bands, Sparse);
BENCHMARK(BM_ByteLoop40)->DenseRange(Bands, Sparse);
