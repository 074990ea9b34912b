// What the decoder harnesses share: splitting an input into a destination size and a stream,
// each held in a heap block of exactly its size so that any access outside them is caught, and
// the checks every decoder's result must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

struct DecodeRun
{
    // `header` bytes of parameters lead the input; the first two give the destination size,
    // its low 13 bits, so that every limit can be reached and each run stays fast.
    DecodeRun(const uint8_t* data, size_t size, size_t header)
        : srcSize(static_cast<unsigned int>(size - header)),
          dstSize((data[0] | (data[1] << 8)) & 0x1FFF), src(new unsigned char[srcSize]),
          before(new unsigned char[dstSize])
    {
        std::memcpy(src.get(), data + header, srcSize);
        for (unsigned int i = 0; i < dstSize; i++)
            before[i] = static_cast<unsigned char>(i * 31 + 7);
        dst = fresh();
    }

    // A new destination holding what the destination held before any decoder ran.
    std::unique_ptr<unsigned char[]> fresh() const
    {
        std::unique_ptr<unsigned char[]> d(new unsigned char[dstSize]);
        std::memcpy(d.get(), before.get(), dstSize);
        return d;
    }

    // Whether the bytes from `from` to the destination's end are as they were.
    bool untouchedFrom(int from) const
    {
        return std::memcmp(dst.get() + from, before.get() + from, dstSize - from) == 0;
    }

    // Aborts unless `result` is -1 or within the destination and, when the stream decoded, the
    // bytes past the output are as they were and the trusted form, `trusted(destination)`,
    // gives the same result and bytes. Returns whether the stream decoded.
    template <typename Trusted> bool check(int result, Trusted trusted) const
    {
        if (result < -1 || result > static_cast<int>(dstSize))
            std::abort();
        if (result < 0)
            return false;
        if (!untouchedFrom(result))
            std::abort();
        const auto other = fresh();
        if (trusted(other.get()) != result || std::memcmp(other.get(), dst.get(), dstSize) != 0)
            std::abort();
        return true;
    }

    const unsigned int srcSize;
    const unsigned int dstSize;
    const std::unique_ptr<unsigned char[]> src;
    const std::unique_ptr<unsigned char[]> before;
    std::unique_ptr<unsigned char[]> dst;
};
