// Shows one wallet screen on the demonstration wallet and writes its first
// settled frame to a PNG file: wallet_screens_shot <screen> <dark|light> <file> [arg [button]];
// with a button's object name, that button is pressed first (a dialog it opens is in the image).
// The argument "node-down" shows the screen with the built-in node chosen and not answering;
// "notices" a restore scan under way, the history reminder and the invoices card; "offer"
// the history import offer after a restore; "loading" the outputs not read yet; a
// language's code ("de", "ru", "th", "zh") the screen in that language in a narrow
// window, where a breakdown label takes two lines.
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include "desk_invoices.hpp"
#include "fake_capabilities.hpp"
#include "invoices_card_model.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "settings_prefs.hpp"
#include "support/settled_grab.hpp"
#include "support/when_shown.hpp"
#include "wallet_screens_harness.hpp"

#include <QtQml/qqmlextensionplugin.h>

// The overview offers the history import with the settings pages' dialog.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)

namespace {

using namespace korvo::app;
using namespace korvo::app::desk;

/// The demonstration's port, with no waits.
DeskWalletApiPtr demoPort(DeskClockPtr clock) {
    return MockDeskWallet::port(MockDeskWallet::over(std::move(clock), Millis(0), *settings::hostSettings()));
}

/// The demonstration's nodes, the node not answering.
class NodeDownWallet : public fakes::ForwardingNodes {
  public:
    using ForwardingNodes::ForwardingNodes;
    DeskTask<ServiceStatus> status() override {
        auto st = co_await ForwardingNodes::status();
        if (!st) co_return st;
        st->nodeHealth = ServiceHealth::down;
        st->syncing = false;
        co_return st;
    }
};

/// The demonstration wallet restored from its phrase: the scan under way (its
/// nodes), payments not in the last export, and (with `offer`) the import
/// offer open (its history).
class RestoredNodes : public fakes::ForwardingNodes {
  public:
    using ForwardingNodes::ForwardingNodes;
    DeskTask<ServiceStatus> status() override {
        auto st = co_await ForwardingNodes::status();
        if (!st) co_return st;
        st->restoreScan = RestoreScan{RestoreScanState::running, 42, 2'500'000, false};
        co_return st;
    }
};

class RestoredHistory : public fakes::ForwardingHistory {
  public:
    RestoredHistory(HistoryApi& to, bool offer) : ForwardingHistory(to), offer_(offer) {}
    DeskTask<HistoryBackupState> historyBackupState() override {
        auto b = co_await ForwardingHistory::historyBackupState();
        if (!b) co_return b;
        if (offer_)
            b->importOffer = true;
        else
            b->reminder = 12;
        co_return b;
    }
    DeskTask<void> dismissHistoryImportOffer() override { co_return DeskResult<void>(); }

  private:
    bool offer_;
};

/// The demonstration's payments whose outputs take longer than the picture.
class SlowOutputsWallet : public fakes::ForwardingPayments {
  public:
    using ForwardingPayments::ForwardingPayments;
    DeskTask<std::vector<Output>> outputs() override {
        auto clock = systemDeskClock();
        auto holding = clock->sleep(std::chrono::hours(1));
        co_await std::move(holding);
        auto reading = ForwardingPayments::outputs();
        co_return co_await std::move(reading);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: wallet_screens_shot <screen> <dark|light> <file.png> [payment id]\n");
        return 2;
    }
    const QString variant = args.size() > 4 ? args[4] : QString();
    const bool nodeDown = variant == QLatin1String("node-down");
    const bool restored = variant == QLatin1String("notices") || variant == QLatin1String("offer");
    const bool loading = variant == QLatin1String("loading");
    // A language other than English: the screen in it, in a narrow window.
    const bool language =
        variant.size() == 2 && variant != QLatin1String("en") && AppLocalizations::isSupported(variant);
    std::function<std::shared_ptr<DeskWalletApi>(DeskClockPtr)> make;
    if (nodeDown)
        make = [](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
            auto demo = demoPort(clock);
            return fakes::portWith(demo, &fakes::Overrides::nodes, std::make_shared<NodeDownWallet>(demo->nodes));
        };
    if (loading)
        make = [](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
            auto demo = demoPort(clock);
            return fakes::portWith(demo, &fakes::Overrides::payments,
                                   std::make_shared<SlowOutputsWallet>(demo->payments));
        };
    if (restored)
        make = [offer = variant == QLatin1String("offer")](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
            auto demo = demoPort(clock);
            auto own = fakes::overridesOf(demo);
            own.nodes = &fakes::kept(own, std::make_shared<RestoredNodes>(demo->nodes));
            own.history = &fakes::kept(own, std::make_shared<RestoredHistory>(*demo->history, offer));
            return fakes::fakePort(std::move(own));
        };
    korvo::app::desk::wallet::testing::ScreensHarness h(make);
    std::unique_ptr<DeskInvoices> invoices;
    if (restored) {
        DeskSettings next = h.controller->state().settings;
        next.tourSeen = true;
        next.advanced = next.advanced.withExperimental(platform::AdvancedFeature::invoices, true);
        if (!QCoro::waitFor(h.controller->saveSettings(next))) return 1;
        DeskInvoices::Parts parts;
        parts.api = h.providers->api;
        parts.clock = h.clock;
        invoices = std::make_unique<DeskInvoices>(std::move(parts));
        invoices->watch(h.controller.get());
        invoices->follow(h.controller->state());
        korvo::app::desk::wallet::InvoicesCardModel::setDefaultInvoices(invoices.get());
    }
    if (language && !h.texts->setLanguage(variant)) return 1;
    SettingsPrefsController prefs(h.nav.get());
    if (nodeDown) {
        SettingsPrefs p;
        p.builtin = true;
        prefs.set(p);
    }
    const QVariant arg = args.size() > 4 && !nodeDown && !restored && !loading && !language
                             ? QVariant(args[4].toLongLong())
                             : QVariant();
    auto window =
        h.show(args[1], language ? QSize(700, 1200) : QSize(1280, 1200), args[2] == QLatin1String("dark"), arg);
    if (!window) return 1;
    QQuickWindow* w = window.get();
    const QString file = args[3];
    if (args.size() > 5) korvo::app::testing::pressWhenShown(w, args[5]);
    // The event loop settles the layout and the loaded data.
    korvo::app::testing::whenReadyToGrab(w, file, [w, file] {
        const bool ok = korvo::app::testing::saveExpected(w, file);
        QCoreApplication::exit(ok ? 0 : 1);
    });
    return app.exec();
}
