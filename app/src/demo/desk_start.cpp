#include "desk_start.hpp"

#include "mock_desk_wallet.hpp"

namespace korvo::app::desk {

DeskBackend deskBackendFrom(const QStringList& arguments, const QProcessEnvironment& environment) {
    // The first argument is the program.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--demo")) return DeskBackend::demo;
    return environment.value(QStringLiteral("KORVO_DEMO")) == QLatin1String("1") ? DeskBackend::demo
                                                                                 : DeskBackend::real;
}

std::expected<std::shared_ptr<DeskProviders>, settings::SettingsStateError> demoDeskProviders(DeskClockPtr clock) {
    auto wallet = MockDeskWallet::create(clock);
    if (!wallet) return std::unexpected(wallet.error());
    auto providers = std::make_shared<DeskProviders>();
    providers->api = MockDeskWallet::port(std::shared_ptr<MockDeskWallet>(std::move(*wallet)));
    providers->clock = std::move(clock);
    return providers;
}

}  // namespace korvo::app::desk
