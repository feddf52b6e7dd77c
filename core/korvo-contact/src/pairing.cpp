/*
 * Builds and parses the byte strings that two wallets exchange while pairing or checking keys, and
 * the hashes that tie them to the invite and the contact cards. The encode and decode functions
 * must agree on fixed layouts, the sas functions reduce both cards to four bytes that select
 * words, and the proof functions decide whether a card in a key check answer is accepted. Hash
 * inputs are joined without lengths between them, so the order of the parts belongs to the format
 * and both sides must keep to it. No state is held between calls.
 */
#include "korvo/contact/pairing.hpp"

#include <algorithm>
#include <cstring>

#include "korvo/contact/labels.hpp"
#include "korvo/crypto/hash.hpp"

namespace korvo::contact {
namespace {

// Gathers a hash's input in one buffer big enough for every input of these
// hashes, so that no secret part is left behind in a block the buffer gave
// up while growing; the buffer is wiped once hashed.
struct Hasher {
    // Nothing checks this bound while parts are added. The longest input here, in private_sas, is
    // 129 bytes plus its label, so a label may take up to 127 bytes before the buffer would have
    // to grow.
    static constexpr std::size_t kRoom = 256;
    Bytes m;
    explicit Hasher(std::string_view label) {
        m.reserve(kRoom);
        m.assign(label.begin(), label.end());
    }
    Hasher& add(ByteView b) {
        m.insert(m.end(), b.begin(), b.end());
        return *this;
    }
    Hasher& byte(std::uint8_t b) {
        m.push_back(b);
        return *this;
    }
    // The buffer keeps its length after the wipe, so a Hasher serves for one hash only; parts
    // added later would follow the wiped bytes.
    Key32 done() {
        auto h = crypto::sha256(m);
        crypto::wipe(m.data(), m.size());
        return h;
    }
};

Key32 digest(ByteView b) { return crypto::sha256(b); }

}  // namespace

namespace pairing {

// Keeps the first 8 bytes of the labelled hash, so the hint can be matched by someone who knows
// the invite id without showing the id itself.
Hint pair_id(const Id16& invite_id) {
    auto h = Hasher(labels::kPairingHint).add(invite_id).done();
    Hint out{};
    std::memcpy(out.data(), h.data(), 8);
    return out;
}

Hint pair_id(const InviteBody& body) { return pair_id(body.fields.invite_id); }

// Collects the differences of all 16 bytes before testing, so the time taken does not tell where
// two ids part. The volatile keeps the loop from being cut short.
bool same_id(const Id16& a, const Id16& b) noexcept {
    volatile std::uint8_t acc = 0;
    for (std::size_t i = 0; i < 16; ++i) acc = static_cast<std::uint8_t>(acc | (a[i] ^ b[i]));
    return acc == 0;
}

Key32 commit(const Id16& invite_id, const ContactCard& card) {
    return Hasher(labels::kCommit).add(invite_id).add(digest(card.bytes)).done();
}

Key32 private_reply_key(const Key32& secret) { return Hasher(labels::kPrivateReply).add(secret).done(); }

// The two secrets make the MAC key, and the hashes of invite and invitee card make the message, so
// a change in either document gives another channel key. Swapping a and b also changes it, so both
// sides must pass them in the same order.
Key32 channel_key(const Key32& a, const Key32& b, const InviteBody& invite, const ContactCard& invitee_card) {
    const Key32 k = Hasher(labels::kChannel).add(a).add(b).done();
    Bytes msg;
    auto h1 = digest(invite.bytes);
    auto h2 = digest(invitee_card.bytes);
    msg.insert(msg.end(), h1.begin(), h1.end());
    msg.insert(msg.end(), h2.begin(), h2.end());
    auto mac = crypto::hmac_sha256(k, msg);
    Key32 out;
    std::memcpy(out.data(), mac.data(), 32);
    return out;
}

Bytes encode_reply(const Id16& invite_id, const Id16& first, const Id16& second, const ContactCard& card) {
    Bytes b(invite_id.begin(), invite_id.end());
    b.insert(b.end(), first.begin(), first.end());
    b.insert(b.end(), second.begin(), second.end());
    b.insert(b.end(), card.bytes.begin(), card.bytes.end());
    return b;
}

std::expected<Reply, ContactError> decode_reply(ByteView bytes, std::uint8_t network) {
    // Three ids of 16 bytes come first, and what follows byte 48 is left to the card decoder.
    if (bytes.size() < 48) return bad(CodecErrorKind::Truncated);
    auto card = card::decode_card(bytes.subspan(48), network);
    if (!card) return std::unexpected(card.error());
    Reply r;
    std::memcpy(r.invite_id.data(), bytes.data(), 16);
    std::memcpy(r.first.data(), bytes.data() + 16, 16);
    std::memcpy(r.second.data(), bytes.data() + 32, 16);
    r.card = std::move(*card);
    return r;
}

Bytes encode_confirm(const Id16& invite_id, const ContactCard& card) {
    Bytes b(invite_id.begin(), invite_id.end());
    b.insert(b.end(), card.bytes.begin(), card.bytes.end());
    // The closing 1 marks an acceptance; decode_confirm refuses a longer message that ends in
    // anything else.
    b.push_back(1);
    return b;
}

// A refusal is a single byte, which sets it apart from an acceptance by length alone. Reason 0
// becomes 2 and reason 2 becomes 4; the reason must lie in 0 to 2, because decode_confirm takes no
// other byte.
Bytes encode_refusal(std::uint8_t reason) { return Bytes{static_cast<std::uint8_t>(reason + 2)}; }

std::expected<Confirm, ContactError> decode_confirm(ByteView bytes, std::uint8_t network) {
    if (bytes.size() == 1) {
        if (bytes[0] < 2 || bytes[0] > 4) return bad(CodecErrorKind::Body);
        return Confirm(static_cast<std::uint8_t>(bytes[0] - 2));
    }
    // The shortest acceptance is a 16-byte id, one card byte and the closing 1, which makes 18. In
    // a message of 100 bytes the card is the 83 bytes from 16 to 98.
    if (bytes.size() < 18 || bytes.back() != 1) return bad(CodecErrorKind::Body);
    auto card = card::decode_card(bytes.subspan(16, bytes.size() - 17), network);
    if (!card) return std::unexpected(card.error());
    Acceptance a;
    std::memcpy(a.invite_id.data(), bytes.data(), 16);
    a.card = std::move(*card);
    return Confirm(std::move(a));
}

// Both conditions are needed: the commitment ties the invite id and the whole card to what the
// invite announced, and the second test ties the card's encryption key to the key replies were
// sealed to.
bool confirm_matches_invite(const Acceptance& a, const InviteBody& invite) {
    return crypto::equal_ct(commit(a.invite_id, a.card), invite.fields.commitment) &&
           crypto::equal_ct(a.card.fields.encryption_key, invite.fields.reply_key);
}

namespace {
Sas first4(const Key32& h) { return {h[0], h[1], h[2], h[3]}; }
}  // namespace

// Cards and ids count by position, so the two wallets must agree who is first before calling this,
// or they will get different words.
Sas sas(std::uint8_t domain, const ContactCard& first, const ContactCard& second, const Id16& v1, const Id16& v2) {
    return first4(
        Hasher(labels::kSas).byte(domain).add(digest(first.bytes)).add(digest(second.bytes)).add(v1).add(v2).done());
}

Sas private_sas(std::uint8_t domain, const ContactCard& first, const ContactCard& second, const Id16& v1,
                const Id16& v2, const Key32& u, const Key32& v) {
    Bytes uv;
    uv.reserve(u.size() + v.size());
    uv.insert(uv.end(), u.begin(), u.end());
    uv.insert(uv.end(), v.begin(), v.end());
    // The two secrets enter as one hash, and the joined copy is wiped as soon as it has been
    // taken. The reserve above keeps that copy from moving while it is filled.
    const Key32 huv = digest(uv);
    crypto::wipe(uv.data(), uv.size());
    return first4(Hasher(labels::kPrivateSas)
                      .byte(domain)
                      .add(digest(first.bytes))
                      .add(digest(second.bytes))
                      .add(v1)
                      .add(v2)
                      .add(huv)
                      .done());
}

Sas in_person_sas(std::uint8_t domain, const ContactCard& a, const ContactCard& b) {
    // Neither side is first by role here, so the smaller signature key goes first. Both wallets
    // then get the same result whichever card each of them passes as a.
    const bool a_first = a.fields.signature_key <= b.fields.signature_key;
    const Id16 zero{};
    return a_first ? sas(domain, a, b, zero, zero) : sas(domain, b, a, zero, zero);
}

std::array<words::WordRow, 4> sas_words(const Sas& s) {
    return {words::word_at(s[0]), words::word_at(s[1]), words::word_at(s[2]), words::word_at(s[3])};
}

}  // namespace pairing

namespace keycheck {

// Gives 36 bytes: the sequence in big-endian order, then the value.
Bytes card_fields(std::uint32_t sequence, const Key32& value) {
    Bytes b(4);
    crypto::put_u32_be(b.data(), sequence);
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

std::expected<Bytes, SealError> encode_answer(const KeyCheckAnswer& a) {
    Bytes b{static_cast<std::uint8_t>(a.kind)};
    if (a.kind == KeyCheckAnswer::Kind::None) return b;
    // The length field has two bytes, so a longer card would be cut off silently without this
    // test.
    if (a.card.size() > 0xFFFF) return std::unexpected(SealError(SealErrorKind::FieldTooLong, 2));
    b.push_back(static_cast<std::uint8_t>(a.card.size() >> 8));
    b.push_back(static_cast<std::uint8_t>(a.card.size()));
    b.insert(b.end(), a.card.begin(), a.card.end());
    b.insert(b.end(), a.signature.begin(), a.signature.end());
    return b;
}

std::expected<KeyCheckAnswer, ContactError> decode_answer(ByteView b) {
    if (b.empty()) return bad(CodecErrorKind::Body);
    KeyCheckAnswer a;
    // Kind 1 stands alone; bytes after it make the answer invalid.
    if (b[0] == 1) {
        if (b.size() != 1) return bad(CodecErrorKind::Body);
        return a;
    }
    if (b[0] != 2 && b[0] != 3) return bad(CodecErrorKind::Body);
    if (b.size() < 3) return bad(CodecErrorKind::Body);
    const std::size_t n = (static_cast<std::size_t>(b[1]) << 8) | b[2];
    // One kind byte, two length bytes and a 64-byte signature make 67 besides the card. Length
    // bytes 1 and 44 give n = 300, so exactly 367 bytes must be there; an empty card and trailing
    // bytes are both refused.
    if (n == 0 || b.size() != n + 67) return bad(CodecErrorKind::Body);
    a.kind = static_cast<KeyCheckAnswer::Kind>(b[0]);
    a.card.assign(b.begin() + 3, b.begin() + 3 + static_cast<std::ptrdiff_t>(n));
    std::memcpy(a.signature.data(), b.data() + 3 + n, 64);
    return a;
}

Key32 proof_label(const Key32& a, const Key32& b, const Key32& c) {
    return Hasher(labels::kKeyCheck).add(a).add(b).add(c).done();
}

namespace {
// Context and card enter as hashes, so each part after the label has a fixed 32 bytes and none can
// run into its neighbour. The label keeps a signature made for one kind of answer from passing as
// the other.
Bytes proof_message(std::string_view label, ByteView context, const Key32& first, const Key32& second,
                    ByteView card_bytes) {
    Bytes m(label.begin(), label.end());
    auto hc = digest(context);
    auto hcard = digest(card_bytes);
    m.insert(m.end(), hc.begin(), hc.end());
    m.insert(m.end(), first.begin(), first.end());
    m.insert(m.end(), second.begin(), second.end());
    m.insert(m.end(), hcard.begin(), hcard.end());
    return m;
}

std::expected<ContactCard, ContactError> answer_card(const KeyCheckAnswer& a, std::uint8_t network) {
    auto card = card::decode_card(a.card, network);
    if (!card) {
        // Only the weak key error keeps its identity; other card errors become a malformed body.
        if (card.error().kind == ContactErrorKind::WeakSigKey) return std::unexpected(card.error());
        return bad(CodecErrorKind::Body);
    }
    return card;
}
}  // namespace

Bytes found_message(ByteView context, const Key32& first, const Key32& second, ByteView card_bytes) {
    return proof_message(labels::kFound, context, first, second, card_bytes);
}

Bytes restored_message(ByteView context, const Key32& first, const Key32& second, ByteView card_bytes) {
    return proof_message(labels::kRestored, context, first, second, card_bytes);
}

std::expected<ContactCard, ContactError> found_proof(const KeyCheckAnswer& a, ByteView context, const Key32& first,
                                                     const Key32& second, const ContactCard& stored) {
    const ContactError not_proven(ContactErrorKind::KeyCheckNotProven);
    if (a.kind != KeyCheckAnswer::Kind::Found) return std::unexpected(not_proven);
    auto card = answer_card(a, stored.network);
    if (!card) return card;
    const auto& n = card->fields;
    const auto& o = stored.fields;
    // The new card may differ in other fields, but its three keys must be the stored ones and its
    // sequence must be higher. With sequence 4 stored, 5 passes and a repeated 4 does not.
    if (n.encryption_key != o.encryption_key || n.signature_key != o.signature_key || n.hint_key != o.hint_key ||
        n.sequence <= o.sequence)
        return std::unexpected(not_proven);
    // Checked over the card bytes as received, not over a new encoding of the decoded card, which
    // need not be identical.
    if (!keys::verify(o.signature_key, found_message(context, first, second, a.card), a.signature))
        return std::unexpected(not_proven);
    return card;
}

// The signature is checked with the key inside the card itself, so success shows that the sender
// holds that key. No stored card is compared here, so whether the card belongs to the expected
// contact is for the caller to decide.
std::expected<ContactCard, ContactError> restored_proof(const KeyCheckAnswer& a, ByteView context, const Key32& first,
                                                        const Key32& second, std::uint8_t network) {
    const ContactError not_proven(ContactErrorKind::KeyCheckNotProven);
    if (a.kind != KeyCheckAnswer::Kind::Restored) return std::unexpected(not_proven);
    auto card = answer_card(a, network);
    if (!card) return card;
    if (!keys::verify(card->fields.signature_key, restored_message(context, first, second, a.card), a.signature))
        return std::unexpected(not_proven);
    return card;
}

}  // namespace keycheck
}  // namespace korvo::contact
