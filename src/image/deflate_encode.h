// A deflate encoder made for pictures' rows: wsatool's PNGs at the normal effort. Beside the
// earlier bytes that share a hash, as zlib searches, it offers the bytes one and two rows above
// and, in a run of one byte, the earlier runs of that byte, so that a short search finds the
// matches a picture holds; it takes matches lazily as zlib's level 9 does and starts a new
// block where new Huffman codes save bits.
#pragma once

#include <cstddef>
#include <vector>

namespace vorn {

// The most bytes DeflatePicture takes: positions are kept in 32 bits.
constexpr size_t kDeflatePictureMost = size_t(1) << 30;

// What the rows hold: pixels, or the differences a PNG filter (Sub, Up...) leaves of them.
enum class PictureRows
{
    Unfiltered,
    // Mostly small differences, whose literals take few bits: a match pays only from
    // kFilteredShortestMatch bytes, as in zlib's Z_FILTERED, and a block is cut in two at most
    // once. On the wheel sample's Sub rows 2.4% fewer bytes than the unfiltered settings, and
    // fewer than zlib's level 9 with its whole search under Z_FILTERED.
    Filtered,
};
constexpr unsigned kFilteredShortestMatch = 6;

// The zlib wrapper (RFC 1950) of every zlib stream wsatool writes itself: the two header bytes
// of a 32 KB window at the most compression, before the deflate blocks; the Adler-32 of the
// `size` bytes at `in`, after them.
void PutZlibHeader(std::vector<unsigned char>* out);
void PutZlibTrailer(const unsigned char* in, size_t size, std::vector<unsigned char>* out);

// Appends to `out` a zlib stream (RFC 1950) holding the `size` bytes at `in`, rows of
// `rowBytes` bytes (0 when they have none) of the kind `kind` says: the two-byte header,
// deflate blocks (RFC 1951; dynamic Huffman codes, or fixed or stored ones where those are
// shorter) and the Adler-32 of the bytes. The same input gives the same bytes on every
// platform. `size` is at most kDeflatePictureMost. Throws std::bad_alloc when memory runs out.
void DeflatePicture(const unsigned char* in, size_t size, size_t rowBytes, PictureRows kind,
                    std::vector<unsigned char>* out);

} // namespace vorn
