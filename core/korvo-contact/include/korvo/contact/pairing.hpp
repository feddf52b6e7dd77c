/*
 * Turns the messages two wallets exchange into bytes and back, and checks what comes back. A
 * pairing runs from an invite to a `Reply` and then a `Confirm`; the reply and the acceptance
 * repeat the invite id and carry the sender's card, which ties them to one pairing. The two cards
 * then feed the short words people compare. A key check is answered by a `KeyCheckAnswer`, whose
 * card comes out of a proof function only when that succeeds.
 */
#pragma once
// Payloads of the pairing and key-check envelopes, the values that bind
// them (pairing hint, commitment, channel key, private reply key), the short
// authentication words and the key-check proofs.
#include <array>
#include <cstdint>
#include <expected>
#include <variant>

#include "korvo/contact/card.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/errors.hpp"
#include "korvo/contact/words.hpp"

namespace korvo::contact {

using Id16 = std::array<std::uint8_t, 16>;
using Sas = std::array<std::uint8_t, 4>;

namespace pairing {

Hint pair_id(const Id16& invite_id);
Hint pair_id(const InviteBody& body);
/// Compares all 16 bytes whatever they hold.
bool same_id(const Id16& a, const Id16& b) noexcept;
Key32 commit(const Id16& invite_id, const ContactCard& card);
Key32 private_reply_key(const Key32& private_secret);
Key32 channel_key(const Key32& a, const Key32& b, const InviteBody& invite, const ContactCard& invitee_card);

struct Reply {
    Id16 invite_id{};
    Id16 first{};
    Id16 second{};
    ContactCard card;
};
// The three ids share one type, so a swapped `first` and `second` still compiles; keep the order
// of the `Reply` fields.
Bytes encode_reply(const Id16& invite_id, const Id16& first, const Id16& second, const ContactCard& card);
std::expected<Reply, ContactError> decode_reply(ByteView bytes, std::uint8_t network);

struct Acceptance {
    Id16 invite_id{};
    ContactCard card;
};
/// A refusal reason 0 to 2, or an acceptance.
using Confirm = std::variant<std::uint8_t, Acceptance>;
Bytes encode_confirm(const Id16& invite_id, const ContactCard& card);
Bytes encode_refusal(std::uint8_t reason);
// A refusal is a successful decode, so callers must look at which alternative is held before
// reading a card. A default-made `Confirm` holds reason 0, not an acceptance.
std::expected<Confirm, ContactError> decode_confirm(ByteView bytes, std::uint8_t network);
bool confirm_matches_invite(const Acceptance& a, const InviteBody& invite);

Sas sas(std::uint8_t domain, const ContactCard& first, const ContactCard& second, const Id16& first_value,
        const Id16& second_value);
Sas private_sas(std::uint8_t domain, const ContactCard& first, const ContactCard& second, const Id16& first_value,
                const Id16& second_value, const Key32& u, const Key32& v);
Sas in_person_sas(std::uint8_t domain, const ContactCard& a, const ContactCard& b);
// One row for each of the four bytes.
std::array<words::WordRow, 4> sas_words(const Sas& s);

}  // namespace pairing

namespace keycheck {

/// The 36-byte key-check payload.
Bytes card_fields(std::uint32_t sequence, const Key32& value);

// Kinds start at 1, so a zero byte names none of them. The card stays as bytes because the signed
// messages below are built over card bytes, not a parsed card.
struct KeyCheckAnswer {
    enum class Kind : std::uint8_t { None = 1, Found = 2, Restored = 3 };
    Kind kind{Kind::None};
    Bytes card;  // the answer's card bytes (found and restored)
    Signature64 signature{};
};
std::expected<Bytes, SealError> encode_answer(const KeyCheckAnswer& a);
std::expected<KeyCheckAnswer, ContactError> decode_answer(ByteView bytes);

Key32 proof_label(const Key32& a, const Key32& b, const Key32& c);
Bytes found_message(ByteView context, const Key32& first, const Key32& second, ByteView card_bytes);
Bytes restored_message(ByteView context, const Key32& first, const Key32& second, ByteView card_bytes);

std::expected<ContactCard, ContactError> found_proof(const KeyCheckAnswer& a, ByteView context, const Key32& first,
                                                     const Key32& second, const ContactCard& stored);
// Takes a network where `found_proof` takes a stored card: here there is no earlier card to hold
// the answer against.
std::expected<ContactCard, ContactError> restored_proof(const KeyCheckAnswer& a, ByteView context, const Key32& first,
                                                        const Key32& second, std::uint8_t network);

}  // namespace keycheck
}  // namespace korvo::contact
