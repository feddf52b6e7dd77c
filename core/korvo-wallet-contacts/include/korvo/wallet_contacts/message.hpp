#pragma once
// The message inside a contact envelope and its field encoding: the kind is
// the envelope's message type, the slate purpose its kind field, the
// reference (of a slate) or the payload id (of a payload) its text field,
// the expiry its extension, and every message this wallet seals carries
// its send time.
#include <cstdint>
#include <optional>
#include <string>

#include "korvo/contact/envelope.hpp"
#include "korvo/crypto/bytes.hpp"

namespace korvo::wallet_contacts {

enum class ContactMessageKind : std::uint8_t {
    Slate = 0,
    Notice = 1,
    PairingReply = 2,
    PairingConfirm = 3,
    Card = 4,
    KeyCheck = 5,
    KeyCheckAnswer = 6,
    Payload = 7,
};

enum class SlatePurpose : std::uint8_t { Payment = 0, DepositRequest = 1, Withdrawal = 2, Refund = 3, Request = 4 };

struct ContactMessage {
    ContactMessageKind kind{ContactMessageKind::Slate};
    crypto::Bytes payload;
    std::optional<std::string> id;
    std::optional<SlatePurpose> purpose;
    std::optional<std::string> reference;
    /// Seconds since the Unix epoch.
    std::optional<std::uint64_t> expiry;
    bool operator==(const ContactMessage&) const = default;
};

/// The envelope contents of a message sealed at `send_time` (Unix seconds).
contact::EnvelopeContents envelope_contents(const ContactMessage& m, std::uint64_t send_time);
/// The message an opened envelope holds.
ContactMessage message_of(const contact::EnvelopeContents& c);

}  // namespace korvo::wallet_contacts
