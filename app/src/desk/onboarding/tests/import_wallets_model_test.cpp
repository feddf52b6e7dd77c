// The import page's model over a small fake of the older-wallets capability:
// the list and its ticks, the check with a wallet in use, the password rules
// of the import, the report's relay choice and stopping the import.
#include <QSignalSpy>
#include <QtTest>

#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "fake_capabilities.hpp"
#include "import_wallets_model.hpp"
#include "l10n/app_localizations.h"

using namespace korvo::app::desk;
using namespace korvo::app::desk::onboarding;

namespace {

/// A line in the same words in every language.
DeskText line(const QString& words) {
    // The callable ignores the localizations it is given, so comparisons against these words hold
    // whatever language the model asks for. The words are captured by value and can outlive the
    // argument.
    return DeskText([words](const AppLocalizations&) { return words; });
}
// Keeps absence apart from an empty text: a wallet without a refusal must carry no line at all,
// not a line that says nothing.
std::optional<DeskText> line(const std::optional<QString>& words) {
    return words ? std::optional<DeskText>(line(*words)) : std::nullopt;
}

// Everything but the two notes follows from the id, so old("a") gives "Wallet a" in
// "/home/u/.mura/a". Calling it twice with one id gives the same wallet twice, which the duplicate
// test relies on.
OldWallet old(const char* id, std::optional<QString> refusal = {}, std::optional<QString> same = {}) {
    OldWallet w;
    w.id = QString::fromLatin1(id);
    w.name = QStringLiteral("Wallet ") + w.id;
    w.folder = QStringLiteral("/home/u/.mura/") + w.id;
    w.group = OldWalletGroup::cli;
    w.refusal = line(refusal);
    w.sameWallet = line(same);
    return w;
}

/// Answers as the test sets it and records what it was asked.
class ScriptedOlderWallets : public OlderWalletsApi {
  public:
    std::vector<OldWallet> found;
    std::optional<FolderFind> picked;
    // Read with operator[], so an id the test did not set gets a value-initialized entry. The
    // tests here that go past the choice of wallets therefore fill in each listed id first.
    std::map<QString, OldWalletUse> use;
    /// Per wallet: the failures its next imports give, in turn; then a success.
    std::map<QString, std::vector<DeskError>> failures;
    bool relayFails{false};
    // Ids are added before a scripted failure is looked up, so refused attempts are recorded as
    // well as successful ones.
    QStringList imports;
    int cancels{0};

    DeskTask<std::vector<OldWallet>> findOldWallets() override { co_return found; }
    DeskTask<std::optional<FolderFind>> pickFolder() override { co_return picked; }
    DeskTask<OldWalletUse> checkOldWallet(QString id) override { co_return use[id]; }
    DeskTask<ImportedWallet> importOldWallet(QString id, std::optional<QString> newPassword, QString) override {
        imports << id;
        // The reference matters: taking the front entry off must shorten the stored script, so
        // that the next attempt moves on to the following answer. A wallet with no script gets an
        // empty list here, which means success.
        if (auto& f = failures[id]; !f.empty()) {
            // Copied out before the erase, which would otherwise leave nothing valid to return.
            DeskError e = f.front();
            f.erase(f.begin());
            co_return std::unexpected(e);
        }
        ImportedWallet w;
        // The new wallet's id differs from the old one, "a" becoming "new-a". Relay choices and
        // the unlock page take the new id, while rows are still looked up by the old one.
        w.id = QStringLiteral("new-") + id;
        w.name = id;
        w.proofs = {{line(QStringLiteral("Seed read")), true}};
        w.oldRelay = QStringLiteral("old.relay.example");
        w.currentRelay = QStringLiteral("app.relay.example");
        // Mirrors whether the model passed a new password, so a test can see in the row which call
        // was made.
        w.passwordChanged = newPassword.has_value();
        co_return w;
    }
    DeskTask<void> cancelImport() override {
        ++cancels;
        co_return DeskResult<void>{};
    }
    DeskTask<void> keepOldRelay(QString, bool) override {
        if (relayFails) co_return std::unexpected(toldAs(QStringLiteral("settings not written")));
        co_return DeskResult<void>{};
    }
};

// The model gets raw pointers to the controller and the navigation. Members are destroyed in
// reverse order, so the model goes first; keep it declared last.
struct Run {
    std::shared_ptr<ScriptedOlderWallets> older = std::make_shared<ScriptedOlderWallets>();
    DeskWalletApiPtr api;
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<DeskNav> nav;
    std::unique_ptr<ImportWalletsModel> vm;

    // The script is filled before the model exists, because the first search runs inside the
    // settle() at the end. A finished Run thus already stands at "found", or at "none" for an
    // empty list.
    explicit Run(std::vector<OldWallet> found) {
        older->found = std::move(found);
        fakes::Overrides own;
        own.olderWallets = &fakes::kept(own, older);
        api = fakes::fakePort(std::move(own));
        auto providers = std::make_shared<DeskProviders>();
        providers->api = api;
        controller = std::make_unique<DeskController>(providers);
        // Starting at welcome and then going to the import page puts a page underneath, which
        // cancelling leads back to.
        nav = std::make_unique<DeskNav>(DeskRoute::welcome);
        nav->go(DeskRoute::importWallets);
        vm = std::make_unique<ImportWalletsModel>();
        vm->setController(controller.get());
        vm->setNav(nav.get());
        settle();
    }
    // Several rounds, because handling one event can queue the next, as when a coroutine resumes.
    // A longer chain of awaits would need more rounds.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Looks a row up by the old wallet's id. An unknown id gives an empty map, whose values read
    // as false or as empty text.
    QVariantMap row(const QString& id) const {
        for (const auto& v : vm->wallets())
            if (v.toMap().value(QStringLiteral("id")).toString() == id) return v.toMap();
        return {};
    }
};

}  // namespace

class ImportWalletsModelTest : public QObject {
    Q_OBJECT
  private slots:
    void foundWalletsAreListedOnceAndTickedWhenImportable() {
        // Four wallets, with "a" given twice, make three rows. The plain one starts ticked; the
        // refused one and the copy of another wallet start unticked, but for different reasons, as
        // the later ticks show.
        Run r({old("a"), old("b", QStringLiteral("This is a test wallet and can’t be imported.")),
               old("c", std::nullopt, QStringLiteral("Same wallet as a")), old("a")});
        QCOMPARE(r.vm->step(), QStringLiteral("found"));
        QCOMPARE(r.vm->wallets().size(), 3);
        QCOMPARE(r.row("a").value("ticked").toBool(), true);
        QCOMPARE(r.row("b").value("ticked").toBool(), false);
        QCOMPARE(r.row("c").value("ticked").toBool(), false);
        r.vm->setTicked(QStringLiteral("b"), true);  // never tickable
        r.vm->setTicked(QStringLiteral("c"), true);  // a second copy may be
        r.vm->next();
        QCOMPARE(r.vm->step(), QStringLiteral("choose"));
        // "a" from the start and "c" by hand. The tick on "b" was ignored.
        QCOMPARE(r.vm->chosenCount(), 2);
        r.vm->setTicked(QStringLiteral("a"), false);
        r.vm->setTicked(QStringLiteral("c"), false);
        QVERIFY(!r.vm->canContinue());
        r.vm->back();
        QCOMPARE(r.vm->step(), QStringLiteral("found"));
    }

    void nothingFoundThenAPickedFolderAddsItsWallets() {
        Run r({});
        QCOMPARE(r.vm->step(), QStringLiteral("none"));
        QVERIFY(!r.vm->canContinue());
        // The answer is set after the model was built, since the script is read at the time of the
        // pick. The empty page then becomes a list.
        r.older->picked = FolderFind{{old("p")}, std::nullopt};
        r.vm->pickFolder();
        r.settle();
        QCOMPARE(r.vm->step(), QStringLiteral("found"));
        // The same wallet comes back, now with a message: the row count must stay at one, while
        // the message is still shown.
        r.older->picked = FolderFind{{old("p")}, line(QStringLiteral("Blockchain data, not a wallet."))};
        r.vm->pickFolder();
        r.settle();
        QCOMPARE(r.vm->wallets().size(), 1);
        QCOMPARE(r.vm->pickMessage(), QStringLiteral("Blockchain data, not a wallet."));
    }

    void aWalletInUseHoldsTheCheckUntilItIsSkipped() {
        Run r({old("a"), old("b"), old("c")});
        r.older->use = {{QStringLiteral("a"), OldWalletUse::free},
                        {QStringLiteral("b"), OldWalletUse::inUse},
                        {QStringLiteral("c"), OldWalletUse::unknown}};
        // The first call goes from the found list to the choice, the second starts the check,
        // whose answers need the settle() that follows.
        r.vm->next();
        r.vm->next();
        r.settle();
        QCOMPARE(r.vm->step(), QStringLiteral("check"));
        QVERIFY(r.vm->inUse());
        QVERIFY(!r.vm->canContinue());
        // One wallet in use is enough to hold the step. Skipping it leaves "a" (free) and "c"
        // (unknown), and an unknown answer does not block.
        r.vm->skipInUse(QStringLiteral("b"));
        QVERIFY(r.vm->canContinue());
        r.vm->next();
        QCOMPARE(r.vm->step(), QStringLiteral("import"));
        QCOMPARE(r.vm->toImportCount(), 2);  // free and unknown
        QCOMPARE(r.vm->currentId(), QStringLiteral("a"));
        // A skipped wallet has no import state, while "c" waits its turn behind the current "a".
        QCOMPARE(r.row("b").value("state").toString(), QString());
        QCOMPARE(r.row("c").value("state").toString(), QStringLiteral("waiting"));
    }

    void passwordsAreCheckedBeforeTheImportIsAsked() {
        Run r({old("a"), old("b")});
        r.older->use = {{QStringLiteral("a"), OldWalletUse::free}, {QStringLiteral("b"), OldWalletUse::free}};
        r.vm->next();
        r.vm->next();
        r.settle();
        QCOMPARE(r.vm->step(), QStringLiteral("import"));  // nothing in use: on by itself
        struct Case {
            QString oldPw, newPw, repeat, key;
        };
        // Each case passes the rules before it and fails on the next one: no old password, then a
        // new one of 7 characters, then one of 8 whose repeat differs in the last digit. A changed
        // order of the checks would show as a wrong key.
        const std::vector<Case> refused{
            {QString(), QString(), QString(), QStringLiteral("deskErrEnterOldPassword")},
            {QStringLiteral("abc"), QStringLiteral("1234567"), QStringLiteral("1234567"),
             QStringLiteral("deskOnbImportNewShort")},
            {QStringLiteral("abc"), QStringLiteral("12345678"), QStringLiteral("12345679"),
             QStringLiteral("deskOnbImportNewDiffer")},
        };
        for (const auto& c : refused) {
            r.vm->importCurrent(c.oldPw, c.newPw, c.repeat);
            QCOMPARE(r.vm->errorKey(), c.key);
        }
        // The refusals came from the model itself; no attempt reached the capability.
        QVERIFY(r.older->imports.isEmpty());
        QVERIFY(r.vm->shortOld(QStringLiteral("abc")));
        QVERIFY(!r.vm->shortOld(QStringLiteral("long enough")));

        // A long old password the wallet still finds too short: the new-password fields come up.
        DeskError e = toldAs(QStringLiteral("The old password is short. Choose a new one of at least 8 characters."));
        // The failure was built from its text, so the kind that asks for a new password is set
        // separately.
        e.kind = DeskErrorKind::newPasswordNeeded;
        // One scripted failure: the first import of "a" takes it, and the second finds the script
        // empty and succeeds.
        r.older->failures[QStringLiteral("a")] = {e};
        r.vm->importCurrent(QStringLiteral("long enough"), QString(), QString());
        r.settle();
        QVERIFY(r.vm->needNew());
        // The same password was long enough a few lines earlier. The wallet's answer now overrides
        // the model's own length rule.
        QVERIFY(r.vm->shortOld(QStringLiteral("long enough")));
        QCOMPARE(r.vm->errorIn(nullptr), e.text(AppLocalizations::english()));
        QCOMPARE(r.vm->currentId(), QStringLiteral("a"));
        r.vm->importCurrent(QStringLiteral("long enough"), QStringLiteral("new password"),
                            QStringLiteral("new password"));
        r.settle();
        QCOMPARE(r.vm->importedCount(), 1);
        QVERIFY(!r.vm->needNew());
        QVERIFY(!r.vm->hasError());
        QCOMPARE(r.row("a").value("newPassword").toBool(), true);
        QCOMPARE(r.vm->currentId(), QStringLiteral("b"));
        // With one wallet imported, going back is no longer offered.
        QVERIFY(!r.vm->canBack());
        // Skipping "b", the last one waiting, leaves no current wallet, and that allows the step
        // to be left.
        r.vm->skipCurrent();
        QCOMPARE(r.vm->currentId(), QString());
        QVERIFY(r.vm->canContinue());
        r.vm->next();
        QCOMPARE(r.vm->step(), QStringLiteral("done"));
        // The text given here travels with the navigation and comes out as the unlock page's
        // notice, next to the new wallet's id.
        r.vm->next(QStringLiteral("Wallet imported."));
        r.settle();
        QCOMPARE(r.nav->current(), DeskRoute::unlock);
        QCOMPARE(r.nav->arg().toMap().value("walletId").toString(), QStringLiteral("new-a"));
        QCOMPARE(r.nav->arg().toMap().value("notice").toString(), QStringLiteral("Wallet imported."));
        // Two attempts for "a", the scripted failure and the success. The three refused entries
        // and the skipped "b" add nothing.
        QCOMPARE(r.older->imports, (QStringList{"a", "a"}));
    }

    void aFailedRelayChoiceIsUndone() {
        Run r({old("a")});
        r.older->use = {{QStringLiteral("a"), OldWalletUse::free}};
        r.vm->next();
        r.vm->next();
        r.settle();
        r.vm->importCurrent(QStringLiteral("long enough"), QString(), QString());
        r.settle();
        QCOMPARE(r.row("a").value("keepRelay").toBool(), true);
        r.older->relayFails = true;
        QSignalSpy toasts(r.vm.get(), &ImportWalletsModel::toast);
        // The choice names the new wallet's id, the row below the old one's. When storing fails,
        // the row must return to true and a single toast tells of it.
        r.vm->chooseRelay(QStringLiteral("new-a"), false);
        r.settle();
        QCOMPARE(r.row("a").value("keepRelay").toBool(), true);
        QCOMPARE(toasts.count(), 1);
        r.older->relayFails = false;
        r.vm->chooseRelay(QStringLiteral("new-a"), false);
        r.settle();
        QCOMPARE(r.row("a").value("keepRelay").toBool(), false);
    }

    void stoppingAsksOnlyOnceSomethingWasImported() {
        {
            Run r({old("a")});
            // One step in, with nothing imported: cancel() leaves at once, without asking and
            // without calling the capability. The inner scope ends this run before the next one
            // starts.
            r.vm->next();
            QSignalSpy asks(r.vm.get(), &ImportWalletsModel::askStop);
            r.vm->cancel();
            QCOMPARE(asks.count(), 0);
            QCOMPARE(r.older->cancels, 0);
            QCOMPARE(r.nav->current(), DeskRoute::welcome);
        }
        Run r({old("a"), old("b")});
        r.older->use = {{QStringLiteral("a"), OldWalletUse::free}, {QStringLiteral("b"), OldWalletUse::free}};
        r.vm->next();
        r.vm->next();
        r.settle();
        // Imports "a" and leaves "b" waiting, so there is something to keep and something to stop.
        r.vm->importCurrent(QStringLiteral("long enough"), QString(), QString());
        r.settle();
        QSignalSpy asks(r.vm.get(), &ImportWalletsModel::askStop);
        // Now cancel() merely raises the question. The page and the import stay as they are until
        // stopImport() confirms it.
        r.vm->cancel();
        QCOMPARE(asks.count(), 1);
        QCOMPARE(r.older->cancels, 0);
        QCOMPARE(r.nav->current(), DeskRoute::importWallets);
        r.vm->stopImport();
        r.settle();
        QCOMPARE(r.older->cancels, 1);
        QCOMPARE(r.nav->current(), DeskRoute::welcome);
    }
};

// This main creates a QCoreApplication without a GUI, which is enough for events and coroutines.
// The .moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ImportWalletsModelTest)
#include "import_wallets_model_test.moc"
