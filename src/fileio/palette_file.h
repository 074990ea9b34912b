// Palette files, read without ending the process so that the tools can share the reader.
#pragma once

#include <string>
#include <vector>

enum class PaletteFileStatus
{
    Ok,
    Damaged,  // the colours that decoded are there, the rest are 0
    TooShort, // a compressed palette file under 10 bytes: no colours at all
};

// Reads the palette in the image of a palette file of `fileSize` bytes into the 768 bytes of
// `sixBit` (6-bit red, green, blue triples). Only the low 16 bits of the size count: a file of
// 768 bytes after that cut is a raw palette, any other a compressed one. `image` holds at least
// that many bytes (the cut size); nothing beyond them is read. `sixBit` is always written in
// full, with 0 wherever no colour was decoded.
PaletteFileStatus DecodePaletteFile(const unsigned char* image, unsigned int fileSize,
                                    unsigned char* sixBit);

// Reads a whole file; false, with `problem` set to a readable reason, when it cannot.
bool ReadWholeFile(const char* path, std::vector<unsigned char>* out, std::string* problem);
