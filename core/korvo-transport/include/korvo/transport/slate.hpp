#pragma once
// The slate model: a two-party partial transaction moving through fixed
// stages, with the consistency rules every slate must satisfy and the stage
// operations that create and advance it.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/tx.hpp"
#include "korvo/transport/errors.hpp"

namespace korvo::transport {

inline constexpr std::uint64_t kMaxBodyWeight = 39976;
inline constexpr std::uint64_t kInputWeight = 1;
inline constexpr std::uint64_t kOutputWeight = 21;
inline constexpr std::uint64_t kKernelWeight = 3;
inline constexpr std::uint64_t kDefaultFeeBase = 100000;
inline constexpr std::size_t kMaxMessageLen = 256;
inline constexpr std::uint64_t kDeclaredParticipants = 2;

using SlateId = std::array<std::uint8_t, 16>;
using BlindingOffset = std::array<std::uint8_t, 32>;
using ProofAddress = std::array<std::uint8_t, 32>;
using ProofSignature = std::array<std::uint8_t, 64>;

using Input = crypto::tx::Input;
using Output = crypto::tx::Output;
using OutputFeatures = crypto::tx::OutputFeatures;

struct ParticipantMessage {
    std::string text;  // at most 256 bytes
    crypto::Signature signature;
    bool operator==(const ParticipantMessage&) const = default;
};

struct ParticipantEntry {
    crypto::PublicKey public_blind_excess;
    crypto::PublicKey public_nonce;
    std::optional<crypto::Signature> part_sig;
    std::optional<ParticipantMessage> message;
    bool operator==(const ParticipantEntry&) const = default;
};

struct KernelExcess {
    crypto::Commitment excess;
    crypto::Signature signature;
    bool operator==(const KernelExcess&) const = default;
};

struct PaymentProof {
    ProofAddress sender_address{};
    ProofAddress receiver_address{};
    std::optional<ProofSignature> receiver_signature;
    bool operator==(const PaymentProof&) const = default;
};

struct VersionInfo {
    std::uint16_t version{0};
    std::uint16_t orig_version{0};
    std::uint16_t block_header_version{0};
    bool operator==(const VersionInfo&) const = default;
};

/// The format a slate was read in: the codec id and the version numbers read.
struct KeptFormat {
    std::string codec;
    std::optional<VersionInfo> versions;
    bool operator==(const KeptFormat&) const = default;
};

struct Slate {
    SlateId id{};
    std::uint64_t amount{0};
    Fee fee{0};
    Height height{0};
    Height lock_height{0};
    BlindingOffset offset{};
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    std::optional<KernelExcess> kernel;
    SlateStage stage{SlateStage::S1};
    std::optional<ParticipantEntry> sender;
    std::optional<ParticipantEntry> receiver;
    std::optional<Height> ttl_cutoff_height;
    std::optional<PaymentProof> payment_proof;
    std::optional<KeptFormat> kept_format;

    const std::optional<ParticipantEntry>& participant(ParticipantRole r) const {
        return r == ParticipantRole::Sender ? sender : receiver;
    }
    std::optional<ParticipantEntry>& participant(ParticipantRole r) {
        return r == ParticipantRole::Sender ? sender : receiver;
    }
    bool operator==(const Slate&) const = default;
};

/// The role that starts the flow of a stage.
inline ParticipantRole initiator(SlateStage s) noexcept {
    return is_invoice(s) ? ParticipantRole::Receiver : ParticipantRole::Sender;
}
inline ParticipantRole other_role(ParticipantRole r) noexcept {
    return r == ParticipantRole::Sender ? ParticipantRole::Receiver : ParticipantRole::Sender;
}

namespace slate_checks {

/// One participant entry in wire order: its role and whether it is signed.
struct StageEntry {
    ParticipantRole role;
    bool has_part_sig;
};

std::expected<void, SlateCheckError> check_participant_ids(std::uint64_t declared, std::span<const std::uint64_t> ids);
std::expected<SlateStage, SlateCheckError> recognise_stage(std::span<const StageEntry> entries);
/// Absent when both are all zero (placeholders), else the parsed pair.
std::expected<std::optional<KernelExcess>, SlateCheckError> check_kernel_commitments(
    std::span<const std::uint8_t, 33> excess, std::span<const std::uint8_t, 64> signature);
/// inputs + 21 x outputs + 3 x kernels, saturating.
std::uint64_t body_weight(std::uint64_t inputs, std::uint64_t outputs, std::uint64_t kernels) noexcept;
/// base x max(1, 4 x outputs + kernels - inputs); MinimumFeeOverflow when it does not fit.
std::expected<Fee, SlateCheckError> minimum_fee(Fee base, std::uint64_t inputs, std::uint64_t outputs,
                                                std::uint64_t kernels);
/// The minimum-fee rule as the codecs apply it (skipped at I1, one output more at S1).
std::expected<void, SlateCheckError> check_minimum_fee(const Slate& slate, Fee base);
std::expected<void, SlateModelError> check_body(const Slate& slate);
/// The stage table, then the body checks.
std::expected<void, SlateModelError> validate_slate(const Slate& slate);

/// Characters never kept in a text shown to the user: controls (U+0000 to
/// U+001F, U+007F to U+009F), bidirectional marks and overrides, invisible
/// formatting characters, joiners and the line and paragraph separators.
bool is_forbidden_char(char32_t c) noexcept;
/// A participant's message as it may be shown: forbidden characters (and
/// bytes that are not UTF-8) dropped, cut before the first character that
/// would make it longer than 256 bytes. May be empty.
std::string clean_message(std::string_view text);
/// The participant's message signature over the BLAKE2b-256 hash of its
/// text, checked against its public excess; an entry without a message passes.
std::expected<void, crypto::CryptoError> message_signature(const ParticipantEntry& p);
/// The cleaned message of the first filled slot (sender, then receiver)
/// whose message signature verifies; none when no slot has one.
std::optional<std::string> first_verified_message(const Slate& slate);

}  // namespace slate_checks

namespace slate_model {

/// The values the initiator gives when a slate is created.
struct NewSlate {
    SlateFlow flow{SlateFlow::Standard};
    SlateId id{};
    std::uint64_t amount{0};
    Fee fee{0};
    Height height{0};
    Height lock_height{0};
    BlindingOffset offset{};
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    ParticipantEntry initiator;
    std::optional<Height> ttl_cutoff_height;
    std::optional<PaymentProof> payment_proof;
};

std::expected<Slate, SlateModelError> new_slate(NewSlate values);
/// S1 -> S2: the receiver's entry and outputs, and the receiver's proof signature.
std::expected<Slate, SlateModelError> receive(const Slate& slate, ParticipantEntry receiver,
                                              std::vector<Output> outputs,
                                              std::optional<ProofSignature> proof_signature);
/// I1 -> I2: the sender's entry, inputs, outputs, fee, height and ttl cutoff height.
std::expected<Slate, SlateModelError> pay(const Slate& slate, ParticipantEntry sender, std::vector<Input> inputs,
                                          std::vector<Output> outputs, Fee fee, Height height,
                                          std::optional<Height> ttl_cutoff_height);
/// S2 -> S3, I2 -> I3: the initiator's partial signature and the kernel excess.
std::expected<Slate, SlateModelError> finalize(const Slate& slate, crypto::Signature initiator_part_sig,
                                               KernelExcess kernel);

}  // namespace slate_model

/// The longest prefix of at most 256 bytes that ends on a character boundary.
std::string cut_message(std::string_view text);
/// Pairs a message with its signature; refuses more than 256 bytes.
std::expected<ParticipantMessage, SlateModelError> participant_message(std::string_view text,
                                                                       const crypto::Signature& signature);

}  // namespace korvo::transport
