/*
 * Turns the service status's restore view into the values a restore notice shows, and runs the
 * sync again on request. The getters cache nothing: each starts from view(), directly or through
 * another getter, and falls back to an empty string or -1 when there is no view. The one state
 * kept here is retrying_, which retry() holds from the call until the sync answers.
 */
#include "restore_scan_model.hpp"

#include "wallet_words.hpp"

namespace korvo::app::desk::wallet {

std::optional<RestoreScan> RestoreScanModel::view() const {
    const DeskState* s = state();
    if (!s || !s->status) return std::nullopt;
    return s->status->restoreScan;
}

int RestoreScanModel::scanState() const {
    const auto r = view();
    return r ? int(r->state) : -1;
}

QString RestoreScanModel::key() const {
    const auto r = view();
    if (!r) return QString();
    switch (r->state) {
        case RestoreScanState::failed: return QStringLiteral("restore-scan-failed");
        case RestoreScanState::waiting: return QStringLiteral("restore-scan-waiting");
        case RestoreScanState::running: return QStringLiteral("restore-scan-running");
    }
    return QString();
}

QString RestoreScanModel::text() const {
    const auto r = view();
    if (!r) return QString();
    const AppLocalizations& t = texts();
    switch (r->state) {
        case RestoreScanState::failed: return t.deskOvRestoreFailed();
        case RestoreScanState::waiting:
            // The offline reason is added only while waiting; a failed or running scan ignores
            // offlineBlocked.
            return r->offlineBlocked ? t.deskOvRestoreWaiting() + QLatin1Char(' ') + t.deskNetOfflineReason()
                                     : t.deskOvRestoreWaiting();
        case RestoreScanState::running:
            return r->from ? t.deskOvRestoreAfterHeight(localInt(t, *r->from)) : t.deskOvRestoreRunning();
    }
    return QString();
}

QString RestoreScanModel::line() const {
    const auto r = view();
    if (!r) return QString();
    return r->percent ? texts().deskSetRescanChecking(QString::number(*r->percent)) : texts().deskSetFrameChecking();
}

int RestoreScanModel::percent() const {
    const auto r = view();
    // Clamping keeps -1 free to mean unknown: a reported -5 gives 0 and 120 gives 100.
    return r && r->percent ? std::clamp(*r->percent, 0, 100) : -1;
}

QString RestoreScanModel::percentText() const {
    const int p = percent();
    return p < 0 ? QString() : QString::number(p) + QLatin1Char('%');
}

void RestoreScanModel::retry() {
    DeskController* c = controller();
    if (!c || retrying_) return;
    retrying_ = true;
    emit changed();
    // The sync may outlive this model; the QPointer then reads null and the answer is dropped.
    QPointer self(this);
    c->syncNow().then([self](DeskResult<void> r) {
        if (!self) return;
        if (!r) emit self->toast(3, self->texts().deskOvRestoreTitle(), r.error().text(self->texts()));
        // Cleared after success and failure alike, or later retries would return early.
        self->retrying_ = false;
        emit self->changed();
    });
}

}  // namespace korvo::app::desk::wallet
