// The wallet pages of the settings and their dialogs over a wallet list of
// the test's own: which removal the remove dialog offers and when it may
// start, what deleting asks for and where it ends, the password change's
// field messages and failures, the account page's label, auto-lock,
// remembered password and folders, and the wallets page's removed wallets.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "devices_fakes.hpp"
#include "fake_capabilities.hpp"
#include "file_chip.hpp"
#include "history_export_model.hpp"
#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"
#include "onb_parts.hpp"
#include "remove_wallet_model.hpp"
#include "settings/settings_globals.hpp"
#include "settings_account.hpp"
#include "settings_csv.hpp"
#include "settings_frame.hpp"
#include "settings_prefs.hpp"
#include "settings_test_support.hpp"
#include "settings_wallets.hpp"
#include "wallet_dialogs.hpp"

using namespace korvo::app::desk;
using namespace korvo::app::desk::onboarding;
namespace settings = korvo::app::settings;

namespace {

// The two ids share no character, so a log entry or list check for one wallet cannot match the
// other by accident.
const QString kMain = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kSecond = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");

// Leaves the entry's other fields at their defaults; `current` in particular is worked out by
// wallets() each time the list is asked for.
WalletEntry entryOf(const QString& id, const QString& name, const QString& path) {
    WalletEntry e;
    e.id = id;
    e.name = name;
    e.path = path;
    return e;
}

/// A wallet list held in memory: one wallet may be open, list removals keep
/// the entry for adding back, and every call that changes something is logged.
class ShelfWallets : public fakes::FakeWallets {
  public:
    // What wallets() reports. Tests also edit it directly, and a controller that has already
    // loaded the list learns of such an edit only when it loads again.
    std::vector<WalletEntry> listed;
    // Filled by list removals but not by deletions, so an empty vector after a removal shows that
    // the wallet was deleted and not just taken off the list.
    std::vector<WalletEntry> removedOnes;
    // Empty means locked. It holds an id and not a pointer, so once the open wallet's entry is
    // erased from `listed`, openEntry() finds nothing and account() answers as if locked.
    std::optional<QString> openId;
    /// The open wallet has no registry id (the single older wallet).
    bool noId{false};
    // One password for the whole list: checkPassword() and changePassword() compare with it
    // whichever wallet is meant.
    QString password{QStringLiteral("password1")};
    QSet<QString> remembered;
    // In call order. An entry is written before the outcome is decided, so a call that then fails
    // is logged too; a missing entry means the model never got as far as calling.
    QStringList calls;
    // The three prepared failures stay in force until the test resets them, and each returns
    // before its call has changed anything in the lists or the password.
    std::optional<DeskError> failRemove;
    std::optional<DeskError> failChange;
    std::optional<DeskError> failForget;

    // The open mark is set on a copy, so the stored entries never carry a stale one after lock()
    // or after a test changes `openId`.
    DeskTask<std::vector<WalletEntry>> wallets() override {
        auto out = listed;
        for (auto& w : out) w.current = openId && *openId == w.id;
        co_return out;
    }
    DeskTask<WalletAccount> account() override {
        const WalletEntry* e = openEntry();
        if (!e)
            co_return std::unexpected(DeskError::keyed(DeskErrorKind::locked, &AppLocalizations::deskErrWalletLocked));
        WalletAccount a;
        // With `noId` the account still has its name and folder but no id, which is how the models
        // tell a wallet outside the registry.
        if (!noId) a.id = e->id;
        a.name = e->name;
        a.folder = e->path;
        co_return a;
    }
    QString network() const override { return QStringLiteral("mainnet"); }
    // Clears the open wallet and nothing else: the list, the remembered ids and the password stay
    // as they were.
    DeskTask<void> lock() override {
        calls << QStringLiteral("lock");
        openId.reset();
        co_return DeskResult<void>();
    }
    // Just logs the choice. The wallet is not opened by it, so `openId` stays empty after a lock
    // followed by a select.
    DeskTask<void> selectWallet(QString id) override {
        calls << QStringLiteral("select ") + id;
        co_return DeskResult<void>();
    }
    DeskTask<bool> checkPassword(QString p) override { co_return p == password; }
    // The password is logged in brackets and not compared here, so a test can see what the model
    // passed on: a list removal without one ends in "list []". An id that is not in the list
    // changes nothing and still succeeds.
    DeskTask<void> removeWallet(QString id, WalletRemoval removal, QString given) override {
        const bool list = removal == WalletRemoval::list;
        calls << QStringLiteral("remove %1 %2 [%3]")
                     .arg(id, list ? QStringLiteral("list") : QStringLiteral("delete"), given);
        if (failRemove) co_return std::unexpected(*failRemove);
        // The entry has to be copied before the erase below, which would leave nothing to add
        // back.
        for (const auto& w : listed)
            if (w.id == id && list) removedOnes.push_back(w);
        std::erase_if(listed, [&](const WalletEntry& w) { return w.id == id; });
        remembered.remove(id);
        co_return DeskResult<void>();
    }
    // A copy: the task's promise moves from what it is given.
    DeskTask<std::vector<WalletEntry>> findRemoved() override { co_return std::vector<WalletEntry>(removedOnes); }
    // Works from `removedOnes` and needs the wallet's folder to exist on disk. On failure the
    // entry stays among the removed ones, so the page can go on listing it.
    DeskTask<void> addBack(QString id) override {
        calls << QStringLiteral("add back ") + id;
        const auto it =
            std::find_if(removedOnes.begin(), removedOnes.end(), [&](const WalletEntry& w) { return w.id == id; });
        if (it == removedOnes.end() || !QFileInfo(it->path).isDir())
            co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrFolderNotFound));
        // Copied into the list before the erase, because erasing makes the iterator invalid.
        listed.push_back(*it);
        removedOnes.erase(it);
        co_return DeskResult<void>();
    }
    // The old password is compared before `failChange` is looked at, so a prepared failure shows
    // only when the current password is right. A success also drops the open wallet from the
    // remembered ones, as a password stored earlier would no longer open it.
    DeskTask<void> changePassword(QString old, QString fresh) override {
        calls << QStringLiteral("change password");
        if (old != password)
            co_return std::unexpected(
                DeskError::keyed(DeskErrorKind::wrongPassword, &AppLocalizations::deskErrWrongPassword));
        if (failChange) co_return std::unexpected(*failChange);
        password = fresh;
        if (openId) remembered.remove(*openId);
        co_return DeskResult<void>();
    }
    DeskTask<void> renameWallet(QString id, QString name) override {
        calls << QStringLiteral("rename %1 %2").arg(id, name);
        for (QChar c : name)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                co_return std::unexpected(
                    DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletNameMarks));
        for (auto& w : listed)
            if (w.id == id) w.name = name;
        co_return DeskResult<void>();
    }
    DeskTask<bool> isRemembered(QString id) override { co_return remembered.contains(id); }
    DeskTask<void> forgetRemembered(QString id) override {
        if (failForget) co_return std::unexpected(*failForget);
        remembered.remove(id);
        co_return DeskResult<void>();
    }

  private:
    // The pointer goes into `listed`, so it must not be kept across a change of that vector.
    const WalletEntry* openEntry() const {
        for (const auto& w : listed)
            if (openId && w.id == *openId) return &w;
        return nullptr;
    }
};

/// A notice as the page raised it.
struct Notice {
    QString tone;
    QString title;
    QString text;
};

/// The wallet list of two wallets, "Main" open, over the demonstration's other capabilities.
struct Shelf {
    // Declared first and so destroyed last: the folders outlive every other member. The order
    // matters further down as well, since `prefs` is built from `nav` and must come after it.
    QTemporaryDir home;
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<ShelfWallets> wallets = std::make_shared<ShelfWallets>();
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<DeskNav> nav = std::make_unique<DeskNav>(DeskRoute::overview);
    std::unique_ptr<SettingsPrefsController> prefs = std::make_unique<SettingsPrefsController>(nav.get());
    std::shared_ptr<DeskProviders> providers = std::make_shared<DeskProviders>();

    // With `open` false nothing is open and only the list is loaded, because account() would
    // answer with the locked error. A failed load ends the program, as no check on a half-built
    // shelf would mean anything.
    explicit Shelf(bool open = true) {
        // Real folders are needed: addBack() and the folder checks of the pages look at the disk.
        QDir(home.path()).mkpath(QStringLiteral("main"));
        QDir(home.path()).mkpath(QStringLiteral("second"));
        wallets->listed = {entryOf(kMain, QStringLiteral("Main"), home.filePath(QStringLiteral("main"))),
                           entryOf(kSecond, QStringLiteral("Second"), home.filePath(QStringLiteral("second")))};
        if (open) wallets->openId = kMain;
        // The demonstration wallet supplies every capability except the wallet list, which is
        // swapped for the fake. The controller is made after this, once the port and the clock are
        // in the providers.
        auto demo = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
        providers->api = fakes::portWith(demo, &fakes::Overrides::wallets, wallets);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        if (open && !QCoro::waitFor(controller->refresh())) qFatal("the wallet does not load");
        if (!open && !QCoro::waitFor(controller->loadWallets())) qFatal("the list does not load");
    }
    // Builds a model the way the pages do, for any model type. The model gets plain pointers into
    // this shelf, so it must be destroyed first; declaring the shelf before the model in a test
    // takes care of that.
    template <typename M>
    std::unique_ptr<M> wired() {
        auto m = std::make_unique<M>();
        m->setController(controller.get());
        // Not every model navigates: the nav is handed over only where the type has a setNav(),
        // checked at compile time.
        if constexpr (requires { m->setNav(nav.get()); }) m->setNav(nav.get());
        m->setTexts(const_cast<AppLocalizations*>(&AppLocalizations::english()));
        return m;
    }
    // The id and the mode are set before start(), so the dialog's first choice is made from both.
    // An empty mode means the caller has stated no preference.
    std::unique_ptr<RemoveWalletModel> removeDialog(const QString& id, const QString& mode) {
        auto m = wired<RemoveWalletModel>();
        m->setWalletId(id);
        m->setMode(mode);
        m->start();
        return m;
    }
    // Looks at the fake's own list and not at the controller's state, so it tells what really
    // happened to the wallet even if the controller has not reloaded.
    bool listed(const QString& id) const {
        for (const auto& w : wallets->listed)
            if (w.id == id) return true;
        return false;
    }
};

/// Lets the awaited steps finish (the fakes answer at once).
void settle() {
    // Several rounds, because one finished await can queue the next. Nothing here waits for time
    // to pass, so a change that needs longer has to be checked with QTRY_COMPARE.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// The models' notice signals come in two shapes: tone, title and text, or just title and text. The
// shorter one gets the tone "ok" here, so tests can read both alike. A signal with fewer than two
// arguments must not be passed in.
std::vector<Notice> noticesOf(QSignalSpy& spy) {
    std::vector<Notice> out;
    for (const auto& args : spy) {
        if (args.size() == 3)
            out.push_back({args.at(0).toString(), args.at(1).toString(), args.at(2).toString()});
        else
            out.push_back({QStringLiteral("ok"), args.at(0).toString(), args.at(1).toString()});
    }
    return out;
}

}  // namespace

// Each slot builds its own shelf, so wallets and settings do not leak between tests. What they do
// share are the process-wide hooks: the folder opener, the program's pages and the installed
// device run. A test that sets one of these has to put it back before its locals go away.
class WalletPagesTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this once before the first test, so all of them start from the same shipped
    // settings.
    void initTestCase() { useShippedSettings(); }

    void removeDialogOffersTheRemovalsTheWalletAllows() {
        struct Case {
            const char* what;
            QString id;
            QString mode;
            QString choice;
            bool deleteOffered;
        };
        const std::vector<Case> cases{
            {"not open, no mode", kSecond, {}, QStringLiteral("list"), false},
            {"open, no mode: the user picks", kMain, {}, QString(), true},
            {"open, list mode", kMain, QStringLiteral("list"), QStringLiteral("list"), true},
            {"open, app mode", kMain, QStringLiteral("app"), QStringLiteral("delete"), true},
            {"open, everything", kMain, QStringLiteral("everything"), QStringLiteral("delete"), true},
            {"not open, everything", kSecond, QStringLiteral("everything"), QStringLiteral("list"), false},
        };
        // One shelf serves all the cases, as they only choose and never remove. Main is open and
        // Second is not, which is what decides whether deleting is offered.
        Shelf shelf;
        for (const auto& c : cases) {
            auto m = shelf.removeDialog(c.id, c.mode);
            QCOMPARE(m->choice(), c.choice);
            QCOMPARE(m->isOpen(), c.deleteOffered);
            // A list removal can start at once. Deleting cannot, even when the mode has already
            // chosen it, since the name, the password and the phrase tick are still missing.
            QCOMPARE(m->ready(), c.choice == QLatin1String("list"));
            // Choosing "delete" for a wallet that is not open has no effect. In the first row
            // Second starts on "list" and must still be on "list" afterwards, while for Main the
            // choice changes or stays "delete".
            m->choose(QStringLiteral("delete"));
            QCOMPARE(m->choice() == QLatin1String("delete"), c.deleteOffered || c.choice == QLatin1String("delete"));
        }
    }

    void deletingFromTheRemoveDialogNeedsTheNameThePasswordAndThePhrase() {
        Shelf shelf;
        auto m = shelf.removeDialog(kMain, {});
        QVERIFY(!m->ready());
        m->choose(QStringLiteral("delete"));
        // A wrong password on purpose: ready() asks only that something was typed, and the
        // password itself is checked when remove() runs.
        m->setPassword(QStringLiteral("nope"));
        m->setPhraseWritten(true);
        // Wrong case, one letter short and empty: the typed name has to match in full, capitals
        // included.
        for (const QString& typed : {QStringLiteral("main"), QStringLiteral("Mai"), QString()}) {
            m->setTypedName(typed);
            QVERIFY2(!m->ready(), qPrintable(typed));
        }
        // Spaces around the name are forgiven: "  Main " counts as "Main".
        m->setTypedName(QStringLiteral("  Main "));
        QVERIFY(m->nameOk());
        QVERIFY(m->ready());
        m->setPhraseWritten(false);
        QVERIFY(!m->ready());
        m->setPhraseWritten(true);

        // A wrong password deletes nothing and keeps the dialog.
        QSignalSpy closing(m.get(), &RemoveWalletModel::closeRequested);
        QSignalSpy notices(m.get(), &RemoveWalletModel::notice);
        m->remove();
        settle();
        QCOMPARE(m->errorText(), QStringLiteral("Wrong password"));
        QVERIFY(!m->busy());
        QVERIFY(shelf.listed(kMain));
        QCOMPARE(closing.count(), 0);
        // The password is checked before the removal is asked for. Had the call been made, the log
        // would hold "remove", the id and "delete [nope]".
        QVERIFY(!shelf.wallets->calls.join(',').contains(QStringLiteral("remove")));

        m->setPassword(QStringLiteral("password1"));
        // Typing a new password clears the old message, before anything is tried again.
        QCOMPARE(m->errorText(), QString());
        m->remove();
        settle();
        QVERIFY(!shelf.listed(kMain));
        // Nothing to add back: the wallet was deleted and not taken off the list.
        QVERIFY(shelf.wallets->removedOnes.empty());
        QCOMPARE(closing.count(), 1);
        const auto told = noticesOf(notices);
        QCOMPARE(told.size(), std::size_t(1));
        QCOMPARE(told[0].title, QStringLiteral("Main deleted"));
        // A deletion has no second line, whereas a list removal says here that the files were
        // kept.
        QCOMPARE(told[0].text, QString());
        QVERIFY(!shelf.controller->state().account);
        // The password does not linger in the model once the removal has succeeded.
        QCOMPARE(m->password(), QString());
    }

    void removingFromTheListKeepsTheFilesAndAsksNoPassword() {
        Shelf shelf;
        auto m = shelf.removeDialog(kSecond, {});
        QSignalSpy notices(m.get(), &RemoveWalletModel::notice);
        m->remove();
        settle();
        // Compares a whole log entry, so the empty brackets prove that no password was passed on.
        QVERIFY(shelf.wallets->calls.contains(QStringLiteral("remove %1 list []").arg(kSecond)));
        QVERIFY(!shelf.listed(kSecond));
        // The fake leaves the disk alone, so this checks that the dialog itself does not delete
        // the folder.
        QVERIFY(QFileInfo(shelf.home.filePath(QStringLiteral("second"))).isDir());
        const auto told = noticesOf(notices);
        QCOMPARE(told.size(), std::size_t(1));
        QCOMPARE(told[0].title, QStringLiteral("Second removed from the list"));
        QCOMPARE(told[0].text, QStringLiteral("Files kept."));
        // The open wallet stays open.
        QVERIFY(shelf.controller->state().account);
    }

    void unlockThisLocksPicksTheWalletAndOpensItsUnlockPage() {
        Shelf shelf;
        auto m = shelf.removeDialog(kSecond, {});
        QSignalSpy closing(m.get(), &RemoveWalletModel::closeRequested);
        m->unlockThis();
        settle();
        // The exact list also fixes the order: the open wallet is locked before the other one is
        // chosen, and nothing else that is logged happens.
        QCOMPARE(shelf.wallets->calls, (QStringList{QStringLiteral("lock"), QStringLiteral("select ") + kSecond}));
        QCOMPARE(closing.count(), 1);
        QCOMPARE(shelf.nav->current(), DeskRoute::unlock);
        // The argument carries the picked wallet and the page to go on to after unlocking.
        QCOMPARE(shelf.nav->arg(), QVariant(unlockPickArg(kSecond, QStringLiteral("settingsAccount"), false)));
        // The history is cleared, so there is no way back from the unlock page to a page of the
        // wallet that was just locked.
        QVERIFY(!shelf.nav->canBack());
    }

    void deleteDialogEndsOnTheUnlockPageOrOnWelcomeAfterTheLast() {
        for (const bool last : {false, true}) {
            Shelf shelf;
            if (last) std::erase_if(shelf.wallets->listed, [](const WalletEntry& w) { return w.id == kSecond; });
            // The list was changed behind the controller's back, so it has to be loaded again;
            // otherwise the controller would still count Second.
            QVERIFY(QCoro::waitFor(shelf.controller->loadWallets()));
            auto m = shelf.wired<DeleteWalletModel>();
            m->setPassword(QStringLiteral("password1"));
            // This dialog asks for two things, the password and the phrase tick, and unlike the
            // remove dialog it wants no typed name.
            QVERIFY(!m->ready());
            m->setPhraseWritten(true);
            QVERIFY(m->ready());
            m->deleteWallet();
            settle();
            QVERIFY(!shelf.listed(kMain));
            // With Second still listed there is a wallet to unlock. Once Main was the last one,
            // there is nothing to unlock and the start is the welcome page.
            QCOMPARE(shelf.nav->current(), last ? DeskRoute::welcome : DeskRoute::unlock);
        }
    }

    void deleteDialogFailuresStayInsideUnlessTheWalletEndedLocked() {
        Shelf shelf;
        auto m = shelf.wired<DeleteWalletModel>();
        QSignalSpy closing(m.get(), &DeleteWalletModel::closeRequested);
        QSignalSpy notices(m.get(), &DeleteWalletModel::notice);
        m->setPhraseWritten(true);
        m->setPassword(QStringLiteral("wrong one"));
        m->deleteWallet();
        settle();
        QCOMPARE(m->errorText(), QStringLiteral("Wrong password"));
        QCOMPARE(closing.count(), 0);
        QVERIFY(shelf.listed(kMain));
        QCOMPARE(shelf.nav->current(), DeskRoute::overview);
        m->setPassword(QStringLiteral("password1"));
        QCOMPARE(m->errorText(), QString());

        // The removal fails after the wallet was locked (a folder behind a link, say).
        shelf.wallets->failRemove =
            DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletFolderUnsafe);
        // The phrase tick from the first try still holds, so correcting the password is enough to
        // start again.
        m->deleteWallet();
        settle();
        QCOMPARE(closing.count(), 1);
        // The wallet is already locked at this point, so the dialog cannot stay open over its
        // page: it closes and the reason travels as a notice.
        QCOMPARE(shelf.nav->current(), DeskRoute::unlock);
        const auto told = noticesOf(notices);
        QCOMPARE(told.size(), std::size_t(1));
        QCOMPARE(told[0].tone, QStringLiteral("warn"));
        QCOMPARE(told[0].title, AppLocalizations::english().deskErrWalletFolderUnsafe());
        QVERIFY(shelf.listed(kMain));

        // Locked before the dialog could start (auto-lock while it was open):
        // the dialog closes for the unlock page and says why.
        Shelf locked(false);
        auto late = locked.wired<DeleteWalletModel>();
        QSignalSpy lateClosing(late.get(), &DeleteWalletModel::closeRequested);
        QSignalSpy lateNotices(late.get(), &DeleteWalletModel::notice);
        late->setPhraseWritten(true);
        late->setPassword(QStringLiteral("password1"));
        // The fake accepts this password even while locked, so the locked message below cannot
        // come from a refused password.
        late->deleteWallet();
        settle();
        QCOMPARE(lateClosing.count(), 1);
        QCOMPARE(locked.nav->current(), DeskRoute::unlock);
        const auto lateTold = noticesOf(lateNotices);
        QCOMPARE(lateTold.size(), std::size_t(1));
        QCOMPARE(lateTold[0].title, AppLocalizations::english().deskErrWalletLocked());
        // The reason is told once, by the notice; the closed dialog keeps no message and is not
        // left busy.
        QVERIFY(late->errorText().isEmpty());
        QVERIFY(!late->busy());
    }

    void changePasswordChecksItsFieldsAndTellsWhichPasswordOpens() {
        Shelf shelf;
        auto m = shelf.wired<ChangePasswordModel>();
        m->setCurrent(QStringLiteral("password1"));
        // Seven characters, one below the minimum. Both fields match, so the length is the only
        // thing wrong.
        m->setFresh(QStringLiteral("seven77"));
        m->setRepeat(QStringLiteral("seven77"));
        QVERIFY(!m->valid());
        QCOMPARE(m->freshMessage(), QStringLiteral("At least 8 characters"));
        // Exactly eight characters, so the length message must go. The repeat lacks the last one,
        // which leaves the difference as the only complaint.
        m->setFresh(QStringLiteral("eight888"));
        m->setRepeat(QStringLiteral("eight88"));
        QVERIFY(!m->valid());
        QCOMPARE(m->freshMessage(), QString());
        QCOMPARE(m->repeatMessage(), QStringLiteral("Passwords differ"));
        m->setRepeat(QStringLiteral("eight888"));
        QVERIFY(m->valid());

        // A wrong current password marks only its field.
        m->setCurrent(QStringLiteral("password2"));
        // The new password and its repeat are valid here, so the refusal can come only from the
        // current password, and the fields still allow another try.
        m->save();
        settle();
        QVERIFY(m->wrongPassword());
        QCOMPARE(m->errorText(), QString());
        m->setCurrent(QStringLiteral("password1"));
        QVERIFY(!m->wrongPassword());

        // Any other failure is told under the fields; the dialog stays.
        QSignalSpy closing(m.get(), &ChangePasswordModel::closeRequested);
        shelf.wallets->failChange =
            DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskSetDlgPwOutcomeUnknown);
        m->save();
        settle();
        QVERIFY(!m->wrongPassword());
        QCOMPARE(m->errorText(), AppLocalizations::english().deskSetDlgPwOutcomeUnknown());
        QCOMPARE(closing.count(), 0);

        shelf.wallets->failChange.reset();
        shelf.wallets->remembered.insert(kMain);
        QSignalSpy notices(m.get(), &ChangePasswordModel::notice);
        m->save();
        settle();
        QCOMPARE(closing.count(), 1);
        QCOMPARE(shelf.wallets->password, QStringLiteral("eight888"));
        QCOMPARE(noticesOf(notices)[0].title, QStringLiteral("Password changed."));
        // The typed passwords are not kept in the model after a success.
        QCOMPARE(m->current(), QString());
    }

    void accountLabelIsSavedInTheRegistryOrInThePagesPreference() {
        {
            Shelf shelf;
            auto m = shelf.wired<SettingsAccountModel>();
            m->setPrefs(shelf.prefs.get());
            QCOMPARE(m->label(), QStringLiteral("Main"));
            QSignalSpy notices(m.get(), &SettingsAccountModel::notice);
            // Spaces alone count as no label. The page refuses this itself, so no rename reaches
            // the wallet.
            m->saveLabel(QStringLiteral("   "));
            settle();
            QVERIFY(!shelf.wallets->calls.join(',').contains(QStringLiteral("rename")));
            // This one passes the page's own check and is refused by the wallet, whose message
            // becomes the notice's text.
            m->saveLabel(QStringLiteral("Sp\u200Fare"));
            settle();
            // The label is trimmed before it is saved: " Spare " is stored and told as "Spare".
            m->saveLabel(QStringLiteral(" Spare "));
            settle();
            const auto told = noticesOf(notices);
            QCOMPARE(told.size(), std::size_t(3));
            QCOMPARE(told[0].title + '/' + told[0].text, QStringLiteral("Label not saved/Enter a label"));
            QCOMPARE(told[1].tone, QStringLiteral("risk"));
            QCOMPARE(told[1].text, AppLocalizations::english().deskErrWalletNameMarks());
            QCOMPARE(told[2].title + '/' + told[2].text, QStringLiteral("Label saved/Spare"));
            QCOMPARE(shelf.controller->state().account->name, QStringLiteral("Spare"));
            // The optional holds an empty string, which is not the same as holding nothing: with a
            // registry id the name is in the wallet list and the page's own label is blank.
            QCOMPARE(shelf.prefs->prefs().walletLabel, std::optional<QString>(QString()));
        }
        {
            // Without a registry id the label lives in the page's preference and comes back.
            Shelf shelf;
            shelf.wallets->noId = true;
            // The shelf loaded the account with its id when it was built, so the change to `noId`
            // shows only after a refresh.
            QVERIFY(QCoro::waitFor(shelf.controller->refresh()));
            auto m = shelf.wired<SettingsAccountModel>();
            m->setPrefs(shelf.prefs.get());
            m->saveLabel(QStringLiteral("Savings"));
            settle();
            QVERIFY(!shelf.wallets->calls.join(',').contains(QStringLiteral("rename")));
            QCOMPARE(shelf.prefs->prefs().walletLabel, std::optional<QString>(QStringLiteral("Savings")));
            // Set up by hand with the preferences before the controller, the reverse of the order
            // above: the label must come back whichever arrives first.
            auto again = std::make_unique<SettingsAccountModel>();
            again->setPrefs(shelf.prefs.get());
            again->setController(shelf.controller.get());
            QCOMPARE(again->label(), QStringLiteral("Savings"));
        }
    }

    void savedFilesAreNamedAfterTheLabelTheWalletIsKnownBy() {
        // The account page's label names the files while the wallet has no
        // registry id; a wallet with an id goes by its own name.
        for (const bool noId : {false, true}) {
            Shelf shelf;
            shelf.wallets->noId = noId;
            QVERIFY(QCoro::waitFor(shelf.controller->refresh()));
            SettingsPrefs prefs = shelf.prefs->prefs();
            // Set in both rounds, so the round with an id proves that this label is ignored there
            // and "Main" is used, in lower case, as "main".
            prefs.walletLabel = QStringLiteral("Household budget 2026");
            shelf.prefs->set(prefs);
            const QString expected =
                noId ? QStringLiteral("mura-wallet-data-household-") : QStringLiteral("mura-wallet-data-main-");
            auto history = shelf.wired<korvo::app::desk::wallet::HistoryExportModel>();
            history->setClock(shelf.clock);
            QVERIFY2(history->fileName().startsWith(expected), qPrintable(history->fileName()));
            QVERIFY(history->fileName().endsWith(QStringLiteral(".vora")));
            // The CSV export must follow the same rule as the history export, so both are held
            // against the same start of the name.
            auto csv = shelf.wired<ExportCsvModel>();
            csv->setClock(shelf.clock);
            QVERIFY2(csv->fileName().startsWith(expected), qPrintable(csv->fileName()));
            QVERIFY(csv->fileName().endsWith(QStringLiteral(".csv")));
        }
    }

    void accountAutoLockRememberedPasswordAndFolders() {
        Shelf shelf;
        shelf.wallets->remembered.insert(kMain);
        DeskSettings off = shelf.controller->state().settings;
        // Off, yet with 15 minutes stored: the page has to show -1, its value for "Never", and not
        // the 15.
        off.autoLockOn = false;
        off.autoLockMinutes = 15;
        QVERIFY(QCoro::waitFor(shelf.controller->saveSettings(off)));
        auto m = shelf.wired<SettingsAccountModel>();
        // Whether the password is remembered is asked from the wallet list by an awaited call, so
        // the model knows it only after the events have run.
        settle();
        QCOMPARE(m->autoLock(), -1);
        QCOMPARE(m->autoLockItems().last().toMap().value("label").toString(), QStringLiteral("Never"));
        QCOMPARE(m->autoLockItems().first().toMap().value("label").toString(), QStringLiteral("After 1 minute"));
        // Picking a time does two things at once: it turns auto-lock on and stores the minutes.
        m->pickAutoLock(5);
        settle();
        QVERIFY(shelf.controller->state().settings.autoLockOn);
        QCOMPARE(shelf.controller->state().settings.autoLockMinutes, 5);
        QCOMPARE(m->autoLock(), 5);

        QVERIFY(m->remembered());
        QSignalSpy notices(m.get(), &SettingsAccountModel::notice);
        shelf.wallets->failForget = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrSettingsNotSaved);
        m->forget();
        settle();
        // A failed forget must leave the row as it was, since the password is still stored.
        QVERIFY(m->remembered());
        shelf.wallets->failForget.reset();
        m->forget();
        settle();
        QVERIFY(!m->remembered());
        QVERIFY(!shelf.wallets->remembered.contains(kMain));

        QStringList opened;
        // Stands in for the desktop's file manager: it records the folder and reports failure, so
        // no window opens. The lambda refers to the local `opened`, which is why the opener is
        // reset below before this test ends.
        transfer::setFolderOpener([&](QString folder) -> QCoro::Task<bool> {
            opened << folder;
            co_return false;
        });
        // Never created on disk, so the model must report it as missing without calling the
        // opener. The wallet's folder exists, reaches the opener and fails there, which gives the
        // other title.
        const QString gone = shelf.home.filePath(QStringLiteral("gone"));
        m->openFolder(gone);
        m->openFolder(m->walletFolder());
        settle();
        transfer::setFolderOpener({});
        QCOMPARE(opened, QStringList{shelf.home.filePath(QStringLiteral("main"))});
        const auto told = noticesOf(notices);
        // In order: the failed forget, the successful one, the missing folder and the folder that
        // did not open. Changing the auto-lock came before the spy and is not counted.
        QCOMPARE(told.size(), std::size_t(4));
        QCOMPARE(told[0].title + '/' + told[0].tone, QStringLiteral("Not forgotten/risk"));
        QCOMPARE(told[1].title + '/' + told[1].text,
                 QStringLiteral("Forgotten on this computer/The next start asks the password."));
        QCOMPARE(told[2].title + '/' + told[2].text, QStringLiteral("Folder not found/") + gone);
        QCOMPARE(told[3].title, QStringLiteral("Folder not opened"));
    }

    void accountDevicesRowOnlyWhereItsPageOpens() {
        // The row leads to the devices page: never where that page could not
        // show a wallet's devices (feature off, no service, page not built).
        struct NoDevices : DeskDeviceService {
            // Does nothing at all: the row depends on a service being there, not on what it does.
            QCoro::Task<void> beforeSend() override { co_return; }
            void announceNow() override {}
            void sync() override {}
        };
        struct Case {
            const char* name;
            bool feature, service, built, shown;
        };
        // After the first row each case takes away exactly one of the three conditions, so a row
        // that still shows points at the condition that is not checked.
        const Case cases[] = {
            {"all there", true, true, true, true},
            {"feature off", false, true, true, false},
            {"no service", true, false, true, false},
            {"page not in this program", true, true, false, false},
        };
        for (const auto& c : cases) {
            Shelf shelf;
            DeskSettings s = shelf.controller->state().settings;
            s.advanced = s.advanced.withFeature(korvo::app::platform::AdvancedFeature::linkedDevices, c.feature);
            QVERIFY(QCoro::waitFor(shelf.controller->saveSettings(s)));
            if (c.service) shelf.providers->deviceHandle->service = std::make_shared<NoDevices>();
            // Leaves every other page available. It refers to the loop's `c`, so it is reset at
            // the end of each pass.
            setSettingsProgramPages([&](DeskRoute r) { return c.built || r != DeskRoute::settingsDevices; });
            auto m = shelf.wired<SettingsAccountModel>();
            settle();
            QVERIFY2(m->devices() == c.shown, c.name);
            // Called even where the row is hidden: the model has to refuse by itself and leave the
            // route as it was.
            m->openDevices();
            QVERIFY2((shelf.nav->current() == DeskRoute::settingsDevices) == c.shown, c.name);
            setSettingsProgramPages({});
        }
    }

    void accountDevicesRowSaysWhoIsLinked() {
        // The state line follows the open wallet's device book: a rename
        // there shows here, and a wallet without a service links nobody.
        auto book = korvo::app::desk::testing::pageBook();
        // Without a last-seen time the line has to say "not seen yet", which also keeps the
        // expected text independent of the clock.
        book.devices.front().lastSeen.reset();
        korvo::app::desk::testing::PageRun run(book);
        run.open();
        // Installed before the account model is made, so that the model finds this run's device
        // book when it is wired.
        DeskDeviceRun::install(run.run.get());
        Shelf shelf;
        auto m = shelf.wired<SettingsAccountModel>();
        settle();
        QCOMPARE(m->devicesLine(), QStringLiteral("Laptop, not seen yet"));
        static_cast<void>(run.run->service()->renameDevice(book.devices.front().id, QStringLiteral("Study laptop")));
        // The rename reaches the model through the event loop, so the check waits for it instead
        // of counting on a fixed number of rounds.
        QTRY_COMPARE(m->devicesLine(), QStringLiteral("Study laptop, not seen yet"));
        run.run->follow(std::nullopt);
        QTRY_COMPARE(m->devicesLine(), QStringLiteral("No device linked"));
        // The run is a local of this test, so the installed pointer has to be taken back before it
        // is destroyed.
        DeskDeviceRun::install(nullptr);
    }

    void shortPathKeepsTheEnds() {
        // "/home/ann/" is 10 characters and 30 more make 40, the longest path that is shown
        // unchanged.
        const QString forty = QStringLiteral("/home/ann/") + QString(30, QLatin1Char('x'));
        QCOMPARE(forty.size(), 40);
        QCOMPARE(shortPath(forty), forty);
        // 4 + 37 = 41, one too many. With just a first and a last part there is no middle to leave
        // out, so the end is cut: 39 characters and the ellipsis make 40 again.
        const QString threeParts = QStringLiteral("/ab/") + QString(37, QLatin1Char('y'));
        QCOMPARE(threeParts.size(), 41);
        QCOMPARE(shortPath(threeParts), threeParts.left(39) + QStringLiteral("…"));
        // 49 characters with several parts in the middle: the first and the last part stay and one
        // ellipsis stands for everything between them.
        QCOMPARE(shortPath(QStringLiteral("/home/ann/.mura_cash_desktop/wallets/0a1b/mainnet")),
                 QStringLiteral("/home/…/mainnet"));
    }

    void walletsPageListsRemovedWalletsAndAddsThemBack() {
        Shelf shelf;
        auto m = shelf.wired<SettingsWalletsModel>();
        settle();
        QCOMPARE(m->wallets().size(), 2);
        QVERIFY(m->wallets().at(0).toMap().value("open").toBool());
        QVERIFY(!m->wallets().at(1).toMap().value("open").toBool());
        QVERIFY(m->removed().isEmpty());

        auto dialog = shelf.removeDialog(kSecond, {});
        // The dialog does not know the page. This connection is what makes the page look for
        // removed wallets again after a removal.
        QObject::connect(dialog.get(), &RemoveWalletModel::removed, m.get(), &SettingsWalletsModel::findRemoved);
        dialog->remove();
        settle();
        QCOMPARE(m->wallets().size(), 1);
        QCOMPARE(m->removed().size(), 1);
        QCOMPARE(m->removed().at(0).toMap().value("id").toString(), kSecond);

        QSignalSpy notices(m.get(), &SettingsWalletsModel::notice);
        m->addBack(kSecond);
        settle();
        // Counts whole entries: one press must lead to one call.
        QCOMPARE(shelf.wallets->calls.count(QStringLiteral("add back ") + kSecond), 1);
        // The id of the wallet being added back is cleared when the call ends, so the row is no
        // longer shown as busy.
        QCOMPARE(m->addingBack(), QString());
        QCOMPARE(m->wallets().size(), 2);
        QVERIFY(m->removed().isEmpty());
        QCOMPARE(noticesOf(notices)[0].title, QStringLiteral("Second added back"));

        // A removed wallet whose folder went is not added back, and says why.
        shelf.wallets->removedOnes.push_back(entryOf(QStringLiteral("cccccccccccccccccccccccccccccccc"),
                                                     QStringLiteral("Old"),
                                                     shelf.home.filePath(QStringLiteral("old"))));
        // The entry was put straight into the fake, so the page has to search again before it can
        // know of it. Its folder was never made, which is what makes adding it back fail.
        m->findRemoved();
        settle();
        m->addBack(QStringLiteral("cccccccccccccccccccccccccccccccc"));
        settle();
        const auto told = noticesOf(notices);
        // The spy still holds the notice of the earlier success, so the newest one is read from
        // the back.
        QCOMPARE(told.back().tone, QStringLiteral("risk"));
        QCOMPARE(told.back().title + '/' + told.back().text, QStringLiteral("Not added back/Wallet folder not found"));
        // The failed wallet stays among the removed ones, so it can be tried again once its folder
        // is back.
        QCOMPARE(m->removed().size(), 1);
        m->openFolder(shelf.home.filePath(QStringLiteral("old")));
        // For a missing folder this page uses the title "Folder not opened", where the account
        // page says "Folder not found".
        QCOMPARE(noticesOf(notices).back().title, QStringLiteral("Folder not opened"));
    }
};

// Runs with a QCoreApplication and no window system, so the models tested here must work without
// widgets or a screen.
QTEST_GUILESS_MAIN(WalletPagesTest)
#include "wallet_pages_test.moc"
