/*
 * Derives the keys of a contact slot from secret material with HKDF-SHA256, and checks raw public
 * keys and signatures. contact_root turns a wallet secret into a root, which slot_keys, hint_key
 * and reply_key expand under labels; private_slot_keys starts from another secret and extracts its
 * own base key. The derivations are deterministic and keep no state, so the same inputs give the
 * same keys again. find_slot goes the other way and searches for the slot behind a key-check
 * digest.
 */
#include "korvo/contact/keys.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <span>

#include "korvo/contact/labels.hpp"
#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/hpke.hpp"

namespace korvo::contact {
namespace {

ByteView label(std::string_view s) { return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

// Big-endian, so slot 258 becomes 00 00 01 02. These bytes go into the derivations, and another
// order would give other keys.
std::array<std::uint8_t, 4> be32(std::uint32_t v) {
    std::array<std::uint8_t, 4> b{};
    crypto::put_u32_be(b.data(), v);
    return b;
}

}  // namespace

SigningKey SigningKey::from_seed(ByteView seed32) {
    SigningKey k;
    crypto::SecretBytes<32> seed(seed32);
    crypto_sign_seed_keypair(k.public_.data(), k.secret_.data(), seed.data());
    return k;
}

Signature64 SigningKey::sign(ByteView message) const {
    Signature64 sig{};
    crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secret_.data());
    return sig;
}

namespace keys {

std::optional<Key32> x25519_public(ByteView bytes) noexcept {
    if (bytes.size() != 32) return std::nullopt;
    // A key of small order gives the all-zero value for every scalar; the
    // key agreement refuses that result.
    std::uint8_t scalar[32];
    // X25519 clears the low three bits of the scalar, which makes it a multiple of 8 and sends a
    // point whose order divides 8 to zero. One fixed scalar is therefore enough for the test, and
    // it need not be secret.
    std::memset(scalar, 0x01, sizeof scalar);
    std::uint8_t out[32];
    const bool small = crypto_scalarmult(out, scalar, bytes.data()) != 0;
    crypto::wipe(out, sizeof out);
    if (small) return std::nullopt;
    Key32 k;
    std::memcpy(k.data(), bytes.data(), 32);
    return k;
}

std::expected<Key32, ContactError> ed25519_public(ByteView bytes) noexcept {
    // The length test comes first because libsodium reads 32 bytes without asking. The point test
    // refuses encodings that are not canonical, off the curve, of small order or outside the main
    // subgroup; a wrong length gets the same WeakSigKey error.
    if (bytes.size() != 32 || crypto_core_ed25519_is_valid_point(bytes.data()) != 1)
        return std::unexpected(ContactError(ContactErrorKind::WeakSigKey));
    Key32 k;
    std::memcpy(k.data(), bytes.data(), 32);
    return k;
}

bool verify(const Key32& key, ByteView message, ByteView signature) noexcept {
    // libsodium takes no length for the signature and reads 64 bytes.
    if (signature.size() != 64) return false;
    if (!ed25519_public(key)) return false;
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

Key32 x25519_public_of(const crypto::SecretBytes<32>& secret) noexcept {
    Key32 k{};
    crypto_scalarmult_base(k.data(), secret.data());
    return k;
}

std::string message(DeriveError e) {
    switch (e) {
        case DeriveError::Expand: return "contact key expansion failed";
        case DeriveError::NoValidKey: return "no valid mailbox key in 256 tries";
        case DeriveError::PublicKey: return "the public key of a mailbox key cannot be made";
    }
    return "contact key derivation failed";
}

namespace {

// The info parts joined in one buffer of their full size: a buffer that grew
// on the way would leave a copy of a secret part in the block it gave up.
std::expected<crypto::SecretBytes<32>, DeriveError> expand_parts(ByteView prk, std::span<const ByteView> info,
                                                                 std::optional<std::uint8_t> last = std::nullopt) {
    std::size_t size = last ? 1 : 0;
    for (auto part : info) size += part.size();
    Bytes joined;
    joined.reserve(size);
    // Parts are joined with no lengths between them, so ab + c and a + bc would give the same
    // info. The slot derivations add parts of fixed width after the label: 4 bytes of slot, 16 of
    // value, 1 of counter.
    for (auto part : info) joined.insert(joined.end(), part.begin(), part.end());
    if (last) joined.push_back(*last);
    crypto::SecretVec info_bytes(std::move(joined));
    crypto::SecretBytes<32> out;
    if (!crypto::hkdf_expand_sha256(prk, info_bytes.view(), out.mut())) return std::unexpected(DeriveError::Expand);
    return out;
}

}  // namespace

std::expected<crypto::SecretBytes<32>, DeriveError> expand(ByteView prk, std::initializer_list<ByteView> info) {
    return expand_parts(prk, std::span<const ByteView>(info.begin(), info.size()));
}

namespace {

std::expected<std::pair<crypto::SecretKey, crypto::PublicKey>, DeriveError> secp_by_counter(
    ByteView prk, std::initializer_list<ByteView> info) {
    // The counter is the last info byte; 1 is tried when from_bytes refuses the candidate made
    // with 0. A secp256k1 secret must be nonzero and below the group order, which a random 32-byte
    // string misses about once in 2^128. The counter is an int because a uint8_t would wrap after
    // 255 and never end the loop.
    for (int counter = 0; counter < 256; ++counter) {
        auto candidate =
            expand_parts(prk, std::span<const ByteView>(info.begin(), info.size()), static_cast<std::uint8_t>(counter));
        if (!candidate) return std::unexpected(candidate.error());
        auto secret = crypto::SecretKey::from_bytes(candidate->view());
        if (!secret) continue;
        auto pub = crypto::public_key_of(*secret);
        if (!pub) return std::unexpected(DeriveError::PublicKey);
        return std::pair{std::move(*secret), *pub};
    }
    return std::unexpected(DeriveError::NoValidKey);
}

std::expected<SlotKeys, DeriveError> assemble(crypto::SecretBytes<32> enc, const crypto::SecretBytes<32>& sig_seed,
                                              crypto::SecretBytes<32> hint,
                                              std::pair<crypto::SecretKey, crypto::PublicKey> box) {
    return SlotKeys{std::move(enc), SigningKey::from_seed(sig_seed.view()), std::move(hint), std::move(box.first),
                    box.second};
}

}  // namespace

std::expected<crypto::SecretKey, DeriveError> derive_secp256k1(ByteView prk, ByteView lbl, std::uint8_t domain) {
    auto r = secp_by_counter(prk, {lbl, ByteView(&domain, 1)});
    if (!r) return std::unexpected(r.error());
    return std::move(r->first);
}

crypto::SecretBytes<32> contact_root(const crypto::SecretBytes<32>& wallet_secret, std::uint8_t domain) {
    // The wallet secret is hashed with unkeyed BLAKE2b to 32 bytes, then extracted with the
    // contact label as salt. The domain byte enters at the last step, so one wallet secret gives a
    // separate root for each domain.
    crypto::SecretBytes<32> ikm;
    crypto_generichash(ikm.data(), 32, wallet_secret.data(), 32, nullptr, 0);
    auto prk = crypto::hkdf_extract_sha256(label(labels::kContact), ikm.view());
    return *expand(prk.view(), {label(labels::kRoot), ByteView(&domain, 1)});
}

std::expected<SlotKeys, DeriveError> slot_keys(const crypto::SecretBytes<32>& root, std::uint32_t slot,
                                               const crypto::SecretBytes<16>& value) {
    const auto s = be32(slot);
    auto enc = expand(root.view(), {label(labels::kEncryption), s});
    auto sig = expand(root.view(), {label(labels::kSignature), s});
    auto hint = expand(root.view(), {label(labels::kHint), s});
    if (!enc || !sig || !hint) return std::unexpected(DeriveError::Expand);
    // The value enters the box key alone: with the same root and slot, a new value changes the box
    // and leaves the encryption, signing and hint keys as they were. The hint above is the same
    // key that hint_key returns and find_slot recomputes.
    auto box = secp_by_counter(root.view(), {label(labels::kBox), s, value.view()});
    if (!box) return std::unexpected(box.error());
    return assemble(std::move(*enc), *sig, std::move(*hint), std::move(*box));
}

std::expected<SlotKeys, DeriveError> private_slot_keys(const crypto::SecretBytes<32>& secret,
                                                       const crypto::SecretBytes<32>& value, std::uint32_t slot) {
    // Here the value is part of the salt, so all four keys change with it, unlike in slot_keys.
    Bytes salt(labels::kPrivateKeys.begin(), labels::kPrivateKeys.end());
    salt.insert(salt.end(), value.data(), value.data() + 32);
    auto prk = crypto::hkdf_extract_sha256(salt, secret.view());
    // The salt holds the secret value in a plain buffer, so it is wiped as soon as prk exists,
    // ahead of the error returns below.
    crypto::wipe(salt.data(), salt.size());
    const auto s = be32(slot);
    auto enc = expand(prk.view(), {label(labels::kPrivateEncryption), s});
    auto sig = expand(prk.view(), {label(labels::kPrivateSignature), s});
    auto hint = expand(prk.view(), {label(labels::kPrivateHint), s});
    if (!enc || !sig || !hint) return std::unexpected(DeriveError::Expand);
    auto box = secp_by_counter(prk.view(), {label(labels::kPrivateBox), s});
    if (!box) return std::unexpected(box.error());
    return assemble(std::move(*enc), *sig, std::move(*hint), std::move(*box));
}

std::expected<crypto::SecretBytes<32>, DeriveError> hint_key(const crypto::SecretBytes<32>& root, std::uint32_t slot) {
    return expand(root.view(), {label(labels::kHint), be32(slot)});
}

std::expected<crypto::SecretBytes<32>, DeriveError> reply_key(const crypto::SecretBytes<32>& root,
                                                              const crypto::SecretBytes<16>& value) {
    return expand(root.view(), {label(labels::kReply), value.view()});
}

std::expected<transport::RelayIdentity, DeriveError> mailbox_address(const crypto::SecretKey& secret,
                                                                     std::string_view relay,
                                                                     transport::RelayNetwork network) {
    auto pub = crypto::public_key_of(secret);
    if (!pub) return std::unexpected(DeriveError::PublicKey);
    // The address is built as text and parsed back, so a relay that the parser refuses fails here.
    // That failure and a key that does not belong are both reported as PublicKey.
    auto text = transport::address::key_text(*pub, network) + "@" + std::string(relay);
    auto address = transport::address::parse_address(text, network);
    if (!address) return std::unexpected(DeriveError::PublicKey);
    auto identity = transport::address::check_key_belongs(secret, std::move(*address));
    if (!identity) return std::unexpected(DeriveError::PublicKey);
    return std::move(*identity);
}

std::optional<std::uint32_t> find_slot(const crypto::SecretBytes<32>& root, const Key32& first, const Key32& second,
                                       const Key32& digest) {
    // Same message layout as the key-check digest: label, hint key, first, second.
    Bytes msg(labels::kKeyCheck.begin(), labels::kKeyCheck.end());
    const std::size_t at = msg.size();
    // Room for the hint is made, and the message brought to full size, before the first hint is
    // written. The loop then overwrites the same 32 bytes for each slot, with no regrowth that
    // could leave a hint in a freed block.
    msg.resize(at + 32);
    msg.insert(msg.end(), first.begin(), first.end());
    msg.insert(msg.end(), second.begin(), second.end());
    Bytes info(labels::kHint.begin(), labels::kHint.end());
    info.resize(info.size() + 4);
    crypto::SecretBytes<32> hint;
    std::optional<std::uint32_t> found;
    for (std::uint32_t slot = 0; slot < kKeyCheckSlots; ++slot) {
        crypto::put_u32_be(info.data() + labels::kHint.size(), slot);
        crypto::hkdf_expand_sha256(root.view(), info, hint.mut());
        std::memcpy(msg.data() + at, hint.data(), 32);
        // The lowest matching slot wins. The two keys are hashed in the order given, so a caller
        // that swaps two different keys gets no match, and slots from kKeyCheckSlots upward are
        // not tried.
        if (crypto::equal_ct(crypto::sha256(msg), digest)) {
            found = slot;
            break;
        }
    }
    crypto::wipe(msg.data(), msg.size());
    return found;
}

}  // namespace keys
}  // namespace korvo::contact
