#pragma once
// Slate payloads, the codec interface and codec lists.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvo/transport/errors.hpp"
#include "korvo/transport/slate.hpp"

namespace korvo::transport {

inline constexpr std::uint64_t kMaxPayloadLen = 8388608;
inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kCodecV2 = "legacy-v2";
inline constexpr std::string_view kCodecV3 = "legacy-v3";

/// What a codec reads and writes: a JSON text, or the bytes of one.
struct SlatePayload {
    std::variant<std::string, std::vector<std::uint8_t>> body;
    std::string content_type{kJsonContentType};

    static SlatePayload text(std::string t) { return SlatePayload{std::move(t), std::string(kJsonContentType)}; }
    static SlatePayload bytes(std::vector<std::uint8_t> b) {
        return SlatePayload{std::move(b), std::string(kJsonContentType)};
    }
    std::size_t size() const noexcept;
    bool operator==(const SlatePayload&) const = default;
};

/// Nothing, or TooLarge {len, 8388608}.
std::expected<void, SlateCodecError> check_payload_size(const SlatePayload& payload);
/// The text of a payload: a text unchanged, bytes when they are valid UTF-8, else none.
std::optional<std::string_view> payload_text(const SlatePayload& payload);

/// A slate wire codec. Built once, then shared read-only between threads.
class SlateCodec {
  public:
    virtual ~SlateCodec() = default;
    virtual std::string_view name() const = 0;
    virtual bool sniff(const SlatePayload& payload) const = 0;
    virtual std::expected<Slate, SlateCodecError> decode(const SlatePayload& payload) const = 0;
    virtual std::expected<SlatePayload, Unrepresentable> encode(const Slate& slate,
                                                                std::uint16_t default_header_version) const = 0;
};
using CodecHandle = std::shared_ptr<const SlateCodec>;

/// An ordered list of codecs with distinct ids, tried in registration order.
class SlateCodecList {
  public:
    /// Appends the codec; when its id is taken the list is unchanged and the id is returned.
    std::optional<std::string> register_codec(CodecHandle codec);
    const std::vector<CodecHandle>& codecs() const noexcept { return codecs_; }
    /// The first codec whose id equals `id` byte for byte.
    CodecHandle find_id(std::string_view id) const;
    /// The first codec that recognises the payload; TooLarge or UnknownFormat.
    std::expected<CodecHandle, SlateCodecError> select_codec(const SlatePayload& payload) const;
    std::expected<Slate, SlateCodecError> decode_detected(const SlatePayload& payload) const;

  private:
    std::vector<CodecHandle> codecs_;
};

SlateCodecList new_codec_list();
SlateCodecList pair_codecs(CodecHandle first, CodecHandle second);
/// The bare version-3 codec, then the bare version-2 codec, with one fee base.
SlateCodecList default_codecs(Fee fee_base = kDefaultFeeBase);

}  // namespace korvo::transport
