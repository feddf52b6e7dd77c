#pragma once
// The errors of choosing inputs, sending, receiving and finalizing. Each of
// the operation errors carries the wallet error in its `Wallet` variant, so a
// locked wallet or a database failure reads the same everywhere; a nested
// error of a lower layer is kept as its error-chain text.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "korvo/store/types.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::wallet {

using errors::AmountError;
using errors::WalletError;

/// The outcome of choosing inputs and change.
struct SelectionError {
    enum class Kind : std::uint8_t {
        NotEnoughFunds,
        ChangeTooSmall,
        TooHeavy,
        NothingToConsolidate,
        NoOutputsNamed,
        NamedOutputUnavailable,
        Arithmetic,
    };
    /// The number of kinds.
    static constexpr std::size_t kKinds = 7;
    Kind kind{Kind::Arithmetic};
    std::uint64_t available{0}, needed{0};      // NotEnoughFunds
    std::uint64_t change{0};                    // ChangeTooSmall
    std::uint64_t inputs{0};                    // TooHeavy
    std::uint64_t outputs{0};                   // ChangeTooSmall, TooHeavy, NothingToConsolidate
    std::uint64_t position{0};                  // NamedOutputUnavailable
    AmountError amount{AmountError::Overflow};  // Arithmetic

    static SelectionError not_enough(std::uint64_t available, std::uint64_t needed) {
        return {.kind = Kind::NotEnoughFunds, .available = available, .needed = needed};
    }
    static SelectionError arithmetic(AmountError e = AmountError::Overflow) {
        return {.kind = Kind::Arithmetic, .amount = e};
    }
    std::string message() const;
    std::optional<std::string> source_message() const;
    bool operator==(const SelectionError&) const = default;
};

/// Fields every operation error may carry; each variant uses its own.
struct OpFields {
    std::string transport;  // UnknownTransport, CannotDeliver, CannotExport
    std::string codec;      // CodecNotRegistered
    TxId tx_id{0};
    std::string slate_id;  // as 36-character text
    store::TxStatus state{store::TxStatus::Sent};
    /// A slate's figure and what it was held against: cutoff and tip,
    /// height and limit, fee and minimum, amount and approved amount.
    std::uint64_t value{0}, against{0};
    std::string stage;  // WrongStage: "S1" ...
    std::string role;   // MessageSignature: "sender" | "receiver"
    std::string field;  // Mismatch: the slate field's text
    bool operator==(const OpFields&) const = default;
};

struct SendError {
    enum class Kind : std::uint8_t {
        Wallet,
        Node,
        Selection,
        UnknownTransport,
        CannotDeliver,
        CannotExport,
        Unrepresentable,
        CodecNotRegistered,
        InputKeyMismatch,
        KeyIdentifier,
        Proof,
        Crypto,
        ProofAddress,
        Slate,
        Arithmetic,
        StoredSlate,
        MalformedContext,
        NotResendable,
        PayeeMismatch,
        Undelivered,
        /// A numeric option outside its range; `f.field` holds the rule's text.
        InvalidOption,
        /// The slate file could not be written, so nothing was stored or
        /// sent; `f.field` says why ("the disk is full").
        NotWritten,
    };
    /// The number of kinds.
    static constexpr std::size_t kKinds = 22;
    Kind kind{Kind::Wallet};
    WalletError wallet;
    SelectionError selection;
    OpFields f;
    /// The nested error of a lower layer, as its error-chain text.
    std::optional<std::string> source;

    SendError(WalletError e) : kind(Kind::Wallet), wallet(std::move(e)) {}  // NOLINT: every wallet error is one
    SendError(SelectionError e) : kind(Kind::Selection), selection(e) {}    // NOLINT
    SendError(Kind k, OpFields fields = {}, std::optional<std::string> src = std::nullopt)
        : kind(k), f(std::move(fields)), source(std::move(src)) {}

    std::string message() const;
    std::optional<std::string> source_message() const;
    std::string chain() const;
    bool operator==(const SendError&) const = default;
};

struct ReceiveError {
    enum class Kind : std::uint8_t {
        Wallet,
        UnknownTransport,
        Decode,
        WrongStage,
        ZeroAmount,
        AlreadyReceived,
        Expired,
        AheadOfTip,
        FeeBelowMinimum,
        FeeOverflow,
        MessageSignature,
        ForeignProofAddress,
        Node,
        Output,
        Signing,
        Excess,
        Slate,
        Codecs,
        Encode,
        OpenReceipts,
        SlateIdReused,
        /// The slate is one this wallet sent (`f.slate_id`, `f.tx_id`).
        OwnSlate,
        /// The slate file or the reply file failed; the source is the file error's chain.
        File,
    };
    /// The number of kinds.
    static constexpr std::size_t kKinds = 23;
    Kind kind{Kind::Wallet};
    WalletError wallet;
    OpFields f;
    std::optional<std::string> source;

    ReceiveError(WalletError e) : kind(Kind::Wallet), wallet(std::move(e)) {}  // NOLINT
    ReceiveError(Kind k, OpFields fields = {}, std::optional<std::string> src = std::nullopt)
        : kind(k), f(std::move(fields)), source(std::move(src)) {}

    std::string message() const;
    std::optional<std::string> source_message() const;
    std::string chain() const;
    bool operator==(const ReceiveError&) const = default;
};

struct FinalizeTxError {
    enum class Kind : std::uint8_t {
        Wallet,
        UnknownTransport,
        Decode,
        WrongStage,
        UnknownSlate,
        AlreadyFinalized,
        NotFinalizable,
        Expired,
        Mismatch,
        MissingPaymentProof,
        ForeignSenderAddress,
        PaymentProofSignature,
        MessageSignature,
        ReceiverSignature,
        FeeBelowMinimum,
        FeeOverflow,
        Signing,
        Excess,
        InvalidTransaction,
        Slate,
        Codecs,
        Encode,
        StoredSlate,
        MissingContext,
        MalformedContext,
        Node,
        UnexpectedAnswerer,
        NotPostable,
        NotPosted,
        InputsSpentElsewhere,
        /// The answer file could not be read; the source is the file error's chain.
        File,
    };
    /// The number of kinds.
    static constexpr std::size_t kKinds = 31;
    Kind kind{Kind::Wallet};
    WalletError wallet;
    OpFields f;
    std::optional<std::string> source;

    FinalizeTxError(WalletError e) : kind(Kind::Wallet), wallet(std::move(e)) {}  // NOLINT
    FinalizeTxError(Kind k, OpFields fields = {}, std::optional<std::string> src = std::nullopt)
        : kind(k), f(std::move(fields)), source(std::move(src)) {}

    std::string message() const;
    std::optional<std::string> source_message() const;
    std::string chain() const;
    bool operator==(const FinalizeTxError&) const = default;
};

/// What a payment may not change in an issued invoice, with its shown text.
enum class InvoiceField : std::uint8_t { Amount, Lock, Offset, Outputs, Issuer };
std::string_view invoice_field_text(InvoiceField f) noexcept;

/// The errors of issuing, paying and finalizing an invoice.
struct InvoiceFlowError {
    enum class Kind : std::uint8_t {
        Wallet,
        Node,
        UnknownTransport,
        CannotDeliver,
        CannotExport,
        Decode,
        WrongStage,
        Selection,
        AmountMismatch,
        AlreadyPaid,
        Expired,
        LockedUntil,
        AheadOfTip,
        TtlTooFarAhead,
        TtlTooFarBehind,
        MessageSignature,
        Mismatch,
        InputKeyMismatch,
        KeyIdentifier,
        Output,
        Signing,
        PayerSignature,
        FeeBelowMinimum,
        FeeOverflow,
        Excess,
        InvalidTransaction,
        Slate,
        Arithmetic,
        Codecs,
        Encode,
        Unrepresentable,
        StoredSlate,
        UnknownSlate,
        AlreadyFinalized,
        NotFinalizable,
        MissingContext,
        MalformedContext,
        Undelivered,
        NotPosted,
        InputsSpentElsewhere,
        NotParked,
        PaymentUndelivered,
        /// The answer's file could not be written, so nothing was paid;
        /// `f.field` says why ("the disk is full").
        NotWritten,
    };
    /// The number of kinds.
    static constexpr std::size_t kKinds = 43;
    Kind kind{Kind::Wallet};
    WalletError wallet;
    SelectionError selection;
    OpFields f;  // a/b: invoiced/approved, cutoff/tip, lock_height/tip, height/limit, cutoff/limit, fee/minimum
    std::optional<std::string> source;

    InvoiceFlowError(WalletError e) : kind(Kind::Wallet), wallet(std::move(e)) {}  // NOLINT
    InvoiceFlowError(SelectionError e) : kind(Kind::Selection), selection(e) {}    // NOLINT
    InvoiceFlowError(Kind k, OpFields fields = {}, std::optional<std::string> src = std::nullopt)
        : kind(k), f(std::move(fields)), source(std::move(src)) {}

    std::string message() const;
    std::optional<std::string> source_message() const;
    std::string chain() const;
    bool operator==(const InvoiceFlowError&) const = default;
};

/// The errors of the wallet's relay mailbox work: its identity on the relay,
/// its subscription, relay addresses and relay invoices.
struct RelayInvoiceError {
    enum class Kind : std::uint8_t {
        Wallet,
        UnknownTransport,
        NetworkMismatch,
        Identity,
        Subscription,
        Transport,
        Address,
        InvoiceExpiry,
    };
    /// The number of kinds.
    static constexpr std::size_t kKinds = 8;
    Kind kind{Kind::Wallet};
    WalletError wallet;
    OpFields f;  // transport: UnknownTransport
    std::optional<std::string> source;

    RelayInvoiceError(WalletError e) : kind(Kind::Wallet), wallet(std::move(e)) {}  // NOLINT
    RelayInvoiceError(Kind k, OpFields fields = {}, std::optional<std::string> src = std::nullopt)
        : kind(k), f(std::move(fields)), source(std::move(src)) {}

    std::string message() const;
    std::optional<std::string> source_message() const;
    std::string chain() const;
    bool operator==(const RelayInvoiceError&) const = default;
};

/// What a reply may not change, with its shown text.
enum class SlateField : std::uint8_t {
    Amount,
    Fee,
    Height,
    Lock,
    TimeToLive,
    Offset,
    Inputs,
    Outputs,
    Sender,
    PaymentProof,
};
std::string_view slate_field_text(SlateField f) noexcept;

inline std::ostream& operator<<(std::ostream& os, const SendError& e) { return os << e.chain(); }
inline std::ostream& operator<<(std::ostream& os, const ReceiveError& e) { return os << e.chain(); }
inline std::ostream& operator<<(std::ostream& os, const FinalizeTxError& e) { return os << e.chain(); }
inline std::ostream& operator<<(std::ostream& os, const InvoiceFlowError& e) { return os << e.chain(); }
inline std::ostream& operator<<(std::ostream& os, const RelayInvoiceError& e) { return os << e.chain(); }

}  // namespace korvo::wallet
