// The three decoders of compressed byte streams: format 80 (LZ-style literals, fills and copies
// within the destination), format 40 (XOR delta applied in place) and format 3 (run-length).
// The stream layouts are described in compression.cpp, where they are decoded.
#pragma once

#include <cstddef>

class Compression
{
public:
    // Bounded forms. A stream that keeps within its srcSize bytes and the dstSize bytes of the
    // destination decodes completely and the result is output position minus output start.
    // A stream that would read past its end, write or skip past the destination, or copy from
    // outside it stops there, keeps what it decoded before that point, and returns -1. The
    // command that breaks a limit changes nothing. A stream never lies inside its destination.
    static int decode80(const unsigned char* src, size_t srcSize, unsigned char* dst,
                        size_t dstSize);
    static int decode40(const unsigned char* src, size_t srcSize, unsigned char* dst,
                        size_t dstSize);
    static int decode3(const unsigned char* src, size_t srcSize, unsigned char* dst, size_t dstSize,
                       int size);

    // The bounded format-40 decoder that also tells which destination bytes its XOR commands
    // reached: [*coveredBegin, *coveredEnd), both equal when none did (a delta of skips and its
    // end command changes nothing). A broken stream tells what it reached before it stopped.
    static int decode40(const unsigned char* src, size_t srcSize, unsigned char* dst,
                        size_t dstSize, size_t* coveredBegin, size_t* coveredEnd);

    // Unbounded forms for trusted input only: the stream's end command (or size, for format 3)
    // alone ends decoding. Nothing in the viewer or the tools calls these.
    static int decode80(const unsigned char* src, unsigned char* dst);
    static int decode40(const unsigned char* src, unsigned char* dst);
    static int decode3(const unsigned char* src, unsigned char* dst, int size);
};
