// Every error kind of the core becomes the application's kind and text.
#include <gtest/gtest.h>

#include "qt_print.hpp"

#include "records/wallet_error.hpp"

using namespace korvo::app::core;
using CK = korvo::bridge::WalletErrorKind;
using AK = WalletErrorKind;

namespace {

// One expected mapping: a core kind, the application kind it must become and the text that goes
// with it. Several core kinds may share one application kind, so the mapping can't be reversed:
// locked, cancelled and panic all end as other, and only the message still tells them apart.
struct Row {
    CK core;
    AK app;
    // When set, this text replaces the core's message entirely. For the pairingFailed rows it is a
    // short word such as "expired" rather than a sentence.
    const char* message;  ///< nullptr: the core's own message carries over
};

// Fed in as the message of every row, so a row without its own text proves the carry-over and a
// row with one proves the replacement.
const QString kCoreText = QStringLiteral("the core said so");
// Expected for both changeTooSmall and tooHeavy. The comparison is exact, so a change of wording
// in the mapping has to be repeated here.
const char* const kCannotBuild = "This send cannot be built from the coins available.";

// One row per core kind, in the core's order.
const Row kRows[] = {
    {CK::invalidMnemonic, AK::invalidMnemonic, nullptr},
    {CK::wrongPassword, AK::wrongPassword, nullptr},
    {CK::walletAlreadyExists, AK::walletAlreadyExists, nullptr},
    {CK::walletNotFound, AK::walletNotFound, nullptr},
    {CK::nodeUnreachable, AK::nodeUnreachable, nullptr},
    {CK::notEnoughFunds, AK::notEnoughFunds, nullptr},
    {CK::invalidSlate, AK::invalidSlate, nullptr},
    {CK::invalidArgument, AK::invalidArgument, nullptr},
    {CK::transportFailed, AK::transportFailed, nullptr},
    {CK::chainBusy, AK::chainBusy, nullptr},
    {CK::walletBusy, AK::walletBusy, nullptr},
    {CK::paymentExpired, AK::paymentExpired, nullptr},
    {CK::io, AK::io, nullptr},
    {CK::other, AK::other, nullptr},
    {CK::locked, AK::other, nullptr},
    {CK::foreignWallet, AK::invalidArgument, nullptr},
    {CK::secretStore, AK::io, nullptr},
    {CK::notPosted, AK::notPosted, nullptr},
    {CK::cancelled, AK::other, nullptr},
    {CK::unsupported, AK::other, nullptr},
    {CK::panic, AK::other, nullptr},
    {CK::restoreScanRequired, AK::restoreScanRequired, nullptr},
    {CK::changedDuringCancel, AK::other, nullptr},
    {CK::onChain, AK::invalidArgument, nullptr},
    {CK::foreignAppData, AK::invalidArgument, nullptr},
    {CK::damagedAppData, AK::invalidArgument, nullptr},
    {CK::inPool, AK::invalidArgument, nullptr},
    {CK::notReleasable, AK::invalidArgument, nullptr},
    {CK::invoiceNotFound, AK::invoiceNotFound, nullptr},
    {CK::amountMismatch, AK::amountMismatch, nullptr},
    {CK::notDelivered, AK::transportFailed, nullptr},
    {CK::damagedDatabase, AK::damagedDatabase, nullptr},
    {CK::httpUrlInvalid, AK::httpUrlInvalid, nullptr},
    {CK::plainHttpNotAllowed, AK::plainHttpNotAllowed, nullptr},
    {CK::onionAddressInvalid, AK::onionAddressInvalid, nullptr},
    {CK::torNotRunning, AK::torNotRunning, nullptr},
    {CK::onionUnreachable, AK::onionUnreachable, nullptr},
    {CK::changeTooSmall, AK::invalidArgument, kCannotBuild},
    {CK::tooHeavy, AK::invalidArgument, kCannotBuild},
    {CK::nothingToConsolidate, AK::invalidArgument, "Nothing to consolidate: fewer than two spendable outputs."},
    {CK::invoiceAlreadyPaid, AK::invoiceAlreadyPaid, nullptr},
    {CK::invoiceLockedAboveTip, AK::invoiceLockedAboveTip, nullptr},
    {CK::invoiceChanged, AK::invoiceChanged, nullptr},
    {CK::notUrCode, AK::notQrSlate, nullptr},
    {CK::foreignUrCode, AK::foreignQrCode, nullptr},
    {CK::mixedUrCodes, AK::mixedQrCodes, nullptr},
    {CK::invalidUrCode, AK::invalidQrCode, nullptr},
    {CK::urCodeTooLarge, AK::qrCodeTooLarge, nullptr},
    {CK::contactsOffline, AK::pairingFailed, "relayUnreachable"},
    {CK::muraboxOff, AK::pairingFailed, "relayUnreachable"},
    {CK::invalidPairingText, AK::pairingFailed, "invalid"},
    {CK::invalidContactName, AK::invalidArgument, nullptr},
    {CK::inviteExpired, AK::pairingFailed, "expired"},
    {CK::alreadyPaired, AK::pairingFailed, "alreadyUsed"},
    {CK::contactNotFound, AK::invalidArgument, nullptr},
    {CK::pairingNotFound, AK::pairingFailed, "notFound"},
    {CK::contactNotVerified, AK::invalidArgument, nullptr},
    {CK::pairingWordsUnavailable, AK::pairingFailed, "noRelay"},
    {CK::sealingOff, AK::invalidArgument, nullptr},
    {CK::noSlateToSend, AK::invalidArgument, nullptr},
    {CK::sealedForAnotherWallet, AK::pairingFailed, "sealedForOther"},
    {CK::sealedUnopenable, AK::pairingFailed, "changedOnTheWay"},
    {CK::keyCheckRefused, AK::invalidArgument, nullptr},
    {CK::pairingWordsNotFound, AK::pairingFailed, "notFound"},
    {CK::invalidPairingWords, AK::pairingFailed, "invalid"},
    {CK::contactRefusesInvoices, AK::invalidArgument, nullptr},
    {CK::phraseMismatch, AK::phraseMismatch, nullptr},
    {CK::invoiceNotForThisChain, AK::invoiceNotForThisChain, nullptr},
    {CK::inputsSpentElsewhere, AK::inputsSpentElsewhere, nullptr},
    {CK::wrongPairingClass, AK::pairingFailed, nullptr},
    {CK::implausibleNodeData, AK::implausibleNodeData, nullptr},
};

}  // namespace

TEST(ErrorMapping, EveryCoreKindBecomesItsApplicationKindAndText) {
    // A kind added to the core's enum without a row here fails at this point, before any row is
    // compared.
    ASSERT_EQ(std::size(kRows), static_cast<std::size_t>(korvo::bridge::EnumInfo<CK>::count));
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const auto& row = kRows[i];
        // Together with the size check this shows that no kind is missing or listed twice: a
        // duplicate at row 5 would carry the value 4, not 5. It asserts rather than expects
        // because after one misplaced row the indexes reported for later rows would mislead.
        ASSERT_EQ(static_cast<std::size_t>(row.core), i) << "rows follow the core's order";
        korvo::bridge::WalletError core{row.core, korvo::bridge::wallet_error_code(row.core), kCoreText.toStdString()};
        const auto app = mapKorvoError(core);
        // For example, notDelivered has no text of its own and must yield "the core said so",
        // while inviteExpired must yield "expired".
        const QString expected = row.message ? QString::fromUtf8(row.message) : kCoreText;
        // A mismatch here doesn't end the loop, so one run reports every wrong row, each with its
        // index in the table.
        EXPECT_EQ(app.kind, row.app) << i;
        EXPECT_EQ(app.message, expected) << i;
        // The refusals the screens tell apart carry their own kind; no other error has one.
        const auto refusal = row.core == CK::nothingToConsolidate ? WalletRefusal::nothingToConsolidate
                             : row.core == CK::changeTooSmall || row.core == CK::tooHeavy ? WalletRefusal::unbuildable
                                                                                          : WalletRefusal::none;
        // The three kinds with a refusal all become invalidArgument, so the application kind alone
        // can't separate them from, say, onChain, whose refusal must be none.
        EXPECT_EQ(app.refusal, refusal) << i;
    }
}

// For invalidPairingText the core kind isn't enough: the mapping also looks at the wording of the
// core's message to choose the failure word. Rewording those messages in the core can therefore
// change the result without any change of kind.
TEST(ErrorMapping, PairingTextFailuresAreReadFromTheMessage) {
    struct Case {
        const char* message;
        const char* failure;
    };
    // The first two messages are recognised by their wording. "garbled" matches neither and falls
    // back to "invalid", the same result the table expects for its neutral text.
    for (auto c : {Case{"an invite of the other network", "wrongNetwork"},
                   Case{"made by a newer wallet", "newerVersion"}, Case{"garbled", "invalid"}}) {
        const auto app = mapKorvoError({CK::invalidPairingText, 51, c.message});
        EXPECT_EQ(app.kind, AK::pairingFailed);
        EXPECT_EQ(app.message, QString::fromUtf8(c.failure)) << c.message;
    }
}

TEST(ErrorMapping, ErrorsPrintWithTheirKind) {
    // The printed form is the application kind's name in brackets, then the message unchanged.
    EXPECT_EQ((WalletError{AK::io, QStringLiteral("app secret store failed")}.text()),
              QStringLiteral("WalletError(io): app secret store failed"));
    // The same failure arriving by the longer route: a core error wrapped as a bridge error, then
    // turned into an AppError. On the way secretStore must become io, as in the table, so the text
    // equals that of the error built directly above.
    const auto bridged =
        AppError::of(korvo::app::bridge::BridgeError::core({CK::secretStore, 17, "app secret store failed"}));
    EXPECT_TRUE(bridged.isWallet(AK::io));
    EXPECT_EQ(bridged.text(), QStringLiteral("WalletError(io): app secret store failed"));
    // This panic is a kind of the bridge error itself and carries no core error, unlike CK::panic
    // in the table, which maps to the wallet kind other. It must therefore be classed as a bridge
    // failure, not a wallet one.
    const auto panic =
        AppError::of(korvo::app::bridge::BridgeError::of(korvo::app::bridge::BridgeError::Kind::panic, "boom"));
    EXPECT_EQ(panic.what, AppError::What::bridge);
}
