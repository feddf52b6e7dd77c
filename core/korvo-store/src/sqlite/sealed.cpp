/*
 * Encrypts and authenticates wallet records under a store key with XChaCha20-Poly1305, and derives
 * that key from a secret. The typed functions for private contexts, pairing secrets and pending
 * invoices build associated data from a label and the record's identifiers, pass it to seal or
 * open_sealed, and turn failures into a StoreError for their record kind. Opening needs the same
 * key and identifiers as sealing, so a change to a label or to the order of the fields makes
 * stored records unopenable.
 */
#include "korvo/store/sealed.hpp"

#include <sodium.h>

#include "korvo/crypto/sodium.hpp"

#include <cstring>

#include "korvo/store/store_key.hpp"

namespace korvo::store {

namespace {
void ensure_sodium() { (void)korvo::crypto::sodium_ready(); }

crypto::Bytes labelled(std::string_view label, std::size_t extra) {
    crypto::Bytes out;
    out.reserve(label.size() + extra);
    out.insert(out.end(), label.begin(), label.end());
    return out;
}
}  // namespace

// The result is one version byte, the nonce, then the ciphertext with its tag. With the cipher's
// 24-byte nonce and 16-byte tag that adds 41 bytes, so 100 bytes of plaintext become 141.
std::expected<crypto::Bytes, SealError> seal(const StoreKey& key, crypto::ByteView aad, crypto::ByteView plaintext,
                                             crypto::RandomSource& random) {
    ensure_sodium();
    crypto::Bytes out(kSealOverhead + plaintext.size());
    out[0] = kSealVersion;
    // A nonce must not repeat under one key, so each call asks for new bytes. They are stored
    // unencrypted because opening needs them.
    random.fill(std::span<std::uint8_t>(out.data() + 1, kSealNonceLen));
    unsigned long long clen = 0;
    int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 1 + kSealNonceLen, &clen, plaintext.data(),
                                                        plaintext.size(), aad.data(), aad.size(), nullptr,
                                                        out.data() + 1, key.data());
    // The whole buffer is returned, so the cipher must have filled it exactly; otherwise it is
    // wiped and nothing is handed out.
    if (rc != 0 || clen != plaintext.size() + kSealTagLen) {
        crypto::wipe(std::span<std::uint8_t>(out));
        return std::unexpected(SealError{SealFailure::Encryption, {}});
    }
    return out;
}

std::expected<crypto::SecretVec, OpenFailure> open_sealed(const StoreKey& key, crypto::ByteView aad,
                                                          crypto::ByteView sealed) {
    ensure_sodium();
    // The length test comes first: it guards the read of sealed[0] and keeps the subtractions
    // below from wrapping. Input of exactly kSealOverhead bytes passes and stands for an empty
    // plaintext.
    if (sealed.size() < kSealOverhead || sealed[0] != kSealVersion) {
        return std::unexpected(OpenFailure::Malformed);
    }
    crypto::SecretVec plain(crypto::Bytes(sealed.size() - kSealOverhead));
    unsigned long long mlen = 0;
    const std::uint8_t* nonce = sealed.data() + 1;
    const std::uint8_t* body = sealed.data() + 1 + kSealNonceLen;
    std::size_t body_len = sealed.size() - 1 - kSealNonceLen;
    int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &mlen, nullptr, body, body_len, aad.data(),
                                                        aad.size(), nonce, key.data());
    // A wrong key, other associated data and altered bytes all end here and cannot be told apart.
    if (rc != 0) return std::unexpected(OpenFailure::Authentication);
    return plain;
}

// Ties the sealed bytes to their slate and participant: bytes copied to another participant's row
// fail authentication. The 17 is a 16-byte slate id plus the participant byte.
crypto::Bytes private_context_aad(const SlateId& slate_id, std::uint8_t participant) {
    auto out = labelled(kPrivateContextLabel, 17);
    out.insert(out.end(), slate_id.begin(), slate_id.end());
    out.push_back(participant);
    return out;
}

crypto::Bytes pairing_aad(const PairingId& pairing_id, const InviteId& invite_id) {
    auto out = labelled(kPairingLabel, 24);
    out.insert(out.end(), pairing_id.begin(), pairing_id.end());
    out.insert(out.end(), invite_id.begin(), invite_id.end());
    return out;
}

// The sender key varies in length, so it goes last, where its start stays fixed by the fields
// before it.
crypto::Bytes pending_invoice_aad(const SlateId& slate_id, std::string_view sender_key) {
    auto out = labelled(kPendingInvoiceLabel, 16 + sender_key.size());
    out.insert(out.end(), slate_id.begin(), slate_id.end());
    out.insert(out.end(), sender_key.begin(), sender_key.end());
    return out;
}

namespace {
StoreError seal_error(const SealError& e, RecordKind record) {
    if (e.failure == SealFailure::Randomness) return StoreError::randomness(e.cause);
    if (record == RecordKind::Context) return StoreError::context_unsealable();
    return StoreError::unsealable(record);
}
// Malformed is tested before the record kind, so a context with a bad header is reported as
// corrupt, not as undecryptable.
StoreError open_error(OpenFailure f, RecordKind record) {
    if (f == OpenFailure::Malformed) return StoreError::corrupt(record, "sealed bytes");
    if (record == RecordKind::Context) return StoreError::context_undecryptable();
    return StoreError::undecryptable(record);
}
}  // namespace

std::expected<crypto::Bytes, StoreError> seal_private_context(const StoreKey& key, crypto::RandomSource& random,
                                                              const SlateId& slate_id, std::uint8_t participant,
                                                              crypto::ByteView plaintext) {
    auto s = seal(key, private_context_aad(slate_id, participant), plaintext, random);
    if (!s) return std::unexpected(seal_error(s.error(), RecordKind::Context));
    return std::move(*s);
}

std::expected<crypto::SecretVec, StoreError> open_private_context(const StoreKey& key, const SlateId& slate_id,
                                                                  std::uint8_t participant, crypto::ByteView sealed) {
    auto p = open_sealed(key, private_context_aad(slate_id, participant), sealed);
    if (!p) return std::unexpected(open_error(p.error(), RecordKind::Context));
    return std::move(*p);
}

std::expected<crypto::Bytes, StoreError> seal_pairing_secrets(const StoreKey& key, crypto::RandomSource& random,
                                                              const PairingId& pairing_id, const InviteId& invite_id,
                                                              const PairingSecrets& secrets) {
    // Each secret takes 17 bytes, a presence flag and 16 bytes of data, so the third entry starts
    // at byte 34. An absent secret writes nothing and relies on the buffer starting out zeroed,
    // since the reader takes flag 0 as absent.
    crypto::SecretBytes<kPairingSecretsLen> plain;
    for (std::size_t i = 0; i < secrets.size(); ++i) {
        std::uint8_t* entry = plain.data() + i * 17;
        if (secrets[i]) {
            entry[0] = 1;
            std::memcpy(entry + 1, secrets[i]->data(), 16);
        }
    }
    auto s = seal(key, pairing_aad(pairing_id, invite_id), plain.view(), random);
    if (!s) return std::unexpected(seal_error(s.error(), RecordKind::PendingPairing));
    return std::move(*s);
}

std::expected<PairingSecrets, StoreError> open_pairing_secrets(const StoreKey& key, const PairingId& pairing_id,
                                                               const InviteId& invite_id, crypto::ByteView sealed) {
    auto p = open_sealed(key, pairing_aad(pairing_id, invite_id), sealed);
    if (!p) return std::unexpected(open_error(p.error(), RecordKind::PendingPairing));
    // Authentication does not prove the length, and the loop below reads at fixed offsets, so the
    // size is checked first.
    if (p->size() != kPairingSecretsLen) {
        return std::unexpected(StoreError::corrupt(RecordKind::PendingPairing, "secrets"));
    }
    PairingSecrets out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t* entry = p->data() + i * 17;
        // Flags other than 0 and 1 are refused instead of being read as present.
        if (entry[0] > 1) return std::unexpected(StoreError::corrupt(RecordKind::PendingPairing, "secrets"));
        if (entry[0] == 1) out[i] = crypto::SecretBytes<16>(crypto::ByteView(entry + 1, 16));
    }
    return out;
}

std::expected<crypto::Bytes, StoreError> seal_pending_invoice(const StoreKey& key, crypto::RandomSource& random,
                                                              const SlateId& slate_id, std::string_view sender_key,
                                                              crypto::ByteView plaintext) {
    auto s = seal(key, pending_invoice_aad(slate_id, sender_key), plaintext, random);
    if (!s) return std::unexpected(seal_error(s.error(), RecordKind::PendingInvoice));
    return std::move(*s);
}

std::expected<crypto::SecretVec, StoreError> open_pending_invoice(const StoreKey& key, const SlateId& slate_id,
                                                                  std::string_view sender_key,
                                                                  crypto::ByteView sealed) {
    auto p = open_sealed(key, pending_invoice_aad(slate_id, sender_key), sealed);
    if (!p) return std::unexpected(open_error(p.error(), RecordKind::PendingInvoice));
    return std::move(*p);
}

// The secret is the key of a BLAKE2b hash over a fixed label, so the same secret gives the same
// store key each time.
std::optional<StoreKey> derive_store_key_from(crypto::ByteView secret) {
    ensure_sodium();
    StoreKey key;
    // An empty secret must be refused because libsodium would then hash without a key, and the
    // result would depend on the label alone. The upper bound is the longest key the hash takes,
    // 64 bytes.
    if (secret.empty() || secret.size() > crypto_generichash_KEYBYTES_MAX) return std::nullopt;
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(kStoreKeyLabel.data()),
                       kStoreKeyLabel.size(), secret.data(), secret.size());
    return key;
}

StoreKey derive_store_key(const keychain::Seed& seed) {
    // A seed holds 16 to 32 bytes, always inside the key range.
    return *derive_store_key_from(seed.view());
}

}  // namespace korvo::store
