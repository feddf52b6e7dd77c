// Sealing texts to relay addresses, opening delivered frames, and the text
// and address signatures.
#include "korvo/murabox/seal.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "korvo/crypto/hash.hpp"
#include "korvo/murabox/constants.hpp"
#include "utf8.hpp"

namespace korvo::murabox {
namespace {

using K = RelayMessageError::Kind;

// The view borrows the characters, so it is good only while the string behind s lives. The callers
// below hash or copy from it within the same expression.
crypto::ByteView bytes_of(std::string_view s) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The length is checked before anything is decoded: an even count of hex digits, between twice the
// shortest and twice the longest DER form. A wrong length, a digit that is not hex and bytes that
// are no DER signature all give nullopt, so callers cannot tell these apart.
std::optional<crypto::EcdsaSignature> signature_of_hex(std::string_view hex) {
    if (hex.size() % 2 != 0 || hex.size() < 2 * crypto::kEcdsaDerMin || hex.size() > 2 * crypto::kEcdsaDerMax)
        return std::nullopt;
    auto der = crypto::from_hex(hex);
    if (!der) return std::nullopt;
    auto sig = crypto::ecdsa_signature_from_der(*der);
    if (!sig) return std::nullopt;
    return *sig;
}

// An all-zero digest is refused before the signature is looked at, because an ECDSA equation over
// a zero message can be met without the secret key.
bool verify_digest(const crypto::PublicKey& key, const crypto::Message32& digest, std::string_view signature_hex) {
    if (std::all_of(digest.begin(), digest.end(), [](std::uint8_t b) { return b == 0; })) return false;
    auto sig = signature_of_hex(signature_hex);
    return sig && crypto::ecdsa_verify(*sig, digest, key).has_value();
}

// Hashes tag, tag, data, where tag is the SHA-256 of the label; the two tags take the 64 reserved
// bytes, so 10 bytes of data make a 74-byte input. The label keeps these signatures apart from
// those of sign_text, which hash the bare text. Signing and verifying must both go through here.
crypto::Message32 address_digest(crypto::ByteView data) {
    const auto tag = crypto::sha256(bytes_of(kAddressSignatureLabel));
    crypto::Bytes buf;
    buf.reserve(64 + data.size());
    buf.insert(buf.end(), tag.begin(), tag.end());
    buf.insert(buf.end(), tag.begin(), tag.end());
    buf.insert(buf.end(), data.begin(), data.end());
    return crypto::sha256(buf);
}

}  // namespace

namespace seal {

// The signature covers the exact bytes of the text: JSON written again with other spacing or key
// order no longer verifies. The hex is of the DER form, so its length varies from one signature to
// the next.
std::expected<std::string, crypto::CryptoError> sign_text(std::string_view text, const crypto::SecretKey& key) {
    auto sig = crypto::ecdsa_sign(crypto::sha256(bytes_of(text)), key);
    if (!sig) return std::unexpected(sig.error());
    return crypto::to_hex(sig->der());
}

bool verify_text(const crypto::PublicKey& key, std::string_view text, std::string_view signature_hex) {
    return verify_digest(key, crypto::sha256(bytes_of(text)), signature_hex);
}

// Both ends reach the same key: seal_message passes the receiver's public key with the sender's
// secret, open_slate the sender's public key with the receiver's secret. The salt travels with the
// message and sets its key apart from other messages between the same pair.
std::expected<crypto::SecretBytes<32>, RelayMessageError> message_key(const crypto::PublicKey& other,
                                                                      const crypto::SecretKey& own,
                                                                      const std::array<std::uint8_t, 8>& salt) {
    auto x = crypto::shared_x(other, own);
    if (!x) return std::unexpected(RelayMessageError{.kind = K::Key, .key = x.error()});
    crypto::SecretBytes<32> shared(*x);
    // The secret now lives in shared; without this wipe the plain array would leave a second copy
    // in memory.
    crypto::wipe(std::span<std::uint8_t>(*x));
    crypto::SecretBytes<32> key;
    // The shared bytes serve as the password with their length given as 32, so a zero byte among
    // them does not cut it short. OpenSSL reports success as 1.
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(shared.data()), 32, salt.data(), static_cast<int>(salt.size()),
                          kMessageKeyIterations, EVP_sha512(), 32, key.data()) != 1)
        return std::unexpected(
            RelayMessageError{.kind = K::Key, .key = crypto::CryptoError::of(crypto::CryptoErrorKind::Backend)});
    return key;
}

// The ordered JSON type keeps the keys in the order they are set here, and the signature is made
// over this text, so reordering the lines changes what is signed. A missing port is written as
// null, not left out.
std::string message_json_text(const SealedMessage& m) {
    nlohmann::ordered_json dest;
    dest["public_key"] = m.public_key;
    dest["domain"] = m.domain;
    dest["port"] = m.port ? nlohmann::ordered_json(*m.port) : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json j;
    j["destination"] = std::move(dest);
    j["encrypted_message"] = crypto::to_hex(m.ciphertext);
    j["salt"] = crypto::to_hex(m.salt);
    j["nonce"] = crypto::to_hex(m.nonce);
    return j.dump();
}

std::expected<std::string, RelayMessageError> open_slate(const SlateFrame& frame,
                                                         const transport::RelayIdentity& identity,
                                                         transport::RelayNetwork network) {
    auto sender = transport::address::parse_address(frame.from, network);
    if (!sender) return std::unexpected(RelayMessageError{.kind = K::Sender, .address = sender.error()});
    auto sig = signature_of_hex(frame.signature);
    const auto sig_failure = RelayMessageError{
        .kind = K::Signature, .key = crypto::CryptoError::of(crypto::CryptoErrorKind::InvalidSignature)};
    if (!sig) return std::unexpected(sig_failure);
    // The signature is checked over the text as it arrived, before its JSON is read, so the steps
    // below work only on what the sender signed.
    if (!verify_digest(sender->key, crypto::sha256(bytes_of(frame.str)), frame.signature))
        return std::unexpected(sig_failure);
    auto m = read_message_json(frame.str);
    if (!m) return std::unexpected(m.error());
    if (m->public_key != transport::address::address_key_text(identity.address()))
        return std::unexpected(RelayMessageError{.kind = K::NotAddressedToUs});
    auto key = message_key(sender->key, identity.secret_key(), m->salt);
    if (!key) return std::unexpected(key.error());
    crypto::SecretVec plain(crypto::Bytes(m->ciphertext.size() - kTagLen));
    unsigned long long plain_len = 0;
    // No additional data is passed, so the tag covers the ciphertext alone; the destination fields
    // are covered by the signature checked above. A nonzero result means the tag did not match.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &plain_len, nullptr, m->ciphertext.data(),
                                                  m->ciphertext.size(), nullptr, 0, m->nonce.data(), key->data()) != 0)
        return std::unexpected(RelayMessageError{.kind = K::Decryption});
    const crypto::ByteView out(plain.data(), static_cast<std::size_t>(plain_len));
    if (!detail::valid_utf8(std::string_view(reinterpret_cast<const char*>(out.data()), out.size())))
        return std::unexpected(RelayMessageError{.kind = K::NotUtf8});
    return std::string(out.begin(), out.end());
}

// Gives the signature itself, while verify_address_message takes hex of the DER form: the caller
// does that encoding.
std::expected<crypto::EcdsaSignature, crypto::CryptoError> sign_address_message(crypto::ByteView data,
                                                                                const crypto::SecretKey& key) {
    return crypto::ecdsa_sign(address_digest(data), key);
}

bool verify_address_message(const crypto::PublicKey& key, crypto::ByteView data, std::string_view signature_hex) {
    return verify_digest(key, address_digest(data), signature_hex);
}

}  // namespace seal

namespace client {

std::expected<SealedText, MuraboxError> seal_message(std::string_view plain, const transport::RelayAddress& destination,
                                                     const transport::RelayIdentity& identity, RandomSource& random) {
    SealedMessage m;
    // A random source that throws becomes a Randomness error, so no message goes out with an
    // unfilled salt or nonce.
    try {
        random.fill(m.salt);
        random.fill(m.nonce);
    } catch (const std::exception& e) {
        return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Randomness, e.what()));
    }
    auto key = seal::message_key(destination.key, identity.secret_key(), m.salt);
    if (!key) return std::unexpected(MuraboxError::of_message(key.error()));
    m.public_key = transport::address::address_key_text(destination);
    m.domain = destination.domain;
    m.port = destination.port;
    // The sealed text's size is known before encrypting: refuse what the
    // receiver could never read.
    m.ciphertext.assign(plain.size() + kTagLen, 0);
    // The ciphertext is still zeros but has its final length, and hex takes two characters a byte
    // whatever the bytes are: 100 bytes of plain text give 2 * (100 + kTagLen) digits. The length
    // measured here is therefore that of the final text.
    const auto expected_len = seal::message_json_text(m).size();
    if (expected_len > kMaxMessageJsonLen)
        return std::unexpected(MuraboxError::of_message(
            RelayMessageError{.kind = K::TooLong, .actual = expected_len, .expected = kMaxMessageJsonLen}));
    unsigned long long len = 0;
    if (crypto_aead_chacha20poly1305_ietf_encrypt(m.ciphertext.data(), &len,
                                                  reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                                                  nullptr, 0, nullptr, m.nonce.data(), key->data()) != 0)
        return std::unexpected(MuraboxError::of_message(RelayMessageError{.kind = K::Encryption}));
    // Written anew, since the text measured above held zeros. The very string that is signed is
    // the one returned.
    auto text = seal::message_json_text(m);
    auto sig = seal::sign_text(text, identity.secret_key());
    if (!sig)
        return std::unexpected(MuraboxError::of_message(RelayMessageError{.kind = K::Signature, .key = sig.error()}));
    return SealedText{std::move(text), std::move(*sig)};
}

}  // namespace client
}  // namespace korvo::murabox
