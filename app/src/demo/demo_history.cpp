// The demonstration's history: the export as a file and as CSV, the reminder's state,
// an import and its clashes, and a rescan run over the canned steps.
#include "demo_history.hpp"

#include <QDateTime>
#include <QLocale>

#include "history/csv.hpp"
#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

DeskTask<HistoryFile> DemoHistory::exportHistory() {
    // Waits are counted in the run's steps, here as in the other methods. The bytes are a fixed
    // marker, and importHistory does not read what it is given.
    co_await run_.wait(2);
    co_return HistoryFile{QByteArray("VORA mock history backup")};
}

// Both days are included, and a missing bound leaves that side open. Rows keep the ledger's order.
DeskTask<QString> DemoHistory::exportHistoryCsv(std::optional<QDate> from, std::optional<QDate> to) {
    co_await run_.wait(1);
    run_.ledger.ensureTransactions();
    // Coins in their shortest form; a whole number keeps ".0".
    auto coins = [](std::int64_t atomic) {
        // 320,000,000 becomes "3.2", and 2,500,000,000 first becomes "25" and then "25.0".
        QString text = QString::number(double(atomic) / 1e8, 'f', QLocale::FloatingPointShortest);
        if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
        return text;
    };
    const QDateTime start = from ? QDateTime(*from, QTime(0, 0)) : QDateTime();
    // The end is midnight after the last day and is itself excluded: for 1 to 3 October, a payment
    // on the 3rd at 23:59 is in and one on the 4th at 00:00 is out.
    const QDateTime end = to ? QDateTime(to->addDays(1), QTime(0, 0)) : QDateTime();
    // The ten cells of each row below must keep this order. The note column stays empty.
    QStringList lines{
        QStringLiteral("date,type,status,amount_mura,fee_mura,counterparty,note,slate_id,kernel,block_height")};
    for (const auto& t : *run_.ledger.transactions) {
        if ((from && t.time < start) || (to && t.time >= end)) continue;
        // The sign sits on the amount alone: 3.2 coins sent are written as "-3.2", while the fee
        // has its own column without a sign.
        const bool sent = t.direction == TxDirection::sent;
        // Text cells are guarded and quoted like the wallet's own export: a
        // counterparty must never become a formula or shift the columns.
        lines << QStringList{history::isoUtc(t.time.toSecsSinceEpoch()),
                             sent ? QStringLiteral("Sent") : QStringLiteral("Received"),
                             txStateName(t.state),
                             (sent ? QStringLiteral("-") : QString()) + coins(t.amount),
                             coins(t.fee),
                             history::csvField(t.counterparty.value_or(QString()), true),
                             QString(),
                             history::csvField(t.slateId, true),
                             history::csvField(t.kernel.value_or(QString()), true),
                             t.height ? QString::number(*t.height) : QString()}
                     .join(QLatin1Char(','));
    }
    // There is no newline after the last row, and if no payment matches, the heading line is the
    // whole text.
    co_return lines.join(QLatin1Char('\n'));
}

DeskTask<HistoryBackupState> DemoHistory::historyBackupState() {
    co_await run_.wait(0.5);
    co_return HistoryBackupState(backup_);
}

// Ignores the time it is given. The export date and the count of unbacked payments stay, since
// nothing was exported.
DeskTask<void> DemoHistory::dismissHistoryReminder(QDateTime) {
    backup_.reminder.reset();
    backup_.importOffer = false;
    co_return DeskResult<void>();
}

DeskTask<void> DemoHistory::markHistoryExported(QDateTime at) {
    backup_.exportedAt = at;
    backup_.unbacked = 0;
    backup_.reminder.reset();
    backup_.importOffer = false;
    co_return DeskResult<void>();
}

// The bytes and the choices are ignored. The first import reports 3 merged, 2 added and 41 already
// here; later ones report all 46 as already here. The flag is checked and set after the wait with
// no pause between, so of two overlapping imports only one gets the first answer.
DeskTask<HistoryImport> DemoHistory::importHistory(QByteArray, std::optional<std::map<QString, bool>>) {
    co_await run_.wait(2);
    HistoryImport r;
    r.done = true;
    if (imported_) {
        r.alreadyHere = 46;
        co_return r;
    }
    imported_ = true;
    r.merged = 3;
    r.added = 2;
    r.alreadyHere = 41;
    r.contactsAdded = 1;
    co_return r;
}

DeskTask<void> DemoHistory::resolveOldHistory(std::optional<std::map<QString, QString>>) {
    co_return DeskResult<void>();
}

// The scripted rescan: seven progress steps 2.5 steps apart, then the
// finishing one. Nothing of the wallet changes.

DeskTask<void> DemoHistory::rescan(bool deleteUnconfirmed, std::optional<std::int64_t>, ScanListener onStep) {
    // Each text is one progress step. The percentage counts the finishing step as the eighth, so
    // whole-number division gives 12, 25, 37, 50, 62, 75 and 87 before the final 100.
    static const char* const kPhases[] = {
        "Starting UTXO scan",
        "Checking 1000 outputs, up to index 1000 (highest index: 2914414)",
        "Identified 4 wallet outputs as belonging to this wallet",
        "Checking 1000 outputs, up to index 2000 (highest index: 2914414)",
        "Identified 2 wallet outputs as belonging to this wallet",
        "Checking 1000 outputs, up to index 3000 (highest index: 2914414)",
        "Scanning for outputs, 41% complete",
    };
    // Cleared at the start, or the stop of an earlier scan would end this one at its first step.
    stopScan_ = false;
    int k = 0;
    for (const char* phase : kPhases) {
        co_await run_.wait(2.5);
        // Checked after the wait and before the report, so the listener hears nothing more after a
        // stop. A stopped scan also returns success; only the missing final step shows that it did
        // not finish.
        if (stopScan_) co_return DeskResult<void>();
        ScanStep step{QString::fromLatin1(phase), (k + 1) * 100 / 8, false, std::nullopt};
        ++k;
        if (onStep && !onStep(step)) co_return DeskResult<void>();
    }
    co_await run_.wait(2);
    if (stopScan_) co_return DeskResult<void>();
    // Affects just the two counts in the final step: 1 when unconfirmed payments were to be
    // deleted, otherwise 0.
    const std::int64_t cancelled = deleteUnconfirmed ? 1 : 0;
    ScanStep last{QStringLiteral("Scan complete"), 100, true, ScanCounts{6, 1, 0, cancelled, cancelled, false}};
    // The listener's answer is not used here, as there is nothing left to stop.
    if (onStep) onStep(last);
    co_return DeskResult<void>();
}

DeskTask<void> DemoHistory::stopRescan() {
    // Only raises the flag and returns at once; the running scan ends when its current wait is
    // over.
    stopScan_ = true;
    co_return DeskResult<void>();
}

}  // namespace korvo::app::desk
