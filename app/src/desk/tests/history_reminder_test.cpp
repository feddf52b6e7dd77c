// The history backup reminder: which payments count as not in the last
// export, the ten-minute hold and the thirty days between reminders.
#include <gtest/gtest.h>

#include "demo_test_support.hpp"
#include "desk_dialogs.hpp"
#include "fake_capabilities.hpp"
#include "history_reminder.hpp"
#include "l10n/app_localizations.h"

using namespace korvo::app::desk;

namespace {

constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kNow = 1'800'000'000;

// Makes n settled payments without notes, numbered from 1 and all with the same time. Tests change
// single rows afterwards.
std::vector<BackupRow> rows(int n, std::int64_t stamp, bool fromWallet = true) {
    std::vector<BackupRow> v;
    for (int i = 0; i < n; ++i) v.push_back(BackupRow{i + 1, fromWallet, true, std::nullopt, stamp});
    return v;
}

}  // namespace

// A reminder needs at least ten payments that count, and thirty days since the history was first
// seen or the reminder last dismissed. The limit is inclusive: exactly 30 days gives 10, one
// second less gives nothing. With no date recorded at all it stays silent.
TEST(HistoryReminder, WhenAReminderIsDue) {
    const std::int64_t old = kNow - 40 * kDay;
    struct Case {
        const char* name;
        std::vector<BackupRow> rows;
        std::optional<std::int64_t> dismissed, exported, firstSeen;
        std::optional<int> want;
    } cases[] = {
        {"nine never remind", rows(9, old), {}, {}, old, std::nullopt},
        {"ten remind 30 days after the first sighting", rows(10, old), {}, {}, kNow - 30 * kDay, 10},
        {"not yet 30 days", rows(10, old), {}, {}, kNow - 30 * kDay + 1, std::nullopt},
        {"nothing recorded", rows(10, old), {}, {}, {}, std::nullopt},
        {"a recent dismissal wins", rows(10, old), kNow - 2 * kDay, {}, old, std::nullopt},
        {"rows restored from the chain never count", rows(12, old, false), {}, {}, old, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deskPaymentsNotInBackup(c.rows, c.dismissed, c.exported, c.firstSeen, kNow, std::nullopt), c.want)
            << c.name;
}

TEST(HistoryReminder, APaymentThatJustMovedHoldsTheReminderBack) {
    auto r = rows(10, kNow - 40 * kDay);
    // One payment that moved 300 seconds ago holds back the whole reminder, not just its own row.
    // At kNow + 301 it is 601 seconds old, just past the ten minutes, and all ten count again.
    r[3].stamp = kNow - 300;
    EXPECT_EQ(deskPaymentsNotInBackup(r, {}, {}, kNow - 40 * kDay, kNow, std::nullopt), std::nullopt);
    EXPECT_EQ(deskPaymentsNotInBackup(r, {}, {}, kNow - 40 * kDay, kNow + 301, std::nullopt), 10);
}

TEST(HistoryReminder, WhatChangedSinceTheExport) {
    const std::int64_t exported = kNow - 5 * kDay;
    std::vector<BackupRow> r = {
        {1, true, true, std::nullopt, exported - 10},       // settled since: was pending
        {2, true, false, std::nullopt, exported - 10},      // still pending
        {3, true, true, QString("rent"), exported - 10},    // note edited
        {4, true, true, QString(" same "), exported - 10},  // unchanged note (trimmed)
        {5, true, true, std::nullopt, exported + 1},        // newer than the export
        {6, true, true, std::nullopt, exported - 10},       // unchanged
    };
    // Holds what the export knew: which payments were pending, and a hash of each note by payment
    // number. Row 1 was pending and has settled, so it counts. Row 2 is pending in both and does
    // not.
    HistoryExportSnapshot snap;
    snap.pending = {1, 2};
    snap.notes[3] = *HistoryExportSnapshot::noteHash(QString("groceries"));
    snap.notes[4] = *HistoryExportSnapshot::noteHash(QString("same"));
    // Rows 1, 3 and 5 make the three: settled, note edited, and newer than the export. Without a
    // snapshot only the time can be compared, which leaves row 5. Without any export all six
    // count, the pending one included.
    EXPECT_EQ(deskUnbackedPayments(r, exported, snap), 3);
    EXPECT_EQ(deskUnbackedPayments(r, exported, std::nullopt), 1);
    EXPECT_EQ(deskUnbackedPayments(r, std::nullopt, snap), 6);
    // A note of spaces alone is trimmed to nothing and has no hash, so it compares as no note.
    EXPECT_EQ(HistoryExportSnapshot::noteHash(QString("  ")), std::nullopt);
    EXPECT_EQ(HistoryExportSnapshot::noteHash(QString("x"))->size(), 12);
}

namespace {

using namespace korvo::app;
using namespace korvo::app::desk::testing;

/// A history with a reminder due, whose dismissal can fail.
class DueHistory : public desk::fakes::FakeHistory {
  public:
    HistoryBackupState state{false, std::nullopt, 14, 14, 20, 2};
    std::vector<QDateTime> dismissed;
    bool refuse{false};
    // Hands out a copy, so a test can change state and see the effect only after the next load.
    DeskTask<HistoryBackupState> historyBackupState() override { co_return HistoryBackupState(state); }
    DeskTask<void> dismissHistoryReminder(QDateTime at) override {
        // Returns before anything is recorded, so a refused dismissal leaves both the list and the
        // reminder as they were.
        if (refuse) co_return std::unexpected(toldAs(QStringLiteral("the keyring is locked")));
        dismissed.push_back(at);
        state.reminder.reset();
        co_return DeskResult<void>();
    }
};

/// A port whose history is `history`.
DeskWalletApiPtr portOf(const std::shared_ptr<DueHistory>& history) {
    // The port gets a plain pointer to the history, and keep holds the shared owner so that the
    // pointer stays valid as long as the port needs it.
    return desk::fakes::fakePort({.history = history.get(), .keep = {history}});
}

}  // namespace

TEST(HistoryReminderNotice, ShowsTheCountAndNotNowRecordsTheDismissal) {
    useShippedSettings();
    auto clock = std::make_shared<ManualDeskClock>();
    auto wallet = std::make_shared<DueHistory>();
    auto port = portOf(wallet);
    DeskHistoryReminder notice(*port, clock);
    EXPECT_FALSE(notice.shown());
    await(notice.load());
    ASSERT_TRUE(notice.shown());
    EXPECT_EQ(notice.count(), 14);
    const auto& en = AppLocalizations::english();
    EXPECT_EQ(notice.title(en), en.deskSetBackupReminderNever(14)) << "never exported";
    // The count stays at 14. Only the title changes, from "never exported" to "changed since the
    // export", because a date is now known.
    wallet->state.exportedAt = clock->now().addDays(-40);
    await(notice.load());
    EXPECT_EQ(notice.title(en), en.deskSetBackupReminderChanged(14));
    // The narrow layout applies below 640, so 640 itself is already wide.
    EXPECT_TRUE(DeskHistoryReminder::compact(639));
    EXPECT_FALSE(DeskHistoryReminder::compact(640));

    wallet->refuse = true;
    EXPECT_FALSE(await(notice.notNow()));
    EXPECT_TRUE(notice.shown()) << "a failed dismissal leaves the notice";
    wallet->refuse = false;
    // Moves the clock on, so the recorded time must be that of this press and not of the load or
    // the refused attempt.
    clock->advance(Millis(5000));
    ASSERT_TRUE(await(notice.notNow()));
    ASSERT_EQ(wallet->dismissed.size(), 1u);
    EXPECT_EQ(wallet->dismissed.front(), clock->now());
    EXPECT_FALSE(notice.shown()) << "the state was read again";

    int asked = 0;
    QObject::connect(&notice, &DeskHistoryReminder::exportRequested, [&] { ++asked; });
    notice.exportNow();
    EXPECT_EQ(asked, 1);
}

TEST(ExportHistoryDialog, TheReminderOpensItOnceAndCallersLearnOfSavesAndTheClose) {
    DeskDialogs dialogs;
    int requested = 0;
    QObject::connect(&dialogs, &DeskDialogs::exportHistoryRequested, [&] { ++requested; });

    // Asked from a settings group with a callback, then again by the reminder.
    int saves = 0;
    bool groupDone = false, reminderDone = false;
    // The task ends when the dialog closes, while the callback runs after each save attempt. A
    // caller can therefore tell the two events apart.
    dialogs.showExportHistoryDialog([&saves] { ++saves; }).then([&groupDone] { groupDone = true; });
    EXPECT_TRUE(dialogs.exportHistoryOpen());
    useShippedSettings();
    auto clock = std::make_shared<ManualDeskClock>();
    auto wallet = std::make_shared<DueHistory>();
    auto port = portOf(wallet);
    DeskHistoryReminder notice(*port, clock);
    notice.exportNow();
    EXPECT_EQ(requested, 1) << "one export dialog at a time";

    dialogs.exportHistorySaveEnded();
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(groupDone) << "a save attempt leaves the dialog open";
    // Asking while the dialog is open joins the open one: no second request goes out, and the
    // single close below ends both tasks.
    dialogs.showExportHistoryDialog().then([&reminderDone] { reminderDone = true; });
    dialogs.exportHistoryClosed();
    EXPECT_TRUE(groupDone);
    EXPECT_TRUE(reminderDone);
    EXPECT_FALSE(dialogs.exportHistoryOpen());

    // Opened again: a new request, and the earlier callback is gone.
    dialogs.showExportHistoryDialog().then([] {});
    // Two in total, one for each time the dialog went from closed to open. The joined call in
    // between added none.
    EXPECT_EQ(requested, 2);
    dialogs.exportHistorySaveEnded();
    // The callback belonged to the dialog that was closed, so a save in the new one must not reach
    // it.
    EXPECT_EQ(saves, 1);
    dialogs.exportHistoryClosed();
}
