/*
 * Lays out the values that pass between the application and the core as plain structs, each with a
 * macro list that hands its fields to the codec in wire order. A record is written as its fields
 * back to back, nested records inline, with no padding or type marker, so the reader has to know
 * the type beforehand. An enumeration travels as a four-byte number, a text or list behind a
 * four-byte count, an optional value behind a one-byte flag. Adding, moving or retyping a field
 * changes the bytes of that record and of the records that contain it.
 */
#pragma once
// Every enumeration and record that crosses the bridge, fields in wire
// order. Variant numbers are the declaration order, counted from 0. Every
// field is named after what the core puts in it; the names are not on the
// wire, so the layouts and the interface hash do not depend on them.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "korvo/bridge/codec.hpp"

namespace korvo::bridge {

using Text = std::string;
// A flag byte, then the value if there is one. An absent text is the single byte 0, while a
// present but empty text is 1 followed by four zero bytes, so the two stay distinct on the wire.
template <typename T>
using Opt = std::optional<T>;
// A four-byte little-endian count, then the items one after another. An empty list is four zero
// bytes and not a missing field, so fields behind a list have no fixed offset.
template <typename T>
using List = std::vector<T>;

// ---------------------------------------------------------------- enumerations sent to the core

KORVO_BRIDGE_ENUM(Chain, mainnet, zevadev)
KORVO_BRIDGE_ENUM(ContactKind, person, shop, exchange)
KORVO_BRIDGE_ENUM(HttpExposure, localOnly, internet)
KORVO_BRIDGE_ENUM(InviteExpiry, oneHour, oneDay, sevenDays)
KORVO_BRIDGE_ENUM(LogLevel, error, warn, info, debug, trace)
KORVO_BRIDGE_ENUM(PairingClass, contact, privatePairing)
KORVO_BRIDGE_ENUM(SlatePurpose, payment, depositRequest, withdrawal, refund, request)
KORVO_BRIDGE_ENUM(SelectionStrategy, smallest, all)
KORVO_BRIDGE_ENUM(SasDecision, match, mismatch, skip)
KORVO_BRIDGE_ENUM(KeysDecision, keepOld, useNew)
KORVO_BRIDGE_ENUM(CollectTrigger, open, foreground, pull, push)
KORVO_BRIDGE_ENUM(ContactRelayMode, online, offline, muraboxOff)

KORVO_BRIDGE_ENUM(WalletErrorKind, invalidMnemonic, wrongPassword, walletAlreadyExists, walletNotFound, nodeUnreachable,
                  notEnoughFunds, invalidSlate, invalidArgument, transportFailed, chainBusy, walletBusy, paymentExpired,
                  io, other, locked, foreignWallet, secretStore, notPosted, cancelled, unsupported, panic,
                  restoreScanRequired, changedDuringCancel, onChain, foreignAppData, damagedAppData, inPool,
                  notReleasable, invoiceNotFound, amountMismatch, notDelivered, damagedDatabase, httpUrlInvalid,
                  plainHttpNotAllowed, onionAddressInvalid, torNotRunning, onionUnreachable, changeTooSmall, tooHeavy,
                  nothingToConsolidate, invoiceAlreadyPaid, invoiceLockedAboveTip, invoiceChanged, notUrCode,
                  foreignUrCode, mixedUrCodes, invalidUrCode, urCodeTooLarge, contactsOffline, muraboxOff,
                  invalidPairingText, invalidContactName, inviteExpired, alreadyPaired, contactNotFound,
                  pairingNotFound, contactNotVerified, pairingWordsUnavailable, sealingOff, noSlateToSend,
                  sealedForAnotherWallet, sealedUnopenable, keyCheckRefused, pairingWordsNotFound, invalidPairingWords,
                  contactRefusesInvoices, phraseMismatch, invoiceNotForThisChain, inputsSpentElsewhere,
                  wrongPairingClass, implausibleNodeData)

/// The code of a kind: n + 1 for 0..30, 37 for 31, n + 8 for 32..70.
constexpr std::uint32_t wallet_error_code(WalletErrorKind k) noexcept {
    // The variant number as an unsigned value. There is no range check here: k has to be a
    // declared variant, since a number past the last one, such as 71, would simply give 79.
    const auto n = static_cast<std::uint32_t>(k);
    // Counting from 1 keeps 0 out of the codes: invalidMnemonic, variant 0, gives 1 and
    // notDelivered, variant 30, gives 31.
    if (n <= 30) return n + 1;
    // damagedDatabase stands alone, with 32 to 36 unused below it and 38 and 39 unused above it.
    // The three ranges do not overlap, so no two kinds share a code.
    if (n == 31) return 37;
    // httpUrlInvalid, variant 32, gives 40 and the last one, implausibleNodeData, variant 70,
    // gives 78. The codes hang on positions, so a variant inserted before the end would shift the
    // codes of those behind it.
    return n + 8;
}

// ---------------------------------------------------------------- enumerations sent to the application

KORVO_BRIDGE_ENUM(TorStatusKind, off, starting, ready, publishing, published)
KORVO_BRIDGE_ENUM(TorFailureKind, missing, start, network, clock, listener, stopped, publish, keys)
KORVO_BRIDGE_ENUM(TxDirection, outgoing, incoming)
KORVO_BRIDGE_ENUM(TxStatus, sent, received, finalized, posted, confirmed, cancelled, expired)
KORVO_BRIDGE_ENUM(TxFlow, payment, invoice)
KORVO_BRIDGE_ENUM(TxOrigin, wallet, imported, foundByScan, otherWallet)
KORVO_BRIDGE_ENUM(SlateRole, sender, receiver)
KORVO_BRIDGE_ENUM(ImportedTxKind, coinbase, received, sent, receivedCancelled, sentCancelled, sentMempool,
                  receivedMempool, sentCreated)
KORVO_BRIDGE_ENUM(ChainCheck, unchecked, onChain, cancelledButOnChain, unspentNotOnChain)
KORVO_BRIDGE_ENUM(FoundDuring, restore, rescan)
KORVO_BRIDGE_ENUM(OutputStatus, unconfirmed, unspent, locked, spent)
KORVO_BRIDGE_ENUM(OutputCategory, spendable, awaitingConfirmation, awaitingFinalization, immature, locked,
                  unpaidInvoice)
KORVO_BRIDGE_ENUM(SlateStage, s1, s2, s3, i1, i2, i3)
KORVO_BRIDGE_ENUM(OutboxState, queued, delivered, stuck)
KORVO_BRIDGE_ENUM(SealState, on, off, degraded)
KORVO_BRIDGE_ENUM(PairingState, pendingInvite, pendingReply, paired, verified, keysChanged)
KORVO_BRIDGE_ENUM(PairingFailureReason, changedOnTheWay, expired, notConfirmed, refused)
KORVO_BRIDGE_ENUM(PairingLinkOutcome, confirm, paired, ignored)
KORVO_BRIDGE_ENUM(KeyCheckStart, sent, keysChanged)
KORVO_BRIDGE_ENUM(SessionState, unlocked, locked, closed)
KORVO_BRIDGE_ENUM(TransportState, connecting, connected, disconnected, stopped)
KORVO_BRIDGE_ENUM(TransportConnection, listener, paymentsDrain, invoicesDrain)
KORVO_BRIDGE_ENUM(LegacyImportStatus, imported, alreadyImported, noHistory, oldFormat, unreadable, sourceBusy, tooLarge,
                  otherWallet, otherHistory)
KORVO_BRIDGE_ENUM(TorEventKind, starting, bootstrapped, publishing, ready, failed, sending, received, refused, stopped)
KORVO_BRIDGE_ENUM(HttpRefusal, rejected, unavailable)
KORVO_BRIDGE_ENUM(HttpListenerEventKind, started, portInUse, bindFailed, received, refused, stopped)
KORVO_BRIDGE_ENUM(ListenerEventKind, connected, disconnected, received, repeated, finalized, error, stopped,
                  invoiceBounced)
KORVO_BRIDGE_ENUM(WalletEventKind, session, balance, transaction, sync, transport, missed, invoiceReceived,
                  invoiceFinalized, invoiceExpired, invoicePosted, invoiceDeclined, invoiceWithdrawn, invoiceBounced,
                  selfSend, unknownSlate, receiveSuperseded, paymentPosted, pairingReplied, pairingConfirmed,
                  pairingFailed, contactUpdated, homeRelayUnreachable, contactKeysRestored, contactKeysChanged,
                  invoiceFromContact, withdrawalFromContact, sealedReceived, sealedUnopenable, outboxDelivered,
                  outboxStuck, contactPaymentFinalized, contactUnpaired, contactPayload, paymentCancelled,
                  invoiceFromContactRefused)

// ---------------------------------------------------------------- records sent to the core

struct OnionRoute {
    // Two pairs of a text and a two-byte port. With both texts empty a route takes 4 + 2 + 4 + 2 =
    // 12 bytes; the host and onion halves have the same types, so swapping them would still
    // decode.
    Text host;
    std::uint16_t port{0};
    Text onion;
    std::uint16_t onion_port{0};
    KORVO_BRIDGE_RECORD(OnionRoute, host, port, onion, onion_port)
};

struct NodeTuning {
    // Eight four-byte values, 32 bytes on the wire. They share one type, so two of them in the
    // wrong order would neither change the size nor fail to decode; the order has to be kept by
    // hand.
    std::uint32_t connect_timeout_s{0}, request_timeout_s{0}, idle_timeout_s{0}, retry_attempts{0},
        retry_backoff_min_ms{0}, retry_backoff_max_ms{0}, outputs_per_request{0}, concurrent_requests{0};
    KORVO_BRIDGE_RECORD(NodeTuning, connect_timeout_s, request_timeout_s, idle_timeout_s, retry_attempts,
                        retry_backoff_min_ms, retry_backoff_max_ms, outputs_per_request, concurrent_requests)
};
struct MuraboxTuning {
    // Nine four-byte values, 36 bytes. The suffix of a name gives its unit, here seconds
    // throughout, whereas the retry backoff of NodeTuning is in milliseconds.
    std::uint32_t connect_timeout_s{0}, response_timeout_s{0}, ping_interval_s{0}, reconnect_min_s{0},
        reconnect_max_s{0}, drain_timeout_s{0}, tor_connect_timeout_s{0}, onion_discovery_timeout_s{0},
        onion_discovery_retry_s{0};
    KORVO_BRIDGE_RECORD(MuraboxTuning, connect_timeout_s, response_timeout_s, ping_interval_s, reconnect_min_s,
                        reconnect_max_s, drain_timeout_s, tor_connect_timeout_s, onion_discovery_timeout_s,
                        onion_discovery_retry_s)
};
struct HttpTuning {
    // Ten four-byte values, 40 bytes, mixing durations in seconds with plain counts and per-minute
    // rates. The type does not tell them apart, so the name is what shows the unit.
    std::uint32_t header_timeout_s{0}, body_timeout_s{0}, request_timeout_s{0}, answer_timeout_s{0}, max_connections{0},
        max_connections_per_address{0}, requests_per_minute{0}, receives_per_minute{0}, send_connect_timeout_s{0},
        send_request_timeout_s{0};
    KORVO_BRIDGE_RECORD(HttpTuning, header_timeout_s, body_timeout_s, request_timeout_s, answer_timeout_s,
                        max_connections, max_connections_per_address, requests_per_minute, receives_per_minute,
                        send_connect_timeout_s, send_request_timeout_s)
};
struct TorTuning {
    // Seven four-byte values, 28 bytes. As the last block of NetTuning, and so of WalletConfig,
    // its request_timeout_s supplies the final four bytes of an encoded configuration.
    std::uint32_t bootstrap_timeout_s{0}, cold_bootstrap_timeout_s{0}, stall_timeout_s{0}, cold_stall_timeout_s{0},
        publish_timeout_s{0}, connect_timeout_s{0}, request_timeout_s{0};
    KORVO_BRIDGE_RECORD(TorTuning, bootstrap_timeout_s, cold_bootstrap_timeout_s, stall_timeout_s, cold_stall_timeout_s,
                        publish_timeout_s, connect_timeout_s, request_timeout_s)
};
struct NetTuning {
    // The blocks are written inline in this order: 8 + 9 + 10 + 7 = 34 values, so 136 bytes in
    // total. A value added to one block moves the blocks behind it and changes the size that the
    // codec test expects.
    NodeTuning node;
    MuraboxTuning murabox;
    HttpTuning http;
    TorTuning tor;
    KORVO_BRIDGE_RECORD(NetTuning, node, murabox, http, tor)
};

struct WalletConfig {
    Text data_dir;
    Chain chain{Chain::mainnet};
    Text node_url;
    // Absent and empty are different values here: absence is one zero byte, and an empty secret is
    // a present text of length 0. Code that fills the configuration should leave it unset when
    // there is none.
    Opt<Text> node_api_secret;
    Text murabox_domain;
    std::uint16_t murabox_port{0};
    // A variable-length list in the middle of the record, so the tuning block starts at a fixed
    // distance only from the end. With one-letter texts, no secret and no routes, it starts at
    // byte 26.
    List<OnionRoute> onion_routes;
    NetTuning net;
    KORVO_BRIDGE_RECORD(WalletConfig, data_dir, chain, node_url, node_api_secret, murabox_domain, murabox_port,
                        onion_routes, net)
};

struct SendOptions {
    // Unlike the tuning records, the defaults are usable choices: the smallest strategy, one
    // change output and no exclusions. That default encodes to 12 bytes, with the 1 at byte 4.
    SelectionStrategy strategy{SelectionStrategy::smallest};
    std::uint32_t change_outputs{1};
    List<Text> excluded;
    KORVO_BRIDGE_RECORD(SendOptions, strategy, change_outputs, excluded)
};

/// The output of each secret-store callback.
struct SecretReply {
    // Kept apart from the value, so a successful callback with nothing to return, encoded as 1, 0,
    // differs from a failed one, whose first byte is 0.
    bool ok{false};
    Opt<Text> value;
    KORVO_BRIDGE_RECORD(SecretReply, ok, value)
};

// ---------------------------------------------------------------- errors

struct WalletError {
    // One of the two enumeration defaults in these records that are not variant 0, the other being
    // the level of LogEntry. An error that nobody classified therefore does not read as
    // invalidMnemonic.
    WalletErrorKind kind{WalletErrorKind::other};
    // Sent beside the kind and not derived from it on construction, so whoever builds an error
    // sets both, with wallet_error_code giving the match. The default fits: other is variant 13,
    // and 13 + 1 = 14.
    std::uint32_t code{14};
    Text message;
    KORVO_BRIDGE_RECORD(WalletError, kind, code, message)
};
/// "kind (code): message", for logs and test failures.
inline std::ostream& operator<<(std::ostream& os, const WalletError& e) {
    // For kind panic, code 21 and message "x" this prints "panic (21): x". A kind outside the
    // enumeration has an empty name, so the code and message are then all that identifies the
    // error.
    return os << enum_name(e.kind) << " (" << e.code << "): " << e.message;
}

// ---------------------------------------------------------------- records of the synchronous calls

struct TorStatus {
    // The numbers differ from those of TorEventKind: ready is 2 here and 3 there, publishing 3
    // here and 2 there. Translate between them by name, never by casting the number.
    TorStatusKind state{TorStatusKind::off};
    // Optional so that 0 can be told from no value. A status with nothing set takes 8 bytes: four
    // for the state and one flag for each of the four optional fields.
    Opt<std::uint8_t> progress;
    Opt<Text> onion_address;
    Opt<std::uint16_t> socks_port;
    Opt<TorFailureKind> failure;
    KORVO_BRIDGE_RECORD(TorStatus, state, progress, onion_address, socks_port, failure)
};
struct HttpListenerStatus {
    std::uint16_t port{0};
    HttpExposure exposure{HttpExposure::localOnly};
    KORVO_BRIDGE_RECORD(HttpListenerStatus, port, exposure)
};

// ---------------------------------------------------------------- transactions and the wallet

struct SlateMessage {
    SlateRole role{SlateRole::sender};
    Text text;
    KORVO_BRIDGE_RECORD(SlateMessage, role, text)
};
struct ImportedTx {
    // Five four-byte fields, 20 bytes. Inside TransactionDetails the record is optional, so a
    // transaction without it costs a single zero byte.
    std::uint32_t source_id{0};
    ImportedTxKind kind{ImportedTxKind::coinbase};
    std::uint32_t input_count{0};
    std::uint32_t output_count{0};
    ChainCheck chain_check{ChainCheck::unchecked};
    KORVO_BRIDGE_RECORD(ImportedTx, source_id, kind, input_count, output_count, chain_check)
};
struct ScanFound {
    // Default construction gives restore, variant 0, which looks like a real answer. Whether there
    // was a scan at all is told by the presence of this record in TransactionDetails, not by its
    // contents.
    FoundDuring during{FoundDuring::restore};
    bool dated_by_block{false};
    KORVO_BRIDGE_RECORD(ScanFound, during, dated_by_block)
};

struct TransactionDetails {
    // With default contents the record takes 73 bytes: 13 optional fields give one byte each, four
    // lists give four each, and the rest have fixed widths. Long and full of neighbours of equal
    // type, it is easy to misalign, so the macro list needs checking against the declarations.
    std::uint32_t tx_id{0};
    TxDirection direction{TxDirection::outgoing};
    TxStatus status{TxStatus::sent};
    Opt<Text> slate_id;
    Opt<Text> transport;
    // Both amounts are unsigned. For a net value compare them before subtracting: 3 credited less
    // 10 debited would wrap to a huge number instead of giving -7.
    std::uint64_t amount_credited{0};
    std::uint64_t amount_debited{0};
    Opt<std::uint64_t> fee;
    // Times are signed 64-bit and heights unsigned. This one is not optional, so an unset time
    // arrives as 0 and cannot be told from a real 0, unlike confirmed_at below.
    std::int64_t created_at{0};
    Opt<std::int64_t> confirmed_at;
    Opt<std::uint64_t> confirmation_height;
    Opt<Text> kernel_excess;
    Opt<Text> counterparty;
    Opt<std::uint64_t> ttl_cutoff_height;
    Opt<std::uint64_t> lock_height;
    bool releasable{false};
    bool resend_blocked{false};
    List<SlateMessage> messages;
    TxFlow flow{TxFlow::payment};
    TxOrigin origin{TxOrigin::wallet};
    Opt<ImportedTx> imported;
    Opt<ScanFound> found;
    List<Text> change_commitments;
    List<Text> spent_commitments;
    Opt<std::int64_t> sender_posted_at;
    Opt<std::int64_t> sender_cancelled_at;
    bool other_wallet_open{false};
    /// A mining reward: an imported coinbase, or a transaction a scan found
    /// whose output is a coinbase output the wallet holds.
    bool coinbase{false};
    KORVO_BRIDGE_RECORD(TransactionDetails, tx_id, direction, status, slate_id, transport, amount_credited,
                        amount_debited, fee, created_at, confirmed_at, confirmation_height, kernel_excess, counterparty,
                        ttl_cutoff_height, lock_height, releasable, resend_blocked, messages, flow, origin, imported,
                        found, change_commitments, spent_commitments, sender_posted_at, sender_cancelled_at,
                        other_wallet_open, coinbase)
};

struct WalletSummary {
    // Eight 64-bit numbers and two flags, 66 bytes. The numbers can be filled by position, as in
    // WalletSummary{10, 9, 8, ...}; a field inserted among them would silently shift such
    // initialisers, as the types still match.
    std::uint64_t tip_height{0};
    std::uint64_t last_confirmed_height{0};
    std::uint64_t total{0};
    std::uint64_t spendable{0};
    std::uint64_t awaiting_confirmation{0};
    std::uint64_t awaiting_finalization{0};
    std::uint64_t immature{0};
    std::uint64_t locked{0};
    /// Whether a restore scan is due; a balance event's summary carries true.
    bool restore_scan_required{false};
    /// Whether it comes from a refresh against the node that has just
    /// completed; false when read from the stored outputs or kept from an
    /// earlier refresh.
    bool refreshed{false};
    KORVO_BRIDGE_RECORD(WalletSummary, tip_height, last_confirmed_height, total, spendable, awaiting_confirmation,
                        awaiting_finalization, immature, locked, restore_scan_required, refreshed)
};

struct WalletOutput {
    Text commitment;
    std::uint64_t value{0};
    OutputStatus status{OutputStatus::unconfirmed};
    // A second classification with its own numbering. Both enumerations have a variant called
    // locked, which is 2 in OutputStatus and 4 in OutputCategory, so the two fields cannot be
    // exchanged by number.
    Opt<OutputCategory> category;
    bool coinbase{false};
    std::uint64_t height{0};
    std::uint64_t lock_height{0};
    Opt<std::uint64_t> mmr_index;
    std::uint64_t confirmations{0};
    // Absence means no linked transaction number; 0 is not used for that. A present 0 is five
    // bytes, 1 and then four zeros, against one zero byte for absence.
    Opt<std::uint32_t> tx_id;
    KORVO_BRIDGE_RECORD(WalletOutput, commitment, value, status, category, coinbase, height, lock_height, mmr_index,
                        confirmations, tx_id)
};

struct FeeEstimate {
    // Here locked is an amount that sits between two others, change and the output count. The
    // record has a fixed size of 40 bytes: four 64-bit and two 32-bit numbers.
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    std::uint32_t inputs{0};
    std::uint64_t change{0};
    std::uint64_t locked{0};
    std::uint32_t change_outputs{0};
    KORVO_BRIDGE_RECORD(FeeEstimate, amount, fee, inputs, change, locked, change_outputs)
};

struct SentTx {
    // Has the same field types in the same order as PaidInvoice, so equal contents give equal
    // bytes. Nothing on the wire tells the two apart; the call that returned the bytes does.
    std::uint32_t tx_id{0};
    Text slate_id;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    KORVO_BRIDGE_RECORD(SentTx, tx_id, slate_id, amount, fee)
};
struct HttpSentTx {
    std::uint32_t tx_id{0};
    Text slate_id;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    // The one addition to SentTx, placed last. Reading these bytes as a SentTx would decode the
    // first four fields and then fail on the one byte left over.
    bool posted{false};
    KORVO_BRIDGE_RECORD(HttpSentTx, tx_id, slate_id, amount, fee, posted)
};
struct HttpResentTx {
    std::uint32_t tx_id{0};
    Text slate_id;
    bool posted{false};
    KORVO_BRIDGE_RECORD(HttpResentTx, tx_id, slate_id, posted)
};
struct SelfSentTx {
    // The transaction number and input count come before the amounts, and both output counts after
    // them. The fixed size is 32 bytes, with the first amount at byte 8.
    std::uint32_t tx_id{0};
    std::uint32_t inputs{0};
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    std::uint32_t change_outputs{0};
    std::uint32_t outputs{0};
    KORVO_BRIDGE_RECORD(SelfSentTx, tx_id, inputs, amount, fee, change_outputs, outputs)
};
struct FinalizedTx {
    std::uint32_t tx_id{0};
    Text slate_id;
    KORVO_BRIDGE_RECORD(FinalizedTx, tx_id, slate_id)
};
struct ReceivedSlate {
    std::uint32_t tx_id{0};
    Text slate_id;
    Text reply;
    bool receive_flag{false};
    KORVO_BRIDGE_RECORD(ReceivedSlate, tx_id, slate_id, reply, receive_flag)
};
struct Slate {
    std::uint32_t tx_id{0};
    Text slate_id;
    Text slate;
    KORVO_BRIDGE_RECORD(Slate, tx_id, slate_id, slate)
};
struct SlateInfo {
    // The slate's own text identifier, the same type as slate_id elsewhere and not a wallet
    // transaction number. An inspected slate carries no tx_id in this record.
    Text id;
    std::uint16_t version{0};
    SlateStage stage{SlateStage::s1};
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    Opt<std::uint64_t> ttl_cutoff_height;
    List<SlateMessage> messages;
    KORVO_BRIDGE_RECORD(SlateInfo, id, version, stage, amount, fee, ttl_cutoff_height, messages)
};
struct PaidInvoice {
    std::uint32_t tx_id{0};
    Text slate_id;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    KORVO_BRIDGE_RECORD(PaidInvoice, tx_id, slate_id, amount, fee)
};
struct PaidInvoiceSlate {
    std::uint32_t tx_id{0};
    Text slate_id;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    Text reply;
    KORVO_BRIDGE_RECORD(PaidInvoiceSlate, tx_id, slate_id, amount, fee, reply)
};
struct IssuedInvoice {
    std::uint32_t tx_id{0};
    Text slate_id;
    std::uint64_t amount{0};
    KORVO_BRIDGE_RECORD(IssuedInvoice, tx_id, slate_id, amount)
};
struct InvoiceSweep {
    // Texts in this list, transaction numbers in the next two. Those two have the same type, so
    // exchanging them would decode without an error and report expired invoices as settled.
    List<Text> slate_ids;
    List<std::uint32_t> expired;
    List<std::uint32_t> settled;
    KORVO_BRIDGE_RECORD(InvoiceSweep, slate_ids, expired, settled)
};
struct InboxReport {
    // Eight counters of four bytes, so an empty report is 32 zero bytes. A counter added in the
    // middle moves the later ones, which a reader with the old order could not notice from their
    // types.
    std::uint32_t received{0}, finalized{0}, already_settled{0}, rejected{0}, unprocessed{0}, notices_recorded{0},
        invoices_returned{0}, notices_ignored{0};
    KORVO_BRIDGE_RECORD(InboxReport, received, finalized, already_settled, rejected, unprocessed, notices_recorded,
                        invoices_returned, notices_ignored)
};
struct LegacyImport {
    // The default is imported, variant 0, with the counters at 0. Code that reports another
    // outcome has to set the status explicitly, since zero counters alone do not change it.
    LegacyImportStatus status{LegacyImportStatus::imported};
    std::uint32_t transactions_imported{0}, outputs_imported{0}, accounts_changed{0}, outputs_moved{0}, rows_skipped{0},
        kernels_found{0}, times_set{0};
    KORVO_BRIDGE_RECORD(LegacyImport, status, transactions_imported, outputs_imported, accounts_changed, outputs_moved,
                        rows_skipped, kernels_found, times_set)
};
struct NodeTip {
    std::uint64_t height{0};
    Text node_version;
    // Three states: unknown, false and true. Testing the optional itself asks only whether a value
    // is present, so a present false would pass; look at the contained value as well.
    Opt<bool> ready_for_txs;
    Opt<std::int64_t> tip_time;
    KORVO_BRIDGE_RECORD(NodeTip, height, node_version, ready_for_txs, tip_time)
};
/// An accepted node tip: its height and when it was accepted (seconds).
struct ChainPoint {
    std::uint64_t height{0};
    std::int64_t time{0};
    KORVO_BRIDGE_RECORD(ChainPoint, height, time)
};
struct UrDecodeProgress {
    // Separate from the two counts and from the slate, and nothing in the record ties them
    // together. With nothing decoded the record takes 1 + 4 + 4 + 1 = 10 bytes.
    bool complete{false};
    std::uint32_t received{0};
    std::uint32_t expected{0};
    Opt<Text> slate;
    KORVO_BRIDGE_RECORD(UrDecodeProgress, complete, received, expected, slate)
};
struct PinWallet {
    // A newly created object crosses as an eight-byte handle and a four-byte size hint, so the
    // sealed text starts at byte 12. A plain Handle has no size hint and takes eight bytes.
    NewHandle<DodiVoviruObject> wallet;
    Text sealed_pin;
    KORVO_BRIDGE_RECORD(PinWallet, wallet, sealed_pin)
};
struct SealedSlateView {
    Opt<Text> contact_id;
    SlateStage stage{SlateStage::s1};
    Text slate_id;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    // Optional because payment is variant 0: without the flag, a slate that states no purpose
    // could not be told from a payment.
    Opt<SlatePurpose> purpose;
    Opt<Text> reference;
    // Unsigned, like the field of that name in ContactInvoiceView, whereas the expires_at fields
    // of the pairing records are signed 64-bit. Convert explicitly when comparing the two sorts.
    Opt<std::uint64_t> expires;
    List<SlateMessage> messages;
    KORVO_BRIDGE_RECORD(SealedSlateView, contact_id, stage, slate_id, amount, fee, purpose, reference, expires,
                        messages)
};
struct SealedTx {
    std::uint32_t tx_id{0};
    Text slate_id;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    Text reply;
    // Says whether the reply is sealed. Both forms are carried as the same text type, so this flag
    // has to be copied along with the reply.
    bool sealed{false};
    KORVO_BRIDGE_RECORD(SealedTx, tx_id, slate_id, amount, fee, reply, sealed)
};

// ---------------------------------------------------------------- contacts and pairing

struct SasEntry {
    Text word;
    Text companion;
    KORVO_BRIDGE_RECORD(SasEntry, word, companion)
};
struct ContactView {
    Text contact_id;
    Text label;
    Opt<Text> claimed_name;
    // Optional here but required in InvitePreview. Copying an absent kind into a preview without a
    // check would need a made-up value, and the default there is person.
    Opt<ContactKind> kind;
    // State, verified_at and unpaired are independent fields, and the record does not enforce that
    // they agree. A default record reads as a pending invite with sealing on, both being variant
    // 0.
    PairingState state{PairingState::pendingInvite};
    List<SasEntry> sas;
    Opt<std::int64_t> verified_at;
    bool allow_invoices{false};
    SealState seal{SealState::on};
    Opt<Text> home_relay;
    Opt<Text> app_contact;
    bool imported{false};
    bool stale{false};
    Opt<std::int64_t> last_sealed_in;
    bool unpaired{false};
    std::int64_t created_at{0};
    KORVO_BRIDGE_RECORD(ContactView, contact_id, label, claimed_name, kind, state, sas, verified_at, allow_invoices,
                        seal, home_relay, app_contact, imported, stale, last_sealed_in, unpaired, created_at)
};
struct PendingPairingView {
    Text pairing_id;
    bool invited_by_us{false};
    Text name;
    Text label;
    std::int64_t created_at{0};
    std::int64_t expires_at{0};
    Text relay;
    KORVO_BRIDGE_RECORD(PendingPairingView, pairing_id, invited_by_us, name, label, created_at, expires_at, relay)
};
struct OutboxEntryView {
    std::uint64_t id{0};
    Text contact_id;
    Text slate_id;
    SlateStage stage{SlateStage::s1};
    OutboxState state{OutboxState::queued};
    std::uint32_t attempts{0};
    // Not optional, so it has a value in the delivered and stuck states too. Read it together with
    // the state; delivered_at by contrast is absent until it is set.
    std::int64_t next_try_at{0};
    Opt<std::int64_t> delivered_at;
    bool overdue{false};
    KORVO_BRIDGE_RECORD(OutboxEntryView, id, contact_id, slate_id, stage, state, attempts, next_try_at, delivered_at,
                        overdue)
};
struct ContactInvoiceView {
    Text slate_id;
    Text contact_id;
    std::uint64_t amount{0};
    Opt<SlatePurpose> purpose;
    Opt<Text> reference;
    Opt<std::uint64_t> expires;
    Opt<Text> message;
    std::int64_t received_at{0};
    // An empty list is the normal way to say there are none; there is no flag in front of it, just
    // the four-byte count.
    List<Text> look_alikes;
    KORVO_BRIDGE_RECORD(ContactInvoiceView, slate_id, contact_id, amount, purpose, reference, expires, message,
                        received_at, look_alikes)
};
struct ContactPayloadView {
    Text payload_id;
    Text contact_id;
    std::int64_t received_at{0};
    // Raw bytes behind a count. Text would not do for arbitrary contents, since decoding a text
    // rejects bytes that are not well-formed UTF-8.
    Bytes payload;
    KORVO_BRIDGE_RECORD(ContactPayloadView, payload_id, contact_id, received_at, payload)
};
struct FailedPairing {
    Text pairing_id;
    PairingFailureReason reason{PairingFailureReason::changedOnTheWay};
    KORVO_BRIDGE_RECORD(FailedPairing, pairing_id, reason)
};
struct ContactCollectReport {
    std::uint32_t mailboxes{0}, messages{0}, pairings{0};
    // This list stands between the counters, so outbox has no fixed offset. Declaration order is
    // wire order, and gathering the counters in one line would change the layout.
    List<FailedPairing> failed_pairings;
    std::uint32_t outbox{0};
    List<Text> unreachable_relays;
    KORVO_BRIDGE_RECORD(ContactCollectReport, mailboxes, messages, pairings, failed_pairings, outbox,
                        unreachable_relays)
};
struct ContactImportSummary {
    std::uint32_t imported{0}, known{0}, skipped{0};
    KORVO_BRIDGE_RECORD(ContactImportSummary, imported, known, skipped)
};
struct OutboxReport {
    std::uint32_t delivered{0}, failed{0}, stuck{0};
    KORVO_BRIDGE_RECORD(OutboxReport, delivered, failed, stuck)
};
struct PairingInvite {
    Text contact_id;
    Text link;
    std::int64_t expires_at{0};
    List<SasEntry> sas;
    KORVO_BRIDGE_RECORD(PairingInvite, contact_id, link, expires_at, sas)
};
struct InvitePreview {
    Text name;
    ContactKind kind{ContactKind::person};
    std::int64_t expires_at{0};
    Text relay;
    bool requests_invoices{false};
    PairingClass pairing_class{PairingClass::contact};
    KORVO_BRIDGE_RECORD(InvitePreview, name, kind, expires_at, relay, requests_invoices, pairing_class)
};
struct FoundInvite {
    Text link;
    // Written inline with no length of its own, so a field added to InvitePreview also lengthens
    // each FoundInvite.
    InvitePreview preview;
    KORVO_BRIDGE_RECORD(FoundInvite, link, preview)
};
struct PairingAnswer {
    Text contact_id;
    Text reply_link;
    bool posted{false};
    KORVO_BRIDGE_RECORD(PairingAnswer, contact_id, reply_link, posted)
};
struct PairingLinkResult {
    // The default is confirm, variant 0, and the two texts are absent, six bytes in all. A result
    // for another outcome has to set this field.
    PairingLinkOutcome outcome{PairingLinkOutcome::confirm};
    Opt<Text> contact_id;
    Opt<Text> link;
    KORVO_BRIDGE_RECORD(PairingLinkResult, outcome, contact_id, link)
};
struct PairingCard {
    Text contact_id;
    Text link;
    KORVO_BRIDGE_RECORD(PairingCard, contact_id, link)
};
/// The answer of a pushed signature, laid out like `PairingCard`.
struct PushedSignature {
    Text address;
    Text signature;
    KORVO_BRIDGE_RECORD(PushedSignature, address, signature)
};

// ---------------------------------------------------------------- stream items

struct WalletEvent {
    // One flat record serves the 35 kinds of event: the kind comes first and the 24 other fields
    // are optional. An event with nothing else set takes 4 + 24 = 28 bytes, and a balance event
    // 94, as its 66-byte summary is present. New fields belong in both this declaration and the
    // macro list at the same place.
    WalletEventKind kind{WalletEventKind::session};
    Opt<SessionState> session_state;
    Opt<std::uint32_t> account;
    Opt<WalletSummary> summary;
    Opt<std::uint32_t> tx_id;
    Opt<TxStatus> previous_status;
    // The status after the change, paired with previous_status. Both are optional because sent is
    // variant 0 and could otherwise not be told from an event that has no status.
    Opt<TxStatus> status;
    Opt<std::uint64_t> height;
    Opt<std::uint64_t> tip_height;
    Opt<Text> transport;
    Opt<TransportState> transport_state;
    Opt<TransportConnection> connection;
    Opt<std::uint64_t> missed;
    Opt<Text> slate_id;
    Opt<std::uint64_t> amount;
    Opt<Text> kernel_excess;
    Opt<Text> via;
    // A text in this record, while SealedSlateView and OutboxEntryView hold a SlateStage. Its
    // bytes start with a length and not with a variant number.
    Opt<Text> stage;
    Opt<Text> contact_id;
    Opt<PairingFailureReason> pairing_failure;
    Opt<Text> relay;
    Opt<SlatePurpose> purpose;
    Opt<Text> note;
    Opt<std::uint64_t> number;
    Opt<Text> note2;
    KORVO_BRIDGE_RECORD(WalletEvent, kind, session_state, account, summary, tx_id, previous_status, status, height,
                        tip_height, transport, transport_state, connection, missed, slate_id, amount, kernel_excess,
                        via, stage, contact_id, pairing_failure, relay, purpose, note, number, note2)
};

struct LogField {
    Text name;
    Text value;
    KORVO_BRIDGE_RECORD(LogField, name, value)
};
struct LogEntry {
    // The default info is variant 2, since the levels count from error, 0, towards more detail: a
    // higher number means a less severe entry.
    LogLevel level{LogLevel::info};
    Text target;
    Text message;
    List<Text> span_names;
    List<LogField> fields;
    KORVO_BRIDGE_RECORD(LogEntry, level, target, message, span_names, fields)
};

struct RefreshProgress {
    // Always present, whereas the percent of ScanProgress is optional. A refresh therefore has no
    // way to say that its percentage is unknown.
    std::uint8_t percent{0};
    Text step;
    Opt<WalletSummary> summary;
    KORVO_BRIDGE_RECORD(RefreshProgress, percent, step, summary)
};
struct ScanResult {
    // Two heights, a flag and five counters give 57 bytes. The flag in the middle puts recognised
    // at byte 17, as the codec adds no padding to align it.
    std::uint64_t start_height{0}, tip_height{0};
    bool resumed{false};
    std::uint64_t recognised{0}, restored{0}, revived{0}, locked_released{0}, deleted{0};
    KORVO_BRIDGE_RECORD(ScanResult, start_height, tip_height, resumed, recognised, restored, revived, locked_released,
                        deleted)
};
struct ScanProgress {
    // Absent means that no percentage is known, which differs from a present 0.
    Opt<std::uint8_t> percent;
    std::uint64_t height{0};
    std::uint64_t tip{0};
    Text step;
    // Carried separately from the result, and the record lets one be set without the other. Check
    // that the result is present before reading it, even when this is true.
    bool done{false};
    Opt<ScanResult> result;
    KORVO_BRIDGE_RECORD(ScanProgress, percent, height, tip, step, done, result)
};
struct ListenerEvent {
    ListenerEventKind kind{ListenerEventKind::connected};
    Opt<std::uint32_t> tx_id;
    Opt<Text> slate_id;
    Text message;
    Opt<Text> reason;
    // Milliseconds in 64 bits, unlike the 32-bit tuning values. Absent is not the same as 0, which
    // is a present delay of no length.
    Opt<std::uint64_t> retry_in_ms;
    KORVO_BRIDGE_RECORD(ListenerEvent, kind, tx_id, slate_id, message, reason, retry_in_ms)
};
struct HttpListenerEvent {
    HttpListenerEventKind kind{HttpListenerEventKind::started};
    Opt<std::uint16_t> port;
    Opt<HttpExposure> exposure;
    Opt<std::uint32_t> tx_id;
    Opt<std::uint64_t> amount;
    // A plain flag and not an optional, so false also appears in kinds where the question does not
    // arise. Read it with the kind in view.
    bool answered_before{false};
    Opt<HttpRefusal> refusal;
    KORVO_BRIDGE_RECORD(HttpListenerEvent, kind, port, exposure, tx_id, amount, answered_before, refusal)
};
struct TorEvent {
    // The first five fields have the layout of TorStatus, but the kind counts differently:
    // starting is 0 here and 1 there. Bytes of one would therefore misread as the other instead of
    // failing cleanly.
    TorEventKind kind{TorEventKind::starting};
    Opt<std::uint8_t> progress;
    Opt<Text> onion_address;
    Opt<std::uint16_t> socks_port;
    Opt<TorFailureKind> failure;
    Opt<std::uint32_t> tx_id;
    Opt<std::uint64_t> amount;
    bool answered_before{false};
    Opt<HttpRefusal> refusal;
    KORVO_BRIDGE_RECORD(TorEvent, kind, progress, onion_address, socks_port, failure, tx_id, amount, answered_before,
                        refusal)
};

}  // namespace korvo::bridge
