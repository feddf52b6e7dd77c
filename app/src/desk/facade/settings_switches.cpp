// The wallet's settings: read and saved, the transports' switches and the network mode
// applied when they change, the autostart, the output preferences and the
// confirmations a payment needs.
#include <utility>

#include "desk_errors.hpp"
#include "facade_settings.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "local_address.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk::facade {

// ---------------------------------------------------------------- settings

DeskTask<DeskSettings> FacadeSettings::settings() {
    // A failed read returns here, before the shared settings or the gate are touched, so what was
    // in force stays in force.
    auto reading = c_.store_.settings();
    auto s = co_await reading;
    if (!s) co_return fail<DeskSettings>(refusals::somethingWrong);
    DeskSettings next = *s;
    // This runs on the copy before it is published, so whatever it changes in `next` reaches the
    // shared settings, the gate and the caller alike.
    receiving_.keepWalletSwitches(next);
    c_.settings_ = next;
    // What an earlier run stored holds from the first read, not only after the
    // next save: a stored Offline or Tor-only mode, the payment methods switched
    // off, and the experimental features are what the gate answers from now on.
    net::NetGate::set(c_.settings_.advanced.networkMode());
    net::NetGate::setPayments(c_.settings_.payments);
    net::NetGate::setExperimental(c_.settings_.advanced);
    co_return DeskSettings(c_.settings_);
}

// Stores first, applies second. A failed main write returns with the running state unchanged;
// failures of the smaller per-wallet and Tor writes after it are only logged, and the save still
// counts as done.
DeskTask<void> FacadeSettings::saveSettings(DeskSettings settings) {
    // Both are taken before the first await. The comparisons below run after several suspensions,
    // when `c_.settings_` may have moved on. The old mode comes from the gate, so it is the mode
    // in force.
    const DeskSettings old = c_.settings_;
    const net::NetworkMode oldMode = net::NetGate::mode();
    const net::NetworkMode mode = settings.advanced.networkMode();
    // Tor only starts Tor with every wallet; HTTP runs whenever link payments over HTTP are on.
    if (mode == net::NetworkMode::torOnly) settings.torAutostart = true;
    // Whatever the caller put in `directHttp` and `httpAutostart` is overwritten: with `linkHttp`
    // off, an incoming `httpAutostart` of true is stored as false.
    settings.directHttp = settings.httpAutostart = settings.payments.linkHttp;
    // The live Tor switch changes only through setTor, whatever the screen's copy says.
    settings.tor = old.tor;
    // Compares ports as numbers. Two settings without a usable port count as equal, while going
    // from none to a port counts as a change and restarts a running listener.
    auto port = [](const DeskSettings& d) {
        const auto p = d.httpPort();
        return p ? std::optional<int>(*p) : std::nullopt;
    };
    const bool httpChanged = port(settings) != port(old) || settings.publicMode != old.publicMode;
    auto saving = c_.store_.saveSettings(settings);
    auto r = co_await saving;
    if (!r) co_return fail<void>(refusals::somethingWrong);
    const WalletId id = DeskStore::keyIdOf(c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt);
    // These preferences belong to a wallet, so they are written only with a session open, under
    // the id of the entry open now.
    if (c_.session_ && (httpChanged || settings.httpAutostart != old.httpAutostart)) {
        auto keeping = c_.store_.saveHttpPrefs(
            id, HttpPrefs{settings.publicMode, settings.storedHttpPort, settings.httpAutostart});
        auto kept = co_await keeping;
        if (!kept) warn(QStringLiteral("http preferences not stored: ") + kept.error().message);
    }
    if (c_.session_ &&
        (settings.torAutostart != old.torAutostart || settings.muraboxAutostart != old.muraboxAutostart)) {
        auto keeping = c_.store_.saveAutostart(id, AutostartPrefs{settings.muraboxAutostart, settings.torAutostart});
        auto kept = co_await keeping;
        if (!kept) warn(QStringLiteral("autostart not stored: ") + kept.error().message);
    }
    if (settings.torAutostart != old.torAutostart) {
        auto keeping = c_.store_.saveTorSwitch(settings.torAutostart);
        auto kept = co_await keeping;
        if (!kept) warn(QStringLiteral("tor switch not stored: ") + kept.error().message);
    }
    // The assignment below replaces the whole shared record. Without this line it would put back
    // the Tor state captured before the awaits.
    settings.tor = c_.settings_.tor;  // a setTor may have run meanwhile
    c_.settings_ = settings;
    receiving_.setTorWanted(settings.torAutostart);
    // The gate still answers for the old mode here, since `applyMode` runs further down. Offline
    // blocks the restart only when the node's address is not local.
    const bool nodeOffHere =
        net::NetGate::offline() && !net::isLocalAddressUrl(c_.openConfig_ ? c_.openConfig_->nodeUrl : std::nullopt);
    if (httpChanged && c_.session_ && receiving_.httpStartedOrDown()) {
        // A new port or exposure: the listener starts again on it.
        receiving_.stopHttpListener();
        if (settings.directHttp && !nodeOffHere) {
            auto starting = receiving_.setHttpListening(true);
            auto started = co_await starting;
            if (!started) warn(QStringLiteral("link http on: ") + started.error().logText());
        }
    }
    // The gate gets the new switches before the mode is applied, because `applyMode` can reach
    // `startAutostart`, which asks the gate whether murabox is allowed.
    net::NetGate::setExperimental(settings.advanced);
    net::NetGate::setPayments(settings.payments);
    // The mode goes before the murabox switch: a save that leaves Offline and turns murabox on
    // must find the gate already open in `applyMuraboxSwitch`, or that method returns without
    // starting anything.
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
    c_.changed();
    co_return DeskResult<void>{};
}

// Acts on the running listener only; the setting is already stored. A start that fails is logged
// and leaves the switch on.
QCoro::Task<void> FacadeSettings::applyLinkHttpSwitch(bool on) {
    info(QStringLiteral("link http switch ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
    if (!c_.session_) co_return;
    if (!on) {
        receiving_.stopHttpListener();
        co_return;
    }
    if (net::NetGate::offline() && !net::isLocalAddressUrl(c_.openConfig_ ? c_.openConfig_->nodeUrl : std::nullopt))
        co_return;
    auto starting = receiving_.setHttpListening(true);
    auto started = co_await starting;
    if (!started) warn(QStringLiteral("link http on: ") + walletKindName(started.error()));
}

QCoro::Task<void> FacadeSettings::applyMuraboxSwitch(bool on) {
    net::NetGate::setPayments(c_.settings_.payments);
    info(QStringLiteral("murabox switch ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
    if (!c_.session_) co_return;
    // Turning murabox on starts the invoices at once, but the listener only if its autostart is
    // set. In Offline nothing starts; leaving Offline later does that in `applyMode`.
    if (on) {
        if (net::NetGate::offline()) co_return;
        invoices_.startInvoices();
        if (c_.settings_.muraboxAutostart) {
            auto starting = receiving_.setMuraboxListening(true);
            auto started = co_await starting;
            if (!started) warn(QStringLiteral("murabox on: ") + walletKindName(started.error()));
        }
    } else {
        invoices_.stopInvoices(false);
        receiving_.stopRelayListener();
        receiving_.relayOff();
    }
    c_.changed();
}

// The gate changes first, so whatever is started or stopped below is already judged by the new
// mode. The blocks are not exclusive: going from Offline to Tor only runs both the Tor-only block
// and the one that leaves Offline.
QCoro::Task<void> FacadeSettings::applyMode(net::NetworkMode from, net::NetworkMode to) {
    net::NetGate::set(to);
    info(QStringLiteral("network mode ") + platform::networkModeName(to));
    const bool nodeLocal = net::isLocalAddressUrl(c_.openConfig_ ? c_.openConfig_->nodeUrl : std::nullopt);
    if (to == net::NetworkMode::offline && c_.session_) {
        // Records what runs before the stops below end it; leaving Offline restores from this.
        // Taken any later, it would show everything off.
        modeChange_ = ModeChange{receiving_.httpListening(), receiving_.relayListening(), c_.settings_.tor};
        const bool torWasOn = c_.settings_.tor;
        invoices_.stopInvoices(false);
        receiving_.stopRelayListener();
        receiving_.stopTor();
        c_.settings_.tor = false;
        receiving_.relayOff();
        // With a local node, HTTP can go on in Offline. If Tor was on until now, the direct
        // listener takes over; otherwise the listener is left as it is.
        if (nodeLocal) {
            if (torWasOn && c_.settings_.directHttp) {
                auto starting = receiving_.setHttpListening(true);
                auto started = co_await starting;
                if (!started) warn(QStringLiteral("http in Offline: DeskError"));
            }
        } else {
            c_.stopTipWatch();
            // A running rescan is stopped and waited for before the listener stops and the node is
            // shown as off.
            if (c_.rescanning_) {
                auto stopping = c_.stopRescan();
                (void)co_await stopping;
            }
            receiving_.stopHttpListener();
            c_.nodeHealth_ = ServiceHealth::off;
        }
    }
    // `saveSettings` has already forced `torAutostart` for this mode, so the write here serves a
    // call that arrives without it. The flag must be set before the block below, where
    // `startAutostart` reads it.
    if (to == net::NetworkMode::torOnly) {
        receiving_.setTorWanted(true);
        if (!c_.settings_.torAutostart) {
            c_.settings_.torAutostart = true;
            auto keeping = c_.store_.saveTorSwitch(true);
            auto kept = co_await keeping;
            if (!kept) warn(QStringLiteral("tor switch not stored: ") + kept.error().message);
        }
        if (c_.session_) c_.routeMurabox(c_.session_);
        receiving_.stopHttpListener();
    }
    if (from == net::NetworkMode::offline && to != net::NetworkMode::offline) {
        // Taking the record also clears it, so it serves one return only. Without a session it is
        // simply dropped.
        const auto record = std::exchange(modeChange_, std::nullopt);
        if (c_.session_) {
            const bool torWanted =
                to == net::NetworkMode::torOnly || (record ? record->tor : c_.settings_.torAutostart);
            if (torWanted) c_.settings_.tor = true;
            c_.armTipTimer();
            // No record means Offline was not entered with this wallet open, for example when it
            // was the stored mode at start. The usual autostart then decides what runs.
            if (!record) {
                invoices_.startInvoices();
                c_.resendUndelivered();
                c_.checkTip();
                c_.startSync();
                auto starting = startAutostart();
                (void)co_await starting;
            } else {
                // With a record, only what ran before comes back. Example: HTTP and relay on, Tor
                // off, now Tor only: `torWanted` is true, so Tor starts, HTTP stays off and the
                // relay listener returns.
                if (torWanted) {
                    receiving_.resetTorRestarts();
                    receiving_.startTor();
                }
                invoices_.startInvoices();
                if (record->http && !torWanted) {
                    auto starting = receiving_.setHttpListening(true);
                    (void)co_await starting;
                }
                if (record->relay) {
                    auto starting = receiving_.setMuraboxListening(true);
                    (void)co_await starting;
                }
                c_.checkTip();
                c_.startSync();
            }
        }
        // The built-in node comes back too, with a wallet open or not; nobody waits for it.
        auto resuming = nodes_.resumeBuiltInNode();
        (void)resuming;
    } else if (to == net::NetworkMode::torOnly && c_.session_ && !c_.settings_.tor) {
        // Reached only from a mode other than Offline; coming from Offline, the branch above has
        // already dealt with Tor.
        auto switching = receiving_.setTor(true);
        auto switched = co_await switching;
        if (!switched) warn(QStringLiteral("tor in Tor only: ") + switched.error().logText());
    }
    receiving_.followTor();
    c_.changed();
}

// Only a missing session makes this fail. The order is: announce Tor, start murabox, start HTTP if
// Tor is not wanted, and start Tor last.
DeskTask<void> FacadeSettings::startAutostart() {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // Each start is on its own: a listener that cannot start is logged and the others go on.
    auto started = [](const DeskResult<void>& r, const char* what) {
        if (!r) warn(QLatin1String(what) + r.error().logText());
    };
    // In Offline the one thing that may start is HTTP beside a local node; having nothing to start
    // is still success.
    if (net::NetGate::offline()) {
        if (net::isLocalAddressUrl(c_.openConfig_ ? c_.openConfig_->nodeUrl : std::nullopt) &&
            c_.settings_.httpAutostart) {
            auto starting = receiving_.setHttpListening(true);
            started(co_await starting, "http autostart: ");
        }
        co_return DeskResult<void>{};
    }
    if (c_.settings_.torAutostart) {
        // Tor is announced before the murabox listener starts, though it is itself started at the
        // end. Outside Tor only, this needs a Tor to be found.
        if (net::NetGate::torOnly() || receiving_.findTor()) receiving_.expectTor(*session);
    }
    if (c_.settings_.muraboxAutostart && net::NetGate::murabox()) {
        auto starting = receiving_.setMuraboxListening(true);
        started(co_await starting, "murabox autostart: ");
    }
    if (c_.settings_.payments.linkHttp && !c_.settings_.torAutostart && c_.session_) {
        auto starting = receiving_.setHttpListening(true);
        started(co_await starting, "http autostart: ");
    }
    // The session is checked again because the wallet may have closed during the awaits above.
    if (c_.settings_.torAutostart && c_.session_) {
        c_.settings_.tor = true;
        receiving_.resetTorRestarts();
        receiving_.startTor();
    }
    c_.changed();
    co_return DeskResult<void>{};
}

DeskTask<OutputPrefs> FacadeSettings::outputPrefs() {
    const WalletId id = DeskStore::keyIdOf(c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt);
    auto reading = c_.store_.outputPrefs(id);
    auto r = co_await reading;
    if (!r) co_return fail<OutputPrefs>(refusals::somethingWrong);
    co_return *r;
}

// The id is fixed before the write suspends, so the preferences go to the wallet that was open at
// the call.
DeskTask<void> FacadeSettings::saveOutputPrefs(OutputPrefs prefs) {
    const WalletId id = DeskStore::keyIdOf(c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt);
    auto saving = c_.store_.saveOutputPrefs(id, prefs);
    auto r = co_await saving;
    if (!r) co_return fail<void>(refusals::somethingWrong);
    c_.changed();
    co_return DeskResult<void>{};
}

// The count is read from the open wallet's session, not from the desk settings.
DeskTask<int> FacadeSettings::minimumConfirmations() {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = (*session)->minimumConfirmations();
    auto n = co_await reading;
    if (!n) co_return std::unexpected(deskError(n.error()));
    co_return static_cast<int>(*n);
}

DeskTask<void> FacadeSettings::setMinimumConfirmations(int count) {
    auto admitting = c_.admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    FacadeContext::OpGuard guard{&c_};
    // Must come before the cast below: -1 as an unsigned 64-bit number would be
    // 18446744073709551615. Zero is refused too.
    if (count < 1) co_return fail<void>(refusals::minConfAtLeast1);
    auto setting = (*session)->setMinimumConfirmations(static_cast<std::uint64_t>(count));
    auto r = co_await setting;
    if (!r) co_return std::unexpected(deskError(r.error()));
    // Waits for the reload, so success is reported only after the wallet's data was read again
    // under the new count.
    auto reloading = c_.reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
