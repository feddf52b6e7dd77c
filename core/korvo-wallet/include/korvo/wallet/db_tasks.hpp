#pragma once
// The store steps of the wallet operations. Each is a synchronous function
// of the open wallet's environment that runs on a blocking thread: it reads
// the clock first when it needs the time, then runs one transaction (or
// none) on the wallet's connection and returns its result. Operations run
// them through `run_store_job`; the few wallet methods that read on their
// own thread call them directly.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/seed_file.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/op_errors.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/tx_state.hpp"

namespace korvo::wallet::db_tasks {

using errors::WalletError;
template <typename T>
using Result = std::expected<T, WalletError>;
using store::CommitmentBytes;
using store::SlateId;
using store::Timestamp;
using wallet::ReceiveError;

// ------------------------------------------------------------------ reads

/// One output as the wallet shows it.
struct OutputView {
    store::WalletOutputRecord output;
    std::uint64_t confirmations{0};
    balance::OutputCategory category{balance::OutputCategory::None};
    bool operator==(const OutputView&) const = default;
};

/// One transaction with what the store knows beside its row.
struct TransactionDetails {
    store::TxRecord tx;
    std::optional<std::uint64_t> confirmed_height;
    std::uint64_t confirmations{0};
    std::optional<std::string> counterparty;
    store::TxMarks marks;
    bool operator==(const TransactionDetails&) const = default;
};

Result<balance::AccountBalance> read_balance(const WalletEnv& env, std::uint32_t account);
Result<std::vector<balance::AccountBalance>> read_summary(const WalletEnv& env);
/// The same routine, run by the refresh when it reports balances.
Result<std::vector<balance::AccountBalance>> read_refresh_balance(const WalletEnv& env);
Result<std::vector<OutputView>> read_outputs(const WalletEnv& env, std::uint32_t account);
/// Takes the clock before the read.
Result<std::vector<TransactionDetails>> read_transactions(const WalletEnv& env, std::uint32_t account);
/// "transaction {} does not exist" for a missing row.
Result<TransactionDetails> read_transaction_details(const WalletEnv& env, TxId id);
Result<chain::ChainReference> read_chain_reference(const WalletEnv& env);
/// The plausibility check of a node tip: the clock height limit on success,
/// "node data rejected" for a tip above the plausible height.
Result<std::uint64_t> confirmed_tip(const WalletEnv& env, std::uint64_t node_tip);
/// Whether a key tree reproduces a stored output: nullopt when the wallet
/// holds no output. The rows are read first and the connection released
/// before the commitments are computed.
Result<std::optional<bool>> read_seed_proof(const WalletEnv& env, const keychain::Keychain& keys);

/// Stored heights of the confirmed outputs among the commitments.
Result<std::map<CommitmentBytes, std::uint64_t>> read_outputs_by_commitment(const WalletEnv& env,
                                                                             const std::vector<CommitmentBytes>& list);
Result<std::optional<std::uint64_t>> read_last_confirmed_height(const WalletEnv& env);
Result<std::optional<chain::LastScannedBlock>> read_last_scanned(const WalletEnv& env);
Result<chain::ScanStartState> read_scan_checkpoint(const WalletEnv& env);

Result<std::optional<store::TxRecord>> read_transaction_row(const WalletEnv& env, TxId id);
/// The stored commitments of the list, in list order, duplicates kept.
Result<std::vector<CommitmentBytes>> read_outputs_by_commitment_list(const WalletEnv& env,
                                                                     const std::vector<CommitmentBytes>& list);
Result<std::optional<store::InboxRecord>> read_inbox_message(const WalletEnv& env, std::string_view msg_id);
Result<std::optional<store::SlateRecord>> read_slate_s3(const WalletEnv& env, const SlateId& id);
Result<std::optional<std::string>> read_counterparty(const WalletEnv& env, TxId id);
Result<std::optional<store::ContactId>> read_notice_contact(const WalletEnv& env, const SlateId& id);
/// True when the peer is known to run this wallet's software.
Result<bool> read_peer_capability(const WalletEnv& env, std::string_view key);

struct OpenReceipt {
    TxId tx_id{0};
    std::optional<std::string> counterparty;
    bool operator==(const OpenReceipt&) const = default;
};
/// nullopt when the slate already has an incoming transaction; else the open
/// receipts on the transport whose slates are not a contact's.
Result<std::optional<std::vector<OpenReceipt>>> read_open_receipts(const WalletEnv& env,
                                                                   const std::optional<SlateId>& slate,
                                                                   std::string_view transport);

// ----------------------------------------------------- identity and prefs

inline constexpr std::string_view kNetworkKey = "wallet.network";
inline constexpr std::string_view kFingerprintKey = "wallet.fingerprint";
inline constexpr std::string_view kSeedCheckKey = "wallet.seed_check";
inline constexpr std::string_view kOutputKeyStartKey = "wallet.output_key_start";
inline constexpr std::string_view kRestoreScanRequiredKey = "wallet.restore_scan_required";

/// The wallet's identity: its fingerprint text and its seed check (the
/// finished 32-byte BLAKE2b digest of the wallet's seed-check context).
struct WalletIdentity {
    std::string fingerprint;
    std::array<std::uint8_t, 32> seed_check{};
};
/// 0 = empty database, 1 = identity and seed check match, 2 = identity
/// matches and no seed check is stored.
enum class WalletMetaState : std::uint8_t { Fresh = 0, Matching = 1, NoSeedCheck = 2 };

/// The identity check inside the caller's transaction (reads only).
Result<WalletMetaState> check_identity(store::StoreOps& s, Network network, const WalletIdentity& id);
Result<WalletMetaState> read_wallet_meta(const WalletEnv& env, const WalletIdentity& id);
Result<bool> read_restore_scan_required(const WalletEnv& env);
Result<std::uint64_t> read_minimum_confirmations(const WalletEnv& env);
struct RefreshScanState {
    bool plain_refresh_enough{false};
    std::optional<std::uint64_t> lowest_other_spend;
    bool operator==(const RefreshScanState&) const = default;
};
Result<RefreshScanState> read_refresh_scan_state(const WalletEnv& env);

/// Writes "wallet.seed_check" as 64 lower-case hex digits.
Result<void> store_seed_check(const WalletEnv& env, const std::array<std::uint8_t, 32>& digest);
/// Stores the decimal number; range checked by `set_minimum_confirmations`.
Result<void> write_minimum_confirmations(const WalletEnv& env, std::uint32_t count);
/// Refuses a count outside 1 to 30, writes it, then reads every account's
/// balance (for the balance events).
Result<std::vector<balance::AccountBalance>> set_minimum_confirmations(const WalletEnv& env, std::uint64_t count);
/// Checks or records the identity of an existing wallet on open.
Result<void> prepare_wallet_database(const WalletEnv& env, const WalletIdentity& id, std::uint32_t key_start);
/// Records the identity of a new, restored or imported wallet.
Result<void> prepare_new_wallet_database(const WalletEnv& env, const WalletIdentity& id, std::uint32_t key_start,
                                         bool restore_scan);

// --------------------------------------------------------- estimate inputs

struct EstimateRequest {
    std::uint32_t account{0};
    std::vector<CommitmentBytes> excluded;
    std::uint64_t minimum_confirmations{0};
};
/// The account's outputs that the key tree reproduces, with the minimum
/// confirmations completed; what the fee computations start from.
struct EstimateInputs {
    std::vector<store::WalletOutputRecord> outputs;
    std::uint64_t minimum_confirmations{1};
    std::uint64_t tip{0};
};
/// The account check, the outputs kept for spending and the confirmation
/// floor, read in one transaction; the rows are compared with the key tree
/// after the connection is released.
Result<EstimateInputs> read_estimate_inputs(const WalletEnv& env, const keychain::Keychain& keys,
                                            const EstimateRequest& request);
/// Drops excluded outputs and those whose key id and amount do not derive
/// the stored commitment (debug event "output not derived for spending
/// skipped"), keeping the order.
void keep_derivable(std::vector<store::WalletOutputRecord>& rows, const std::vector<CommitmentBytes>& excluded,
                    const keychain::Keychain& keys);

// --------------------------------------------------------------- payments

/// What the send logic decided, for the send's write transaction.
struct SendPlan {
    std::uint32_t account{0};
    SlateId slate_id{};
    std::vector<CommitmentBytes> inputs;  // locked by the send
    std::vector<store::WalletOutputRecord> change;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    std::string transport;
    std::optional<std::string> destination;  // a relay send queues a pending outbox entry
    std::optional<std::int64_t> local_cutoff;  // the height past which this wallet gives the send up
    store::SlateRecord slate;                 // the S1 slate
    crypto::SecretVec context;                // the sender's private context
};
struct SendRecord {
    TxId tx_id{0};
    store::SlateRecord slate;
    std::optional<std::int64_t> outbox_id;
    bool operator==(const SendRecord&) const = default;
};
/// Logic of the send run inside the transaction: reads through the store
/// interface and returns the plan to record.
using SendBuilder = std::function<Result<SendPlan>(store::StoreOps&, const Timestamp& now)>;
/// The send's write transaction: input availability, the transaction, locked
/// inputs, change, slate, private context and a pending relay entry, all or
/// nothing.
Result<SendRecord> build_send(const WalletEnv& env, const SendBuilder& builder);

/// An incoming slate as received: the id, the codec it came in and its bytes.
struct IncomingSlate {
    SlateId slate_id{};
    store::SlateStage stage{store::SlateStage::S1};
    std::string codec;
    crypto::Bytes bytes;
    std::optional<std::string> sender_address;
};
/// What the receiver's logic made of an incoming slate.
struct ReceivePlan {
    std::uint32_t account{0};
    store::WalletOutputRecord output;
    std::uint64_t amount{0};
    std::string transport;
    store::SlateRecord answer;  // stage S2 (or I2)
    crypto::SecretVec context;
};
struct ReceiveAnswer {
    TxId tx_id{0};
    store::SlateRecord answer;
    bool repeated{false};  // the same slate was received before: stored answer
    bool operator==(const ReceiveAnswer&) const = default;
};
using ReceiveBuilder =
    std::function<std::expected<ReceivePlan, ReceiveError>(store::StoreOps&, const IncomingSlate&, const Timestamp&)>;
/// Earlier receipt of the slate id: the stored answer for the same slate,
/// `SlateIdReused` for another slate, nullopt when new (reads only).
std::expected<std::optional<ReceiveAnswer>, ReceiveError> earlier_answer(store::StoreOps& s,
                                                                         const IncomingSlate& incoming);
/// Same as `earlier_answer` in its own read transaction.
std::expected<std::optional<ReceiveAnswer>, ReceiveError> read_receive_check(const WalletEnv& env,
                                                                              const IncomingSlate& incoming);
/// The receive's write transaction.
std::expected<ReceiveAnswer, ReceiveError> save_slate_counterparty(const WalletEnv& env,
                                                                    const IncomingSlate& incoming,
                                                                    const ReceiveBuilder& builder);

/// Sets `inputs_spent_elsewhere`.
Result<void> mark_spent_elsewhere(const WalletEnv& env, TxId id);
/// One relay delivery attempt of a pending outbox entry.
Result<void> record_delivery_attempt(const WalletEnv& env, std::int64_t entry_id, bool delivered);
/// Moves a transaction to posted; an unchanged status is left alone.
Result<std::optional<tx_state::StateChange>> mark_posted(const WalletEnv& env, TxId id);

// ------------------------------------------------- composite payment writes

/// What the payer's step recorded.
struct PaidInvoice {
    TxId tx_id{0};
    store::SlateRecord answer;
    bool operator==(const PaidInvoice&) const = default;
};
using PayStep = std::function<Result<PaidInvoice>(store::StoreOps&, const Timestamp& now)>;
/// The payer's step, then, for an invoice taken from the parked invoices,
/// its status "paid" and the transaction's counterparty, in one commit.
Result<PaidInvoice> pay_invoice(const WalletEnv& env, const SlateId& invoice, const std::optional<std::string>& sender,
                                const PayStep& pay);

/// Where a self-send failed.
enum class SelfSendStage : std::uint8_t { Selection, Building, Receiving, Finalizing };
struct SelfSendError {
    SelfSendStage stage{SelfSendStage::Selection};
    WalletError error;
    SelfSendError(SelfSendStage s, WalletError e) : stage(s), error(std::move(e)) {}
    /// A failure of the transaction frame itself.
    SelfSendError(WalletError e) : error(std::move(e)) {}  // NOLINT
    std::string message() const { return error.message(); }
};
/// The three halves of a self-send, each run inside the one transaction.
struct SelfSendSteps {
    std::function<Result<SendRecord>(store::StoreOps&, const Timestamp&)> build;
    std::function<Result<ReceiveAnswer>(store::StoreOps&, const SendRecord&, const Timestamp&)> receive;
    std::function<Result<TxId>(store::StoreOps&, const SendRecord&, const ReceiveAnswer&, const Timestamp&)> finalize;
};
/// Both halves of a self-send and its finalization commit together or not
/// at all; a failure names the stage it happened at.
std::expected<TxId, SelfSendError> self_send(const WalletEnv& env, const SelfSendSteps& steps);

/// Links a slate to a contact inside the caller's transaction, unless it is
/// linked to another contact already: then false and nothing is written.
Result<bool> link_slate(store::StoreTx& s, const SlateId& slate, const store::ContactId& contact);
/// Links an issued invoice's slate and its transaction to the contact; a
/// slate another contact holds is a conflict ("slate is still referred to
/// by another record") and nothing is written.
Result<void> link_issued_invoice(const WalletEnv& env, const SlateId& slate, const store::ContactId& contact,
                                 TxId tx_id);

/// The 600-second invite slots of a time: the current one, then the previous
/// one when there is one.
std::vector<std::uint64_t> invite_slots(std::int64_t t);
using InviteKey = crypto::SecretBytes<32>;
/// The candidate invite keys of the slots, in slot order; the stretching
/// belongs to the pairing logic ("key derivation failed" on its failure).
Result<std::vector<InviteKey>> derive_invite_keys(std::int64_t t,
                                                  const std::function<Result<InviteKey>(std::uint64_t slot)>& stretch);

// ------------------------------------------------- cancel, release, inbox

struct CancelCandidate {
    store::TxRecord tx;
    std::optional<store::TxRecord> partner;
    std::vector<store::WalletOutputRecord> outputs;
    bool operator==(const CancelCandidate&) const = default;
};
/// What a cancel or release decides on; "transaction {} does not exist".
Result<CancelCandidate> read_cancel_candidate(const WalletEnv& env, TxId id);
Result<CancelCandidate> read_release_candidate(const WalletEnv& env, TxId id);
Result<std::vector<tx_state::StateChange>> write_cancel(const WalletEnv& env, TxId id, store::TxStatus expected,
                                                        const std::optional<tx_state::WatchInfo>& kernel);
Result<std::vector<tx_state::StateChange>> write_release(const WalletEnv& env, TxId id, store::TxStatus expected,
                                                         const tx_state::WatchInfo& watch);
/// nullopt when the message is new (now recorded), else its earlier status.
Result<std::optional<store::InboxStatus>> record_inbox_message(const WalletEnv& env, std::string_view msg_id);
/// Deletes relay-inbox rows received more than seven days ago.
Result<std::uint64_t> prune_relay_inbox(const WalletEnv& env);
Result<void> acknowledge_relay_message(const WalletEnv& env, std::string_view msg_id);
Result<void> mark_cancelled_answered(const WalletEnv& env, TxId id);
Result<void> mark_withdrawn_answered(const WalletEnv& env, TxId id);
Result<void> record_peer_support(const WalletEnv& env, std::string_view key);
Result<void> record_no_invoices(const WalletEnv& env, std::string_view key);
/// Writes "1" under the key when it holds nothing.
Result<void> mark_contact_stamped(const WalletEnv& env, std::string_view key);
/// True when the caller should refresh the tip now (at most once a minute).
Result<bool> claim_tip_refresh(const WalletEnv& env);

inline constexpr std::string_view kTwinAnswersKey = "inbox.twin_answers";
inline constexpr std::string_view kTipRefreshedKey = "inbox.tip_refreshed_at";
struct TwinVerdict {
    std::uint8_t verdict{0};
    bool flag{false};
    bool operator==(const TwinVerdict&) const = default;
};
Result<TwinVerdict> answer_unknown_slate(const WalletEnv& env, const SlateId& id, store::SlateStage stage,
                                         std::optional<std::int64_t> reference_time);
Result<std::uint32_t> count_requeue(const WalletEnv& env, const SlateId& id, store::SlateStage stage);
Result<void> forget_unknown_answer(const WalletEnv& env, const SlateId& id, store::SlateStage stage);

/// RFC 3339 UTC text ending in "Z" of a time, and back.
std::string rfc3339(const Timestamp& t);
std::optional<Timestamp> parse_rfc3339(std::string_view text) noexcept;

// ------------------------------------------------ single-step transactions

/// A read step that hands the store interface to a routine of the wallet
/// logic and returns its result unchanged.
template <typename Routine>
auto read_step(const WalletEnv& env, Routine&& routine) {
    using R = std::invoke_result_t<Routine&, store::StoreOps&>;
    auto st = env.open_store();
    if (!st) return R(std::unexpect, st.error());
    return read_transaction(**st, [&](store::StoreTx& s) { return routine(static_cast<store::StoreOps&>(s)); });
}

/// A write step: takes the time first, then runs the routine with the store
/// interface and that time in one write transaction; its rows commit
/// together or not at all.
template <typename Routine>
auto write_step(const WalletEnv& env, Routine&& routine) {
    using R = std::invoke_result_t<Routine&, store::StoreOps&, const Timestamp&>;
    const Timestamp now = env.clock->now();
    auto st = env.open_store();
    if (!st) return R(std::unexpect, st.error());
    return write_transaction(**st,
                             [&](store::StoreTx& s) { return routine(static_cast<store::StoreOps&>(s), now); });
}

/// The relay key of a transaction's counterparty, as the relay address
/// parser of the wallet's network gives it (none when it does not parse).
using CounterpartyKey = std::function<std::optional<std::string>(std::string_view counterparty)>;
/// Records support "korvo" for the counterparty's relay key.
Result<void> record_counterparty_support(const WalletEnv& env, TxId id, const CounterpartyKey& key_of);
/// The same, only when the counterparty's key is the notice sender's.
Result<void> record_sender_support(const WalletEnv& env, TxId id, std::string_view sender_key,
                                   const CounterpartyKey& key_of);

// -------------------------------------------------------- refresh, scan

/// Commitments of other-wallet spends still to be checked at height h.
Result<std::vector<CommitmentBytes>> read_other_wallet_spends(const WalletEnv& env, std::uint64_t height);
struct ScanRows {
    std::vector<store::WalletOutputRecord> found;  // stored in the looked-for status
    std::map<CommitmentBytes, store::WalletOutputRecord> stored;
    std::map<CommitmentBytes, store::extra::ImportedOutputRow> imported;
    bool operator==(const ScanRows&) const = default;
};
Result<ScanRows> read_scan_rows(const WalletEnv& env, const std::vector<CommitmentBytes>& batch,
                                store::OutputStatus looked_for);

/// Closes each open other-wallet spend whose window lies inside [first, last].
Result<std::uint32_t> close_covered_spends(const WalletEnv& env, std::uint64_t first, std::uint64_t last);
/// Re-dates imported transactions by their kernels' block times.
Result<std::uint32_t> date_imported(const WalletEnv& env, const std::vector<std::pair<TxId, std::string>>& pairs,
                                    const std::map<std::string, Timestamp>& block_times);

// ------------------------------------------------------- blocking work

/// App data sealed to the wallet's keys with a fresh salt and nonce.
Result<crypto::Bytes> seal_app_data(const WalletEnv& env, const keychain::Keychain& keys, crypto::ByteView data);
Result<crypto::Bytes> open_app_data(const WalletEnv& env, const keychain::Keychain& keys, crypto::ByteView blob);
/// "password did not unlock the wallet" for a wrong password, "wallet.seed
/// file rejected" for a seed that cannot be used.
Result<keychain::Seed> decrypt_wallet_seed(const WalletEnv& env, const keychain::WalletSeedJson& file,
                                           std::string_view password);

// ------------------------------------------- recording inside a caller's step

/// What `build_send` records, inside the caller's write transaction: the
/// inputs (each still an unspent output of the account) locked, the change,
/// the slate, the sender's private context and, for a delivery, the
/// counterparty and a pending relay entry.
Result<SendRecord> record_send(store::StoreOps& s, const SendPlan& plan, const Timestamp& now);
/// What `save_slate_counterparty` records for a new receipt, inside the
/// caller's write transaction (no check of an earlier receipt).
std::expected<ReceiveAnswer, ReceiveError> record_receipt(store::StoreOps& s, const IncomingSlate& incoming,
                                                          const ReceivePlan& plan, const Timestamp& now);

}  // namespace korvo::wallet::db_tasks

namespace korvo::wallet::db_tasks {
/// Records one sighting of an answer for an unknown slate from a sender and
/// decides as `answer_unknown_slate` does, with the budget of new records
/// counted per sending address (4 an hour) as well as in all (32 records),
/// so that strangers cannot use up the real installation's budget.
Result<TwinVerdict> answer_unknown_slate_from(const WalletEnv& env, const SlateId& id, store::SlateStage stage,
                                              std::string_view sender_key, std::optional<std::int64_t> reference_time);
}  // namespace korvo::wallet::db_tasks

namespace korvo::wallet::marks {

/// Replaces the transaction's local cutoff height (none clears it) and
/// keeps every other mark.
std::expected<void, errors::WalletError> set_local_cutoff(store::StoreOps& s, TxId id,
                                                          std::optional<std::int64_t> cutoff);

}  // namespace korvo::wallet::marks
