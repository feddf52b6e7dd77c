// HPKE (RFC 9180) for one suite: DHKEM(X25519, HKDF-SHA256), HKDF-SHA256,
// ChaCha20-Poly1305; modes base and psk. X25519 and the AEAD come from
// libsodium, HMAC-SHA256 from OpenSSL.
#include "korvo/crypto/hpke.hpp"

#include <sodium.h>

#include <cstring>
#include <limits>

#include "korvo/crypto/hash.hpp"

namespace korvo::crypto {

SecretBytes<32> hkdf_extract_sha256(ByteView salt, ByteView ikm) noexcept {
    // An absent salt is a string of HashLen zeros (RFC 5869, 2.2).
    static const std::uint8_t zeros[32] = {};
    if (salt.empty()) salt = ByteView(zeros, sizeof zeros);
    return hmac_sha256(salt, ikm);
}

bool hkdf_expand_sha256(ByteView prk, ByteView info, std::span<std::uint8_t> out) noexcept {
    // The block counter is one byte that starts at 1, so at most 255 blocks of 32 bytes, 8160 in
    // all, can be made. A longer request is refused before anything is written to `out`.
    if (out.size() > 255 * 32) return false;
    SecretVec block;
    // Sized once: a message that grew would leave the secrets of `info` in
    // the block it gave up.
    Bytes msg;
    msg.reserve(32 + info.size() + 1);
    std::array<std::uint8_t, 32> t{};
    // Zero for the first round, so block 1 is the HMAC of `info` and the counter alone. Every
    // later block also starts with the 32 bytes of the block before it.
    std::size_t t_len = 0;
    std::size_t done = 0;
    for (std::uint8_t counter = 1; done < out.size(); ++counter) {
        msg.assign(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t_len));
        msg.insert(msg.end(), info.begin(), info.end());
        msg.push_back(counter);
        auto h = hmac_sha256(prk, msg);
        std::memcpy(t.data(), h.data(), 32);
        t_len = 32;
        // The last block is cut to what is still wanted: 44 bytes take 32 from block 1 and 12 from
        // block 2.
        std::size_t n = std::min<std::size_t>(32, out.size() - done);
        std::memcpy(out.data() + done, t.data(), n);
        done += n;
        wipe(msg.data(), msg.size());
    }
    wipe(t.data(), t.size());
    return true;
}

namespace hpke {
namespace {

constexpr std::uint8_t kModeBase = 0x00;
constexpr std::uint8_t kModePsk = 0x01;
constexpr std::string_view kVersion = "HPKE-v1";

// The key encapsulation steps and the key schedule mix in different suite bytes, so their outputs
// stay apart even where a label or an input is the same.
const std::array<std::uint8_t, 5> kKemSuite = {'K', 'E', 'M', 0x00, 0x20};
const std::array<std::uint8_t, 10> kHpkeSuite = {'H', 'P', 'K', 'E', 0x00, 0x20, 0x00, 0x01, 0x00, 0x03};

void append(Bytes& b, ByteView v) { b.insert(b.end(), v.begin(), v.end()); }
void append(Bytes& b, std::string_view v) { b.insert(b.end(), v.begin(), v.end()); }

// Puts version, suite and label in front of the input, so one secret used under two labels gives
// unrelated keys. The joined message is wiped because `ikm` may be a Diffie-Hellman value or a
// pre-shared key.
SecretBytes<32> labeled_extract(ByteView salt, ByteView suite, std::string_view label, ByteView ikm) {
    Bytes m;
    append(m, kVersion);
    append(m, suite);
    append(m, label);
    append(m, ikm);
    auto out = hkdf_extract_sha256(salt, m);
    wipe(m.data(), m.size());
    return out;
}

void labeled_expand(ByteView prk, ByteView suite, std::string_view label, ByteView info, std::span<std::uint8_t> out) {
    Bytes m;
    // The wanted length goes first, high byte before low: 32 becomes 0x00 0x20. As it is part of
    // the hashed message, asking for another length changes all the output and does not just cut
    // it.
    m.push_back(static_cast<std::uint8_t>(out.size() >> 8));
    m.push_back(static_cast<std::uint8_t>(out.size()));
    append(m, kVersion);
    append(m, suite);
    append(m, label);
    append(m, info);
    hkdf_expand_sha256(prk, m, out);
}

// X25519; libsodium refuses an all-zero result (a small-order peer key).
bool dh(std::uint8_t out[32], ByteView secret, ByteView pub) noexcept {
    return crypto_scalarmult(out, secret.data(), pub.data()) == 0;
}

// Ties the raw Diffie-Hellman value to both public keys. Sender and receiver must pass `enc` first
// and the recipient's key second, or they end up with different secrets.
SecretBytes<32> shared_secret(const std::uint8_t dh_value[32], ByteView enc, ByteView pk_r) {
    Bytes kem_context;
    append(kem_context, enc);
    append(kem_context, pk_r);
    auto prk = labeled_extract({}, kKemSuite, "eae_prk", ByteView(dh_value, 32));
    SecretBytes<32> out;
    labeled_expand(prk.view(), kKemSuite, "shared_secret", kem_context, out.mut());
    return out;
}

// No pre-shared key selects base mode. One that is given must have both a key and an id; a
// half-filled one is an error and does not fall back to base mode.
std::expected<std::uint8_t, HpkeError> mode_of(const std::optional<Psk>& psk) {
    if (!psk) return kModeBase;
    if (psk->key.empty() || psk->id.empty()) return std::unexpected(HpkeError::BadPsk);
    return kModePsk;
}

}  // namespace

// Both setup functions build their Context here, so the two sides derive the key and the base
// nonce by the same steps.
struct ContextAccess {
    static Context schedule(std::uint8_t mode, const SecretBytes<32>& shared, ByteView info,
                            const std::optional<Psk>& psk) {
        // In base mode both views are empty but are still hashed below. The two modes thus share
        // one path, and the mode byte at the front of `ksc` tells them apart.
        ByteView psk_key = psk ? psk->key : ByteView{};
        ByteView psk_id = psk ? psk->id : ByteView{};
        auto psk_id_hash = labeled_extract({}, kHpkeSuite, "psk_id_hash", psk_id);
        auto info_hash = labeled_extract({}, kHpkeSuite, "info_hash", info);
        Bytes ksc;
        ksc.push_back(mode);
        append(ksc, psk_id_hash.view());
        append(ksc, info_hash.view());
        // The shared secret is the salt here and the pre-shared key the input; swapping them would
        // give other keys than the peer's.
        auto secret = labeled_extract(shared.view(), kHpkeSuite, "secret", psk_key);
        Context c;
        labeled_expand(secret.view(), kHpkeSuite, "key", ksc, c.key_.mut());
        labeled_expand(secret.view(), kHpkeSuite, "base_nonce", ksc, c.base_nonce_);
        return c;
    }
};

const char* message(HpkeError e) noexcept {
    switch (e) {
        case HpkeError::BadPublicKey: return "hpke public key is not usable";
        case HpkeError::BadSecretKey: return "hpke secret key is not usable";
        case HpkeError::BadPsk: return "hpke pre-shared key is incomplete";
        case HpkeError::Seal: return "hpke encryption failed";
        case HpkeError::Open: return "hpke ciphertext does not open";
    }
    return "hpke error";
}

std::expected<PublicKeyBytes, HpkeError> public_of(ByteView secret) noexcept {
    // libsodium takes a bare pointer and reads a fixed length, so the size has to be checked
    // first.
    if (secret.size() != kKeyLen) return std::unexpected(HpkeError::BadSecretKey);
    PublicKeyBytes pub{};
    if (crypto_scalarmult_base(pub.data(), secret.data()) != 0) return std::unexpected(HpkeError::BadSecretKey);
    return pub;
}

// Deterministic: the same `ikm` gives the same pair, so a fresh pair needs fresh random input.
KeyPair derive_key_pair(ByteView ikm) noexcept {
    KeyPair kp;
    auto prk = labeled_extract({}, kKemSuite, "dkp_prk", ikm);
    labeled_expand(prk.view(), kKemSuite, "sk", {}, kp.secret.mut());
    crypto_scalarmult_base(kp.pub.data(), kp.secret.data());
    return kp;
}

bool Context::nonce_for(std::array<std::uint8_t, 12>& out) const noexcept {
    out = base_nonce_;
    // XORs the message number, big-endian, into the last eight bytes. For seq_ 258 (0x0102),
    // out[11] is XORed with 2 and out[10] with 1; the first four bytes stay those of the base
    // nonce.
    for (int i = 0; i < 8; ++i) out[11 - i] ^= static_cast<std::uint8_t>(seq_ >> (8 * i));
    return true;
}

std::expected<Bytes, HpkeError> Context::seal(ByteView aad, ByteView plaintext) {
    // Stops before the counter could wrap to 0, which would use a nonce twice under the same key.
    if (seq_ == std::numeric_limits<std::uint64_t>::max()) return std::unexpected(HpkeError::Seal);
    std::array<std::uint8_t, 12> nonce{};
    nonce_for(nonce);
    Bytes out(plaintext.size() + kTagLen);
    unsigned long long out_len = 0;
    if (crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &out_len, plaintext.data(), plaintext.size(), aad.data(),
                                                  aad.size(), nullptr, nonce.data(), key_.data()) != 0)
        return std::unexpected(HpkeError::Seal);
    out.resize(out_len);
    ++seq_;
    return out;
}

std::expected<Bytes, HpkeError> Context::open(ByteView aad, ByteView ciphertext) {
    // The length check also keeps the subtraction that sizes `out` from wrapping below zero.
    if (ciphertext.size() < kTagLen || seq_ == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(HpkeError::Open);
    std::array<std::uint8_t, 12> nonce{};
    nonce_for(nonce);
    Bytes out(ciphertext.size() - kTagLen);
    unsigned long long out_len = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &out_len, nullptr, ciphertext.data(), ciphertext.size(),
                                                  aad.data(), aad.size(), nonce.data(), key_.data()) != 0)
        return std::unexpected(HpkeError::Open);
    out.resize(out_len);
    // Reached only when the tag matched. A ciphertext that fails leaves seq_ as it was, so the
    // genuine message can still be opened next. Messages must be opened in the order they were
    // sealed.
    ++seq_;
    return out;
}

std::expected<SenderSetup, HpkeError> setup_sender(ByteView recipient_public, ByteView info, std::optional<Psk> psk,
                                                   RandomSource& random) {
    if (recipient_public.size() != kKeyLen) return std::unexpected(HpkeError::BadPublicKey);
    auto mode = mode_of(psk);
    if (!mode) return std::unexpected(mode.error());
    SecretBytes<32> ikm;
    // A new ephemeral key for each setup; its public half goes back to the caller, for the
    // receiver to pass in as `enc`.
    random.fill(ikm.mut());
    auto eph = derive_key_pair(ikm.view());
    SecretBytes<32> dh_value;
    if (!dh(dh_value.data(), eph.secret.view(), recipient_public)) return std::unexpected(HpkeError::BadPublicKey);
    auto shared = shared_secret(dh_value.data(), eph.pub, recipient_public);
    SenderSetup s{eph.pub, ContextAccess::schedule(*mode, shared, info, psk)};
    return s;
}

std::expected<Context, HpkeError> setup_receiver(ByteView enc, ByteView own_secret, ByteView info,
                                                 std::optional<Psk> psk) {
    if (enc.size() != kKeyLen) return std::unexpected(HpkeError::BadPublicKey);
    auto mode = mode_of(psk);
    if (!mode) return std::unexpected(mode.error());
    // The sender hashed the recipient's public key into the shared secret, so it is worked out
    // again here. This also checks the length of `own_secret` before dh reads it through a bare
    // pointer.
    auto own_public = public_of(own_secret);
    if (!own_public) return std::unexpected(own_public.error());
    SecretBytes<32> dh_value;
    if (!dh(dh_value.data(), own_secret, enc)) return std::unexpected(HpkeError::BadPublicKey);
    auto shared = shared_secret(dh_value.data(), enc, *own_public);
    return ContextAccess::schedule(*mode, shared, info, psk);
}

}  // namespace hpke
}  // namespace korvo::crypto
