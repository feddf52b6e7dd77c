#pragma once
// The two JSON slate documents: version 2 and version 3 writers, recognisers
// and readers.
#include <cstdint>
#include <expected>

#include "korvo/transport/errors.hpp"
#include "korvo/transport/payload.hpp"
#include "korvo/transport/slate.hpp"

namespace korvo::transport {

/// List bounds of the readers: elements kept at most (the rest are counted only).
inline constexpr std::size_t kKeptParticipants = 2;
inline constexpr std::size_t kKeptInputs = 39976;
inline constexpr std::size_t kKeptOutputs = 1903;
inline constexpr std::size_t kKeptKernels = 1;

namespace slate_v2 {
/// Unrepresentable {"legacy-v2", PaymentProof | TimeToLive} for version-3 features.
std::expected<SlatePayload, Unrepresentable> encode(const Slate& slate, std::uint16_t default_header_version);
bool sniff(const SlatePayload& payload);
std::expected<Slate, SlateCodecError> decode(Fee fee_base, const SlatePayload& payload);
}  // namespace slate_v2

namespace slate_v3 {
/// Never fails.
SlatePayload encode(const Slate& slate, std::uint16_t default_header_version);
bool sniff(const SlatePayload& payload);
std::expected<Slate, SlateCodecError> decode(Fee fee_base, const SlatePayload& payload);
}  // namespace slate_v3

}  // namespace korvo::transport
