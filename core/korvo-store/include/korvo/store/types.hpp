/*
 * Carries plain data between StoreTx and its callers; nothing here checks the values it is given.
 * Rows refer to one another by number or id: an account number matches AccountRecord::idx, an
 * output's tx_id matches TxRecord::id, and a slate_id joins transactions, slates and outbox
 * entries. TxMarks, TxWatch, OtherWalletSpend and ScanFindRecord hold no transaction id of their
 * own, so the store calls take it beside them. Defaulted comparisons cover each field, ids and
 * timestamps included; SlateRecord alone defines its own.
 */
#pragma once
// Value types of the wallet database: enumerations in their stored order,
// fixed-width identifiers and the records of the payment tables.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/keychain/keychain.hpp"

namespace korvo::store {

using Timestamp = crypto::TimePoint;
using SlateId = std::array<std::uint8_t, 16>;
using ContactId = std::array<std::uint8_t, 16>;
using PairingId = std::array<std::uint8_t, 16>;
using InviteId = std::array<std::uint8_t, 8>;
/// A Pedersen commitment or kernel excess as its 33 stored bytes.
using CommitmentBytes = std::array<std::uint8_t, 33>;
using KeyId = keychain::Identifier;

// Enumerations, each in the order of the wallet's own enumeration.
enum class TxDirection : std::uint8_t { Outgoing, Incoming };
// Values come from position alone: Confirmed is 4 here, and a new state placed before it would
// make it 5. Append new states at the end so the existing numbers hold.
enum class TxStatus : std::uint8_t { Sent, Received, Finalized, Posted, Confirmed, Cancelled, Expired };
enum class OutputStatus : std::uint8_t { Unconfirmed, Unspent, Locked, Spent };
enum class SlateStage : std::uint8_t { S1, S2, S3, I1, I2, I3 };
enum class ContactKind : std::uint8_t { Person, Shop, Exchange };
enum class ContactState : std::uint8_t { PendingInvite, PendingReply, Paired, Verified, KeysChanged };
enum class SealState : std::uint8_t { On, Off, Degraded };
enum class PairingRole : std::uint8_t { Inviter, Invitee };
// Repeats the first two names of ContactState, but the types are scoped and do not convert into
// each other implicitly.
enum class PairingState : std::uint8_t { PendingInvite, PendingReply };
enum class ContactOutboxState : std::uint8_t { Queued, Delivered, Stuck };
enum class PendingInvoiceStatus : std::uint8_t { Parked, Paid, Declined };
enum class ImportedTxKind : std::uint8_t {
    Coinbase,
    Received,
    Sent,
    ReceivedCancelled,
    SentCancelled,
    SentMempool,
    ReceivedMempool,
    SentCreated,
};
enum class ChainCheck : std::uint8_t { Unchecked, OnChain, CancelledButOnChain, UnspentNotOnChain };
// The first four values match OutputStatus by position; Deleted (4) has no counterpart there, so a
// plain cast between the two does not cover it.
enum class ImportedOutputStatus : std::uint8_t { Unconfirmed, Unspent, Locked, Spent, Deleted };
enum class InboxStatus : std::uint8_t { Received, Processed, Rejected, Acknowledged };
enum class OutboxStatus : std::uint8_t { Pending, Delivered };
enum class WatchPhase : std::uint8_t { Kernel, Outputs };
enum class ScanDuring : std::uint8_t { Restore, Rescan };

struct AccountRecord {
    std::uint32_t idx{0};
    std::string label;
    std::uint32_t next_child{0};
    bool operator==(const AccountRecord&) const = default;
};

// Equality includes id and both timestamps. A record handed to create with id 0 therefore differs
// from the same row read back under its assigned id.
struct TxRecord {
    std::uint32_t id{0};  // ignored by create
    std::uint32_t account{0};
    TxDirection direction{TxDirection::Outgoing};
    TxStatus state{TxStatus::Sent};
    std::optional<SlateId> slate_id;
    std::optional<std::string> transport;
    // Both amounts are unsigned: with 3 credited and 10 debited, credited minus debited would
    // wrap, so compare them before subtracting.
    std::uint64_t amount_credited{0};
    std::uint64_t amount_debited{0};
    std::optional<std::uint64_t> fee;
    Timestamp created_at;
    Timestamp updated_at;
    bool operator==(const TxRecord&) const = default;
};

struct WalletOutputRecord {
    CommitmentBytes commitment{};
    std::uint8_t features{0};
    KeyId key_id;
    std::uint32_t account{0};
    std::uint64_t amount{0};
    OutputStatus status{OutputStatus::Unconfirmed};
    std::uint64_t height{0};
    std::uint64_t lock_height{0};
    // An empty value means no index is recorded; 0 is a value of its own. The same holds for
    // tx_id, so an output need not belong to a transaction.
    std::optional<std::uint64_t> mmr_index;
    std::optional<std::uint32_t> tx_id;
    bool operator==(const WalletOutputRecord&) const = default;
};

struct SlateRecord {
    // Needed because declaring the constructor below removes the implicit default one, and the
    // type is no longer an aggregate.
    SlateRecord() = default;
    SlateRecord(const SlateId& id, SlateStage st, std::string codec_name, crypto::Bytes stored,
                std::optional<crypto::Bytes> derived = std::nullopt)
        : slate_id(id), stage(st), codec(std::move(codec_name)), bytes(std::move(stored)), facts(std::move(derived)) {}
    SlateId slate_id{};
    SlateStage stage{SlateStage::S1};
    std::string codec;
    crypto::Bytes bytes;
    /// What the wallet derived from the bytes when it stored them (its own
    /// encoding); none for rows stored without it or before it was kept.
    std::optional<crypto::Bytes> facts;
    /// Two rows are the same slate when their stored slate is: the derived
    /// facts are left out.
    bool operator==(const SlateRecord& o) const {
        return slate_id == o.slate_id && stage == o.stage && codec == o.codec && bytes == o.bytes;
    }
};

/// Flags and heights or times seen while following a transaction. An
/// all-empty record is never stored.
struct TxMarks {
    std::optional<std::int64_t> local_cutoff;
    std::optional<std::int64_t> finalized_at;
    std::optional<std::int64_t> kernel_absent_at;
    std::optional<std::int64_t> receive_seen_at;
    bool receive_inputs_unspent{false};
    bool inputs_spent_elsewhere{false};
    std::optional<Timestamp> sender_posted_at;
    bool withdrawn_answered{false};
    std::optional<Timestamp> sender_cancelled_at;
    bool cancelled_answered{false};
    // Compares with a default record, so a newly added field is covered without a change here. An
    // optional holding 0 still counts as set: local_cutoff = 0 makes the record non-empty.
    bool empty() const noexcept { return *this == TxMarks{}; }
    bool operator==(const TxMarks&) const = default;
};

struct WatchedOutput {
    CommitmentBytes commitment{};
    // Held as 17 raw bytes, not as the KeyId type that WalletOutputRecord uses.
    std::array<std::uint8_t, 17> key_id{};
    std::uint64_t amount{0};
    bool operator==(const WatchedOutput&) const = default;
};

struct TxWatch {
    WatchPhase phase{WatchPhase::Kernel};
    CommitmentBytes excess{};
    std::uint64_t min_height{0};
    std::uint64_t ended_at{0};
    std::vector<WatchedOutput> outputs;
    bool operator==(const TxWatch&) const = default;
};

// Both lists compare element by element, so the same commitments in another order make two records
// unequal.
struct OtherWalletSpend {
    std::uint64_t after_height{0};
    std::uint64_t to_height{0};
    bool open{false};
    std::vector<CommitmentBytes> spent;
    std::vector<CommitmentBytes> change;
    bool operator==(const OtherWalletSpend&) const = default;
};

struct ScanFindRecord {
    std::optional<CommitmentBytes> output;
    std::optional<ScanDuring> during;
    bool dated_by_block{false};
    bool operator==(const ScanFindRecord&) const = default;
};

struct InboxRecord {
    std::string msg_id;
    InboxStatus status{InboxStatus::Received};
    Timestamp received_at;
    Timestamp updated_at;
    bool operator==(const InboxRecord&) const = default;
};

struct OutboxRecord {
    std::int64_t id{0};  // assigned on insert; ignored by add
    std::string transport;
    std::string destination;
    SlateId slate_id{};
    SlateStage stage{SlateStage::S1};
    OutboxStatus status{OutboxStatus::Pending};
    std::uint32_t attempts{0};
    Timestamp created_at;
    Timestamp updated_at;
    bool operator==(const OutboxRecord&) const = default;
};

}  // namespace korvo::store
