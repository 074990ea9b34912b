// Fuzzes the bounded format-40 decoder. Input: the destination size (16-bit little-endian, see
// decode_harness.h), then the delta. Checks those of DecodeRun::check and that a delta that
// applies, applied a second time, restores the destination.
#include "codec/compression.h"
#include "decode_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const DecodeRun run(data, size, 2);
    const int result =
        Compression::decode40(run.src.get(), run.srcSize, run.dst.get(), run.dstSize);
    if (!run.check(result,
                   [&](unsigned char* dst) { return Compression::decode40(run.src.get(), dst); }))
        return 0;
    if (Compression::decode40(run.src.get(), run.srcSize, run.dst.get(), run.dstSize) != result ||
        !run.untouchedFrom(0))
        std::abort();
    return 0;
}
