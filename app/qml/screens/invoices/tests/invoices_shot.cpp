// Shows an invoice screen over a set invoice book and writes its settled
// frame to a PNG file: invoices_shot <state> <dark|light> <file>. The
// states: "pay" (payments to settle and invoices waiting), "empty" (nothing
// waits), "paid" (a finished invoice opened by its id), "review" (a waiting
// invoice before it is answered), "approve" (its password dialog), "ended"
// (the review of a declined invoice) and "cancel" (the dialog that cancels a
// payment not delivered), and of the issuing side "issue" (the Issue tab
// with issued invoices in their states), "withdraw" (its question before
// withdrawing), "issuenew" (the page that issues an invoice, with a paired
// contact to ask) and "issuefile" (that page's result once a request file
// was made); and in a payment's detail on the activity page, "block" (the
// invoice block of a payment not delivered) and "blockreq" (that of a
// request still waiting). Any QML warning fails the program.
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include "desk_invoices.hpp"
#include "fake_capabilities.hpp"
#include "fake_pairing.hpp"
#include "invoices_card_model.hpp"
#include "mock_desk_wallet.hpp"
#include "send_pairing.hpp"
#include "settings/settings_globals.hpp"
#include "support/settled_grab.hpp"
#include "support/when_shown.hpp"
#include "wallet_screens_harness.hpp"

#include <QtQml/qqmlextensionplugin.h>

// In a static build this reference makes the linker keep the module's plugin; without it the
// engine would not find the Invoices types when the screen is loaded.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_InvoicesPlugin)

namespace {

using namespace korvo::app;
using namespace korvo::app::desk;

/// The invoices of the scenes, at the clock's moment.
class SceneInvoices : public fakes::ForwardingInvoices {
  public:
    // Fills the book once, in one of three ways: `issued` writes only requests and returns,
    // `empty` leaves both lists as they are, and otherwise the invoices to pay are written.
    // `issued` is tested first, so it wins when both flags are set.
    SceneInvoices(InvoicesApi& to, DeskClockPtr clock, bool empty, bool issued)
        : ForwardingInvoices(to), clock_(clock) {
        // The clock is read once here, so the dates of the book keep exact distances from each
        // other.
        const QDateTime at = clock->now();
        // Gives an invoice the fields the scenes share. `expiresIn` counts seconds forward from
        // `at`: 40 * 60 leaves forty minutes, though the invoice came in three hours before `at`.
        auto invoice = [&](const char* id, const char* name, const char* message, double amount, PayState state,
                           qint64 expiresIn) {
            IncomingInvoice i;
            i.id = QString::fromLatin1(id);
            i.payeeName = QString::fromLatin1(name);
            i.payeeAddress = QStringLiteral("es4p9w2k7x3m8n5q6r1t0v2y4z6a8c0e2g4j6l8n0p2r4t@relay.example");
            i.message = QString::fromUtf8(message);
            // Amounts are held in hundred-millionths: 18.25 becomes 1'825'000'000. The cast cuts
            // off a fraction instead of rounding it.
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
        if (issued) {
            // Gives an issued request its shared fields. A null `name` makes it a request by file:
            // no payer name, no address and `asFile` set. `issuedAgo` counts seconds back from
            // `at`.
            auto request = [&](const char* id, const char* name, const char* message, double amount, RequestState state,
                               qint64 issuedAgo) {
                IssuedRequest r;
                r.id = QString::fromLatin1(id);
                if (name) r.payerName = QString::fromLatin1(name);
                r.payerAddress =
                    name ? QStringLiteral("es7k2m9q4w8e3r6t1y5u0i2o4p6a8s0d2f4g6h8j0k2l4z@relay.example") : QString();
                r.asFile = name == nullptr;
                if (message) r.message = QString::fromUtf8(message);
                r.amount = std::int64_t(amount * 100'000'000);
                r.issuedAt = at.addSecs(-issuedAgo);
                // A request lives for one day from its issue, not from `at`: the one issued two
                // hours ago has 22 hours left, while those of 26 and 30 hours ago ran out two and
                // six hours ago.
                r.expiresAt = r.issuedAt.addSecs(24 * 3600);
                r.state = state;
                // Each state but waiting gets an answer time ten minutes back; a waiting request
                // keeps the field unset.
                if (state != RequestState::waiting) r.answeredAt = at.addSecs(-600);
                return r;
            };
            IssuedRequest waiting =
                request("req-wait", "Tallow & Co", "Design work, March", 120.5, RequestState::waiting, 2 * 3600);
            // The same number as the received payment in ScenePayments, which "blockreq" opens.
            // Change one and the request no longer points at that payment.
            waiting.fallbackId = 21;
            IssuedRequest confirming =
                request("req-conf", "Ana Shop", "Cups, second batch", 42, RequestState::confirming, 5 * 3600);
            confirming.confirmations = 3;
            book_.requests = {waiting, confirming,
                              request("req-file", nullptr, nullptr, 15, RequestState::waiting, 20 * 60),
                              request("req-np", "Hollis Rent", "Deposit back", 300, RequestState::notPosted, 26 * 3600),
                              request("req-dec", "Nordlicht Exchange", nullptr, 80, RequestState::declined, 30 * 3600)};
            // Nothing is put in `invoices` on this path, so the issuing scenes have no payments to
            // settle.
            return;
        }
        // The book still has its `now` and `checkedAt`: it reads as checked a minute ago with
        // nothing found, not as never checked.
        if (empty) return;
        IncomingInvoice lost = invoice("inv-lost", "Tallow & Co", "Order #2207", 18.25, PayState::notDelivered, 20000);
        // Ties this invoice to payment 12 of ScenePayments, the payment that "block" opens. Both
        // carry the amount 18.25.
        lost.txId = 12;
        IncomingInvoice stalled = invoice("inv-stalled", "Hollis Rent", "March rent", 640, PayState::stalled, 20000);
        IncomingInvoice done = invoice("inv-done", "Ana Shop", "Two espresso cups", 9.5, PayState::completed, 20000);
        done.txId = 37;
        IncomingInvoice declined =
            invoice("inv-declined", "Nordlicht Exchange", "Deposit to your account", 250, PayState::declined, 20000);
        // Answered an hour before `at`, so two hours after the invoice was received.
        declined.answeredAt = at.addSecs(-3600);
        // Two payments that need settling, two invoices that wait and two that are finished. The
        // ids "inv-done", "inv-deposit" and "inv-declined" are opened by name in main, so they
        // must stay the same in both places.
        book_.invoices = {
            lost,
            stalled,
            invoice("inv-cafe", "Ana Shop", "Flat white and croissant, table 4", 3.2, PayState::waiting, 40 * 60),
            invoice("inv-deposit", "Nordlicht Exchange", "Deposit reference ND-40917", 250, PayState::waiting,
                    14 * 3600 + 55 * 60),
            done,
            declined};
    }
    // The stored book is asked for its form at the clock's present moment on each call, so time
    // may move on after the constructor ran.
    DeskTask<InvoiceBook> invoices() override { co_return book_.at(clock_->now()); }
    // No check is made: it answers with the same book as a plain load, so pressing a refresh
    // cannot change the picture.
    DeskTask<InvoiceBook> checkInvoices() override { co_return book_.at(clock_->now()); }

  private:
    DeskClockPtr clock_;
    InvoiceBook book_;
};

/// The payments of the block scenes: the invoice payments the books name.
class ScenePayments : public fakes::ForwardingPayments {
  public:
    // Makes the two payments at once. The clock is needed only here and is not kept, so their
    // times stay fixed afterwards.
    ScenePayments(PaymentsApi& to, DeskClockPtr clock) : ForwardingPayments(to) {
        auto tx = [&](std::int64_t id, TxDirection direction, double amount, TxState state) {
            Tx t;
            t.fallbackId = id;
            // The id is written in decimal, filled up with zeros to two digits, as the end of the
            // slate id: 12 and 21 give two different ids from one pattern.
            t.slateId = QStringLiteral("5f0c2a8e-41d7-4b9a-9e3c-7a1d2b3c4d%1").arg(id, 2, 10, QLatin1Char('0'));
            t.direction = direction;
            t.flow = TxFlow::invoice;
            t.state = state;
            t.amount = std::int64_t(amount * 100'000'000);
            // Only a sent payment carries a fee here; a received one has zero.
            t.fee = direction == TxDirection::sent ? 700'000 : 0;
            t.time = clock->now().addSecs(-3600);
            t.createdAt = t.time;
            t.counterparty = QStringLiteral("es4p9w2k7x3m8n5q6r1t0v2y4z6a8c0e2g4j6l8n0p2r4t@relay.example");
            return t;
        };
        // Ids and amounts repeat those of the books: 12 with 18.25 is the invoice not delivered,
        // 21 with 120.5 the waiting request. They must be changed together.
        txs_ = {tx(12, TxDirection::sent, 18.25, TxState::waitingRecipient),
                tx(21, TxDirection::received, 120.5, TxState::waitingRecipient)};
    }
    DeskTask<std::vector<Tx>> transactions() override { co_return std::vector<Tx>(txs_); }
    // Looks through the list in order and leaves the matching to `which.names`. A payment that is
    // not in the list gives an empty optional, so the demonstration's own payments cannot be
    // opened in these scenes.
    DeskTask<std::optional<Tx>> transaction(TxChange which) override {
        for (const Tx& t : txs_)
            if (which.names(t)) co_return std::optional<Tx>(t);
        co_return std::optional<Tx>();
    }

  private:
    std::vector<Tx> txs_;
};

/// The shown item named `name` under `item` by the item tree: the list's
/// header and rows have no QObject parent, so findChildren misses them.
QQuickItem* shownInTree(QQuickItem* item, const QString& name) {
    // A hidden item ends the search of its whole branch. Nothing shown is lost by this, since a
    // child of a hidden item counts as hidden too.
    if (!item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* found = shownInTree(c, name)) return found;
    return nullptr;
}

/// The object named `name` that an item of the tree under `item` holds (a model, a dialog).
QObject* heldInTree(QQuickItem* item, const QString& name) {
    // Looks only at the direct QObject children of each item and then goes down by child items.
    // Unlike `shownInTree` it does not ask for visibility, so it also finds a model, or a dialog
    // that is still closed.
    if (QObject* o = item->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return o;
    for (QQuickItem* c : item->childItems())
        if (QObject* found = heldInTree(c, name)) return found;
    return nullptr;
}

}  // namespace

// The state first decides which fakes stand behind the wallet, then which screen opens with which
// argument, which button is pressed and which item must be shown before the frame is saved. Wrong
// usage gives 2, failed preparation or a QML warning 1, and a saved frame without warnings 0.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts too, so three arguments make four. "pay" is not compared with
    // below: it is what remains when no other state matches.
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: invoices_shot <state> <dark|light> <file.png>\n");
        return 2;
    }
    const QString state = args[1];
    const bool empty = state == QLatin1String("empty");
    const bool block = state == QLatin1String("block") || state == QLatin1String("blockreq");
    // "blockreq" sets both `block` and `issued`: it needs the book of requests as well as the
    // payments of ScenePayments.
    const bool issued =
        state == QLatin1String("issue") || state == QLatin1String("withdraw") || state == QLatin1String("blockreq");
    const bool issuing = state == QLatin1String("issuenew") || state == QLatin1String("issuefile");
    std::shared_ptr<MockDeskWallet> mock;
    // The harness calls this with its clock, so the invoices, the payments and the screen share
    // one time. `mock` is kept outside the lambda because the pairings are seeded through it
    // later.
    wallet::testing::ScreensHarness h([&](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
        mock = MockDeskWallet::over(clock, Millis(0), *settings::hostSettings());
        auto demo = MockDeskWallet::port(mock);
        // The pages that issue an invoice get an empty book, as they list no invoices.
        auto port = fakes::portWith(demo, &fakes::Overrides::invoices,
                                    std::make_shared<SceneInvoices>(*demo->invoices, clock, empty || issuing, issued));
        // Only the block scenes replace the payments; for the others the port keeps those of the
        // demonstration.
        if (!block) return port;
        return fakes::portWith(port, &fakes::Overrides::payments,
                               std::make_shared<ScenePayments>(port->payments, clock));
    });
    // A copy of the settings is changed and saved as a whole before the window exists, so the
    // screen already opens with the invoices feature on.
    DeskSettings on = h.controller->state().settings;
    on.tourSeen = true;
    on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::invoices, true);
    if (state == QLatin1String("issuenew"))
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
    if (!QCoro::waitFor(h.controller->saveSettings(on))) return 1;
    if (state == QLatin1String("issuenew")) {
        // One verified pairing to ask, one that is not verified and so not offered.
        for (const auto& [name, pairing, verified] :
             {std::tuple{"Ana Shop", "pr-ana", true}, std::tuple{"Ben Roe", "pr-ben", false}}) {
            Contact c;
            c.name = QString::fromLatin1(name);
            const auto id = QCoro::waitFor(h.controller->saveContact(c));
            if (!id) return 1;
            // The seeding needs the id that saving the contact returned, so each contact is stored
            // before its pairing.
            mock->pairingService().seedPaired(
                *id, QString::fromLatin1(pairing), c.name,
                FakePairing::Seed::in(verified ? core::PairingState::verified : core::PairingState::paired));
        }
        // The pairings were written straight into the fake service, so the sending side reads them
        // again. This has to follow the loop, or it would miss them.
        QCoro::waitFor(transfer::sendPairingOf(h.controller.get())->reload());
    }
    // Loaded and set as the default before the window is shown, so the screen's model finds it
    // filled. It is declared before `window` and therefore outlives it.
    DeskInvoices invoices(DeskInvoices::Parts{.api = h.providers->api, .clock = h.clock, .refresh = {}});
    invoices.watch(h.controller.get());
    invoices.follow(h.controller->state());
    QCoro::waitFor(invoices.load());
    wallet::InvoicesCardModel::setDefaultInvoices(&invoices);

    const bool review =
        state == QLatin1String("review") || state == QLatin1String("approve") || state == QLatin1String("ended");
    const QString screen = review    ? QStringLiteral("Invoices/InvoiceReviewScreen")
                           : issuing ? QStringLiteral("Invoices/IssueInvoiceScreen")
                           : block   ? QStringLiteral("Wallet/ActivityScreen")
                                     : QStringLiteral("Invoices/InvoicesScreen");
    // Later lines overwrite earlier ones, and their order matters: "blockreq" first gets the text
    // "issue" because `issued` is set, then the payment number 21 in its place.
    QVariant arg;
    if (state == QLatin1String("paid")) arg = QStringLiteral("inv-done");
    if (review) arg = state == QLatin1String("ended") ? QStringLiteral("inv-declined") : QStringLiteral("inv-deposit");
    if (issued) arg = QStringLiteral("issue");
    if (block) arg = qint64(state == QLatin1String("block") ? 12 : 21);
    if (state == QLatin1String("issuenew")) arg = QStringLiteral("pr-ana");
    auto window = h.show(screen, QSize(1280, 1000), args[2] == QLatin1String("dark"), arg);
    if (!window) return 1;
    QQuickWindow* w = window.get();
    const QString file = args[3];
    // The frame is written even when there were warnings, so it can still be looked at, but the
    // exit code is 0 only when the file was saved and no warning came.
    auto save = [w, file] {
        const bool clean = wallet::testing::qmlWarnings().isEmpty();
        for (const QString& warning : wallet::testing::qmlWarnings()) std::fprintf(stderr, "%s\n", qPrintable(warning));
        const bool ok = korvo::app::testing::saveExpected(w, file);
        QCoreApplication::exit(ok && clean ? 0 : 1);
    };
    const QString press = state == QLatin1String("approve")    ? QStringLiteral("invoice-review-approve")
                          : state == QLatin1String("cancel")   ? QStringLiteral("invoices-cancel")
                          : state == QLatin1String("withdraw") ? QStringLiteral("invoices-request-withdraw")
                                                               : QString();
    // The item whose appearance tells that the scene is complete; the first match counts.
    // "approve" is also a `review` state, so it must be tested before it, or the frame would be
    // taken before the password dialog is open.
    const QString shown = state == QLatin1String("approve")     ? QStringLiteral("invoice-approve-password")
                          : state == QLatin1String("cancel")    ? QStringLiteral("invoices-cancel-confirm")
                          : state == QLatin1String("withdraw")  ? QStringLiteral("invoice-issuer-confirm")
                          : state == QLatin1String("issue")     ? QStringLiteral("invoices-request-detail")
                          : state == QLatin1String("issuenew")  ? QStringLiteral("invoice-issue-send")
                          : state == QLatin1String("issuefile") ? QStringLiteral("invoice-issue-another")
                          : block                               ? QStringLiteral("tx-invoice-open")
                          : review                              ? QStringLiteral("invoice-review-message")
                          : empty                               ? QStringLiteral("invoices-pay-empty")
                                                                : QStringLiteral("invoices-pay-list");
    if ((review || state == QLatin1String("withdraw")) && !press.isEmpty())
        korvo::app::testing::pressWhenShown(w, press);
    if (state == QLatin1String("issuefile")) {
        // A request file made with its save dialog closed unanswered: the result page, not yet saved.
        korvo::app::testing::whenShown(w, QStringLiteral("invoice-issue-send"), [w](QQuickItem*) {
            // The model is no visual item, so `heldInTree` has to look for it among the objects
            // the items hold.
            QObject* vm = heldInTree(w->contentItem(), QStringLiteral("invoice-issue-model"));
            if (!vm) return QCoreApplication::exit(1);
            QMetaObject::invokeMethod(vm, "pick", Q_ARG(QString, QStringLiteral("\u0001file")));
            vm->setProperty("amount", QStringLiteral("15"));
            QMetaObject::invokeMethod(vm, "saveFile");
        });
        // Runs on each frame, because the moment the chooser opens is not known beforehand. It is
        // closed only once it reports itself opened, which leaves the question of where to save
        // unanswered.
        QObject::connect(w, &QQuickWindow::afterAnimating, w, [w] {
            QObject* chooser = heldInTree(w->contentItem(), QStringLiteral("invoice-issue-chooser"));
            if (chooser && chooser->property("opened").toBool()) QMetaObject::invokeMethod(chooser, "close");
        });
    }
    // The page's button stands in the list's header, out of reach of findChildren.
    if (!review && !block && state != QLatin1String("withdraw") && !press.isEmpty())
        korvo::app::testing::whenShown(w, QStringLiteral("invoices-pay-list"), [w, press](QQuickItem*) {
            // The wait for the list makes sure its header exists before the button is looked up.
            // Invoking `clicked` raises the button's signal without a mouse position.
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
