#pragma once
// Readers of single slate values from lenient wire leaves. Each returns the
// typed value or the (path, problem) pair of the first thing that does not fit.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "korvo/crypto/tx.hpp"
#include "korvo/transport/errors.hpp"
#include "korvo/transport/slate.hpp"
#include "wire_value.hpp"

namespace korvo::transport::codecs {

template <typename T>
using Read = std::expected<T, FieldFailure>;

enum class KernelFeatures : std::uint8_t { Plain, HeightLocked, Coinbase };

Read<std::uint64_t> read_integer(std::string_view path, const WireValue& v);
Read<std::uint16_t> read_version_number(std::string_view path, const WireValue& v);
Read<std::uint64_t> read_declared_count(const WireValue& v);
Read<SlateId> read_slate_id(const WireValue& v);
Read<BlindingOffset> read_offset(const WireValue& v);
Read<crypto::Commitment> read_commitment(std::string_view path, const WireValue& v);
Read<crypto::PublicKey> read_public_key(std::string_view path, const WireValue& v);
/// Null gives none.
Read<std::optional<crypto::Signature>> read_signature(std::string_view path, const WireValue& v);
Read<crypto::RangeProof> read_range_proof(const WireValue& v);
Read<ProofAddress> read_proof_address(std::string_view path, const WireValue& v);
Read<OutputFeatures> read_output_features(std::string_view path, const WireValue& v);
Read<KernelFeatures> read_kernel_features(const WireValue& v);

/// Hex of exactly N bytes.
template <std::size_t N>
Read<std::array<std::uint8_t, N>> read_hex(std::string_view path, const WireValue& v);

extern template Read<std::array<std::uint8_t, 32>> read_hex<32>(std::string_view, const WireValue&);
extern template Read<std::array<std::uint8_t, 33>> read_hex<33>(std::string_view, const WireValue&);
extern template Read<std::array<std::uint8_t, 64>> read_hex<64>(std::string_view, const WireValue&);

}  // namespace korvo::transport::codecs
