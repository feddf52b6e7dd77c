/*
 * Plain value types in two layers: the Wire structs carry hashes, commitments, signatures and
 * proofs as unverified text, while the checked structs carry them as crypto types. For an answer,
 * the envelope reader in rpc fills a Wire struct, and the matching call in the client decodes and
 * checks its fields before building the checked one. A posted transaction goes the other way, from
 * the crypto transaction through WireTransaction to JSON. Defaulted equality compares whole
 * records member by member.
 */
#pragma once
// The records the node client reads from and writes to a node's foreign API,
// and the checked records it hands to its callers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/tx.hpp"

namespace korvo::node {

// --- wire records (texts hold exactly what was received) --------------------

struct WireVersion {
    // No length limit applies at this layer; get_version refuses more than 64 bytes before it
    // builds a NodeVersion.
    std::string node_version;
    std::uint16_t block_header_version{0};
    bool operator==(const WireVersion&) const = default;
};

struct WireTip {
    std::uint64_t height{0};
    std::string last_block_pushed;
    bool operator==(const WireTip&) const = default;
};

struct WireHeader {
    std::uint64_t height{0};
    std::string hash;
    // RFC 3339 text; get_header turns it into epoch seconds and refuses what does not parse or
    // lies before kGenesisFloor.
    std::string timestamp;
    bool operator==(const WireHeader&) const = default;
};

enum class WireOutputType : std::uint8_t { Coinbase, Transaction };

struct WireOutput {
    WireOutputType output_type{WireOutputType::Transaction};
    std::string commit;
    bool spent{false};
    // Optional, so that a missing proof or height stays distinct from an empty text or height 0.
    std::optional<std::string> proof;
    std::optional<std::uint64_t> block_height;
    std::uint64_t mmr_index{0};
    bool operator==(const WireOutput&) const = default;
};

// Read in full for get_pmmr_indices, which uses the two indices and ignores the outputs. Answers
// to get_unspent_outputs go through rpc::ListingView instead, which avoids copying the long texts.
struct WireOutputListing {
    std::uint64_t highest_index{0};
    std::uint64_t last_retrieved_index{0};
    std::vector<WireOutput> outputs;
    bool operator==(const WireOutputListing&) const = default;
};

struct WireReadyForTxs {
    bool ready_for_txs{false};
    bool operator==(const WireReadyForTxs&) const = default;
};

// One flat record for the three kinds. A coinbase has neither fee nor lock height and a plain
// kernel has no lock height, so look at kind before using the numbers.
struct WireKernelFeatures {
    enum class Kind : std::uint8_t { Plain, Coinbase, HeightLocked };
    Kind kind{Kind::Plain};
    std::uint64_t fee{0};
    std::uint64_t lock_height{0};
    bool operator==(const WireKernelFeatures&) const = default;
};

struct WireKernel {
    WireKernelFeatures features;
    std::string excess;
    std::string excess_sig;
    bool operator==(const WireKernel&) const = default;
};

struct WireLocatedKernel {
    WireKernel tx_kernel;
    std::uint64_t height{0};
    std::uint64_t mmr_index{0};
    bool operator==(const WireLocatedKernel&) const = default;
};

// The pool types repeat the nesting of the answer, entry to tx to body, and keep just the kernels,
// which is what judge_unconfirmed collects.
struct WirePoolBody {
    std::vector<WireKernel> kernels;
    bool operator==(const WirePoolBody&) const = default;
};
struct WirePoolTransaction {
    WirePoolBody body;
    bool operator==(const WirePoolTransaction&) const = default;
};
struct WirePoolEntry {
    WirePoolTransaction tx;
    bool operator==(const WirePoolEntry&) const = default;
};

/// The "Ok" of push_transaction: null and nothing else.
struct WirePushAck {
    // With no members, any two acknowledgements compare equal.
    bool operator==(const WirePushAck&) const = default;
};

// Records written when a transaction is posted.
enum class WireOutputFeatures : std::uint8_t { Plain = 0, Coinbase = 1 };

struct WireInput {
    WireOutputFeatures features{WireOutputFeatures::Plain};
    std::string commit;
    bool operator==(const WireInput&) const = default;
};

struct WireTxOutput {
    WireOutputFeatures features{WireOutputFeatures::Plain};
    std::string commit;
    std::string proof;
    bool operator==(const WireTxOutput&) const = default;
};

struct WireBody {
    std::vector<WireInput> inputs;
    std::vector<WireTxOutput> outputs;
    std::vector<WireKernel> kernels;
    bool operator==(const WireBody&) const = default;
};

struct WireTransaction {
    std::string offset;
    WireBody body;
    bool operator==(const WireTransaction&) const = default;
};

// --- checked records handed to callers ---------------------------------------

struct NodeVersion {
    std::string node_version;
    std::uint16_t block_header_version{0};
    bool operator==(const NodeVersion&) const = default;
};

struct ChainTip {
    std::uint64_t height{0};
    crypto::Hash last_block_hash{};
    bool operator==(const ChainTip&) const = default;
};

struct ChainHeader {
    std::uint64_t height{0};
    crypto::Hash hash{};
    std::int64_t timestamp{0};  // seconds since 1970-01-01 UTC
    bool operator==(const ChainHeader&) const = default;
};

/// A kernel as the node reported it: kind 0 plain (fee), 1 coinbase,
/// 2 height-locked (fee, lock height in `height`).
struct LocatedKernel {
    crypto::tx::Kernel kernel;
    // Checked against the requested range and the tip by get_kernel, unless the caller chose
    // HeightChecks::Caller; then it is the node's bare claim.
    std::uint64_t height{0};
    std::uint64_t mmr_index{0};
    bool operator==(const LocatedKernel&) const = default;
};

struct ChainOutput {
    crypto::Commitment commitment;
    std::uint64_t block_height{0};
    std::uint64_t mmr_index{0};
    bool coinbase{false};
    bool operator==(const ChainOutput&) const = default;
};

struct ScannedOutput {
    crypto::Commitment commitment;  // its form only, for recognition: see client::judge_unspent
    crypto::RangeProof proof;
    std::uint64_t block_height{0};
    std::uint64_t mmr_index{0};
    bool coinbase{false};
    bool operator==(const ScannedOutput&) const = default;
};

// Spent entries are left out of outputs but still count towards last_retrieved_index. A page can
// therefore be empty and still have advanced, so paging must follow the index and not the number
// of outputs.
struct UnspentListing {
    std::vector<ScannedOutput> outputs;
    std::uint64_t highest_index{0};
    std::uint64_t last_retrieved_index{0};
    bool operator==(const UnspentListing&) const = default;
};

// Here last_retrieved_index may be one above highest_index, which an UnspentListing does not
// allow.
struct PmmrRange {
    std::uint64_t highest_index{0};
    std::uint64_t last_retrieved_index{0};
    bool operator==(const PmmrRange&) const = default;
};

// Unknown means that the node answered that it has no such method, which is neither a yes nor a
// no.
enum class PoolReadiness : std::uint8_t { Ready, NotReady, Unknown };

}  // namespace korvo::node
