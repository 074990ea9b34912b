// MIX archives built in code, in each layout: plain, with a digest, with an encrypted directory.
// The encrypted kind is built from any 80 bytes of key material below the modulus, with the key
// they yield; no private key is needed for that. Header-only; needs nettle for the cipher and the
// digest.
#pragma once

#include "archive/mix.h"
#include "support/bytes.h"

#include <nettle/blowfish.h>
#include <nettle/sha1.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

struct MixFixtureMember
{
    uint32_t id;
    Bytes data;
};

struct MixFixtureOptions
{
    bool newer = false;
    bool digest = false;    // newer only
    bool encrypted = false; // newer only
    Bytes keyMaterial;      // 80 bytes, for an encrypted directory; a default when empty
};

// 80 bytes whose two 40-byte halves, read little-endian, lie below the modulus: their last byte
// (the most significant) is below the modulus's leading 0x51.
inline Bytes DefaultMixKeyMaterial()
{
    Bytes material(vorn::kMixKeyMaterialSize);
    for (size_t i = 0; i < material.size(); i++)
        material[i] = static_cast<unsigned char>(i * 7 + 3);
    material[39] = 0x12;
    material[79] = 0x34;
    return material;
}

// The members are stored in the order given, one after another in the body.
inline Bytes BuildMix(const std::vector<MixFixtureMember>& members,
                      const MixFixtureOptions& options = {})
{
    Bytes directory, body;
    PutWord(&directory, static_cast<uint32_t>(members.size()));
    size_t bodySize = 0;
    for (const MixFixtureMember& member : members)
        bodySize += member.data.size();
    PutDWord(&directory, static_cast<uint32_t>(bodySize));
    for (const MixFixtureMember& member : members) {
        PutDWord(&directory, member.id);
        PutDWord(&directory, static_cast<uint32_t>(body.size()));
        PutDWord(&directory, static_cast<uint32_t>(member.data.size()));
        body = Concat(body, member.data);
    }

    Bytes file;
    if (options.newer) {
        PutDWord(&file, (options.digest ? 0x10000 : 0) | (options.encrypted ? 0x20000 : 0));
        if (options.encrypted) {
            const Bytes material =
                options.keyMaterial.empty() ? DefaultMixKeyMaterial() : options.keyMaterial;
            unsigned char key[vorn::kMixKeySize];
            if (!vorn::MixKeyFromMaterial(material.data(), key))
                throw std::invalid_argument("key material not below the modulus");
            blowfish_ctx cipher;
            blowfish_set_key(&cipher, sizeof key, key);
            directory.resize((directory.size() + 7) / 8 * 8, 0);
            blowfish_encrypt(&cipher, directory.size(), directory.data(), directory.data());
            file = Concat(file, material);
        }
    }
    file = Concat(Concat(file, directory), body);
    if (options.newer && options.digest) {
        sha1_ctx context;
        sha1_init(&context);
        sha1_update(&context, body.size(), body.data());
        unsigned char digest[SHA1_DIGEST_SIZE];
        sha1_digest(&context, sizeof digest, digest);
        file.insert(file.end(), digest, digest + sizeof digest);
    }
    return file;
}
