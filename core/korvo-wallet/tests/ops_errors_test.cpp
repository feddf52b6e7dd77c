// Texts and error chains of the operation errors.
#include <gtest/gtest.h>

#include "korvo/wallet/op_errors.hpp"

using namespace korvo;
using namespace korvo::wallet;

// message() gives only the outer text, which is the same for whichever core error is inside.
// chain() appends the inner text after a colon. The core error itself stays readable in `wallet`,
// so a caller can branch on its kind instead of parsing text.
TEST(OperationErrors, WalletVariantCarriesTheCoreError) {
    const SendError locked(WalletError::locked());
    EXPECT_EQ(locked.message(), "wallet operation failed");
    EXPECT_EQ(locked.chain(), "wallet operation failed: wallet is locked");
    EXPECT_EQ(locked.wallet.kind(), errors::WalletErrorKind::Locked);
    const FinalizeTxError missing(WalletError::unknown_transaction(7));
    EXPECT_EQ(missing.chain(), "wallet operation failed: transaction 7 does not exist");
    EXPECT_EQ(missing.wallet, WalletError::unknown_transaction(7));
}

TEST(OperationErrors, SelectionTextsInsideASend) {
    struct Case {
        SelectionError e;
        const char* text;
    };
    // The numbers in an error need not show up in its text: not_enough(5, 9) prints neither, and
    // the change of 3 is left out while the 4 outputs are named. Designated initializers leave the
    // fields not listed at their defaults.
    const std::vector<Case> cases = {
        {SelectionError::not_enough(5, 9), "not enough funds"},
        {{.kind = SelectionError::Kind::ChangeTooSmall, .change = 3, .outputs = 4},
         "change cannot be split into 4 outputs"},
        {{.kind = SelectionError::Kind::TooHeavy, .inputs = 2000, .outputs = 2},
         "transaction with 2000 inputs and 2 outputs exceeds the weight limit"},
        {{.kind = SelectionError::Kind::NothingToConsolidate, .outputs = 1},
         "1 spendable outputs are too few to consolidate"},
        {{.kind = SelectionError::Kind::NamedOutputUnavailable, .position = 2}, "named output 2 is not spendable"},
        {SelectionError::arithmetic(), "selection arithmetic failed"},
    };
    // Once wrapped, a selection error moves down one level: message() is the general send text and
    // source_message() the specific one. Comparing `selection` with the original also covers the
    // numbers that no text shows.
    for (const auto& c : cases) {
        const SendError e(c.e);
        EXPECT_EQ(e.message(), "output selection failed");
        EXPECT_EQ(e.source_message(), c.text);
        EXPECT_EQ(e.selection, c.e);
    }
    EXPECT_EQ(SendError(SelectionError::not_enough(1, 2)).chain(), "output selection failed: not enough funds");
}

TEST(OperationErrors, FieldTexts) {
    // One set of fields serves most cases below, and each kind picks out the ones its text needs.
    // NotFinalizable, for example, uses tx_id and state and prints "transaction 12 is cancelled
    // and cannot be finalized".
    OpFields f;
    f.tx_id = 12;
    f.slate_id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    // Equal values form the boundary case: the expiry text has to read sensibly for a tip of 100
    // that has just reached a cutoff of 100.
    f.value = 100;
    f.against = 100;
    f.state = store::TxStatus::Cancelled;
    f.stage = "S1";
    f.role = "sender";
    // The field name is taken from slate_field_text, so the Mismatch case also pins that
    // function's wording, "ttl cutoff height".
    f.field = std::string(slate_field_text(SlateField::TimeToLive));
    struct Case {
        // Both texts are owned strings because the errors are temporaries, destroyed while the
        // list is being built and gone before the loop compares.
        std::string text, want_text;
    };
    // Cases that pass a cause check chain(), which ends in that cause; the others check message()
    // alone. Encode and Unrepresentable are built without fields, so their texts must not depend
    // on any.
    const std::vector<Case> cases = {
        {SendError(SendError::Kind::Undelivered, f, "relay failed").chain(),
         "slate 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 of transaction 12 is stored but was not delivered: relay failed"},
        {ReceiveError(ReceiveError::Kind::Expired, f).message(),
         "slate expired at height 100, the chain tip is at 100"},
        {ReceiveError(ReceiveError::Kind::MessageSignature, f).message(), "sender message signature does not verify"},
        {ReceiveError(ReceiveError::Kind::FeeBelowMinimum, f).message(),
         "fee is below the minimum for the transaction"},
        {FinalizeTxError(FinalizeTxError::Kind::NotFinalizable, f).message(),
         "transaction 12 is cancelled and cannot be finalized"},
        {FinalizeTxError(FinalizeTxError::Kind::Mismatch, f).message(),
         "reply changed the ttl cutoff height of the slate"},
        {FinalizeTxError(FinalizeTxError::Kind::NotPosted, f, "node rejected push_transaction").chain(),
         "transaction 12 is finalized but the node did not accept it: node rejected push_transaction"},
        {FinalizeTxError(FinalizeTxError::Kind::Encode).message(), "final slate could not be stored"},
        {SendError(SendError::Kind::Unrepresentable).message(), "transport cannot carry this slate"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.want_text);
}

TEST(OperationErrors, RelayWorkTexts) {
    using K = RelayInvoiceError::Kind;
    OpFields f;
    f.transport = "pigeon";
    struct Case {
        RelayInvoiceError e;
        const char* text;
    };
    // Here the errors themselves are stored and chain() runs in the loop. Without a cause it
    // yields just the message, with no trailing colon. Subscription and Transport share one text,
    // so the text alone cannot tell them apart.
    const std::vector<Case> cases = {
        {RelayInvoiceError(WalletError::locked()), "wallet operation failed: wallet is locked"},
        {RelayInvoiceError(K::UnknownTransport, f), "transport pigeon is not registered"},
        {RelayInvoiceError(K::NetworkMismatch), "murabox transport serves another network than the wallet"},
        {RelayInvoiceError(K::Identity, {}, "murabox secret key does not belong to the address"),
         "murabox identity rejected: murabox secret key does not belong to the address"},
        {RelayInvoiceError(K::Subscription), "murabox subscription failed"},
        {RelayInvoiceError(K::Transport), "murabox subscription failed"},
        {RelayInvoiceError(K::Address), "murabox address rejected"},
        {RelayInvoiceError(K::InvoiceExpiry), "invoice expiry must be positive and at most two days"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.chain(), c.text);
}
