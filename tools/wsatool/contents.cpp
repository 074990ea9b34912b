/*
 * Tells what a block of bytes holds, and opens archives. Identify tries a WSA header, then a
 * palette, then an archive, and the first that fits decides both kind and description; bytes that
 * fit none are "other". LoadArchive does the reading for a path and keeps the bytes together with
 * the archive parsed from them.
 */
#include "contents.h"

#include "anim/wsa_format.h"
#include "archive/input.h"
#include "archive/mix.h"
#include "fileio/byte_reader.h"
#include "fileio/palette_file.h"

#include <cstdio>

namespace wsatool {
namespace {

std::string DescribeWsa(const vorn::WsaHeader& h)
{
    std::string text = "WSA, " + std::to_string(h.headerLength) + "-byte header, " +
                       std::to_string(h.numFrames) + " frame" + (h.numFrames == 1 ? "" : "s") +
                       " of " + std::to_string(h.width) + " x " + std::to_string(h.height);
    if (h.looping)
        text += ", loop frame";
    if (h.hasPalette)
        text += ", palette";
    return text;
}

bool IsPalette(const unsigned char* data, size_t size)
{
    // The raw form is known by its size alone, so any bytes of that length pass; Identify asks
    // about WSA before it comes here.
    if (size == vorn::kPaletteSize)
        return true;
    // Compressed palette files carry no signature: the declared size and a clean decoding are
    // what sets them apart from other bytes.
    unsigned char sixBit[vorn::kPaletteSize];
    // The size tests come before the read and the decoding, and the upper one also keeps the cast
    // to unsigned int exact. The decoded colours are thrown away.
    return size > vorn::kPaletteSize / 2 && size <= 0xFFFF &&
           ByteReader(data, size).Word(4) == vorn::kPaletteSize &&
           vorn::DecodePaletteFile(data, static_cast<unsigned int>(size), sixBit) ==
               vorn::PaletteFileStatus::Ok;
}

} // namespace

Contents Identify(const unsigned char* data, size_t size)
{
    Contents out;
    vorn::WsaHeader header;
    std::string problem;
    vorn::Archive archive;
    if (vorn::ParseWsaHeader(data, size, &header, &problem)) {
        out.kind = Holds::Wsa;
        out.description = DescribeWsa(header);
    } else if (IsPalette(data, size)) {
        out.kind = Holds::Palette;
        out.description = size == vorn::kPaletteSize ? "palette" : "palette, compressed";
    } else if (vorn::ReadArchive(data, size, &archive, &problem) && !archive.members.empty()) {
        // An archive that parses but has no members does not get here and is described as "other".
        out.kind = Holds::Archive;
        const size_t n = archive.members.size();
        out.description = archive.description + " archive, " + std::to_string(n) + " member" +
                          (n == 1 ? "" : "s");
    } else {
        out.description = "other";
    }
    return out;
}

const char* HoldsName(Holds kind)
{
    // Without a default case the compiler can warn when a new kind has no name here.
    switch (kind) {
    case Holds::Wsa:
        return "wsa";
    case Holds::Palette:
        return "palette";
    case Holds::Archive:
        return "archive";
    case Holds::Other:
        break;
    }
    return "other";
}

bool LoadArchive(const std::string& path, LoadedArchive* out, std::string* problem)
{
    std::string why;
    if (!vorn::ReadInput(path, vorn::kMaxArchiveSize, &out->data, &why)) {
        *problem = "cannot be read: " + why;
        return false;
    }
    // When parsing fails, `out->data` already holds the file, so `out` is not left as it was.
    if (!vorn::ReadArchive(out->data.data(), out->data.size(), &out->archive, &why)) {
        *problem = "not an archive that can be read: " + why;
        return false;
    }
    return true;
}

std::string MemberLabel(const vorn::ArchiveMember& member)
{
    if (!member.name.empty())
        return member.name;
    return "#" + vorn::FormatMixId(member.id);
}

} // namespace wsatool
