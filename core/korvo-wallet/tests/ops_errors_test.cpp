// Texts, error chains and bridge kinds of the operation errors.
#include <gtest/gtest.h>

#include "korvo/wallet/op_errors.hpp"

using namespace korvo;
using namespace korvo::wallet;

TEST(OperationErrors, WalletVariantCarriesTheCoreErrorAndItsKind) {
    const SendError locked(WalletError::locked());
    EXPECT_EQ(locked.message(), "wallet operation failed");
    EXPECT_EQ(locked.chain(), "wallet operation failed: wallet is locked");
    EXPECT_EQ(locked.bridge_kind(), "locked");
    const FinalizeTxError missing(WalletError::unknown_transaction(7));
    EXPECT_EQ(missing.chain(), "wallet operation failed: transaction 7 does not exist");
    EXPECT_EQ(missing.bridge_kind(), "invalidArgument");
}

TEST(OperationErrors, SelectionKindsInsideASend) {
    struct Case {
        SelectionError e;
        const char* text;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {SelectionError::not_enough(5, 9), "not enough funds", "notEnoughFunds"},
        {{.kind = SelectionError::Kind::ChangeTooSmall, .change = 3, .outputs = 4},
         "change cannot be split into 4 outputs",
         "changeTooSmall"},
        {{.kind = SelectionError::Kind::TooHeavy, .inputs = 2000, .outputs = 2},
         "transaction with 2000 inputs and 2 outputs exceeds the weight limit",
         "tooHeavy"},
        {{.kind = SelectionError::Kind::NothingToConsolidate, .outputs = 1},
         "1 spendable outputs are too few to consolidate",
         "nothingToConsolidate"},
        {{.kind = SelectionError::Kind::NamedOutputUnavailable, .position = 2},
         "named output 2 is not spendable",
         "invalidArgument"},
        {SelectionError::arithmetic(), "selection arithmetic failed", "invalidArgument"},
    };
    for (const auto& c : cases) {
        const SendError e(c.e);
        EXPECT_EQ(e.message(), "output selection failed");
        EXPECT_EQ(e.source_message(), c.text);
        EXPECT_EQ(e.bridge_kind(), c.kind) << c.text;
    }
    EXPECT_EQ(SendError(SelectionError::not_enough(1, 2)).chain(), "output selection failed: not enough funds");
}

TEST(OperationErrors, FieldTextsAndKinds) {
    OpFields f;
    f.tx_id = 12;
    f.slate_id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    f.value = 100;
    f.against = 100;
    f.state = store::TxStatus::Cancelled;
    f.stage = "S1";
    f.role = "sender";
    f.field = std::string(slate_field_text(SlateField::TimeToLive));
    struct Case {
        std::string text, kind, want_text, want_kind;
    };
    const std::vector<Case> cases = {
        {SendError(SendError::Kind::Undelivered, f, "relay failed").chain(),
         std::string(SendError(SendError::Kind::Undelivered, f).bridge_kind()),
         "slate 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 of transaction 12 is stored but was not delivered: relay failed",
         "transportFailed"},
        {ReceiveError(ReceiveError::Kind::Expired, f).message(),
         std::string(ReceiveError(ReceiveError::Kind::Expired, f).bridge_kind()),
         "slate expired at height 100, the chain tip is at 100", "paymentExpired"},
        {ReceiveError(ReceiveError::Kind::MessageSignature, f).message(), "invalidSlate",
         "sender message signature does not verify", "invalidSlate"},
        {ReceiveError(ReceiveError::Kind::FeeBelowMinimum, f).message(), "invalidSlate",
         "fee is below the minimum for the transaction", "invalidSlate"},
        {FinalizeTxError(FinalizeTxError::Kind::NotFinalizable, f).message(),
         std::string(FinalizeTxError(FinalizeTxError::Kind::NotFinalizable, f).bridge_kind()),
         "transaction 12 is cancelled and cannot be finalized", "invalidArgument"},
        {FinalizeTxError(FinalizeTxError::Kind::Mismatch, f).message(),
         std::string(FinalizeTxError(FinalizeTxError::Kind::Mismatch, f).bridge_kind()),
         "reply changed the ttl cutoff height of the slate", "invalidSlate"},
        {FinalizeTxError(FinalizeTxError::Kind::NotPosted, f, "node rejected push_transaction").chain(),
         std::string(FinalizeTxError(FinalizeTxError::Kind::NotPosted, f).bridge_kind()),
         "transaction 12 is finalized but the node did not accept it: node rejected push_transaction", "notPosted"},
        {FinalizeTxError(FinalizeTxError::Kind::Encode).message(), "other", "final slate could not be stored", "other"},
        {SendError(SendError::Kind::Unrepresentable).message(),
         std::string(SendError(SendError::Kind::Unrepresentable).bridge_kind()), "transport cannot carry this slate",
         "invalidSlate"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.want_text);
        EXPECT_EQ(c.kind, c.want_kind) << c.want_text;
    }
}

TEST(OperationErrors, RelayWorkTextsAndKinds) {
    using K = RelayInvoiceError::Kind;
    OpFields f;
    f.transport = "pigeon";
    struct Case {
        RelayInvoiceError e;
        const char* text;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {RelayInvoiceError(WalletError::locked()), "wallet operation failed: wallet is locked", "locked"},
        {RelayInvoiceError(K::UnknownTransport, f), "transport pigeon is not registered", "invalidArgument"},
        {RelayInvoiceError(K::NetworkMismatch), "murabox transport serves another network than the wallet",
         "invalidArgument"},
        {RelayInvoiceError(K::Identity, {}, "murabox secret key does not belong to the address"),
         "murabox identity rejected: murabox secret key does not belong to the address", "other"},
        {RelayInvoiceError(K::Subscription), "murabox subscription failed", "transportFailed"},
        {RelayInvoiceError(K::Transport), "murabox subscription failed", "transportFailed"},
        {RelayInvoiceError(K::Address), "murabox address rejected", "invalidArgument"},
        {RelayInvoiceError(K::InvoiceExpiry), "invoice expiry must be positive and at most two days",
         "invalidArgument"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.chain(), c.text);
        EXPECT_EQ(c.e.bridge_kind(), c.kind) << c.text;
    }
}
