#pragma once
// Codec objects, format policies of the transports, inspection of received
// payloads by their declared version, and the transport registry.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "korvo/transport/errors.hpp"
#include "korvo/transport/payload.hpp"
#include "korvo/transport/slate.hpp"

namespace korvo::transport {

using ReplyKey = std::array<std::uint8_t, 32>;

/// Whether a codec writes the codec marker member into the texts it writes.
enum class CodecMarker : std::uint8_t { None, Written };

/// The JSON slate reader and writer of one version (2 or 3). With the marker,
/// every written text ends in the marker member; a version-3 codec given a
/// reply key writes it there too. Reading skips the marker either way.
template <std::uint16_t Version, CodecMarker Marker>
class JsonSlateCodec final : public SlateCodec {
    static_assert(Version == 2 || Version == 3, "slates are written in version 2 or 3");

  public:
    explicit JsonSlateCodec(Fee fee_base = kDefaultFeeBase) : fee_base_(fee_base) {}
    explicit JsonSlateCodec(Fee fee_base,
                            std::optional<ReplyKey> reply) requires(Version == 3 && Marker == CodecMarker::Written)
        : fee_base_(fee_base), reply_(reply) {}
    std::string_view name() const override { return Version == 2 ? kCodecV2 : kCodecV3; }
    bool sniff(const SlatePayload& payload) const override;
    std::expected<Slate, SlateCodecError> decode(const SlatePayload& payload) const override;
    std::expected<SlatePayload, Unrepresentable> encode(const Slate& slate, std::uint16_t header) const override;

  private:
    Fee fee_base_;
    std::optional<ReplyKey> reply_;
};

extern template class JsonSlateCodec<2, CodecMarker::Written>;
extern template class JsonSlateCodec<3, CodecMarker::Written>;
extern template class JsonSlateCodec<2, CodecMarker::None>;
extern template class JsonSlateCodec<3, CodecMarker::None>;

/// Version 2 writer and reader; writes the codec marker.
using LegacyV2Codec = JsonSlateCodec<2, CodecMarker::Written>;
/// Version 3 writer and reader; writes the codec marker, with the reply key when set.
using LegacyV3Codec = JsonSlateCodec<3, CodecMarker::Written>;
/// Version 2 without the marker.
using BareV2Codec = JsonSlateCodec<2, CodecMarker::None>;
/// Version 3 without the marker.
using BareV3Codec = JsonSlateCodec<3, CodecMarker::None>;

/// Inserts the marker member before the closing brace of a written text.
SlatePayload add_codec_marker(SlatePayload written, const std::optional<ReplyKey>& reply);

// --- format policies --------------------------------------------------------------

struct FormatChoice {
    std::optional<VersionInfo> version_override;
    std::string codec;
    bool operator==(const FormatChoice&) const = default;
};

struct PolicyEncodeError {
    enum class Kind : std::uint8_t { Unrepresentable, CodecNotRegistered };
    Kind kind{Kind::CodecNotRegistered};
    std::optional<transport::Unrepresentable> cause;
    std::string codec;  // CodecNotRegistered
    std::string message() const;
    bool operator==(const PolicyEncodeError&) const = default;
};

class FormatPolicy {
  public:
    virtual ~FormatPolicy() = default;
    virtual std::vector<std::string_view> accepted_codecs() const = 0;
    virtual FormatChoice send_format(const Slate& slate, std::uint16_t default_header_version) const = 0;
    virtual FormatChoice answer_format(const Slate& slate, std::uint16_t default_header_version) const = 0;
    virtual std::expected<Slate, SlateCodecError> inspect(const SlateCodecList& codecs,
                                                          const SlatePayload& payload) const = 0;
    std::expected<SlatePayload, PolicyEncodeError> encode_send(const SlateCodecList& codecs, const Slate& slate,
                                                               std::uint16_t default_header_version) const;
    std::expected<SlatePayload, PolicyEncodeError> encode_answer(const SlateCodecList& codecs, const Slate& slate,
                                                                 std::uint16_t default_header_version) const;
};

/// Slate files: always version 3 with versions {3, 3, H}; inspected by declared version.
class FilePolicy final : public FormatPolicy {
  public:
    std::vector<std::string_view> accepted_codecs() const override { return {kCodecV2, kCodecV3}; }
    FormatChoice send_format(const Slate& slate, std::uint16_t header) const override;
    FormatChoice answer_format(const Slate& slate, std::uint16_t header) const override;
    std::expected<Slate, SlateCodecError> inspect(const SlateCodecList& codecs,
                                                  const SlatePayload& payload) const override;
};

/// The relay mailbox: sends version 2, answers in the format of the slate
/// answered, reads by sniffing version 3 then version 2.
class RelayPolicy final : public FormatPolicy {
  public:
    std::vector<std::string_view> accepted_codecs() const override { return {kCodecV3, kCodecV2}; }
    FormatChoice send_format(const Slate& slate, std::uint16_t header) const override;
    FormatChoice answer_format(const Slate& slate, std::uint16_t header) const override;
    std::expected<Slate, SlateCodecError> inspect(const SlateCodecList& codecs,
                                                  const SlatePayload& payload) const override;
};

/// The slate-file policy's inspection; also the wallet API's slate-text inspection.
std::expected<Slate, SlateCodecError> inspect_by_version(const SlateCodecList& codecs, const SlatePayload& payload);
/// The relay policy's inspection: "legacy-v3" then "legacy-v2", the first whose sniff accepts.
std::expected<Slate, SlateCodecError> inspect_by_sniffing(const SlateCodecList& codecs, const SlatePayload& payload);
FormatChoice file_format(const Slate& slate, std::uint16_t default_header_version);
/// The relay's answer codec for a kept codec id: that id when accepted, else "legacy-v2".
std::string_view relay_reply_codec(std::optional<std::string_view> kept_codec);
std::expected<SlatePayload, PolicyEncodeError> relay_encode_send(const SlateCodecList& codecs, const Slate& slate,
                                                                 std::uint16_t default_header_version);
std::expected<SlatePayload, PolicyEncodeError> encode_reply(const SlateCodecList& codecs, const FormatChoice& choice,
                                                            const Slate& slate, std::uint16_t default_header_version);

// --- transports -----------------------------------------------------------------

struct FileTransportError;

struct TransportError {
    enum class Kind : std::uint8_t { UnsupportedLocation, UnknownDestination, UnknownAcknowledgement, File, Backend };
    Kind kind{Kind::Backend};
    std::string transport;
    std::shared_ptr<const FileTransportError> file;  // File
    std::string source;                              // Backend: the cause's display text
    /// Backend: the cause is one the backend gives for a request it will
    /// never take (a retry cannot succeed), as its own error kinds tell.
    bool refused_for_good{false};
    std::string message() const;
    /// The cause's display text (File, Backend), if any.
    std::optional<std::string> cause_message() const;
    /// The text and every cause's text, joined by ": " (a file failure ends
    /// with the system's own error text).
    std::string chain() const;
};

class Transport {
  public:
    virtual ~Transport() = default;
    virtual std::string_view name() const = 0;
};
using TransportHandle = std::shared_ptr<Transport>;

class TransportRegistry {
  public:
    /// Appends; when the name is taken the registry is unchanged and the name is returned.
    std::optional<std::string> register_transport(TransportHandle transport);
    TransportHandle find_by_name(std::string_view name) const;
    const std::vector<TransportHandle>& transports() const noexcept { return entries_; }

  private:
    std::vector<TransportHandle> entries_;
};

}  // namespace korvo::transport
