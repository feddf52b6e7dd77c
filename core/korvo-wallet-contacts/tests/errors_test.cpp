// The contact exchange error: its texts, what passes its carried error on,
// and the refusals of the lower layers under their kinds.
#include <gtest/gtest.h>

#include "korvo/wallet_contacts/errors.hpp"

namespace korvo::wallet_contacts {
namespace {

using K = ContactsErrorKind;

// A row written as a bare kind converts implicitly to ContactsError. The others go through a
// factory because their error carries a value: stage(I2) and too_large(4096) put theirs into the
// text, while relay keeps the connection error out of it.
TEST(ContactsErrorTexts, EachKindShowsItsText) {
    struct Row {
        ContactsError error;
        std::string text;
        K kind;
    };
    const std::vector<Row> rows = {
        {K::Offline, "the wallet is offline", K::Offline},
        {K::MuraboxOff, "murabox is switched off", K::MuraboxOff},
        {K::NetworkMismatch, "murabox transport serves another network than the wallet", K::NetworkMismatch},
        {ContactsError::decode(contact::ContactError(contact::ContactErrorKind::Damaged)), "pairing text was refused",
         K::Decode},
        {K::UnknownContact, "no such contact", K::UnknownContact},
        {ContactsError::relay("connection refused by 1.2.3.4"), "relay failed", K::Relay},
        {K::SealOff, "the contact does not take sealed slates", K::SealOff},
        {K::UnknownTransaction, "no such transaction with a slate", K::UnknownTransaction},
        {K::NotForThisInstall, "sealed for another wallet or install", K::NotForThisInstall},
        {ContactsError::stage(store::SlateStage::I2), "a slate at stage I2 is not taken here", K::Stage},
        {ContactsError::too_large(4096), "text is larger than 4096 bytes", K::TooLarge},
        {K::StoredData, "data this wallet stored could not be read", K::StoredData},
        {K::DoesNotPayInvoices, "the contact does not pay invoices", K::DoesNotPayInvoices},
        {K::WrongClass, "the pairing is of another class", K::WrongClass},
        {K::NoFreeSlot, "no private pairing slot is left", K::NoFreeSlot},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.error.message(), r.text);
        // The text is streamed because a kind mismatch alone would not tell which row failed.
        EXPECT_EQ(r.error.kind(), r.kind) << r.text;
    }
}

// A WalletError lends the contact error its own message, so the texts are compared with each other
// and not with a literal. Receive and finalize errors instead show one fixed text whatever their
// inner kind, and the inner error stays reachable through detail().
TEST(ContactsErrorTexts, WalletAndOperationErrorsAreCarriedWhole) {
    const ContactsError locked(wallet::errors::WalletError::locked());
    EXPECT_EQ(locked.message(), wallet::errors::WalletError::locked().message());
    // Must be an ASSERT: the next line dereferences the pointer, which would be null if the wallet
    // error were not carried.
    ASSERT_NE(locked.wallet_error(), nullptr);
    EXPECT_EQ(*locked.wallet_error(), wallet::errors::WalletError::locked());
    const auto receive = ContactsError::receive(wallet::ReceiveError(wallet::ReceiveError::Kind::ZeroAmount));
    EXPECT_EQ(receive.message(), "slate was not received");
    EXPECT_EQ(receive.kind(), K::Receive);
    ASSERT_TRUE(std::holds_alternative<wallet::ReceiveError>(receive.detail()));
    const auto finalize = ContactsError::finalize(wallet::FinalizeTxError(wallet::FinalizeTxError::Kind::Node));
    EXPECT_EQ(finalize.message(), "slate was not finalized");
    // The relay's own text stays out of the message but reaches the logs.
    const auto relay = ContactsError::relay("no route to host");
    EXPECT_EQ(relay.source_message(), std::optional<std::string>("no route to host"));
}

// Pairing refusals don't share one kind: NoSuchSlate becomes UnknownTransaction and OtherClass
// becomes WrongClass, so callers can branch on the kind without knowing the lower layer's tags.
TEST(ContactsErrorTexts, RefusalsOfThePairingLayerKeepTheirMeaning) {
    using Tag = contact::PairingError::Tag;
    EXPECT_EQ(ContactsError(contact::PairingError(Tag::NoSuchSlate)).kind(), K::UnknownTransaction);
    EXPECT_EQ(ContactsError(contact::PairingError(Tag::OtherClass)).kind(), K::WrongClass);
    EXPECT_EQ(ContactsError(contact::PairingError(Tag::InvoiceNotHandled)).message(), "invoice was not handled");
    // A store failure is the wallet's store failure.
    const ContactsError store_failed(contact::PairingError(store::StoreError{}));
    EXPECT_EQ(store_failed.kind(), K::Wallet);
    ASSERT_NE(store_failed.wallet_error(), nullptr);
    EXPECT_EQ(store_failed.message(), wallet::errors::WalletError(store::StoreError{}).message());
    // Here the pairing refusal is wrapped twice, first in a ContactStepError. The conversion has
    // to look through that wrapper, so NotVerified must come out as it would from the bare pairing
    // error.
    const ContactsError stepped(wallet::ContactStepError(contact::PairingError::Tag::NotVerified));
    EXPECT_EQ(stepped.kind(), K::NotVerified);
}

TEST(ContactsErrorTexts, IdsAndStagesAsText) {
    std::array<std::uint8_t, 16> id{};
    // Bytes 0 to 15 check both order and padding: each byte gives two digits, so 0x0a appears as
    // "0a" and the whole text has 32 characters.
    for (std::uint8_t i = 0; i < 16; ++i) id[i] = i;
    EXPECT_EQ(id_text(id), "000102030405060708090a0b0c0d0e0f");
    // A byte with its top bit set must still give just two digits, in lower case.
    id.fill(0xAB);
    EXPECT_EQ(id_text(id), "abababababababababababababababab");
    EXPECT_EQ(stage_text(store::SlateStage::S1), "S1");
    EXPECT_EQ(stage_text(store::SlateStage::I3), "I3");
}

}  // namespace
}  // namespace korvo::wallet_contacts
