#pragma once
#include <source_location>
// Inner errors of the core turned into the bridge's `WalletError`: the kind
// each family names, refined where a nested store error says more, and the
// cause-chain message, cleaned.
#include <string>
#include <string_view>

#include "korvo/bridge/records.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/foreign/direct.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/op_errors.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/self_send.hpp"

namespace korvo::ffi::boundary {

/// Store failures whose kind is not `io`: damaged files, caps, backups,
/// duplicates and missing rows.
bridge::WalletErrorKind store_kind(const store::StoreError& e) noexcept;

/// The bridge kind each core error becomes, one mapping per error type. A
/// kind that passes a nested error on takes that error's kind (a store
/// failure's by `store_kind`).
bridge::WalletErrorKind bridge_kind(const wallet::errors::WalletError& e) noexcept;
bridge::WalletErrorKind bridge_kind(const keychain::AppDataError& e) noexcept;
/// A selection failure as a send reports it (the invoice flow keeps only a
/// shortage's own kind).
bridge::WalletErrorKind bridge_kind(const wallet::SelectionError& e) noexcept;
bridge::WalletErrorKind bridge_kind(const wallet::SendError& e) noexcept;
bridge::WalletErrorKind bridge_kind(const wallet::ReceiveError& e) noexcept;
bridge::WalletErrorKind bridge_kind(const wallet::FinalizeTxError& e) noexcept;
bridge::WalletErrorKind bridge_kind(const wallet::InvoiceFlowError& e) noexcept;
bridge::WalletErrorKind bridge_kind(const wallet::RelayInvoiceError& e) noexcept;
bridge::WalletErrorKind bridge_kind(const foreign::direct::DirectError& e) noexcept;

/// At most 16 texts of a cause chain, each cut to 256 characters.
inline constexpr std::size_t kChainTexts = 16;
inline constexpr std::size_t kChainTextMax = 256;
/// A cause chain joined by ": " made into a message: each text cleaned and
/// cut to 256 characters, a text equal to the one before dropped, at most
/// 16 texts.
std::string chain_message(std::string_view joined);

bridge::WalletError from_wallet(const wallet::errors::WalletError& e);
bridge::WalletError from_send(const wallet::SendError& e);
bridge::WalletError from_receive(const wallet::ReceiveError& e);
bridge::WalletError from_finalize(const wallet::FinalizeTxError& e);
bridge::WalletError from_relay(const wallet::RelayInvoiceError& e);
bridge::WalletError from_invoice(const wallet::InvoiceFlowError& e);
/// A self-send's failure: its send, receive or finalize-and-post step.
bridge::WalletError from_self_send(const wallet::SelfSendFailure& e);
bridge::WalletError from_refresh(const wallet::refresh::RefreshError& e);
bridge::WalletError from_scan(const wallet::scan::ScanError& e);

bridge::WalletError panic_error(std::string_view operation);

/// The line a panic writes to standard error: "korvo panicked at ", the
/// source path, ":", the line, ":", the column. A path under a package cache
/// ("/registry/src/" or "/git/checkouts/", then the cache's folder) is given
/// from the package's folder on, any other path by its last component.
std::string panic_location_line(std::string_view path, std::uint_least32_t line, std::uint_least32_t column);
/// A fault of the core's own: writes its location line, then throws, and the
/// call's guard answers kind panic. The message is neither written nor
/// answered.
[[noreturn]] void panic(const char* what, std::source_location where = std::source_location::current());
bridge::WalletError cancelled_error(std::string_view operation);
/// The answer of a call whose body this library does not have yet.
bridge::WalletError not_built(std::string_view call);

}  // namespace korvo::ffi::boundary
