// Fuzzes the picture encoder: the first two bytes give the row length (little-endian, 0 for
// none; its top bit chooses filtered rows) and the rest are the bytes to compress. zlib must
// inflate the stream to exactly those bytes, with nothing after the stream's end.
#include "image/deflate_encode.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t rowBytes = data[0] | static_cast<size_t>(data[1] & 0x7F) << 8;
    const vorn::PictureRows kind =
        data[1] & 0x80 ? vorn::PictureRows::Filtered : vorn::PictureRows::Unfiltered;
    const unsigned char* in = data + 2;
    const size_t count = size - 2;
    std::vector<unsigned char> stream;
    vorn::DeflatePicture(in, count, rowBytes, kind, &stream);

    std::vector<unsigned char> back(count + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        std::abort();
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    const int result = inflate(&z, Z_FINISH);
    if (result != Z_STREAM_END || z.avail_in != 0 || z.total_out != count ||
        (count && std::memcmp(back.data(), in, count) != 0))
        std::abort();
    inflateEnd(&z);
    return 0;
}
