// Display texts and chains of the relay client's errors.
#include "korvo/murabox/errors.hpp"

#include <fmt/format.h>

#include "korvo/murabox/constants.hpp"

namespace korvo::murabox {

// Turns the relay client's error values into display texts and decides which errors end a retry.
// Each message() picks its text by kind and puts in the fields that belong to that kind,
// source_message() gives the text of the error beneath it, and MuraboxError::chain() joins up to
// three such levels with colons. wrap_error() hands that chain to the transport layer along with
// the verdict of refused_for_good(). An error name from the relay becomes a RelayErrorKind in
// from_text(), on which both refused_for_good() and may_have_kept() depend. A return after a
// switch gives a text even for a value outside the enumerators.
std::string JsonProblem::message() const {
    std::string_view c = "syntax error";
    switch (category) {
        case Category::Read: c = "read error"; break;
        case Category::Syntax: c = "syntax error"; break;
        case Category::UnexpectedValue: c = "unexpected value"; break;
        case Category::UnexpectedEnd: c = "unexpected end"; break;
    }
    return fmt::format("{} at line {} column {}", c, line, column);
}

// The json or key error beneath a frame error is left out of this text. A caller that needs the
// position in the json, or the reason why signing failed, must also ask source_message().
std::string FrameError::message() const {
    switch (kind) {
        case Kind::TooLong: return fmt::format("frame has {} bytes, the limit is {}", actual, max);
        case Kind::Json: return "frame is not valid json";
        case Kind::MissingType: return "frame has no string \"type\"";
        case Kind::Fields: return fmt::format("frame of type {} has missing or invalid fields", type_name);
        case Kind::UnknownClientType: return fmt::format("client frame type {} is unknown", type_name);
        case Kind::Signature: return "frame could not be signed";
        case Kind::Challenge:
            return fmt::format("challenge is empty, longer than {} bytes, not [A-Za-z0-9_-] or a transaction id",
                               kMaxTokenLen);
    }
    return "frame is not valid json";
}

std::optional<std::string> FrameError::source_message() const {
    switch (kind) {
        case Kind::Json: return json.message();
        // A Fields error names either the rule that was broken or the json problem met while
        // reading a field. The rule wins, and an empty rule is the sign that json holds the cause.
        case Kind::Fields: return rule.empty() ? json.message() : rule;
        case Kind::Signature: return key.message();
        default: return std::nullopt;
    }
}

// Names are compared exactly and with case, so "invalidrequest" becomes Other and not
// InvalidRequest. Other keeps the text as it came but bounds its length, so a long name cannot
// swell the logs and error chains it ends up in.
RelayErrorKind RelayErrorKind::from_text(std::string_view text) {
    using K = Kind;
    if (text == "UnknownError") return {K::UnknownError};
    if (text == "InvalidRequest") return {K::InvalidRequest};
    if (text == "InvalidSignature") return {K::InvalidSignature};
    if (text == "InvalidChallenge") return {K::InvalidChallenge};
    if (text == "TooManySubscriptions") return {K::TooManySubscriptions};
    // Cut at a character boundary: the first 64 characters, not bytes.
    std::size_t chars = 0, cut = text.size();
    // With 65 letters in the text the loop reaches i = 64 with chars = 64 and sets cut to 64. With
    // exactly 64 letters it runs to the end, cut keeps the full size and no dots are added.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. For C3 A9,
        // one accented letter, C3 & C0 is C0 and counts, while A9 & C0 is 80 and is skipped.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // The limit is tested before the character is counted, so cut lands on the first byte of
        // the first character left out, and no character is split.
        if (chars == kMaxOtherKindLen) {
            cut = i;
            break;
        }
        ++chars;
    }
    std::string kept(text.substr(0, cut));
    // The dots come on top of the limit, so a shortened name is three characters longer than the
    // limit itself.
    if (cut < text.size()) kept += "...";
    return {K::Other, std::move(kept)};
}

std::string RelayErrorKind::debug() const {
    switch (kind) {
        case Kind::UnknownError: return "UnknownError";
        case Kind::InvalidRequest: return "InvalidRequest";
        case Kind::InvalidSignature: return "InvalidSignature";
        case Kind::InvalidChallenge: return "InvalidChallenge";
        case Kind::TooManySubscriptions: return "TooManySubscriptions";
        // The wrapper keeps an unnamed error apart from the named ones: a relay error RateLimited
        // is shown as Other("RateLimited").
        case Kind::Other: return fmt::format("Other(\"{}\")", other);
    }
    return "UnknownError";
}

std::string ProtocolVersion::text() const { return fmt::format("{}.{}.{}", major, minor, patch); }

// The name is used in the texts for InvalidHex and WrongLength, the two kinds for which
// RelayMessageError::message() reads field.
std::string_view field_name(RelayMessageError::Field f) noexcept {
    switch (f) {
        case RelayMessageError::Field::EncryptedMessage: return "EncryptedMessage";
        case RelayMessageError::Field::Salt: return "Salt";
        case RelayMessageError::Field::Nonce: return "Nonce";
    }
    return "EncryptedMessage";
}

// What expected means depends on kind: for TooLong it is an upper limit, for WrongLength the exact
// size. With actual 10 and expected 12 the first reads "message has 10 bytes, the limit is 12", so
// whoever builds the error must fill both numbers to suit the kind.
std::string RelayMessageError::message() const {
    switch (kind) {
        case Kind::TooLong: return fmt::format("message has {} bytes, the limit is {}", actual, expected);
        case Kind::Json: return "message is not the expected json";
        case Kind::InvalidHex: return fmt::format("message field {} is not hex", field_name(field));
        case Kind::WrongLength:
            return fmt::format("message field {} has {} bytes, expected {}", field_name(field), actual, expected);
        case Kind::CiphertextTooShort:
            // The minimum here is the constant tag length; expected is not read for this kind.
            return fmt::format("ciphertext has {} bytes, shorter than the {}-byte tag", actual, kTagLen);
        case Kind::Key: return "message key could not be derived";
        case Kind::Encryption: return "message could not be encrypted";
        case Kind::Decryption: return "message did not decrypt with this key";
        case Kind::NotUtf8: return "decrypted message is not utf-8";
        case Kind::Sender: return "sender address is invalid";
        case Kind::Signature: return "message signature is invalid";
        case Kind::NotAddressedToUs: return "message is addressed to another key";
    }
    return "message is not the expected json";
}

std::optional<std::string> RelayMessageError::source_message() const {
    switch (kind) {
        case Kind::Json: return json.message();
        // Key and Signature both keep their cause in key, so the same member explains a failed
        // derivation or a failed check, depending on kind.
        case Kind::Key:
        case Kind::Signature: return key.message();
        case Kind::Sender: return address.message();
        default: return std::nullopt;
    }
}

std::string_view awaiting_text(Awaiting a) noexcept {
    switch (a) {
        case Awaiting::Connection: return "the connection";
        case Awaiting::Challenge: return "a challenge";
        case Awaiting::Answer: return "an answer";
        case Awaiting::Traffic: return "any traffic";
    }
    return "an answer";
}

// Timeout, Relay and UnsupportedRelayVersion put their detail into this line because
// source_message() has nothing for them. Kinds with a cause leave it out here, otherwise chain()
// would print it twice.
std::string MuraboxError::message() const {
    switch (kind) {
        case Kind::NoRuntime: return "no task runtime is running for the relay client";
        case Kind::IdentityMismatch: return "murabox secret key does not belong to the address";
        case Kind::Connect: return "could not connect to the relay";
        case Kind::Websocket: return "websocket failed";
        case Kind::Closed: return "relay closed the connection";
        case Kind::Timeout:
            return fmt::format("relay sent nothing in time while the client waited for {}", awaiting_text(awaiting));
        case Kind::Relay: return fmt::format("relay answered with error {}", relay.debug());
        case Kind::UnsupportedRelayVersion:
            return fmt::format("relay speaks protocol {}, older than the supported baseline", version.text());
        case Kind::Frame: return "relay frame could not be built";
        case Kind::Message: return "message could not be sealed";
        case Kind::Destination: return "destination is not an murabox address";
        case Kind::BinarySlate: return "slate is binary, and murabox carries only text";
        case Kind::Randomness: return "operating system randomness is unavailable";
        case Kind::NotConnected: return "client is not connected to the relay";
        case Kind::Ended: return "subscription has ended";
        case Kind::Task: return "subscription task failed";
        case Kind::NotHandedOut: return "message is not handed out by this subscription";
    }
    return "relay closed the connection";
}

std::optional<std::string> MuraboxError::source_message() const {
    switch (kind) {
        case Kind::Connect:
        case Kind::Websocket:
        case Kind::Randomness:
        case Kind::Task: return cause;
        // The nested errors are tested before use, so an error built with its kind alone gives no
        // source instead of reading through null. The same holds for the two kinds below.
        case Kind::Frame: return frame ? std::optional(frame->message()) : std::nullopt;
        case Kind::Message: return sealing ? std::optional(sealing->message()) : std::nullopt;
        case Kind::Destination: return address ? std::optional(address->message()) : std::nullopt;
        default: return std::nullopt;
    }
}

std::string MuraboxError::chain() const {
    std::string out = message();
    if (auto s = source_message()) out += ": " + *s;
    // A third level is looked up for Frame, Message and Destination. Since kind has one value, at
    // most one of the tests below fills it.
    std::optional<std::string> deeper;
    if (kind == Kind::Frame && frame) deeper = frame->source_message();
    if (kind == Kind::Message && sealing) deeper = sealing->source_message();
    // The key error is read only when the address failed because of its public key; for other
    // address errors the chain ends at the second level.
    if (kind == Kind::Destination && address && address->kind == transport::AddressError::Kind::InvalidPublicKey)
        deeper = address->key.message();
    if (deeper) out += ": " + *deeper;
    return out;
}

// from_text() maps each name it does not know to Other, so an error the client has never heard of
// counts as possibly kept. "InvalidRequest" gives false, while a new name such as "RateLimited"
// gives true.
bool MuraboxError::may_have_kept() const noexcept {
    // The named kinds refuse the request before anything is stored; an
    // unknown or unnamed error can come after the message was kept.
    using R = RelayErrorKind::Kind;
    return kind == Kind::Relay && (relay.kind == R::UnknownError || relay.kind == R::Other);
}

std::string MailboxError::message() const {
    switch (kind) {
        case Kind::Unreachable: return "relay could not be reached";
        case Kind::Lost: return "connection to the relay was lost";
        case Kind::Protocol: return "relay broke the protocol";
        case Kind::MissingMessageId: return "relay sent a message without a message id";
        case Kind::TooManyMailboxes: return fmt::format("{} mailboxes are more than one drain takes", count);
        case Kind::Local: return "message could not be prepared";
    }
    return "connection to the relay was lost";
}

std::optional<std::string> MailboxError::source_message() const {
    // A mailbox error without a cause has no source, so callers must expect an empty result for
    // every kind.
    if (cause) return cause->message();
    return std::nullopt;
}

std::string DiscoveryError::message() const {
    switch (kind) {
        case Kind::ConnectFailed: return "discovery connection failed";
        case Kind::TimedOut: return "discovery took too long";
        case Kind::NotOkAnswer: return "discovery answer is not a complete 200 response";
        case Kind::AnswerTooLarge: return "discovery answer is too large";
        case Kind::DocumentUnparsable: return "discovery document does not parse";
        case Kind::OtherRelay: return "discovery document names another relay";
        case Kind::NoValidOnion: return "discovery document names no valid onion";
    }
    return "discovery answer is not a complete 200 response";
}

// Every kind but BadAction gets the token text, so a further kind needs its own branch ahead of
// the last return.
std::string PushError::message() const {
    if (kind == Kind::BadAction) return "push action must be \"register\" or \"unregister\"";
    return fmt::format("push token must be 1 to {} characters of [A-Za-z0-9_:.-]", kMaxPushTokenLen);
}

namespace relay_transport {

// True means that sending the same message again would not help. The first four kinds fail while
// the message is prepared on this side; of the relay's answers only InvalidRequest counts. Other
// relay errors, timeouts and lost connections give false and leave a retry open.
bool refused_for_good(const MuraboxError& e) noexcept {
    using K = MuraboxError::Kind;
    switch (e.kind) {
        case K::Frame:
        case K::Message:
        case K::Destination:
        case K::BinarySlate: return true;
        case K::Relay: return e.relay.kind == RelayErrorKind::Kind::InvalidRequest;
        default: return false;
    }
}

// The full chain is copied into the text because the MuraboxError itself does not travel on with
// the transport error.
transport::TransportError wrap_error(const MuraboxError& e) {
    // The kind of the relay client's error goes with its text: a reply the
    // relay will never take is given up at once, not retried for its window.
    return transport::TransportError{transport::TransportError::Kind::Backend, std::string(kTransportName), nullptr,
                                     e.chain(), refused_for_good(e)};
}

// The last member is not given here, so the verdict that wrap_error() sets explicitly stays at its
// declared default.
transport::TransportError no_identity() {
    return transport::TransportError{transport::TransportError::Kind::Backend, std::string(kTransportName), nullptr,
                                     NoIdentity{}.message()};
}

}  // namespace relay_transport
}  // namespace korvo::murabox
