/*
 * Works out from the controller's state whether a relay notice is shown, what it says and which
 * relay it offers, and carries out the switch. form() decides between the two kinds of notice, and
 * the title, text, target and button label all follow from it. Apart from the switch in progress
 * and its last failure, nothing is stored: each read looks at the current state, and `changed`
 * tells views to read again.
 */
#include "murabox_notice.hpp"

#include <algorithm>

#include "l10n/app_localizations.h"

namespace korvo::app::desk::transfer {

std::optional<MuraboxServer> healthiestOtherMurabox(const DeskState& state) {
    if (!state.muraboxes) return std::nullopt;
    // Without a status the relay in use is unknown, and no host is left out.
    const std::optional<QString> current =
        state.status ? std::optional<QString>(state.status->relay.host) : std::nullopt;
    std::vector<MuraboxServer> candidates;
    for (const MuraboxServer& m : *state.muraboxes)
        if ((!current || m.host.compare(*current, Qt::CaseInsensitive) != 0) &&
            (m.health == ServiceHealth::ok || m.health == ServiceHealth::slow))
            candidates.push_back(m);
    // Health outranks latency: a healthy server at 300 ms comes before a slow one at 20 ms.
    std::stable_sort(candidates.begin(), candidates.end(), [](const MuraboxServer& a, const MuraboxServer& b) {
        if (a.health != b.health) return a.health == ServiceHealth::ok;
        return a.latencyMs.value_or(9999) < b.latencyMs.value_or(9999);
    });
    if (candidates.empty()) return std::nullopt;
    return candidates.front();
}

std::optional<SuggestedRelay> suggestedRelayOf(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    const auto colon = t.lastIndexOf(QLatin1Char(':'));
    QString host = t;
    int port = 443;
    // The part after the last colon counts as a port only if it is a number from 1 to 65535.
    // "host:8443" gives the host "host" and the label "host:8443", "host:443" gives "host" for
    // both, and "host:abc" is kept whole as the host.
    if (colon > 0) {
        bool ok = false;
        const int p = t.mid(colon + 1).toInt(&ok);
        if (ok && p > 0 && p <= 65535) {
            host = t.left(colon);
            port = p;
        }
    }
    return SuggestedRelay{host, port == 443 ? host : host + QLatin1Char(':') + QString::number(port)};
}

void MuraboxNoticeModel::setController(DeskController* c) {
    if (controller_ == c) return;
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
    controller_ = c;
    if (controller_) connect(controller_, &DeskController::stateChanged, this, &MuraboxNoticeModel::changed);
    emit changed();
}

QObject* MuraboxNoticeModel::l10nObject() const { return l10n_; }
void MuraboxNoticeModel::setL10nObject(QObject* catalogue) { setL10n(qobject_cast<AppLocalizations*>(catalogue)); }
void MuraboxNoticeModel::setL10n(AppLocalizations* catalogue) {
    // Dropping the old connection first also keeps a catalogue that is set twice from being
    // connected twice.
    if (l10n_) disconnect(l10n_, nullptr, this, nullptr);
    l10n_ = catalogue;
    if (l10n_) connect(l10n_, &AppLocalizations::revisionChanged, this, &MuraboxNoticeModel::changed);
    emit changed();
}
const AppLocalizations& MuraboxNoticeModel::l10n() const { return l10n_ ? *l10n_ : AppLocalizations::english(); }

bool MuraboxNoticeModel::blocked() const {
    return controller_ && controller_->state().status && controller_->state().status->relayBlocked;
}

// blocked() is true only with a controller and a status, which is what makes the direct access
// after it valid.
std::optional<SuggestedRelay> MuraboxNoticeModel::suggested() const {
    if (!blocked() || !controller_->state().status->relayInstead) return std::nullopt;
    return suggestedRelayOf(*controller_->state().status->relayInstead);
}

// A standalone notice shows even with no relay to offer; an embedded one shows only if it can
// offer a switch. "down" is simply the case that is not blocked: the health of the relay in use is
// not read here.
QString MuraboxNoticeModel::form() const {
    if (!controller_) return {};
    if (blocked()) return standalone_ || suggested() ? QStringLiteral("blocked") : QString();
    if (!standalone_ && !healthiestOtherMurabox(controller_->state())) return {};
    return QStringLiteral("down");
}

QString MuraboxNoticeModel::title() const {
    const QString f = form();
    // Embedded in another view, a blocked notice leaves title and text empty and gives only the
    // switch.
    if (f == QLatin1String("blocked")) return standalone_ ? l10n().deskMuraboxBlockedWord() : QString();
    if (f == QLatin1String("down")) return l10n().deskSendMuraboxDownTitle();
    return {};
}

QString MuraboxNoticeModel::text() const {
    const QString f = form();
    if (f == QLatin1String("blocked"))
        return standalone_ ? l10n().deskMuraboxBlockedText(controller_->state().status->relay.host) : QString();
    if (f != QLatin1String("down")) return {};
    const auto other = healthiestOtherMurabox(controller_->state());
    return other ? l10n().deskSendMuraboxSwitchTo(other->host) : l10n().deskSendMuraboxDownWait();
}

// This text is handed to useMurabox, so a blocked relay's replacement keeps its port here, while
// switchLabel() shows the host alone.
QString MuraboxNoticeModel::switchTo() const {
    const QString f = form();
    if (f == QLatin1String("blocked")) {
        const auto s = suggested();
        return s ? s->label : QString();
    }
    if (f != QLatin1String("down")) return {};
    const auto other = healthiestOtherMurabox(controller_->state());
    return other ? other->host : QString();
}

QString MuraboxNoticeModel::switchLabel() const {
    const QString f = form();
    if (f == QLatin1String("blocked")) {
        const auto s = suggested();
        return s ? l10n().deskMuraboxBlockedSwitch(s->host) : QString();
    }
    return switchTo().isEmpty() ? QString() : l10n().deskSendMuraboxSwitch();
}

void MuraboxNoticeModel::switchNow() {
    switchTask().then([] {});
}

QCoro::Task<void> MuraboxNoticeModel::switchTask() {
    // Taken before the wait, because a successful switch changes the state and switchTo() could
    // then name another relay, also in the toast.
    const QString to = switchTo();
    if (switching_ || to.isEmpty() || !controller_) co_return;
    // Set before the first wait, so that a second press during the switch returns at once.
    switching_ = true;
    emit changed();
    QPointer<MuraboxNoticeModel> self(this);
    auto switching = controller_->useMurabox(to);
    const DeskResult<void> r = co_await std::move(switching);
    // The notice may be closed while the switch runs; no member may be touched after that.
    if (!self) co_return;
    switching_ = false;
    // Stored before `changed` so that the notice shows the new reason at once; a good switch
    // clears the old one.
    failure_ = r ? QString() : l10n().deskSendMuraboxNotSwitched() + QStringLiteral(": ") + r.error().text(l10n());
    emit changed();
    if (r)
        emit toast(true, l10n().deskSendMuraboxSwitched(to), QString());
    else
        emit toast(false, l10n().deskSendMuraboxNotSwitched(), r.error().text(l10n()));
}

}  // namespace korvo::app::desk::transfer
