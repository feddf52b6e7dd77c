// The facade's settings backup without a core: what a backup gathers from
// the stored preferences and the per-wallet record, its refusal before the
// settings file is loaded, and the history and backup calls that need no
// open wallet or refuse without one.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_test_support.hpp"

#include "desk_test_support.hpp"
#include "korvo_desk_wallet.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "no_core_service.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;
using korvo::app::desk::facade::test_support::NoCore;

namespace {

using app_test::asset;
using app_test::wait;
using OrderedJson = nlohmann::ordered_json;

// Puts the shipped configuration and default settings into the process-wide settings. An ASSERT
// here ends this function only, not the test that called it; the global settings are then left as
// they were.
void loadSettings() {
    auto config = settings::AppConfig::fromText(asset("app-config.toml"));
    ASSERT_TRUE(config);
    auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
    ASSERT_TRUE(host);
    settings::setHostSettings(*host);
}

class FacadeBackup : public ::testing::Test {
  protected:
    // The settings are loaded before the facade is made. The store is kept as a member because the
    // tests write records past the facade, through `secrets`, and then see what the facade makes
    // of them.
    void SetUp() override {
        loadSettings();
        platform::AppLog::reset();
        secrets = std::make_shared<korvo::app::desk::testing::SwitchableStore>();
        // NoCore takes the place of the wallet core, so nothing here can open a wallet. The fourth
        // and last inputs, the slate folder and the built-in node, are left empty, and the clock
        // moves only when told to.
        w = std::make_unique<KorvoDeskWallet>(DeskWalletInputs{FacadeService::standIn(std::make_shared<NoCore>()),
                                                               dir.path(),
                                                               secrets,
                                                               {},
                                                               std::make_shared<ManualDeskClock>(),
                                                               {}});
        // Counts the facade's change signals. A test can then show that a call which claims to
        // change nothing also tells nobody of a change.
        QObject::connect(w.get(), &DeskEvents::changes, [this] { ++changes; });
    }
    // One test drops the global settings. Loading them again here keeps that from reaching
    // whatever test runs next in the same process.
    void TearDown() override { loadSettings(); }
    /// The record of the wallet without an id (none is open).
    void putRecord(const OrderedJson& record) {
        // The key is made from the network alone, without a wallet id, which is the record the
        // facade uses while no wallet is open. A call replaces the whole record, so entries of an
        // earlier call are gone.
        secrets->put(DeskStore::walletKey(QStringLiteral("mainnet")), QString::fromStdString(record.dump()));
    }

    // Members are destroyed from the last to the first: the facade goes before the store it writes
    // to and before the folder it lives in. Keep that order when adding a member.
    QTemporaryDir dir;
    std::shared_ptr<korvo::app::desk::testing::SwitchableStore> secrets;
    std::unique_ptr<KorvoDeskWallet> w;
    int changes{0};
};

}  // namespace

TEST_F(FacadeBackup, ABackupGathersTheStoredPreferencesAndTheRemovedBuiltInContacts) {
    // A second DeskStore over the same secrets. What it saves is what the facade reads, with no
    // copy in between.
    DeskStore store(secrets);
    DeskSettings s;
    s.theme = ThemeChoice::light;
    s.autoLockOn = false;
    ASSERT_TRUE(wait(store.saveSettings(s)));
    ASSERT_TRUE(wait(store.saveAutostart(std::nullopt, AutostartPrefs{false, true})));
    ASSERT_TRUE(wait(store.saveOutputPrefs(std::nullopt, OutputPrefs{SelectionStrategy::all, false})));
    // Three seeds cover the cases: two deleted ones, with and without a contact, and one that is
    // kept. Only the deleted ones belong in the backup, and whether a contact is linked makes no
    // difference.
    putRecord({{"invoiceExpirySecs", 3600},
               {"seeds",
                {{"zeta", {{"contact", nullptr}, {"deleted", true}}},
                 {"tessel", {{"contact", "c1"}, {"deleted", true}}},
                 {"kept", {{"contact", "c2"}, {"deleted", false}}}}}});

    auto b = wait(w->settings().backupSettings());
    ASSERT_TRUE(b) << b.error().logText().toStdString();
    EXPECT_EQ(b->network, QStringLiteral("mainnet"));
    const OrderedJson& c = b->current;
    EXPECT_EQ(c["theme"], "light");
    // A switched-off auto-lock is written as the word "never", while the default further down is
    // the number 15. A reader of this entry has to accept both types.
    EXPECT_EQ(c["autoLock"], "never");
    EXPECT_EQ(c["tor"], true) << "the wallet's Tor autostart";
    EXPECT_EQ(c["sendStrategy"], "all");
    // The `false` given in OutputPrefs above comes back as splitChange, and the `false` in
    // AutostartPrefs as muraboxAutostart in the desktop part. The defaults hold the opposite for
    // the latter, so the stored value is what is seen here.
    EXPECT_EQ(c["splitChange"], false);
    EXPECT_EQ(c["desktop"].dump(),
              R"({"invoiceExpiry":3600,"seedsDeleted":["tessel","zeta"],"muraboxAutostart":false})");
    const OrderedJson& d = b->defaults;
    EXPECT_EQ(d["theme"], "dark");
    // The defaults travel beside the current values, so that whoever reads the backup can tell a
    // setting that was changed from one left alone: autoLock is "never" against 15 here, and the
    // send strategy "all" against "smallest".
    EXPECT_EQ(d["autoLock"], 15);
    EXPECT_EQ(d["sendStrategy"], "smallest");
    EXPECT_EQ(d["desktop"].dump(), R"({"invoiceExpiry":86400,"seedsDeleted":[],"muraboxAutostart":true})");
    EXPECT_EQ(c["servers"], d["servers"]) << "the shipped settings are in use";
}

TEST_F(FacadeBackup, TheStoredExpiryIsReadWithinItsBounds) {
    // Stored value and the seconds expected from it. A positive number is kept up to 172800 (two
    // days), so 999999 is cut to that. Zero, a negative number, a string and a missing value all
    // give the default of 86400 (one day).
    const std::pair<OrderedJson, int> cases[] = {
        {OrderedJson(7200), 7200},    {OrderedJson(0), 86400},       {OrderedJson(-5), 86400},
        {OrderedJson("3600"), 86400}, {OrderedJson(999999), 172800}, {OrderedJson(), 86400},
    };
    for (const auto& [stored, seconds] : cases) {
        SCOPED_TRACE(stored.dump());
        // The record is replaced in each round, so no value of the round before can stand in for
        // one that was not accepted.
        putRecord({{"invoiceExpirySecs", stored}});
        auto b = wait(w->settings().backupSettings());
        ASSERT_TRUE(b);
        EXPECT_EQ(b->current["desktop"]["invoiceExpiry"], seconds);
    }
}

TEST_F(FacadeBackup, ABackupNeedsTheSettingsFile) {
    // After this no settings are loaded in the process, the state before the app has opened its
    // settings file. TearDown loads them again.
    settings::resetHostSettings();
    auto b = wait(w->settings().backupSettings());
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().logText(),
              QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)"));
    EXPECT_EQ(b.error().text(AppLocalizations::english()), AppLocalizations::english().deskErrSettingsNotRead());
}

TEST_F(FacadeBackup, WithoutAnOpenWalletRestoreChangesNothingAndTheHistoryCallsRefuse) {
    putRecord({{"seeds", {{"tessel", {{"contact", nullptr}, {"deleted", false}}}}}});
    // The number of writes is noted after putRecord, whose own write must not be counted. Equal
    // numbers afterwards show that the restore did not even rewrite the record with the same
    // content.
    const int writes = secrets->writes;
    ASSERT_TRUE(wait(w->settings().restoreBackupItems({QStringLiteral("tessel")})));
    ASSERT_TRUE(wait(w->settings().restoreBackupItems({})));
    EXPECT_EQ(secrets->writes, writes);
    EXPECT_EQ(changes, 0);

    // While a restore of backup items without an open wallet is accepted and does nothing, the
    // history calls need the wallet and say that it is locked.
    auto exported = wait(w->history().exportHistory());
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().logText(), QStringLiteral("The wallet is locked"));
    // The size is checked first, also with no wallet open.
    auto tooLarge = wait(w->history().importHistory(QByteArray(history::kHistoryFileLimit + 1, 'x'), std::nullopt));
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().logText(), QStringLiteral("The file is too large to be one."));
    // A file of exactly the limit passes the size check and is stopped by the next one, the locked
    // wallet. With the call above, one byte larger, this fixes the limit as inclusive and the
    // order of the two checks.
    auto atLimit = wait(w->history().importHistory(QByteArray(history::kHistoryFileLimit, 'x'), std::nullopt));
    ASSERT_FALSE(atLimit);
    EXPECT_EQ(atLimit.error().logText(), QStringLiteral("The wallet is locked"));
}

TEST_F(FacadeBackup, WithoutAnOpenWalletTheOfferAndTheReminderAreDismissedOnTheRecordWithoutAnId) {
    putRecord({{"historyOffer", true}, {"invoiceExpirySecs", 3600}});
    ASSERT_TRUE(wait(w->history().dismissHistoryImportOffer()));
    // The time is stored as whole seconds since the epoch, which is the bare number 1700000123 in
    // the expected record below.
    ASSERT_TRUE(wait(w->history().dismissHistoryReminder(QDateTime::fromSecsSinceEpoch(1'700'000'123))));
    DeskStore store(secrets);
    auto r = wait(store.readJson(DeskStore::walletKey(QStringLiteral("mainnet"))));
    ASSERT_TRUE(r && *r);
    // Both sides are parsed into the unordered JSON type before they are compared. The test is
    // about which entries the record holds, not about the order in which they were written.
    EXPECT_EQ(nlohmann::json::parse((*r)->value.dump()),
              nlohmann::json::parse(
                  R"({"historyOffer":false,"invoiceExpirySecs":3600,"historyReminderDismissedAt":1700000123})"))
        << "the other entries of the record stay";

    // What needs the wallet's transactions refuses.
    auto state = wait(w->history().historyBackupState());
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().logText(), QStringLiteral("The wallet is locked"));
    EXPECT_FALSE(wait(w->history().markHistoryExported(QDateTime::currentDateTime())));
    EXPECT_FALSE(wait(w->history().exportHistoryCsv(std::nullopt, std::nullopt)));
    // This call takes another way out than the history calls: with no wallet open and an unknown
    // invoice it answers that there is nothing to spend, not that the wallet is locked.
    auto nothing = wait(w->spendCancelledToSelf(QStringLiteral("no-such-invoice")));
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().logText(), QStringLiteral("Nothing to spend"));
}

TEST(HistoryExportSnapshot, KeepsTheWaitingRowsOfThisWalletWithTheirNoteHashesAndRefusesBadTypes) {
    // Makes an entry with just the four fields the snapshot looks at: id, status, source and note.
    // The rest keeps its default.
    auto row = [](std::optional<std::int64_t> id, core::TxStatus status, core::TxSource source,
                  std::optional<QString> note) {
        core::TxEntry e;
        e.txId = id;
        e.status = status;
        e.source = source;
        e.note = std::move(note);
        return e;
    };
    using S = core::TxStatus;
    using F = core::TxSource;
    // Rows 1 and 2 wait and belong to this wallet, so they count. Row 3 is already confirmed, row
    // 4 was found by a restore, and the last one was imported and has no id; each drops out for a
    // reason of its own.
    const std::vector<core::TxEntry> rows = {
        row(1, S::awaitingRecipient, F::wallet, QStringLiteral("  rent  ")),
        row(2, S::awaitingConfirmation, F::wallet, QStringLiteral("   ")),
        row(3, S::confirmed, F::wallet, QStringLiteral("done")),
        row(4, S::awaitingConfirmation, F::restored, QStringLiteral("found")),
        row(std::nullopt, S::awaitingRecipient, F::imported, std::nullopt),
    };
    const HistoryExportSnapshot s = exportSnapshotOf(rows);
    EXPECT_EQ(s.pending, (std::set<std::int64_t>{1, 2}));
    ASSERT_EQ(s.notes.size(), 1u) << "a note of blanks has no hash";
    // The note is trimmed before it is hashed: "  rent  " and "rent" give the same hash, so blanks
    // at the ends do not make a note look changed.
    EXPECT_EQ(s.notes.at(1), HistoryExportSnapshot::noteHash(QStringLiteral("rent")));
    EXPECT_EQ(s.notes.at(1).size(), 12);

    const auto json = exportSnapshotJson(s);
    // Ids are written as strings, "1" and "2", and read back as numbers. The list of bad input
    // below shows that a bare number in `pending` is refused.
    EXPECT_EQ(json["pending"], (OrderedJson{"1", "2"}));
    auto back = exportSnapshotFromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pending, s.pending);
    EXPECT_EQ(back->notes, s.notes);
    auto empty = exportSnapshotFromJson(OrderedJson::object());
    ASSERT_TRUE(empty) << "missing lists read as empty";
    EXPECT_TRUE(empty->pending.empty());
    // Each text has one wrong type: a number as an id, a string instead of the list, a number as a
    // hash, and a list instead of the object. A wrong type is refused as a whole, whereas a
    // missing list, above, reads as empty.
    for (const char* bad : {R"({"pending":[1]})", R"({"pending":"1"})", R"({"notes":{"1":5}})", R"({"notes":[]})"})
        EXPECT_FALSE(exportSnapshotFromJson(OrderedJson::parse(bad))) << bad;
}

TEST(HistoryFileErrors, TheStoresRefusalsBecomeTheUsersTexts) {
    using history::HistoryError;
    // For the kind `invalid` the message is what tells the cases apart, so these sentences have to
    // stay word for word what the history store says. The io kind gets the prefix "Disk error: ",
    // and the wallet kind passes its message through.
    const std::pair<HistoryError, const char*> cases[] = {
        {HistoryError::invalid(QStringLiteral("This history file is from another network")),
         "The file is from another network."},
        {HistoryError::invalid(QStringLiteral("This history file belongs to a different wallet")),
         "The file was exported from a wallet with a different recovery phrase."},
        {HistoryError::invalid(QStringLiteral("This history file was made by a newer version of the app")),
         "A newer version of the app made this file. Update the app, then import it."},
        {HistoryError::invalid(QStringLiteral("This history file is damaged")),
         "The file is incomplete or was changed."},
        {HistoryError::invalid(QStringLiteral("This is not a history file exported by this app")),
         "The file was not made by Mura Razo Desktop or Mura Razo Mobile."},
        {HistoryError::io(QStringLiteral("no space left")), "Disk error: no space left"},
        {HistoryError{HistoryError::Kind::wallet, QStringLiteral("The wallet is busy")}, "The wallet is busy"},
    };
    for (const auto& [e, text] : cases) EXPECT_EQ(historyFileError(e).logText(), QString::fromUtf8(text)) << text;
}
