// Display texts and sources of the operation errors.
#include "korvo/wallet/op_errors.hpp"

#include <fmt/format.h>

#include "korvo/store/codec.hpp"

namespace korvo::wallet {

// Turns the operation errors into English text for display. Each flow error offers three views:
// message() gives one sentence chosen by kind, source_message() gives the cause one level down,
// and chain() joins the sentence and its causes with a colon. Kinds that wrap another error take
// the cause from that nested object, the rest from the plain source string. The kind therefore
// decides which members carry meaning, and the code that raises an error must fill the fields its
// sentence inserts.
std::string_view slate_field_text(SlateField f) noexcept {
    switch (f) {
        case SlateField::Amount: return "amount";
        case SlateField::Fee: return "fee";
        case SlateField::Height: return "height";
        case SlateField::Lock: return "lock height";
        case SlateField::TimeToLive: return "ttl cutoff height";
        case SlateField::Offset: return "offset";
        case SlateField::Inputs: return "inputs";
        case SlateField::Outputs: return "outputs";
        case SlateField::Sender: return "sender data";
        case SlateField::PaymentProof: return "payment proof addresses";
    }
    // Reached by a value that is none of the enumerators. The switch has no default label, so a
    // compiler with switch warnings enabled can point out an enumerator added without a text.
    return "amount";
}

// The meaning of outputs depends on kind: the wanted number of change outputs for ChangeTooSmall,
// the transaction's output count for TooHeavy, and the number of spendable outputs found for
// NothingToConsolidate.
std::string SelectionError::message() const {
    switch (kind) {
        case Kind::NotEnoughFunds: return "not enough funds";
        case Kind::ChangeTooSmall: return fmt::format("change cannot be split into {} outputs", outputs);
        case Kind::TooHeavy:
            return fmt::format("transaction with {} inputs and {} outputs exceeds the weight limit", inputs, outputs);
        case Kind::NothingToConsolidate: return fmt::format("{} spendable outputs are too few to consolidate", outputs);
        case Kind::NoOutputsNamed: return "no outputs were named";
        case Kind::NamedOutputUnavailable: return fmt::format("named output {} is not spendable", position);
        case Kind::Arithmetic: return "selection arithmetic failed";
    }
    return "selection arithmetic failed";
}

// Arithmetic is the one kind with a deeper cause, kept as an amount error and turned into text
// here. For the other kinds message() already says everything.
std::optional<std::string> SelectionError::source_message() const {
    if (kind == Kind::Arithmetic) return std::string(errors::amount_error_text(amount));
    return std::nullopt;
}

namespace {

// Joins "output selection failed" and "not enough funds" to "output selection failed: not enough
// funds". Without a rest the head comes back unchanged, with no trailing separator. A rest that is
// present but empty still adds the colon.
std::string join_chain(std::string head, const std::optional<std::string>& rest) {
    if (rest) {
        head += ": ";
        head += *rest;
    }
    return head;
}

std::string_view status_text(store::TxStatus s) {
    // The enumerator's value is the index, so the store's table must hold its texts in the order
    // of the enum, with an entry for each status passed in.
    return store::enum_texts<store::TxStatus>()[static_cast<std::size_t>(s)];
}

}  // namespace

// ------------------------------------------------------------------- send

std::string SendError::message() const {
    using K = Kind;
    // Sentences that name a transport, codec, slate or transaction read it from f, which the
    // raising code has to fill for that kind.
    switch (kind) {
        case K::Wallet: return "wallet operation failed";
        case K::Node: return "node request failed";
        case K::Selection: return "output selection failed";
        case K::UnknownTransport: return fmt::format("transport {} is not registered", f.transport);
        case K::CannotDeliver: return fmt::format("transport {} cannot deliver slates", f.transport);
        case K::CannotExport: return fmt::format("transport {} cannot export slates", f.transport);
        case K::Unrepresentable: return "transport cannot carry this slate";
        case K::CodecNotRegistered: return fmt::format("codec {} chosen by the transport is not registered", f.codec);
        case K::InputKeyMismatch: return "stored output is not the commitment its key derives";
        case K::KeyIdentifier: return "stored key identifier rejected";
        case K::Proof: return "change output proof failed";
        case K::Crypto: return "transaction key operation failed";
        case K::ProofAddress: return "payment proof address rejected";
        case K::Slate: return "slate rejected";
        case K::Arithmetic: return "transaction height arithmetic failed";
        case K::StoredSlate: return "stored slate is unreadable";
        case K::MalformedContext: return "stored private context is malformed";
        case K::NotResendable:
            return fmt::format("transaction {} is not waiting for its slate to be delivered", f.tx_id);
        case K::PayeeMismatch:
            return fmt::format("payment {} goes only to the allowed address of its invoice", f.tx_id);
        // Undelivered and NotWritten leave the user in different positions: after the first a
        // stored slate and its transaction exist, after the second nothing was sent.
        case K::Undelivered:
            return fmt::format("slate {} of transaction {} is stored but was not delivered", f.slate_id, f.tx_id);
        // This kind has no wording of its own: f.field is the complete message. NotWritten below
        // uses the same member as the reason behind a fixed prefix.
        case K::InvalidOption: return f.field;
        case K::NotWritten: return fmt::format("nothing was sent: {}", f.field);
    }
    return "wallet operation failed";
}

// For Wallet and Selection the source string is not consulted, so a text put there under those
// kinds would not show. The nested error's own cause is left out as well; chain() adds it.
std::optional<std::string> SendError::source_message() const {
    if (kind == Kind::Wallet) return wallet.message();
    if (kind == Kind::Selection) return selection.message();
    return source;
}

std::string SendError::chain() const {
    if (kind == Kind::Wallet) return join_chain(message(), wallet.chain());
    // A selection error can add a third level, which the inner join supplies. An arithmetic
    // failure reads "output selection failed: selection arithmetic failed: " followed by the
    // amount error's text, while NotEnoughFunds stops after two levels.
    if (kind == Kind::Selection)
        return join_chain(message(), join_chain(selection.message(), selection.source_message()));
    return join_chain(message(), source);
}

// ---------------------------------------------------------------- receive

std::string ReceiveError::message() const {
    using K = Kind;
    switch (kind) {
        case K::Wallet: return "wallet operation failed";
        case K::UnknownTransport: return fmt::format("transport {} is not registered", f.transport);
        case K::Decode: return "slate could not be decoded";
        case K::WrongStage: return fmt::format("slate at stage {} is not a payment to receive", f.stage);
        case K::ZeroAmount: return "slate pays an amount of zero";
        // Three kinds cover a slate id the wallet already knows. AlreadyReceived names the earlier
        // transaction, SlateIdReused stands for the same id with a different slate, and OwnSlate
        // for a slate this wallet sent itself.
        case K::AlreadyReceived:
            return fmt::format("slate {} was already received as transaction {}", f.slate_id, f.tx_id);
        // f.value holds the slate's own figure and f.against the height it was measured against.
        // The raising code must keep that order, since swapped numbers would still read as a
        // plausible sentence.
        case K::Expired: return fmt::format("slate expired at height {}, the chain tip is at {}", f.value, f.against);
        case K::AheadOfTip:
            return fmt::format("slate height {} is above the highest plausible height {}", f.value, f.against);
        case K::FeeBelowMinimum: return "fee is below the minimum for the transaction";
        case K::FeeOverflow: return "minimum fee could not be computed";
        // The party's name comes from f.role, so one kind serves whichever participant's message
        // failed.
        case K::MessageSignature: return fmt::format("{} message signature does not verify", f.role);
        case K::ForeignProofAddress: return "payment proof names a receiver address that is not this account's";
        case K::Node: return "node request failed";
        case K::Output: return "receiver output could not be built";
        case K::Signing: return "receiver signature could not be created";
        case K::Excess: return "kernel excess could not be computed";
        case K::Slate: return "receiver data does not fit the slate";
        case K::Codecs: return "codec registration failed";
        case K::Encode: return "reply could not be encoded";
        case K::OpenReceipts: return "open receipts are at the cap";
        case K::SlateIdReused: return "slate id was received before with another slate";
        case K::OwnSlate: return fmt::format("slate {} was sent by this wallet as transaction {}", f.slate_id, f.tx_id);
        case K::File: return "slate file failed";
    }
    return "wallet operation failed";
}

// There is no nested selection error here, so Wallet is the one kind that needs its own branch.
// For the others the result is empty when no source was recorded.
std::optional<std::string> ReceiveError::source_message() const {
    if (kind == Kind::Wallet) return wallet.message();
    return source;
}

std::string ReceiveError::chain() const {
    // Uses the wallet error's chain() and not its message(), so causes more than one level down
    // stay in the text.
    if (kind == Kind::Wallet) return join_chain(message(), wallet.chain());
    return join_chain(message(), source);
}

// --------------------------------------------------------------- finalize

std::string FinalizeTxError::message() const {
    using K = Kind;
    switch (kind) {
        case K::Wallet: return "wallet operation failed";
        case K::UnknownTransport: return fmt::format("transport {} is not registered", f.transport);
        case K::Decode: return "slate could not be decoded";
        // f.stage is already text when it arrives here; complete_slate fills it through
        // ops::stage_text.
        case K::WrongStage: return fmt::format("slate at stage {} is not a reply to finalize", f.stage);
        case K::UnknownSlate: return fmt::format("slate {} answers no transaction this wallet sent", f.slate_id);
        case K::AlreadyFinalized:
            return fmt::format("slate {} was already finalized as transaction {}", f.slate_id, f.tx_id);
        // f.state must be set for this kind and for NotPostable, because status_text turns it into
        // the store's own word for the status.
        case K::NotFinalizable:
            return fmt::format("transaction {} is {} and cannot be finalized", f.tx_id, status_text(f.state));
        case K::Expired: return fmt::format("slate expired at height {}, the chain tip is at {}", f.value, f.against);
        // The word comes from slate_field_text by way of f.field. A changed fee gives "reply
        // changed the fee of the slate", so those words have to fit after "the".
        case K::Mismatch: return fmt::format("reply changed the {} of the slate", f.field);
        case K::MissingPaymentProof: return "reply carries no payment proof";
        case K::ForeignSenderAddress: return "payment proof sender address is not this wallet's";
        case K::PaymentProofSignature: return "payment proof signature does not verify";
        case K::MessageSignature: return "receiver message signature does not verify";
        case K::ReceiverSignature: return "receiver partial signature does not verify";
        // complete_slate also records the slate's fee in f.value and the required minimum in
        // f.against. They are there for code that reads the fields and are not part of this
        // sentence.
        case K::FeeBelowMinimum: return "fee is below the minimum for the transaction";
        case K::FeeOverflow: return "minimum fee could not be computed";
        case K::Signing: return "sender signature could not be created";
        case K::Excess: return "kernel excess could not be computed";
        case K::InvalidTransaction: return "final transaction is invalid";
        case K::Slate: return "final slate could not be built";
        case K::Codecs: return "codec registration failed";
        case K::Encode: return "final slate could not be stored";
        case K::StoredSlate: return "stored slate is unreadable";
        case K::MissingContext: return fmt::format("private context of slate {} is missing", f.slate_id);
        case K::MalformedContext: return "stored private context is malformed";
        case K::Node: return "node request failed";
        case K::UnexpectedAnswerer:
            return fmt::format("reply to transaction {} came from an address its slate was not sent to", f.tx_id);
        case K::NotPostable:
            return fmt::format("transaction {} is {} and has nothing to post", f.tx_id, status_text(f.state));
        // Finalizing and posting are separate steps. This text tells the user that the first one
        // succeeded, so the transaction exists in its final form even though the node refused it.
        case K::NotPosted: return fmt::format("transaction {} is finalized but the node did not accept it", f.tx_id);
        case K::InputsSpentElsewhere:
            return fmt::format("inputs of transaction {} were spent by another wallet", f.tx_id);
        case K::File: return "slate file failed";
    }
    return "wallet operation failed";
}

// Works like the receive variant: the nested wallet error for Wallet, otherwise the optional
// source string.
std::optional<std::string> FinalizeTxError::source_message() const {
    if (kind == Kind::Wallet) return wallet.message();
    return source;
}

std::string FinalizeTxError::chain() const {
    if (kind == Kind::Wallet) return join_chain(message(), wallet.chain());
    return join_chain(message(), source);
}

// ---------------------------------------------------------------- invoices

std::string_view invoice_field_text(InvoiceField f) noexcept {
    // The words are shaped for the mismatch sentence of InvoiceFlowError, as in "payment changed
    // the issuer outputs of the invoice".
    switch (f) {
        case InvoiceField::Amount: return "amount";
        case InvoiceField::Lock: return "lock height";
        case InvoiceField::Offset: return "offset";
        case InvoiceField::Outputs: return "issuer outputs";
        case InvoiceField::Issuer: return "issuer data";
    }
    return "amount";
}

// One error type serves both sides of an invoice. AmountMismatch, AlreadyPaid and NotParked
// concern the wallet that pays, while Mismatch, PayerSignature and UnknownSlate concern the wallet
// that issued the invoice.
std::string InvoiceFlowError::message() const {
    using K = Kind;
    switch (kind) {
        case K::Wallet: return "wallet operation failed";
        case K::Node: return "node request failed";
        case K::UnknownTransport: return fmt::format("transport {} is not registered", f.transport);
        case K::CannotDeliver: return fmt::format("transport {} cannot deliver slates", f.transport);
        case K::CannotExport: return fmt::format("transport {} cannot export slates", f.transport);
        case K::Decode: return "slate could not be decoded";
        case K::WrongStage: return fmt::format("slate at stage {} does not fit this step of the invoice flow", f.stage);
        case K::Selection: return "output selection failed";
        case K::AmountMismatch: return "invoice amount differs from the approved amount";
        case K::AlreadyPaid: return fmt::format("invoice {} was already paid as transaction {}", f.slate_id, f.tx_id);
        case K::Expired: return fmt::format("slate expired at height {}, the chain tip is at {}", f.value, f.against);
        // Expired means too late and LockedUntil too early. Both put the slate's height in f.value
        // and the chain tip in f.against.
        case K::LockedUntil:
            return fmt::format("invoice kernel is locked until height {}, the chain tip is at {}", f.value, f.against);
        case K::AheadOfTip:
            return fmt::format("slate height {} is above the highest plausible height {}", f.value, f.against);
        // The ttl cutoff is bounded on both sides, and f.against holds whichever bound was broken:
        // the highest plausible cutoff here, the lowest in the next case.
        case K::TtlTooFarAhead:
            return fmt::format("slate ttl cutoff {} is above the highest plausible cutoff {}", f.value, f.against);
        case K::TtlTooFarBehind:
            return fmt::format("slate ttl cutoff {} is below the lowest plausible cutoff {}", f.value, f.against);
        case K::MessageSignature: return fmt::format("{} message signature does not verify", f.role);
        case K::Mismatch: return fmt::format("payment changed the {} of the invoice", f.field);
        case K::InputKeyMismatch: return "stored output is not the commitment its key derives";
        case K::KeyIdentifier: return "stored key identifier rejected";
        case K::Output: return "output could not be built";
        case K::Signing: return "signature could not be created";
        case K::PayerSignature: return "payer partial signature does not verify";
        case K::FeeBelowMinimum: return "fee is below the minimum for the transaction";
        case K::FeeOverflow: return "minimum fee could not be computed";
        case K::Excess: return "kernel excess could not be computed";
        case K::InvalidTransaction: return "final transaction is invalid";
        case K::Slate: return "slate rejected";
        case K::Arithmetic: return "transaction height arithmetic failed";
        case K::Codecs: return "codec registration failed";
        case K::Encode: return "transport cannot carry this slate";
        case K::Unrepresentable: return "slate could not be stored";
        case K::StoredSlate: return "stored slate is unreadable";
        case K::UnknownSlate: return fmt::format("slate {} answers no invoice this wallet issued", f.slate_id);
        case K::AlreadyFinalized:
            return fmt::format("invoice {} was already finalized as transaction {}", f.slate_id, f.tx_id);
        case K::NotFinalizable:
            return fmt::format("transaction {} is {} and cannot be finalized", f.tx_id, status_text(f.state));
        case K::MissingContext: return fmt::format("private context of slate {} is missing", f.slate_id);
        case K::MalformedContext: return "stored private context is malformed";
        case K::Undelivered:
            return fmt::format("invoice {} of transaction {} is stored but was not delivered", f.slate_id, f.tx_id);
        case K::NotPosted: return fmt::format("transaction {} is finalized but the node did not accept it", f.tx_id);
        case K::InputsSpentElsewhere:
            return fmt::format("inputs of transaction {} were spent by another wallet", f.tx_id);
        case K::NotParked: return fmt::format("invoice {} is not waiting to be paid", f.slate_id);
        // Here the payment is what stayed behind, so the transaction id comes first and the
        // invoice's slate id second. Undelivered above concerns the invoice itself and names them
        // the other way round.
        case K::PaymentUndelivered:
            return fmt::format("payment {} of invoice {} is stored but was not delivered", f.tx_id, f.slate_id);
        case K::NotWritten: return fmt::format("nothing was paid: {}", f.field);
    }
    return "wallet operation failed";
}

// As with SendError, two kinds carry their cause in a nested object and the rest in source.
std::optional<std::string> InvoiceFlowError::source_message() const {
    if (kind == Kind::Wallet) return wallet.message();
    if (kind == Kind::Selection) return selection.message();
    return source;
}

std::string InvoiceFlowError::chain() const {
    if (kind == Kind::Wallet) return join_chain(message(), wallet.chain());
    // The selection error is unfolded by hand, its message first and then its amount error if it
    // has one.
    if (kind == Kind::Selection)
        return join_chain(message(), join_chain(selection.message(), selection.source_message()));
    return join_chain(message(), source);
}

// ------------------------------------------------------------- relay work

std::string RelayInvoiceError::message() const {
    using K = Kind;
    switch (kind) {
        case K::Wallet: return "wallet operation failed";
        case K::UnknownTransport: return fmt::format("transport {} is not registered", f.transport);
        case K::NetworkMismatch: return "murabox transport serves another network than the wallet";
        case K::Identity: return "murabox identity rejected";
        // Both kinds read the same to the user. What tells them apart is kind itself and the cause
        // that chain() appends.
        case K::Subscription:
        case K::Transport: return "murabox subscription failed";
        case K::Address: return "murabox address rejected";
        // check_expiry in the invoice sweep raises this kind. The sentence spells out the limit
        // that kMaxExpirySecs sets, so changing the constant means changing the words too.
        case K::InvoiceExpiry: return "invoice expiry must be positive and at most two days";
    }
    return "wallet operation failed";
}

std::optional<std::string> RelayInvoiceError::source_message() const {
    if (kind == Kind::Wallet) return wallet.message();
    return source;
}

// Follows the same pattern as the other errors: the full wallet chain for Wallet, one optional
// source for the rest.
std::string RelayInvoiceError::chain() const {
    if (kind == Kind::Wallet) return join_chain(message(), wallet.chain());
    return join_chain(message(), source);
}

}  // namespace korvo::wallet
