/*
 * Declares one Body specialization for each call listed, each with a single static run whose
 * parameters are the decoded arguments and whose result type follows from the call's name. The
 * definitions live in source files grouped by topic, such as the relay-address ones. Calls on an
 * open wallet take a WalletArg first, while calls that work before or without one take a
 * RuntimeArg or plain values. The contact headers are included last, after the namespace is
 * closed, so they can rely on the aliases declared here but not on the macro, which is undefined
 * by then.
 */
#pragma once
// The bodies of the calls this library has built. Each takes the decoded
// arguments of its row in the call table.
#include "glue/objects.hpp"
#include "glue/secret_args.hpp"

namespace korvo::ffi::glue {

namespace b = ::korvo::bridge;
/// A password, PIN or phrase argument (see glue/secret_args.hpp).
using SecretArg = crypto::Secret;

// Turns a row into an explicit specialization: KORVO_BODY(validate_murabox_address, b::Text,
// b::Chain) declares Body<b::calls::validate_murabox_address> with run(b::Text, b::Chain). NAME
// must be a type in b::calls, and a row with no arguments, such as init_app, declares run(). The
// argument list has to match the definition in the source file exactly, or that definition no
// longer compiles, so change both together. The expansion ends with its own semicolon, which is
// why the rows carry none. Specializations must be declared before a use that would instantiate
// the general template.
#define KORVO_BODY(NAME, ...)                               \
    template <>                                             \
    struct Body<b::calls::NAME> {                           \
        static BodyResult<b::calls::NAME> run(__VA_ARGS__); \
    };

// Runtime, logging and start-up.
KORVO_BODY(KorvoRuntime_new, b::LogLevel)
KORVO_BODY(KorvoRuntime_log_message, RuntimeArg, b::LogLevel, b::Text, b::Text)
KORVO_BODY(KorvoRuntime_logs, RuntimeArg, SinkArg)
KORVO_BODY(KorvoRuntime_stop_logs, RuntimeArg)
KORVO_BODY(KorvoRuntime_open_log_ring, RuntimeArg, b::Text, b::u64)
KORVO_BODY(KorvoRuntime_export_support_bundle, RuntimeArg)
KORVO_BODY(init_app)
KORVO_BODY(inbox_report_default)
KORVO_BODY(wallet_error_kind_code, b::WalletErrorKind)
KORVO_BODY(AppSecretStore_new, AppRef, AppRef, AppRef)

// Checks without a wallet.
KORVO_BODY(validate_mnemonic, SecretArg)
KORVO_BODY(wallet_fingerprint, SecretArg, b::Chain)
KORVO_BODY(wallet_exists, RuntimeArg, StoreArg)
KORVO_BODY(delete_wallet, RuntimeArg, b::WalletConfig, StoreArg)
KORVO_BODY(reset_password, RuntimeArg, b::WalletConfig, StoreArg, SecretArg, SecretArg)

// Slate texts without a wallet.
KORVO_BODY(encode_ur_slate, b::Text, b::u32)
KORVO_BODY(decode_ur_slate, b::List<b::Text>)
KORVO_BODY(inspect_slate, b::Text, b::Chain)

// Wallet lifecycle.
KORVO_BODY(DodiVoviru_create, RuntimeArg, b::WalletConfig, StoreArg, b::Opt<SecretArg>, SecretArg)
KORVO_BODY(DodiVoviru_open, RuntimeArg, b::WalletConfig, StoreArg, SecretArg)
KORVO_BODY(DodiVoviru_create_with_pin, RuntimeArg, b::WalletConfig, StoreArg, b::Opt<SecretArg>, SecretArg)
KORVO_BODY(DodiVoviru_import_wallet_seed, RuntimeArg, b::WalletConfig, StoreArg, b::Text, SecretArg, SecretArg)
KORVO_BODY(DodiVoviru_import_wallet_seed_with_pin, RuntimeArg, b::WalletConfig, StoreArg, b::Text, SecretArg, SecretArg)
KORVO_BODY(DodiVoviru_open_with_pin, RuntimeArg, b::WalletConfig, StoreArg, SecretArg, b::Text)
KORVO_BODY(DodiVoviru_lock, WalletArg)

// Passwords, PINs and the recovery phrase.
KORVO_BODY(DodiVoviru_change_password, WalletArg, SecretArg, SecretArg)
KORVO_BODY(DodiVoviru_change_pin, WalletArg, b::Text, SecretArg, SecretArg)
KORVO_BODY(DodiVoviru_confirm_pin_change, WalletArg, b::Text)
KORVO_BODY(DodiVoviru_mnemonic, WalletArg, SecretArg)
KORVO_BODY(DodiVoviru_mnemonic_with_pin, WalletArg, SecretArg, b::Text)
KORVO_BODY(DodiVoviru_check_password, WalletArg, SecretArg)
KORVO_BODY(DodiVoviru_cancel_scan, WalletArg)

// Wallet state.
KORVO_BODY(DodiVoviru_summary, WalletArg, bool)
KORVO_BODY(DodiVoviru_fingerprint, WalletArg)
KORVO_BODY(DodiVoviru_restore_scan_required, WalletArg)
KORVO_BODY(DodiVoviru_minimum_confirmations, WalletArg)
KORVO_BODY(DodiVoviru_set_minimum_confirmations, WalletArg, b::u64)
KORVO_BODY(DodiVoviru_chain_first, WalletArg)
KORVO_BODY(DodiVoviru_offer_chain_first, WalletArg, b::ChainPoint)
KORVO_BODY(DodiVoviru_transactions, WalletArg)
KORVO_BODY(DodiVoviru_transaction, WalletArg, b::u32)
KORVO_BODY(DodiVoviru_outputs, WalletArg)
KORVO_BODY(DodiVoviru_seal_app_data, WalletArg, b::Bytes)
KORVO_BODY(DodiVoviru_open_app_data, WalletArg, b::Bytes)
KORVO_BODY(DodiVoviru_import_legacy_history, WalletArg, b::Text)

// Refresh and scan.
KORVO_BODY(DodiVoviru_refresh, WalletArg, SinkArg)
KORVO_BODY(DodiVoviru_scan, WalletArg, b::Opt<b::u64>, bool, SinkArg)

// Payments by slate text, estimates, transaction actions.
KORVO_BODY(DodiVoviru_estimate_fee, WalletArg, b::u64, b::u64, b::Opt<b::SendOptions>)
KORVO_BODY(DodiVoviru_estimate_max, WalletArg, b::u64, b::Opt<b::SendOptions>)
KORVO_BODY(DodiVoviru_create_send_slate, WalletArg, b::u64, b::u64, b::Opt<b::Text>, b::Opt<b::SendOptions>)
KORVO_BODY(DodiVoviru_receive_slate, WalletArg, b::Text)
KORVO_BODY(DodiVoviru_finalize_and_post, WalletArg, b::Text)
KORVO_BODY(DodiVoviru_send_file, WalletArg, b::u64, b::u64, b::Text, b::Opt<b::Text>, b::Opt<b::SendOptions>)
KORVO_BODY(DodiVoviru_receive_file, WalletArg, b::Text)
KORVO_BODY(DodiVoviru_finalize_file, WalletArg, b::Text)
KORVO_BODY(DodiVoviru_cancel_transaction, WalletArg, b::u32)
KORVO_BODY(DodiVoviru_release_transaction, WalletArg, b::u32)
KORVO_BODY(DodiVoviru_repost_transaction, WalletArg, b::u32)

// Output management.
KORVO_BODY(DodiVoviru_split_outputs, WalletArg, b::u32, b::u64)
KORVO_BODY(DodiVoviru_consolidate_outputs, WalletArg, b::u64)
KORVO_BODY(DodiVoviru_spend_outputs_to_self, WalletArg, b::List<b::Text>, b::u64)
KORVO_BODY(DodiVoviru_estimate_split, WalletArg, b::u32, b::u64)
KORVO_BODY(DodiVoviru_estimate_consolidate, WalletArg, b::u64)

// Relay addresses: signing with the address key and the checks without a wallet.
KORVO_BODY(DodiVoviru_sign_with_address_key, WalletArg, b::Bytes)
KORVO_BODY(validate_murabox_address, b::Text, b::Chain)
KORVO_BODY(verify_address_signature, b::Text, b::Bytes, b::Text)
KORVO_BODY(address_signature_chain, b::Text, b::Bytes, b::Text)

// The relay mailbox.
KORVO_BODY(DodiVoviru_start_listener, WalletArg, SinkArg)
KORVO_BODY(DodiVoviru_stop_listener, WalletArg)
KORVO_BODY(DodiVoviru_listener_running, WalletArg)
KORVO_BODY(DodiVoviru_drain_murabox, WalletArg)
KORVO_BODY(DodiVoviru_murabox_address, WalletArg)
KORVO_BODY(DodiVoviru_send_murabox, WalletArg, b::u64, b::u64, b::Text, b::Opt<b::Text>, b::Opt<b::SendOptions>)
KORVO_BODY(DodiVoviru_resend_murabox, WalletArg, b::u32)

// The wallet's event stream.
KORVO_BODY(DodiVoviru_events, WalletArg, SinkArg)

// Servers.
KORVO_BODY(node_tip, RuntimeArg, b::WalletConfig)
KORVO_BODY(DodiVoviru_node_tip_for, WalletArg, b::WalletConfig)
KORVO_BODY(DodiVoviru_set_servers, WalletArg, b::WalletConfig)

// Tor, the wallet's own HTTP listener and direct sends.
KORVO_BODY(DodiVoviru_start_tor, WalletArg, b::Text, b::Opt<b::Text>, SinkArg)
KORVO_BODY(DodiVoviru_stop_tor, WalletArg)
KORVO_BODY(DodiVoviru_expect_tor, WalletArg)
KORVO_BODY(DodiVoviru_tor_status, WalletArg)
KORVO_BODY(DodiVoviru_node_over_tor, WalletArg)
KORVO_BODY(DodiVoviru_murabox_over_tor, WalletArg)
KORVO_BODY(DodiVoviru_set_node_over_tor, WalletArg, bool)
KORVO_BODY(DodiVoviru_set_murabox_over_tor, WalletArg, bool)
KORVO_BODY(DodiVoviru_set_onion_routes, WalletArg, b::List<b::OnionRoute>)
KORVO_BODY(DodiVoviru_refresh_tor, WalletArg, bool)
KORVO_BODY(DodiVoviru_tor_network_lost, WalletArg)
KORVO_BODY(DodiVoviru_onion_address, WalletArg)
KORVO_BODY(DodiVoviru_send_tor, WalletArg, b::u64, b::u64, b::Text, b::Opt<b::Text>, b::Opt<b::SendOptions>)
KORVO_BODY(DodiVoviru_resend_tor, WalletArg, b::u32, b::Text)
KORVO_BODY(validate_onion_address, b::Text)
KORVO_BODY(DodiVoviru_start_http_listener, WalletArg, b::HttpExposure, b::u16, SinkArg)
KORVO_BODY(DodiVoviru_stop_http_listener, WalletArg)
KORVO_BODY(DodiVoviru_http_listener_status, WalletArg)
KORVO_BODY(DodiVoviru_send_http, WalletArg, b::u64, b::u64, b::Text, bool, b::Opt<b::Text>, b::Opt<b::SendOptions>)
KORVO_BODY(DodiVoviru_resend_http, WalletArg, b::u32, b::Text, bool)

// Invoices by slate text and file, the invoice sweep, push registrations.
KORVO_BODY(DodiVoviru_issue_invoice_file, WalletArg, b::u64, b::Text, b::Opt<b::Text>)
KORVO_BODY(DodiVoviru_issue_invoice_slate, WalletArg, b::u64, b::Opt<b::Text>)
KORVO_BODY(DodiVoviru_pay_invoice_file, WalletArg, b::Text, b::u64, b::u64, b::Opt<b::Text>, b::Opt<b::SendOptions>)
KORVO_BODY(DodiVoviru_pay_invoice_slate, WalletArg, b::Text, b::u64, b::u64, b::Opt<b::Text>, b::Opt<b::SendOptions>)
KORVO_BODY(DodiVoviru_sweep_invoices, WalletArg, b::Opt<b::u64>)
KORVO_BODY(DodiVoviru_push_signature, WalletArg, b::Text, b::Text, b::u64)

// Test doubles: not built in, their calls with an error channel say so.
KORVO_BODY(MockChain_fund, Borrowed<MockObject>, b::Text, b::Chain, b::u64, b::u32)
KORVO_BODY(MockChain_new, b::u64)
KORVO_BODY(MockChain_runtime, Borrowed<MockObject>, b::LogLevel)
KORVO_BODY(MockChain_runtime_with_relay, Borrowed<MockObject>, b::LogLevel, Borrowed<MockObject>)
KORVO_BODY(MockRelay_new, b::Chain)
KORVO_BODY(MockRelay_pending, Borrowed<MockObject>, b::Text)
KORVO_BODY(MockStockPeer_new, Borrowed<MockObject>, b::Bytes)
KORVO_BODY(MockStockPeer_return_messages, Borrowed<MockObject>, RuntimeArg)
KORVO_BODY(MockStockPeer_send, Borrowed<MockObject>, RuntimeArg, b::Text, b::Text)

#undef KORVO_BODY

}  // namespace korvo::ffi::glue

// The contact, key-check and pairing calls.
#include "api/contact_bodies.hpp"           // IWYU pragma: export
#include "api/contact_exchange_bodies.hpp"  // IWYU pragma: export
