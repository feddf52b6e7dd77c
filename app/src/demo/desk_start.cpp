/*
 * Picks the real or the demonstration backend from the command line and the environment, and
 * builds the providers of a demonstration run. One mock wallet then serves both the desktop API
 * and the linked devices.
 */
#include "desk_start.hpp"

#include "devices/device_host.hpp"
#include "mock_desk_wallet.hpp"

namespace korvo::app::desk {

DeskBackend deskBackendFrom(const QStringList& arguments, const QProcessEnvironment& environment) {
    // The first argument is the program.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--demo")) return DeskBackend::demo;
    // Only the exact value "1" counts: "true" or an unset variable leaves the real backend.
    return environment.value(QStringLiteral("KORVO_DEMO")) == QLatin1String("1") ? DeskBackend::demo
                                                                                 : DeskBackend::real;
}

std::expected<std::shared_ptr<DeskProviders>, settings::SettingsStateError> demoDeskProviders(DeskClockPtr clock) {
    auto wallet = MockDeskWallet::create(clock);
    if (!wallet) return std::unexpected(wallet.error());
    auto providers = std::make_shared<DeskProviders>();
    std::shared_ptr<MockDeskWallet> shared(std::move(*wallet));
    providers->api = MockDeskWallet::port(shared);
    // Linked devices run on the demonstration wallet, its first wallet linked to one computer.
    devices::setDeviceBackend(MockDeskWallet::deviceBackend(shared, clock->now().toMSecsSinceEpoch()));
    // Moved last, because the device backend above still reads the clock.
    providers->clock = std::move(clock);
    return providers;
}

}  // namespace korvo::app::desk
