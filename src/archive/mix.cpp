// MIX archives. All numbers are little-endian.
//
// Older layout (the first 16-bit word is not 0):
//   0   u16 count         the number of members
//   2   u32 body size
//   6   count entries of  u32 id, u32 offset, u32 size   (offsets counted from the body)
//   6 + 12 count          the body
//
// Newer layout (the first 16-bit word is 0):
//   0   u32 flags         the low 16 bits 0; bit 16: a digest follows the body;
//                         bit 17: the directory is encrypted
//   without encryption:
//   4   the directory as in the older layout: count, body size, entries; then the body
//   with encryption:
//   4   80 bytes of key material (see MixKeyFromMaterial)
//   84  the directory (count, body size, entries) encrypted with Blowfish in ECB mode under the
//       key the material yields, padded to a whole number of 8-byte blocks; then the body
//   after the body, with bit 16: the 20-byte SHA-1 digest of the body
//
// Members are known by the ids of their names (MixId); the names themselves are not stored.
// Entries are usually sorted by id, which this reader does not need. Every member lies inside
// the body, after the archive's own directory, so no member is the archive itself and a descent
// into nested archives always reads fewer bytes.
//
// Refused: flags other than the two above (no game writes them, and they tell a MIX from other
// data); a count of entries that the file (or the decrypted directory) cannot hold; a body that
// runs past the end of the file; a member that runs past the end of the body; an encrypted
// directory cut short; key material whose halves are not below the modulus. A digest that
// differs or is cut off is reported, not refused: the members are still there to be read.
#include "archive/mix.h"

#include "fileio/byte_reader.h"

#include <gmp.h>
#include <nettle/blowfish.h>
#include <nettle/sha1.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace vorn {

namespace {

constexpr uint32_t kFlagDigest = 0x10000;
constexpr uint32_t kFlagEncrypted = 0x20000;
constexpr size_t kCountAndBodySize = 6;
constexpr size_t kEntrySize = 12;
constexpr size_t kDigestSize = SHA1_DIGEST_SIZE;
constexpr size_t kKeyMaterialOffset = 4;
constexpr size_t kEncryptedDirectoryOffset = kKeyMaterialOffset + kMixKeyMaterialSize;

// The games' published public modulus, big-endian: the integer record (0x02, length 40, the
// bytes) in the base64 text "AihRvNoIbTn85FZRYNZRcT+i6KpU+maCsEqr3Q5q+LDB5tH7Tz2qQ38V".
constexpr unsigned char kModulus[] = {
    0x51, 0xbc, 0xda, 0x08, 0x6d, 0x39, 0xfc, 0xe4, 0x56, 0x51, 0x60, 0xd6, 0x51, 0x71,
    0x3f, 0xa2, 0xe8, 0xaa, 0x54, 0xfa, 0x66, 0x82, 0xb0, 0x4a, 0xab, 0xdd, 0x0e, 0x6a,
    0xf8, 0xb0, 0xc1, 0xe6, 0xd1, 0xfb, 0x4f, 0x3d, 0xaa, 0x43, 0x7f, 0x15,
};
constexpr unsigned long kPublicExponent = 65537;
// The modulus has 319 bits, so each block of key material is 40 bytes and yields 39 key bytes.
constexpr size_t kMaterialBlock = sizeof kModulus;
constexpr size_t kKeyBytesPerBlock = kMaterialBlock - 1;

class BigNumber
{
public:
    BigNumber() { mpz_init(value); }
    ~BigNumber() { mpz_clear(value); }
    BigNumber(const BigNumber&) = delete;
    BigNumber& operator=(const BigNumber&) = delete;

    mpz_t value;
};

bool Fail(std::string* problem, const std::string& reason)
{
    if (problem)
        *problem = reason;
    return false;
}

// Reads the count, the body size and the entries from `directory` (the bytes from the
// directory's start to the end of the file, or the decrypted blocks), given where the body begins
// in a file of `fileSize` bytes.
bool ReadDirectory(const ByteReader& directory, size_t bodyOffset, size_t fileSize, Archive* out,
                   MixInfo* info, std::string* problem)
{
    const size_t count = directory.Word(0);
    const size_t bodySize = directory.DWord(2);
    if (count > (directory.Size() - kCountAndBodySize) / kEntrySize)
        return Fail(problem, "its directory claims " + std::to_string(count) +
                                 " members, more than the file has room for");
    if (bodyOffset > fileSize || bodySize > fileSize - bodyOffset)
        return Fail(problem, "its body of " + std::to_string(bodySize) +
                                 " bytes runs past the end of the file (cut short?)");

    std::vector<ArchiveMember> members;
    members.reserve(count);
    for (size_t i = 0; i < count; i++) {
        const size_t entry = kCountAndBodySize + i * kEntrySize;
        ArchiveMember member;
        member.id = directory.DWord(entry);
        const size_t offset = directory.DWord(entry + 4);
        member.size = directory.DWord(entry + 8);
        if (offset > bodySize || member.size > bodySize - offset)
            return Fail(problem, "member " + std::to_string(i) + " (id " + FormatMixId(member.id) +
                                     ", offset " + std::to_string(offset) + ", size " +
                                     std::to_string(member.size) +
                                     ") runs past the end of the body of " +
                                     std::to_string(bodySize) + " bytes");
        member.offset = bodyOffset + offset;
        members.push_back(member);
    }
    out->members = std::move(members);
    info->bodyOffset = bodyOffset;
    info->bodySize = bodySize;
    return true;
}

MixDigest CheckDigest(const unsigned char* data, size_t size, const MixInfo& info)
{
    const size_t end = info.bodyOffset + info.bodySize;
    if (size - end < kDigestSize)
        return MixDigest::Missing;
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, info.bodySize, data + info.bodyOffset);
    unsigned char digest[kDigestSize];
    sha1_digest(&context, kDigestSize, digest);
    return std::memcmp(digest, data + end, kDigestSize) == 0 ? MixDigest::Matches
                                                             : MixDigest::Differs;
}

} // namespace

uint32_t MixId(const std::string& name)
{
    uint32_t id = 0;
    for (size_t i = 0; i < name.size(); i += 4) {
        uint32_t word = 0;
        for (size_t j = 0; j < 4 && i + j < name.size(); j++) {
            const uint32_t c = static_cast<unsigned char>(AsciiUpper(name[i + j]));
            word |= c << (8 * j);
        }
        id = (id << 1 | id >> 31) + word;
    }
    return id;
}

std::string FormatMixId(uint32_t id)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
    return text;
}

bool ParseMixId(const std::string& text, uint32_t* id)
{
    constexpr size_t kDigits = 8;
    if (text.size() != 1 + kDigits || text[0] != '#')
        return false;
    uint32_t value = 0;
    for (size_t i = 1; i < text.size(); i++) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    *id = value;
    return true;
}

void NameMixMembers(const std::vector<std::string>& names, Archive* archive)
{
    if (archive->kind != ArchiveKind::Mix)
        return; // a PAK's members have the names it stores
    for (const std::string& name : names) {
        const uint32_t id = MixId(name);
        for (ArchiveMember& member : archive->members)
            if (member.id == id && member.name.empty())
                member.name = name;
    }
}

std::string DescribeDigest(MixDigest digest)
{
    switch (digest) {
    case MixDigest::None:
        break;
    case MixDigest::Matches:
        return "digest matches";
    case MixDigest::Differs:
        return "digest differs: the body was changed or damaged";
    case MixDigest::Missing:
        return "digest missing: the file ends before it";
    case MixDigest::Unchecked:
        return "digest not checked";
    }
    return "no digest";
}

std::string DescribeMix(const MixInfo& info)
{
    if (info.layout == MixLayout::Older)
        return "older";
    std::string text = "newer";
    if (info.encrypted)
        text += ", encrypted";
    if (info.digest != MixDigest::None)
        text += ", with digest";
    return text;
}

bool MixKeyFromMaterial(const unsigned char* material, unsigned char* key)
{
    BigNumber modulus, block, result;
    mpz_import(modulus.value, sizeof kModulus, 1, 1, 0, 0, kModulus);
    unsigned char keyBytes[2 * kKeyBytesPerBlock] = {};
    static_assert(sizeof keyBytes >= kMixKeySize && 2 * kMaterialBlock == kMixKeyMaterialSize);
    for (size_t half = 0; half < 2; half++) {
        mpz_import(block.value, kMaterialBlock, -1, 1, 0, 0, material + half * kMaterialBlock);
        if (mpz_cmp(block.value, modulus.value) >= 0)
            return false;
        mpz_powm_ui(result.value, block.value, kPublicExponent, modulus.value);
        // Below the modulus, so at most 40 bytes.
        unsigned char bytes[kMaterialBlock] = {};
        mpz_export(bytes, nullptr, -1, 1, 0, 0, result.value);
        std::memcpy(keyBytes + half * kKeyBytesPerBlock, bytes, kKeyBytesPerBlock);
    }
    std::memcpy(key, keyBytes, kMixKeySize);
    return true;
}

bool LooksLikeMix(const unsigned char* data, size_t size)
{
    const ByteReader bytes(data, size);
    if (!bytes.Has(0, 4 + kCountAndBodySize))
        return false;
    // The newer layout's flags word alone is telling: a damaged or cut archive of that layout is
    // still one, and gets the MIX reader's reason. The older layout is a count and a size, which
    // tell only when they fit the bytes.
    if (bytes.Word(0) == 0)
        return (bytes.DWord(0) & ~(kFlagDigest | kFlagEncrypted)) == 0;
    const size_t count = bytes.Word(0);
    const size_t body = kCountAndBodySize + count * kEntrySize;
    return body <= size && bytes.DWord(2) <= size - body;
}

bool ReadMix(const unsigned char* data, size_t size, Archive* out, MixInfo* info,
             std::string* problem)
{
    MixInfo scratch;
    const bool checkDigest = info != nullptr;
    if (!info)
        info = &scratch;
    *info = MixInfo();
    const ByteReader bytes(data, size);
    if (size < kCountAndBodySize)
        return Fail(problem, "too short for a MIX archive (" + std::to_string(size) + " bytes)");

    Archive archive;
    archive.kind = ArchiveKind::Mix;
    uint32_t flags = 0;
    if (bytes.Word(0) != 0) {
        info->layout = MixLayout::Older;
        const ByteReader directory(data, size);
        if (!ReadDirectory(directory, kCountAndBodySize + directory.Word(0) * kEntrySize, size,
                           &archive, info, problem))
            return false;
    } else {
        info->layout = MixLayout::Newer;
        flags = bytes.DWord(0);
        if ((flags & ~(kFlagDigest | kFlagEncrypted)) != 0)
            return Fail(problem,
                        "its flags " + FormatMixId(flags) + " are none that a MIX archive has");
        info->encrypted = (flags & kFlagEncrypted) != 0;
        if (!info->encrypted) {
            if (!bytes.Has(4, kCountAndBodySize))
                return Fail(problem, "its directory is cut short");
            const ByteReader directory(data + 4, size - 4);
            if (!ReadDirectory(directory, 4 + kCountAndBodySize + directory.Word(0) * kEntrySize,
                               size, &archive, info, problem))
                return false;
        } else {
            if (!bytes.Has(kEncryptedDirectoryOffset, BLOWFISH_BLOCK_SIZE))
                return Fail(problem, "its encrypted directory is cut short");
            unsigned char key[kMixKeySize];
            if (!MixKeyFromMaterial(data + kKeyMaterialOffset, key))
                return Fail(problem, "the key material of its encrypted directory does not decode "
                                     "(a half is not below the modulus)");
            blowfish_ctx cipher;
            // Nettle reports a weak key (one whose S-boxes repeat an entry) but sets it up all
            // the same; the games use whatever key the material gives.
            blowfish_set_key(&cipher, kMixKeySize, key);

            unsigned char first[BLOWFISH_BLOCK_SIZE];
            blowfish_decrypt(&cipher, sizeof first, first, data + kEncryptedDirectoryOffset);
            const size_t count = ByteReader(first, sizeof first).Word(0);
            const size_t length = kCountAndBodySize + count * kEntrySize;
            const size_t padded =
                (length + BLOWFISH_BLOCK_SIZE - 1) / BLOWFISH_BLOCK_SIZE * BLOWFISH_BLOCK_SIZE;
            if (!bytes.Has(kEncryptedDirectoryOffset, padded))
                return Fail(problem, "its encrypted directory of " + std::to_string(count) +
                                         " members is cut short (" + std::to_string(padded) +
                                         " bytes needed, " +
                                         std::to_string(size - kEncryptedDirectoryOffset) +
                                         " there)");
            std::vector<unsigned char> plain(padded);
            blowfish_decrypt(&cipher, padded, plain.data(), data + kEncryptedDirectoryOffset);
            if (!ReadDirectory(ByteReader(plain.data(), plain.size()),
                               kEncryptedDirectoryOffset + padded, size, &archive, info, problem))
                return false;
        }
    }

    if (flags & kFlagDigest)
        info->digest = checkDigest ? CheckDigest(data, size, *info) : MixDigest::Unchecked;
    archive.description = "MIX (" + DescribeMix(*info) + ")";
    *out = std::move(archive);
    return true;
}

} // namespace vorn
