// Bits packed into bytes from the low bit of each byte up, as deflate streams and GIF's LZW
// codes store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

class LowBitsFirst
{
public:
    // Packs from here on at the end of `to`.
    void Start(std::vector<unsigned char>* to)
    {
        out = to;
        pending = 0;
        held = 0;
    }
    // The low `count` bits of `bits`, `count` at most 24.
    void Put(uint32_t bits, unsigned count)
    {
        pending |= bits << held;
        held += count;
        while (held >= 8) {
            out->push_back(static_cast<unsigned char>(pending));
            pending >>= 8;
            held -= 8;
        }
    }
    // Zero bits up to the next byte.
    void AlignToByte()
    {
        if (held)
            Put(0, 8 - held);
    }
    // `size` bytes as they stand, after the bits up to the next byte.
    void Append(const unsigned char* bytes, size_t size)
    {
        AlignToByte();
        out->insert(out->end(), bytes, bytes + size);
    }

private:
    std::vector<unsigned char>* out = nullptr;
    uint32_t pending = 0;
    unsigned held = 0;
};

} // namespace vorn
