// Fuzzes the bounded format-80 decoder. Input: the destination size (16-bit little-endian, see
// decode_harness.h), then the stream. Checks those of DecodeRun::check.
#include "codec/compression.h"
#include "decode_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const DecodeRun run(data, size, 2);
    run.check(Compression::decode80(run.src.get(), run.srcSize, run.dst.get(), run.dstSize),
              [&](unsigned char* dst) { return Compression::decode80(run.src.get(), dst); });
    return 0;
}
