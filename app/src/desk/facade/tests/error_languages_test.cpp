// Every failure a view shows is told in the window's language: the text of
// each failure kind, of each wallet error, of a pairing that failed and of
// Tor that cannot start is the catalogue's in German and in Polish, and no
// English word of the failure's log text reaches it.
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include "desk_errors.hpp"
#include "l10n/app_localizations.h"
#include "records/pairing_models.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;

namespace {

/// Words the languages share: names and the loanwords the catalogues keep.
const QSet<QString>& sharedWords() {
    // The set is built on the first call and then shared by every check in this file. Its entries
    // are lower case because englishWordsIn lowers each word before looking it up, so an entry
    // with a capital letter would never match. A word added here is no longer reported in any
    // language, so add one only when the translations really keep it.
    static const QSet<QString> words{
        QStringLiteral("wallet"),   QStringLiteral("wallets"), QStringLiteral("mura"),    QStringLiteral("murabox"),
        QStringLiteral("node"),     QStringLiteral("onion"),   QStringLiteral("offline"), QStringLiteral("coins"),
        QStringLiteral("outputs"),  QStringLiteral("http"),    QStringLiteral("https"),   QStringLiteral("relay"),
        QStringLiteral("razo"),     QStringLiteral("desktop"), QStringLiteral("mobile"),  QStringLiteral("macos"),
        QStringLiteral("keychain"), QStringLiteral("phrase"),  QStringLiteral("version"), QStringLiteral("server"),
        QStringLiteral("block"),    QStringLiteral("link"),    QStringLiteral("name"),    QStringLiteral("folder"),
    };
    return words;
}

/// The English words of `english` (four letters or more, names aside) that `shown` holds.
QStringList englishWordsIn(const QString& shown, const QString& english) {
    // Words are runs of ASCII letters: digits, underscores and punctuation end a run, and a run of
    // three letters or fewer is dropped. From "settings.toml is not loaded yet" this takes
    // "settings", "toml" and "loaded"; "is", "not" and "yet" are too short to tell one language
    // from another.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{4,}"));
    QStringList found;
    for (auto it = word.globalMatch(english); it.hasNext();) {
        const QString w = it.next().captured(0);
        if (sharedWords().contains(w.toLower())) continue;
        // The word has to stand whole in the shown text, in any case: "file" is found in "File not
        // written" but not inside "profile". The pattern is built anew for each word, since the
        // word itself is part of it.
        const QRegularExpression whole(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(w)),
                                       QRegularExpression::CaseInsensitiveOption);
        // The words come back in the order of the English text, so a failed comparison with the
        // empty list prints exactly which words leaked into the translation. An empty log text
        // gives an empty list and so passes.
        if (whole.match(shown).hasMatch()) found << w;
    }
    return found;
}

/// The window languages other than English.
std::vector<std::unique_ptr<AppLocalizations>> otherLanguages() {
    // Each catalogue is owned by the vector, and the loops borrow it as `*c`. The tests keep the
    // vector in a local for as long as they use the catalogues.
    std::vector<std::unique_ptr<AppLocalizations>> out;
    for (const QString& code : AppLocalizations::supportedLanguages()) {
        if (code == QLatin1String("en")) continue;
        auto c = AppLocalizations::lookup(code);
        // A language whose lookup gives nothing is left out, so the vector may be shorter than the
        // list of languages. Tests that must not miss one compare its size with
        // supportedLanguages().size() - 1, the one being English.
        if (c) out.push_back(std::move(*c));
    }
    return out;
}

/// The core's own English words, as a core error carries them.
const QString kCoreWords = QStringLiteral("quota exceeded while frobnicating the ledger\nsecond line");

}  // namespace

TEST(FailureLanguages, EveryKindShowsTheCataloguesWordsNeverTheEnglishMessage) {
    const auto languages = otherLanguages();
    // Without this check a catalogue that does not load would shorten the loop below, or empty it,
    // and the test would pass without having looked at that language.
    ASSERT_EQ(languages.size(), std::size_t(AppLocalizations::supportedLanguages().size() - 1));
    // Made with English words only, as a backend without the catalogue makes it: a view shows the kind's words.
    const QString log = QStringLiteral("backend refused quietly because reasons");
    for (const auto& c : languages) {
        for (const DeskErrorKind kind : deskErrorKinds()) {
            // Language and kind are put in front of each failure message, because the same
            // expectations run for every pair of the two and a bare line number would not tell
            // which pair failed.
            const std::string what = c->localeName().toStdString() + ": " + deskErrorKindName(kind).toStdString();
            const DeskError english = DeskError::of(kind, log);
            const QString shown = english.text(*c);
            // The error was given words of its own, yet the view's text has to come from its kind
            // alone. The next two checks cover both ends of that rule: none of the given words are
            // shown, and all of them stay in the log text.
            EXPECT_EQ(shown, deskErrorKindText(kind, *c)) << what;
            EXPECT_EQ(englishWordsIn(shown, log), QStringList()) << what;
            EXPECT_EQ(english.logText(), log) << what << ": the log keeps the English";
            // Made with the catalogue: the same words, and none of its English.
            const DeskError keyed =
                DeskError::l10n(kind, [kind](const AppLocalizations& l) { return deskErrorKindText(kind, l); });
            EXPECT_EQ(keyed.text(*c), deskErrorKindText(kind, *c)) << what;
            // An error made from a catalogue function has no separate log words: its log text is
            // the same function called on the English catalogue, and its shown text the same
            // function called on the window's catalogue.
            EXPECT_EQ(keyed.logText(), deskErrorKindText(kind, AppLocalizations::english())) << what;
            EXPECT_EQ(englishWordsIn(keyed.text(*c), keyed.logText()), QStringList()) << what;
        }
    }
}

TEST(FailureLanguages, EveryWalletErrorIsToldInTheWindowsLanguageWithoutTheCoresWords) {
    using K = core::WalletErrorKind;
    const auto languages = otherLanguages();
    ASSERT_EQ(languages.size(), std::size_t(AppLocalizations::supportedLanguages().size() - 1));
    // The kinds are walked by number, from 0 to implausibleNodeData, which the loop takes as the
    // last one. A kind placed after it in the enum would not be visited until this bound is moved
    // along.
    for (int k = 0; k <= static_cast<int>(K::implausibleNodeData); ++k) {
        const auto kind = static_cast<K>(k);
        // The error takes the path a real one takes: the core's error is wrapped as an app error
        // and then turned into a desk error. The made-up core words have no place in any
        // catalogue, so finding one of them in the shown text proves a leak.
        const DeskError e = deskError(core::AppError::of(core::WalletError{kind, kCoreWords}));
        for (const auto& c : languages) {
            const std::string what =
                c->localeName().toStdString() + ": " + core::walletErrorKindName(kind).toStdString();
            const QString shown = e.text(*c);
            // A kind that has no text in some language would pass both word checks below, since
            // blank text holds no English word. This line is what catches it.
            EXPECT_FALSE(shown.trimmed().isEmpty()) << what;
            EXPECT_EQ(englishWordsIn(shown, kCoreWords), QStringList()) << what;
            // The check before this one bars the core's words; this one bars the app's own English
            // for the same kind, which the log text may hold instead of the core's words or beside
            // them.
            EXPECT_EQ(englishWordsIn(shown, e.logText()), QStringList()) << what << ": " << shown.toStdString();
        }
    }
    // The log line keeps the core's words, in English.
    const DeskError other = deskError(core::AppError::of(core::WalletError{K::other, kCoreWords}));
    // kCoreWords has two lines, and the log text ends at the line break: "second line" is dropped,
    // so one error stays one line in the log.
    EXPECT_EQ(other.logText(), QStringLiteral("quota exceeded while frobnicating the ledger"));
    // An error of the io kind gets a prefix in front of the core's message, unlike the kind
    // `other` above, whose message stands alone: "no space" becomes "Disk error: no space".
    EXPECT_EQ(deskError(core::AppError::of(core::WalletError{K::io, QStringLiteral("no space")})).logText(),
              QStringLiteral("Disk error: no space"));
}

TEST(FailureLanguages, APairingFailureIsToldByItsTextNeverByItsName) {
    const auto languages = otherLanguages();
    // The failures are listed by hand, not walked by number as in the wallet error test, so one
    // that is missing from this list is not covered here.
    const core::PairingFailure failures[] = {
        core::PairingFailure::relayUnreachable, core::PairingFailure::noAnswer, core::PairingFailure::expired,
        core::PairingFailure::relaysBlocked,    core::PairingFailure::invalid,
    };
    for (const auto failure : failures) {
        const QString name = core::pairingFailureName(failure);
        const DeskError e = deskError(core::AppError::of(core::pairingError(failure)));
        // The name is the identifier used in code. If it were passed through as the message, the
        // log and the window would both show it, so the log is checked here and each language
        // below.
        EXPECT_NE(e.logText(), name) << name.toStdString();
        for (const auto& c : languages) {
            const QString shown = e.text(*c);
            // The search ignores case and also finds the name inside a longer word, which is
            // stricter than englishWordsIn with its whole words.
            EXPECT_FALSE(shown.contains(name, Qt::CaseInsensitive))
                << name.toStdString() << ": " << shown.toStdString();
            EXPECT_EQ(englishWordsIn(shown, e.logText()), QStringList()) << name.toStdString();
        }
    }
    auto de = AppLocalizations::lookup(QStringLiteral("de"));
    ASSERT_TRUE(de);
    // One failure is pinned to its catalogue entry. The loop above would also accept a wrong but
    // translated text; this shows that relayUnreachable is told by its own title.
    EXPECT_EQ(deskError(core::AppError::of(core::pairingError(core::PairingFailure::relayUnreachable))).text(**de),
              (*de)->pairRelayUnreachableTitle());
}

TEST(FailureLanguages, TorFailuresAreTheCataloguesInEachLanguage) {
    using F = korvo::bridge::TorFailureKind;
    // The table pairs each failure with the catalogue entry expected for it. Several failures
    // share an entry: publish, keys and listener all end as an onion address that was not
    // published, and an unknown failure (nullopt) reads like a stopped Tor. The entry is a pointer
    // to a member function, so it can be called on any catalogue.
    const std::pair<std::optional<F>, QString (AppLocalizations::*)() const> cases[] = {
        {F::missing, &AppLocalizations::deskErrTorMissing},
        {F::network, &AppLocalizations::deskErrTorNetwork},
        {F::clock, &AppLocalizations::deskErrTorClock},
        {F::publish, &AppLocalizations::deskErrOnionNotPublished},
        {F::keys, &AppLocalizations::deskErrOnionNotPublished},
        {F::listener, &AppLocalizations::deskErrOnionNotPublished},
        {F::start, &AppLocalizations::deskErrTorStart},
        {F::stopped, &AppLocalizations::deskErrTorStopped},
        {std::nullopt, &AppLocalizations::deskErrTorStopped},
    };
    const auto languages = otherLanguages();
    for (const auto& [failure, key] : cases) {
        // The same failure is asked for in two ways: a DeskText that is put into a language later,
        // and torFailureText, which gives the words at once. Both have to agree with the table, or
        // two views could tell one failure differently.
        const DeskText line = torFailureLine(failure);
        EXPECT_EQ(line.logText(), (AppLocalizations::english().*key)());
        for (const auto& c : languages) {
            EXPECT_EQ(torFailureText(*c, failure), (c.get()->*key)()) << c->localeName().toStdString();
            EXPECT_EQ(line.in(*c), (c.get()->*key)()) << c->localeName().toStdString();
            EXPECT_EQ(englishWordsIn(line.in(*c), line.logText()), QStringList()) << line.logText().toStdString();
        }
    }
}

TEST(FailureLanguages, TheBackendsReasonsReadInTheirOwnWordsInEachLanguage) {
    using L = AppLocalizations;
    using RK = core::RegistryError::Kind;
    // Builds a registry error the way the core hands it over, a kind plus an English sentence, and
    // passes it through listError. The sentences in the table are sample words for the log; the
    // expected text follows from the kind.
    const auto registry = [](RK kind, const char* english) {
        return listError(core::RegistryError{kind, QString::fromUtf8(english), {}});
    };
    // Each row holds a finished error and the catalogue entry it should show. The rows are made
    // through different helpers, so the test covers the path from each helper to the window and
    // not just the catalogue.
    const std::pair<DeskError, DeskError::Key> cases[] = {
        {settingsNotSaved(QStringLiteral("settings.toml could not be replaced: permission denied")),
         &L::deskErrSettingsNotSaved},
        {settingsNotRead(QStringLiteral("settings.toml is not loaded yet")), &L::deskErrSettingsNotRead},
        {registry(RK::nameMarks, "a wallet name cannot hold control or direction characters"),
         &L::deskErrWalletNameMarks},
        {registry(RK::nameLength, "a wallet name is 1 to 32 characters"), &L::deskErrWalletNameLength},
        {registry(RK::unsafePath, "Spending is behind a link"), &L::deskErrWalletFolderUnsafe},
        {registry(RK::registry, "wallets.json could not be read (damaged)"), &L::deskErrListNotChanged},
        {registry(RK::fileSystem, "could not make the folder: permission denied"), &L::deskErrDisk},
        {deskFailure(refusals::notPosted), &L::deskErrNotPosted},
        {DeskError::keyed(DeskErrorKind::locked, &L::deskErrWalletFolderGone), &L::deskErrWalletFolderGone},
    };
    const auto languages = otherLanguages();
    ASSERT_EQ(languages.size(), std::size_t(AppLocalizations::supportedLanguages().size() - 1));
    for (const auto& [error, key] : cases) {
        const std::string what = error.logText().toStdString();
        for (const auto& c : languages) {
            // `key` is called on the language under test, so the expected text is read from the
            // catalogue and not written here; rewording a translation does not break the test.
            EXPECT_EQ(error.text(*c), (c.get()->*key)()) << c->localeName().toStdString() << ": " << what;
            EXPECT_EQ(englishWordsIn(error.text(*c), error.logText()), QStringList()) << what;
        }
    }
}

// A slate file or a request's response the core could not write on a full
// disk: the window says nothing was sent because the disk is full, with the
// folder, in its language; any other file it could not write stays a disk
// error there. The core's words reach only the log.
TEST(FailureLanguages, AFullDiskIsToldAsNothingSentInEachLanguage) {
    const QString folder = QStringLiteral("/home/user/Slates");
    // The message goes through mapKorvoError, as a failure from the bridge does, because that
    // mapping is where the refusal is set. Filling in an AppError by hand would skip the step
    // under test.
    const auto bridged = [](const char* message) {
        korvo::bridge::WalletError e;
        e.kind = korvo::bridge::WalletErrorKind::transportFailed;
        e.message = message;
        return core::AppError::of(core::mapKorvoError(e));
    };
    // Both messages hold "the disk is full" but differ in the first words (sent, paid) and in the
    // system's reason at the end (no space left, quota exceeded). Both have to come out as the
    // same refusal.
    const core::AppError full[] = {
        bridged("nothing was sent: the disk is full: could not sync the slate file: No space left on device"),
        bridged("nothing was paid: the disk is full: could not write the slate file: Disk quota exceeded"),
    };
    // This failure is about writing the slate file too, but its message does not say that the disk
    // is full. It must keep refusal `none`, or every failed write would be told as a full disk.
    const core::AppError other =
        bridged("nothing was sent: the slate file could not be written: could not create the slate file");
    for (const auto& error : full) {
        EXPECT_EQ(error.wallet.refusal, core::WalletRefusal::diskFull);
        const DeskError e = fileNotWritten(error, folder);
        EXPECT_EQ(e.logText(), AppLocalizations::english().deskErrDiskFull(folder));
        for (const auto& c : otherLanguages()) {
            EXPECT_EQ(e.text(*c), c->deskErrDiskFull(folder)) << c->localeName().toStdString();
            // Shows that the two catalogue entries differ in each language. If a translation gave
            // both the same words, the comparison above would pass while the user could not tell a
            // full disk from another disk error.
            EXPECT_NE(e.text(*c), c->deskErrDiskDetail(folder)) << c->localeName().toStdString();
            EXPECT_EQ(englishWordsIn(e.text(*c), error.wallet.message), QStringList()) << c->localeName().toStdString();
        }
    }
    EXPECT_EQ(other.wallet.refusal, core::WalletRefusal::none);
    // With refusal `none` the same function picks the general disk text, still with the folder in
    // it. The folder comes from the caller and not from the core's message.
    EXPECT_EQ(fileNotWritten(other, folder).logText(), AppLocalizations::english().deskErrDiskDetail(folder));
}
