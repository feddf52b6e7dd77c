/*
 * Builds, opens and armors sealed envelopes: a clear header with a short hint, an HPKE ciphertext
 * holding tagged fields, and an optional signature inside the encryption. On the receiving side
 * parse_header comes first and yields views into the caller's buffer, which must outlive the
 * HeaderView. The opening functions are layered on it: open decrypts, decode_body checks the
 * fields and the signature, and the wrappers add rules on suite, signer and message type. Sender
 * and receiver must build the info, the header prefix and the signed bytes identically, or opening
 * fails.
 */
#include "korvo/contact/envelope.hpp"

#include <cstring>

#include "korvo/contact/fields.hpp"
#include "korvo/contact/labels.hpp"
#include "korvo/contact/text.hpp"
#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/hpke.hpp"
#include "korvo/crypto/text.hpp"
#include "record.hpp"

namespace korvo::contact {
namespace {

ByteView label(std::string_view s) { return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

constexpr std::uint8_t kMagic[4] = {0x89, 'M', 'S', 'E'};
constexpr std::uint8_t kVersion = 1;

// Network and suite go into the HPKE key setup, so an envelope whose header bytes for them were
// altered derives other keys and does not open.
Bytes info_for(std::uint8_t network, std::uint8_t suite) {
    Bytes info(labels::kSeal.begin(), labels::kSeal.end());
    info.push_back(network);
    info.push_back(suite);
    return info;
}

// Covers the header prefix and the recipient key as well as the fields, so a body signed for one
// recipient does not verify when it is sealed to another. The leading label keeps these signatures
// apart from other uses of the same key.
Bytes signed_message(ByteView prefix, const Key32& recipient, ByteView body_before_signature) {
    Bytes m(labels::kSealSignature.begin(), labels::kSealSignature.end());
    m.insert(m.end(), prefix.begin(), prefix.end());
    m.insert(m.end(), recipient.begin(), recipient.end());
    m.insert(m.end(), body_before_signature.begin(), body_before_signature.end());
    return m;
}

// Needs at least 8 bytes of input; the callers here pass 32-byte digests.
Hint first8(ByteView b) {
    Hint h{};
    std::memcpy(h.data(), b.data(), 8);
    return h;
}

}  // namespace

// Enum values 0 to 6 become bytes 1 to 7, and value 7 jumps to 64. type_of_byte is the inverse:
// byte 7 gives value 6, byte 8 gives nothing. Reordering the enum would change the wire format.
std::uint8_t type_byte(MessageType t) noexcept {
    auto i = static_cast<std::uint8_t>(t);
    return i == 7 ? 64 : static_cast<std::uint8_t>(i + 1);
}

std::optional<MessageType> type_of_byte(std::uint8_t b) noexcept {
    if (b >= 1 && b <= 7) return static_cast<MessageType>(b - 1);
    if (b == 64) return MessageType::Extended;
    return std::nullopt;
}

// The card itself decides whether its envelopes carry a constant hint or one that changes with
// each envelope.
SealHint SealHint::for_card(const ContactCard& c) {
    auto [fixed_hint, key] = c.flags_and_keys();
    return fixed_hint ? SealHint::fixed(key) : SealHint::keyed(key);
}

namespace hints {

// Depends on the encapsulated key, which is new for each seal, so the hint changes every time. A
// holder of the key can recompute it from the clear header alone.
Hint keyed(const Key32& key, const Key32& enc) { return first8(crypto::hmac_sha256(key, enc).view()); }

// Takes no encapsulated key, so all envelopes for the same value carry the same hint.
Hint fixed(const Key32& value) {
    Bytes m(labels::kFixedHint.begin(), labels::kFixedHint.end());
    m.insert(m.end(), value.begin(), value.end());
    return first8(crypto::sha256(m));
}

// The HMAC key is a hash of the recipient's public key, so no key from a card is needed.
Hint reply(const Key32& recipient, const Key32& enc) {
    Bytes m(labels::kReplyHint.begin(), labels::kReplyHint.end());
    m.insert(m.end(), recipient.begin(), recipient.end());
    auto k = crypto::sha256(m);
    return first8(crypto::hmac_sha256(k, enc).view());
}

Hint compute(const SealHint& h, const Key32& recipient, const Key32& enc) {
    switch (h.kind) {
        case SealHint::Kind::Keyed: return keyed(h.key, enc);
        case SealHint::Kind::Fixed: return fixed(h.key);
        case SealHint::Kind::Reply: return reply(recipient, enc);
        case SealHint::Kind::Given: return h.given;
    }
    // Reached only if kind holds a value outside the enumerators.
    return h.given;
}

}  // namespace hints

namespace envelope {

// Leaves the enclosing function with the error of a failed step. The do-while form makes it a
// single statement, so it can follow an if without braces.
#define KORVO_TRY(expr)                                                \
    do {                                                               \
        if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
    } while (0)

// The order matters: the key setup yields enc, the hint may need enc, the signature covers the
// finished header prefix, and encryption authenticates that same prefix. A signer and a private
// key are each optional and independent of one another.
std::expected<Bytes, SealError> seal(std::uint8_t network, ByteView recipient, const SealHint& hint,
                                     const EnvelopeContents& c, const SigningKey* signer, const Key32* private_key,
                                     crypto::RandomSource& random) {
    if (c.sender_card) {
        if (c.sender_card->network != network) return std::unexpected(SealError(SealErrorKind::CardNetwork));
        // decode_body refuses a signed envelope whose card names another key, so the mismatch is
        // caught before anything is sealed.
        if (signer && signer->public_key() != c.sender_card->fields.signature_key)
            return std::unexpected(SealError(SealErrorKind::SigKeyMismatch));
    }
    // The copy below reads exactly 32 bytes.
    if (recipient.size() != 32) return std::unexpected(SealError(SealErrorKind::Encapsulation));
    Key32 recipient_key;
    std::memcpy(recipient_key.data(), recipient.data(), 32);
    const std::uint8_t suite = private_key ? kSuitePrivate : kSuiteBase;
    std::optional<crypto::hpke::Psk> psk;
    if (private_key) psk = crypto::hpke::Psk{*private_key, label(labels::kPrivateSlot)};
    auto setup = crypto::hpke::setup_sender(recipient, info_for(network, suite), psk, random);
    if (!setup) return std::unexpected(SealError(SealErrorKind::Encapsulation));

    // The prefix is 16 bytes: four of magic, then version, network, suite and flags, then the
    // 8-byte hint. parse_header reads them at these offsets.
    Bytes prefix(kMagic, kMagic + 4);
    prefix.push_back(kVersion);
    prefix.push_back(network);
    prefix.push_back(suite);
    // The flags byte; parse_header rejects anything but 0.
    prefix.push_back(0);
    auto h = hints::compute(hint, recipient_key, setup->enc);
    prefix.insert(prefix.end(), h.begin(), h.end());

    fields::Writer w;
    KORVO_TRY(w.put_byte(1, type_byte(c.type)));
    KORVO_TRY(w.put(2, c.payload));
    if (c.answer_key) KORVO_TRY(w.put(3, *c.answer_key));
    // Kinds 0 to 4 travel as 1 to 5, and decode_body subtracts the 1 again.
    if (c.kind) KORVO_TRY(w.put_byte(4, static_cast<std::uint8_t>(*c.kind + 1)));
    if (c.text) KORVO_TRY(w.put(5, record::text_bytes(*c.text)));
    if (c.stamp) KORVO_TRY(w.put_u64(6, *c.stamp));
    if (c.sender_card) KORVO_TRY(w.put(7, c.sender_card->bytes));
    if (signer) KORVO_TRY(w.put(8, signer->public_key()));
    if (c.extension) KORVO_TRY(w.put_u64(128, *c.extension));
    if (signer) {
        // Signs the fields written so far, so the signature has to be the last field; one added
        // after it would not be covered.
        auto sig = signer->sign(signed_message(prefix, recipient_key, w.bytes()));
        KORVO_TRY(w.put(255, sig));
    }
    // Refused before encrypting: the size is known from the body.
    const std::size_t size = limits::kHeader + w.bytes().size() + crypto::hpke::kTagLen;
    if (size > limits::kEnvelope) return std::unexpected(SealError(SealErrorKind::TooLarge, size, limits::kEnvelope));
    // The prefix is passed as associated data: it stays readable, but changing even one hint byte
    // makes decryption fail.
    auto ct = setup->context.seal(prefix, w.bytes());
    if (!ct) return std::unexpected(SealError(SealErrorKind::Encryption));
    Bytes out = std::move(prefix);
    out.insert(out.end(), setup->enc.begin(), setup->enc.end());
    out.insert(out.end(), ct->begin(), ct->end());
    return out;
}

// Needs no key, so malformed input and envelopes for the other network are turned away before any
// decryption. The first length checks come before any byte is indexed.
std::expected<HeaderView, ContactError> parse_header(ByteView b, std::uint8_t network) {
    if (b.size() > limits::kEnvelope) return std::unexpected(ContactError::oversized(limits::kEnvelope, b.size()));
    if (b.size() < limits::kHeader) return bad(CodecErrorKind::Truncated);
    if (std::memcmp(b.data(), kMagic, 4) != 0) return bad(CodecErrorKind::Magic);
    // Version 0 is malformed, while 2 and above are reported as newer. This precedes the later
    // fields, whose meaning a newer version might change.
    if (b[4] == 0) return bad(CodecErrorKind::Version, 0);
    if (b[4] >= 2) return std::unexpected(ContactError::newer(b[4]));
    // A byte above 1 names no network at all; 0 or 1 that differs from ours is a well-formed
    // envelope for the other network.
    if (b[5] > 1) return bad(CodecErrorKind::Network, b[5]);
    if (b[5] != network) return std::unexpected(ContactError(ContactErrorKind::WrongNetwork));
    if (b[6] != kSuiteBase && b[6] != kSuitePrivate) return std::unexpected(ContactError::suite(b[6]));
    if (b[7] != 0) return bad(CodecErrorKind::Flags, b[7]);
    // Even an empty body encrypts to a full tag, so anything shorter cannot be complete.
    if (b.size() < limits::kHeader + crypto::hpke::kTagLen) return bad(CodecErrorKind::Truncated);
    HeaderView v;
    // Hint and enc are copied out, but bytes, prefix and ciphertext still point into the input.
    v.bytes = b;
    v.prefix = b.first(16);
    std::memcpy(v.hint.data(), b.data() + 8, 8);
    std::memcpy(v.enc.data(), b.data() + 16, 32);
    v.ciphertext = b.subspan(limits::kHeader);
    v.suite = b[6];
    v.network = b[5];
    return v;
}

namespace {

// Runs only on decrypted data. The recipient's public key is passed in because it is part of the
// signed bytes. The signature is checked last, when the sender card is decoded and can be compared
// with the signer.
std::expected<EnvelopeContents, ContactError> decode_body(ByteView body, const HeaderView& h, const Key32& own_public) {
    auto split = fields::split(body, 8, 255);
    if (!split) return std::unexpected(ContactError(split.error()));
    const auto& l = *split;
    EnvelopeContents c;
    auto type = record::byte_field(l, 1);
    if (!type) return std::unexpected(type.error());
    auto t = type_of_byte(*type);
    if (!t) return bad(CodecErrorKind::FieldValue, 1);
    c.type = *t;
    auto payload = fields::required(l, 2);
    if (!payload) return std::unexpected(payload.error());
    c.payload.assign(payload->begin(), payload->end());
    if (const auto* f = l.find(3)) {
        if (f->value.size() != 32) return bad(CodecErrorKind::FieldLength, 3);
        auto k = keys::x25519_public(f->value);
        if (!k) return bad(CodecErrorKind::FieldValue, 3);
        c.answer_key = *k;
    }
    if (const auto* f = l.find(4)) {
        if (f->value.size() != 1) return bad(CodecErrorKind::FieldLength, 4);
        if (f->value[0] < 1 || f->value[0] > 5) return bad(CodecErrorKind::FieldValue, 4);
        c.kind = static_cast<std::uint8_t>(f->value[0] - 1);
    }
    if (const auto* f = l.find(5)) {
        auto s = record::as_text(f->value);
        // decode_text serves only as a test here; the text is kept as it was received.
        if (!text::valid_utf8(s) || !decode_text(s)) return bad(CodecErrorKind::FieldValue, 5);
        c.text = std::move(s);
    }
    if (const auto* f = l.find(6)) {
        if (f->value.size() != 8) return bad(CodecErrorKind::FieldLength, 6);
        c.stamp = crypto::get_u64_be(f->value.data());
    }
    if (const auto* f = l.find(7)) {
        auto card = card::decode_card(f->value, h.network);
        if (!card) return std::unexpected(card.error());
        c.sender_card = std::move(*card);
    }
    // Any other extension tag or length is ignored instead of failing the envelope.
    if (l.extension && l.extension->tag == 128 && l.extension->value.size() == 8)
        c.extension = crypto::get_u64_be(l.extension->value.data());
    // A key in field 8 proves nothing by itself. It reaches c.signer only after a signature has
    // verified, so an envelope with field 8 but no signature counts as unsigned.
    std::optional<Key32> signer_key;
    if (const auto* f = l.find(8)) {
        if (f->value.size() != 32) return bad(CodecErrorKind::FieldLength, 8);
        Key32 k;
        std::memcpy(k.data(), f->value.data(), 32);
        signer_key = k;
    }
    if (l.signature) {
        if (l.signature->size() != 64) return bad(CodecErrorKind::FieldLength, 255);
        if (!signer_key) return bad(CodecErrorKind::MissingField, 8);
        if (!keys::ed25519_public(*signer_key)) return std::unexpected(ContactError(ContactErrorKind::WeakSigKey));
        // signed_len ends the span where the signature field begins, which matches the bytes seal
        // had written when it signed.
        if (!keys::verify(*signer_key, signed_message(h.prefix, own_public, body.first(l.signed_len)), *l.signature))
            return std::unexpected(ContactError(ContactErrorKind::BadSignature));
        if (c.sender_card && c.sender_card->fields.signature_key != *signer_key)
            return bad(CodecErrorKind::FieldValue, 7);
        c.signer = signer_key;
    }
    return c;
}

}  // namespace

// A wrong key, a wrong private key and damaged data all give CannotOpen. The suite comes from the
// header and is not compared with psk here; open_base and open_private do that first.
std::expected<EnvelopeContents, ContactError> open(const HeaderView& h, const crypto::SecretBytes<32>& own,
                                                   const Key32* psk) {
    std::optional<crypto::hpke::Psk> mode;
    // The same slot label as in seal, since it takes part in the key setup.
    if (psk) mode = crypto::hpke::Psk{*psk, label(labels::kPrivateSlot)};
    auto ctx = crypto::hpke::setup_receiver(h.enc, own.view(), info_for(h.network, h.suite), mode);
    if (!ctx) return std::unexpected(ContactError(ContactErrorKind::CannotOpen));
    auto body = ctx->open(h.prefix, h.ciphertext);
    if (!body) return std::unexpected(ContactError(ContactErrorKind::CannotOpen));
    crypto::SecretVec plain(std::move(*body));
    return decode_body(plain.view(), h, keys::x25519_public_of(own));
}

std::expected<EnvelopeContents, ContactError> open_base(const HeaderView& h, const crypto::SecretBytes<32>& own) {
    if (h.suite != kSuiteBase) return std::unexpected(ContactError(ContactErrorKind::CannotOpen));
    return open(h, own, nullptr);
}

std::expected<EnvelopeContents, ContactError> open_private(const HeaderView& h, const crypto::SecretBytes<32>& own,
                                                           const Key32& private_key) {
    if (h.suite != kSuitePrivate) return std::unexpected(ContactError(ContactErrorKind::CannotOpen));
    return open(h, own, &private_key);
}

// Pairing replies and confirmations may arrive unsigned; from_contact demands a signature for
// every other type.
bool changes_state(MessageType type) noexcept {
    return type != MessageType::PairingReply && type != MessageType::PairingConfirm;
}

namespace {
// decode_body only proves that the envelope was signed by the key it carries. The comparison here
// ties that key to the known contact, and a different one is reported as KeyChanged rather than as
// a bad signature.
std::expected<EnvelopeContents, ContactError> from_contact(std::expected<EnvelopeContents, ContactError> c,
                                                           const Key32& contact_key) {
    if (!c) return c;
    if (c->signer) {
        if (!crypto::equal_ct(*c->signer, contact_key))
            return std::unexpected(ContactError(ContactErrorKind::KeyChanged));
    } else if (changes_state(c->type)) {
        return bad(CodecErrorKind::Unsigned, type_byte(c->type));
    }
    return c;
}
}  // namespace

std::expected<EnvelopeContents, ContactError> open_from_contact(const HeaderView& h, const crypto::SecretBytes<32>& own,
                                                                const Key32& contact_key) {
    return from_contact(open_base(h, own), contact_key);
}

std::expected<EnvelopeContents, ContactError> open_private_from_contact(const HeaderView& h,
                                                                        const crypto::SecretBytes<32>& own,
                                                                        const Key32& private_key,
                                                                        const Key32& contact_key) {
    return from_contact(open_private(h, own, private_key), contact_key);
}

std::expected<Bytes, ContactError> expect_type(const EnvelopeContents& c, MessageType type) {
    if (c.type != type) return bad(CodecErrorKind::FieldValue, 1);
    return c.payload;
}

// Stricter than open_from_contact: a signature is required whatever the type, even for the two
// that may otherwise be unsigned.
std::expected<Bytes, ContactError> open_typed(const HeaderView& h, const crypto::SecretBytes<32>& own, MessageType type,
                                              const Key32& contact_key) {
    auto c = open_from_contact(h, own, contact_key);
    if (!c) return std::unexpected(c.error());
    if (!c->signer) return bad(CodecErrorKind::Unsigned, type_byte(c->type));
    return expect_type(*c, type);
}

// A reply must be unsigned; one that carries a valid signature is refused.
std::expected<Bytes, ContactError> open_reply(const HeaderView& h, const crypto::SecretBytes<32>& own) {
    auto c = open_base(h, own);
    if (!c) return std::unexpected(c.error());
    auto payload = expect_type(*c, MessageType::PairingReply);
    if (!payload) return payload;
    if (c->signer) return bad(CodecErrorKind::Signed, 3);
    return payload;
}

// The private key for opening is the hash of a label and the shared secret, not the secret itself.
// The payload begins with a 32-byte value and the rest is returned apart: 40 bytes give the value
// and 8 more, exactly 32 give an empty rest.
std::expected<std::pair<Key32, Bytes>, ContactError> open_private_reply(const HeaderView& h,
                                                                        const crypto::SecretBytes<32>& own,
                                                                        const Key32& private_secret) {
    Bytes m(labels::kPrivateReply.begin(), labels::kPrivateReply.end());
    m.insert(m.end(), private_secret.begin(), private_secret.end());
    const Key32 psk = crypto::sha256(m);
    // The buffer holds a copy of the secret, so it is overwritten once hashed.
    crypto::wipe(m.data(), m.size());
    auto c = open_private(h, own, psk);
    if (!c) return std::unexpected(c.error());
    auto payload = expect_type(*c, MessageType::PairingReply);
    if (!payload) return std::unexpected(payload.error());
    if (c->signer) return bad(CodecErrorKind::Signed, 3);
    if (payload->size() < 32) return bad(CodecErrorKind::Truncated);
    Key32 value;
    std::memcpy(value.data(), payload->data(), 32);
    return std::pair{value, Bytes(payload->begin() + 32, payload->end())};
}

// Two forms are told apart by length. A single byte must be unsigned and is returned without
// looking at its value; anything else must be signed and carry a card. A null private_key selects
// the base suite.
std::expected<Bytes, ContactError> open_confirm(const HeaderView& h, const crypto::SecretBytes<32>& own,
                                                const Key32* private_key) {
    auto c = private_key ? open_private(h, own, *private_key) : open_base(h, own);
    if (!c) return std::unexpected(c.error());
    auto payload = expect_type(*c, MessageType::PairingConfirm);
    if (!payload) return payload;
    if (payload->size() == 1) {
        if (c->signer) return bad(CodecErrorKind::Signed, 4);
        return payload;
    }
    if (!c->signer) return bad(CodecErrorKind::Unsigned, 4);
    // An acceptance carries the inviter's card after the 16-byte invite id;
    // its signer must be that card's key.
    if (payload->size() < 18 || payload->back() != 1) return bad(CodecErrorKind::Body);
    // Leaves out the 16-byte id and the final byte: a payload of 200 bytes has a card of 183, at
    // offsets 16 to 198. The minimum of 18 above keeps this length at 1 or more.
    auto card = card::decode_card(ByteView(*payload).subspan(16, payload->size() - 17), h.network);
    if (!card) return std::unexpected(card.error());
    if (!crypto::equal_ct(card->fields.signature_key, *c->signer))
        return std::unexpected(ContactError(ContactErrorKind::BadSignature));
    return payload;
}

// The new card must keep the contact's signature key, so an update can change other fields but not
// that key. An undecodable card and a changed key give the same error.
std::expected<ContactCard, ContactError> open_card_update(const HeaderView& h, const crypto::SecretBytes<32>& own,
                                                          const Key32& contact_key) {
    auto payload = open_typed(h, own, MessageType::CardUpdate, contact_key);
    if (!payload) return std::unexpected(payload.error());
    auto card = card::decode_card(*payload, h.network);
    if (!card || !crypto::equal_ct(card->fields.signature_key, contact_key)) return bad(CodecErrorKind::Body);
    return card;
}

std::expected<std::pair<std::uint32_t, Key32>, ContactError> open_key_check_request(const HeaderView& h,
                                                                                    const crypto::SecretBytes<32>& own,
                                                                                    const Key32& contact_key) {
    auto payload = open_typed(h, own, MessageType::KeyCheck, contact_key);
    if (!payload) return std::unexpected(payload.error());
    // Exactly 4 bytes of big-endian number followed by a 32-byte value.
    if (payload->size() != 36) return bad(CodecErrorKind::Body);
    Key32 value;
    std::memcpy(value.data(), payload->data() + 4, 32);
    return std::pair{crypto::get_u32_be(payload->data()), value};
}

std::expected<Bytes, ContactError> open_key_check_answer(const HeaderView& h, const crypto::SecretBytes<32>& own,
                                                         const Key32& contact_key) {
    return open_typed(h, own, MessageType::KeyCheckAnswer, contact_key);
}

namespace {
constexpr std::string_view kStart = "BEGINMURASEALED";
constexpr std::string_view kEnd = "ENDMURASEALED";

}  // namespace

// Each of the three pieces ends in a dot, which is what unarmor splits on.
std::string armor(ByteView envelope) {
    return std::string(kStart) + "." + text::encode_payload(envelope) + "." + std::string(kEnd) + ".";
}

// The length limit applies to the raw text, before any scanning. The first two dots are required,
// and text after a third dot is not looked at.
std::expected<Bytes, ContactError> unarmor(std::string_view t) {
    if (t.size() > limits::kArmour) return std::unexpected(ContactError::oversized(limits::kArmour, t.size()));
    std::string_view pieces[3];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        auto dot = t.find('.', start);
        if (dot == std::string_view::npos) {
            if (i < 2) return bad(CodecErrorKind::Framing);
            pieces[i] = t.substr(start);  // the closing dot may be missing
            start = t.size();
        } else {
            pieces[i] = t.substr(start, dot - start);
            start = dot + 1;
        }
    }
    if (text::trim_space(pieces[0]) != kStart || text::trim_space(pieces[2]) != kEnd)
        return bad(CodecErrorKind::Framing);
    std::string payload;
    payload.reserve(pieces[1].size());
    // Line breaks, spaces and quote marks that mail or chat programs insert are dropped, so a
    // wrapped or quoted payload still decodes.
    for (char c : pieces[1])
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ' && c != '>') payload.push_back(c);
    return text::decode_payload(payload, limits::kEnvelope);
}

// A quick test of the beginning only; unarmor may still refuse the text.
bool armor_start(std::string_view t) { return crypto::trim_unicode_space_start(t).starts_with(kStart); }

std::expected<std::string, TextRuleError> decode_text(std::string_view t) {
    return text::name_rule(t, text::kDisplayTextMax);
}

}  // namespace envelope
}  // namespace korvo::contact
