#include "real_desk_start.hpp"

#include "devices/device_host.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_onb_services.hpp"
#include "log/app_log.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"
#include "status_directory.hpp"

namespace korvo::app::desk {

namespace {

/// The settings file's choice of the status site, as the desktop controller
/// follows and writes it.
class SettingsFileStatusSite : public DeskHostSettings {
  public:
    explicit SettingsFileStatusSite(std::unique_ptr<settings::HostSettingsNotifier> file)
        : file_(std::move(file)), on_(file_->state().statusEnabled()) {
        connect(file_.get(), &settings::HostSettingsNotifier::stateChanged, this, [this] {
            const bool now = file_->state().statusEnabled();
            if (now == on_) return;
            on_ = now;
            emit statusSiteChanged(now);
        });
    }
    bool statusSite() const override { return file_->state().statusEnabled(); }
    QCoro::Task<void> setStatusSite(bool on) override {
        auto writing = file_->set(QStringLiteral("online.status_site"), settings::SettingsValue(on));
        auto written = co_await std::move(writing);
        if (!written)
            platform::logWarn(QStringLiteral("desk"),
                              QStringLiteral("status site choice not saved: ") +
                                  std::visit([](const auto& e) { return e.message; }, written.error()));
    }

  private:
    std::unique_ptr<settings::HostSettingsNotifier> file_;
    bool on_;
};

/// What the facade's port keeps alive: the wallet and the onboarding services over it.
struct FacadeBackend {
    std::shared_ptr<facade::KorvoDeskWallet> wallet;
    std::shared_ptr<facade::KorvoOnbServices> onboarding;
};

DeskWalletApiPtr portOver(std::shared_ptr<facade::KorvoDeskWallet> wallet,
                          std::shared_ptr<facade::KorvoOnbServices> onboarding, DeskNodeApi* node) {
    std::weak_ptr<facade::KorvoDeskWallet> weakWallet = wallet;
    // The wallet owns the classes of the capabilities it does not implement itself.
    facade::KorvoDeskWallet& w = *wallet;
    auto port = std::make_shared<DeskWalletApi>(DeskWalletApi{
        .wallets = w,
        .payments = w,
        .slates = w.slates(),
        .receiving = w.receiving(),
        .nodes = w.nodes(),
        .settings = w.settings(),
        .contacts = w.contactBook(),
        .onboarding = *onboarding,
        .events = w,
    });
    port->invoices = &w.invoicing();
    port->requestFiles = &w.invoicing();
    port->history = &w.history();
    port->olderWallets = &w.olderWallets();
    port->devices = &w;
    port->node = node;
    onboarding->setPort(port.get());
    port->backend = std::make_shared<FacadeBackend>(FacadeBackend{std::move(wallet), std::move(onboarding)});
    port->pairing = [weakWallet]() -> std::shared_ptr<PairingApi> {
        auto w = weakWallet.lock();
        return w ? w->invoicing().pairingApi() : nullptr;
    };
    return port;
}

}  // namespace

DeskWalletApiPtr facadePort(std::shared_ptr<facade::KorvoDeskWallet> wallet, DeskNodeApi* node) {
    auto onboarding = std::make_shared<facade::KorvoOnbServices>(wallet.get());
    return portOver(std::move(wallet), std::move(onboarding), node);
}

QCoro::Task<RealDeskStart> realDeskProviders(RealDeskSetup setup) {
    using Result = RealDeskStart;
    if (auto s = settings::hostSettings(); !s) co_return Result{std::unexpected(s.error().message), nullptr};
    if (!setup.secrets) co_return Result{std::unexpected(QStringLiteral("no secret store")), nullptr};
    if (setup.dataFolder.isEmpty()) co_return Result{std::unexpected(QStringLiteral("no data folder")), nullptr};
    if (!setup.service) setup.service = std::make_shared<core::KorvoWalletService>(setup.secrets);
    auto providers = std::make_shared<DeskProviders>();
    providers->store = std::make_shared<DeskStore>(setup.secrets);
    auto booting = DeskBoot::load(*providers->store);
    auto boot = co_await booting;
    // A store that cannot be read now (a keyring whose unlock was dismissed)
    // ends no start: the window opens with the default settings.
    if (boot) {
        providers->boot = std::move(*boot);
    } else {
        platform::logError(QStringLiteral("desk"), QStringLiteral("settings not read: ") + boot.error().message);
        providers->boot = DeskBoot{};
        providers->store->settingsNotReadAtStart();
    }
    providers->clock = setup.clock;
    // The status site is read while the settings file says so: the desktop's
    // switch shows that choice and writes it there.
    if (auto file = settings::HostSettingsNotifier::create())
        providers->hostSettings = std::make_shared<SettingsFileStatusSite>(std::move(*file));
    providers->statusSiteSwitch = [](bool on) { node::StatusSiteSwitch::instance().setOn(on); };
    auto wallet = std::make_shared<facade::KorvoDeskWallet>(facade::DeskWalletInputs{
        setup.service, setup.dataFolder, setup.secrets, setup.saveFolder, setup.clock, setup.builtInNode});
    wallet->seeds().takeConfiguredKeyring();
    auto listing = wallet->wallets();
    auto listed = co_await listing;
    (void)listed;  // a list that cannot be read is logged and read again later
    // The onboarding pages' marks, remembered unlock and reset go to this
    // facade; their node questions to the run's built-in node, which the
    // port carries from the start.
    auto onb = std::make_shared<facade::KorvoOnbServices>(wallet.get());
    onb->setStore(providers->store);
    providers->api = portOver(wallet, onb, setup.node);
    // Linked devices reach the open wallet through the facade's device host.
    std::weak_ptr<facade::KorvoDeskWallet> weak = wallet;
    auto backend = std::make_shared<devices::DeviceBackend>();
    backend->host = [weak](std::function<bool()> online) -> std::shared_ptr<devices::DeviceHost> {
        auto w = weak.lock();
        return w ? w->deviceHost(std::move(online)) : nullptr;
    };
    backend->useDevices = [weak](devices::DeviceBackend::BookSource book) {
        if (auto w = weak.lock()) w->useDevices(std::move(book));
    };
    backend->secrets = setup.secrets;
    devices::setDeviceBackend(std::move(backend));
    co_return Result{std::move(providers), std::move(wallet)};
}

}  // namespace korvo::app::desk
