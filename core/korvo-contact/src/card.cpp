/*
 * Turns contact cards and pairing invites into tagged binary records and back, and wraps those
 * records in link text. Encoding writes the fields in ascending tag order; a card is then signed,
 * while an invite carries no signature. Decoding runs the other way: size and version check, split
 * into fields, then a check of each field through the shared record helpers, stopping at the first
 * error. Both directions keep the exact record bytes beside the parsed fields, and the links are
 * built from those bytes.
 */
#include "korvo/contact/card.hpp"

#include <cstring>

#include "korvo/contact/fields.hpp"
#include "korvo/contact/labels.hpp"
#include "korvo/contact/link.hpp"
#include "korvo/contact/text.hpp"
#include "record.hpp"

namespace korvo::contact {

using fields::FieldList;
using fields::Writer;

namespace record {

// Looks at the raw start of the record: tag 1, a two-byte length of 1, then the version, so 01 00
// 01 02 is reported as newer version 2. A record that is shorter or starts otherwise passes here
// and is left to the split and the field checks.
std::expected<void, ContactError> check_size_and_version(ByteView bytes) {
    if (bytes.size() > limits::kRecord) return std::unexpected(ContactError::oversized(limits::kRecord, bytes.size()));
    // A newer record is reported as newer before anything else is read.
    if (bytes.size() >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 1) {
        if (bytes[3] >= 2) return std::unexpected(ContactError::newer(bytes[3]));
        if (bytes[3] == 0) return bad(CodecErrorKind::Version, 0);
    }
    return {};
}

std::expected<std::uint8_t, ContactError> byte_field(const FieldList& l, std::uint8_t tag) {
    auto v = fields::required(l, tag);
    if (!v) return std::unexpected(v.error());
    if (v->size() != 1) return bad(CodecErrorKind::FieldLength, tag);
    return (*v)[0];
}

// Separates a network value that does not exist from one that is merely not ours: when network 0
// is expected, a field of 2 gives a codec error and a field of 1 gives WrongNetwork.
std::expected<void, ContactError> version_and_network(const FieldList& l, std::uint8_t network) {
    auto version = byte_field(l, 1);
    if (!version) return std::unexpected(version.error());
    if (*version != 1) return bad(CodecErrorKind::FieldValue, 1);
    auto net = byte_field(l, 2);
    if (!net) return std::unexpected(net.error());
    if (*net > 1) return bad(CodecErrorKind::Network, *net);
    if (*net != network) return std::unexpected(ContactError(ContactErrorKind::WrongNetwork));
    return {};
}

// The record counts from 1 and the program from 0, so zero is refused. With count 3, a stored 3
// gives 2 and a stored 4 is an error. The encoders add the 1 back.
std::expected<std::uint8_t, ContactError> index_field(const FieldList& l, std::uint8_t tag, std::uint8_t count) {
    auto v = byte_field(l, tag);
    if (!v) return std::unexpected(v.error());
    if (*v < 1 || *v > count) return bad(CodecErrorKind::FieldValue, tag);
    return static_cast<std::uint8_t>(*v - 1);
}

// Checks presence and length alone. Fields that must be usable curve points need a further check
// by the caller, as x25519_field does.
std::expected<Key32, ContactError> key_field(const FieldList& l, std::uint8_t tag) {
    auto v = fields::required(l, tag);
    if (!v) return std::unexpected(v.error());
    if (v->size() != 32) return bad(CodecErrorKind::FieldLength, tag);
    Key32 k;
    std::memcpy(k.data(), v->data(), 32);
    return k;
}

std::expected<Key32, ContactError> x25519_field(const FieldList& l, std::uint8_t tag) {
    auto k = key_field(l, tag);
    if (!k) return k;
    if (!keys::x25519_public(*k)) return bad(CodecErrorKind::FieldValue, tag);
    return k;
}

std::string as_text(ByteView v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size()); }

// UTF-8 is checked before the rule runs. The rule's own reason is dropped in favour of FieldValue
// with the tag, and the result is the text the rule returns, not the raw input.
template <typename Rule>
std::expected<std::string, ContactError> text_value(ByteView v, std::uint8_t tag, Rule rule) {
    auto s = as_text(v);
    if (!text::valid_utf8(s)) return bad(CodecErrorKind::FieldValue, tag);
    auto r = rule(s);
    if (!r) return bad(CodecErrorKind::FieldValue, tag);
    return std::move(*r);
}

template <typename Rule>
std::expected<std::string, ContactError> text_field(const FieldList& l, std::uint8_t tag, Rule rule) {
    auto v = fields::required(l, tag);
    if (!v) return std::unexpected(v.error());
    return text_value(*v, tag, rule);
}

// An absent field is a success holding nullopt; a field that is present but breaks the rule is an
// error. A present, empty field counts as present and goes through the rule.
template <typename Rule>
std::expected<std::optional<std::string>, ContactError> optional_text(const FieldList& l, std::uint8_t tag, Rule rule) {
    const auto* f = l.find(tag);
    if (!f) return std::optional<std::string>{};
    auto t = text_value(f->value, tag, rule);
    if (!t) return std::unexpected(t.error());
    return std::optional<std::string>(std::move(*t));
}

// A view into the string's own storage, so the string must outlive its use.
ByteView text_bytes(const std::string& s) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The label ties a signature to its purpose, so one made over the same bytes under another label
// does not verify. Signing and checking must build the message alike.
Bytes labelled(std::string_view label, ByteView bytes) {
    Bytes m(label.begin(), label.end());
    m.insert(m.end(), bytes.begin(), bytes.end());
    return m;
}

}  // namespace record

using namespace record;

namespace {
// Lambdas let the templates call a rule with one argument: a pointer to text::name_rule would lose
// its default length limit.
auto name_rule = [](std::string_view s) { return text::name_rule(s); };
auto relay_rule = [](std::string_view s) { return text::relay_rule(s); };
auto address_rule = [](std::string_view s) { return text::address_rule(s); };

// Returns the error of a failed expression from the enclosing function and drops a successful
// value. The error must convert to that function's error type. The do-while makes it one
// statement, so it can follow an if without braces.
#define KORVO_TRY(expr)                                                \
    do {                                                               \
        if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
    } while (0)
}  // namespace

namespace card {

std::expected<ContactCard, SealError> encode_card(std::uint8_t network, const CardFields& f, const SigningKey& key) {
    // Readers verify a card against the signature key it contains, so signing with another key
    // would yield a card that decode_card rejects.
    if (key.public_key() != f.signature_key) return std::unexpected(SealError(SealErrorKind::SigKeyMismatch));
    Writer w;
    KORVO_TRY(w.put_byte(1, 1));
    KORVO_TRY(w.put_byte(2, network));
    KORVO_TRY(w.put_byte(3, static_cast<std::uint8_t>(f.kind + 1)));
    KORVO_TRY(w.put(4, text_bytes(f.name)));
    KORVO_TRY(w.put(5, f.encryption_key));
    KORVO_TRY(w.put(6, f.signature_key));
    KORVO_TRY(w.put(7, f.hint_key));
    KORVO_TRY(w.put(8, text_bytes(f.mailbox)));
    // A missing optional field is left out altogether, not written empty, which the decoder would
    // take as present.
    if (f.second_mailbox) KORVO_TRY(w.put(9, text_bytes(*f.second_mailbox)));
    if (f.relay) KORVO_TRY(w.put(10, text_bytes(*f.relay)));
    KORVO_TRY(w.put_u16(11, f.flags));
    KORVO_TRY(w.put_byte(12, f.nonzero));
    KORVO_TRY(w.put_u32(13, f.sequence));
    // The signature covers everything written so far, so a new field has to be put before this
    // line to be signed. Field 14 cannot cover itself.
    auto sig = key.sign(labelled(labels::kCard, w.bytes()));
    KORVO_TRY(w.put(14, sig));
    ContactCard c{network, f, sig, w.take()};
    // Measured after signing, so the limit includes the signature field.
    if (c.bytes.size() > limits::kRecord)
        return std::unexpected(SealError(SealErrorKind::TooLarge, c.bytes.size(), limits::kRecord));
    return c;
}

// Returns a card only once all field checks and the signature have passed. A malformed field is
// therefore reported ahead of a bad signature.
std::expected<ContactCard, ContactError> decode_card(ByteView bytes, std::uint8_t network) {
    KORVO_TRY(check_size_and_version(bytes));
    auto split = fields::split(bytes, 13, 14);
    if (!split) return std::unexpected(ContactError(split.error()));
    const FieldList& l = *split;
    ContactCard c;
    c.network = network;
    KORVO_TRY(version_and_network(l, network));
    auto kind = index_field(l, 3, 3);
    if (!kind) return std::unexpected(kind.error());
    c.fields.kind = *kind;
    auto name = text_field(l, 4, name_rule);
    if (!name) return std::unexpected(name.error());
    c.fields.name = std::move(*name);
    auto enc = x25519_field(l, 5);
    if (!enc) return std::unexpected(enc.error());
    c.fields.encryption_key = *enc;
    auto sig_key = key_field(l, 6);
    if (!sig_key) return std::unexpected(sig_key.error());
    // Unlike the encryption key, a refused signature key keeps the checker's own error instead of
    // becoming FieldValue.
    KORVO_TRY(keys::ed25519_public(*sig_key));
    c.fields.signature_key = *sig_key;
    auto hint = key_field(l, 7);
    if (!hint) return std::unexpected(hint.error());
    c.fields.hint_key = *hint;
    auto mailbox = text_field(l, 8, address_rule);
    if (!mailbox) return std::unexpected(mailbox.error());
    c.fields.mailbox = std::move(*mailbox);
    auto second = optional_text(l, 9, address_rule);
    if (!second) return std::unexpected(second.error());
    c.fields.second_mailbox = std::move(*second);
    auto relay = optional_text(l, 10, relay_rule);
    if (!relay) return std::unexpected(relay.error());
    c.fields.relay = std::move(*relay);
    auto flags = fields::required(l, 11);
    if (!flags) return std::unexpected(flags.error());
    if (flags->size() != 2) return bad(CodecErrorKind::FieldLength, 11);
    // High byte first. Only the five low bits may be set: 00 1F gives 31 and is accepted, 00 20
    // gives 32 and is refused.
    c.fields.flags = static_cast<std::uint16_t>(((*flags)[0] << 8) | (*flags)[1]);
    if (c.fields.flags >= 32) return bad(CodecErrorKind::FieldValue, 11);
    auto nonzero = byte_field(l, 12);
    if (!nonzero) return std::unexpected(nonzero.error());
    if (*nonzero == 0) return bad(CodecErrorKind::FieldValue, 12);
    c.fields.nonzero = *nonzero;
    auto seq = fields::required(l, 13);
    if (!seq) return std::unexpected(seq.error());
    if (seq->size() != 4) return bad(CodecErrorKind::FieldLength, 13);
    c.fields.sequence = crypto::get_u32_be(seq->data());
    if (!l.signature) return bad(CodecErrorKind::MissingField, 14);
    // The length must be settled before the copy, which reads 64 bytes.
    if (l.signature->size() != 64) return bad(CodecErrorKind::FieldLength, 14);
    std::memcpy(c.signature.data(), l.signature->data(), 64);
    // Checks the received bytes up to signed_len, not a fresh encoding of the fields. The key
    // comes from the card itself, so success shows that its holder signed the card, not who that
    // holder is.
    if (!keys::verify(c.fields.signature_key, labelled(labels::kCard, bytes.first(l.signed_len)), *l.signature))
        return std::unexpected(ContactError(ContactErrorKind::BadSignature));
    c.bytes.assign(bytes.begin(), bytes.end());
    return c;
}

// Uses the stored bytes, so changing c.fields has no effect on the link; encode the card again for
// that.
std::string contact_link(const ContactCard& c) { return link::build(link::Kind::Contact, c.bytes); }

std::expected<ContactCard, ContactError> read_contact_link(std::string_view text, std::uint8_t network) {
    auto bytes = link::parse(text, link::Kind::Contact, limits::kRecord);
    if (!bytes) return std::unexpected(bytes.error());
    return decode_card(*bytes, network);
}

}  // namespace card

namespace invite {

std::expected<InviteBody, SealError> encode(std::uint8_t network, const InviteFields& f) {
    // A private secret and a mailbox exclude each other, and decode applies the same rule to what
    // it reads.
    if (f.private_secret && f.mailbox) return std::unexpected(SealError(SealErrorKind::PairingClass));
    Writer w;
    KORVO_TRY(w.put_byte(1, 1));
    KORVO_TRY(w.put_byte(2, network));
    KORVO_TRY(w.put_byte(3, static_cast<std::uint8_t>(f.pairing_class + 1)));
    KORVO_TRY(w.put(4, text_bytes(f.name)));
    KORVO_TRY(w.put_u64(5, f.expires_at));
    KORVO_TRY(w.put(6, f.invite_id));
    KORVO_TRY(w.put(7, f.commitment));
    KORVO_TRY(w.put(8, f.reply_key));
    KORVO_TRY(w.put(9, text_bytes(f.relay)));
    if (f.mailbox) KORVO_TRY(w.put(10, text_bytes(*f.mailbox)));
    if (f.second_relay) KORVO_TRY(w.put(11, text_bytes(*f.second_relay)));
    if (f.private_secret) KORVO_TRY(w.put(128, *f.private_secret));
    InviteBody b{network, f, w.take()};
    // No unknown extension is written, so a tag carried over from f would describe something the
    // bytes do not contain.
    b.fields.extension_tag.reset();
    if (b.bytes.size() > limits::kRecord)
        return std::unexpected(SealError(SealErrorKind::TooLarge, b.bytes.size(), limits::kRecord));
    return b;
}

// There is no signature to check, so a successful result says that the record is well formed, not
// who made it. The expiry is read without comparing it to a clock.
std::expected<InviteBody, ContactError> decode(ByteView bytes, std::uint8_t network) {
    KORVO_TRY(check_size_and_version(bytes));
    auto split = fields::split(bytes, 11, 0);
    if (!split) return std::unexpected(ContactError(split.error()));
    const FieldList& l = *split;
    InviteBody b;
    b.network = network;
    KORVO_TRY(version_and_network(l, network));
    auto cls = index_field(l, 3, 3);
    if (!cls) return std::unexpected(cls.error());
    b.fields.pairing_class = *cls;
    auto name = text_field(l, 4, name_rule);
    if (!name) return std::unexpected(name.error());
    b.fields.name = std::move(*name);
    auto expiry = fields::required(l, 5);
    if (!expiry) return std::unexpected(expiry.error());
    if (expiry->size() != 8) return bad(CodecErrorKind::FieldLength, 5);
    b.fields.expires_at = crypto::get_u64_be(expiry->data());
    auto id = fields::required(l, 6);
    if (!id) return std::unexpected(id.error());
    if (id->size() != 16) return bad(CodecErrorKind::FieldLength, 6);
    std::memcpy(b.fields.invite_id.data(), id->data(), 16);
    auto commitment = key_field(l, 7);
    if (!commitment) return std::unexpected(commitment.error());
    b.fields.commitment = *commitment;
    auto reply = x25519_field(l, 8);
    if (!reply) return std::unexpected(reply.error());
    b.fields.reply_key = *reply;
    auto relay = text_field(l, 9, relay_rule);
    if (!relay) return std::unexpected(relay.error());
    b.fields.relay = std::move(*relay);
    auto mailbox = optional_text(l, 10, address_rule);
    if (!mailbox) return std::unexpected(mailbox.error());
    b.fields.mailbox = std::move(*mailbox);
    auto second = optional_text(l, 11, relay_rule);
    if (!second) return std::unexpected(second.error());
    b.fields.second_relay = std::move(*second);
    // Tag 128 is the private secret: exactly 32 bytes, and not beside a mailbox, which is why the
    // mailbox is decoded earlier. Another extension does not fail the invite; its tag is noted for
    // the caller and its value stays in the kept bytes.
    if (l.extension) {
        if (l.extension->tag == 128) {
            if (l.extension->value.size() != 32 || b.fields.mailbox) return bad(CodecErrorKind::FieldValue, 128);
            Key32 s;
            std::memcpy(s.data(), l.extension->value.data(), 32);
            b.fields.private_secret = s;
        } else {
            b.fields.extension_tag = l.extension->tag;
        }
    }
    b.bytes.assign(bytes.begin(), bytes.end());
    return b;
}

std::string pair_link(const InviteBody& body) { return link::build(link::Kind::Pair, body.bytes); }

// Asks the parser for the Pair kind, where read_contact_link asks for Contact, and passes the
// record limit on so that it applies before decoding too.
std::expected<InviteBody, ContactError> read_pair_link(std::string_view text, std::uint8_t network) {
    auto bytes = link::parse(text, link::Kind::Pair, limits::kRecord);
    if (!bytes) return std::unexpected(bytes.error());
    return decode(*bytes, network);
}

}  // namespace invite
}  // namespace korvo::contact
