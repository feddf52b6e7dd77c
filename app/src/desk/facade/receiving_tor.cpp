// Tor of the open wallet: the core's Tor client with the wallet's onion
// service, started and stopped with the wallet's Tor switch. Tor's events
// keep the health the status shows; a run that fails before it reached the
// network starts again along the configured back-off, and the application's
// own traffic follows the state (over Tor, waiting for it, or direct).
#include "desk_errors.hpp"
#include "facade_receiving.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::facade {

namespace b = korvo::bridge;

namespace {

const QString kTag = QStringLiteral("desk");

/// Failures after which the run starts again: Tor itself did not get going.
bool restartable(const std::optional<b::TorFailureKind>& f) {
    // An unknown failure counts as restartable. A missing program, a wrong clock, and key,
    // listener or publishing failures do not: they are reported at once instead of going through
    // the back-off.
    return !f || *f == b::TorFailureKind::start || *f == b::TorFailureKind::network || *f == b::TorFailureKind::stopped;
}

// Must match the limit `tellStatus` compares with, since this timer only prompts the status to be
// read again.
constexpr qint64 kTorSlowMs = 60'000;
// How long after Tor connects `torGrace` gives the node the benefit of the doubt.
constexpr qint64 kTorGraceMs = 120'000;

}  // namespace

// No failure kind reads as "stopped". The switch names each kind without a default, and the empty
// result is left for a value outside the enumeration.
std::optional<QString> torFailureText(const ::AppLocalizations& l, std::optional<b::TorFailureKind> failure) {
    using F = b::TorFailureKind;
    if (!failure) return l.deskErrTorStopped();
    switch (*failure) {
        case F::missing: return l.deskErrTorMissing();
        case F::network: return l.deskErrTorNetwork();
        case F::clock: return l.deskErrTorClock();
        case F::publish:
        case F::keys:
        case F::listener: return l.deskErrOnionNotPublished();
        case F::start: return l.deskErrTorStart();
        case F::stopped: return l.deskErrTorStopped();
    }
    return std::nullopt;
}

DeskText torFailureLine(std::optional<b::TorFailureKind> failure) {
    // The text is built when it is shown, not now, so it follows the language in use at that
    // moment.
    return DeskText([failure](const ::AppLocalizations& l) { return torFailureText(l, failure).value_or(QString()); });
}

// ---------------------------------------------------------------- life

FacadeReceiving::FacadeReceiving(FacadeContext& context) : c_(context) {
    // Without host settings no waits are added here. A check timeout of zero or less is ignored
    // and the member keeps its initial value.
    if (auto s = settings::hostSettings()) {
        for (const auto wait : s->config().torStartBackoff()) torBackoff_.push_back(Millis(wait));
        if (const auto limit = s->config().seconds(QStringLiteral("node.tor_check_timeout_s")); limit.count() > 0)
            torCheckTimeout_ = Millis(limit);
    }
}

FacadeReceiving::~FacadeReceiving() {
    // The timer's callback captures `this`; it is cancelled here and also checks `life_` itself.
    if (torSlowTimer_) c_.in_.clock->cancel(torSlowTimer_);
}

// ---------------------------------------------------------------- the switch

DeskTask<void> FacadeReceiving::setTor(bool on) {
    auto opening = c_.open();
    auto session = co_await opening;
    if (!session) co_return std::unexpected(session.error());
    // Refused before any state changes, so in Tor-only mode the live switch and the stored one
    // both stay on.
    if (!on && net::NetGate::torOnly()) co_return std::unexpected(deskFailure(refusals::torOnlyNeedsTor));
    if (on && net::NetGate::offline()) co_return std::unexpected(deskFailure(refusals::offline));
    // The live switch is set before it is stored. A failed save is only logged: the switch then
    // works for this session but is not remembered.
    c_.settings_.tor = on;
    relay_.clearBlocked();
    const WalletId id = DeskStore::keyIdOf(c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt);
    auto saving = c_.store_.saveTorOn(id, on);
    auto saved = co_await saving;
    if (!saved) platform::logWarn(kTag, QStringLiteral("tor switch not stored: ") + saved.error().message);
    platform::logInfo(kTag, on ? QStringLiteral("tor on") : QStringLiteral("tor off"));
    if (!c_.session_) co_return DeskResult<void>{};  // locked while the switch was stored
    if (on) {
        // The HTTP listener never runs beside Tor: the onion serves the wallet instead.
        stopHttpListener();
        // A run that failed or has not reached the network is replaced by a fresh one. A run that
        // is connected is left alone, and `startTor` below then returns at once because its stream
        // exists.
        const bool inTheWay =
            torHealth_ == ServiceHealth::down || (torHealth_ == ServiceHealth::checking && !torReached_);
        if (inTheWay) {
            // The core is told to expect Tor before the old run is stopped, the same order
            // `runRestartTor` uses.
            expectTor(c_.session_);
            stopTor();
        }
        // Switching on by hand begins a new series: the full back-off is available again and
        // `startTor` clears the old failure text.
        torRestarts_ = 0;
        startTor();
    } else {
        stopTor();
        // The HTTP listener was stopped when Tor came on; it returns only if the setting still
        // asks for it. A failure to start it is logged and does not make switching Tor off fail.
        if (c_.settings_.directHttp && c_.session_) {
            auto listening = setHttpListening(true);
            auto started = co_await listening;
            if (!started) platform::logWarn(kTag, QStringLiteral("http after tor: ") + started.error().logText());
        }
    }
    c_.changed();
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- a run

const std::optional<platform::TorBundle>& FacadeReceiving::findTor() {
    // The outer optional says whether the lookup was made, the inner one whether it found
    // anything. A fruitless lookup is kept as well, which matters because `tellStatus` calls this
    // each time the status is built.
    if (!torBundle_) torBundle_ = platform::findConfiguredTorBundle();
    return *torBundle_;
}

void FacadeReceiving::startTor() {
    // A stored stream means a run exists, so repeated calls start nothing twice.
    if (torStream_ || !c_.session_) return;
    // A start made during a back-off wait takes the place of the planned restart: `runRestartTor`
    // finds the flag cleared when it wakes and gives up.
    torRestartPending_ = false;
    const auto& bundle = findTor();
    if (!c_.settings_.tor || net::NetGate::offline()) return;
    torReached_ = false;
    torProgress_.reset();
    if (!bundle) {
        // There is no run to restart here, so a missing program goes straight to down and does not
        // use up the back-off.
        torHealth_ = ServiceHealth::down;
        torMessage_ = torFailureLine(b::TorFailureKind::missing);
        c_.changed();
        return;
    }
    torHealth_ = ServiceHealth::checking;
    torProgress_ = 0;
    // A restart keeps why the run before it ended; a new series starts clean.
    if (torRestarts_ == 0) torMessage_.reset();
    // `tellStatus` measures a slow start from this time; it is cleared once the network is
    // reached.
    torStartedAt_ = c_.in_.clock->elapsedMs();
    if (torSlowTimer_) c_.in_.clock->cancel(torSlowTimer_);
    std::weak_ptr<int> life = life_;
    // Only announces: the status then tells a start that takes long.
    torSlowTimer_ = c_.in_.clock->callAfter(Millis(kTorSlowMs), [this, life] {
        if (life.expired()) return;
        torSlowTimer_ = 0;
        c_.changed();
    });
    platform::logInfo(kTag, QStringLiteral("tor start"));
    auto stream = c_.session_->startTor(bundle->folder, bundle->program);
    // Stored before `listen`, so that the first events already count as those of the current run.
    torStream_ = stream;
    const auto* raw = stream.get();
    c_.changed();
    stream->listen([this, raw](const bridge::StreamMessage<b::TorEvent>& m) { onTorEvent(raw, m); });
}

void FacadeReceiving::onTorEvent(const bridge::Stream<b::TorEvent>* from, const bridge::StreamMessage<b::TorEvent>& m) {
    using What = bridge::StreamMessage<b::TorEvent>::What;
    // Logged before the identity test, so the failure of a run that was already replaced still
    // leaves a trace in the log.
    if (m.what == What::error) platform::logWarn(kTag, QStringLiteral("tor ended: ") + streamFailureName(m.error));
    if (torStream_.get() != from) return;  // a stopped or replaced run
    if (m.what == What::error) {
        // The stream itself broke and gave no failure kind, so the run is treated as stopped,
        // which may lead to a restart.
        torRunEnded(std::nullopt);
        c_.changed();
        return;
    }
    if (m.what == What::end) {
        // After a final failure the stream still closes. Passing the message on keeps the real
        // reason in the status instead of replacing it with "stopped".
        torRunEnded(torHealth_ == ServiceHealth::down ? torMessage_ : std::nullopt);
        c_.changed();
        return;
    }
    const auto& e = m.item;
    auto takeSocks = [&] {
        if (e.socks_port) socks_ = net::SocksProxy{QStringLiteral("127.0.0.1"), static_cast<int>(*e.socks_port)};
    };
    using K = b::TorEventKind;
    switch (e.kind) {
        case K::starting:
            torHealth_ = ServiceHealth::checking;
            if (e.progress) torProgress_ = static_cast<int>(*e.progress);
            break;
        case K::bootstrapped:
        case K::publishing:
            takeSocks();
            // Reaching the network ends the series, so a later failure gets the whole back-off
            // again instead of the rest of the old one.
            torRestarts_ = 0;
            torReached_ = true;
            torMessage_.reset();
            torStartedAt_.reset();
            // A run marked slow because its onion service failed stays slow while it tries to
            // publish again; only the ready event lifts it to ok.
            if (torHealth_ != ServiceHealth::slow) torHealth_ = ServiceHealth::checking;
            torConnected();
            break;
        case K::ready:
            takeSocks();
            torHealth_ = ServiceHealth::ok;
            torReached_ = true;
            torMessage_.reset();
            torConnected();
            if (e.onion_address) {
                const QString text = QString::fromStdString(*e.onion_address);
                const QString host = onionHost(text);
                // When no host can be taken from the text, the trimmed text itself is kept, so the
                // address is not lost.
                onionAddress_ = host.isEmpty() ? text.trimmed() : host;
            }
            break;
        case K::failed: {
            platform::logWarn(kTag, QStringLiteral("tor failed: ") +
                                        (e.failure ? bridge::enumName(*e.failure) : QStringLiteral("?")));
            // A planned restart has already set health, message and progress for the next run, so
            // the code below must not overwrite them with the failure.
            if (restartable(e.failure) && torRestartLater(QStringLiteral("tor failed"), torFailureLine(e.failure)))
                return;
            torStartedAt_.reset();
            const bool slow =
                e.failure && (*e.failure == b::TorFailureKind::listener || *e.failure == b::TorFailureKind::keys);
            // Tor runs but the onion service is not published: sends still work.
            torHealth_ = slow ? ServiceHealth::slow : ServiceHealth::down;
            torMessage_ = torFailureLine(e.failure);
            // Slow means Tor is usable, so the connection state survives. A full failure clears
            // it, and `followTor` then reports failed to the application's own traffic.
            if (!slow) {
                torReached_ = false;
                torConnectedAt_.reset();
            }
            break;
        }
        // Sending changes nothing the status shows, so it is not announced.
        case K::sending: return;
        case K::received: {
            auto reloading = c_.reload();
            (void)reloading;  // announces the change when it ends
            break;
        }
        case K::refused:
            platform::logInfo(kTag, QStringLiteral("tor refused: ") +
                                        (e.refusal ? bridge::enumName(*e.refusal) : QStringLiteral("?")));
            break;
        case K::stopped: torRunEnded(torHealth_ == ServiceHealth::down ? torMessage_ : std::nullopt); break;
        default: break;
    }
    c_.changed();
}

// Common end of a run, whether by error, closed stream or stopped event. A run already marked down
// has had its decision in the failed event and is not restarted here. Otherwise a restart is tried
// first, and only when none is possible are the stream, proxy and times cleared and the state set
// to down.
void FacadeReceiving::torRunEnded(std::optional<DeskText> text) {
    if (torHealth_ != ServiceHealth::down &&
        torRestartLater(QStringLiteral("tor ended"), text ? *text : torFailureLine(b::TorFailureKind::stopped)))
        return;
    torStream_.reset();
    torHealth_ = ServiceHealth::down;
    torMessage_ = text ? *text : torFailureLine(b::TorFailureKind::stopped);
    torReached_ = false;
    torProgress_.reset();
    torStartedAt_.reset();
    socks_.reset();
    torConnectedAt_.reset();
}

// Returns true when a restart is under way and the caller must leave the state alone. It returns
// false when the back-off is used up, Tor is switched off or no run is left. With waits of 5 and
// 15 seconds, the first failure waits 5 (1/2), the second 15 (2/2), and the third returns false.
bool FacadeReceiving::torRestartLater(const QString& reason, std::optional<DeskText> why) {
    if (torRestarts_ >= static_cast<int>(torBackoff_.size()) || !c_.settings_.tor || !torStream_) return false;
    const Millis wait = torBackoff_[static_cast<std::size_t>(torRestarts_)];
    ++torRestarts_;
    platform::logInfo(kTag, reason + QStringLiteral("; starting it again in %1 s (%2/%3)")
                                         .arg(std::chrono::duration_cast<std::chrono::seconds>(wait).count())
                                         .arg(torRestarts_)
                                         .arg(torBackoff_.size()));
    torHealth_ = ServiceHealth::checking;
    // Why the run ended stays in the status until a run reaches the network.
    torMessage_ = std::move(why);
    torReached_ = false;
    torProgress_ = 0;
    // The proxy port belonged to the run that ended; the next run reports its own.
    socks_.reset();
    torStartedAt_.reset();
    torConnectedAt_.reset();
    // The task runs up to its first wait before this returns, so the old stream is already out of
    // the member. The session and the run are passed along to recognise later whether they are
    // still the current ones.
    auto restarting = runRestartTor(this, life_, c_.session_, torStream_.get(), wait);
    (void)restarting;  // runs on; the restarted start announces
    return true;
}

QCoro::Task<void> FacadeReceiving::runRestartTor(FacadeReceiving* self, std::weak_ptr<int> life,
                                                 core::SessionPtr session, const bridge::Stream<b::TorEvent>* run,
                                                 Millis wait) {
    // Only the run that asked for the restart is taken down, not one that has replaced it.
    if (self->torStream_.get() != run) co_return;
    auto stream = std::move(self->torStream_);
    self->torStream_.reset();
    // Set while no stream exists, so `stopTor`, `endTor` and `startTor` can call off the waiting
    // restart by clearing it.
    self->torRestartPending_ = true;
    if (session) {
        self->expectTor(session);
        if (auto r = session->stopTor(); !r)
            platform::logWarn(kTag, QStringLiteral("stop tor: ") + errorKindName(r.error()));
    }
    // The run's own event handler may be what got here: its stream is let go
    // once that handler has returned (its later events no longer count).
    if (stream) self->c_.in_.clock->callAfter(Millis(0), [stream] { stream->cancel(); });
    if (wait > Millis(0)) {
        auto sleeping = self->c_.in_.clock->sleep(wait);
        co_await sleeping;
    }
    // Must be the first test after the wait, since `self` may be gone and even reading the pending
    // flag would then be invalid.
    if (life.expired()) co_return;
    if (!self->torRestartPending_) co_return;  // stopped or locked meanwhile
    self->torRestartPending_ = false;
    // The wallet may have been locked and opened again during the wait. A different session means
    // this restart belongs to the old one and must not start Tor in the new.
    if (self->c_.session_.get() == session.get() && self->c_.settings_.tor && !self->torStream_) self->startTor();
}

void FacadeReceiving::stopTor() {
    // Emptied first, so the events the stop itself causes no longer match and cannot plan a
    // restart.
    auto stream = std::move(torStream_);
    torStream_.reset();
    const bool pending = torRestartPending_;
    // Calls off a restart that is still waiting out its back-off.
    torRestartPending_ = false;
    torStartedAt_.reset();
    torConnectedAt_.reset();
    if (torSlowTimer_) c_.in_.clock->cancel(torSlowTimer_);
    torSlowTimer_ = 0;
    const auto before = torHealth_;
    torHealth_ = ServiceHealth::off;
    torMessage_.reset();
    torProgress_.reset();
    torReached_ = false;
    // Nothing ran, waited or was shown, so neither the core nor the screens are told. A stop
    // during the back-off does get past this, although the stream is gone by then.
    if (!stream && !pending && before == ServiceHealth::off) return;
    if (c_.session_) {
        if (auto r = c_.session_->stopTor(); !r)
            platform::logWarn(kTag, QStringLiteral("stop tor: ") + errorKindName(r.error()));
    }
    if (stream) stream->cancel();
    c_.changed();
}

// Clears what belongs to the open wallet's Tor without a core call or an announcement. Unlike
// `stopTor` it also forgets the onion address, which would be wrong for the next wallet.
void FacadeReceiving::endTor() {
    if (torStream_) torStream_->cancel();
    torStream_.reset();
    torRestartPending_ = false;
    if (torSlowTimer_) c_.in_.clock->cancel(torSlowTimer_);
    torSlowTimer_ = 0;
    torHealth_ = ServiceHealth::off;
    torMessage_.reset();
    torProgress_.reset();
    torReached_ = false;
    torStartedAt_.reset();
    torConnectedAt_.reset();
    socks_.reset();
    onionAddress_.reset();
}

void FacadeReceiving::expectTor(const core::SessionPtr& session) {
    if (!session) return;
    if (auto r = session->expectTor(); !r)
        platform::logWarn(kTag, QStringLiteral("expect tor: ") + errorKindName(r.error()));
}

void FacadeReceiving::torConnected() {
    // The bootstrapped, publishing and ready events all come here; only the first of a run sets
    // the time and has the node asked again. Ending or restarting the run clears the time, so the
    // next run does so anew.
    if (torConnectedAt_) return;
    torConnectedAt_ = c_.in_.clock->elapsedMs();
    // The node's health was judged without Tor: ask it again over the new connection.
    c_.recheckNodeOverTor();
}

// ---------------------------------------------------------------- what follows Tor

void FacadeReceiving::followTor() {
    // Maps the wallet's Tor to what the application's traffic may do. Checking counts as starting
    // until the network is reached and as on afterwards, and slow counts as on because Tor itself
    // works. With no wallet Tor on and none wanted, the state is off.
    platform::TorState state = platform::TorState::off;
    if (c_.session_ && c_.settings_.tor) {
        if (torHealth_ == ServiceHealth::down)
            state = platform::TorState::failed;
        else if (torHealth_ == ServiceHealth::off || (torHealth_ == ServiceHealth::checking && !torReached_))
            state = platform::TorState::starting;
        else
            state = platform::TorState::on;
    } else if (torWanted_) {
        // The application-wide switch is on and this wallet's Tor does not run yet: wait for it.
        state = platform::TorState::starting;
    }
    net::TorNet::follow(state, socks_);
}

bool FacadeReceiving::torGrace(std::optional<qint64> nodeAnsweredAt) const {
    const qint64 now = c_.in_.clock->elapsedMs();
    // Within 120 seconds of connecting, or before that, the node is given time. Later it gets
    // grace only if it answered within the check timeout: with a timeout of 30 seconds, an answer
    // 20 seconds old is enough and one 40 seconds old is not.
    if (!torReached_ || !torConnectedAt_ || now - *torConnectedAt_ < kTorGraceMs) return true;
    return nodeAnsweredAt && now - *nodeAnsweredAt < torCheckTimeout_.count();
}

bool FacadeReceiving::nodeOverTor(const std::optional<QString>& url) const {
    if (!c_.settings_.tor || !url) return false;
    const QUrl u(*url);
    // A node on this computer is reached directly even with Tor on. An address that cannot be
    // parsed counts as going over Tor.
    return !(u.isValid() && net::isLoopbackUrl(u));
}

// ---------------------------------------------------------------- preferences

void FacadeReceiving::keepWalletSwitches(DeskSettings& s) const {
    // The live Tor switch changes only through setTor; the autostarts are the open wallet's.
    s.tor = c_.settings_.tor;
    // With no wallet open there are no wallet autostarts to protect, so the values in `s` are
    // taken as given.
    if (c_.session_) {
        s.torAutostart = c_.settings_.torAutostart;
        s.muraboxAutostart = c_.settings_.muraboxAutostart;
    }
}

QCoro::Task<void> FacadeReceiving::loadTorPrefs(std::optional<QString> entryId) {
    const WalletId id = DeskStore::keyIdOf(entryId);
    auto readingSwitch = c_.store_.torSwitch();
    auto sw = co_await readingSwitch;
    auto readingAuto = c_.store_.autostart(id);
    auto autostart = co_await readingAuto;
    // A preference that cannot be read is logged and skipped; opening the wallet does not fail
    // because of it.
    if (!sw) platform::logWarn(kTag, QStringLiteral("tor switch not read: ") + sw.error().message);
    if (!autostart) platform::logWarn(kTag, QStringLiteral("autostart not read: ") + autostart.error().message);
    bool torAuto = false;
    // Tor-only mode decides first, then the application-wide switch if it was ever stored, then
    // the wallet's own autostart. A stored switch that is off therefore wins over a wallet whose
    // autostart is on. If nothing can be read, Tor stays off.
    if (net::NetGate::torOnly())
        torAuto = true;
    else if (sw && *sw)
        torAuto = **sw;
    else if (autostart)
        torAuto = autostart->tor;
    // The live switch starts off for each wallet loaded; the stored choice goes into the autostart
    // and is not a sign that Tor runs.
    c_.settings_.tor = false;
    c_.settings_.torAutostart = torAuto;
    if (autostart) c_.settings_.muraboxAutostart = autostart->murabox;
    // Lets `followTor` hold the application's traffic as starting until this wallet's Tor is
    // switched on.
    torWanted_ = torAuto;
    torRestarts_ = 0;
    if (torAuto) {
        // In Tor-only mode the core is told to expect Tor even when no Tor program is found.
        // Otherwise it is told only when there is one that can be started.
        if (net::NetGate::torOnly())
            expectTor(c_.session_);
        else if (findTor())
            expectTor(c_.session_);
    }
}

DeskTask<QString> FacadeReceiving::torAddress() {
    auto opening = c_.open();
    auto session = co_await opening;
    if (!session) co_return std::unexpected(session.error());
    // The address kept from a ready event or an earlier call is used first; the core is asked only
    // when there is none.
    if (onionAddress_) co_return QStringLiteral("http://") + QString(*onionAddress_);
    auto asking = (*session)->onionAddress();
    auto address = co_await asking;
    if (!address) co_return std::unexpected(deskError(address.error()));
    const QString host = onionHost(*address);
    // Kept without the scheme, in the same form as the ready event stores it, so the prefix is
    // added exactly once on either path.
    onionAddress_ = host.isEmpty() ? address->trimmed() : host;
    co_return QStringLiteral("http://") + QString(*onionAddress_);
}

}  // namespace korvo::app::desk::facade
