/*
 * Proposes a name for the wallet data file, fetches the file's bytes from the wallet, writes them
 * to the chosen place and has the export recorded. `load` resets the form and reads the backup
 * state that the counts and the proposed name draw on. `saveTo` checks the target and starts the
 * coroutine `write`, which exports, writes on a worker thread and then records, in that order. The
 * outcome reaches the page through `error_`, `saved_` and the signals, and `saving_` keeps a
 * second save from starting meanwhile.
 */
#include "history_export_model.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "files/owner_files.hpp"
#include "process/child_descriptors.hpp"
#include "settings_prefs.hpp"

namespace korvo::app::desk::wallet {

// A dash is only remembered when a dropped character is met and written before the next kept one,
// so runs give one dash and none stands at either end: "My  Wallet #2" becomes "my-wallet-2". A
// name without any a-z or 0-9 gives an empty label.
QString deskWalletFileLabel(const QString& walletName) {
    QString out;
    bool dash = false;
    for (const QChar c : walletName.toLower()) {
        const bool keep =
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (keep) {
            if (dash && !out.isEmpty()) out += QLatin1Char('-');
            dash = false;
            out += c;
        } else {
            dash = true;
        }
    }
    if (out.size() <= 12) return out;
    const QString cut = out.left(12);
    // The cut fell exactly at the end of a word, so all 12 characters stay: "holiday-fund-main"
    // gives "holiday-fund".
    if (out.at(12) == QLatin1Char('-')) return cut;
    const auto last = cut.lastIndexOf(QLatin1Char('-'));
    // Otherwise the broken last word goes: "family-savings" is cut to "family-savin" and then to
    // "family". A single long word has no dash to go back to and keeps its 12 characters.
    return last > 0 ? cut.left(last) : cut;
}

QString deskHistoryFileName(const QString& chain, const QDateTime& now, const QString& extension,
                            const QString& walletName) {
    QString name = QStringLiteral("mura-wallet-data-");
    const QString label = deskWalletFileLabel(walletName);
    // An empty label is skipped together with its dash, so the name never has two dashes in a row
    // there.
    if (!label.isEmpty()) name += label + QLatin1Char('-');
    if (!chain.isEmpty() && chain != QLatin1String("mainnet")) name += chain + QLatin1Char('-');
    // The date is the local day, so shortly after midnight the name may already carry a later day
    // than UTC.
    return name + now.toLocalTime().date().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('.') + extension;
}

QString openWalletName(const DeskState* state, const std::optional<QString>& walletLabel) {
    const auto& account = state ? state->account : std::nullopt;
    // An account with a registry id keeps its own name even when a label was typed. An empty label
    // counts as none.
    if ((!account || !account->id) && walletLabel && !walletLabel->isEmpty()) return *walletLabel;
    return account ? account->name : QString();
}

QString openWalletName(const DeskState* state) {
    const auto* prefs = SettingsPrefsController::installed();
    return openWalletName(state, prefs ? prefs->prefs().walletLabel : std::nullopt);
}

QString HistoryExportModel::walletName() const { return openWalletName(state()); }

QString HistoryExportModel::inFile() const {
    if (!backup_) return QStringLiteral("…");
    const AppLocalizations& t = texts();
    return t.deskSetBackupInFileCounts(t.deskSetBackupPaymentCount(backup_->transactions),
                                       t.deskSetBackupContactCount(backup_->contacts));
}

QString HistoryExportModel::fileName() const {
    // Until the backup state is read the chain is taken as mainnet, so the proposed name can gain
    // a chain part once the answer arrives.
    return deskHistoryFileName(backup_ ? backup_->chain : QStringLiteral("mainnet"), now(), QStringLiteral("vora"),
                               walletName());
}

QUrl HistoryExportModel::suggestedFile() const { return QUrl::fromLocalFile(QDir::home().filePath(fileName())); }

void HistoryExportModel::load() {
    // Each opening starts from the form.
    if (!saving_) {
        error_.clear();
        saved_.clear();
    }
    emit changed();
    DeskController* c = controller();
    if (!c) return;
    // Each load takes the next number and only the newest may answer: if load 2 starts before the
    // answer to load 1 is in, that answer is dropped even when it comes last.
    const std::uint64_t ask = ++ask_;
    QPointer self(this);
    (c->api().history ? c->api().history->historyBackupState()
                      : deskRefused<HistoryBackupState>(historyBackupUnavailable()))
        .then([self, ask](DeskResult<HistoryBackupState> r) {
            if (!self || ask != self->ask_) return;
            // A failed read shows as no state ("…").
            self->backup_ = r ? std::optional<HistoryBackupState>(*r) : std::nullopt;
            emit self->changed();
        });
}

namespace {

QString pathOf(const QVariant& target) {
    const QUrl url = target.toUrl();
    // A file URL is turned into a local path. A plain path such as "/home/a/x.vora" also parses as
    // a URL but has no file scheme, so it falls through and is used as given.
    if (url.isValid() && url.isLocalFile()) return url.toLocalFile();
    return target.toString();
}

}  // namespace

QString exportNotWritten(const AppLocalizations& l, const QString& path, const QString& why) {
    // Three wordings by what is known: no reason at all, a reason without a folder, or both. For
    // "/tmp/x.vora" the folder named is "/tmp".
    if (why.trimmed().isEmpty()) return l.deskSetBackupWriteFailed();
    const QString folder = path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
    if (folder.isEmpty()) return l.deskSetBackupWriteFailedHere(why);
    return l.deskSetBackupWriteFailedIn(QDir::toNativeSeparators(folder), why);
}

void HistoryExportModel::saveTo(const QVariant& target) {
    DeskController* c = controller();
    const QString path = pathOf(target);
    if (!c || saving_ || path.isEmpty()) return;
    // Set before `write` starts, so a second call during the save returns at the check above.
    saving_ = true;
    error_.clear();
    emit changed();
    auto running = write(path);
    // Nobody waits for the task's result; `write` reports through the members and signals.
    std::move(running).then([] {});
}

// The path is taken by value because the coroutine goes on after `saveTo` has returned. The model
// may be destroyed during any wait, so `self` is checked after each `co_await` before a member is
// touched.
QCoro::Task<void> HistoryExportModel::write(QString path) {
    QPointer self(this);
    DeskWalletApi& api = controller()->api();
    auto exporting =
        (api.history ? api.history->exportHistory() : deskRefused<HistoryFile>(historyBackupUnavailable()));
    auto file = co_await std::move(exporting);
    if (!self) co_return;
    if (!file) {
        self->error_ = file.error().text(self->texts());
    } else {
        const QByteArray bytes = file->bytes;
        // The worker gets its own copies of the path and the bytes and uses no member of the
        // model, so the model may go away while the file is being written.
        QFuture<std::expected<void, QString>> writing =
            QtConcurrent::run([path, bytes] { return platform::writeFileAtomically(path, bytes); });
        auto written = co_await writing;
        if (!self) co_return;
        if (!written) {
            // Nothing is recorded as exported; the form says why and offers another try.
            self->error_ = exportNotWritten(self->texts(), path, written.error());
        } else {
            // Recorded only after the write has succeeded; done earlier, a failed write would
            // count as an export.
            auto marking = (api.history ? api.history->markHistoryExported(self->now())
                                        : deskRefused<void>(historyBackupUnavailable()));
            auto marked = co_await std::move(marking);
            if (!self) co_return;
            // The file is written either way; a failed record only means the
            // reminder may come back.
            if (!marked) qWarning("history export: the export could not be recorded");
            self->saved_ = path;
            emit self->exported();
        }
    }
    // Reached after success and after every failure; the early returns above skip it only when the
    // model no longer exists.
    self->saving_ = false;
    emit self->changed();
}

void HistoryExportModel::openFolder() const {
    // `saved_` is filled only after a successful write, so before that there is no folder to open.
    if (saved_.isEmpty()) return;
    platform::markDescriptorsCloseOnExec();  // the file manager keeps none of the wallet's sockets
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(saved_).absolutePath()));
}

}  // namespace korvo::app::desk::wallet
