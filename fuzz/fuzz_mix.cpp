// Fuzzes the MIX reader twice per input: the input as a MIX archive, and the input as the
// directory and body of an encrypted archive (encrypted here under fixed key material, so that
// the fuzzer steers what the reader decrypts). An accepted archive must keep the reader's
// promises: members inside the body, the body inside the bytes, a digest state only when the
// flags ask for one. Members that look like archives are read in turn, each from a copy of its
// own bytes so that a read beyond a member is caught, a few levels deep.
#include "archive/mix.h"

#include <nettle/blowfish.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kMaxDepth = 4;
constexpr size_t kMaxNestedPerArchive = 16;
constexpr size_t kMaxEncryptedBytes = 4096;

void Require(bool promise)
{
    if (!promise)
        std::abort();
}

void Check(const unsigned char* data, size_t size, int depth)
{
    vorn::Archive archive;
    vorn::MixInfo info;
    std::string problem;
    if (!vorn::ReadMix(data, size, &archive, &info, &problem)) {
        Require(!problem.empty());
        return;
    }
    Require(vorn::LooksLikeMix(data, size));
    Require(info.bodyOffset <= size && info.bodySize <= size - info.bodyOffset);
    const bool digestFlag = info.layout == vorn::MixLayout::Newer && size >= 4 && (data[2] & 1);
    Require((info.digest != vorn::MixDigest::None) == digestFlag);
    Require(info.digest != vorn::MixDigest::Unchecked);
    size_t nested = 0;
    for (const vorn::ArchiveMember& member : archive.members) {
        Require(member.offset >= info.bodyOffset);
        Require(member.size <= info.bodyOffset + info.bodySize - member.offset);
        if (depth >= kMaxDepth || nested >= kMaxNestedPerArchive ||
            !vorn::LooksLikeMix(data + member.offset, member.size))
            continue;
        nested++;
        const std::vector<unsigned char> bytes(data + member.offset,
                                               data + member.offset + member.size);
        Check(bytes.data(), bytes.size(), depth + 1);
    }
}

std::vector<unsigned char> Encrypted(const uint8_t* data, size_t size)
{
    unsigned char material[vorn::kMixKeyMaterialSize];
    for (size_t i = 0; i < sizeof material; i++)
        material[i] = static_cast<unsigned char>(i * 7 + 3);
    material[39] = 0x12;
    material[79] = 0x34;
    unsigned char key[vorn::kMixKeySize];
    Require(vorn::MixKeyFromMaterial(material, key));
    blowfish_ctx cipher;
    blowfish_set_key(&cipher, sizeof key, key);

    // The flags' digest bit comes from the input, the rest follows the key material with its
    // whole blocks encrypted.
    const bool digest = size > 0 && (data[0] & 1);
    const size_t start = 4 + sizeof material;
    std::vector<unsigned char> file(start + (size > 0 ? size - 1 : 0));
    file[2] = digest ? 3 : 2;
    std::copy(material, material + sizeof material, file.begin() + 4);
    if (size > 0)
        std::copy(data + 1, data + size, file.begin() + start);
    const size_t blocks = std::min(file.size() - start, kMaxEncryptedBytes) / 8 * 8;
    blowfish_encrypt(&cipher, blocks, file.data() + start, file.data() + start);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<unsigned char> copy(data, data + size);
    Check(copy.data(), copy.size(), 0);
    const std::vector<unsigned char> encrypted = Encrypted(data, size);
    Check(encrypted.data(), encrypted.size(), 0);
    return 0;
}
