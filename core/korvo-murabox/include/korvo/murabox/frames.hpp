#pragma once
// The frames of the relay protocol: the six client frames and how they are
// written, the relay frames and how one is read from a WebSocket text, the
// challenge rule and the protocol version text.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvo/murabox/errors.hpp"
#include "korvo/transport/relay_address.hpp"

namespace korvo::murabox {

enum class WalletMode : std::uint8_t { Listener, Send };
std::string_view wallet_mode_text(WalletMode m) noexcept;

struct ClientDetails {
    std::string wallet_version;
    WalletMode wallet_mode{WalletMode::Send};
    std::string protocol_version;
    bool operator==(const ClientDetails&) const = default;
};
struct Subscribe {
    std::string address, ver, signature;
    bool operator==(const Subscribe&) const = default;
};
struct PostSlate {
    std::string from, to, str, signature;
    bool operator==(const PostSlate&) const = default;
};
struct Made {
    std::string address, signature, ver, muraboxmsgid;
    bool operator==(const Made&) const = default;
};
struct Unsubscribe {
    std::string address;
    bool operator==(const Unsubscribe&) const = default;
};
struct GetVersion {
    bool operator==(const GetVersion&) const = default;
};
using ClientFrame = std::variant<ClientDetails, Subscribe, PostSlate, Made, Unsubscribe, GetVersion>;

/// One message delivered from a mailbox.
struct SlateFrame {
    std::string from, str, signature, challenge;
    std::optional<std::string> muraboxmsgid;
    std::optional<std::string> ver;
    bool operator==(const SlateFrame&) const = default;
};

/// What reading one relay text gives.
struct RelayFrame {
    enum class Kind : std::uint8_t { Challenge, Ok, Error, Slate, GetVersion, Unknown, NotObject };
    Kind kind{Kind::Ok};
    std::string text{};         // Challenge: the challenge; GetVersion: the version text; Unknown: the type
    RelayErrorKind error{};     // Error
    std::string description{};  // Error
    SlateFrame slate{};         // Slate
    bool operator==(const RelayFrame&) const = default;
};

/// A sealed message ready to post: the `MessageJson` text and its signature.
struct SealedText {
    std::string json;
    std::string signature;
};

namespace frames {

/// Compact JSON, "type" first, then the members in their fixed order.
std::expected<std::string, FrameError> frame_text(const ClientFrame& frame);
/// The "type" text of a client frame.
std::string_view frame_type(const ClientFrame& frame) noexcept;
ClientDetails client_details(std::string_view wallet_version, WalletMode mode);
/// Checks the challenge, then signs it with the address key.
std::expected<Subscribe, FrameError> subscribe(const transport::RelayIdentity& identity, std::string_view challenge);
std::expected<Made, FrameError> made(const transport::RelayIdentity& identity, std::string_view message_id);
PostSlate post_slate(const transport::RelayAddress& sender, const transport::RelayAddress& destination,
                     SealedText sealed);
Unsubscribe unsubscribe(const transport::RelayAddress& address);

/// Reads one relay text (at most the frame limit).
std::expected<RelayFrame, FrameError> read_relay_frame(std::string_view text);
/// 1 to 64 bytes of [A-Za-z0-9_-] that do not look like a transaction id.
bool challenge_ok(std::string_view text) noexcept;
/// 1 to 64 bytes of [A-Za-z0-9_-].
bool message_id_ok(std::string_view text) noexcept;
/// Exactly three dot-separated decimal parts, each below 65,536.
std::optional<ProtocolVersion> parse_version(std::string_view text) noexcept;

}  // namespace frames
}  // namespace korvo::murabox
