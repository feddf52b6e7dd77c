#include "api/errors.hpp"

#include <fmt/format.h>

#include <vector>

namespace korvo::ffi::boundary {

namespace {

using wallet::errors::WalletErrorKind;

/// The kind of a wallet error, refined by its store error.
ffi::WalletErrorKind wallet_kind(const wallet::errors::WalletError& e) noexcept {
    if (const auto* s = e.store_error(); s && e.kind() == WalletErrorKind::Store) return store_kind(*s);
    return kind_from_name(wallet::errors::bridge_kind_name(e.bridge_kind()));
}

template <typename E>
ffi::WalletErrorKind op_kind(const E& e) noexcept {
    if (e.kind == E::Kind::Wallet) return wallet_kind(e.wallet);
    return kind_from_name(e.bridge_kind());
}

}  // namespace

ffi::WalletErrorKind kind_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kWalletErrorKinds; ++i)
        if (kind_name(static_cast<ffi::WalletErrorKind>(i)) == name) return static_cast<ffi::WalletErrorKind>(i);
    return ffi::WalletErrorKind::other;
}

ffi::WalletErrorKind store_kind(const store::StoreError& e) noexcept {
    using K = store::StoreErrorKind;
    using R = store::RecordKind;
    switch (e.kind) {
        case K::DamagedSetAside:
        case K::Damaged: return ffi::WalletErrorKind::damagedDatabase;
        case K::InvoiceCapReached:
        case K::ContactCapReached:
        case K::Duplicate: return ffi::WalletErrorKind::invalidArgument;
        case K::UnsupportedBackup: return ffi::WalletErrorKind::unsupported;
        case K::BackupOfOtherNetwork: return ffi::WalletErrorKind::foreignWallet;
        case K::Missing:
            switch (e.record) {
                case R::Contact: return ffi::WalletErrorKind::contactNotFound;
                case R::PendingPairing: return ffi::WalletErrorKind::pairingNotFound;
                case R::PendingInvoice: return ffi::WalletErrorKind::invoiceNotFound;
                default: return ffi::WalletErrorKind::invalidArgument;
            }
        default: return ffi::WalletErrorKind::io;
    }
}

std::string chain_message(std::string_view joined) {
    std::vector<std::string> texts;
    std::size_t at = 0;
    while (texts.size() < kChainTexts) {
        const auto next = joined.find(": ", at);
        auto text = clean_message(joined.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at),
                                  kChainTextMax);
        if (texts.empty() || texts.back() != text) texts.push_back(std::move(text));
        if (next == std::string_view::npos) break;
        at = next + 2;
    }
    std::string out;
    for (const auto& t : texts) {
        if (!out.empty()) out += ": ";
        out += t;
    }
    return out;
}

WalletError from_wallet(const wallet::errors::WalletError& e) {
    return wallet_error_new(wallet_kind(e), chain_message(e.chain()));
}
WalletError from_send(const wallet::SendError& e) { return wallet_error_new(op_kind(e), chain_message(e.chain())); }
WalletError from_receive(const wallet::ReceiveError& e) { return wallet_error_new(op_kind(e), chain_message(e.chain())); }
WalletError from_finalize(const wallet::FinalizeTxError& e) {
    return wallet_error_new(op_kind(e), chain_message(e.chain()));
}

WalletError from_relay(const wallet::RelayInvoiceError& e) { return wallet_error_new(op_kind(e), chain_message(e.chain())); }
WalletError from_invoice(const wallet::InvoiceFlowError& e) {
    return wallet_error_new(op_kind(e), chain_message(e.chain()));
}

WalletError from_self_send(const wallet::SelfSendFailure& e) {
    return std::visit([](const auto& inner) {
        if constexpr (std::is_same_v<std::decay_t<decltype(inner)>, wallet::SendError>) return from_send(inner);
        else return from_finalize(inner);
    }, e.error);
}

WalletError from_refresh(const wallet::refresh::RefreshError& e) {
    using K = wallet::refresh::RefreshError::Kind;
    switch (e.kind) {
        case K::Wallet: return wallet_error_new(wallet_kind(e.wallet), chain_message(e.message() + ": " + e.wallet.chain()));
        case K::Node: return wallet_error_new(ffi::WalletErrorKind::nodeUnreachable, e.message());
        case K::ChainData: break;
    }
    return wallet_error_new(ffi::WalletErrorKind::other, e.message());
}

WalletError from_scan(const wallet::scan::ScanError& e) {
    using K = wallet::scan::ScanError::Kind;
    switch (e.kind) {
        case K::Cancelled: return wallet_error_new(ffi::WalletErrorKind::cancelled, "scan was cancelled");
        case K::Wallet: return wallet_error_new(wallet_kind(e.wallet), chain_message(e.message() + ": " + e.wallet.chain()));
        default: return wallet_error_new(ffi::WalletErrorKind::other, e.message());
    }
}

WalletError panic_error(std::string_view operation) {
    return wallet_error_new(ffi::WalletErrorKind::panic, fmt::format("{} failed inside korvo", operation));
}
WalletError cancelled_error(std::string_view operation) {
    return wallet_error_new(ffi::WalletErrorKind::cancelled, fmt::format("{} was cancelled", operation));
}
WalletError not_built(std::string_view call) {
    return wallet_error_new(ffi::WalletErrorKind::unsupported,
                            fmt::format("{} is not built into this library yet", call));
}

bridge::WalletError to_wire(const WalletError& e) {
    return {static_cast<bridge::WalletErrorKind>(static_cast<int>(e.kind)), static_cast<std::uint32_t>(e.code),
            e.message};
}

}  // namespace korvo::ffi::boundary
