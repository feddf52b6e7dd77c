#pragma once
// Keys of the settings table that the core writes. A key ending in a dot is a
// prefix to which an identifier is appended (for contacts the 16-byte contact
// id as 32 lower-case hexadecimal digits).
#include <string_view>

namespace korvo::store::settings_keys {

inline constexpr std::string_view kWalletNetwork = "wallet.network";
inline constexpr std::string_view kWalletFingerprint = "wallet.fingerprint";
inline constexpr std::string_view kWalletSeedCheck = "wallet.seed_check";
inline constexpr std::string_view kWalletOutputKeyStart = "wallet.output_key_start";
inline constexpr std::string_view kWalletMinimumConfirmations = "wallet.minimum_confirmations";
inline constexpr std::string_view kWalletRestoreScanRequired = "wallet.restore_scan_required";
inline constexpr std::string_view kScanCheckpoint = "scan.checkpoint";
inline constexpr std::string_view kScanGenesisCompleted = "scan.genesis_completed";
inline constexpr std::string_view kScanLastScanned = "scan.last_scanned";
inline constexpr std::string_view kChainReference = "chain.reference";
inline constexpr std::string_view kChainFirst = "chain.first";
inline constexpr std::string_view kChainPending = "chain.pending";
inline constexpr std::string_view kRefreshLastConfirmedHeight = "refresh.last_confirmed_height";
inline constexpr std::string_view kInboxTipRefreshedAt = "inbox.tip_refreshed_at";
inline constexpr std::string_view kInboxTwinAnswers = "inbox.twin_answers";
inline constexpr std::string_view kLegacyHistorySource = "legacy_history.source";
inline constexpr std::string_view kLastTransactionId = "store.last_transaction_id";
inline constexpr std::string_view kContactBackoff = "contact.backoff";
inline constexpr std::string_view kContactCursor = "contact.cursor";
inline constexpr std::string_view kContactUpdates = "contact.updates";
inline constexpr std::string_view kContactPrivateSlot = "contact.private_slot";
inline constexpr std::string_view kContactPayloads = "contact.payloads";

// Prefixes.
inline constexpr std::string_view kContactPayload = "contact.payload.";
inline constexpr std::string_view kContactStamped = "contact.stamped.";
inline constexpr std::string_view kContactInPerson = "contact.inperson.";
inline constexpr std::string_view kContactUnpaired = "contact.unpaired.";
/// The comparison of the short words half done: "ours" when this side said
/// they match and the other side has not yet, "theirs" the other way round.
inline constexpr std::string_view kContactWords = "contact.words.";
inline constexpr std::string_view kContactRefusals = "contact.refusals.";
inline constexpr std::string_view kContactConfirmOut = "contact.confirmout.";
inline constexpr std::string_view kContactConfirm = "contact.confirm.";
inline constexpr std::string_view kContactOldSalt = "contact.oldsalt.";
inline constexpr std::string_view kContactInvoice = "contact.invoice.";
inline constexpr std::string_view kContactFold = "contact.fold.";
inline constexpr std::string_view kKeyCheckSent = "contact.kc.sent.";
inline constexpr std::string_view kKeyCheckDone = "contact.kc.done.";
inline constexpr std::string_view kKeyCheckFound = "contact.kc.found.";
inline constexpr std::string_view kKeyCheckChanged = "contact.kc.changed.";
inline constexpr std::string_view kKeyCheckSlot = "contact.kc.slot.";

}  // namespace korvo::store::settings_keys
