/*
 * Turns the controller's DeskState into the words, tones and flags for each way of receiving. The
 * getters work from the current state at every call, and the changed signal tells their readers to
 * call again; kept here are mainly the addresses read, the port last probed and the marks for work
 * in progress. lineOf and methodStateLine make the status lines behind both the panels and the
 * strip. The coroutines switch services and read addresses, and check QPointers after a wait
 * because the model or the controller may be gone by then.
 */
#include "receive_model.hpp"

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include "invoices/desk_invoices.hpp"
#include "l10n/app_localizations.h"
#include "net_views.hpp"
#include "payment_methods.hpp"
#include "settings/settings_globals.hpp"
#include "shell/service_rail.hpp"
#include "wallet/wallet_words.hpp"

namespace korvo::app::desk::transfer {

namespace {

using Tone = MethodLine::Tone;

Tone toneOf(NodeTone t) {
    switch (t) {
        case NodeTone::ok: return Tone::ok;
        case NodeTone::active: return Tone::active;
        case NodeTone::warn: return Tone::warn;
        case NodeTone::risk: return Tone::risk;
        case NodeTone::off: return Tone::off;
    }
    return Tone::off;
}

const char* methodName(TxMethod m) {
    switch (m) {
        case TxMethod::murabox: return "murabox";
        case TxMethod::http: return "http";
        case TxMethod::tor: return "tor";
        case TxMethod::file: return "file";
    }
    return "file";
}

std::optional<TxMethod> methodNamed(const QString& name) {
    // File is left out because it has no listener to switch; toggleTask therefore ends at once for
    // "file" as for an unknown name.
    for (TxMethod m : {TxMethod::murabox, TxMethod::http, TxMethod::tor})
        if (name == QLatin1String(methodName(m))) return m;
    return std::nullopt;
}

QVariantMap lineMap(const std::optional<MethodLine>& line) { return line ? line->toMap() : QVariantMap{}; }

}  // namespace

QString MethodLine::text() const { return detail.isEmpty() ? word : word + QStringLiteral(" · ") + detail; }

// The tone goes out as its enumeration number, so reordering Tone would change what readers of the
// map see.
QVariantMap MethodLine::toMap() const {
    return {{QStringLiteral("word"), word},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("state"), int(tone)},
            {QStringLiteral("retry"), retry},
            {QStringLiteral("text"), text()}};
}

std::optional<MethodLine> methodStateLine(const AppLocalizations& l, TxMethod method,
                                          const std::optional<ServiceStatus>& status, const DeskSettings& settings) {
    // No status gives no line at all, which callers tell apart from a line that says off: the
    // strip shows it as checking.
    if (!status) return std::nullopt;
    if (method == TxMethod::file) return MethodLine{l.deskRailOff(), {}, Tone::off, false};
    // The rail's words for the same service, without its offline restatement:
    // the panels of the other ways keep their own lines while offline.
    DeskSettings online = settings;
    online.advanced = online.advanced.withMode(platform::NetworkMode::standard);
    const auto items = receivingRailItems(l, status, online);
    // The rail's items are taken by position: murabox at 0, HTTP at 1, Tor at 2. A change of their
    // order would give each method another one's words.
    const RailItem& item = items[method == TxMethod::murabox ? 0 : method == TxMethod::http ? 1 : 2];
    MethodLine line{item.status, {}, toneOf(item.tone), false};
    switch (method) {
        case TxMethod::murabox:
            // The reason of a wait, a block or an outage; none while it works.
            // (The rail's details are the server, then the reason when there is one.)
            if (line.tone != Tone::ok && line.tone != Tone::off && item.details.size() >= 2)
                line.detail = item.details.back();
            break;
        case TxMethod::http:
            // On: the port and who can reach it; down: what went wrong.
            if (status->httpHealth == ServiceHealth::ok) line.detail = item.details.value(0);
            // The reason is the rail's second detail when a problem is known, and the rail's own
            // line when there is none or the list is too short. For HTTP a retry is offered in
            // this state alone.
            if (status->httpHealth == ServiceHealth::down) {
                line.detail = status->httpProblem ? item.details.value(1, item.line) : item.line;
                line.retry = true;
            }
            break;
        case TxMethod::tor: {
            const TorState tor = netTorState(settings, status);
            // Tor that is off and was not found reads as plain off, whatever state netTorState
            // derives from the settings.
            if (status->torHealth == ServiceHealth::off && !status->torFound) {
                line = MethodLine{l.deskRailOff(), {}, Tone::off, false};
                break;
            }
            // A start under way offers a retry only once the status marks it as slow; before that
            // the line just shows the progress text, if the rail has one.
            if (tor == TorState::starting) {
                line.detail = item.extra.value_or(QString());
                line.retry = status->torSlow;
            } else if (tor == TorState::failed) {
                // A failure without a recorded error keeps the rail's word and leaves the detail
                // empty, but still offers the retry.
                line.detail = status->torError ? status->torError->in(l) : QString();
                line.retry = true;
            } else if (tor == TorState::on && status->torHealth == ServiceHealth::slow) {
                // Tor is on but its health is slow: the rail's word is replaced by the one for a
                // missing address, and the tone is forced to a warning.
                line.word = l.deskRailTorNoAddress();
                line.tone = Tone::warn;
                line.retry = true;
            }
            break;
        }
        case TxMethod::file: break;
    }
    return line;
}

std::vector<TxMethod> receiveStripMethods(const DeskSettings& settings) {
    std::vector<TxMethod> out;
    const PaymentPrefs& p = settings.payments;
    if (p.murabox) out.push_back(TxMethod::murabox);
    // Tor takes the place of HTTP, so the strip never shows both. With murabox, linkTor and
    // linkHttp preferred, Tor running gives murabox and tor, Tor off gives murabox and http;
    // without linkHttp the second case leaves murabox alone.
    if (p.linkTor && settings.tor)
        out.push_back(TxMethod::tor);
    else if (p.linkHttp)
        out.push_back(TxMethod::http);
    return out;
}

void ReceiveModel::setController(DeskController* c) {
    // Setting the same controller again must not connect stateChanged twice, or each change would
    // be handled twice.
    if (controller_ == c) return;
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
    controller_ = c;
    if (controller_) connect(controller_, &DeskController::stateChanged, this, &ReceiveModel::onState);
    // The readers are told before the addresses are read, since what depends on the state alone is
    // already right; load announces the addresses itself when they arrive.
    emit changed();
    if (controller_) load().then([] {});
}

QObject* ReceiveModel::l10nObject() const { return l10n_; }
void ReceiveModel::setL10nObject(QObject* catalogue) {
    if (l10n_) disconnect(l10n_, nullptr, this, nullptr);
    // An object of another type casts to null, and the texts then come from the English catalogue.
    l10n_ = qobject_cast<AppLocalizations*>(catalogue);
    if (l10n_) connect(l10n_, &AppLocalizations::revisionChanged, this, &ReceiveModel::changed);
    emit changed();
}
const AppLocalizations& ReceiveModel::l10n() const { return l10n_ ? *l10n_ : AppLocalizations::english(); }

void ReceiveModel::onState() {
    emit changed();
    // The HTTP address is read again on every change while the listener is healthy.
    if (httpReachable()) readHttp();
}

bool ReceiveModel::hasStatus() const { return controller_ && controller_->state().status.has_value(); }

bool ReceiveModel::netBlocked() const { return controller_ && deskNetBlock(controller_->state()) != NetBlock::none; }

QString ReceiveModel::notice() const {
    if (!controller_) return {};
    const DeskState& s = controller_->state();
    // The order of the checks is the order of importance, as one notice is shown at a time:
    // offline hides a failed Tor, and a failed Tor is named only when nothing blocks the network
    // in these two ways.
    switch (deskNetBlock(s)) {
        case NetBlock::offline: return QStringLiteral("offline");
        case NetBlock::waitingForTor: return QStringLiteral("waitingForTor");
        default: break;
    }
    if (torShown()) {
        switch (netTorState(s.settings, s.status)) {
            case TorState::failed: return QStringLiteral("torFailed");
            case TorState::starting: return QStringLiteral("torStarting");
            default: break;
        }
    }
    // Tor links are preferred while Tor itself is switched off, the one case that torShown leaves
    // out above.
    if (s.settings.payments.linkTor && !s.settings.tor) return QStringLiteral("torOff");
    return {};
}

int ReceiveModel::torWay() const {
    if (!controller_) return -1;
    const DeskState& s = controller_->state();
    // The numbers are fixed here by hand and do not follow the enumeration, so its order may
    // change without touching the readers. Clearnet shares -1 with a missing controller: both mean
    // that there is nothing to label.
    switch (platform::torWay(platform::TorRoute::murabox, netTorState(s.settings, s.status))) {
        case platform::TorWay::clearnet: return -1;
        case platform::TorWay::overTor: return 1;
        case platform::TorWay::wait: return 2;
        case platform::TorWay::blocked: return 3;
        case platform::TorWay::needsTor: return 4;
        case platform::TorWay::off: return 5;
    }
    return -1;
}

QString ReceiveModel::torWayLabel() const {
    // A missing controller also gives -1, so this test guards the use of controller_ below.
    if (torWay() < 0) return {};
    const DeskState& s = controller_->state();
    return torChipLabel(l10n(), platform::torWay(platform::TorRoute::murabox, netTorState(s.settings, s.status)));
}

std::optional<MethodLine> ReceiveModel::lineOf(TxMethod method, bool strip) const {
    if (!controller_) return std::nullopt;
    const DeskState& s = controller_->state();
    // Tested before the offline case, so that a wallet whose status was not yet read counts as
    // unknown and not as offline.
    if (!s.status) return std::nullopt;
    // While offline the relay (and every icon of the strip) says so.
    if ((strip || method == TxMethod::murabox) && deskNetBlock(s) == NetBlock::offline)
        return MethodLine{l10n().netOfflineWord(), strip ? QString() : l10n().deskNetCantReceive(), Tone::off, false};
    return methodStateLine(l10n(), method, s.status, s.settings);
}

bool ReceiveModel::muraboxOn() const { return controller_ && controller_->state().settings.payments.murabox; }
bool ReceiveModel::muraboxListening() const {
    // Anything but off counts as listening, also a relay that is down or still being checked.
    return hasStatus() && controller_->state().status->relayHealth != ServiceHealth::off;
}
// An unknown status counts as busy, so the switch is held until the first status tells which way
// it stands.
bool ReceiveModel::muraboxBusy() const { return !hasStatus() || busy_.contains(TxMethod::murabox); }
bool ReceiveModel::muraboxSwitchable() const { return hasStatus() && !netBlocked(); }
QVariantMap ReceiveModel::muraboxLine() const { return lineMap(lineOf(TxMethod::murabox, false)); }

QString ReceiveModel::muraboxTag() const {
    if (!muraboxListening()) return l10n().deskRecvTagPaused();
    const DeskState& s = controller_->state();
    // While offline the check cannot finish, so the tag stays empty instead of promising a start.
    const bool checking = deskNetBlock(s) != NetBlock::offline && s.status->relayHealth == ServiceHealth::checking;
    return checking ? l10n().deskRecvTagStarting() : QString();
}

bool ReceiveModel::muraboxServers() const {
    const auto host = settings::hostSettings();
    // Without host settings the servers count as present; only a list known to be empty gives
    // false.
    return !host || !host->muraboxServers().empty();
}
bool ReceiveModel::muraboxAddressRead() const { return controller_ && controller_->state().muraboxAddress.has_value(); }
QString ReceiveModel::muraboxAddress() const {
    if (!controller_) return {};
    return controller_->state().muraboxAddress.value_or(QString());
}
bool ReceiveModel::muraboxDown() const {
    // Offline goes first: an unreachable relay is then put down to the connection and not reported
    // as an outage.
    if (!hasStatus() || deskNetBlock(controller_->state()) == NetBlock::offline) return false;
    return controller_->state().status->relayHealth == ServiceHealth::down;
}

bool ReceiveModel::httpShown() const {
    if (!controller_) return false;
    const DeskState& s = controller_->state();
    // Normally Tor hides the HTTP panel, but a listener that still answers stays visible so that
    // it can be seen and switched off.
    return (s.settings.payments.linkHttp && !s.settings.tor) || httpReachable();
}
bool ReceiveModel::httpOn() const {
    return hasStatus() && controller_->state().status->httpHealth != ServiceHealth::off;
}
bool ReceiveModel::httpReachable() const {
    return hasStatus() && controller_->state().status->httpHealth == ServiceHealth::ok;
}
bool ReceiveModel::httpBusy() const { return !hasStatus() || busy_.contains(TxMethod::http); }
QVariantMap ReceiveModel::httpLine() const { return lineMap(lineOf(TxMethod::http, false)); }
QString ReceiveModel::httpTag() const {
    if (!hasStatus()) return l10n().deskRecvTagStarting();
    switch (controller_->state().status->httpHealth) {
        case ServiceHealth::down: return l10n().deskRecvTagNotReachable();
        case ServiceHealth::ok: return {};
        default: return l10n().deskRecvTagStarting();
    }
}
bool ReceiveModel::publicMode() const { return controller_ && controller_->state().settings.publicMode; }
QString ReceiveModel::httpPort() const {
    if (!controller_) return {};
    const auto port = controller_->state().settings.httpPort();
    return port ? QString::number(*port) : QString();
}

bool ReceiveModel::torShown() const {
    if (!controller_) return false;
    const DeskState& s = controller_->state();
    return s.settings.payments.linkTor && s.settings.tor;
}
bool ReceiveModel::torReachable() const {
    return hasStatus() && controller_->state().status->torHealth == ServiceHealth::ok;
}
bool ReceiveModel::torExpanded() const {
    // Before the first status Tor is taken as found, so the panel does not fold and unfold while
    // loading. This is also true without a controller, which is why the next line tests for one.
    const bool found = !hasStatus() || controller_->state().status->torFound;
    return found && controller_ && controller_->state().settings.tor;
}
bool ReceiveModel::torBusy() const { return !hasStatus() || busy_.contains(TxMethod::tor); }
QVariantMap ReceiveModel::torLine() const { return lineMap(lineOf(TxMethod::tor, false)); }
QString ReceiveModel::torTag() const {
    if (torReachable()) return {};
    if (hasStatus()) {
        const ServiceHealth h = controller_->state().status->torHealth;
        // Slow is the state of a running Tor without an address, so it counts as not reachable;
        // off and checking fall through to the starting tag.
        if (h == ServiceHealth::down || h == ServiceHealth::slow) return l10n().deskRecvTagNotReachable();
    }
    return l10n().deskRecvTagStarting();
}

bool ReceiveModel::fileOffered() const {
    // Files still pending keep this way on offer after its preference was switched off, so that
    // they can be finished.
    return controller_ &&
           (controller_->state().settings.payments.directFile || controller_->state().pendingFiles() > 0);
}
bool ReceiveModel::invoiceOffered() const {
    return controller_ && deskInvoicesShown(controller_->state(), controller_->api()) &&
           controller_->state().settings.advanced.pairingOn();
}
bool ReceiveModel::offlineUsesNode() const { return controller_ && deskOfflineUsesNode(controller_->state()); }

QVariantList ReceiveModel::strip() const {
    QVariantList out;
    if (!controller_) return out;
    const AppLocalizations& l = l10n();
    for (TxMethod m : receiveStripMethods(controller_->state().settings)) {
        const auto line = lineOf(m, true);
        const QString name = wallet::methodLabel(l, m);
        // Off and on use the strip's own words, and other tones use the line's word in lower case.
        // While offline each line has the off tone, so the strip says off and not the offline
        // word.
        QString word;
        if (!line)
            word = l.deskRecvStateChecking();
        else if (line->tone == Tone::off)
            word = l.deskRecvStateOff();
        else if (line->tone == Tone::ok)
            word = l.deskRecvStateOn();
        else
            word = line->word.toLower();
        QString tip;
        if (!line)
            tip = l.deskRecvTipChecking(name);
        else if (line->detail.isEmpty())
            tip = l.deskRecvTipPlain(name, word);
        else
            tip = l.deskRecvTipDetail(name, word, line->detail);
        // A method without a line carries the off tone but the word for checking, so the word and
        // not the tone tells the two apart.
        out << QVariantMap{{QStringLiteral("method"), QString::fromLatin1(methodName(m))},
                           {QStringLiteral("kind"), int(m)},
                           {QStringLiteral("state"), int(line ? line->tone : Tone::off)},
                           {QStringLiteral("word"), word},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("label"), l.deskRecvSemMethod(name, word)},
                           {QStringLiteral("tip"), tip}};
    }
    return out;
}

QString ReceiveModel::stripLabel() const {
    QStringList parts;
    for (const QVariant& v : strip()) {
        const QVariantMap m = v.toMap();
        parts << l10n().deskRecvSemList(m.value(QStringLiteral("name")).toString(),
                                        m.value(QStringLiteral("word")).toString());
    }
    return parts.join(QStringLiteral(", "));
}

// Any tone but off counts, also one that is starting or in trouble. Without a status there are no
// lines, so the answer is false.
bool ReceiveModel::stripReceiving() const {
    if (!controller_) return false;
    for (TxMethod m : receiveStripMethods(controller_->state().settings))
        if (const auto line = lineOf(m, true); line && line->tone != Tone::off) return true;
    return false;
}

// The name is taken by value because the coroutine's frame must own it beyond the caller's call.
QCoro::Task<void> ReceiveModel::toggleTask(QString name, bool on) {
    const auto method = methodNamed(name);
    // A second request for a method is dropped while its first one runs. Other methods are not
    // held up, as busy_ is kept per method.
    if (!method || !controller_ || busy_.contains(*method)) co_return;
    QPointer<DeskController> c = controller_;
    // A network block refuses only turning on; turning off goes through at any time. HTTP asks
    // with nodeOnly set, the other two ask for the block in its default form.
    if (on) {
        const DeskState& s = c->state();
        const NetBlock block = *method == TxMethod::http ? deskNetBlock(s, {.nodeOnly = true}) : deskNetBlock(s);
        if (block != NetBlock::none) co_return;
    }
    QPointer<ReceiveModel> self(this);
    // Marked and announced before the call starts, so that the switch shows busy for the whole
    // wait.
    busy_.insert(*method);
    emit changed();
    QCoro::Task<DeskResult<void>> call = *method == TxMethod::murabox ? c->setMuraboxListening(on)
                                         : *method == TxMethod::http  ? c->setHttp(on)
                                                                      : c->setTor(on);
    const DeskResult<void> done = co_await std::move(call);
    // busy_ belongs to the model, so nothing of it may be touched once the model is gone.
    if (!self) co_return;
    // Released before the failure is reported, so that a handler of toggleFailed finds the switch
    // free for another try.
    busy_.erase(*method);
    emit changed();
    if (!done) {
        const QString title = on ? l10n().deskRecvTurnOnFailed(wallet::methodLabel(l10n(), *method))
                                 : l10n().deskRecvTurnOffFailed(wallet::methodLabel(l10n(), *method));
        emit toggleFailed(title, done.error().text(l10n()));
    }
}

QCoro::Task<void> ReceiveModel::load() {
    if (!controller_ || !controller_->unlocked()) co_return;
    QPointer<ReceiveModel> self(this);
    QPointer<DeskController> c = controller_;
    auto reading = c->api().receiving.torAddress();
    const auto tor = co_await std::move(reading);
    // The model may have been destroyed or the controller have gone during the wait; in both cases
    // the HTTP read is left out too.
    if (!self || !c) co_return;
    // The onion address as the address parser writes it; a failure leaves it unread.
    if (tor) tor_ = tor->isEmpty() ? QString() : parseDeskAddress(*tor).address;
    // Announced now so that the onion address does not wait for the HTTP address, which is read
    // after it.
    emit changed();
    co_await readHttpTask();
}

QCoro::Task<void> ReceiveModel::readHttpTask() {
    // State changes can ask for this read in quick succession; requests that come while one is
    // running are dropped.
    if (!controller_ || !controller_->unlocked() || reading_) co_return;
    QPointer<ReceiveModel> self(this);
    QPointer<DeskController> c = controller_;
    reading_ = true;
    auto reading = c->api().receiving.httpAddress();
    const auto http = co_await std::move(reading);
    if (!self) co_return;
    // Reset before the result is looked at: leaving early on a failure with the flag still set
    // would stop all later reads.
    reading_ = false;
    // A failed read keeps the last known address, and an unchanged one is not announced, so
    // repeated reads cause no needless updates.
    if (!c || !http || *http == http_) co_return;
    http_ = *http;
    emit changed();
}

QVariantMap ReceiveModel::reachTexts() const {
    const auto& l = l10n();
    // The port that the last probe reported wins over the configured one, so that the texts name
    // the port actually tested.
    const QString port = reachPort_ ? QString::number(*reachPort_) : httpPort();
    return {{QStringLiteral("torOff"), l.deskKitReachTorOff()},
            {QStringLiteral("noAddress"), l.deskKitReachNoAddress()},
            {QStringLiteral("closed"), l.deskKitReachClosed(port)},
            {QStringLiteral("unknown"), l.deskKitReachUnknown(port)},
            {QStringLiteral("open"), l.deskKitReachOpen()},
            {QStringLiteral("checking"), l.deskKitReachChecking()},
            {QStringLiteral("recheck"), l.deskKitReachRecheck()}};
}

QVariantMap ReceiveModel::reachAnswer(const std::optional<HttpReach>& reach) {
    QVariantMap out{{QStringLiteral("needsTorOff"), reach && reach->needsTorOff},
                    {QStringLiteral("publicIp"), reach ? reach->publicIp.value_or(QString()) : QString()}};
    // The key is present only when the probe reached a verdict, which gives three cases: true,
    // false and missing for unknown.
    if (reach && reach->open) out.insert(QStringLiteral("open"), *reach->open);
    return out;
}

QCoro::Task<void> ReceiveModel::readReachTask(bool recheck) {
    if (!controller_ || !controller_->unlocked()) {
        // A locked wallet or a missing controller is answered at once with an empty result:
        // needsTorOff false, no address and no "open" key.
        emit reachRead(reachAnswer(std::nullopt));
        co_return;
    }
    QPointer<ReceiveModel> self(this);
    QPointer<DeskController> c = controller_;
    // The notice asks as soon as the state shows public mode, which is
    // before the change of settings has reached the wallet: read once the
    // change in progress has run on.
    {
        QTimer later;
        // A single shot of 0 ms fires on the next turn of the event loop. The block around it ends
        // the timer before the slower read begins.
        later.setSingleShot(true);
        later.start(0);
        co_await qCoro(&later, &QTimer::timeout);
    }
    // The wallet may have locked during that turn, so the check from the start is repeated before
    // the call.
    if (!self || !c || !c->unlocked()) co_return;
    auto reading = c->api().receiving.httpReach(recheck);
    const auto reach = co_await std::move(reading);
    if (!self) co_return;
    // A failed call and an answer without a result are treated alike, as unknown.
    const std::optional<HttpReach> known = reach ? *reach : std::nullopt;
    // An answer without a port keeps the last one: with 8080 known, a port of 0 changes nothing. A
    // new port is announced before reachRead, so that reachTexts already names it when the answer
    // arrives.
    if (known && known->port > 0 && reachPort_ != known->port) {
        reachPort_ = known->port;
        emit changed();
    }
    emit reachRead(reachAnswer(known));
}

}  // namespace korvo::app::desk::transfer
