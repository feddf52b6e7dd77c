#pragma once
// Small builders shared by the contact format tests.
#include <cstring>
#include <string>

#include "korvo/contact/card.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/fields.hpp"
#include "korvo/contact/labels.hpp"
#include "korvo/crypto/hpke.hpp"

namespace korvo::contact::test {

inline Bytes hex(std::string_view t) { return *crypto::from_hex(t); }
inline Key32 key32(std::uint8_t fill) {
    Key32 k;
    k.fill(fill);
    return k;
}
inline crypto::SecretBytes<32> secret32(std::uint8_t fill) {
    Key32 k = key32(fill);
    return crypto::SecretBytes<32>(k);
}

/// One party's keys: encryption, signature and hint key from a seed byte.
struct Party {
    crypto::SecretBytes<32> enc_secret;
    Key32 enc_public{};
    SigningKey signing;
    Key32 hint_key{};
    explicit Party(std::uint8_t seed)
        : enc_secret(secret32(seed)),
          enc_public(keys::x25519_public_of(enc_secret)),
          signing(SigningKey::from_seed(key32(static_cast<std::uint8_t>(seed + 1)))),
          hint_key(key32(static_cast<std::uint8_t>(seed + 2))) {}

    CardFields fields(std::string name = "Alice") const {
        CardFields f;
        f.kind = 0;
        f.name = std::move(name);
        f.encryption_key = enc_public;
        f.signature_key = signing.public_key();
        f.hint_key = hint_key;
        f.mailbox = "key@relay.example";
        f.flags = 0;
        f.nonzero = 1;
        f.sequence = 1;
        return f;
    }
    ContactCard card(std::uint8_t network = kMainNetwork, std::string name = "Alice") const {
        return *card::encode_card(network, fields(std::move(name)), signing);
    }
};

/// A random source that repeats one byte: sealing becomes reproducible.
class FillRandom final : public crypto::RandomSource {
  public:
    explicit FillRandom(std::uint8_t b) : b_(b) {}
    void fill(std::span<std::uint8_t> out) override { std::memset(out.data(), b_, out.size()); }

  private:
    std::uint8_t b_;
};

/// Seals arbitrary body bytes the way `envelope::seal` does, so tests can
/// hand the reader bodies no honest sender writes.
inline Bytes seal_raw_body(ByteView body, const Key32& recipient, std::uint8_t network = kMainNetwork,
                           std::uint8_t suite = kSuiteBase) {
    FillRandom rng(7);
    Bytes info(labels::kSeal.begin(), labels::kSeal.end());
    info.push_back(network);
    info.push_back(suite);
    auto s = crypto::hpke::setup_sender(recipient, info, std::nullopt, rng);
    Bytes prefix = {0x89, 'M', 'S', 'E', 1, network, suite, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto ct = s->context.seal(prefix, body);
    Bytes out = prefix;
    out.insert(out.end(), s->enc.begin(), s->enc.end());
    out.insert(out.end(), ct->begin(), ct->end());
    return out;
}

/// The signed message of an envelope body, as the reader checks it.
inline Bytes envelope_signed_message(ByteView prefix, const Key32& recipient, ByteView body) {
    Bytes m(labels::kSealSignature.begin(), labels::kSealSignature.end());
    m.insert(m.end(), prefix.begin(), prefix.end());
    m.insert(m.end(), recipient.begin(), recipient.end());
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

}  // namespace korvo::contact::test
