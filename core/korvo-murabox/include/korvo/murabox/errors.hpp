#pragma once
// The errors of the relay client: frames, sealing, the client itself, the
// mailbox operations and onion discovery, each with its exact display text.
// A variant's text never includes its inner error; `source_message` gives
// the next error of the chain and `chain` all of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/crypto/error.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/transport/relay_address.hpp"

namespace korvo::murabox {

/// Where a JSON text failed.
struct JsonProblem {
    enum class Category : std::uint8_t { Read, Syntax, UnexpectedValue, UnexpectedEnd };
    Category category{Category::Syntax};
    std::uint64_t line{1};
    std::uint64_t column{1};
    std::string message() const;
    bool operator==(const JsonProblem&) const = default;
};

/// Building or reading a frame failed.
struct FrameError {
    enum class Kind : std::uint8_t { TooLong, Json, MissingType, Fields, UnknownClientType, Signature, Challenge };
    Kind kind{Kind::Json};
    std::size_t actual{0};      // TooLong
    std::size_t max{0};         // TooLong
    JsonProblem json{};         // Json, Fields (its source)
    std::string rule{};         // Fields: the rule a value broke, its source in place of `json`
    std::string type_name{};    // Fields, UnknownClientType
    crypto::CryptoError key{};  // Signature
    std::string message() const;
    std::optional<std::string> source_message() const;
    bool operator==(const FrameError&) const = default;
};

/// The "kind" of a relay's Error frame.
struct RelayErrorKind {
    enum class Kind : std::uint8_t {
        UnknownError,
        InvalidRequest,
        InvalidSignature,
        InvalidChallenge,
        TooManySubscriptions,
        Other
    };
    Kind kind{Kind::UnknownError};
    std::string other{};  // Other: at most 64 characters, then "..." when cut
    static RelayErrorKind from_text(std::string_view text);
    /// The name, or Other("...") with the kept text.
    std::string debug() const;
    bool operator==(const RelayErrorKind&) const = default;
};

/// A relay's protocol version: three numbers shown as "3.0.0".
struct ProtocolVersion {
    std::uint16_t major{0};
    std::uint16_t minor{0};
    std::uint16_t patch{0};
    std::string text() const;
    bool operator==(const ProtocolVersion&) const = default;
};

/// Sealing or opening a message failed.
struct RelayMessageError {
    enum class Kind : std::uint8_t {
        TooLong,
        Json,
        InvalidHex,
        WrongLength,
        CiphertextTooShort,
        Key,
        Encryption,
        Decryption,
        NotUtf8,
        Sender,
        Signature,
        NotAddressedToUs,
    };
    enum class Field : std::uint8_t { EncryptedMessage, Salt, Nonce };
    Kind kind{Kind::Json};
    std::size_t actual{0};                 // TooLong, WrongLength, CiphertextTooShort
    std::size_t expected{0};               // TooLong (the limit), WrongLength
    Field field{Field::EncryptedMessage};  // InvalidHex, WrongLength
    JsonProblem json{};                    // Json
    crypto::CryptoError key{};             // Key, Signature
    transport::AddressError address{};     // Sender
    std::string message() const;
    std::optional<std::string> source_message() const;
    bool operator==(const RelayMessageError&) const = default;
};
std::string_view field_name(RelayMessageError::Field f) noexcept;

/// What a deadline waited for.
enum class Awaiting : std::uint8_t { Connection, Challenge, Answer, Traffic };
std::string_view awaiting_text(Awaiting a) noexcept;

/// Every failure of the relay client.
struct MuraboxError {
    enum class Kind : std::uint8_t {
        NoRuntime,
        IdentityMismatch,
        Connect,
        Websocket,
        Closed,
        Timeout,
        Relay,
        UnsupportedRelayVersion,
        Frame,
        Message,
        Destination,
        BinarySlate,
        Randomness,
        NotConnected,
        Ended,
        Task,
        NotHandedOut,
    };
    Kind kind{Kind::Closed};
    std::string cause{};                               // Connect, Websocket, Randomness, Task: the inner error's text
    Awaiting awaiting{Awaiting::Answer};               // Timeout
    RelayErrorKind relay{};                            // Relay
    ProtocolVersion version{};                         // UnsupportedRelayVersion
    std::optional<FrameError> frame{};                 // Frame
    std::optional<RelayMessageError> sealing{};        // Message
    std::optional<transport::AddressError> address{};  // Destination

    static MuraboxError of(Kind k) { return MuraboxError{.kind = k}; }
    static MuraboxError with_cause(Kind k, std::string cause) {
        return MuraboxError{.kind = k, .cause = std::move(cause)};
    }
    static MuraboxError timeout(Awaiting a) { return MuraboxError{.kind = Kind::Timeout, .awaiting = a}; }
    static MuraboxError relay_error(RelayErrorKind k) {
        return MuraboxError{.kind = Kind::Relay, .relay = std::move(k)};
    }
    static MuraboxError of_frame(FrameError e) { return MuraboxError{.kind = Kind::Frame, .frame = std::move(e)}; }
    static MuraboxError of_message(RelayMessageError e) {
        return MuraboxError{.kind = Kind::Message, .sealing = std::move(e)};
    }
    static MuraboxError destination(transport::AddressError e) {
        return MuraboxError{.kind = Kind::Destination, .address = std::move(e)};
    }

    std::string message() const;
    std::optional<std::string> source_message() const;
    /// The texts of the whole chain joined by ": ".
    std::string chain() const;
    /// An Error answer to a post that does not refuse the post itself (an
    /// unknown or unnamed error): the relay may have kept the message.
    bool may_have_kept() const noexcept;
    bool operator==(const MuraboxError&) const = default;
};

/// The error of the mailbox drain and post operations.
struct MailboxError {
    enum class Kind : std::uint8_t { Unreachable, Lost, Protocol, MissingMessageId, TooManyMailboxes, Local };
    Kind kind{Kind::Lost};
    std::optional<MuraboxError> cause{};  // Unreachable, Lost, Protocol, Local
    std::uint64_t count{0};               // TooManyMailboxes
    std::string message() const;
    std::optional<std::string> source_message() const;
    bool operator==(const MailboxError&) const = default;
};

/// No relay identity is attached to the client handle.
struct NoIdentity {
    std::string message() const { return "no murabox identity is attached"; }
    bool operator==(const NoIdentity&) const = default;
};

/// Why an onion discovery gave no onion.
struct DiscoveryError {
    enum class Kind : std::uint8_t {
        ConnectFailed,
        TimedOut,
        NotOkAnswer,
        AnswerTooLarge,
        DocumentUnparsable,
        OtherRelay,
        NoValidOnion
    };
    Kind kind{Kind::NotOkAnswer};
    /// Network failures may be retried after a wait; answer failures are final.
    bool is_network() const noexcept { return kind == Kind::ConnectFailed || kind == Kind::TimedOut; }
    std::string message() const;
    bool operator==(const DiscoveryError&) const = default;
};

/// A refused push registration request.
struct PushError {
    enum class Kind : std::uint8_t { BadAction, BadToken };
    Kind kind{Kind::BadAction};
    std::string message() const;
    bool operator==(const PushError&) const = default;
};

namespace relay_transport {
/// Whether the relay will never take what was refused with this error: a
/// frame or sealed message that cannot be built, a destination that is no
/// relay address, a binary slate, or the relay's own "invalid request".
bool refused_for_good(const MuraboxError& e) noexcept;
/// A relay failure as the wallet's transport error of the transport "murabox".
transport::TransportError wrap_error(const MuraboxError& e);
/// The transport error when no relay identity is attached.
transport::TransportError no_identity();
}  // namespace relay_transport

}  // namespace korvo::murabox
