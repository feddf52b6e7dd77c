// The one error of the port: every kind has its words in each shipped
// language and a name of its own, and the send page shows a failure's kind
// and its text in the page's language.
#include <gtest/gtest.h>

#include <set>

#include "desk_records.hpp"
#include "l10n/app_localizations.h"
#include "send_checks.hpp"
#include "send_outcome.hpp"

using namespace korvo::app::desk;

// Both lists are asked for at run time, so a kind or language added to them is tested without a
// change here.
TEST(DeskErrorKinds, EveryKindHasItsWordsInEachShippedLanguage) {
    const QStringList languages = AppLocalizations::supportedLanguages();
    // A list that came back empty would let the loops below pass without testing anything.
    ASSERT_GE(languages.size(), 3);
    for (const QString& language : languages) {
        auto catalogue = AppLocalizations::lookup(language);
        ASSERT_TRUE(catalogue) << language.toStdString();
        for (const DeskErrorKind kind : deskErrorKinds()) {
            const QString name = deskErrorKindName(kind);
            EXPECT_FALSE(deskErrorKindText(kind, **catalogue).trimmed().isEmpty())
                << language.toStdString() << ": " << name.toStdString();
            // An error with no words of its own shows the kind's.
            EXPECT_EQ(DeskError::of(kind, QString()).text(**catalogue), deskErrorKindText(kind, **catalogue))
                << language.toStdString() << ": " << name.toStdString();
        }
    }
}

TEST(DeskErrorKinds, EachKindHasANameOfItsOwnAndAGroup) {
    std::set<QString> names;
    for (const DeskErrorKind kind : deskErrorKinds()) {
        const QString name = deskErrorKindName(kind);
        EXPECT_FALSE(name.isEmpty());
        // insert() reports false for a name already in the set, and the message then shows which
        // name is shared.
        EXPECT_TRUE(names.insert(name).second) << name.toStdString();
        // The two groups must not overlap; a kind that is in neither passes.
        EXPECT_FALSE(isInvoiceProblem(kind) && isSendFailure(kind)) << name.toStdString();
    }
    EXPECT_EQ(names.size(), deskErrorKinds().size());
    EXPECT_EQ(deskErrorKindName(DeskErrorKind::sendNotDelivered), QStringLiteral("sendNotDelivered"));
    EXPECT_TRUE(isSendFailure(DeskErrorKind::sendAmountNotAbove0));
    EXPECT_TRUE(isSendFailure(DeskErrorKind::sendNotDelivered));
    EXPECT_FALSE(isSendFailure(DeskErrorKind::locked));
    EXPECT_TRUE(isInvoiceProblem(DeskErrorKind::expired));
    EXPECT_FALSE(isInvoiceProblem(DeskErrorKind::wrongPassword));
}

// logText() gives the fixed words of sendTexts, while text() takes them from the catalogue passed
// in. One error thus serves the log and the page without being made twice.
TEST(DeskErrorKinds, ARefusalCarriesItsCatalogueWordsFromWhereItIsMade) {
    auto de = AppLocalizations::lookup(QStringLiteral("de"));
    ASSERT_TRUE(de);
    SendRequest zero;
    zero.amount = 0;
    const auto refused = sendRefusal(zero, SendTor{});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, DeskErrorKind::sendAmountNotAbove0);
    EXPECT_EQ(refused->logText(), sendTexts::amountNotAbove0);
    EXPECT_EQ(refused->text(**de), (*de)->deskErrAmountNotAbove0());
    const DeskError kept = sendNotDelivered(TxMethod::http);
    EXPECT_EQ(kept.logText(), sendTexts::recipientNoAnswerWaits);
    EXPECT_EQ(kept.text(**de), (*de)->deskErrRecipientNoAnswerWaits());
    // Shows that the catalogue has words of its own: if it merely repeated the log's text, the
    // comparison above would still pass.
    EXPECT_NE(kept.text(**de), kept.logText());
    // The same kind is worded by method: over http the text is recipientNoAnswerWaits, over
    // murabox it is notDelivered.
    EXPECT_EQ(sendNotDelivered(TxMethod::murabox).logText(), sendTexts::notDelivered);
}

TEST(SendOutcomeFace, ShowsTheFailuresKindAndItsTextInThePagesLanguage) {
    auto de = AppLocalizations::lookup(QStringLiteral("de"));
    ASSERT_TRUE(de);
    // Takes the catalogue as a raw pointer below. Being declared after de, it is destroyed first
    // and does not outlive what it points to.
    transfer::SendOutcome outcome;
    EXPECT_EQ(outcome.failureKind(), QString());
    EXPECT_EQ(outcome.failureText(), QString());

    struct Case {
        const char* what;
        DeskError failure;
        QString kind;
        bool inActivity;
    };
    const Case cases[] = {
        {"kept in Activity", sendNotDelivered(TxMethod::tor), QStringLiteral("sendNotDelivered"), true},
        {"refused before anything was made",
         DeskError::keyed(DeskErrorKind::sendTorOff, &AppLocalizations::deskErrTorOffSend),
         QStringLiteral("sendTorOff"), false},
        {"in the wallet's own English words", DeskError::of(DeskErrorKind::sendFailed, QStringLiteral("core says no")),
         QStringLiteral("sendFailed"), false},
    };
    for (const Case& c : cases) {
        // Without a catalogue the page falls back to English. Setting German afterwards must
        // change the text with no second call of failed(), so the words have to follow the
        // catalogue of the moment.
        outcome.setL10n(nullptr);
        outcome.failed(c.failure);
        // Read by property name, the way QML does, so a renamed property fails here even if the
        // getter still works.
        EXPECT_EQ(outcome.property("failureKind").toString(), c.kind) << c.what;
        EXPECT_EQ(outcome.property("failureText").toString(), c.failure.text(AppLocalizations::english())) << c.what;
        EXPECT_EQ(outcome.property("failureInActivity").toBool(), c.inActivity) << c.what;
        outcome.setL10n(de->get());
        EXPECT_EQ(outcome.property("failureText").toString(), c.failure.text(**de)) << c.what;
    }
    outcome.setL10n(nullptr);
    outcome.edited();
    EXPECT_EQ(outcome.failureKind(), QString()) << "an edit clears the failure";
}
