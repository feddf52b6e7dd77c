// The key tree: master key, child steps, identifiers and purpose keys.
#include "korvo/keychain/keychain.hpp"

#include <sodium.h>

#include "korvo/crypto/sodium.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include "korvo/crypto/hash.hpp"

namespace korvo::keychain {

// Turns a seed into a tree of secret keys and derives from it the blinding keys, commitments,
// address keys and contact keys of a wallet. An Identifier holds a depth and four child indices,
// and the keychain walks that path from its master key through child_of, one HMAC step per level.
// Derivations for keys go through a small mutex-guarded cache of parent nodes, while derive_path
// walks every level and fills in parent fingerprints. Lower-level errors are wrapped on the way
// up, so callers of the keychain's key methods see a KeychainError with the cause inside.
struct IdentifierAccess {
    static std::array<std::uint8_t, kIdentifierLen>& bytes(Identifier& id) noexcept { return id.bytes_; }
};

namespace {

// Child indices with this top bit set are hardened: 0x80000000 is the first hardened index and
// 0x7FFFFFFF the last normal one.
constexpr std::uint32_t kHardened = 0x8000'0000U;

// Keeps the whole inner error in the derivation field, because message() prints only a general
// text for this kind.
KeychainError from_derivation(DerivationError e) {
    KeychainError k;
    k.kind = KeychainError::Kind::Derivation;
    k.derivation = e;
    return k;
}

KeychainError from_crypto(crypto::CryptoError e) {
    KeychainError k;
    k.kind = KeychainError::Kind::Crypto;
    k.crypto = e;
    return k;
}

DerivationError derivation_crypto(crypto::CryptoError e) {
    DerivationError d;
    d.kind = DerivationError::Kind::Crypto;
    d.crypto = e;
    return d;
}

// Shared by the master key and the child step, for a hash half or a key sum that cannot serve as a
// secret key.
DerivationError invalid_derived_key() {
    DerivationError d;
    d.kind = DerivationError::Kind::InvalidDerivedKey;
    return d;
}

KeychainError with_value(KeychainError::Kind kind, std::uint8_t value) {
    KeychainError k;
    k.kind = kind;
    k.value = value;
    return k;
}

// The meaning of value follows the kind: a byte count for WrongLength, a depth for DepthTooLarge,
// and 0 where there is nothing to report.
IdentifierError id_error(IdentifierError::Kind kind, std::size_t value) { return IdentifierError{kind, value}; }

}  // namespace

// --- errors ------------------------------------------------------------------

std::string IdentifierError::message() const {
    switch (kind) {
        case Kind::WrongLength: return "identifier has " + std::to_string(value) + " bytes, expected 17";
        case Kind::NotHex: return "identifier is not valid hex";
        case Kind::DepthTooLarge: return "identifier depth " + std::to_string(value) + " exceeds the maximum of 4";
    }
    // Reached only when kind holds a value outside the enumerators; it keeps the function from
    // ending without a return.
    return "identifier is not valid hex";
}

std::string DerivationError::message() const {
    switch (kind) {
        case Kind::Crypto: return "key operation failed";
        case Kind::InvalidDerivedKey: return "derived key is zero or not below the curve order";
        case Kind::DepthOverflow: return "derivation is deeper than 255 levels";
        case Kind::ChildIndexOutOfRange: return "child index " + std::to_string(index) + " does not fit in 31 bits";
    }
    return "key operation failed";
}

std::string KeychainError::message() const {
    switch (kind) {
        case Kind::Mnemonic: return "mnemonic rejected";
        case Kind::Derivation: return "key derivation failed";
        case Kind::Crypto: return "key operation failed";
        case Kind::AddressParentTooDeep:
            return "address key path cannot extend a parent of depth " + std::to_string(value);
        case Kind::NotAnAccountPath:
            return "contact key path needs an account path m/<a>/0, not a path of depth " + std::to_string(value);
        case Kind::UnknownSwitchType: return "unknown switch commitment type " + std::to_string(value);
    }
    return "key operation failed";
}

// Checks a raw code before it becomes an enum value. An unknown code is handed back in the error,
// so 2 yields "unknown switch commitment type 2".
std::expected<SwitchType, KeychainError> switch_type_from(std::uint8_t code) {
    switch (code) {
        case 0: return SwitchType::None;
        case 1: return SwitchType::Regular;
        default: return std::unexpected(with_value(KeychainError::Kind::UnknownSwitchType, code));
    }
}

// --- identifiers -------------------------------------------------------------

Identifier Identifier::from_path(std::uint8_t depth, std::array<std::uint32_t, 4> path) {
    Identifier id;
    // A depth beyond the four stored levels cannot be addressed; keep it in range.
    id.bytes_[0] = std::min(depth, kMaxIdentifierDepth);
    // Byte 0 is the depth and each index takes four big-endian bytes after it, so index 3 sits at
    // bytes 13 to 16 and the total is 17. All four are written, even those past the depth.
    for (std::size_t i = 0; i < 4; ++i) crypto::put_u32_be(id.bytes_.data() + 1 + 4 * i, path[i]);
    return id;
}

std::uint32_t Identifier::path(std::size_t i) const noexcept {
    // An index past the fourth level reads as 0 instead of running off the end of the byte array.
    if (i >= 4) return 0;
    return crypto::get_u32_be(bytes_.data() + 1 + 4 * i);
}

std::array<std::uint32_t, 4> Identifier::paths() const noexcept { return {path(0), path(1), path(2), path(3)}; }

namespace identifier {

// Unlike from_path, which clamps the depth, this refuses one above the maximum, so bytes from
// outside are never silently changed into another path.
std::expected<Identifier, IdentifierError> make(std::uint8_t depth, crypto::ByteView path_bytes) {
    // The error counts the depth byte too, to agree with the expected 17 in its message: 15 path
    // bytes are reported as 16.
    if (path_bytes.size() != kIdentifierLen - 1)
        return std::unexpected(id_error(IdentifierError::Kind::WrongLength, path_bytes.size() + 1));
    if (depth > kMaxIdentifierDepth) return std::unexpected(id_error(IdentifierError::Kind::DepthTooLarge, depth));
    Identifier id;
    auto& b = IdentifierAccess::bytes(id);
    b[0] = depth;
    std::copy(path_bytes.begin(), path_bytes.end(), b.begin() + 1);
    return id;
}

std::expected<Identifier, IdentifierError> from_bytes(crypto::ByteView bytes) {
    // The length test has to come first, since bytes[0] does not exist in an empty input.
    if (bytes.size() != kIdentifierLen)
        return std::unexpected(id_error(IdentifierError::Kind::WrongLength, bytes.size()));
    return make(bytes[0], bytes.subspan(1));
}

std::expected<Identifier, IdentifierError> from_hex(std::string_view text) {
    auto bytes = crypto::from_hex(text);
    if (!bytes) return std::unexpected(id_error(IdentifierError::Kind::NotHex, 0));
    return from_bytes(*bytes);
}

}  // namespace identifier

// --- one derivation step -------------------------------------------------------

namespace bip32 {

// The first four bytes of RIPEMD-160 over SHA-256 of the public key, the BIP32 fingerprint. It
// costs a curve multiplication on every call.
std::expected<std::array<std::uint8_t, 4>, DerivationError> fingerprint(const crypto::SecretKey& key) {
    auto pub = crypto::public_key_of(key);
    if (!pub) return std::unexpected(derivation_crypto(pub.error()));
    const auto digest = crypto::ripemd160(crypto::sha256(pub->bytes()));
    return std::array<std::uint8_t, 4>{digest[0], digest[1], digest[2], digest[3]};
}

namespace {

/// One step down the tree. The parent's fingerprint costs a public key and
/// two hashes; keys alone never need it, so it is made only when asked for.
/// `parent_public`, when given, is the parent's public key, kept from an
/// earlier step so that a normal child costs no curve multiplication.
std::expected<ExtendedKey, DerivationError> child_of(const ExtendedKey& parent, std::uint32_t index,
                                                     bool with_fingerprint,
                                                     const crypto::PublicKey* parent_public = nullptr) {
    // The depth is one byte, so a step below 255 would wrap round to 0 and look like a master key.
    if (parent.depth == 255) {
        DerivationError d;
        d.kind = DerivationError::Kind::DepthOverflow;
        return std::unexpected(d);
    }
    const bool hardened = index >= kHardened;
    std::optional<crypto::PublicKey> pub;
    if (parent_public) {
        // The caller must pass the public key that belongs to parent.secret_key; nothing here
        // checks it, and a wrong one would give a different child for normal indices.
        pub = *parent_public;
    } else if (!hardened || with_fingerprint) {
        // Skipped for a hardened step without fingerprint, which leaves pub empty; the later uses
        // of pub are under conditions that exclude that case.
        auto p = crypto::public_key_of(parent.secret_key);
        if (!p) return std::unexpected(derivation_crypto(p.error()));
        pub = *p;
    }
    // Hardened: 0x00 || secret key || index; normal: public key || index.
    crypto::SecretBytes<37> msg;
    // Both forms fill exactly 33 bytes, a zero and 32 key bytes or a 33-byte compressed public
    // key, so the index goes at offset 33 either way.
    if (hardened) {
        msg.data()[0] = 0;
        std::copy_n(parent.secret_key.data(), crypto::kSecretKeyLen, msg.data() + 1);
    } else {
        std::copy_n(pub->bytes().data(), crypto::kPublicKeyLen, msg.data());
    }
    crypto::put_u32_be(msg.data() + 33, index);

    // The chain code is the HMAC key. Of the 64 output bytes the first 32 become the tweak added
    // to the parent key, and the last 32 the child's chain code.
    const auto i = crypto::hmac_sha512(parent.chain_code.view(), msg.view());
    auto tweak = crypto::SecretKey::from_bytes(crypto::ByteView(i.data(), 32));
    if (!tweak) return std::unexpected(invalid_derived_key());
    const std::array<crypto::SecretKey, 2> terms{*tweak, parent.secret_key};
    auto child_key = crypto::blind_sum(terms, {});
    if (!child_key) {
        // These two outcomes mean that this index has no usable key, and they get the same error
        // as a bad tweak. Other failures stay crypto errors.
        if (child_key.error().kind == crypto::CryptoErrorKind::SumIsZero ||
            child_key.error().kind == crypto::CryptoErrorKind::InvalidSecretKey)
            return std::unexpected(invalid_derived_key());
        return std::unexpected(derivation_crypto(child_key.error()));
    }
    // Stays all zero when no fingerprint was asked for, so nodes from derive_for_key below the
    // master must not be used where the parent fingerprint matters.
    std::array<std::uint8_t, 4> fp{};
    if (with_fingerprint) {
        const auto digest = crypto::ripemd160(crypto::sha256(pub->bytes()));
        fp = {digest[0], digest[1], digest[2], digest[3]};
    }
    return ExtendedKey{
        .secret_key = *child_key,
        .chain_code = crypto::SecretBytes<32>(crypto::ByteView(i.data() + 32, 32)),
        .parent_fingerprint = fp,
        .child_number = index,
        .depth = static_cast<std::uint8_t>(parent.depth + 1),
    };
}

}  // namespace

// The full form of the step, with the fingerprint filled in; derive_path builds on it.
std::expected<ExtendedKey, DerivationError> derive_child(const ExtendedKey& parent, std::uint32_t index) {
    return child_of(parent, index, true);
}

}  // namespace bip32

// --- the keychain ----------------------------------------------------------------

std::expected<ExtendedKey, DerivationError> Keychain::master_key(crypto::ByteView seed_bytes) {
    const auto i = crypto::hmac_sha512(
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(kMasterKeyLabel.data()), kMasterKeyLabel.size()),
        seed_bytes);
    auto key = crypto::SecretKey::from_bytes(crypto::ByteView(i.data(), 32));
    if (!key) return std::unexpected(invalid_derived_key());
    return ExtendedKey{
        .secret_key = *key,
        .chain_code = crypto::SecretBytes<32>(crypto::ByteView(i.data() + 32, 32)),
        .parent_fingerprint = {},
        .child_number = 0,
        .depth = 0,
    };
}

std::expected<Keychain, KeychainError> Keychain::from_seed(const Seed& seed, crypto::Chain chain) {
    auto master = master_key(seed.view());
    if (!master) return std::unexpected(from_derivation(master.error()));
    // The master's public key is computed once here and kept, which spares a curve multiplication
    // on each first step below the root and also gives the fingerprint.
    auto pub = crypto::public_key_of(master->secret_key);
    if (!pub) return std::unexpected(from_crypto(pub.error()));
    const auto digest = crypto::ripemd160(crypto::sha256(pub->bytes()));
    const std::array<std::uint8_t, 4> fp{digest[0], digest[1], digest[2], digest[3]};
    return Keychain(std::move(*master), *pub, fp, chain);
}

/// A few parent nodes (the path without its last step) of the keys derived
/// lately. Outputs of one account share their parent, so a scan that
/// recognises many of them walks the tree one step per output.
struct Keychain::ParentCache {
    static constexpr std::size_t kSlots = 8;
    // A slot is empty while node has no value. Its used stamp is then 0, below any stamp the clock
    // gives out, so empty slots are filled before a used one is replaced.
    struct Slot {
        std::uint8_t depth{0};
        std::array<std::uint32_t, 4> path{};
        std::uint64_t used{0};
        std::optional<ExtendedKey> node;
        crypto::PublicKey node_public;
    };
    // Holds copies, so the result stays valid after the lock is released, even if another thread
    // reuses the slot.
    struct Found {
        ExtendedKey node;
        crypto::PublicKey node_public;
    };
    // Guards the slots and the clock, since const derivations change both.
    std::mutex mutex;
    std::array<Slot, kSlots> slots;
    std::uint64_t clock{0};

    // Takes the full path but compares only the first depth entries: for the key m/5/0/7 the
    // parent depth is 2 and any slot holding {5, 0} at depth 2 matches. A hit renews the stamp.
    std::optional<Found> find(std::uint8_t depth, const std::array<std::uint32_t, 4>& path) {
        std::lock_guard lock(mutex);
        for (auto& s : slots)
            if (s.node && s.depth == depth && std::equal(path.begin(), path.begin() + depth, s.path.begin())) {
                s.used = ++clock;
                return Found{*s.node, s.node_public};
            }
        return std::nullopt;
    }
    void keep(std::uint8_t depth, const std::array<std::uint32_t, 4>& path, const ExtendedKey& node,
              const crypto::PublicKey& node_public) {
        std::lock_guard lock(mutex);
        // Replaces the slot with the smallest stamp, which is the one least recently stored or
        // found.
        auto oldest =
            std::min_element(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.used < b.used; });
        oldest->depth = depth;
        oldest->path = {};
        std::copy(path.begin(), path.begin() + depth, oldest->path.begin());
        oldest->used = ++clock;
        oldest->node = node;
        oldest->node_public = node_public;
    }
};

Keychain::Keychain(ExtendedKey master, crypto::PublicKey pub, std::array<std::uint8_t, 4> fp, crypto::Chain chain)
    : master_(std::move(master)),
      parents_(std::make_shared<ParentCache>()),
      master_public_(pub),
      fingerprint_(fp),
      chain_(chain) {}

// Returns the node for an identifier by way of the cached parent. For m/5/0/7 it looks up m/5/0,
// walks there from the master on a miss, and then takes step 7.
std::expected<ExtendedKey, DerivationError> Keychain::derive_for_key(const Identifier& id) const {
    const std::uint8_t depth = std::min(id.depth(), kMaxIdentifierDepth);
    if (depth == 0) return master_;
    const auto path = id.paths();
    const std::uint8_t parent_depth = depth - 1;
    // The parent is the master itself, whose public key is already held, so the cache is not
    // needed.
    if (parent_depth == 0) return bip32::child_of(master_, path[0], false, &master_public_);
    // The parent node and its public key are made once per parent path; each
    // key under it then costs one hash and one scalar addition.
    auto parent = parents_->find(parent_depth, path);
    if (!parent) {
        ExtendedKey node = master_;
        const crypto::PublicKey* node_public = &master_public_;
        for (std::size_t i = 0; i < parent_depth; ++i) {
            auto child = bip32::child_of(node, path[i], false, node_public);
            if (!child) return std::unexpected(child.error());
            node = std::move(*child);
            // The kept public key belongs to the master only. After the first step node is another
            // key, so child_of has to compute the public key itself.
            node_public = nullptr;
        }
        auto pub = crypto::public_key_of(node.secret_key);
        if (!pub) return std::unexpected(derivation_crypto(pub.error()));
        // Stored only after every step has succeeded, so a failed walk leaves nothing in the
        // cache. The lock is not held while the keys are computed.
        parents_->keep(parent_depth, path, node, *pub);
        parent.emplace(ParentCache::Found{std::move(node), *pub});
    }
    return bip32::child_of(parent->node, path[parent_depth], false, &parent->node_public);
}

// Gives the same keys as derive_for_key but with parent fingerprints, at the cost of a public key
// per level and no use of the cache.
std::expected<ExtendedKey, DerivationError> Keychain::derive_path(const Identifier& id) const {
    ExtendedKey node = master_;
    const std::size_t depth = std::min(id.depth(), kMaxIdentifierDepth);
    for (std::size_t i = 0; i < depth; ++i) {
        auto child = bip32::derive_child(node, id.path(i));
        if (!child) return std::unexpected(child.error());
        node = std::move(*child);
    }
    return node;
}

// With None the node's key is returned as it is and amount plays no part. With Regular the amount
// enters the key, so one path gives different keys for different amounts.
std::expected<crypto::SecretKey, KeychainError> Keychain::derive_key(std::uint64_t amount, const Identifier& id,
                                                                     SwitchType sw) const {
    auto node = derive_for_key(id);
    if (!node) return std::unexpected(from_derivation(node.error()));
    switch (sw) {
        case SwitchType::None: return node->secret_key;
        case SwitchType::Regular: {
            auto k = crypto::blind_switch(amount, node->secret_key);
            if (!k) return std::unexpected(from_crypto(k.error()));
            return *k;
        }
    }
    // Reached only when sw was cast from a number that names no enumerator.
    return std::unexpected(with_value(KeychainError::Kind::UnknownSwitchType, static_cast<std::uint8_t>(sw)));
}

std::expected<crypto::Commitment, KeychainError> Keychain::commit(std::uint64_t amount, const Identifier& id,
                                                                  SwitchType sw) const {
    auto key = derive_key(amount, id, sw);
    if (!key) return std::unexpected(key.error());
    auto c = crypto::commit(amount, *key);
    if (!c) return std::unexpected(from_crypto(c.error()));
    return *c;
}

// Tells whether c is the commitment for this amount and path. A mismatch is the value false; an
// error means that the check could not be carried out.
std::expected<bool, KeychainError> Keychain::commits_to(std::uint64_t amount, const Identifier& id, SwitchType sw,
                                                        const crypto::Commitment& c) const {
    auto node = derive_for_key(id);
    if (!node) return std::unexpected(from_derivation(node.error()));
    switch (sw) {
        case SwitchType::None: {
            auto mine = crypto::commit(amount, node->secret_key);
            if (!mine) return std::unexpected(from_crypto(mine.error()));
            return *mine == c;
        }
        case SwitchType::Regular: {
            // Works from the node's plain key, not from derive_key's result, because the switch
            // step is part of the comparison.
            auto same = crypto::switch_commitment_matches(amount, node->secret_key, c);
            if (!same) return std::unexpected(from_crypto(same.error()));
            return *same;
        }
    }
    return std::unexpected(with_value(KeychainError::Kind::UnknownSwitchType, static_cast<std::uint8_t>(sw)));
}

std::expected<Identifier, KeychainError> Keychain::address_path(const Identifier& parent, std::uint32_t index) {
    const std::uint8_t depth = parent.depth();
    // The index needs a free level: at depth 4, p[4] would lie outside the array.
    if (depth > 3) return std::unexpected(with_value(KeychainError::Kind::AddressParentTooDeep, depth));
    auto p = parent.paths();
    p[1] = 1;
    // Written at the first level past the parent: m/5/0 with index 7 gives {5, 1, 7} at depth 3,
    // so the address path is m/5/1/7.
    p[depth] = index;
    return Identifier::from_path(static_cast<std::uint8_t>(depth + 1), p);
}

// The address key is the BLAKE2b hash of the derived key, not the derived key itself. The amount
// of 0 has no effect under SwitchType::None.
std::expected<crypto::SecretKey, KeychainError> Keychain::address_key(const Identifier& parent,
                                                                      std::uint32_t index) const {
    auto path = address_path(parent, index);
    if (!path) return std::unexpected(path.error());
    auto k = derive_key(0, *path, SwitchType::None);
    if (!k) return std::unexpected(k.error());
    auto h = crypto::blake2b_256(k->view());
    auto key = crypto::SecretKey::from_bytes(h);
    // Wiped before the result is tested, so the hash is cleared on failure as well.
    crypto::wipe(h.data(), h.size());
    if (!key) return std::unexpected(from_crypto(key.error()));
    return *key;
}

std::expected<Ed25519KeyPair, KeychainError> Keychain::address_keypair_ed25519(const Identifier& parent,
                                                                               std::uint32_t index) const {
    auto seed = address_key(parent, index);
    if (!seed) return std::unexpected(seed.error());
    Ed25519KeyPair pair;
    // The order matters: the library must be ready before the key pair is made, and the short
    // circuit skips the call when it is not. The address key serves as the 32-byte Ed25519 seed.
    if (!korvo::crypto::sodium_ready() ||
        crypto_sign_seed_keypair(pair.public_key.data(), pair.secret.data(), seed->data()) != 0)
        return std::unexpected(from_crypto(crypto::CryptoError::of(crypto::CryptoErrorKind::Backend)));
    return pair;
}

// Accepts only m/a/0 and turns it into m/a/2/0, so m/5/0 gives m/5/2/0. The second step of 2 keeps
// it apart from the addresses of the same account, which use 1.
std::expected<Identifier, KeychainError> Keychain::contact_path(const Identifier& account) {
    if (account.depth() != 2 || account.path(1) != 0)
        return std::unexpected(with_value(KeychainError::Kind::NotAnAccountPath, account.depth()));
    auto p = account.paths();
    p[1] = 2;
    p[2] = 0;
    return Identifier::from_path(3, p);
}

// Returns the derived key directly, without the extra hash that address_key applies.
std::expected<crypto::SecretKey, KeychainError> Keychain::contact_key(const Identifier& account) const {
    auto path = contact_path(account);
    if (!path) return std::unexpected(path.error());
    return derive_key(0, *path, SwitchType::None);
}

}  // namespace korvo::keychain
