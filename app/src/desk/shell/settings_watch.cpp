/*
 * Links the settings file's two signals to the user and the wallet. A raised notice becomes a
 * message whose tone depends on its kind. A node or relay change goes to the controller, and the
 * answer, which comes later, decides whether a message follows.
 */
#include "settings_watch.hpp"

#include "l10n/app_localizations.h"
#include "log/app_log.hpp"

namespace korvo::app::desk {

using settings::SettingsNoticeKind;

// The text catalogue is kept as a plain pointer and dereferenced for each message, so it has to
// outlive this object.
DeskSettingsFileWatch::DeskSettingsFileWatch(settings::SettingsFileController* file, DeskController* controller,
                                             const AppLocalizations* l10n, std::function<void(QString, QString)> show,
                                             QObject* parent)
    : QObject(parent), file_(file), controller_(controller), l10n_(l10n), show_(std::move(show)) {
    if (!file) return;
    connect(file, &settings::SettingsFileController::noticeRaised, this, &DeskSettingsFileWatch::notice);
    connect(file, &settings::SettingsFileController::useChanged, this, &DeskSettingsFileWatch::use);
}

// Kinds not named here fall through to "warn", so a new kind that reports a failure must be added
// above the default to show as "risk".
QString DeskSettingsFileWatch::toneOf(SettingsNoticeKind kind) {
    switch (kind) {
        case SettingsNoticeKind::syntaxError:
        case SettingsNoticeKind::readFailed:
        case SettingsNoticeKind::writeFailed: return QStringLiteral("risk");
        default: return QStringLiteral("warn");
    }
}

void DeskSettingsFileWatch::showPending() {
    if (!file_) return;
    for (const auto& n : file_->notices()) notice(n);
}

void DeskSettingsFileWatch::notice(const settings::SettingsNotice& notice) {
    if (show_) show_(toneOf(notice.kind), settings::settingsNoticeText(*l10n_, notice));
}

void DeskSettingsFileWatch::use(const settings::UseChange& change) {
    // Changes the application wrote itself end here, so only hand edits switch the node or relay.
    if (change.byApp || !controller_) return;
    // The answer may arrive after `change` or this object is gone, so the callback holds copies of
    // both texts and a guarded pointer.
    QPointer<DeskSettingsFileWatch> self(this);
    const QString what = change.what;
    const QString to = change.to;
    auto done = [self, what, to](DeskResult<void> r) {
        if (!self) return;
        if (!r) {
            platform::logWarn(QStringLiteral("settings"),
                              QStringLiteral("hand-edited %1 not applied: DeskError").arg(what));
            if (self->show_)
                self->show_(QStringLiteral("risk"), self->l10n_->deskSetRecvServerNotChanged() + QLatin1Char('\n') +
                                                        r.error().text(*self->l10n_));
            return;
        }
        // A node switch that succeeds stays silent; a relay switch is confirmed with its new
        // address.
        if (what != QLatin1String("node") && self->show_)
            self->show_(QStringLiteral("ok"), self->l10n_->deskSendMuraboxSwitched(to));
    };
    if (change.isNode())
        controller_->useNode(to).then(done);
    else
        controller_->useMurabox(to).then(done);
}

}  // namespace korvo::app::desk
