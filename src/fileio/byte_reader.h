// Little-endian reads at offsets of a byte buffer that cannot run past its end: a byte beyond
// the end reads as 0. The loaders check their sizes first; this keeps a mistake harmless.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteReader
{
public:
    ByteReader(const unsigned char* data, size_t size) : bytes(data), byteCount(size) {}

    size_t Size() const { return byteCount; }
    // True when the `length` bytes at `offset` lie inside the buffer.
    bool Has(size_t offset, size_t length) const
    {
        return offset <= byteCount && length <= byteCount - offset;
    }
    unsigned int Byte(size_t offset) const { return offset < byteCount ? bytes[offset] : 0; }
    unsigned int Word(size_t offset) const { return Byte(offset) | Byte(offset + 1) << 8; }
    uint32_t DWord(size_t offset) const
    {
        return Word(offset) | static_cast<uint32_t>(Word(offset + 2)) << 16;
    }
    const unsigned char* At(size_t offset) const { return bytes + offset; }

private:
    const unsigned char* bytes;
    size_t byteCount;
};
