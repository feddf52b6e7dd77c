#include "api/errors.hpp"

#include <fmt/format.h>

#include <vector>

namespace korvo::ffi::boundary {

namespace {

/// The kind of a wallet error, refined by its store error.
bridge::WalletErrorKind wallet_kind(const wallet::errors::WalletError& e) noexcept {
    if (const auto* s = e.store_error(); s && e.kind() == wallet::errors::WalletErrorKind::Store) return store_kind(*s);
    return kind_from_name(wallet::errors::bridge_kind_name(e.bridge_kind()));
}

template <typename E>
bridge::WalletErrorKind op_kind(const E& e) noexcept {
    if (e.kind == E::Kind::Wallet) return wallet_kind(e.wallet);
    return kind_from_name(e.bridge_kind());
}

}  // namespace

bridge::WalletErrorKind kind_from_name(std::string_view name) noexcept {
    return bridge::enum_from_name<bridge::WalletErrorKind>(name).value_or(bridge::WalletErrorKind::other);
}

bridge::WalletErrorKind store_kind(const store::StoreError& e) noexcept {
    using K = store::StoreErrorKind;
    using R = store::RecordKind;
    switch (e.kind) {
        case K::DamagedSetAside:
        case K::Damaged: return bridge::WalletErrorKind::damagedDatabase;
        case K::InvoiceCapReached:
        case K::ContactCapReached:
        case K::Duplicate: return bridge::WalletErrorKind::invalidArgument;
        case K::UnsupportedBackup: return bridge::WalletErrorKind::unsupported;
        case K::BackupOfOtherNetwork: return bridge::WalletErrorKind::foreignWallet;
        case K::Missing:
            switch (e.record) {
                case R::Contact: return bridge::WalletErrorKind::contactNotFound;
                case R::PendingPairing: return bridge::WalletErrorKind::pairingNotFound;
                case R::PendingInvoice: return bridge::WalletErrorKind::invoiceNotFound;
                default: return bridge::WalletErrorKind::invalidArgument;
            }
        default: return bridge::WalletErrorKind::io;
    }
}

std::string chain_message(std::string_view joined) {
    std::vector<std::string> texts;
    std::size_t at = 0;
    while (texts.size() < kChainTexts) {
        const auto next = joined.find(": ", at);
        auto text = clean_message(
            joined.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at), kChainTextMax);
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

bridge::WalletError from_wallet(const wallet::errors::WalletError& e) {
    return wallet_error_new(wallet_kind(e), chain_message(e.chain()));
}
bridge::WalletError from_send(const wallet::SendError& e) {
    return wallet_error_new(op_kind(e), chain_message(e.chain()));
}
bridge::WalletError from_receive(const wallet::ReceiveError& e) {
    return wallet_error_new(op_kind(e), chain_message(e.chain()));
}
bridge::WalletError from_finalize(const wallet::FinalizeTxError& e) {
    return wallet_error_new(op_kind(e), chain_message(e.chain()));
}

bridge::WalletError from_relay(const wallet::RelayInvoiceError& e) {
    return wallet_error_new(op_kind(e), chain_message(e.chain()));
}
bridge::WalletError from_invoice(const wallet::InvoiceFlowError& e) {
    return wallet_error_new(op_kind(e), chain_message(e.chain()));
}

bridge::WalletError from_self_send(const wallet::SelfSendFailure& e) {
    return std::visit(
        [](const auto& inner) {
            if constexpr (std::is_same_v<std::decay_t<decltype(inner)>, wallet::SendError>)
                return from_send(inner);
            else
                return from_finalize(inner);
        },
        e.error);
}

bridge::WalletError from_refresh(const wallet::refresh::RefreshError& e) {
    using K = wallet::refresh::RefreshError::Kind;
    switch (e.kind) {
        case K::Wallet:
            return wallet_error_new(wallet_kind(e.wallet), chain_message(e.message() + ": " + e.wallet.chain()));
        case K::Node: return wallet_error_new(bridge::WalletErrorKind::nodeUnreachable, e.message());
        case K::ChainData: break;
    }
    return wallet_error_new(bridge::WalletErrorKind::other, e.message());
}

bridge::WalletError from_scan(const wallet::scan::ScanError& e) {
    using K = wallet::scan::ScanError::Kind;
    switch (e.kind) {
        case K::Cancelled: return wallet_error_new(bridge::WalletErrorKind::cancelled, "scan was cancelled");
        case K::Wallet:
            return wallet_error_new(wallet_kind(e.wallet), chain_message(e.message() + ": " + e.wallet.chain()));
        default: return wallet_error_new(bridge::WalletErrorKind::other, e.message());
    }
}

bridge::WalletError panic_error(std::string_view operation) {
    return wallet_error_new(bridge::WalletErrorKind::panic, fmt::format("{} failed inside korvo", operation));
}
bridge::WalletError cancelled_error(std::string_view operation) {
    return wallet_error_new(bridge::WalletErrorKind::cancelled, fmt::format("{} was cancelled", operation));
}
bridge::WalletError not_built(std::string_view call) {
    return wallet_error_new(bridge::WalletErrorKind::unsupported,
                            fmt::format("{} is not built into this library yet", call));
}

}  // namespace korvo::ffi::boundary
