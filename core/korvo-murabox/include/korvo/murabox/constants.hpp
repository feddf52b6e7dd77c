#pragma once
// Every fixed text, label and limit of the relay client, kept in one place
// and pinned by a golden test so none of them drifts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvo::murabox {

/// The transport's name in spans, log events and wallet transport errors.
inline constexpr std::string_view kTransportName = "murabox";
/// The wallet's version text in the client details frame.
inline constexpr std::string_view kWalletVersion = "korvo-0.1.0";
/// The protocol version this client speaks ("protocol_version", every "ver").
inline constexpr std::string_view kProtocolVersion = "3.0.0";
/// Relays below this major version are refused.
inline constexpr std::uint16_t kBaselineMajor = 3;

/// The longest WebSocket text message (and relay frame) taken from a relay.
inline constexpr std::size_t kMaxFrameLen = 4'259'840;
/// A drain holds at most this many messages, or this many bytes of them,
/// of what a relay sends before its answer to a subscription.
inline constexpr std::size_t kMaxHeldMessages = 64;
inline constexpr std::size_t kMaxHeldBytes = 16'777'216;
/// A connection reads no further while this many messages, or this many
/// bytes of them, wait to be taken (until half of them were taken).
inline constexpr std::size_t kMaxQueuedMessages = 4096;
inline constexpr std::size_t kMaxQueuedBytes = 16'777'216;
/// The longest sealed message text ("str", `MessageJson`).
inline constexpr std::size_t kMaxMessageJsonLen = 4'194'304;
/// Challenges and relay message ids: 1 to 64 bytes of [A-Za-z0-9_-].
inline constexpr std::size_t kMaxTokenLen = 64;
/// Error kinds outside the five known ones keep at most this many characters.
inline constexpr std::size_t kMaxOtherKindLen = 64;
inline constexpr std::size_t kSaltLen = 8;
inline constexpr std::size_t kNonceLen = 12;
inline constexpr std::size_t kTagLen = 16;
inline constexpr int kMessageKeyIterations = 100;

/// Mixed into the digest of address signatures (exactly 26 bytes).
inline constexpr std::string_view kAddressSignatureLabel = "korvo-murabox-address-sig1";
static_assert(kAddressSignatureLabel.size() == 26);

/// First line of a signed push registration text: what the signature is for,
/// and the version of the signed text. Push services check these bytes.
inline constexpr std::string_view kPushTextTag = "mura-push-v1";
static_assert(kPushTextTag.size() == 12);
inline constexpr std::size_t kMaxPushTokenLen = 4096;

/// Onion discovery.
inline constexpr std::string_view kDiscoveryPath = "/.well-known/murabox.json";
inline constexpr std::uint16_t kDiscoveryPort = 443;
inline constexpr std::size_t kMaxDiscoveryAnswer = 8192;
inline constexpr std::size_t kMaxDiscoveryBody = 4096;
inline constexpr std::size_t kDiscoveryChunk = 1024;

/// How long a close (and the unsubscribe before it) may take.
inline constexpr std::chrono::milliseconds kCloseWait{250};
/// The deadline taken when now plus a duration overflows.
inline constexpr std::chrono::seconds kOneYear{31'536'000};

/// Nesting allowed in any JSON read from a relay or a discovery answer.
inline constexpr int kMaxJsonDepth = 32;

}  // namespace korvo::murabox
