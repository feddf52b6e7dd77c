#pragma once
// Uniform-resource text parts of slates for animated QR codes: minimal
// Bytewords with CRC-32, fountain-coded multipart parts and a small CBOR
// payload record holding the raw-deflated slate text.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/transport/errors.hpp"

namespace korvo::transport {

inline constexpr std::string_view kUrSlateType = "mura-slate";
inline constexpr std::size_t kMaxSlateTextLen = 65536;
inline constexpr std::size_t kMinFragmentLen = 16;
inline constexpr std::size_t kMaxFragmentLen = 1024;
inline constexpr std::size_t kMaxFragments = 256;
inline constexpr std::size_t kMaxPartsPerCall = 1024;
inline constexpr std::size_t kMaxPartTextLen = 2400;
inline constexpr std::size_t kMaxPartsTextLen = 1048576;
inline constexpr std::size_t kMaxUrTypeLen = 64;
inline constexpr std::uint64_t kUrPayloadVersion = 1;

/// One parsed text part.
struct UrPart {
    bool single{true};
    std::vector<std::uint8_t> bytes;  // single: the payload; fountain: the fragment data
    // fountain parts only
    std::uint32_t seq_num{0};
    std::uint32_t seq_len{0};
    std::uint32_t message_len{0};
    std::uint32_t checksum{0};
    bool operator==(const UrPart&) const = default;
};

struct UrProgress {
    std::optional<std::string> text;
    std::uint64_t received{0};
    std::uint64_t expected{0};
    bool operator==(const UrProgress&) const = default;
};

namespace codecs {

std::expected<void, SlateTextError> check_slate_text(std::string_view text);
std::vector<std::uint8_t> ur_write_payload(std::string_view text);
std::uint64_t ur_extra_parts(std::uint64_t fragments) noexcept;
std::expected<UrPart, SlateUrError> ur_decode_parts(std::string_view part_text);
std::expected<UrPart, SlateUrError> ur_read_sequence(std::string_view index, std::string_view body);
std::optional<std::uint32_t> ur_parse_index(std::string_view text) noexcept;
/// The first part must be a fountain part.
std::expected<UrProgress, SlateUrError> ur_assemble(std::span<const UrPart> parts);
std::expected<std::string, SlateUrError> ur_read_payload(std::span<const std::uint8_t> payload);

}  // namespace codecs

/// Slate text to upper-case part texts for a maximum fragment length of 16 to 1,024.
std::expected<std::vector<std::string>, SlateTextError> slate_to_text(std::string_view text,
                                                                      std::size_t max_fragment_len);
/// Every part scanned so far to the slate text once complete, with progress.
std::expected<UrProgress, SlateUrError> slate_from_text(std::span<const std::string> parts);

namespace ur {

std::uint32_t crc32(std::span<const std::uint8_t> data) noexcept;
/// Minimal Bytewords (two letters a byte) of the data followed by its CRC-32.
std::string bytewords_minimal(std::span<const std::uint8_t> data);
/// Decodes lower-case minimal Bytewords and checks the CRC-32.
std::optional<std::vector<std::uint8_t>> bytewords_minimal_decode(std::string_view text);

/// The seeded generator of the fountain code (xoshiro256** keyed by SHA-256 of the seed).
class Xoshiro256 {
  public:
    explicit Xoshiro256(std::span<const std::uint8_t> seed);
    std::uint64_t next() noexcept;
    double next_double() noexcept;
    std::uint64_t next_int(std::uint64_t low, std::uint64_t high) noexcept;

  private:
    std::uint64_t s_[4]{};
};

/// The fragment indexes (0-based, sorted) mixed into part `seq_num`.
std::vector<std::size_t> choose_fragments(std::uint32_t seq_num, std::size_t seq_len, std::uint32_t checksum);

}  // namespace ur
}  // namespace korvo::transport
