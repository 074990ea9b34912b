// PAK archives built in code for tests: a directory of offsets and names, then the members.
#pragma once

#include "support/bytes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class PakEnd
{
    ZeroOffset, // a last entry of four zero bytes
    SizeOffset, // a last entry with an empty name and the archive's size as its offset
    None,       // the directory runs up to the first member
};

inline Bytes Pak(const std::vector<std::pair<std::string, Bytes>>& members,
                 PakEnd end = PakEnd::ZeroOffset)
{
    size_t directory = end == PakEnd::ZeroOffset ? 4 : end == PakEnd::SizeOffset ? 5 : 0;
    size_t total = 0;
    for (const auto& m : members) {
        directory += 4 + m.first.size() + 1;
        total += m.second.size();
    }
    Bytes out;
    size_t offset = directory;
    for (const auto& m : members) {
        PutDWord(&out, static_cast<uint32_t>(offset));
        out.insert(out.end(), m.first.begin(), m.first.end());
        out.push_back(0);
        offset += m.second.size();
    }
    if (end == PakEnd::ZeroOffset)
        PutDWord(&out, 0);
    if (end == PakEnd::SizeOffset) {
        PutDWord(&out, static_cast<uint32_t>(directory + total));
        out.push_back(0);
    }
    for (const auto& m : members)
        out.insert(out.end(), m.second.begin(), m.second.end());
    return out;
}
