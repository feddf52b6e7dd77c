#pragma once
// Transaction bodies: item hashes, canonical order and the checks a body must
// pass before the wallet accepts, finalizes or posts it.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "korvo/crypto/curve.hpp"

namespace korvo::crypto::tx {

inline constexpr std::uint64_t kMaxWeight = 39976;
inline constexpr std::uint64_t kInputWeight = 1;
inline constexpr std::uint64_t kOutputWeight = 21;
inline constexpr std::uint64_t kKernelWeight = 3;
inline constexpr std::uint64_t kMaxFeeSum = 9223372036854775807ULL;

enum class OutputFeatures : std::uint8_t { Plain = 0, Coinbase = 1 };

/// Kernel kinds: 0 plain, 1 coinbase, 2 and above carry a height.
enum class KernelKind : std::uint8_t { Plain = 0, Coinbase = 1, HeightLocked = 2, NoRecentDuplicate = 3 };

struct Input {
    OutputFeatures features{OutputFeatures::Plain};
    Commitment commitment;
    bool operator==(const Input&) const = default;
};

struct Output {
    OutputFeatures features{OutputFeatures::Plain};
    Commitment commitment;
    RangeProof proof;
    bool operator==(const Output&) const = default;
};

struct Kernel {
    std::uint8_t kind{0};
    std::uint64_t fee{0};     // absent (0) for coinbase
    std::uint64_t height{0};  // only for kinds with a height
    Commitment excess;
    Signature signature;
    bool operator==(const Kernel&) const = default;
    bool has_height() const noexcept { return kind >= 2; }
};

struct Body {
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    std::vector<Kernel> kernels;
    bool operator==(const Body&) const = default;
};

/// 32-byte blinding factor; all zero means no offset.
using Offset = std::array<std::uint8_t, 32>;

struct Transaction {
    Offset offset{};
    Body body;
    bool operator==(const Transaction&) const = default;
};

Hash input_hash(const Input& in) noexcept;
Hash output_hash(const Output& out) noexcept;
Hash kernel_hash(const Kernel& k) noexcept;
/// The 32-byte message a kernel's excess signature signs.
Message32 kernel_message(const Kernel& k) noexcept;
/// Kernel signature message from its parts (for building a kernel before it is signed).
Message32 kernel_message(std::uint8_t kind, std::uint64_t fee, std::uint64_t height) noexcept;

std::uint64_t body_weight(const Body& body) noexcept;
void sort_body(Body& body);
/// The sum of the non-coinbase kernel fees, saturating at kMaxFeeSum.
std::uint64_t fee_sum(const Body& body) noexcept;

std::expected<void, TxVerifyError> check_body(const Body& body, const Offset& offset);

}  // namespace korvo::crypto::tx
