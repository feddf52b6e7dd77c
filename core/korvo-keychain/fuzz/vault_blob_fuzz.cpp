// The vault blob. The first byte says how the rest is read:
//   bit 0 clear: the rest is a whole blob: its header reader, then the
//                unsealing under a fixed key (the tag stops all but blobs
//                sealed to it, so the seeds are);
//   bit 0 set:   the rest is the sealed record list itself, sealed here under
//                the fixed key and a fixed header, so every input reaches the
//                record decoder behind the tag.
//
// KORVO_FUZZ_SEEDS_OUT=<dir> writes the seed corpus instead (run once).
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "korvo/keychain/vault.hpp"

using namespace korvo;
using namespace korvo::keychain;

namespace {

const VaultKey& key() {
    static const VaultKey k = [] {
        VaultKey v;
        for (std::size_t i = 0; i < v.size(); ++i) v.data()[i] = static_cast<std::uint8_t>(0x30 + i);
        return v;
    }();
    return k;
}

const VaultHeader& header() {
    static const VaultHeader h = [] {
        VaultHeader v;
        v.memory_kib = 65536;
        v.iterations = 3;
        v.parallelism = 1;
        v.salt.fill(0x11);
        v.nonce.fill(0x22);
        return v;
    }();
    return h;
}

crypto::Bytes sealPlain(crypto::ByteView plain) {
    const auto head = vault::header_bytes(header());
    crypto::Bytes out(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long len = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &len, plain.data(), plain.size(), head.data(), head.size(),
                                               nullptr, header().nonce.data(), key().data());
    out.resize(len);
    return out;
}

void writeSeeds(const std::string& dir) {
    auto write = [&](const std::string& name, std::uint8_t mode, const crypto::Bytes& rest) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.put(static_cast<char>(mode));
        out.write(reinterpret_cast<const char*>(rest.data()), static_cast<std::streamsize>(rest.size()));
    };
    SecretMap secrets;
    secrets.emplace("wallet.seed", crypto::SecretVec(crypto::Bytes(32, 7)));
    secrets.emplace("node.secret", crypto::SecretVec(crypto::Bytes{'a', 'b', 'c'}));
    secrets.emplace("z", crypto::SecretVec(crypto::Bytes{}));
    const SecretMap none;
    const SecretMap& three = secrets;
    for (const SecretMap* map : {&none, &three}) {
        auto blob = vault::seal(header(), key(), *map);
        if (!blob) std::abort();
        const std::string name = map == &none ? "empty" : "three";
        write("blob_" + name, 0, *blob);
        // The record list alone: what the unsealing gives back.
        const auto parsed = vault::parse_header(*blob);
        if (!parsed) std::abort();
        crypto::Bytes plain(parsed->sealed.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
        unsigned long long len = 0;
        const auto head = vault::header_bytes(header());
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &len, nullptr, parsed->sealed.data(),
                                                       parsed->sealed.size(), head.data(), head.size(),
                                                       header().nonce.data(), key().data()) != 0)
            std::abort();
        write("records_" + name, 1, plain);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (sodium_init() < 0) std::abort();
    if (const char* dir = std::getenv("KORVO_FUZZ_SEEDS_OUT")) {
        writeSeeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const crypto::ByteView rest(data + 1, size - 1);
    if (data[0] & 1) {
        const auto sealed = sealPlain(rest);
        (void)vault::unseal(header(), sealed, key());
        return 0;
    }
    auto parsed = vault::parse_header(rest);
    if (!parsed) return 0;
    (void)vault::header_bytes(parsed->header);
    (void)vault::unseal(parsed->header, parsed->sealed, key());
    // The zero key too: the old seeds were sealed under it.
    const VaultKey zero;
    (void)vault::unseal(parsed->header, parsed->sealed, zero);
    return 0;
}
