/*
 * Builds the linked-devices run from callbacks into the app, then hands it the open wallet, or
 * none, at each state change the controller signals; without a device backend it builds nothing.
 */
#include "linked_devices.hpp"

#include "computer_name.hpp"
#include "net_gate.hpp"
#include "settings/settings_globals.hpp"
#include "wallet_app.hpp"

namespace korvo::app::startup {

void startDevices(WalletApp& app) {
    auto& providers = app.run.providers;
    auto backend = devices::deviceBackend();
    if (!backend) return;
    desk::DeskDeviceRun::Parts parts;
    parts.backend = std::move(backend);
    parts.handle = providers->deviceHandle;
    // A callback, not a value: each call reads the gate, the switch and the Tor wait as they stand
    // then.
    parts.online = [] {
        return !net::NetGate::muraboxOff() && net::NetGate::linkedDevicesOn && !net::torOnlyWaiting();
    };
    auto* strings = &app.catalogue;
    parts.name = [strings] { return thisComputerName(*strings, systemComputerFacts()); };
    auto* controller = app.controller.get();
    parts.reload = [controller] { static_cast<void>(controller->reloadWallet()); };
    // A notice may name as many link servers as the settings allow, no more.
    if (const auto host = settings::hostSettings())
        if (const auto n = host->config().integer(QStringLiteral("murabox.link_servers")); n > 0)
            parts.options.maxLinkServers = static_cast<int>(n);
    app.devices = std::make_unique<desk::DeskDeviceRun>(std::move(parts));
    auto* run = app.devices.get();
#ifdef KORVO_SCREENS_DEVICES
    desk::DeskDeviceRun::install(run);
#endif
    // No wallet is followed without an account or with the switch off, so switching off while a
    // wallet is open also passes nullopt.
    auto follow = [run, controller] {
        const auto& s = controller->state();
        if (!s.account || !s.settings.advanced.linkedDevicesOn())
            run->follow(std::nullopt);
        else
            run->follow(desk::DeskDeviceWallet{s.account->id, s.account->network});
    };
    // With the run as context, Qt drops the connection when the run is destroyed, before its raw
    // pointer could dangle here.
    QObject::connect(controller, &desk::DeskController::stateChanged, run, follow);
    // The signal tells only of later changes; this call picks up a wallet that is already open.
    follow();
}

}  // namespace korvo::app::startup
