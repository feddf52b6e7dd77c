/*
 * Turns the device service's book and its running link flow into the texts, rows and flags QML
 * binds to, and passes the user's actions back to that service. Getters read the current service
 * on every call and fall back to empty or default values without one. Changes of the run, service,
 * controller or texts all end in the changed signal, which makes QML read the properties again and
 * also triggers askRelays. Probing relays and moving to one are coroutines that check after each
 * wait that the model still exists; relayMoveTo offers what probing found, and useRelayTask acts
 * on it.
 */
#include "devices_model.hpp"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>

#include <algorithm>

#include "amount.hpp"
#include "check_words_model.hpp"
#include "desk_controller.hpp"
#include "devices/link_code.hpp"
#include "memory_onb_services.hpp"
#include "net_gate.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

namespace {

// Returned by reference so that setDefaultClock can assign to it. Each model copies it when
// constructed, so a later change does not reach existing models. Empty means the system time is
// used.
std::function<devices::Millis()>& defaultClock() {
    static std::function<devices::Millis()> clock;
    return clock;
}

// Same pattern as the default clock: while this is empty, the constructor takes probeRelay
// instead.
DevicesModel::RelayProbe& defaultRelayProbe() {
    static DevicesModel::RelayProbe probe;
    return probe;
}

/// The servers a new link offers: the wallet's own relay first, then the configured link servers.
QStringList settingsServers(const std::optional<QString>& address) {
    // host may be null, so every use below has a fallback: an empty relay, no configured servers
    // and a count of 2.
    const auto host = settings::hostSettings();
    QString relay;
    // An address with an '@' names its relay after the last one and wins over the settings. An
    // address without '@' is treated like no address.
    if (address && address->contains(QLatin1Char('@')))
        relay = address->section(QLatin1Char('@'), -1);
    else if (host)
        relay = host->muraboxUse();
    int port = 443;
    const auto colon = relay.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const int p = relay.mid(colon + 1).toInt(&ok);
        if (ok) {
            port = p;
            relay = relay.left(colon);
        }
    }
    const QStringList configured = host ? host->deviceLinkServers() : QStringList();
    const auto count = host ? host->config().integer(QStringLiteral("murabox.link_servers")) : 0;
    // A missing, zero or negative count becomes 2.
    return devices::defaultLinkServers(relay, port, configured, count > 0 ? int(count) : 2);
}

}  // namespace

QString deskLinkFailureText(const AppLocalizations& l, std::optional<devices::LinkFailure> failure) {
    using F = devices::LinkFailure;
    if (!failure) return l.linkFailCancelled();
    // The switch has no default branch: a failure value without a case of its own gets the
    // cancelled text after it, so a new enumerator needs a line here to show its own message.
    switch (*failure) {
        case F::invalidCode: return l.linkFailInvalid();
        case F::expired: return l.linkFailExpired();
        case F::notFound: return l.linkFailNotFound();
        case F::ownCode: return l.linkFailOwn();
        case F::otherWallet: return l.linkFailOtherWallet();
        case F::otherWalletCode: return l.linkFailOtherWalletCode();
        case F::mismatch: return l.linkFailMismatch();
        case F::tooMany: return l.linkFailTooMany();
        case F::unreachable: return l.linkFailUnreachable();
        case F::unsupported: return l.devicesUnsupported();
        case F::cancelled: return l.linkFailCancelled();
    }
    return l.linkFailCancelled();
}

ServersLine serversLineOf(const AppLocalizations& l, const QStringList& shown,
                          const std::vector<MuraboxServer>& relays) {
    // Only servers known not to answer are counted; an unknown state does not count as down. With
    // two servers shown, one down gives the "warn" line and two give "risk".
    const auto down = std::ranges::count_if(shown, [&](const QString& server) {
        return syncServerStateOf(server, relays) == SyncServerState::notAnswering;
    });
    // This test must come first: with an empty list down and size are both 0, and the last return
    // would otherwise report that all servers are down.
    if (down == 0) return {};
    if (down < shown.size()) return {l.deskDevServersDown(int(down), int(shown.size())), QStringLiteral("warn")};
    return {l.deskDevServersAllDown(), QStringLiteral("risk")};
}

int linkMinutesLeft(devices::Millis expiry, devices::Millis now) {
    const std::int64_t seconds = (expiry - now) / 1000;
    // Adding 59 rounds up to whole minutes: 61 s gives 120 / 60 = 2, and 60 s gives 119 / 60 = 1.
    // A code already past its expiry would give 0 or less, which the clamp lifts to 1.
    const std::int64_t minutes = (seconds + 59) / 60;
    return int(std::clamp<std::int64_t>(minutes, 1, 60));
}

DevicesModel::DevicesModel(QObject* parent)
    : QObject(parent), clock_(defaultClock()), probe_(defaultRelayProbe() ? defaultRelayProbe() : probeRelay) {
    // A relay question asks the relays this wallet could move to whether they answer.
    connect(this, &DevicesModel::changed, this, &DevicesModel::askRelays);
    // Runs after the connect above, because setRun emits changed and a relay question already in
    // the book is then probed at once.
    setRun(DeskDeviceRun::installed());
}

void DevicesModel::setDefaultClock(std::function<devices::Millis()> clock) { defaultClock() = std::move(clock); }
void DevicesModel::setDefaultRelayProbe(RelayProbe probe) { defaultRelayProbe() = std::move(probe); }

// Drops the watch on the old run before taking the new one, so that run can no longer trigger
// follow. A null run is allowed and leaves the model without a service.
void DevicesModel::setRun(DeskDeviceRun* run) {
    disconnect(runWatch_);
    run_ = run;
    if (run) runWatch_ = connect(run, &DeskDeviceRun::serviceChanged, this, &DevicesModel::follow);
    follow();
}

// Called for a new run and whenever the run swaps its service. The watch moves to the current
// service, and changed is emitted even when there is none, so the page drops the old values.
void DevicesModel::follow() {
    disconnect(serviceWatch_);
    if (auto* s = service()) serviceWatch_ = connect(s, &devices::DeviceService::changed, this, &DevicesModel::changed);
    emit changed();
}

void DevicesModel::setController(DeskController* c) {
    if (controller_ == c) return;
    disconnect(stateWatch_);
    controller_ = c;
    if (c) stateWatch_ = connect(c, &DeskController::stateChanged, this, &DevicesModel::changed);
    emit changed();
}

void DevicesModel::setTexts(AppLocalizations* t) {
    if (texts_ == t) return;
    disconnect(textsWatch_);
    texts_ = t;
    if (t) textsWatch_ = connect(t, &AppLocalizations::revisionChanged, this, &DevicesModel::changed);
    emit changed();
}

// The pointer is borrowed from the run and may be null. The run can replace its service, so fetch
// it again for each use and do not keep it across a co_await.
const devices::DeviceService* DevicesModel::service() const { return run_ ? run_->service().get() : nullptr; }
devices::DeviceService* DevicesModel::service() { return run_ ? run_->service().get() : nullptr; }

devices::Millis DevicesModel::now() const { return clock_ ? clock_() : QDateTime::currentMSecsSinceEpoch(); }

QString DevicesModel::thisName() const { return service() ? service()->book().deviceName : QString(); }

QVariantList DevicesModel::devices() const {
    QVariantList out;
    if (!service()) return out;
    const auto& book = service()->book();
    // Devices being removed show a fixed text in place of the last-seen line and no servers, which
    // sets them apart from the linked row below.
    for (const auto& d : book.removing)
        out.append(QVariantMap{{QStringLiteral("id"), d.id},
                               {QStringLiteral("name"), d.name},
                               {QStringLiteral("line"), texts().devicesRemoving()},
                               {QStringLiteral("servers"), QString()},
                               {QStringLiteral("removing"), true}});
    if (const auto* d = book.linked())
        out.append(QVariantMap{{QStringLiteral("id"), d->id},
                               {QStringLiteral("name"), d->name},
                               {QStringLiteral("line"), deviceSeenLine(texts(), d->lastSeen, now())},
                               {QStringLiteral("servers"), d->pairings.empty() ? QString() : d->servers().join(u" · ")},
                               {QStringLiteral("removing"), false}});
    return out;
}

bool DevicesModel::canLink() const { return service() && service()->canLinkMore(); }

QString DevicesModel::removedBy() const {
    return service() ? service()->book().removedBy.value_or(QString()) : QString();
}

QString DevicesModel::relayAsk() const {
    return service() ? service()->book().relayAsk.value_or(QString()) : QString();
}

QStringList DevicesModel::relayChoices() const {
    // The relays of the settings file, in its order: the wallet's relay list
    // also holds relays it learned elsewhere, which the user never chose.
    QStringList relays;
    if (const auto host = settings::hostSettings())
        for (const auto& m : host->muraboxServers()) relays << m.label();
    return devices::relaysToMoveTo(relays, relayAsk());
}

QString DevicesModel::relayMoveTo() const {
    // Only a relay that answered is offered: a move to one that does not
    // would leave this wallet without its mailbox.
    const QString ask = relayAsk();
    if (ask.isEmpty()) return {};
    // The cached answer counts only for the exact question and list it was found for. For ask "a"
    // and choices "b", "c" the key is "a|b|c"; once either changes, the stored relay is withheld
    // until a new round ends.
    return relaysAsked_ == ask + QLatin1Char('|') + relayChoices().join(QLatin1Char('|')) ? relayAnswering_ : QString();
}

// Runs on every changed signal, so it must be cheap and must not repeat itself. The key comparison
// stops a second round for a question already answered or still being asked, including the call
// caused by probeRelays' own changed.
void DevicesModel::askRelays() {
    const QString ask = relayAsk();
    if (ask.isEmpty() || !probe_) return;
    const QStringList relays = relayChoices();
    const QString key = ask + QLatin1Char('|') + relays.join(QLatin1Char('|'));
    if (key == relaysAsked_ || key == relaysAsking_) return;
    // Set before the coroutine starts: without a relay to wait for, it runs to its end inside this
    // call, and it clears the key itself.
    relaysAsking_ = key;
    probeRelays(key, relays).then([] {});
}

// Key and list are taken by value because the coroutine outlives the caller's locals. Relays are
// tried one at a time in list order, and the first that answers ends the round; texts that do not
// parse as a relay are skipped.
QCoro::Task<void> DevicesModel::probeRelays(QString key, QStringList relays) {
    QPointer<DevicesModel> self(this);
    RelayProbe probe = probe_;
    QString answering;
    for (const QString& r : relays) {
        const auto relay = net::MuraboxRelay::parse(r);
        if (!relay) continue;
        auto probing = probe(*relay);
        const auto reached = co_await std::move(probing);
        // The model may have been destroyed during the wait, so no member may be touched before
        // this check.
        if (!self) co_return;
        // Not asked (Tor not connected yet) counts as no answer.
        if (reached && *reached) {
            answering = r;
            break;
        }
    }
    // A newer round may have put its own key here meanwhile, and that one must stay. The result is
    // stored before changed is emitted, so askRelays, which runs on that signal, finds the key
    // answered and does not start over.
    if (self->relaysAsking_ == key) self->relaysAsking_.clear();
    self->relaysAsked_ = key;
    self->relayAnswering_ = answering;
    emit self->changed();
}

QStringList DevicesModel::shownServers() const {
    if (!service()) return {};
    // A function given through setDefaultServers replaces the list built from the settings and the
    // wallet's address.
    const QStringList defaults =
        servers_ ? servers_()
                 : settingsServers(controller_ ? controller_->state().muraboxAddress : std::optional<QString>());
    return service()->linkServers(defaults);
}

QString DevicesModel::serversText() const { return shownServers().join(QStringLiteral(", ")); }

ServersLine DevicesModel::shownServersLine() const {
    // Without relay health from the controller nothing can be said about the servers, so the line
    // stays empty.
    if (!controller_ || !controller_->state().muraboxes) return {};
    return serversLineOf(texts(), shownServers(), *controller_->state().muraboxes);
}

QString DevicesModel::serversLine() const { return shownServersLine().text; }

QString DevicesModel::serversLineTone() const { return shownServersLine().tone; }

QString DevicesModel::proposalKind() const {
    if (!service() || !service()->book().proposal) return {};
    return service()->book().proposal->here ? QStringLiteral("here") : QStringLiteral("other");
}

QString DevicesModel::proposalTitle() const {
    if (!service() || !service()->book().proposal) return {};
    const auto& book = service()->book();
    const auto& proposal = *book.proposal;
    if (proposal.here) {
        QStringList waiting;
        // Names each device in the book whose id is not yet among those that accepted.
        for (const auto& d : book.devices)
            if (!proposal.accepted.contains(d.id)) waiting << d.name;
        return texts().devicesServersWaiting(waiting.join(QStringLiteral(", ")));
    }
    // The other device's proposal carries its own id as accepted; sorted, so the
    // name does not depend on the set's order.
    QStringList ids(proposal.accepted.begin(), proposal.accepted.end());
    ids.sort();
    // value(0) yields an empty string for an empty list, so a proposal without ids does not fail
    // here; an empty name then gets the generic wording.
    QString name = deviceNameOf(book, ids.value(0));
    if (name.isEmpty()) name = texts().deskDevTheOther();
    return texts().devicesProposal(name, proposalServers());
}

QString DevicesModel::proposalServers() const {
    if (!service() || !service()->book().proposal) return {};
    return service()->book().proposal->servers.join(QStringLiteral(", "));
}

bool DevicesModel::paused() const { return service() && service()->book().paused; }

QString DevicesModel::pauseHint() const {
    // Being offline is tested first, so its hint wins when both conditions hold.
    if (net::NetGate::offline()) return texts().deskDevPausedOffline();
    if (!net::NetGate::murabox()) return texts().deskDevPausedMuraboxOff();
    return texts().devicesPauseHint();
}

QString DevicesModel::nameOf(const QString& deviceId) const {
    return service() ? deviceNameOf(service()->book(), deviceId) : QString();
}

QVariantList DevicesModel::held() const {
    QVariantList out;
    if (!service()) return out;
    const bool hide = controller_ && controller_->state().settings.hideAmounts;
    const auto& holds = service()->book().holds;
    // Walks the holds backwards, so the last entry of the book comes first, and leaves out those
    // no longer open.
    for (auto it = holds.rbegin(); it != holds.rend(); ++it) {
        if (!it->open()) continue;
        // With amounts hidden, the row carries only the mask, so the real figure does not reach
        // QML.
        const QString amount =
            hide ? QStringLiteral("••••••")
                 : texts().deskDevHeldAmount(transfer::cutMura(static_cast<std::int64_t>(it->amount), 4));
        out.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("dev-held-") + it->deviceId + u'-' + it->slateId},
                               {QStringLiteral("deviceId"), it->deviceId},
                               {QStringLiteral("slateId"), it->slateId},
                               {QStringLiteral("amount"), amount},
                               {QStringLiteral("name"), nameOf(it->deviceId)},
                               {QStringLiteral("by"), texts().devicesHeldBy(nameOf(it->deviceId))}});
    }
    return out;
}

QString DevicesModel::linkPhase() const {
    return service() && service()->flow() ? devices::linkPhaseName(service()->flow()->phase) : QString();
}

bool DevicesModel::linkShows() const {
    // True also without a service or flow, so the dialog starts on the code-showing side.
    return !service() || !service()->flow() || service()->flow()->role == devices::LinkRole::shows;
}

QString DevicesModel::linkCode() const {
    return service() && service()->flow() ? service()->flow()->code.value_or(QString()) : QString();
}

QVariantList DevicesModel::linkWords() const {
    if (!service() || !service()->flow()) return {};
    return pairing::wordTilesOf(service()->flow()->sas);
}

QString DevicesModel::linkOtherName() const {
    const auto* s = service();
    if (s && s->flow()) {
        // The device recorded in the flow wins over the name the other side gave, and the generic
        // wording is the last resort.
        if (s->flow()->device) return s->flow()->device->name;
        if (s->flow()->otherName && !s->flow()->otherName->isEmpty()) return *s->flow()->otherName;
    }
    return texts().deskDevTheOther();
}

QString DevicesModel::linkFailure() const {
    const auto* s = service();
    if (!s || !s->flow() || s->flow()->phase != devices::LinkPhase::failed) return {};
    return deskLinkFailureText(texts(), s->flow()->failure);
}

QString DevicesModel::linkExpiresText() const {
    const auto* s = service();
    if (!s || !s->flow() || !s->flow()->expiresAt) return {};
    return texts().linkExpires(linkMinutesLeft(*s->flow()->expiresAt, now()));
}

QString DevicesModel::linkServersText() const {
    const auto* s = service();
    if (!s || !s->flow() || s->flow()->servers.isEmpty()) return {};
    return texts().deskDevServersLine(s->flow()->servers.join(QStringLiteral(", ")));
}

bool DevicesModel::linkRetry() const {
    const auto* s = service();
    if (!s || !s->flow() || s->flow()->phase != devices::LinkPhase::failed) return false;
    // Retrying shows a new code, so only the showing side gets it. Too many devices or an
    // unsupported link rule it out; a failed flow without a stated failure still allows it.
    const auto f = s->flow()->failure;
    return s->flow()->role == devices::LinkRole::shows && f != devices::LinkFailure::tooMany &&
           f != devices::LinkFailure::unsupported;
}

bool DevicesModel::linkRemove() const {
    const auto* s = service();
    // Offered after a tooMany failure, and only while the book has a linked device to remove.
    return s && s->flow() && s->flow()->failure == devices::LinkFailure::tooMany && s->book().linked();
}

void DevicesModel::renameThis(const QString& name) {
    // A blank name is ignored. Trimming serves only this test; the name is passed on as typed. The
    // service's return value is dropped here, as in the other actions below, so the page sees the
    // effect through changed.
    if (auto* s = service(); s && !name.trimmed().isEmpty()) static_cast<void>(s->renameThis(name));
}

void DevicesModel::renameDevice(const QString& id, const QString& name) {
    if (auto* s = service(); s && !name.trimmed().isEmpty()) static_cast<void>(s->renameDevice(id, name));
}

void DevicesModel::removeDevice(const QString& id) {
    if (auto* s = service()) static_cast<void>(s->removeDevice(id));
}

void DevicesModel::clearRemovedBy() {
    if (auto* s = service()) static_cast<void>(s->clearRemovedBy());
}

void DevicesModel::setPaused(bool on) {
    if (auto* s = service()) static_cast<void>(s->setPaused(on));
}

void DevicesModel::release(const QString& deviceId, const QString& slateId) {
    if (auto* s = service()) static_cast<void>(s->releaseByHandOf(deviceId, slateId));
}

void DevicesModel::keepRelay() {
    if (auto* s = service()) static_cast<void>(s->keepRelay());
}

void DevicesModel::useRelay() {
    useRelayTask().then([] {});
}

QCoro::Task<void> DevicesModel::useRelayTask() {
    // The target is copied before anything changes, because relayMoveTo can give another answer
    // once the wallet has switched, and the toast still needs the name.
    const QString to = relayMoveTo();
    if (relayBusy_ || !controller_ || relayAsk().isEmpty() || to.isEmpty()) co_return;
    QPointer<DevicesModel> self(this);
    // Blocks a second move while this one waits. Every path on which the model survives reaches
    // the reset at the end.
    relayBusy_ = true;
    emit changed();
    auto switching = controller_->useMurabox(to);
    const DeskResult<void> done = co_await std::move(switching);
    if (!self) co_return;
    // The switch reopens the wallet; the service is read again after it.
    if (done) {
        // The linked device is told only after a successful switch, through the service fetched
        // now. Without a service this step is skipped and the success toast still appears.
        if (auto* s = service()) {
            auto moving = s->relayMoved();
            co_await std::move(moving);
            if (!self) co_return;
        }
        emit toast(true, texts().deskSendMuraboxSwitched(to), QString());
    } else {
        emit toast(false, texts().devicesRelayUse(), done.error().text(texts()));
    }
    relayBusy_ = false;
    emit changed();
}

void DevicesModel::acceptProposal() {
    if (auto* s = service()) static_cast<void>(s->acceptProposal());
}

void DevicesModel::declineProposal() {
    if (auto* s = service()) static_cast<void>(s->declineProposal());
}

void DevicesModel::cancelProposal() {
    if (auto* s = service()) static_cast<void>(s->cancelProposal());
}

void DevicesModel::showCode() {
    if (auto* s = service()) static_cast<void>(s->startShowing(shownServers()));
}

bool DevicesModel::pasteCode(const QString& text) {
    const QString trimmed = text.trimmed();
    // The result tells only whether the text has the form of a link code. A valid code returns
    // true even without a service; how the link itself goes shows in the flow.
    if (!devices::isDeviceLinkText(trimmed)) return false;
    if (auto* s = service()) static_cast<void>(s->startScanned(trimmed));
    return true;
}

QString DevicesModel::clipboardText() const {
    const auto* clip = QGuiApplication::clipboard();
    return clip ? clip->text().trimmed() : QString();
}

void DevicesModel::answer(bool match) {
    if (auto* s = service()) static_cast<void>(s->answerCheck(match));
}

void DevicesModel::leaveLink() {
    auto* s = service();
    if (!s || !s->flow()) return;
    // A running flow has to be cancelled, while an ended one is only cleared.
    if (s->flow()->running())
        static_cast<void>(s->cancelLink());
    else
        s->closeLink();
}

void DevicesModel::cancelLink() {
    if (auto* s = service(); s && s->flow()) static_cast<void>(s->cancelLink());
}

void DevicesModel::retryLink() {
    auto* s = service();
    if (!s) return;
    // Clears the ended flow first, then starts a new one with the servers as they are now.
    s->closeLink();
    showCode();
}

}  // namespace korvo::app::desk
