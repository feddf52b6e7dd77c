/*
 * Keeps named secrets in one password-encrypted blob behind a storage interface. Creating a vault
 * derives a key from the password and stores an empty sealed map; opening one reads the blob,
 * checks its header, derives the key from the header's parameters and decrypts the map into
 * memory. From then on the open vault works on that map and holds on to key, salt and parameters,
 * so a change is sealed and written whole without the password. Changes report success only after
 * the storage write, and on failure the memory state stays in line with the last stored blob.
 * Slots are in-memory storages, one of which tracks whether its content still has to be persisted.
 */
#include "korvo/keychain/vault.hpp"

#include <sodium.h>

#include "korvo/crypto/sodium.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cstring>

namespace korvo::keychain {

using crypto::Bytes;
using crypto::ByteView;

// actual, limit, number and params are filled only for the kinds whose text prints them or whose
// maker sets them, so look at kind before reading them.
std::string VaultError::message() const {
    switch (kind) {
        case Kind::NotFound: return "no vault is stored";
        case Kind::AlreadyExists: return "a vault is already stored";
        case Kind::TooLong: return fmt::format("vault file has {} bytes, the limit is {}", actual, limit);
        case Kind::Truncated:
            return fmt::format("vault file is truncated, {} bytes where at least {} are needed", actual, limit);
        case Kind::NotAVault: return "file is not a korvo vault";
        case Kind::UnsupportedVersion: return fmt::format("vault format version {} is not supported", number);
        case Kind::UnsupportedKdf: return fmt::format("vault key derivation {} is not supported", number);
        case Kind::KdfParams: return "vault key derivation parameters are invalid";
        case Kind::WeakKdf:
            return fmt::format("argon2id parameters m={} KiB t={} are too weak for a new vault", params.memory_kib,
                               params.iterations);
        case Kind::Kdf: return "vault key could not be derived";
        case Kind::Encryption: return "vault could not be encrypted";
        case Kind::Decryption: return "vault did not decrypt with this password";
        case Kind::CorruptPayload: return "vault decrypted but its contents are malformed";
        case Kind::TooManySecrets: return fmt::format("vault holds {} secrets, the most it can", limit);
        case Kind::SecretTooLarge:
            return fmt::format("secret has {} bytes, the vault accepts at most {}", actual, limit);
        case Kind::Storage: return "vault storage failed";
    }
    return "vault storage failed";
}

// value has two meanings: the name's byte count for a Length error, otherwise the zero-based index
// of the refused byte. The name "abC" is reported as byte 2.
std::string SecretNameError::message() const {
    if (kind == Kind::Length)
        return fmt::format("secret name has {} bytes, expected 1 to {}", value, vault::kMaxNameLen);
    return fmt::format("secret name byte {} is not a lowercase letter, digit, '-', '_', '.' or '/'", value);
}

// The two limits a caller can act on keep their own kinds and numbers. The remaining kinds become
// Backend with the vault error kept in source, where the exact cause can still be found.
SecretStoreError SecretStoreError::from(const VaultError& e) {
    switch (e.kind) {
        case VaultError::Kind::SecretTooLarge:
            return SecretStoreError{.kind = Kind::SecretTooLarge, .actual = e.actual, .max = e.limit};
        case VaultError::Kind::TooManySecrets: return SecretStoreError{.kind = Kind::TooManySecrets, .max = e.limit};
        default: return SecretStoreError{.kind = Kind::Backend, .source = e};
    }
}

std::string SecretStoreError::message() const {
    switch (kind) {
        case Kind::Locked: return "secret store is locked or unavailable";
        case Kind::SecretTooLarge: return fmt::format("secret has {} bytes, the store accepts at most {}", actual, max);
        case Kind::TooManySecrets: return fmt::format("secret store holds {} secrets, the most it can", max);
        case Kind::Backend: return "secret store backend failed";
        case Kind::BadName: return name.message();
    }
    return "secret store backend failed";
}

// ---- slots ----

std::expected<std::optional<Bytes>, std::string> PrivateSlot::read() { return blob_; }

std::expected<void, std::string> PrivateSlot::write(Bytes blob) {
    blob_ = std::move(blob);
    return {};
}

// The blob is copied while the lock is held, so the caller's copy is unaffected by a later write.
std::expected<std::optional<Bytes>, std::string> SharedSlot::read() {
    std::lock_guard lock(mu_);
    return blob_;
}

// Marks the content as not yet persisted and starts a new generation, which makes earlier
// snapshots outdated.
std::expected<void, std::string> SharedSlot::write(Bytes blob) {
    std::lock_guard lock(mu_);
    blob_ = std::move(blob);
    dirty_ = true;
    ++generation_;
    return {};
}

// For content that comes from the persistent side, hence not dirty. The generation still moves on,
// so a snapshot taken before the load cannot be confirmed afterwards.
void SharedSlot::load(std::optional<Bytes> blob) {
    std::lock_guard lock(mu_);
    blob_ = std::move(blob);
    dirty_ = false;
    ++generation_;
}

// Blob and generation are taken under one lock and therefore belong together. The caller can
// persist the copy without holding the lock and then pass the generation to mark_persisted. An
// empty slot gives nothing, even if dirty.
std::optional<SharedSlot::Snapshot> SharedSlot::dirty_snapshot() const {
    std::lock_guard lock(mu_);
    if (!dirty_ || !blob_) return std::nullopt;
    return Snapshot{*blob_, generation_};
}

void SharedSlot::mark_persisted(std::uint64_t generation) {
    std::lock_guard lock(mu_);
    // Clears the flag only if nothing was written since the snapshot. With a snapshot of
    // generation 5 and a write that makes it 6, mark_persisted(5) changes nothing and the newer
    // blob stays dirty.
    if (generation_ == generation) dirty_ = false;
}

bool SharedSlot::dirty() const {
    std::lock_guard lock(mu_);
    return dirty_;
}

// Builds open vaults for create and open.
struct VaultAccess {
    // create and open are free functions, so they get at the constructor and at reseal through
    // this struct.
    static UnlockedVault make(std::shared_ptr<VaultStorage> storage, std::shared_ptr<crypto::RandomSource> rng,
                              KdfParams params, std::array<std::uint8_t, vault::kSaltLen> salt, VaultKey key,
                              SecretMap secrets) {
        return UnlockedVault(std::move(storage), std::move(rng), params, salt, std::move(key), std::move(secrets));
    }
    static std::expected<void, VaultError> reseal(UnlockedVault& v) { return v.reseal(); }
};

// ---- building blocks ----

namespace vault {
namespace {

bool name_byte_ok(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '/';
}

using korvo::crypto::sodium_ready;

// Leaves version and kdf at the defaults of VaultHeader. The nonce must be fresh for each seal
// under the same key, so callers fill it right before.
VaultHeader header_for(const KdfParams& params, std::span<const std::uint8_t, kSaltLen> salt,
                       std::span<const std::uint8_t, kNonceLen> nonce) {
    VaultHeader h;
    h.memory_kib = params.memory_kib;
    h.iterations = params.iterations;
    h.parallelism = params.parallelism;
    std::copy(salt.begin(), salt.end(), h.salt.begin());
    std::copy(nonce.begin(), nonce.end(), h.nonce.begin());
    return h;
}

}  // namespace

// Applied on put, on seal and on unseal. Tightening these rules would make existing vaults with
// such names fail to open as CorruptPayload.
std::expected<std::string, SecretNameError> secret_name(std::string_view text) {
    if (text.empty() || text.size() > kMaxNameLen)
        return std::unexpected(SecretNameError{SecretNameError::Kind::Length, text.size()});
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast to unsigned char keeps bytes of 128 and above from turning negative where char
        // is signed; they match none of the allowed ranges.
        if (!name_byte_ok(static_cast<unsigned char>(text[i])))
            return std::unexpected(SecretNameError{SecretNameError::Kind::Byte, i});
    }
    return std::string(text);
}

std::expected<void, VaultError> check_header_params(std::uint32_t memory_kib, std::uint32_t iterations,
                                                    std::uint32_t parallelism) {
    // Argon2 needs at least 8 KiB per lane, so parallelism 4 requires 32 KiB or more. The upper
    // limits matter on open, where the numbers come from the file before anything is authenticated
    // and decide how much memory and time the derivation takes.
    const bool bad = iterations == 0 || parallelism < 1 || parallelism > kMaxParallelism ||
                     memory_kib > kMaxMemoryKib || iterations > kMaxIterations ||
                     static_cast<std::uint64_t>(memory_kib) < 8ull * static_cast<std::uint64_t>(parallelism);
    if (bad) {
        VaultError e = VaultError::of(VaultError::Kind::KdfParams);
        e.params = KdfParamsError{memory_kib, iterations, parallelism};
        return std::unexpected(e);
    }
    return {};
}

std::expected<void, VaultError> check_new_params(const KdfParams& params) {
    // A new key must satisfy what an open of its blob accepts, or the vault
    // would be sealed and then never open again.
    if (auto ok = check_header_params(params.memory_kib, params.iterations, params.parallelism); !ok) return ok;
    // allow_weak skips only the strength floor; the range check above still applies. The floor is
    // for new keys alone, so open accepts a weak vault that was created this way.
    if (!params.allow_weak) {
        // Multiplied in 64 bits, because the product of two 32-bit values may not fit in 32.
        const auto product = static_cast<std::uint64_t>(params.memory_kib) * params.iterations;
        if (params.memory_kib < kMinNewMemoryKib || product < kMinNewMemoryTimesIterations) {
            VaultError e = VaultError::of(VaultError::Kind::WeakKdf);
            e.params = KdfParamsError{params.memory_kib, params.iterations, params.parallelism};
            return std::unexpected(e);
        }
    }
    return {};
}

// Deterministic: the same password, parameters and salt give the same key, which is how open gets
// back the key that create used. It checks its own ranges and so does not depend on a caller
// having done so.
std::expected<VaultKey, VaultError> derive_vault_key(ByteView password, const KdfParams& params,
                                                     std::span<const std::uint8_t, kSaltLen> salt) {
    const std::uint64_t m = params.memory_kib;
    const std::uint64_t p = params.parallelism;
    if (m < 8 || m < 8 * p || p == 0 || p > 16777215 || params.iterations == 0)
        return std::unexpected(VaultError::kdf("argon2 parameters out of range"));
    // The Argon2id of libsodium runs one lane; other lane counts cannot be
    // derived by this build, so they fail here rather than give a wrong key.
    if (p != 1) return std::unexpected(VaultError::kdf("argon2 with more than one lane is not available"));
    if (!sodium_ready()) return std::unexpected(VaultError::kdf("crypto library could not start"));
    VaultKey key;
    // Memory is held in KiB while libsodium expects bytes: the minimum of 8 KiB becomes 8192. The
    // algorithm is named explicitly instead of using the library default, since a different one
    // would give another key for the same header.
    const int rc =
        crypto_pwhash(key.data(), key.size(), reinterpret_cast<const char*>(password.data()), password.size(),
                      salt.data(), params.iterations, static_cast<std::size_t>(m * 1024), crypto_pwhash_ALG_ARGON2ID13);
    if (rc != 0) return std::unexpected(VaultError::kdf("argon2 failed"));
    return key;
}

// Checks run from cheap to specific, and the order matters: the length test comes before the reads
// at fixed offsets, and magic and version come before fields whose meaning depends on them.
// Nothing is authenticated yet; that happens in unseal.
std::expected<ParsedBlob, VaultError> parse_header(ByteView blob) {
    if (blob.size() > kMaxBlobLen) {
        VaultError e = VaultError::of(VaultError::Kind::TooLong);
        e.actual = blob.size();
        e.limit = kMaxBlobLen;
        return std::unexpected(e);
    }
    if (blob.size() < kMinBlobLen) {
        VaultError e = VaultError::of(VaultError::Kind::Truncated);
        e.actual = blob.size();
        e.limit = kMinBlobLen;
        return std::unexpected(e);
    }
    if (!std::equal(kMagic.begin(), kMagic.end(), blob.begin()))
        return std::unexpected(VaultError::of(VaultError::Kind::NotAVault));
    if (blob[8] != kVersion) {
        VaultError e = VaultError::of(VaultError::Kind::UnsupportedVersion);
        e.number = blob[8];
        return std::unexpected(e);
    }
    if (blob[9] != kKdfArgon2id) {
        VaultError e = VaultError::of(VaultError::Kind::UnsupportedKdf);
        e.number = blob[9];
        return std::unexpected(e);
    }
    ParsedBlob out;
    out.header.version = blob[8];
    out.header.kdf = blob[9];
    // Fixed big-endian layout: memory at 10, iterations at 14, parallelism at 18, salt at 22 and
    // nonce at 38. header_bytes writes the same offsets and must change together with this.
    out.header.memory_kib = crypto::get_u32_be(blob.data() + 10);
    out.header.iterations = crypto::get_u32_be(blob.data() + 14);
    out.header.parallelism = crypto::get_u32_be(blob.data() + 18);
    if (auto ok = check_header_params(out.header.memory_kib, out.header.iterations, out.header.parallelism); !ok)
        return std::unexpected(ok.error());
    std::copy_n(blob.data() + 22, kSaltLen, out.header.salt.begin());
    std::copy_n(blob.data() + 38, kNonceLen, out.header.nonce.begin());
    // A slice of the caller's buffer and not a copy, so the blob must outlive the parsed result.
    out.sealed = blob.subspan(kHeaderLen);
    return out;
}

// Exact inverse of parse_header. unseal authenticates the bytes rebuilt here, so a field that did
// not survive the round trip would make each stored vault fail to decrypt.
std::array<std::uint8_t, kHeaderLen> header_bytes(const VaultHeader& h) {
    std::array<std::uint8_t, kHeaderLen> out{};
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    out[8] = h.version;
    out[9] = h.kdf;
    crypto::put_u32_be(out.data() + 10, h.memory_kib);
    crypto::put_u32_be(out.data() + 14, h.iterations);
    crypto::put_u32_be(out.data() + 18, h.parallelism);
    std::copy(h.salt.begin(), h.salt.end(), out.begin() + 22);
    std::copy(h.nonce.begin(), h.nonce.end(), out.begin() + 38);
    return out;
}

// Works in two passes: the first checks the entries and adds up the exact size, the second writes
// into a buffer of that size. Errors therefore surface before any secret is copied into the
// plaintext.
std::expected<Bytes, VaultError> seal(const VaultHeader& header, const VaultKey& key, const SecretMap& secrets) {
    if (secrets.size() > kMaxSecrets) {
        VaultError e = VaultError::of(VaultError::Kind::TooManySecrets);
        e.limit = kMaxSecrets;
        return std::unexpected(e);
    }
    // Two bytes for the count, then per entry one length byte, the name, four length bytes and the
    // value. A single secret "seed" of 32 bytes gives 2 + 1 + 4 + 4 + 32 = 43.
    std::size_t len = 2;
    for (const auto& [name, value] : secrets) {
        // Nothing is sealed that an open would refuse.
        if (name.size() > 255 || !secret_name(name))
            return std::unexpected(VaultError::of(VaultError::Kind::CorruptPayload));
        if (value.size() > kMaxValueLen) {
            VaultError e = VaultError::of(VaultError::Kind::SecretTooLarge);
            e.actual = value.size();
            e.limit = kMaxValueLen;
            return std::unexpected(e);
        }
        len += 1 + name.size() + 4 + value.size();
    }
    Bytes plain_buf(len, 0);
    crypto::SecretVec plain(std::move(plain_buf));
    std::uint8_t* p = plain.data();
    // The count is stored high byte first: 300 secrets become 1 and 44.
    p[0] = static_cast<std::uint8_t>(secrets.size() >> 8);
    p[1] = static_cast<std::uint8_t>(secrets.size() & 0xff);
    p += 2;
    // Entries are written in map order, and unseal demands strictly ascending names, so SecretMap
    // has to iterate in sorted order.
    for (const auto& [name, value] : secrets) {
        *p++ = static_cast<std::uint8_t>(name.size());
        std::memcpy(p, name.data(), name.size());
        p += name.size();
        crypto::put_u32_be(p, static_cast<std::uint32_t>(value.size()));
        p += 4;
        // An empty value may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!value.empty()) std::memcpy(p, value.data(), value.size());
        p += value.size();
    }
    const auto head = header_bytes(header);
    if (!sodium_ready()) return std::unexpected(VaultError::of(VaultError::Kind::Encryption));
    Bytes blob(kHeaderLen + len + kTagLen);
    std::copy(head.begin(), head.end(), blob.begin());
    unsigned long long clen = 0;
    // The header goes in as additional data: it stays readable but is covered by the tag. Changing
    // the iteration count in a stored file, for example, makes decryption fail.
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + kHeaderLen, &clen, plain.data(), plain.size(),
                                                   head.data(), head.size(), nullptr, header.nonce.data(),
                                                   key.data()) != 0 ||
        clen != len + kTagLen)
        return std::unexpected(VaultError::of(VaultError::Kind::Encryption));
    return blob;
}

// Inverse of seal. Once the tag matches, the contents are still checked entry by entry, and any
// deviation is CorruptPayload, never a partly filled map.
std::expected<SecretMap, VaultError> unseal(const VaultHeader& header, ByteView sealed, const VaultKey& key) {
    // Without this the plaintext size below would wrap around for input shorter than the tag.
    if (sealed.size() < kTagLen) return std::unexpected(VaultError::of(VaultError::Kind::Decryption));
    if (!sodium_ready()) return std::unexpected(VaultError::of(VaultError::Kind::Decryption));
    const auto head = header_bytes(header);
    crypto::SecretVec plain(Bytes(sealed.size() - kTagLen, 0));
    unsigned long long plen = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plen, nullptr, sealed.data(), sealed.size(),
                                                   head.data(), head.size(), header.nonce.data(), key.data()) != 0)
        return std::unexpected(VaultError::of(VaultError::Kind::Decryption));

    const auto corrupt = [] { return std::unexpected(VaultError::of(VaultError::Kind::CorruptPayload)); };
    const ByteView pv = plain.view();
    if (pv.size() < 2) return corrupt();
    const std::size_t count = (static_cast<std::size_t>(pv[0]) << 8) | pv[1];
    if (count > kMaxSecrets) return corrupt();
    std::size_t pos = 2;
    SecretMap out;
    const std::string* prev = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (pos + 1 > pv.size()) return corrupt();
        const std::size_t nlen = pv[pos++];
        // Each length is compared with what is left before it is used, so no read passes the end
        // of the plaintext.
        if (pos + nlen > pv.size()) return corrupt();
        std::string_view name(reinterpret_cast<const char*>(pv.data() + pos), nlen);
        pos += nlen;
        if (!secret_name(name)) return corrupt();  // the name rules are ASCII, so UTF-8 too
        // Strictly greater refuses repeated names as well as wrong order, so a given set of
        // secrets has just one accepted encoding.
        if (prev != nullptr && !(name > std::string_view(*prev))) return corrupt();
        if (pos + 4 > pv.size()) return corrupt();
        const std::size_t vlen = crypto::get_u32_be(pv.data() + pos);
        pos += 4;
        if (vlen > kMaxValueLen || pos + vlen > pv.size()) return corrupt();
        auto [it, inserted] = out.emplace(std::string(name), crypto::SecretVec(pv.subspan(pos, vlen)));
        if (!inserted) return corrupt();
        // Points at the key inside the map, because name only views the plaintext buffer.
        prev = &it->first;
        pos += vlen;
    }
    // Bytes left over after the last entry mean that count and contents disagree.
    if (pos != pv.size()) return corrupt();
    return out;
}

// Parameters and existing content are checked before the costly key derivation. The vault is
// returned only after its empty map has been stored, so success means that open will find a blob.
std::expected<UnlockedVault, VaultError> create(std::shared_ptr<VaultStorage> storage, ByteView password,
                                                const KdfParams& params, std::shared_ptr<crypto::RandomSource> rng) {
    if (auto ok = check_new_params(params); !ok) return std::unexpected(ok.error());
    auto current = storage->read();
    if (!current) return std::unexpected(VaultError::storage(current.error()));
    if (current->has_value()) return std::unexpected(VaultError::of(VaultError::Kind::AlreadyExists));
    std::array<std::uint8_t, kSaltLen> salt{};
    rng->fill(salt);
    auto key = derive_vault_key(password, params, salt);
    if (!key) return std::unexpected(key.error());
    KdfParams kept = params;
    // The permission for weak parameters counts for this one call and is not kept in the vault.
    kept.allow_weak = false;
    auto v = VaultAccess::make(std::move(storage), std::move(rng), kept, salt, std::move(*key), SecretMap{});
    if (auto ok = VaultAccess::reseal(v); !ok) return std::unexpected(ok.error());
    return v;
}

// The parameters come from the stored header and not from the caller, so a vault opens with the
// cost it was sealed with. A wrong password does not show in the derivation; it appears as a
// Decryption error from unseal.
std::expected<UnlockedVault, VaultError> open(std::shared_ptr<VaultStorage> storage, ByteView password,
                                              std::shared_ptr<crypto::RandomSource> rng) {
    auto current = storage->read();
    if (!current) return std::unexpected(VaultError::storage(current.error()));
    if (!current->has_value()) return std::unexpected(VaultError::of(VaultError::Kind::NotFound));
    // parsed->sealed points into this buffer, so current has to stay alive until unseal is done.
    const Bytes& blob = **current;
    auto parsed = parse_header(blob);
    if (!parsed) return std::unexpected(parsed.error());
    const KdfParams params{parsed->header.memory_kib, parsed->header.iterations, parsed->header.parallelism, false};
    auto key = derive_vault_key(password, params, parsed->header.salt);
    if (!key) return std::unexpected(key.error());
    auto secrets = unseal(parsed->header, parsed->sealed, *key);
    if (!secrets) return std::unexpected(secrets.error());
    return VaultAccess::make(std::move(storage), std::move(rng), params, parsed->header.salt, std::move(*key),
                             std::move(*secrets));
}

}  // namespace vault

// ---- the open vault ----

UnlockedVault::UnlockedVault(std::shared_ptr<VaultStorage> storage, std::shared_ptr<crypto::RandomSource> rng,
                             KdfParams params, std::array<std::uint8_t, vault::kSaltLen> salt, VaultKey key,
                             SecretMap secrets)
    : storage_(std::move(storage)),
      rng_(std::move(rng)),
      params_(params),
      salt_(salt),
      key_(std::move(key)),
      secrets_(std::move(secrets)) {}

// Writes the whole map under the existing key and salt, but with a fresh nonce, because reusing a
// nonce with the same key would break the encryption. Members are left untouched, so undoing a
// change after a failure is the caller's job.
std::expected<void, VaultError> UnlockedVault::reseal() {
    std::array<std::uint8_t, vault::kNonceLen> nonce{};
    rng_->fill(nonce);
    auto blob = vault::seal(vault::header_for(params_, salt_, nonce), key_, secrets_);
    if (!blob) return std::unexpected(blob.error());
    if (auto w = storage_->write(std::move(*blob)); !w) return std::unexpected(VaultError::storage(w.error()));
    return {};
}

// The name is not validated here; an invalid one is simply not found.
std::optional<crypto::SecretVec> UnlockedVault::get(std::string_view name) const {
    auto it = secrets_.find(std::string(name));
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

// Adds or replaces a secret and stores the whole vault before reporting success. A refused name,
// value or count returns before memory is touched.
std::expected<void, SecretStoreError> UnlockedVault::put(std::string_view name, ByteView value) {
    // The name is checked here, so no put can produce a blob that never opens.
    auto checked = vault::secret_name(name);
    if (!checked)
        return std::unexpected(SecretStoreError{.kind = SecretStoreError::Kind::BadName, .name = checked.error()});
    if (value.size() > vault::kMaxValueLen)
        return std::unexpected(SecretStoreError{
            .kind = SecretStoreError::Kind::SecretTooLarge, .actual = value.size(), .max = vault::kMaxValueLen});
    auto it = secrets_.find(*checked);
    // The limit counts only for new names, so an existing secret can still be replaced in a full
    // vault.
    if (it == secrets_.end() && secrets_.size() >= vault::kMaxSecrets)
        return std::unexpected(
            SecretStoreError{.kind = SecretStoreError::Kind::TooManySecrets, .max = vault::kMaxSecrets});

    // Holds the replaced value until the write has succeeded. Left empty it also records that the
    // entry is new, which decides below between restoring and erasing.
    std::optional<crypto::SecretVec> previous;
    if (it != secrets_.end()) {
        previous = std::move(it->second);
        it->second = crypto::SecretVec(value);
    } else {
        it = secrets_.emplace(*checked, crypto::SecretVec(value)).first;
    }
    if (auto ok = reseal(); !ok) {
        // Memory goes back to what the last stored blob holds.
        if (previous)
            it->second = std::move(*previous);
        else
            secrets_.erase(it);
        return std::unexpected(SecretStoreError::from(ok.error()));
    }
    return {};
}

// Seals the current secrets under a new salt and key without asking for the old password, which is
// possible because the vault is already open. params sets the cost of the new key and passes the
// same checks as in create.
std::expected<void, VaultError> UnlockedVault::change_password(ByteView new_password, const KdfParams& params) {
    if (auto ok = vault::check_new_params(params); !ok) return ok;
    std::array<std::uint8_t, vault::kSaltLen> salt{};
    rng_->fill(salt);
    auto key = vault::derive_vault_key(new_password, params, salt);
    if (!key) return std::unexpected(key.error());
    KdfParams kept = params;
    kept.allow_weak = false;
    std::array<std::uint8_t, vault::kNonceLen> nonce{};
    rng_->fill(nonce);
    auto blob = vault::seal(vault::header_for(kept, salt, nonce), *key, secrets_);
    if (!blob) return std::unexpected(blob.error());
    if (auto w = storage_->write(std::move(*blob)); !w) return std::unexpected(VaultError::storage(w.error()));
    // Taken over only after the write succeeded. Set earlier, a failed write would leave the vault
    // with a key that does not match the stored blob.
    params_ = kept;
    salt_ = salt;
    key_ = *key;
    return {};
}

// A failed read and an empty storage both give nullopt, so a caller cannot tell them apart here.
std::optional<Bytes> UnlockedVault::sealed_blob() const {
    auto r = storage_->read();
    if (!r) return std::nullopt;
    return *r;
}

std::vector<std::string> UnlockedVault::names() const {
    std::vector<std::string> out;
    out.reserve(secrets_.size());
    for (const auto& [name, _] : secrets_) out.push_back(name);
    return out;
}

// Compares names and values only; password, salt and parameters may differ.
bool UnlockedVault::same_secrets(const UnlockedVault& other) const {
    if (secrets_.size() != other.secrets_.size()) return false;
    // With equal sizes, finding each name of one side in the other is enough to show that the name
    // sets match.
    bool same = true;
    for (const auto& [name, value] : secrets_) {
        auto it = other.secrets_.find(name);
        if (it == other.secrets_.end()) return false;
        // The comparison stands left of &&, so it runs for each value even after a mismatch.
        // Swapping the operands would skip the remaining ones. A missing name still ends the loop
        // early.
        same = (value == it->second) && same;
    }
    return same;
}

// Gives a vault with the same key and secrets but a slot of its own, so changes to the copy do not
// reach this vault's storage. adopt can take them over later; dropping the copy discards them.
std::expected<UnlockedVault, VaultError> UnlockedVault::private_copy() const {
    auto blob = storage_->read();
    if (!blob) return std::unexpected(VaultError::storage(blob.error()));
    std::shared_ptr<VaultStorage> slot =
        blob->has_value() ? std::make_shared<PrivateSlot>(**blob) : std::make_shared<PrivateSlot>();
    UnlockedVault copy(std::move(slot), rng_, params_, salt_, key_, secrets_);
    // With nothing stored there is no blob to copy, so the secrets in memory are sealed into the
    // new slot, and adopt will find one there.
    if (!blob->has_value()) {
        if (auto ok = copy.reseal(); !ok) return std::unexpected(ok.error());
    }
    return copy;
}

// Takes over another vault's state, such as a changed private copy. The sealed blob is moved
// across as it is, so there is no new encryption or key derivation, and key, salt and parameters
// must come along for later reseals to match it.
std::expected<void, VaultError> UnlockedVault::adopt(UnlockedVault&& other) {
    auto blob = other.storage_->read();
    if (!blob) return std::unexpected(VaultError::storage(blob.error()));
    if (!blob->has_value()) return std::unexpected(VaultError::of(VaultError::Kind::NotFound));
    // The write comes before the members change, so if it fails this vault keeps its old key and
    // secrets.
    if (auto w = storage_->write(std::move(**blob)); !w) return std::unexpected(VaultError::storage(w.error()));
    params_ = other.params_;
    salt_ = other.salt_;
    key_ = other.key_;
    secrets_ = std::move(other.secrets_);
    return {};
}

}  // namespace korvo::keychain
