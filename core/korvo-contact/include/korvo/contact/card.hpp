#pragma once
// The signed contact card and the unsigned invite body.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "korvo/contact/errors.hpp"
#include "korvo/contact/keys.hpp"

namespace korvo::contact {

/// Networks as the contact formats write them.
inline constexpr std::uint8_t kMainNetwork = 0;
inline constexpr std::uint8_t kTestNetwork = 1;

/// Flag bit 3 of a card: envelopes to its owner carry a fixed hint.
inline constexpr std::uint16_t kFixedHintFlag = 1u << 3;

/// What a card says (the fields a wallet fills in before signing).
struct CardFields {
    std::uint8_t kind{0};  // kind index 0 to 2
    std::string name;
    Key32 encryption_key{};
    Key32 signature_key{};
    Key32 hint_key{};
    std::string mailbox;
    std::optional<std::string> second_mailbox;
    std::optional<std::string> relay;
    std::uint16_t flags{0};
    std::uint8_t nonzero{1};
    std::uint32_t sequence{0};
    bool operator==(const CardFields&) const = default;
};

/// A decoded, verified card with its own encoding.
struct ContactCard {
    std::uint8_t network{kMainNetwork};
    CardFields fields;
    Signature64 signature{};
    Bytes bytes;

    const Bytes& encoded_bytes() const noexcept { return bytes; }
    /// Whether envelopes to this card carry a fixed hint, and the hint key.
    std::pair<bool, Key32> flags_and_keys() const noexcept {
        return {(fields.flags & kFixedHintFlag) != 0, fields.hint_key};
    }
    bool operator==(const ContactCard& o) const { return bytes == o.bytes; }
};

/// What an invite says.
struct InviteFields {
    std::uint8_t pairing_class{0};  // class index 0 to 2
    std::string name;
    std::uint64_t expires_at{0};
    std::array<std::uint8_t, 16> invite_id{};
    Key32 commitment{};
    Key32 reply_key{};
    std::string relay;
    std::optional<std::string> mailbox;
    std::optional<std::string> second_relay;
    std::optional<Key32> private_secret;
    std::optional<std::uint8_t> extension_tag;  // read: the first extension's tag when it was not 128
    bool operator==(const InviteFields&) const = default;
};

struct InviteBody {
    std::uint8_t network{kMainNetwork};
    InviteFields fields;
    Bytes bytes;
    const Bytes& raw_bytes() const noexcept { return bytes; }
    bool private_flag() const noexcept { return fields.private_secret.has_value(); }
};

namespace card {
std::expected<ContactCard, SealError> encode_card(std::uint8_t network, const CardFields& fields,
                                                  const SigningKey& key);
std::expected<ContactCard, ContactError> decode_card(ByteView bytes, std::uint8_t network);
std::string contact_link(const ContactCard& card);
std::expected<ContactCard, ContactError> read_contact_link(std::string_view text, std::uint8_t network);
}  // namespace card

namespace invite {
std::expected<InviteBody, SealError> encode(std::uint8_t network, const InviteFields& fields);
std::expected<InviteBody, ContactError> decode(ByteView bytes, std::uint8_t network);
std::string pair_link(const InviteBody& body);
std::expected<InviteBody, ContactError> read_pair_link(std::string_view text, std::uint8_t network);
}  // namespace invite

}  // namespace korvo::contact
