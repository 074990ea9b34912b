// Fuzzes the bounded format-3 decoder. Input: the destination size (16-bit little-endian, see
// decode_harness.h), the size to reach (16-bit little-endian, signed), then the stream. Checks
// those of DecodeRun::check and that a stream that decodes writes at least the size asked for.
#include "codec/compression.h"
#include "decode_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const DecodeRun run(data, size, 4);
    const int wanted = static_cast<int16_t>(data[2] | (data[3] << 8));
    const int result =
        Compression::decode3(run.src.get(), run.srcSize, run.dst.get(), run.dstSize, wanted);
    if (run.check(
            result,
            [&](unsigned char* dst) { return Compression::decode3(run.src.get(), dst, wanted); }) &&
        result < wanted)
        std::abort();
    return 0;
}
