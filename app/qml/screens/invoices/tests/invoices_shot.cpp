// Shows an invoice screen over a set invoice book and writes its settled
// frame to a PNG file: invoices_shot <state> <dark|light> <file>. The
// states: "pay" (payments to settle and invoices waiting), "empty" (nothing
// waits), "paid" (a finished invoice opened by its id), "review" (a waiting
// invoice before it is answered), "approve" (its password dialog), "ended"
// (the review of a declined invoice) and "cancel" (the dialog that cancels a
// payment not delivered). Any QML warning fails the program.
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include "desk_invoices.hpp"
#include "fake_capabilities.hpp"
#include "invoices_card_model.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "support/settled_grab.hpp"
#include "support/when_shown.hpp"
#include "wallet_screens_harness.hpp"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Korvo_Screens_InvoicesPlugin)

namespace {

using namespace korvo::app;
using namespace korvo::app::desk;

/// The invoices of the scenes, at the clock's moment.
class SceneInvoices : public fakes::ForwardingInvoices {
  public:
    SceneInvoices(InvoicesApi& to, DeskClockPtr clock, bool empty) : ForwardingInvoices(to), clock_(clock) {
        const QDateTime at = clock->now();
        auto invoice = [&](const char* id, const char* name, const char* message, double amount, PayState state,
                           qint64 expiresIn) {
            IncomingInvoice i;
            i.id = QString::fromLatin1(id);
            i.payeeName = QString::fromLatin1(name);
            i.payeeAddress = QStringLiteral("es4p9w2k7x3m8n5q6r1t0v2y4z6a8c0e2g4j6l8n0p2r4t@relay.example");
            i.message = QString::fromUtf8(message);
            i.amount = std::int64_t(amount * 100'000'000);
            i.fee = 700'000;
            i.feeKnown = true;
            i.receivedAt = at.addSecs(-3 * 3600);
            i.expiresAt = at.addSecs(expiresIn);
            i.state = state;
            return i;
        };
        book_.now = at;
        book_.checkedAt = at.addSecs(-60);
        if (empty) return;
        IncomingInvoice lost = invoice("inv-lost", "Tallow & Co", "Order #2207", 18.25, PayState::notDelivered, 20000);
        lost.txId = 12;
        IncomingInvoice stalled = invoice("inv-stalled", "Hollis Rent", "March rent", 640, PayState::stalled, 20000);
        IncomingInvoice done = invoice("inv-done", "Ana Shop", "Two espresso cups", 9.5, PayState::completed, 20000);
        done.txId = 37;
        IncomingInvoice declined =
            invoice("inv-declined", "Nordlicht Exchange", "Deposit to your account", 250, PayState::declined, 20000);
        declined.answeredAt = at.addSecs(-3600);
        book_.invoices = {
            lost,
            stalled,
            invoice("inv-cafe", "Ana Shop", "Flat white and croissant, table 4", 3.2, PayState::waiting, 40 * 60),
            invoice("inv-deposit", "Nordlicht Exchange", "Deposit reference ND-40917", 250, PayState::waiting,
                    14 * 3600 + 55 * 60),
            done,
            declined};
    }
    DeskTask<InvoiceBook> invoices() override { co_return book_.at(clock_->now()); }
    DeskTask<InvoiceBook> checkInvoices() override { co_return book_.at(clock_->now()); }

  private:
    DeskClockPtr clock_;
    InvoiceBook book_;
};

/// The shown item named `name` under `item` by the item tree: the list's
/// header and rows have no QObject parent, so findChildren misses them.
QQuickItem* shownInTree(QQuickItem* item, const QString& name) {
    if (!item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* found = shownInTree(c, name)) return found;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: invoices_shot <state> <dark|light> <file.png>\n");
        return 2;
    }
    const QString state = args[1];
    const bool empty = state == QLatin1String("empty");
    wallet::testing::ScreensHarness h([empty](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
        auto demo = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
        return fakes::portWith(demo, &fakes::Overrides::invoices,
                               std::make_shared<SceneInvoices>(*demo->invoices, clock, empty));
    });
    DeskSettings on = h.controller->state().settings;
    on.tourSeen = true;
    on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::invoices, true);
    if (!QCoro::waitFor(h.controller->saveSettings(on))) return 1;
    DeskInvoices invoices(DeskInvoices::Parts{.api = h.providers->api, .clock = h.clock, .refresh = {}});
    invoices.watch(h.controller.get());
    invoices.follow(h.controller->state());
    QCoro::waitFor(invoices.load());
    wallet::InvoicesCardModel::setDefaultInvoices(&invoices);

    const bool review =
        state == QLatin1String("review") || state == QLatin1String("approve") || state == QLatin1String("ended");
    const QString screen =
        review ? QStringLiteral("Invoices/InvoiceReviewScreen") : QStringLiteral("Invoices/InvoicesScreen");
    QVariant arg;
    if (state == QLatin1String("paid")) arg = QStringLiteral("inv-done");
    if (review) arg = state == QLatin1String("ended") ? QStringLiteral("inv-declined") : QStringLiteral("inv-deposit");
    auto window = h.show(screen, QSize(1280, 1000), args[2] == QLatin1String("dark"), arg);
    if (!window) return 1;
    QQuickWindow* w = window.get();
    const QString file = args[3];
    auto save = [w, file] {
        const bool clean = wallet::testing::qmlWarnings().isEmpty();
        for (const QString& warning : wallet::testing::qmlWarnings()) std::fprintf(stderr, "%s\n", qPrintable(warning));
        const bool ok = korvo::app::testing::saveExpected(w, file);
        QCoreApplication::exit(ok && clean ? 0 : 1);
    };
    const QString press = state == QLatin1String("approve")  ? QStringLiteral("invoice-review-approve")
                          : state == QLatin1String("cancel") ? QStringLiteral("invoices-cancel")
                                                             : QString();
    const QString shown = state == QLatin1String("approve")  ? QStringLiteral("invoice-approve-password")
                          : state == QLatin1String("cancel") ? QStringLiteral("invoices-cancel-confirm")
                          : review                           ? QStringLiteral("invoice-review-message")
                          : empty                            ? QStringLiteral("invoices-pay-empty")
                                                             : QStringLiteral("invoices-pay-list");
    if (review && !press.isEmpty()) korvo::app::testing::pressWhenShown(w, press);
    // The page's button stands in the list's header, out of reach of findChildren.
    if (!review && !press.isEmpty())
        korvo::app::testing::whenShown(w, QStringLiteral("invoices-pay-list"), [w, press](QQuickItem*) {
            QQuickItem* b = shownInTree(w->contentItem(), press);
            if (!b || !QMetaObject::invokeMethod(b, "clicked"))
                std::fprintf(stderr, "no button %s\n", qPrintable(press));
        });
    korvo::app::testing::whenShown(w, shown, [save](QQuickItem* item) {
        if (!item) QCoreApplication::exit(1);
        save();
    });
    return app.exec();
}
