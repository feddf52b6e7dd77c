// Texts and bridge kinds of the invoice flow's errors.
#include <gtest/gtest.h>

#include "korvo/wallet/op_errors.hpp"

using namespace korvo;
using namespace korvo::wallet;

TEST(InvoiceFlowErrors, TextsAndKinds) {
    using K = InvoiceFlowError::Kind;
    OpFields f;
    f.tx_id = 4;
    f.slate_id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    f.transport = "file";
    f.value = 90;
    f.against = 120;
    f.state = store::TxStatus::Posted;
    f.stage = "I2";
    f.role = "receiver";
    f.field = std::string(invoice_field_text(InvoiceField::Outputs));
    struct Case {
        K kind;
        const char* text;
        const char* bridge;
    };
    const std::vector<Case> cases = {
        {K::Node, "node request failed", "nodeUnreachable"},
        {K::CannotExport, "transport file cannot export slates", "invalidArgument"},
        {K::WrongStage, "slate at stage I2 does not fit this step of the invoice flow", "invalidSlate"},
        {K::AmountMismatch, "invoice amount differs from the approved amount", "amountMismatch"},
        {K::AlreadyPaid, "invoice 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 was already paid as transaction 4",
         "invoiceAlreadyPaid"},
        {K::Expired, "slate expired at height 90, the chain tip is at 120", "paymentExpired"},
        {K::LockedUntil, "invoice kernel is locked until height 90, the chain tip is at 120", "invoiceLockedAboveTip"},
        {K::TtlTooFarBehind, "slate ttl cutoff 90 is below the lowest plausible cutoff 120", "invoiceNotForThisChain"},
        {K::MessageSignature, "receiver message signature does not verify", "invalidSlate"},
        {K::Mismatch, "payment changed the issuer outputs of the invoice", "invoiceChanged"},
        {K::Encode, "transport cannot carry this slate", "invalidSlate"},
        {K::Unrepresentable, "slate could not be stored", "invalidSlate"},
        {K::AlreadyFinalized, "invoice 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 was already finalized as transaction 4",
         "invoiceAlreadyPaid"},
        {K::NotFinalizable, "transaction 4 is posted and cannot be finalized", "invalidArgument"},
        {K::Undelivered,
         "invoice 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 of transaction 4 is stored but was not delivered",
         "notDelivered"},
        {K::NotParked, "invoice 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 is not waiting to be paid", "invoiceNotFound"},
        {K::PaymentUndelivered,
         "payment 4 of invoice 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 is stored but was not delivered", "notDelivered"},
        {K::InputKeyMismatch, "stored output is not the commitment its key derives", "other"},
    };
    for (const auto& c : cases) {
        const InvoiceFlowError e(c.kind, f);
        EXPECT_EQ(e.message(), c.text);
        EXPECT_EQ(e.bridge_kind(), c.bridge) << c.text;
    }
}

TEST(InvoiceFlowErrors, SelectionKindsDifferFromASend) {
    // Inside the invoice flow only a shortage keeps its own kind.
    const InvoiceFlowError short_of(SelectionError::not_enough(1, 2));
    EXPECT_EQ(short_of.bridge_kind(), "notEnoughFunds");
    EXPECT_EQ(short_of.chain(), "output selection failed: not enough funds");
    const SelectionError heavy{.kind = SelectionError::Kind::TooHeavy, .inputs = 2000, .outputs = 2};
    EXPECT_EQ(InvoiceFlowError(heavy).bridge_kind(), "invalidArgument");
    EXPECT_EQ(SendError(heavy).bridge_kind(), "tooHeavy");
    const InvoiceFlowError locked(WalletError::locked());
    EXPECT_EQ(locked.chain(), "wallet operation failed: wallet is locked");
    EXPECT_EQ(locked.bridge_kind(), "locked");
}
