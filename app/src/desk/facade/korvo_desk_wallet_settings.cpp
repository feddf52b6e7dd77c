// The wallet's settings: read and saved, the transports' switches and the network mode
// applied when they change, the autostart, the output preferences and the
// confirmations a payment needs.
#include <utility>

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "local_address.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk::facade {

// ---------------------------------------------------------------- settings

DeskTask<DeskSettings> KorvoDeskWallet::settings() {
    // A failed read returns before settings_ is touched, so the last good settings stay in use.
    // The wallet's own switches are put into the copy before it replaces the member.
    auto reading = store_.settings();
    auto s = co_await reading;
    if (!s) co_return fail<DeskSettings>(refusals::somethingWrong);
    DeskSettings next = *s;
    receiving_.keepWalletSwitches(next);
    settings_ = next;
    // The features turned on in an earlier run hold from the first read, not
    // only after the next save: pairing, invoices and linked devices ask the gate.
    net::NetGate::setExperimental(settings_.advanced);
    co_return DeskSettings(settings_);
}

// Works in three stages: the incoming copy is brought in line with the rules, then stored, then
// applied to the listeners, the gate and the transports. A failed main save ends the call before
// anything is applied. The smaller stores that follow only log a failure, so the live state can be
// ahead of them until the next save.
DeskTask<void> KorvoDeskWallet::saveSettings(DeskSettings settings) {
    // Both old values are taken before the first wait; the comparisons below decide which parts
    // have to be restarted, and settings_ is overwritten halfway through.
    const DeskSettings old = settings_;
    const net::NetworkMode oldMode = net::NetGate::mode();
    const net::NetworkMode mode = settings.advanced.networkMode();
    // Tor only starts Tor with every wallet; HTTP runs whenever link payments over HTTP are on.
    if (mode == net::NetworkMode::torOnly) settings.torAutostart = true;
    // One switch drives all three: with linkHttp off, directHttp and httpAutostart go off too,
    // whatever the caller passed.
    settings.directHttp = settings.httpAutostart = settings.payments.linkHttp;
    // The live Tor switch changes only through setTor, whatever the screen's copy says.
    settings.tor = old.tor;
    // An unusable port becomes an empty optional. Two empty ports compare equal and cause no
    // restart, while going from empty to a number counts as a change.
    auto port = [](const DeskSettings& d) {
        const auto p = d.httpPort();
        return p ? std::optional<int>(*p) : std::nullopt;
    };
    const bool httpChanged = port(settings) != port(old) || settings.publicMode != old.publicMode;
    auto saving = store_.saveSettings(settings);
    auto r = co_await saving;
    if (!r) co_return fail<void>(refusals::somethingWrong);
    const WalletId id = DeskStore::keyIdOf(openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt);
    // HTTP and autostart preferences are kept per wallet under id, so they are written only with a
    // session open; the Tor switch below is stored without an id, wallet or not.
    if (session_ && (httpChanged || settings.httpAutostart != old.httpAutostart)) {
        auto keeping =
            store_.saveHttpPrefs(id, HttpPrefs{settings.publicMode, settings.storedHttpPort, settings.httpAutostart});
        auto kept = co_await keeping;
        if (!kept) warn(QStringLiteral("http preferences not stored: ") + kept.error().message);
    }
    if (session_ && (settings.torAutostart != old.torAutostart || settings.muraboxAutostart != old.muraboxAutostart)) {
        auto keeping = store_.saveAutostart(id, AutostartPrefs{settings.muraboxAutostart, settings.torAutostart});
        auto kept = co_await keeping;
        if (!kept) warn(QStringLiteral("autostart not stored: ") + kept.error().message);
    }
    if (settings.torAutostart != old.torAutostart) {
        auto keeping = store_.saveTorSwitch(settings.torAutostart);
        auto kept = co_await keeping;
        if (!kept) warn(QStringLiteral("tor switch not stored: ") + kept.error().message);
    }
    settings.tor = settings_.tor;  // a setTor may have run meanwhile
    settings_ = settings;
    receiving_.setTorWanted(settings.torAutostart);
    // Offline still allows a node at a local address, and the HTTP listener may run beside it;
    // with any other node it stays down.
    const bool nodeOffHere =
        net::NetGate::offline() && !net::isLocalAddressUrl(openConfig_ ? openConfig_->nodeUrl : std::nullopt);
    if (httpChanged && session_ && receiving_.httpStartedOrDown()) {
        // A new port or exposure: the listener starts again on it.
        receiving_.stopHttpListener();
        if (settings.directHttp && !nodeOffHere) {
            auto starting = receiving_.setHttpListening(true);
            auto started = co_await starting;
            if (!started) warn(QStringLiteral("link http on: ") + started.error().message);
        }
    }
    net::NetGate::setExperimental(settings.advanced);
    net::NetGate::setPayments(settings.payments);
    // applyMode reads settings_, so it has to come after the new settings are in place. The mode
    // goes in as a from and to pair because leaving Offline and entering it take different steps.
    if (mode != oldMode) {
        auto applying = applyMode(oldMode, mode);
        co_await applying;
    }
    if (settings.payments.murabox != old.payments.murabox) {
        auto applying = applyMuraboxSwitch(settings.payments.murabox);
        co_await applying;
    }
    if (settings.payments.linkHttp != old.payments.linkHttp && !httpChanged) {
        auto applying = applyLinkHttpSwitch(settings.payments.linkHttp);
        co_await applying;
    }
    if (settings.payments.linkTor != old.payments.linkTor)
        info(QStringLiteral("link tor switch ") +
             (settings.payments.linkTor ? QStringLiteral("on") : QStringLiteral("off")));
    changed();
    co_return DeskResult<void>{};
}

// Off stops the listener at once. On starts it only with a wallet open and, in Offline, only
// beside a local node; a failed start is logged and the switch stays on.
QCoro::Task<void> KorvoDeskWallet::applyLinkHttpSwitch(bool on) {
    info(QStringLiteral("link http switch ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
    if (!session_) co_return;
    if (!on) {
        receiving_.stopHttpListener();
        co_return;
    }
    if (net::NetGate::offline() && !net::isLocalAddressUrl(openConfig_ ? openConfig_->nodeUrl : std::nullopt))
        co_return;
    auto starting = receiving_.setHttpListening(true);
    auto started = co_await starting;
    if (!started) warn(QStringLiteral("link http on: ") + walletKindName(started.error()));
}

// The gate is set first, so the work started below already meets the new switch. Without a wallet
// that is all there is to do.
QCoro::Task<void> KorvoDeskWallet::applyMuraboxSwitch(bool on) {
    net::NetGate::setPayments(settings_.payments);
    info(QStringLiteral("murabox switch ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
    if (!session_) co_return;
    if (on) {
        // In Offline nothing starts now; applyMode starts the invoice work when the mode is left.
        if (net::NetGate::offline()) co_return;
        startInvoices();
        if (settings_.muraboxAutostart) {
            auto starting = receiving_.setMuraboxListening(true);
            auto started = co_await starting;
            if (!started) warn(QStringLiteral("murabox on: ") + walletKindName(started.error()));
        }
    } else {
        stopInvoices(false);
        receiving_.stopRelayListener();
        receiving_.relayOff();
    }
    changed();
}

// Sets the gate first, then moves the running services to the new mode. Entering Offline records
// what was running and stops it; leaving Offline brings it back from that record. Tor only is
// handled in between, so a move from Offline straight to Tor only passes through both the second
// and the third block.
QCoro::Task<void> KorvoDeskWallet::applyMode(net::NetworkMode from, net::NetworkMode to) {
    net::NetGate::set(to);
    info(QStringLiteral("network mode ") + platform::networkModeName(to));
    const bool nodeLocal = net::isLocalAddressUrl(openConfig_ ? openConfig_->nodeUrl : std::nullopt);
    if (to == net::NetworkMode::offline && session_) {
        // Must be taken before the stops below, which end the relay listener and clear
        // settings_.tor; taken later, the record would hold them as off and nothing would come
        // back.
        modeChange_ = ModeChange{receiving_.httpListening(), receiving_.relayListening(), settings_.tor};
        const bool torWasOn = settings_.tor;
        stopInvoices(false);
        receiving_.stopRelayListener();
        receiving_.stopTor();
        settings_.tor = false;
        receiving_.relayOff();
        if (nodeLocal) {
            // With a local node a running HTTP listener is left alone. If Tor was on, it is asked
            // to start here, now that Tor has been stopped.
            if (torWasOn && settings_.directHttp) {
                auto starting = receiving_.setHttpListening(true);
                auto started = co_await starting;
                if (!started) warn(QStringLiteral("http in Offline: DeskError"));
            }
        } else {
            // Without a reachable node the tip checks end; zero marks the timer as not armed.
            if (tipTimer_) in_.clock->cancel(tipTimer_);
            tipTimer_ = 0;
            // This asks the rescan to stop but does not wait for its end.
            if (rescanning_) {
                auto stopping = stopRescan();
                (void)co_await stopping;
            }
            receiving_.stopHttpListener();
            nodeHealth_ = ServiceHealth::off;
        }
    }
    if (to == net::NetworkMode::torOnly) {
        receiving_.setTorWanted(true);
        // saveSettings has already set this flag for Tor only, so the store is written here only
        // when applyMode is reached with the flag still off.
        if (!settings_.torAutostart) {
            settings_.torAutostart = true;
            auto keeping = store_.saveTorSwitch(true);
            auto kept = co_await keeping;
            if (!kept) warn(QStringLiteral("tor switch not stored: ") + kept.error().message);
        }
        if (session_) routeMurabox(session_);
        receiving_.stopHttpListener();
    }
    if (from == net::NetworkMode::offline && to != net::NetworkMode::offline) {
        // Taken out as it is read, so one record serves one return. It is empty when Offline was
        // entered with no wallet open; the autostart switches then decide.
        const auto record = std::exchange(modeChange_, std::nullopt);
        if (session_) {
            // For example, a record with Tor off gives false in a normal mode even with
            // torAutostart on, but Tor only gives true regardless.
            const bool torWanted = to == net::NetworkMode::torOnly || (record ? record->tor : settings_.torAutostart);
            if (torWanted) settings_.tor = true;
            armTipTimer();
            if (!record) {
                startInvoices();
                // Not awaited, like the tip check below: both get life_ as well as this, as they
                // may outlast the call.
                auto resending = runResendUndelivered(this, life_);
                (void)resending;
                auto checking = runTipCheck(this, life_);
                (void)checking;
                startSync();
                auto starting = startAutostart();
                (void)co_await starting;
            } else {
                if (torWanted) {
                    receiving_.resetTorRestarts();
                    receiving_.startTor();
                }
                startInvoices();
                // HTTP comes back by itself only when Tor is not wanted; a record with both on
                // starts Tor alone here.
                if (record->http && !torWanted) {
                    auto starting = receiving_.setHttpListening(true);
                    (void)co_await starting;
                }
                if (record->relay) {
                    auto starting = receiving_.setMuraboxListening(true);
                    (void)co_await starting;
                }
                auto checking = runTipCheck(this, life_);
                (void)checking;
                startSync();
            }
        }
        // The built-in node comes back too, with a wallet open or not; nobody waits for it.
        auto resuming = nodes_.resumeBuiltInNode();
        (void)resuming;
    } else if (to == net::NetworkMode::torOnly && session_ && !settings_.tor) {
        // Reached when Tor only is set from a mode other than Offline and Tor is not on yet; a
        // failure is logged and the mode stays.
        auto switching = receiving_.setTor(true);
        auto switched = co_await switching;
        if (!switched) warn(QStringLiteral("tor in Tor only: ") + switched.error().message);
    }
    receiving_.followTor();
    changed();
}

// Starts the transports whose autostart is on, once the wallet is open. Only a failed open is
// returned as an error; the listeners' failures end up in the log.
DeskTask<void> KorvoDeskWallet::startAutostart() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // Each start is on its own: a listener that cannot start is logged and the others go on.
    auto started = [](const DeskResult<void>& r, const char* what) {
        if (!r) warn(QLatin1String(what) + r.error().message);
    };
    if (net::NetGate::offline()) {
        // In Offline the HTTP listener beside a local node is the one thing that may start.
        if (net::isLocalAddressUrl(openConfig_ ? openConfig_->nodeUrl : std::nullopt) && settings_.httpAutostart) {
            auto starting = receiving_.setHttpListening(true);
            started(co_await starting, "http autostart: ");
        }
        co_return DeskResult<void>{};
    }
    if (settings_.torAutostart) {
        // Tor is announced to the session before the relay listener starts, though Tor itself is
        // started last. In Tor only this happens even when no Tor is found.
        if (net::NetGate::torOnly() || receiving_.findTor()) receiving_.expectTor(*session);
    }
    if (settings_.muraboxAutostart && net::NetGate::murabox()) {
        auto starting = receiving_.setMuraboxListening(true);
        started(co_await starting, "murabox autostart: ");
    }
    // Direct HTTP and Tor autostart exclude each other here. session_ is checked again because the
    // wallet may have been locked during the waits above.
    if (settings_.payments.linkHttp && !settings_.torAutostart && session_) {
        auto starting = receiving_.setHttpListening(true);
        started(co_await starting, "http autostart: ");
    }
    if (settings_.torAutostart && session_) {
        // The live switch is set here rather than read from the store, where only the autostart
        // choice decides.
        settings_.tor = true;
        receiving_.resetTorRestarts();
        receiving_.startTor();
    }
    changed();
    co_return DeskResult<void>{};
}

DeskTask<OutputPrefs> KorvoDeskWallet::outputPrefs() {
    // The preferences belong to the open wallet's entry, and saveOutputPrefs must build the same
    // key for a saved value to be read back.
    const WalletId id = DeskStore::keyIdOf(openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt);
    auto reading = store_.outputPrefs(id);
    auto r = co_await reading;
    if (!r) co_return fail<OutputPrefs>(refusals::somethingWrong);
    co_return *r;
}

DeskTask<void> KorvoDeskWallet::saveOutputPrefs(OutputPrefs prefs) {
    const WalletId id = DeskStore::keyIdOf(openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt);
    auto saving = store_.saveOutputPrefs(id, prefs);
    auto r = co_await saving;
    if (!r) co_return fail<void>(refusals::somethingWrong);
    // Announced only after the store accepted the values; a failed save leaves the listeners
    // undisturbed.
    changed();
    co_return DeskResult<void>{};
}

DeskTask<int> KorvoDeskWallet::minimumConfirmations() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // The number is asked of the session each time, not taken from settings_, so it is the core's
    // own value.
    auto reading = (*session)->minimumConfirmations();
    auto n = co_await reading;
    if (!n) co_return std::unexpected(deskError(n.error()));
    co_return static_cast<int>(*n);
}

DeskTask<void> KorvoDeskWallet::setMinimumConfirmations(int count) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    // Checked before the cast to unsigned, where -1 would turn into a huge count. So 0 is refused
    // and 1 is the lowest accepted. The check follows admission, so a wallet that cannot be opened
    // is reported first.
    if (count < 1) co_return fail<void>(QStringLiteral("Not accepted: at least 1 confirmation"));
    auto setting = (*session)->setMinimumConfirmations(static_cast<std::uint64_t>(count));
    auto r = co_await setting;
    if (!r) co_return std::unexpected(deskError(r.error()));
    // Awaited, so the caller continues only after the wallet's data was reloaded under the new
    // count.
    auto reloading = reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
