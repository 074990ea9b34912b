// The three stream formats, as decoded below.
//
// Common to all three: a stream is read strictly forward; each command is one command byte and
// its operands, and a command's operands are consumed in full even when its count is 0. Counts
// and offsets are unsigned. The output position is where the next byte is written (in format
// 40, XORed); the output start is the first byte of the destination given to the call. Every
// decoder returns output position minus output start.
//
// Format 80: literal runs, fills and copies of bytes already in the destination. 16-bit
// operands are little-endian.
//
//   command byte            operands              effect
//   0x00-0x7F  0ccc pppp    L (1 byte)            copy ccc+3 (3..10) bytes from
//                                                 output position - (pppp*256 + L)
//   0x80                    -                     end of stream
//   0x81-0xBF  10nn nnnn    n bytes               copy the n (1..63) stream bytes
//   0xC0-0xFD  11nn nnnn    offset (16)           copy n+3 (3..64) bytes from output start + offset
//   0xFE                    count (16), value     write value count (0..65535) times
//   0xFF                    count (16), offset    copy count bytes from output start + offset
//
// Every copy behaves as if it moved one byte at a time in increasing address order, so a copy
// whose source lies less than its count before the output position repeats the bytes it has
// just written (6 bytes from 2 back repeat the last two bytes three times). A copy from bytes
// this call has not written yet reads what the destination held before; a relative offset of 0
// copies each byte onto itself, leaving it as it was.
//
// Format 40: an XOR delta applied in place to the previous picture. 16-bit operands are
// little-endian.
//
//   command byte   operands                effect on the destination
//   0x00           count (1 byte), value   XOR count (0..255) bytes with value
//   0x01-0x7F      b bytes                 XOR b bytes with the stream bytes, pairwise
//   0x81-0xFF      -                       skip b & 0x7F bytes
//   0x80           w (16) = 0x0000         end of stream
//                  w = 0x0001-0x7FFF       skip w bytes
//                  w = 0x8000-0xBFFF       XOR w & 0x3FFF bytes with the next w & 0x3FFF
//                                          stream bytes
//                  w = 0xC000-0xFFFF,      XOR w & 0x3FFF bytes with value
//                  then value
//
// A skip neither reads nor writes what it passes; every other command XORs, so applying a delta
// twice restores the destination.
//
// Format 3: run-length literals and fills, with no end command. The command byte is signed;
// the one 16-bit operand, the count of the long fill, is big-endian.
//
//   command byte   operands                      effect
//   0x01-0x7F      c bytes                       copy the c stream bytes
//   0x00           count (16, BE), value         write value count (0..65535) times
//   0x80-0xFF      value                         write value 256 - c (1..128) times
//
// Decoding stops after the first whole command that brings the bytes written to at least
// `size` (a signed comparison), so one command is always decoded and the result may exceed
// `size`.
//
// Bounds: the bounded forms check each command before it touches anything. A command that would
// read past the stream's end, write or skip past the destination, or copy from outside it (a
// relative offset larger than the bytes this call has written, an absolute offset plus count
// beyond the destination) is not performed: decoding stops, the bytes of the earlier commands
// stay, and the result is -1. All checks compare counts with the bytes remaining, so no
// pointer outside either buffer is ever formed and nothing overflows, also for the huge sizes
// the trusted forms pass. A short XOR run may read and rewrite, unchanged, up to a word of the
// destination past its end, never past dstSize; the trusted format-40 form does not.

#include "codec/compression.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kBroken = -1;

inline unsigned int readLE16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

inline unsigned int readBE16(const unsigned char* p)
{
    return (p[0] << 8) | p[1];
}

inline int result(size_t written)
{
    return static_cast<int>(written > INT_MAX ? INT_MAX : written);
}

// Unaligned loads and stores of whole words, in the host's byte order.
template <typename Word> inline Word load(const unsigned char* p)
{
    Word v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Word> inline void store(unsigned char* p, Word v)
{
    std::memcpy(p, &v, sizeof v);
}

// A word whose first n (0 to 8) bytes in memory are 0xFF and the rest 0, on any host.
inline uint64_t leadingBytes(size_t n)
{
    static const unsigned char kMask[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return load<uint64_t>(kMask + 8 - n);
}

// Copies n bytes from s to d as a forward byte loop would, which holds when s is at or after d,
// s + n is at or before d, or the two lie in different buffers. Short runs, the bulk of
// detailed pictures, are moved as two overlapping loads followed by two stores, which needs no
// loop and reads nothing outside the run.
inline void copyBytes(unsigned char* d, const unsigned char* s, size_t n)
{
    if (n > 16) {
        std::memmove(d, s, n);
    } else if (n >= 8) {
        const uint64_t head = load<uint64_t>(s), tail = load<uint64_t>(s + n - 8);
        store<uint64_t>(d, head);
        store<uint64_t>(d + n - 8, tail);
    } else if (n >= 4) {
        const uint32_t head = load<uint32_t>(s), tail = load<uint32_t>(s + n - 4);
        store<uint32_t>(d, head);
        store<uint32_t>(d + n - 4, tail);
    } else if (n > 0) {
        const unsigned char first = s[0], middle = s[n / 2], last = s[n - 1];
        d[0] = first;
        d[n / 2] = middle;
        d[n - 1] = last;
    }
}

inline void fillBytes(unsigned char* d, unsigned char value, size_t n)
{
    if (n > 16) {
        std::memset(d, value, n);
    } else if (n >= 8) {
        const uint64_t pattern = value * UINT64_C(0x0101010101010101);
        store<uint64_t>(d, pattern);
        store<uint64_t>(d + n - 8, pattern);
    } else if (n >= 4) {
        const uint32_t pattern = value * UINT32_C(0x01010101);
        store<uint32_t>(d, pattern);
        store<uint32_t>(d + n - 4, pattern);
    } else if (n > 0) {
        d[0] = value;
        d[n / 2] = value;
        d[n - 1] = value;
    }
}

// The stream never lies inside the picture it changes, so these loops need no overlap checks
// and compile to plain vector code.
void xorLongRun(unsigned char* __restrict d, const unsigned char* __restrict s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        d[i] ^= s[i];
}

void xorLongFill(unsigned char* d, unsigned char value, size_t n)
{
    for (size_t i = 0; i < n; i++)
        d[i] ^= value;
}

// XORs the n bytes at s into those at d. A run shorter than a word, the bulk of sparse deltas,
// is done as one masked word when `room` (the bytes readable at s and writable at d, at least
// n) allows: the bytes past the run are XORed with 0 and written back unchanged, which saves
// the branches of a byte loop. Longer runs are a plain loop, which the compiler turns into
// vector instructions wider than a word; that measured faster than word-at-a-time loops,
// whose overlapping or masked last words stall on store forwarding.
inline void xorRun(unsigned char* d, const unsigned char* s, size_t n, size_t room)
{
    if (n < 8 && room >= 8) {
        store<uint64_t>(d, load<uint64_t>(d) ^ (load<uint64_t>(s) & leadingBytes(n)));
        return;
    }
    xorLongRun(d, s, n);
}

inline void xorFill(unsigned char* d, unsigned char value, size_t n, size_t room)
{
    if (n < 8 && room >= 8) {
        const uint64_t pattern = value * UINT64_C(0x0101010101010101);
        store<uint64_t>(d, load<uint64_t>(d) ^ (pattern & leadingBytes(n)));
        return;
    }
    xorLongFill(d, value, n);
}

// Copies count bytes within the destination, from offset `from` to offset `to`, with the
// byte-at-a-time, increasing-address semantics of format 80.
inline void copyWithin(unsigned char* dst, size_t from, size_t to, size_t count)
{
    if (count == 0 || from == to)
        return;
    if (from > to || from + count <= to) {
        copyBytes(dst + to, dst + from, count);
        return;
    }
    // The source overlaps the output from behind at distance d: the output repeats the d bytes
    // before it. Each pass copies a whole number of periods, doubling what is available.
    const size_t d = to - from;
    unsigned char* out = dst + to;
    const unsigned char* pattern = dst + from;
    if (count <= 16) {
        for (size_t i = 0; i < count; i++)
            out[i] = pattern[i];
        return;
    }
    if (d == 1) {
        std::memset(out, *pattern, count);
        return;
    }
    size_t done = 0;
    while (done < count) {
        size_t chunk = done + d;
        if (chunk > count - done)
            chunk = count - done;
        std::memcpy(out + done, pattern, chunk);
        done += chunk;
    }
}

// The destination bytes a format-40 stream's XOR commands covered: [begin, end), empty when
// they covered none.
struct Covered
{
    size_t begin = 0;
    size_t end = 0;

    void Add(size_t at, size_t n)
    {
        if (n == 0)
            return;
        if (begin == end)
            begin = at;
        end = at + n;
    }
};

// Format 40's decoder, shared by both forms. The trusted form knows no real sizes, so it must
// not let a short run touch bytes past its end (kSizesKnown false). `covered`, when given,
// learns which bytes the XOR commands reached (commands move forward only, so the first and the
// last one bound them).
template <bool kSizesKnown>
int applyDelta40(const unsigned char* src, size_t srcSize, unsigned char* dst, size_t dstSize,
                 Covered* covered = nullptr)
{
    size_t ip = 0;
    size_t op = 0;
    for (;;) {
        if (ip >= srcSize)
            return kBroken;
        const unsigned int b = src[ip++];
        size_t srcLeft = srcSize - ip;
        const size_t dstLeft = dstSize - op;

        if (b & 0x80) {
            size_t n = b & 0x7F;
            if (n == 0) {
                if (srcLeft < 2)
                    return kBroken;
                const unsigned int w = readLE16(src + ip);
                ip += 2;
                srcLeft -= 2;
                if (w == 0)
                    return result(op);
                n = w & 0x3FFF;
                if ((w & 0x8000) == 0) {
                    n = w;
                } else if ((w & 0x4000) == 0) {
                    if (n > srcLeft || n > dstLeft)
                        return kBroken;
                    xorRun(dst + op, src + ip, n, kSizesKnown ? std::min(srcLeft, dstLeft) : n);
                    if (covered)
                        covered->Add(op, n);
                    ip += n;
                    op += n;
                    continue;
                } else {
                    if (srcLeft < 1 || n > dstLeft)
                        return kBroken;
                    xorFill(dst + op, src[ip++], n, kSizesKnown ? dstLeft : n);
                    if (covered)
                        covered->Add(op, n);
                    op += n;
                    continue;
                }
            }
            if (n > dstLeft)
                return kBroken;
            op += n;
            continue;
        }

        if (b == 0) {
            if (srcLeft < 2)
                return kBroken;
            const size_t count = src[ip];
            const unsigned char value = src[ip + 1];
            ip += 2;
            if (count > dstLeft)
                return kBroken;
            xorFill(dst + op, value, count, kSizesKnown ? dstLeft : count);
            if (covered)
                covered->Add(op, count);
            op += count;
            continue;
        }

        if (b > srcLeft || b > dstLeft)
            return kBroken;
        xorRun(dst + op, src + ip, b, kSizesKnown ? std::min(srcLeft, dstLeft) : b);
        if (covered)
            covered->Add(op, b);
        ip += b;
        op += b;
    }
}

} // namespace

int Compression::decode80(const unsigned char* src, size_t srcSize, unsigned char* dst,
                          size_t dstSize)
{
    size_t ip = 0;
    size_t op = 0;
    for (;;) {
        if (ip >= srcSize)
            return kBroken;
        const unsigned int b = src[ip++];
        const size_t srcLeft = srcSize - ip;
        const size_t dstLeft = dstSize - op;

        if ((b & 0x80) == 0) {
            if (srcLeft < 1)
                return kBroken;
            const size_t count = (b >> 4) + 3;
            const size_t offset = ((b & 0x0F) << 8) | src[ip++];
            if (offset > op || count > dstLeft)
                return kBroken;
            copyWithin(dst, op - offset, op, count);
            op += count;
            continue;
        }

        const size_t n = b & 0x3F;
        if ((b & 0x40) == 0) {
            if (n == 0)
                return result(op);
            if (n > srcLeft || n > dstLeft)
                return kBroken;
            copyBytes(dst + op, src + ip, n);
            ip += n;
            op += n;
            continue;
        }

        size_t count;
        size_t offset;
        if (n == 62) {
            if (srcLeft < 3)
                return kBroken;
            count = readLE16(src + ip);
            const unsigned char value = src[ip + 2];
            ip += 3;
            if (count > dstLeft)
                return kBroken;
            fillBytes(dst + op, value, count);
            op += count;
            continue;
        }
        if (n == 63) {
            if (srcLeft < 4)
                return kBroken;
            count = readLE16(src + ip);
            offset = readLE16(src + ip + 2);
            ip += 4;
        } else {
            if (srcLeft < 2)
                return kBroken;
            count = n + 3;
            offset = readLE16(src + ip);
            ip += 2;
        }
        if (count > dstLeft || offset + count > dstSize)
            return kBroken;
        copyWithin(dst, offset, op, count);
        op += count;
    }
}

int Compression::decode40(const unsigned char* src, size_t srcSize, unsigned char* dst,
                          size_t dstSize)
{
    return applyDelta40<true>(src, srcSize, dst, dstSize);
}

int Compression::decode40(const unsigned char* src, size_t srcSize, unsigned char* dst,
                          size_t dstSize, size_t* coveredBegin, size_t* coveredEnd)
{
    Covered covered;
    const int n = applyDelta40<true>(src, srcSize, dst, dstSize, &covered);
    *coveredBegin = covered.begin;
    *coveredEnd = covered.end;
    return n;
}

int Compression::decode3(const unsigned char* src, size_t srcSize, unsigned char* dst,
                         size_t dstSize, int size)
{
    size_t ip = 0;
    size_t op = 0;
    do {
        if (ip >= srcSize)
            return kBroken;
        const int c = static_cast<signed char>(src[ip++]);
        const size_t srcLeft = srcSize - ip;
        const size_t dstLeft = dstSize - op;

        if (c > 0) {
            const size_t n = static_cast<size_t>(c);
            if (n > srcLeft || n > dstLeft)
                return kBroken;
            copyBytes(dst + op, src + ip, n);
            ip += n;
            op += n;
            continue;
        }
        size_t count;
        if (c == 0) {
            if (srcLeft < 3)
                return kBroken;
            count = readBE16(src + ip);
            ip += 2;
        } else {
            if (srcLeft < 1)
                return kBroken;
            count = static_cast<size_t>(-c);
        }
        const unsigned char value = src[ip++];
        if (count > dstLeft)
            return kBroken;
        fillBytes(dst + op, value, count);
        op += count;
    } while (static_cast<long long>(op) < size);
    return result(op);
}

int Compression::decode80(const unsigned char* src, unsigned char* dst)
{
    return decode80(src, UINT_MAX, dst, UINT_MAX);
}

int Compression::decode40(const unsigned char* src, unsigned char* dst)
{
    return applyDelta40<false>(src, UINT_MAX, dst, UINT_MAX);
}

int Compression::decode3(const unsigned char* src, unsigned char* dst, int size)
{
    return decode3(src, UINT_MAX, dst, UINT_MAX, size);
}
