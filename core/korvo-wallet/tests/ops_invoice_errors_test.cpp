// Texts of the invoice flow's errors.
#include <gtest/gtest.h>

#include "korvo/wallet/op_errors.hpp"

using namespace korvo;
using namespace korvo::wallet;

// Pins the exact wording of invoice flow errors by building them directly, with no wallet or node
// behind them. A table pairs error kinds with the text `message()` gives for one shared set of
// fields. Errors that wrap a selection or wallet error are checked through `chain()` instead,
// which puts the wrapped error's text after the wrapper's own.
TEST(InvoiceFlowErrors, Texts) {
    using K = InvoiceFlowError::Kind;
    // Each row prints only the fields its text names, so one filled set serves the whole table.
    // The values differ so that a field printed in the wrong place changes the text: with 90 and
    // 120 swapped, the expiry row would say height 120 and a tip at 90.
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
    };
    const std::vector<Case> cases = {
        {K::Node, "node request failed"},
        {K::CannotExport, "transport file cannot export slates"},
        {K::WrongStage, "slate at stage I2 does not fit this step of the invoice flow"},
        {K::AmountMismatch, "invoice amount differs from the approved amount"},
        {K::AlreadyPaid, "invoice 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 was already paid as transaction 4"},
        {K::Expired, "slate expired at height 90, the chain tip is at 120"},
        {K::LockedUntil, "invoice kernel is locked until height 90, the chain tip is at 120"},
        {K::TtlTooFarBehind, "slate ttl cutoff 90 is below the lowest plausible cutoff 120"},
        {K::MessageSignature, "receiver message signature does not verify"},
        {K::Mismatch, "payment changed the issuer outputs of the invoice"},
        {K::Encode, "transport cannot carry this slate"},
        {K::Unrepresentable, "slate could not be stored"},
        {K::AlreadyFinalized, "invoice 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 was already finalized as transaction 4"},
        {K::NotFinalizable, "transaction 4 is posted and cannot be finalized"},
        {K::Undelivered,
         "invoice 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 of transaction 4 is stored but was not delivered"},
        {K::NotParked, "invoice 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 is not waiting to be paid"},
        {K::PaymentUndelivered,
         "payment 4 of invoice 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 is stored but was not delivered"},
        {K::InputKeyMismatch, "stored output is not the commitment its key derives"},
    };
    for (const auto& c : cases) {
        const InvoiceFlowError e(c.kind, f);
        EXPECT_EQ(e.message(), c.text);
    }
}

TEST(InvoiceFlowErrors, SelectionAndWalletChains) {
    // The two amounts do not appear in the expected chain, which carries only the selection
    // error's short text.
    const InvoiceFlowError short_of(SelectionError::not_enough(1, 2));
    EXPECT_EQ(short_of.chain(), "output selection failed: not enough funds");
    const InvoiceFlowError locked(WalletError::locked());
    EXPECT_EQ(locked.chain(), "wallet operation failed: wallet is locked");
}
