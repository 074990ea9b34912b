#include "codec/encoder.h"

namespace vorn
{
namespace
{

void put16(std::vector<unsigned char>& out, unsigned int v)
{
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

// Format 40: skips over unchanged bytes, long XOR runs over changed ones.
std::vector<unsigned char> encode40Plain(const unsigned char* prev, const unsigned char* next,
                                         unsigned int size)
{
    std::vector<unsigned char> out;
    unsigned int i = 0;
    while (i < size) {
        unsigned int j = i;
        while (j < size && prev[j] == next[j])
            j++;
        if (j == size)
            break;
        for (unsigned int skip = j - i; skip > 0;) {
            unsigned int n = skip > 0x7FFF ? 0x7FFF : skip;
            out.push_back(0x80);
            put16(out, n);
            skip -= n;
        }
        i = j;
        while (j < size && prev[j] != next[j] && j - i < 0x3FFF)
            j++;
        out.push_back(0x80);
        put16(out, 0x8000 | (j - i));
        for (unsigned int k = i; k < j; k++)
            out.push_back(prev[k] ^ next[k]);
        i = j;
    }
    out.push_back(0x80);
    put16(out, 0);
    return out;
}

// Format 80: literal runs only.
std::vector<unsigned char> encode80Plain(const std::vector<unsigned char>& in)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i < in.size();) {
        size_t n = in.size() - i < 63 ? in.size() - i : 63;
        out.push_back(0x80 | n);
        out.insert(out.end(), in.begin() + i, in.begin() + i + n);
        i += n;
    }
    out.push_back(0x80);
    return out;
}

} // namespace

bool EncodeFrame(const unsigned char* prev, const unsigned char* next, unsigned int size,
                 EncodeStyle, EncodedFrame* out)
{
    out->data.clear();
    out->deltaSize = 0;
    std::vector<unsigned char> delta = encode40Plain(prev, next, size);
    if (delta.size() > kMaxFrameDelta)
        return false;
    out->deltaSize = delta.size();
    out->data = encode80Plain(delta);
    return true;
}

} // namespace vorn
