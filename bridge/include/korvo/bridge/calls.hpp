/*
 * Turns a single X-macro list into compile-time descriptors, one `Call<Id>` type per row, and then
 * derives a text description of the interface and a hash from those types. The list is expanded
 * twice: once to declare the descriptors, once to visit them in row order. The visitor feeds both
 * text builders, one writing signature lines and one walking the result and argument types for
 * record and enumeration layouts. The two texts are joined and hashed with FNV-1a, so the order of
 * rows, fields and type visits is itself part of the result. Apart from the hash cached on first
 * use, the code keeps no state between calls.
 */
#pragma once
// The one table of bridge calls: id, name, mode, whether the call has an
// error channel, the operation name its guard and logs use, the result type
// and the argument types in wire order. Both sides are derived from it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "korvo/bridge/codec.hpp"
#include "korvo/bridge/records.hpp"

namespace korvo::bridge {

// The rows number their ids from 1 to 172 without a gap, so these two bounds describe the whole
// range. They are plain constants and are not computed from the rows.
inline constexpr std::int32_t kFirstCallId = 1;
// Has to move together with the table: a new row 173 gets its `Call<173>` from the macro, while
// this bound stays at 172 until it is edited.
inline constexpr std::int32_t kLastCallId = 172;

// The third column of the table holds these enumerators as bare words, which the declaring macro
// completes to `Mode::async` and so on. Renaming one therefore means changing every row that uses
// it. The numeric values do not enter the interface hash; the words from mode_name() do.
enum class Mode : std::uint8_t { async, pool, sync };
// The last branch is a fall-through: whatever is neither async nor pool comes out as "sync". A
// fourth mode needs its own branch here, or its signature lines would read like those of
// synchronous calls. The returned words are part of the hashed text, so rewording one changes the
// content hash even though no call has changed.
constexpr std::string_view mode_name(Mode m) noexcept {
    return m == Mode::async ? "async" : m == Mode::pool ? "pool" : "sync";
}

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;
using u64 = std::uint64_t;
using RuntimeH = Handle<KorvoRuntimeObject>;
using WalletH = Handle<DodiVoviruObject>;
using StoreH = Handle<AppSecretStoreObject>;
using ChainH = Handle<MockChainObject>;
using RelayH = Handle<MockRelayObject>;
using PeerH = Handle<MockStockPeerObject>;
using NewRuntime = NewHandle<KorvoRuntimeObject>;
using NewWallet = NewHandle<DodiVoviruObject>;
using NewStore = NewHandle<AppSecretStoreObject>;
using NewChain = NewHandle<MockChainObject>;
using NewRelay = NewHandle<MockRelayObject>;
using NewPeer = NewHandle<MockStockPeerObject>;

// One-letter names keep the table's columns narrow. The value travels through the macro into
// `has_error`, and signature() prints it as the word "error" or "none", so switching a row between
// E and N changes the interface hash.
inline constexpr bool E = true;   // the call can answer a WalletError
// Row 86 is an example: refresh uses N, so its signature line starts "86 DodiVoviru_refresh async
// none refresh".
inline constexpr bool N = false;  // the call has no error channel

// X(id, name, mode, error channel, operation, result, arguments...)
#define KORVO_BRIDGE_CALLS(X)                                                                                          \
    X(1, AppSecretStore_new, sync, E, "secret_store", NewStore, AppObject, AppObject, AppObject)                       \
    X(2, DodiVoviru_cancel_scan, sync, N, "cancel_scan", Unit, WalletH)                                                \
    X(3, DodiVoviru_cancel_transaction, async, E, "cancel_transaction", Unit, WalletH, u32)                            \
    X(4, DodiVoviru_change_password, async, E, "change_password", Unit, WalletH, Text, Text)                           \
    X(5, DodiVoviru_change_pin, async, E, "change_pin", Text, WalletH, Text, Text, Text)                               \
    X(6, DodiVoviru_confirm_pin_change, async, E, "confirm_pin_change", Unit, WalletH, Text)                           \
    X(7, DodiVoviru_consolidate_outputs, async, E, "consolidate_outputs", SelfSentTx, WalletH, u64)                    \
    X(8, DodiVoviru_contact, async, E, "contact", ContactView, WalletH, Text)                                          \
    X(9, DodiVoviru_contact_attach, async, E, "contact_attach", Unit, WalletH, Text, Opt<Text>)                        \
    X(10, DodiVoviru_contact_decline_invoice, async, E, "contact_decline_invoice", Unit, WalletH, Text)                \
    X(11, DodiVoviru_contact_invoices, async, E, "contact_invoices", List<ContactInvoiceView>, WalletH)                \
    X(12, DodiVoviru_contact_issue_invoice, async, E, "contact_issue_invoice", IssuedInvoice, WalletH, Text, u64,      \
      Opt<Text>, SlatePurpose, Opt<Text>, Opt<u64>, ContactRelayMode)                                                  \
    X(13, DodiVoviru_contact_key_check, async, E, "contact_key_check", KeyCheckStart, WalletH, Text, Text,             \
      ContactRelayMode)                                                                                                \
    X(14, DodiVoviru_contact_keys_resolve, async, E, "contact_keys_resolve", Unit, WalletH, Text, KeysDecision)        \
    X(15, DodiVoviru_contact_of_transaction, async, E, "contact_of_transaction", Opt<Text>, WalletH, u32)              \
    X(16, DodiVoviru_contact_outbox, async, E, "contact_outbox", List<OutboxEntryView>, WalletH, Text)                 \
    X(17, DodiVoviru_contact_outbox_resend, async, E, "contact_outbox_resend", Unit, WalletH, u64, ContactRelayMode)   \
    X(18, DodiVoviru_contact_pay_invoice, async, E, "contact_pay_invoice", PaidInvoice, WalletH, Text, u64, u64,       \
      Opt<Text>, Opt<SendOptions>, ContactRelayMode)                                                                   \
    X(19, DodiVoviru_contact_payloads, async, E, "contact_payloads", List<ContactPayloadView>, WalletH)                \
    X(20, DodiVoviru_contact_payloads_ack, async, E, "contact_payloads_ack", u32, WalletH, List<Text>)                 \
    X(21, DodiVoviru_contact_plain_fallback, async, E, "contact_plain_fallback", Text, WalletH, u32)                   \
    X(22, DodiVoviru_contact_post_payload, async, E, "contact_post_payload", Text, WalletH, Text, Bytes,               \
      ContactRelayMode)                                                                                                \
    X(23, DodiVoviru_contact_post_slate, async, E, "contact_post_slate", Unit, WalletH, Text, u32, Opt<SlatePurpose>,  \
      ContactRelayMode)                                                                                                \
    X(24, DodiVoviru_contact_remove, async, E, "contact_remove", bool, WalletH, Text)                                  \
    X(25, DodiVoviru_contact_seal_slate, async, E, "contact_seal_slate", Text, WalletH, Text, u32, Opt<SlatePurpose>)  \
    X(26, DodiVoviru_contact_send, async, E, "contact_send", SentTx, WalletH, Text, u64, u64, Opt<Text>,               \
      Opt<SendOptions>, Opt<SlatePurpose>, ContactRelayMode)                                                           \
    X(27, DodiVoviru_contact_set_allow_invoices, async, E, "contact_set_allow_invoices", Unit, WalletH, Text, bool)    \
    X(28, DodiVoviru_contact_set_label, async, E, "contact_set_label", Unit, WalletH, Text, Text)                      \
    X(29, DodiVoviru_contact_set_seal, async, E, "contact_set_seal", Unit, WalletH, Text, bool)                        \
    X(30, DodiVoviru_contact_unpair, async, E, "contact_unpair", bool, WalletH, Text, ContactRelayMode)                \
    X(31, DodiVoviru_contacts, async, E, "contacts", List<ContactView>, WalletH)                                       \
    X(32, DodiVoviru_contacts_collect, async, E, "contacts_collect", ContactCollectReport, WalletH, CollectTrigger,    \
      ContactRelayMode, Opt<List<Text>>)                                                                               \
    X(33, DodiVoviru_contacts_export, async, E, "contacts_export", Text, WalletH)                                      \
    X(34, DodiVoviru_contacts_import, async, E, "contacts_import", ContactImportSummary, WalletH, Text)                \
    X(35, DodiVoviru_contacts_outbox_deliver, async, E, "contacts_outbox_deliver", OutboxReport, WalletH,              \
      ContactRelayMode)                                                                                                \
    X(36, DodiVoviru_create, async, E, "create", NewWallet, RuntimeH, WalletConfig, StoreH, Opt<Text>, Text)           \
    X(37, DodiVoviru_create_send_slate, async, E, "create_send_slate", Slate, WalletH, u64, u64, Opt<Text>,            \
      Opt<SendOptions>)                                                                                                \
    X(38, DodiVoviru_create_with_pin, async, E, "create_with_pin", PinWallet, RuntimeH, WalletConfig, StoreH,          \
      Opt<Text>, Text)                                                                                                 \
    X(39, DodiVoviru_drain_murabox, async, E, "drain_murabox", InboxReport, WalletH)                                   \
    X(40, DodiVoviru_murabox_address, async, E, "murabox_address", Text, WalletH)                                      \
    X(41, DodiVoviru_murabox_over_tor, sync, N, "murabox_over_tor", bool, WalletH)                                     \
    X(42, DodiVoviru_estimate_consolidate, async, E, "estimate_consolidate", FeeEstimate, WalletH, u64)                \
    X(43, DodiVoviru_estimate_fee, async, E, "estimate_fee", FeeEstimate, WalletH, u64, u64, Opt<SendOptions>)         \
    X(44, DodiVoviru_estimate_max, async, E, "estimate_max", FeeEstimate, WalletH, u64, Opt<SendOptions>)              \
    X(45, DodiVoviru_estimate_split, async, E, "estimate_split", FeeEstimate, WalletH, u32, u64)                       \
    X(46, DodiVoviru_events, pool, N, "events", Unit, WalletH, Sink<WalletEvent>)                                      \
    X(47, DodiVoviru_expect_tor, sync, E, "expect_tor", Unit, WalletH)                                                 \
    X(48, DodiVoviru_finalize_and_post, async, E, "finalize_and_post", FinalizedTx, WalletH, Text)                     \
    X(49, DodiVoviru_finalize_file, async, E, "finalize_file", FinalizedTx, WalletH, Text)                             \
    X(50, DodiVoviru_fingerprint, async, E, "fingerprint", Text, WalletH)                                              \
    X(51, DodiVoviru_http_listener_status, sync, N, "http_listener_status", Opt<HttpListenerStatus>, WalletH)          \
    X(52, DodiVoviru_import_legacy_history, async, E, "import_legacy_history", LegacyImport, WalletH, Text)            \
    X(53, DodiVoviru_import_wallet_seed, async, E, "import_wallet_seed", NewWallet, RuntimeH, WalletConfig, StoreH,    \
      Text, Text, Text)                                                                                                \
    X(54, DodiVoviru_import_wallet_seed_with_pin, async, E, "import_wallet_seed_with_pin", PinWallet, RuntimeH,        \
      WalletConfig, StoreH, Text, Text, Text)                                                                          \
    X(55, DodiVoviru_issue_invoice_file, async, E, "issue_invoice_file", IssuedInvoice, WalletH, u64, Text, Opt<Text>) \
    X(56, DodiVoviru_issue_invoice_slate, async, E, "issue_invoice_slate", Slate, WalletH, u64, Opt<Text>)             \
    X(57, DodiVoviru_listener_running, sync, N, "listener_running", bool, WalletH)                                     \
    X(58, DodiVoviru_lock, sync, E, "lock", Unit, WalletH)                                                             \
    X(59, DodiVoviru_minimum_confirmations, async, E, "minimum_confirmations", u64, WalletH)                           \
    X(60, DodiVoviru_mnemonic, async, E, "mnemonic", Text, WalletH, Text)                                              \
    X(61, DodiVoviru_mnemonic_with_pin, async, E, "mnemonic_with_pin", Text, WalletH, Text, Text)                      \
    X(62, DodiVoviru_node_over_tor, sync, N, "node_over_tor", bool, WalletH)                                           \
    X(63, DodiVoviru_node_tip_for, async, E, "node_tip_for", NodeTip, WalletH, WalletConfig)                           \
    X(64, DodiVoviru_onion_address, async, E, "onion_address", Text, WalletH)                                          \
    X(65, DodiVoviru_open, async, E, "open", NewWallet, RuntimeH, WalletConfig, StoreH, Text)                          \
    X(66, DodiVoviru_open_app_data, async, E, "open_app_data", Bytes, WalletH, Bytes)                                  \
    X(67, DodiVoviru_open_with_pin, async, E, "open_with_pin", NewWallet, RuntimeH, WalletConfig, StoreH, Text, Text)  \
    X(68, DodiVoviru_outputs, async, E, "outputs", List<WalletOutput>, WalletH)                                        \
    X(69, DodiVoviru_pairing_accept, async, E, "pairing_accept", PairingAnswer, WalletH, Text, Text, bool,             \
      ContactRelayMode, PairingClass)                                                                                  \
    X(70, DodiVoviru_pairing_cancel, async, E, "pairing_cancel", Unit, WalletH, Text)                                  \
    X(71, DodiVoviru_pairing_enter_link, async, E, "pairing_enter_link", PairingLinkResult, WalletH, Text,             \
      ContactRelayMode)                                                                                                \
    X(72, DodiVoviru_pairing_find_words, async, E, "pairing_find_words", FoundInvite, WalletH, List<Text>,             \
      ContactRelayMode, List<Text>)                                                                                    \
    X(73, DodiVoviru_pairing_invite, async, E, "pairing_invite", PairingInvite, WalletH, Text, ContactKind,            \
      InviteExpiry, bool, ContactRelayMode, List<Text>, Opt<Text>, PairingClass)                                       \
    X(74, DodiVoviru_pairing_preview, async, E, "pairing_preview", InvitePreview, WalletH, Text)                       \
    X(75, DodiVoviru_pairing_sas, async, E, "pairing_sas", Unit, WalletH, Text, SasDecision, ContactRelayMode)         \
    X(76, DodiVoviru_pairing_scan_card, async, E, "pairing_scan_card", ContactView, WalletH, Text, Text,               \
      ContactRelayMode)                                                                                                \
    X(77, DodiVoviru_pairing_show_card, async, E, "pairing_show_card", PairingCard, WalletH, Text, ContactKind,        \
      ContactRelayMode, Opt<Text>)                                                                                     \
    X(78, DodiVoviru_pairings_for_app_contact, async, E, "pairings_for_app_contact", List<ContactView>, WalletH, Text) \
    X(79, DodiVoviru_pairings_pending, async, E, "pairings_pending", List<PendingPairingView>, WalletH)                \
    X(80, DodiVoviru_pay_invoice_file, async, E, "pay_invoice_file", PaidInvoiceSlate, WalletH, Text, u64, u64,        \
      Opt<Text>, Opt<SendOptions>)                                                                                     \
    X(81, DodiVoviru_pay_invoice_slate, async, E, "pay_invoice_slate", PaidInvoiceSlate, WalletH, Text, u64, u64,      \
      Opt<Text>, Opt<SendOptions>)                                                                                     \
    X(82, DodiVoviru_private_pairings, async, E, "private_pairings", List<ContactView>, WalletH)                       \
    X(83, DodiVoviru_push_signature, async, E, "push_signature", PushedSignature, WalletH, Text, Text, u64)            \
    X(84, DodiVoviru_receive_file, async, E, "receive_file", ReceivedSlate, WalletH, Text)                             \
    X(85, DodiVoviru_receive_slate, async, E, "receive_slate", ReceivedSlate, WalletH, Text)                           \
    X(86, DodiVoviru_refresh, async, N, "refresh", Unit, WalletH, Sink<RefreshProgress>)                               \
    X(87, DodiVoviru_refresh_tor, async, E, "refresh_tor", Unit, WalletH, bool)                                        \
    X(88, DodiVoviru_release_transaction, async, E, "release_transaction", Unit, WalletH, u32)                         \
    X(89, DodiVoviru_repost_transaction, async, E, "repost_transaction", Unit, WalletH, u32)                           \
    X(90, DodiVoviru_resend_murabox, async, E, "resend_murabox", Unit, WalletH, u32)                                   \
    X(91, DodiVoviru_resend_http, async, E, "resend_http", HttpResentTx, WalletH, u32, Text, bool)                     \
    X(92, DodiVoviru_resend_tor, async, E, "resend_tor", HttpResentTx, WalletH, u32, Text)                             \
    X(93, DodiVoviru_restore_scan_required, async, E, "restore_scan_required", bool, WalletH)                          \
    X(94, DodiVoviru_scan, async, N, "scan", Unit, WalletH, Opt<u64>, bool, Sink<ScanProgress>)                        \
    X(95, DodiVoviru_seal_app_data, async, E, "seal_app_data", Bytes, WalletH, Bytes)                                  \
    X(96, DodiVoviru_sealed_answer_to_marker, async, E, "sealed_answer_to_marker", Opt<Text>, WalletH, Text, Text)     \
    X(97, DodiVoviru_sealed_finalize, async, E, "sealed_finalize", FinalizedTx, WalletH, Text)                         \
    X(98, DodiVoviru_sealed_open, async, E, "sealed_open", SealedSlateView, WalletH, Text)                             \
    X(99, DodiVoviru_sealed_pay, async, E, "sealed_pay", SealedTx, WalletH, Text, u64, u64, Opt<Text>,                 \
      Opt<SendOptions>)                                                                                                \
    X(100, DodiVoviru_sealed_receive, async, E, "sealed_receive", SealedTx, WalletH, Text, Opt<Text>)                  \
    X(101, DodiVoviru_send_murabox, async, E, "send_murabox", SentTx, WalletH, u64, u64, Text, Opt<Text>,              \
      Opt<SendOptions>)                                                                                                \
    X(102, DodiVoviru_send_file, async, E, "send_file", SentTx, WalletH, u64, u64, Text, Opt<Text>, Opt<SendOptions>)  \
    X(103, DodiVoviru_send_http, async, E, "send_http", HttpSentTx, WalletH, u64, u64, Text, bool, Opt<Text>,          \
      Opt<SendOptions>)                                                                                                \
    X(104, DodiVoviru_send_tor, async, E, "send_tor", HttpSentTx, WalletH, u64, u64, Text, Opt<Text>,                  \
      Opt<SendOptions>)                                                                                                \
    X(105, DodiVoviru_set_murabox_over_tor, sync, N, "set_murabox_over_tor", Unit, WalletH, bool)                      \
    X(106, DodiVoviru_set_minimum_confirmations, async, E, "set_minimum_confirmations", Unit, WalletH, u64)            \
    X(107, DodiVoviru_set_node_over_tor, sync, N, "set_node_over_tor", Unit, WalletH, bool)                            \
    X(108, DodiVoviru_set_onion_routes, sync, E, "set_onion_routes", Unit, WalletH, List<OnionRoute>)                  \
    X(109, DodiVoviru_set_servers, async, E, "set_servers", Unit, WalletH, WalletConfig)                               \
    X(110, DodiVoviru_sign_with_address_key, async, E, "sign_with_address_key", Text, WalletH, Bytes)                  \
    X(111, DodiVoviru_spend_outputs_to_self, async, E, "spend_outputs_to_self", SelfSentTx, WalletH, List<Text>, u64)  \
    X(112, DodiVoviru_split_outputs, async, E, "split_outputs", SelfSentTx, WalletH, u32, u64)                         \
    X(113, DodiVoviru_start_http_listener, async, N, "start_http_listener", Unit, WalletH, HttpExposure, u16,          \
      Sink<HttpListenerEvent>)                                                                                         \
    X(114, DodiVoviru_start_listener, async, N, "start_listener", Unit, WalletH, Sink<ListenerEvent>)                  \
    X(115, DodiVoviru_start_tor, async, N, "start_tor", Unit, WalletH, Text, Opt<Text>, Sink<TorEvent>)                \
    X(116, DodiVoviru_stop_http_listener, sync, N, "stop_http_listener", Unit, WalletH)                                \
    X(117, DodiVoviru_stop_listener, sync, N, "stop_listener", Unit, WalletH)                                          \
    X(118, DodiVoviru_stop_tor, sync, N, "stop_tor", Unit, WalletH)                                                    \
    X(119, DodiVoviru_summary, async, E, "summary", WalletSummary, WalletH, bool)                                      \
    X(120, DodiVoviru_sweep_invoices, async, E, "sweep_invoices", InvoiceSweep, WalletH, Opt<u64>)                     \
    X(121, DodiVoviru_tor_network_lost, async, E, "tor_network_lost", Unit, WalletH)                                   \
    X(122, DodiVoviru_tor_status, sync, N, "tor_status", TorStatus, WalletH)                                           \
    X(123, DodiVoviru_transaction, async, E, "transaction", TransactionDetails, WalletH, u32)                          \
    X(124, DodiVoviru_transactions, async, E, "transactions", List<TransactionDetails>, WalletH)                       \
    X(125, KorvoRuntime_export_support_bundle, pool, E, "export_support_bundle", Text, RuntimeH)                       \
    X(126, KorvoRuntime_log_message, sync, N, "log_message", Unit, RuntimeH, LogLevel, Text, Text)                     \
    X(127, KorvoRuntime_logs, pool, N, "logs", Unit, RuntimeH, Sink<LogEntry>)                                         \
    X(128, KorvoRuntime_new, sync, E, "runtime", NewRuntime, LogLevel)                                                 \
    X(129, KorvoRuntime_open_log_ring, pool, E, "open_log_ring", Unit, RuntimeH, Text, u64)                            \
    X(130, KorvoRuntime_stop_logs, sync, N, "stop_logs", Unit, RuntimeH)                                               \
    X(131, MockChain_fund, sync, E, "mock_chain_fund", Unit, ChainH, Text, Chain, u64, u32)                            \
    X(132, MockChain_height, sync, N, "mock_chain_height", u64, ChainH)                                                \
    X(133, MockChain_lose_next_post_reply, sync, N, "mock_chain_lose_next_post_reply", Unit, ChainH)                   \
    X(134, MockChain_mine_pushed, sync, N, "mock_chain_mine_pushed", Unit, ChainH)                                     \
    X(135, MockChain_new, sync, E, "mock_chain", NewChain, u64)                                                        \
    X(136, MockChain_panic_on_next_node_call, sync, N, "mock_chain_panic_on_next_node_call", Unit, ChainH)             \
    X(137, MockChain_pool_pushed, sync, N, "mock_chain_pool_pushed", Unit, ChainH)                                     \
    X(138, MockChain_pushed_count, sync, N, "mock_chain_pushed_count", u32, ChainH)                                    \
    X(139, MockChain_runtime, sync, E, "mock_chain_runtime", NewRuntime, ChainH, LogLevel)                             \
    X(140, MockChain_runtime_with_relay, sync, E, "mock_chain_runtime", NewRuntime, ChainH, LogLevel, RelayH)          \
    X(141, MockChain_set_height, sync, N, "mock_chain_set_height", Unit, ChainH, u64)                                  \
    X(142, MockChain_set_node_ready_for_txs, sync, N, "mock_chain_set_node_ready_for_txs", Unit, ChainH, bool)         \
    X(143, MockChain_set_node_stalled, sync, N, "mock_chain_set_node_stalled", Unit, ChainH, bool)                     \
    X(144, MockChain_set_node_unreachable, sync, N, "mock_chain_set_node_unreachable", Unit, ChainH, bool)             \
    X(145, MockChain_stalled_node_calls, sync, N, "mock_chain_stalled_node_calls", u64, ChainH)                        \
    X(146, MockRelay_new, sync, E, "mock_relay", NewRelay, Chain)                                                      \
    X(147, MockRelay_pending, sync, E, "mock_relay_pending", u32, RelayH, Text)                                        \
    X(148, MockRelay_set_refusing, sync, N, "mock_relay_set_refusing", Unit, RelayH, bool)                             \
    X(149, MockStockPeer_address, sync, N, "mock_stock_peer_address", Text, PeerH)                                     \
    X(150, MockStockPeer_new, sync, E, "mock_stock_peer", NewPeer, RelayH, Bytes)                                      \
    X(151, MockStockPeer_return_messages, async, E, "mock_stock_peer_return_messages", u32, PeerH, RuntimeH)           \
    X(152, MockStockPeer_send, async, E, "mock_stock_peer_send", Unit, PeerH, RuntimeH, Text, Text)                    \
    X(153, decode_ur_slate, pool, E, "decode_ur_slate", UrDecodeProgress, List<Text>)                                  \
    X(154, delete_wallet, async, E, "delete_wallet", Unit, RuntimeH, WalletConfig, StoreH)                             \
    X(155, encode_ur_slate, pool, E, "encode_ur_slate", List<Text>, Text, u32)                                         \
    X(156, inbox_report_default, pool, N, "inbox_report_default", InboxReport)                                         \
    X(157, init_app, pool, N, "init_app", Unit)                                                                        \
    X(158, inspect_slate, pool, E, "inspect_slate", SlateInfo, Text, Chain)                                            \
    X(159, node_tip, async, E, "node_tip", NodeTip, RuntimeH, WalletConfig)                                            \
    X(160, reset_password, async, E, "reset_password", Unit, RuntimeH, WalletConfig, StoreH, Text, Text)               \
    X(161, validate_murabox_address, sync, N, "validate_murabox_address", bool, Text, Chain)                           \
    X(162, validate_mnemonic, sync, N, "validate_mnemonic", bool, Text)                                                \
    X(163, validate_onion_address, sync, N, "validate_onion_address", bool, Text)                                      \
    X(164, verify_address_signature, sync, N, "verify_address_signature", bool, Text, Bytes, Text)                     \
    X(165, wallet_error_kind_code, pool, N, "wallet_error_kind_code", i32, WalletErrorKind)                            \
    X(166, wallet_exists, async, E, "wallet_exists", bool, RuntimeH, StoreH)                                           \
    X(167, wallet_fingerprint, sync, E, "wallet_fingerprint", Text, Text, Chain)                                       \
    X(168, DodiVoviru_check_password, async, E, "check_password", bool, WalletH, Text)                                 \
    X(169, address_signature_chain, sync, N, "address_signature_chain", Opt<Chain>, Text, Bytes, Text)                 \
    X(170, DodiVoviru_contacts_of_transactions, async, E, "contacts_of_transactions", List<Opt<Text>>, WalletH,        \
      List<u32>)                                                                                                       \
    X(171, DodiVoviru_chain_first, async, E, "chain_first", Opt<ChainPoint>, WalletH)                                  \
    X(172, DodiVoviru_offer_chain_first, async, E, "offer_chain_first", bool, WalletH, ChainPoint)

/// One call of the table as a type: `Call<36>` is `DodiVoviru_create`.
template <std::int32_t Id>
struct Call;

// Declares the descriptor of one row and an alias for it, so `calls::DodiVoviru_create` and
// `Call<36>` are the same type. `#NAME` makes the string from the same token as the alias, so the
// two cannot drift apart. A repeated id redefines a specialization and a repeated name redefines
// an alias to another type, and both stop the build. The argument types may be absent: row 157
// ends after its result and gets `std::tuple<>`. The result is a single macro parameter, so a
// result type with a comma between its angle brackets needs an alias first.
#define KORVO_BRIDGE_DECLARE_CALL(ID, NAME, MODE, ERR, OP, RES, ...) \
    template <>                                                      \
    struct Call<ID> {                                                \
        static constexpr std::int32_t id = ID;                       \
        static constexpr std::string_view name = #NAME;              \
        static constexpr Mode mode = Mode::MODE;                     \
        static constexpr bool has_error = ERR;                       \
        static constexpr std::string_view operation = OP;            \
        using Result = RES;                                          \
        using Args = std::tuple<__VA_ARGS__>;                        \
    };                                                               \
    namespace calls {                                                \
    using NAME = Call<ID>;                                           \
    }
// Has to be expanded at this namespace level, because the specializations must sit beside the
// primary template and each row also reopens `namespace calls`. The primary template has no body,
// so naming an id without a row, such as `Call<173>`, gives an incomplete type and an error at
// compile time. The list macro itself stays defined afterwards, while the helper macro that was
// passed to it is removed.
KORVO_BRIDGE_CALLS(KORVO_BRIDGE_DECLARE_CALL)
#undef KORVO_BRIDGE_DECLARE_CALL

/// Runs `f.template operator()<Call<id>>()` for every call, in id order.
template <typename F>
constexpr void for_each_call(F&& f) {
// Uses the id and lets the variadic part swallow the other columns, since the descriptor already
// holds them. The `template` keyword is required because the type of `f` depends on a template
// parameter; without it the `<` would be parsed as less-than.
#define KORVO_BRIDGE_VISIT_CALL(ID, ...) f.template operator()<Call<ID>>();
    // Becomes one statement per row, run from top to bottom. Id order thus comes from the order of
    // the rows and not from any sorting: moving a row reorders the generated text and changes the
    // hash, even with all ids kept. `f` is called as the same named object throughout, so a
    // visitor can gather results in its own state or through its captures.
    KORVO_BRIDGE_CALLS(KORVO_BRIDGE_VISIT_CALL)
#undef KORVO_BRIDGE_VISIT_CALL
}

namespace detail {
// Declared without a body so that just the tuple specialization below can be used; any other type
// fails to compile. The tuple is matched to recover its element types as a pack.
template <typename Tuple>
struct ArgNames;
template <typename... A>
struct ArgNames<std::tuple<A...>> {
    // Joins the wire names of the argument types with ", ", in tuple order. The names come from
    // type_name(), so renaming a C++ alias in this header leaves the text alone as long as the
    // type behind it is the same.
    static std::string get() {
        // Doubles as the first-element test: while it is empty no separator is written. For two
        // arguments the first step appends the bare name and the second appends ", " and the other
        // name. With no arguments the fold does nothing and the empty string leaves "()" at the
        // end of the signature.
        std::string s;
        ((s += (s.empty() ? "" : ", ") + type_name<A>()), ...);
        return s;
    }
};
}  // namespace detail

/// One line that pins a call: "36 DodiVoviru_create async error create new<DodiVoviru>(handle<KorvoRuntime>, ...)".
template <typename C>
std::string signature() {
    // The spaces around " error " and " none " are the separators on both sides of that word, so
    // the parts end up one space apart. The string_view members are converted explicitly because
    // `std::string + std::string_view` has no operator to rely on. The operation is not a unique
    // key: rows 139 and 140 both use "mock_chain_runtime" and differ in id, name and arguments.
    // Every part printed here feeds the hash, so even a changed operation name makes two builds
    // disagree.
    return std::to_string(C::id) + " " + std::string(C::name) + " " + std::string(mode_name(C::mode)) +
           (C::has_error ? " error " : " none ") + std::string(C::operation) + " " + type_name<typename C::Result>() +
           "(" + detail::ArgNames<typename C::Args>::get() + ")";
}

/// Every call's signature line, in id order, each ending with a line feed.
inline std::string table_text() {
    // Grows by one line per row. The closing line feed of the last row matters too, because
    // description_text() puts the first layout line directly behind it.
    std::string out;
    // The lambda takes the call type as an explicit template parameter and no function argument,
    // which is the form for_each_call() invokes.
    for_each_call([&]<typename C>() { out += signature<C>() + "\n"; });
    return out;
}

/// FNV-1a over the table text: a fingerprint of the argument and result
/// layout of every call, pinned by the golden tests of both sides.
inline std::uint32_t table_fingerprint() {
    // Runs the same steps as detail::fnv1a(), so the result equals that function's value for
    // table_text(). The layout lines are not mixed in here; content_hash() is the number that
    // covers both texts.
    std::uint32_t h = 2166136261u;
    // Looping directly over the returned string is well defined, because the range-based for keeps
    // that temporary alive until the loop ends. Reading bytes as unsigned char keeps a value of
    // 0x80 or more from being sign-extended, which would flip the upper bits of `h` on platforms
    // where char is signed.
    for (unsigned char c : table_text()) {
        // The exclusive-or comes before the multiplication; that order is what makes it FNV-1a and
        // not FNV-1, and swapping the two lines gives different numbers.
        h ^= c;
        // Overflow is intended: unsigned arithmetic wraps modulo 2^32, so the result is the same
        // on every platform.
        h *= 16777619u;
    }
    // Pinned values must be renewed after any deliberate change to a row, to the row order or to a
    // name that type_name() gives for an argument or result.
    return h;
}

namespace detail {

// Hashes the bytes of the view and needs no terminator, so embedded zero bytes count as well. An
// empty view returns the starting value unchanged.
inline std::uint32_t fnv1a(std::string_view text) noexcept {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        // Traced for the one-byte text "a": the start value 0x811C9DC5 xor 0x61 gives 0x811C9DA4,
        // and multiplying by 16777619 modulo 2^32 gives 0xE40C292C.
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

/// Writes the layout of every record and enumeration a type reaches, each
/// once, the parts of a record before the record itself.
class Layouts {
  public:
    // Sorts a type into one of three cases at compile time. An enumeration writes its line
    // directly, a record first visits its fields, and a wrapper passes on to the type inside. A
    // type that fits none of these writes nothing here; it still shows up by name in the signature
    // or field that uses it.
    template <typename T>
    void add() {
        if constexpr (BridgeEnum<T>) {
            // The insertion result tells whether the name is new, so lookup and marking are one
            // step. Enumerations and records share this set, which means a name has to be unique
            // across both kinds: the second type with the same name would be taken for one already
            // written.
            if (seen_.insert(std::string(EnumInfo<T>::name)).second)
                out_ += "enum " + std::string(EnumInfo<T>::name) + "(" + std::string(EnumInfo<T>::variants) + ")\n";
        } else if constexpr (BridgeRecord<T>) {
            // The name is marked before the fields are visited. A record that reaches itself
            // again, for example through a vector of its own type, therefore returns here on the
            // second visit and does not recurse without end.
            if (!seen_.insert(std::string(T::record_name)).second) return;
            using Fields = decltype(std::declval<T&>().wire_fields());
            // Local to this visit because nested records are written to `out_` while this list is
            // still being built. Building it in `out_` directly would mix the lines of inner
            // records into the middle of this one.
            std::string fields;
            // A copy of the view, passed on by value, so consuming names from it leaves the
            // record's static list untouched.
            std::string_view names = T::field_names;
            // The null pointer carries just a type: it lets the field types be deduced from the
            // tuple without constructing one, and it is not dereferenced. For each field the
            // callee first adds the field's own type and then appends its text, with references
            // and const stripped so that the type tests match. The names must stand in the same
            // order as wire_fields(), since they are paired by position alone.
            add_fields(static_cast<Fields*>(nullptr), fields, names);
            // Written after the fields have been visited, which puts the layouts they need on
            // earlier lines. If record A has a field of record B that has not been seen yet, the
            // line for B comes first.
            out_ += "record " + std::string(T::record_name) + "(" + fields + ")\n";
        } else if constexpr (Inner<T>::is_wrapper) {
            // Peels one layer per call, so a vector of optionals takes two steps to reach its
            // element type. The wrapper gets no line of its own; it is visible in the type name
            // printed for the field or argument.
            add<typename Inner<T>::type>();
        }
    }
    // Moves the text out, so this is the last call on a collector. The set of seen names stays
    // filled, and types added afterwards would be skipped if they had been written before.
    std::string take() { return std::move(out_); }

  private:
    // The general case has no `type` member, and add() asks for `type` just when `is_wrapper` is
    // true. A new generic container needs a specialization here as well; otherwise a record
    // reached solely through it would be missing from the layout text and a change to its fields
    // would leave the hash as it was.
    template <typename T>
    struct Inner {
        static constexpr bool is_wrapper = false;
    };
    template <typename T>
    struct Inner<std::vector<T>> {
        static constexpr bool is_wrapper = true;
        using type = T;
    };
    template <typename T>
    struct Inner<std::optional<T>> {
        static constexpr bool is_wrapper = true;
        using type = T;
    };
    // Brings stream items into the description. Row 46, for instance, returns Unit and names
    // WalletEvent just as the parameter of its sink, so without this case that row would not lead
    // to the layout of the item.
    template <typename T>
    struct Inner<Sink<T>> {
        static constexpr bool is_wrapper = true;
        using type = T;
    };
    /// The next name of a record's comma-separated field list.
    static std::string_view next_name(std::string_view& names) {
        // Traced for "id, label": the comma is at 2, so the name is "id" and three characters are
        // dropped, leaving " label". The next call finds no comma, takes the whole rest, trims it
        // to "label" and leaves the view empty.
        const auto comma = names.find(',');
        // With no comma the position is npos, and substr() limits the length to what is left, so
        // the last name needs no separate branch.
        auto name = names.substr(0, comma);
        // The npos test has to come before the addition, because `npos + 1` wraps to 0: nothing
        // would be removed and the last name would be returned again for later fields. Once the
        // view is empty, further calls return an empty name.
        names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 1);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        return name;
    }
    /// Each field as "name: type": two builds that order fields of one
    /// type differently describe different layouts.
    template <typename... F>
    void add_fields(std::tuple<F...>*, std::string& fields, std::string_view names) {
        ((add<std::remove_cvref_t<F>>(), fields += (fields.empty() ? "" : ", ") + std::string(next_name(names)) + ": " +
                                                   type_name<std::remove_cvref_t<F>>()),
         ...);
    }
    // Turns an argument tuple back into a pack, as add() takes a single type at a time. Only the
    // tuple specialization has a body.
    template <typename Tuple>
    struct Each;
    template <typename... A>
    struct Each<std::tuple<A...>> {
        // The comma fold runs from left to right, so arguments are visited in wire order. An empty
        // tuple expands to nothing.
        static void run(Layouts& l) { (l.add<A>(), ...); }
    };

  public:
    template <typename C>
    void add_call() {
        // The result is visited before the arguments. This order decides which layout is written
        // first, so swapping the two lines could change the text and the hash while every layout
        // stayed the same.
        add<typename C::Result>();
        Each<typename C::Args>::run(*this);
    }

  private:
    // Finished lines only: a record's text is assembled elsewhere and appended in one piece.
    std::string out_;
    // Holds the wire names from EnumInfo and `record_name`, not C++ type names, and is used for
    // membership tests alone. Its unspecified iteration order therefore has no influence on the
    // text.
    std::unordered_set<std::string> seen_;
};

}  // namespace detail

/// The layout of every record and enumeration the calls carry, in the order
/// the table first reaches them: "record Name(field: type, ...)" and
/// "enum Name(variants)", one a line.
inline std::string layout_text() {
    // One collector serves all rows, so the set of seen names spans the whole table. ContactView,
    // for example, is the result of rows 8 and 31 and is still written no more than once. A
    // collector per call would repeat shared layouts.
    detail::Layouts l;
    for_each_call([&]<typename C>() { l.add_call<C>(); });
    return l.take();
}

/// The whole interface description: every call's signature line, then
/// every layout the calls carry.
inline std::string description_text() { return table_text() + layout_text(); }

/// The content hash of a description: its FNV-1a fingerprint as a signed
/// number. Nothing else goes into it, so a side built from any other table
/// or layout answers another number.
inline std::int32_t content_hash_of(std::string_view description) noexcept {
    // Keeps the 32 bits and changes just their reading: 0xE40C292C becomes -468965076. Negative
    // numbers and zero are ordinary results, so no value is free to mean "no hash". The signed
    // type matches the int32_t that bridge_content_hash() returns in abi.h.
    return static_cast<std::int32_t>(detail::fnv1a(description));
}

/// The interface hash both sides compare at start: the content hash of this
/// build's own description, computed once.
inline std::int32_t content_hash() {
    // Built on the first call, because the description is assembled in strings at run time and
    // costs many allocations. Initialization of a function-local static runs once even when
    // several threads arrive together; the others wait for it. If building the text throws, the
    // static stays uninitialized and the next call tries again. The temporary string outlives the
    // hashing, as it exists until the end of the full expression.
    static const std::int32_t hash = content_hash_of(description_text());
    return hash;
}

}  // namespace korvo::bridge
