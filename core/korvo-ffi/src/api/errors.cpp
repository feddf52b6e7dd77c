/*
 * Turns the error types of the wallet core into the bridge's `WalletError`, a kind the application
 * can branch on plus a readable message. The two halves are built apart: the `bridge_kind`
 * overloads and `store_kind` pick the kind from the error's enum and descend into a nested error
 * where one is carried, while `chain_message` rebuilds the text from the joined cause chain. The
 * `from_` functions put both halves together. The remaining functions answer for panics,
 * cancellations and calls that are not built, with texts formatted on the spot. No state is kept
 * between calls.
 */
#include "api/errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace korvo::ffi::boundary {

// Last stop for a nested store error, reached from the `WalletError` mapping. A store kind added
// later without a case here becomes `io` through the default, so a more telling kind has to be
// listed by hand.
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
            // The record type is read for a missing row only. A missing contact gives
            // `contactNotFound`, while a record type without a case of its own gives
            // `invalidArgument`, not `io`.
            switch (e.record) {
                case R::Contact: return bridge::WalletErrorKind::contactNotFound;
                case R::PendingPairing: return bridge::WalletErrorKind::pairingNotFound;
                case R::PendingInvoice: return bridge::WalletErrorKind::invoiceNotFound;
                default: return bridge::WalletErrorKind::invalidArgument;
            }
        default: return bridge::WalletErrorKind::io;
    }
}

using Kind = bridge::WalletErrorKind;

// The other overloads hand their nested wallet errors to this one, so a changed case here also
// changes what sends, receipts, finalizing, invoices, relay calls, refreshes and scans report. The
// switch has no default label, which lets a compiler that checks enum switches point at an
// enumerator left out.
Kind bridge_kind(const wallet::errors::WalletError& e) noexcept {
    using K = wallet::errors::WalletErrorKind;
    switch (e.kind()) {
        case K::Config:
        case K::WalletSeedFile:
        case K::Account:
        case K::UnknownTransaction:
        case K::Transition:
        case K::PartnerPosted:
        case K::MinimumConfirmationsOutOfRange: return Kind::invalidArgument;
        case K::WalletExists: return Kind::walletAlreadyExists;
        case K::NoWallet: return Kind::walletNotFound;
        case K::WrongPassword: return Kind::wrongPassword;
        case K::Locked: return Kind::locked;
        case K::AlreadyOpen: return Kind::walletBusy;
        case K::NetworkMismatch:
        case K::ForeignDatabase: return Kind::foreignWallet;
        case K::Mnemonic: return Kind::invalidMnemonic;
        case K::SecretVault:
        case K::SecretStore: return Kind::secretStore;
        case K::Store: {
            // The store error comes as a pointer that may be null. Without the detail the failure
            // is still one of storage, hence `io`, the same kind `store_kind` uses when it has no
            // better one.
            const auto* s = e.store_error();
            return s ? store_kind(*s) : Kind::io;
        }
        case K::OnChain: return Kind::onChain;
        case K::InPool: return Kind::inPool;
        case K::NotReleasable: return Kind::notReleasable;
        case K::ChangedDuringCancel: return Kind::changedDuringCancel;
        case K::RestoreScanRequired: return Kind::restoreScanRequired;
        case K::Node: return Kind::nodeUnreachable;
        case K::Implausible: return Kind::implausibleNodeData;
        case K::AppData: {
            // The kind says app data, but the detail sits in the `source` variant. `get_if` gives
            // null instead of throwing when another alternative is held, which matters in a
            // `noexcept` function.
            const auto* a = std::get_if<keychain::AppDataError>(&e.source());
            return a ? bridge_kind(*a) : Kind::other;
        }
        case K::StoredSeed:
        case K::Keychain:
        case K::Identifier:
        case K::SecretName:
        case K::Task:
        case K::Balance: return Kind::other;
    }
    // Reached only by a value that is none of the enumerators above. The return keeps the function
    // defined for it.
    return Kind::other;
}

Kind bridge_kind(const keychain::AppDataError& e) noexcept {
    using K = keychain::AppDataError::Kind;
    switch (e.kind) {
        case K::NotAppData:
        case K::TooLarge: return Kind::invalidArgument;
        case K::Unsupported: return Kind::unsupported;
        case K::AnotherWallet: return Kind::foreignAppData;
        case K::Damaged: return Kind::damagedAppData;
        case K::KeyDerivation:
        case K::Encryption: return Kind::other;
    }
    return Kind::other;
}

// Unlike its siblings this mapping ends in `invalidArgument` instead of `other`, so a value
// outside the enum is reported as a bad request.
Kind bridge_kind(const wallet::SelectionError& e) noexcept {
    using K = wallet::SelectionError::Kind;
    switch (e.kind) {
        case K::NotEnoughFunds: return Kind::notEnoughFunds;
        case K::ChangeTooSmall: return Kind::changeTooSmall;
        case K::TooHeavy: return Kind::tooHeavy;
        case K::NothingToConsolidate: return Kind::nothingToConsolidate;
        case K::NoOutputsNamed:
        case K::NamedOutputUnavailable:
        case K::Arithmetic: return Kind::invalidArgument;
    }
    return Kind::invalidArgument;
}

// Nested errors keep their detail through several steps: a send that failed with a wallet error,
// holding a store error for a missing contact, passes through the `WalletError` overload and
// `store_kind` and comes out as `contactNotFound`.
Kind bridge_kind(const wallet::SendError& e) noexcept {
    using K = wallet::SendError::Kind;
    switch (e.kind) {
        case K::Wallet: return bridge_kind(e.wallet);
        case K::Node: return Kind::nodeUnreachable;
        case K::Selection: return bridge_kind(e.selection);
        case K::UnknownTransport:
        case K::CannotDeliver:
        case K::CannotExport:
        case K::NotResendable:
        case K::PayeeMismatch:
        case K::InvalidOption: return Kind::invalidArgument;
        case K::Unrepresentable: return Kind::invalidSlate;
        case K::Undelivered:
        case K::NotWritten: return Kind::transportFailed;
        case K::CodecNotRegistered:
        case K::InputKeyMismatch:
        case K::KeyIdentifier:
        case K::Proof:
        case K::Crypto:
        case K::ProofAddress:
        // `Slate` is `other` here but `invalidSlate` when receiving, finalizing or handling
        // invoices. Enumerators of the same name do not map alike across the error types, so the
        // switches cannot be merged by name.
        case K::Slate:
        case K::Arithmetic:
        case K::StoredSlate:
        case K::MalformedContext: return Kind::other;
    }
    return Kind::other;
}

Kind bridge_kind(const wallet::ReceiveError& e) noexcept {
    using K = wallet::ReceiveError::Kind;
    switch (e.kind) {
        case K::Wallet: return bridge_kind(e.wallet);
        case K::UnknownTransport: return Kind::invalidArgument;
        case K::Decode:
        case K::WrongStage:
        case K::AlreadyReceived:
        case K::AheadOfTip:
        case K::FeeBelowMinimum:
        case K::MessageSignature:
        case K::ForeignProofAddress:
        case K::Slate:
        case K::SlateIdReused:
        case K::OwnSlate: return Kind::invalidSlate;
        case K::Expired: return Kind::paymentExpired;
        case K::Node: return Kind::nodeUnreachable;
        case K::File: return Kind::transportFailed;
        case K::ZeroAmount:
        case K::FeeOverflow:
        case K::Output:
        case K::Signing:
        case K::Excess:
        case K::Codecs:
        // `Encode` is `other` for a receipt and for finalizing, yet `invalidSlate` in the invoice
        // flow.
        case K::Encode:
        case K::OpenReceipts: return Kind::other;
    }
    return Kind::other;
}

// Refusals of the slate that came back share `invalidSlate`, so the application tells a wrong
// stage from a bad signature by the message alone.
Kind bridge_kind(const wallet::FinalizeTxError& e) noexcept {
    using K = wallet::FinalizeTxError::Kind;
    switch (e.kind) {
        case K::Wallet: return bridge_kind(e.wallet);
        case K::UnknownTransport:
        case K::NotFinalizable:
        case K::NotPostable: return Kind::invalidArgument;
        case K::Decode:
        case K::WrongStage:
        case K::UnknownSlate:
        case K::AlreadyFinalized:
        case K::Mismatch:
        case K::MissingPaymentProof:
        case K::ForeignSenderAddress:
        case K::PaymentProofSignature:
        case K::MessageSignature:
        case K::ReceiverSignature:
        case K::FeeBelowMinimum:
        case K::InvalidTransaction:
        case K::Slate:
        case K::UnexpectedAnswerer: return Kind::invalidSlate;
        case K::Expired: return Kind::paymentExpired;
        case K::Node: return Kind::nodeUnreachable;
        case K::NotPosted: return Kind::notPosted;
        case K::InputsSpentElsewhere: return Kind::inputsSpentElsewhere;
        case K::File: return Kind::transportFailed;
        case K::FeeOverflow:
        case K::Signing:
        case K::Excess:
        case K::Codecs:
        case K::Encode:
        case K::StoredSlate:
        case K::MissingContext:
        case K::MalformedContext: return Kind::other;
    }
    return Kind::other;
}

Kind bridge_kind(const wallet::InvoiceFlowError& e) noexcept {
    using K = wallet::InvoiceFlowError::Kind;
    switch (e.kind) {
        case K::Wallet: return bridge_kind(e.wallet);
        case K::Node: return Kind::nodeUnreachable;
        // The same selection failure can differ by flow: `TooHeavy` is `tooHeavy` from a send and
        // `invalidArgument` from here, because this case does not call the `SelectionError`
        // overload.
        case K::Selection:
            // Only a shortage keeps its own kind in the invoice flow.
            return e.selection.kind == wallet::SelectionError::Kind::NotEnoughFunds ? Kind::notEnoughFunds
                                                                                    : Kind::invalidArgument;
        case K::UnknownTransport:
        case K::CannotDeliver:
        case K::CannotExport:
        case K::NotFinalizable: return Kind::invalidArgument;
        case K::Decode:
        case K::WrongStage:
        case K::MessageSignature:
        case K::PayerSignature:
        case K::FeeBelowMinimum:
        case K::InvalidTransaction:
        case K::Slate:
        case K::Encode:
        case K::Unrepresentable:
        case K::UnknownSlate: return Kind::invalidSlate;
        case K::AmountMismatch: return Kind::amountMismatch;
        case K::AlreadyPaid:
        // A repeated finalize is `invoiceAlreadyPaid` here, where `FinalizeTxError` gives
        // `invalidSlate` for the enumerator of the same name.
        case K::AlreadyFinalized: return Kind::invoiceAlreadyPaid;
        case K::Expired: return Kind::paymentExpired;
        case K::LockedUntil: return Kind::invoiceLockedAboveTip;
        case K::AheadOfTip:
        case K::TtlTooFarAhead:
        case K::TtlTooFarBehind: return Kind::invoiceNotForThisChain;
        case K::Mismatch: return Kind::invoiceChanged;
        // An undelivered slate is `notDelivered` in this flow, while a send reports
        // `transportFailed` for its own `Undelivered`.
        case K::Undelivered:
        case K::PaymentUndelivered: return Kind::notDelivered;
        case K::NotWritten: return Kind::transportFailed;
        case K::NotPosted: return Kind::notPosted;
        case K::InputsSpentElsewhere: return Kind::inputsSpentElsewhere;
        case K::NotParked: return Kind::invoiceNotFound;
        case K::InputKeyMismatch:
        case K::KeyIdentifier:
        case K::Output:
        case K::Signing:
        case K::FeeOverflow:
        case K::Excess:
        case K::Arithmetic:
        case K::Codecs:
        case K::StoredSlate:
        case K::MissingContext:
        case K::MalformedContext: return Kind::other;
    }
    return Kind::other;
}

Kind bridge_kind(const wallet::RelayInvoiceError& e) noexcept {
    using K = wallet::RelayInvoiceError::Kind;
    switch (e.kind) {
        case K::Wallet: return bridge_kind(e.wallet);
        case K::UnknownTransport:
        // A relay call's network mismatch is a bad argument, whereas the mismatch in a
        // `WalletError` means `foreignWallet`.
        case K::NetworkMismatch:
        case K::Address:
        case K::InvoiceExpiry: return Kind::invalidArgument;
        case K::Subscription:
        case K::Transport: return Kind::transportFailed;
        case K::Identity: return Kind::other;
    }
    return Kind::other;
}

Kind bridge_kind(const foreign::direct::DirectError& e) noexcept {
    using K = foreign::direct::DirectError::Kind;
    // The cause is either this type's own enum or another error. A new alternative needs a
    // `bridge_kind` overload declared before this point or the visit will not compile. A variant
    // left without a value would make `visit` throw, which ends the program in a `noexcept`
    // function.
    return std::visit(
        [](const auto& c) -> Kind {
            // Must stay `if constexpr`: a plain `if` would compile both branches for each
            // alternative, and neither the switch nor the overload call fits them all.
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, K>) {
                switch (c) {
                    case K::UrlInvalid: return Kind::httpUrlInvalid;
                    case K::PlainHttpNeedsConsent: return Kind::plainHttpNotAllowed;
                    case K::AnswerNotKept: return Kind::transportFailed;
                    case K::NotAwaitingAnswer: return Kind::invalidArgument;
                }
                return Kind::other;
            } else {
                return bridge_kind(c);
            }
        },
        e.cause);
}

// Splits at each ": ", including one inside a single cause's own text. For example "open: disk
// full: disk full" becomes "open: disk full".
std::string chain_message(std::string_view joined) {
    std::vector<std::string> texts;
    std::size_t at = 0;
    // The limit counts kept texts, not pieces read, so a run of repeats does not use it up.
    while (texts.size() < kChainTexts) {
        const auto next = joined.find(": ", at);
        auto text = clean_message(
            joined.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at), kChainTextMax);
        // The comparison is made after cleaning and cutting, and with the last kept text only: "a:
        // b: a" stays whole.
        if (texts.empty() || texts.back() != text) texts.push_back(std::move(text));
        if (next == std::string_view::npos) break;
        // Steps over the two characters of the separator. If the input ends there, the next round
        // reads an empty piece and then stops.
        at = next + 2;
    }
    std::string out;
    for (const auto& t : texts) {
        // Tests the output, not the index, so an empty first text leaves no separator at the
        // front.
        if (!out.empty()) out += ": ";
        out += t;
    }
    return out;
}

// Kind and message come from the same error but by separate ways, so rewording a cause never
// changes the kind the application sees.
bridge::WalletError from_wallet(const wallet::errors::WalletError& e) {
    return wallet_error_new(bridge_kind(e), chain_message(e.chain()));
}
bridge::WalletError from_send(const wallet::SendError& e) {
    return wallet_error_new(bridge_kind(e), chain_message(e.chain()));
}
bridge::WalletError from_receive(const wallet::ReceiveError& e) {
    return wallet_error_new(bridge_kind(e), chain_message(e.chain()));
}
bridge::WalletError from_finalize(const wallet::FinalizeTxError& e) {
    return wallet_error_new(bridge_kind(e), chain_message(e.chain()));
}

bridge::WalletError from_relay(const wallet::RelayInvoiceError& e) {
    return wallet_error_new(bridge_kind(e), chain_message(e.chain()));
}
bridge::WalletError from_invoice(const wallet::InvoiceFlowError& e) {
    return wallet_error_new(bridge_kind(e), chain_message(e.chain()));
}

bridge::WalletError from_self_send(const wallet::SelfSendFailure& e) {
    return std::visit(
        [](const auto& inner) {
            // Decided at compile time for each alternative; both calls return
            // `bridge::WalletError`, which gives `visit` its single result type.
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
            // The refresh's own message goes in front as one more link of the chain, so it counts
            // towards the limit and is dropped if the first cause repeats it.
            return wallet_error_new(bridge_kind(e.wallet), chain_message(e.message() + ": " + e.wallet.chain()));
        // The node client's own words follow: a refused jump of the tip reads apart from a node that is down.
        case K::Node:
            // The empty check avoids appending a separator with nothing after it, which would add
            // an empty text to the chain.
            return wallet_error_new(
                bridge::WalletErrorKind::nodeUnreachable,
                e.node.empty() ? chain_message(e.message()) : chain_message(e.message() + ": " + e.node));
        case K::ChainData:
            return wallet_error_new(bridge::WalletErrorKind::implausibleNodeData, chain_message(e.message()));
    }
    return wallet_error_new(bridge::WalletErrorKind::other, chain_message(e.message()));
}

bridge::WalletError from_scan(const wallet::scan::ScanError& e) {
    using K = wallet::scan::ScanError::Kind;
    switch (e.kind) {
        // Same kind and wording as `cancelled_error("scan")`, so the two should change together.
        case K::Cancelled: return wallet_error_new(bridge::WalletErrorKind::cancelled, "scan was cancelled");
        case K::Wallet:
            return wallet_error_new(bridge_kind(e.wallet), chain_message(e.message() + ": " + e.wallet.chain()));
        default: return wallet_error_new(bridge::WalletErrorKind::other, chain_message(e.message()));
    }
}

// Names the operation only; the text of the thrown exception is not passed in and so cannot reach
// the application.
bridge::WalletError panic_error(std::string_view operation) {
    return wallet_error_new(bridge::WalletErrorKind::panic, fmt::format("{} failed inside korvo", operation));
}
std::string panic_location_line(std::string_view path, std::uint_least32_t line, std::uint_least32_t column) {
    std::string shown(path);
    // Only the copy is rewritten to forward slashes, so the marker search and the final cut deal
    // with one separator. A bare file name is shown unchanged.
    if (path.find_first_of("/\\") != std::string_view::npos) {
        std::replace(shown.begin(), shown.end(), '\\', '/');
        std::size_t from = std::string::npos;
        for (std::string_view marker : {"/registry/src/", "/git/checkouts/"}) {
            if (auto at = shown.find(marker); at != std::string::npos) {
                // Skips the cache's own folder: "/u/registry/src/idx/pkg-1/src/a.cpp" is shown as
                // "pkg-1/src/a.cpp". If no slash follows that folder, the start is the string's
                // end, which `substr` accepts and answers with an empty path.
                const auto cache = shown.find('/', at + marker.size());
                from = cache == std::string::npos ? shown.size() : cache + 1;
                break;
            }
        }
        // `npos` means no marker was found. Then the last component is taken, so "C:\src\a.cpp"
        // becomes "a.cpp".
        shown = from != std::string::npos ? shown.substr(from) : shown.substr(shown.rfind('/') + 1);
    }
    return fmt::format("korvo panicked at {}:{}:{}\n", shown, line, column);
}

// `where` is a default argument, so it names the place that called `panic`, not this function; a
// wrapper has to pass its own caller's location on.
void panic(const char* what, std::source_location where) {
    // Written before the throw because the exception carries only `what`, and the location would
    // be lost with it.
    const auto text = panic_location_line(where.file_name(), where.line(), where.column());
    (void)std::fwrite(text.data(), 1, text.size(), stderr);  // a failed write is let go
    throw std::logic_error(what);
}

bridge::WalletError cancelled_error(std::string_view operation) {
    return wallet_error_new(bridge::WalletErrorKind::cancelled, fmt::format("{} was cancelled", operation));
}
// Shares the kind `unsupported` with unsupported backups and app data, so the message is what
// tells them apart.
bridge::WalletError not_built(std::string_view call) {
    return wallet_error_new(bridge::WalletErrorKind::unsupported,
                            fmt::format("{} is not built into this library yet", call));
}

}  // namespace korvo::ffi::boundary
