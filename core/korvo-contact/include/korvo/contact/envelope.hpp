#pragma once
// The sealed envelope: a 48-byte header (magic, version, network, suite,
// flags, hint, encapsulated key) and the HPKE ciphertext of a field-list
// body, signed by the sender's Ed25519 contact key for most message types.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "korvo/contact/card.hpp"
#include "korvo/contact/errors.hpp"
#include "korvo/contact/keys.hpp"
#include "korvo/crypto/random.hpp"

namespace korvo::contact {

inline constexpr std::uint8_t kSuiteBase = 0x01;
inline constexpr std::uint8_t kSuitePrivate = 0x41;

using Hint = std::array<std::uint8_t, 8>;

/// Message types by index; the type byte is 1 to 7 for indices 0 to 6 and 64 for 7.
enum class MessageType : std::uint8_t {
    Payload = 0,   // contact exchange payloads (with a kind)
    Exchange = 1,  // contact exchange
    PairingReply = 2,
    PairingConfirm = 3,
    CardUpdate = 4,
    KeyCheck = 5,
    KeyCheckAnswer = 6,
    Extended = 7,  // contact exchange, type byte 64
};
std::uint8_t type_byte(MessageType t) noexcept;
std::optional<MessageType> type_of_byte(std::uint8_t b) noexcept;

/// How the hint of one envelope is made.
struct SealHint {
    enum class Kind : std::uint8_t { Keyed, Fixed, Reply, Given };
    Kind kind{Kind::Keyed};
    Key32 key{};   // Keyed: the hint key; Fixed: the value
    Hint given{};  // Given
    static SealHint keyed(const Key32& k) { return {Kind::Keyed, k, {}}; }
    static SealHint fixed(const Key32& v) { return {Kind::Fixed, v, {}}; }
    static SealHint reply() { return {Kind::Reply, {}, {}}; }
    static SealHint of(const Hint& h) { return {Kind::Given, {}, h}; }
    /// The hint a card asks for: fixed or keyed by its hint key.
    static SealHint for_card(const ContactCard& c);
};

/// What an envelope carries.
struct EnvelopeContents {
    MessageType type{MessageType::Payload};
    Bytes payload;
    std::optional<Key32> answer_key;
    std::optional<std::uint8_t> kind;  // kind index 0 to 4
    std::optional<std::string> text;
    std::optional<std::uint64_t> stamp;
    std::optional<ContactCard> sender_card;
    std::optional<std::uint64_t> extension;
    std::optional<Key32> signer;  // set when opened from a signed envelope
};

/// The parts of an envelope, after the header checks.
struct HeaderView {
    ByteView bytes;
    ByteView prefix;  // the first 16 bytes: additional data and part of the signed message
    Hint hint{};
    Key32 enc{};
    ByteView ciphertext;
    std::uint8_t suite{kSuiteBase};
    std::uint8_t network{kMainNetwork};
};

namespace hints {
Hint compute(const SealHint& h, const Key32& recipient, const Key32& enc);
Hint keyed(const Key32& key, const Key32& enc);
Hint fixed(const Key32& value);
Hint reply(const Key32& recipient, const Key32& enc);
}  // namespace hints

namespace envelope {

std::expected<Bytes, SealError> seal(std::uint8_t network, ByteView recipient, const SealHint& hint,
                                     const EnvelopeContents& contents, const SigningKey* signer,
                                     const Key32* private_key, crypto::RandomSource& random);

std::expected<HeaderView, ContactError> parse_header(ByteView bytes, std::uint8_t network);

/// Opens in the suite's mode: base, or psk with `psk`.
std::expected<EnvelopeContents, ContactError> open(const HeaderView& h, const crypto::SecretBytes<32>& own_secret,
                                                   const Key32* psk);
std::expected<EnvelopeContents, ContactError> open_base(const HeaderView& h, const crypto::SecretBytes<32>& own);
std::expected<EnvelopeContents, ContactError> open_private(const HeaderView& h, const crypto::SecretBytes<32>& own,
                                                           const Key32& private_key);
/// As above, from a contact: a signed envelope must be signed by the
/// contact's key, and a type that changes state must be signed at all
/// (`CodecError::Unsigned` with the type byte otherwise).
std::expected<EnvelopeContents, ContactError> open_from_contact(const HeaderView& h, const crypto::SecretBytes<32>& own,
                                                                const Key32& contact_key);
std::expected<EnvelopeContents, ContactError> open_private_from_contact(const HeaderView& h,
                                                                        const crypto::SecretBytes<32>& own,
                                                                        const Key32& private_key,
                                                                        const Key32& contact_key);
/// Opens from the contact, requires a signature and the given type; the payload.
std::expected<Bytes, ContactError> open_typed(const HeaderView& h, const crypto::SecretBytes<32>& own, MessageType type,
                                              const Key32& contact_key);
/// Whether a message of this type changes what the wallet holds for a
/// contact; such messages are taken only when signed by the contact's key.
bool changes_state(MessageType type) noexcept;
std::expected<Bytes, ContactError> expect_type(const EnvelopeContents& c, MessageType type);

/// Pairing reply (base suite): unsigned, type 3; the reply record.
std::expected<Bytes, ContactError> open_reply(const HeaderView& h, const crypto::SecretBytes<32>& own);
/// Private pairing reply: the 32-byte value in front, and the reply record.
std::expected<std::pair<Key32, Bytes>, ContactError> open_private_reply(const HeaderView& h,
                                                                        const crypto::SecretBytes<32>& own,
                                                                        const Key32& private_secret);
/// Pairing confirm: the payload; a refusal unsigned, an acceptance signed by its card's key.
std::expected<Bytes, ContactError> open_confirm(const HeaderView& h, const crypto::SecretBytes<32>& own,
                                                const Key32* private_key);
std::expected<ContactCard, ContactError> open_card_update(const HeaderView& h, const crypto::SecretBytes<32>& own,
                                                          const Key32& contact_key);
/// The card sequence number and the 32-byte value of a key check.
std::expected<std::pair<std::uint32_t, Key32>, ContactError> open_key_check_request(const HeaderView& h,
                                                                                    const crypto::SecretBytes<32>& own,
                                                                                    const Key32& contact_key);
std::expected<Bytes, ContactError> open_key_check_answer(const HeaderView& h, const crypto::SecretBytes<32>& own,
                                                         const Key32& contact_key);

/// Armour: "BEGINMURASEALED. <payload text>. ENDMURASEALED."
std::string armor(ByteView envelope);
std::expected<Bytes, ContactError> unarmor(std::string_view text);
bool armor_start(std::string_view text);

/// The display-text rule of tag 5 (the name rule with 64 bytes).
std::expected<std::string, TextRuleError> decode_text(std::string_view text);

}  // namespace envelope
}  // namespace korvo::contact
