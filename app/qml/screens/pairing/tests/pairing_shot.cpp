// Shows a pairing part on the demonstration wallet and writes its settled
// frame to a PNG file: pairing_shot <state> <dark|light> <file>. The states:
// "parts" (rows of word tiles and the pairing badges), "views" (avatars, way
// tiles and the steps strip), the dialogs over the views: "save" (save the
// pairing as a contact), "clip" (an invite found on the clipboard),
// "cardback" (this wallet's own link after pairing in person) and "outcome"
// (a pairing changed on the way); and with pairing on, "check" (the check
// words of a paired shop that offers invoices) and "nomatch" (the question
// after "They do not match"); the pair screen on its words, message and
// in-person ways ("words", "message", "person") and with an invite sent
// ("sent"); and the flow's dialogs: "incoming" (an invite to answer) and
// "finish" (the finish link to send back), "waiting" (the invited wallet's
// reply to send back) and "pending" (the pending pairings page: an invite by
// link, one by words, one waiting for confirmation and a made one to verify).
// Any QML warning fails the program.
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include <chrono>

#include "fake_pairing.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "support/settled_grab.hpp"
#include "support/when_shown.hpp"
#include "transfer/send_pairing.hpp"
#include "wallet_screens_harness.hpp"

#include <QtQml/qqmlextensionplugin.h>

namespace {

using namespace korvo::app;
using namespace korvo::app::desk;

QVariantList wordsAt(std::initializer_list<int> positions) {
    QVariantList out;
    for (int p : positions) {
        if (p < 0) {
            out << QVariantMap{};
            continue;
        }
        const auto w = sasWordAt(p);
        out << QVariantMap{{QStringLiteral("emoji"), w.emoji}, {QStringLiteral("word"), w.word}};
    }
    return out;
}

PairingRecord record(core::PairingState state, bool removed = false) {
    PairingRecord r;
    r.id = QStringLiteral("p");
    r.state = state;
    r.removedByPeer = removed;
    r.name = QStringLiteral("Robin");
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: pairing_shot <state> <dark|light> <file.png>\n");
        return 2;
    }
    const QString state = args[1];
    // "saved" and "savednamed": the offer to save a verified pairing no contact
    // holds, without and with a contact named like it.
    const bool saved = state == QLatin1String("saved") || state == QLatin1String("savednamed");
    const bool check = state == QLatin1String("check") || state == QLatin1String("nomatch") || saved;
    std::shared_ptr<MockDeskWallet> demoWallet;
    wallet::testing::ScreensHarness h([&demoWallet](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
        demoWallet = MockDeskWallet::over(clock, Millis(0), *settings::hostSettings());
        demoWallet->pairingService().setClock([clock] { return clock->now().toMSecsSinceEpoch(); });
        return MockDeskWallet::port(demoWallet);
    });
    const bool screen = state == QLatin1String("words") || state == QLatin1String("message") ||
                        state == QLatin1String("sent") || state == QLatin1String("person");
    const bool waiting = state == QLatin1String("waiting");
    const bool pending = state == QLatin1String("pending");
    const bool flow = state == QLatin1String("incoming") || state == QLatin1String("finish") || waiting;
    if (screen || flow || pending) {
        DeskSettings on = h.controller->state().settings;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        on.pairingSeenAs = QStringLiteral("Ann");
        if (!QCoro::waitFor(h.controller->saveSettings(on))) return 1;
    }
    if (screen) {
        const QString way = state == QLatin1String("words")    ? QStringLiteral("words")
                            : state == QLatin1String("person") ? QStringLiteral("inPerson")
                                                               : QStringLiteral("message");
        auto window =
            h.show(QStringLiteral("Pairing/PairScreen"), QSize(1100, 1000), args[2] == QLatin1String("dark"), way);
        if (!window) return 1;
        QQuickWindow* w = window.get();
        const QString file = args[3];
        auto save = [w, file] {
            const bool clean = wallet::testing::qmlWarnings().isEmpty();
            for (const QString& warning : wallet::testing::qmlWarnings())
                std::fprintf(stderr, "%s\n", qPrintable(warning));
            QCoreApplication::exit(korvo::app::testing::saveExpected(w, file) && clean ? 0 : 1);
        };
        // The invite is photographed once it went out: the wait for the reply.
        if (state == QLatin1String("sent"))
            korvo::app::testing::whenShown(
                w, QStringLiteral("desk-pair-copy-invite"),
                [w, save](QQuickItem* b) {
                    if (b) QMetaObject::invokeMethod(b, "clicked");
                    korvo::app::testing::whenShown(
                        w, QStringLiteral("desk-pair-cancel-sent"),
                        [w, save](QQuickItem*) { QTimer::singleShot(0, w, save); }, true);
                },
                true);
        else
            QTimer::singleShot(0, w, save);
        return app.exec();
    }
    // An invite of "Northwind Coffee" answered by this wallet: it waits for the finish.
    auto answered = [&]() -> QString {
        auto& service = demoWallet->pairingService();
        const qint64 until = h.clock->now().toMSecsSinceEpoch() + 3'600'000;
        const QString link =
            fakePairingLink(QStringLiteral("pair"), {{"t", "their-invite"}, {"n", "Northwind Coffee"}, {"e", until}});
        const auto preview = QCoro::waitFor(service.openInvite(link));
        if (!preview) return {};
        const auto r =
            QCoro::waitFor(service.acceptInvite(false, false, std::nullopt, QStringLiteral("Ann"), preview->link));
        return r ? r->id : QString();
    };
    if (pending) {
        auto& service = demoWallet->pairingService();
        using namespace std::chrono_literals;
        if (!QCoro::waitFor(service.makeInvite(std::nullopt, 24h, std::nullopt, QStringLiteral("Ann"))) ||
            !QCoro::waitFor(
                service.makeInvite(std::nullopt, 10min, QStringLiteral("Robin"), QStringLiteral("Ann"), true)) ||
            answered().isEmpty())
            return 1;
        service.seedPaired(QStringLiteral("c-gone"), QStringLiteral("pair-made"), QStringLiteral("Mila Frost"),
                           FakePairing::Seed::in(core::PairingState::paired));
        if (auto* paired = transfer::sendPairingOf(h.controller.get())) QCoro::waitFor(paired->reload());
        auto window =
            h.show(QStringLiteral("Pairing/PendingScreen"), QSize(1100, 900), args[2] == QLatin1String("dark"), {});
        if (!window) return 1;
        QQuickWindow* w = window.get();
        const QString file = args[3];
        QTimer::singleShot(0, w, [w, file] {
            const bool clean = wallet::testing::qmlWarnings().isEmpty();
            for (const QString& warning : wallet::testing::qmlWarnings())
                std::fprintf(stderr, "%s\n", qPrintable(warning));
            QCoreApplication::exit(korvo::app::testing::saveExpected(w, file) && clean ? 0 : 1);
        });
        return app.exec();
    }
    if (flow) {
        const qint64 later = h.clock->now().toMSecsSinceEpoch() + 3'600'000;
        QVariantMap farg{
            {QStringLiteral("dialog"), state},
            {QStringLiteral("invite"), QVariantMap{{QStringLiteral("link"), QStringLiteral("invite-1")},
                                                   {QStringLiteral("name"), QStringLiteral("Northwind Coffee")},
                                                   {QStringLiteral("expiresAtMs"), later},
                                                   {QStringLiteral("invoices"), true}}},
            {QStringLiteral("link"), fakePairingLink(QStringLiteral("pair-confirm"), {{"t", "invite-1"}})}};
        if (waiting) {
            const QString id = answered();
            if (id.isEmpty()) return 1;
            if (auto* paired = transfer::sendPairingOf(h.controller.get())) QCoro::waitFor(paired->reload());
            farg.insert(QStringLiteral("pairingId"), id);
        }
        auto window =
            h.show(QStringLiteral("PairingSheets/FlowSheet"), QSize(760, 900), args[2] == QLatin1String("dark"), farg);
        if (!window) return 1;
        QQuickWindow* w = window.get();
        const QString file = args[3];
        auto shoot = [w, file] {
            const bool clean = wallet::testing::qmlWarnings().isEmpty();
            for (const QString& warning : wallet::testing::qmlWarnings())
                std::fprintf(stderr, "%s\n", qPrintable(warning));
            QCoreApplication::exit(korvo::app::testing::saveExpected(w, file) && clean ? 0 : 1);
        };
        // The waiting dialog is photographed once its reply arrived.
        if (waiting)
            korvo::app::testing::whenShown(w, QStringLiteral("desk-reply-text"), [shoot](QQuickItem*) { shoot(); });
        else
            QTimer::singleShot(0, w, shoot);
        return app.exec();
    }
    if (check) {
        FakePairing::Seed seed = FakePairing::Seed::in(core::PairingState::paired);
        seed.kind = core::PairingParty::shop;
        seed.caps.caps[2] = true;
        if (saved) seed = FakePairing::Seed::in(core::PairingState::verified);
        demoWallet->pairingService().seedPaired(saved ? QStringLiteral("c-gone") : QStringLiteral("c1"),
                                                QStringLiteral("pair-new"), QStringLiteral("Northwind Coffee"), seed);
        if (state == QLatin1String("savednamed") &&
            !QCoro::waitFor(h.controller->saveContact(Contact::make({}, QStringLiteral("northwind coffee"), {}))))
            return 1;
        DeskSettings on = h.controller->state().settings;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        if (!QCoro::waitFor(h.controller->saveSettings(on))) return 1;
    }
    const auto& t = *h.texts;
    using core::PairingState;
    QVariantMap arg{
        {QStringLiteral("four"), wordsAt({3, 77, 140, 201})},
        {QStringLiteral("five"), wordsAt({12, 45, 99, 160, 250})},
        {QStringLiteral("partial"), wordsAt({12, 45, -1, -1, -1})},
        // The sheet's captions: what each row of tiles shows.
        {QStringLiteral("captions"),
         QStringList{QStringLiteral("check"), QStringLiteral("words, 300 wide (wraps)"),
                     QStringLiteral("words, two entered"), QStringLiteral("words, dimmed")}},
        {QStringLiteral("trust"), QVariantList{transfer::trustBadge(t, record(PairingState::verified), false),
                                               transfer::trustBadge(t, record(PairingState::paired), false),
                                               transfer::trustBadge(t, record(PairingState::paired), true),
                                               transfer::trustBadge(t, record(PairingState::keysChanged), false),
                                               transfer::trustBadge(t, record(PairingState::verified, true), false)}},
    };
    const bool parts = state == QLatin1String("parts");
    if (!parts) {
        arg.insert(QStringLiteral("dialog"), state);
        arg.insert(QStringLiteral("address"),
                   QStringLiteral("es8a9b0c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c@relay.example"));
        arg.insert(QStringLiteral("link"), fakePairingLink(QStringLiteral("contact"), {{"c", "card-1"}, {"n", "Ann"}}));
    }
    if (check) arg.insert(QStringLiteral("pairingId"), QStringLiteral("pair-new"));
    if (saved) arg.insert(QStringLiteral("saved"), true);
    const QString sheet = parts   ? QStringLiteral("PairingSheets/PartsSheet")
                          : check ? QStringLiteral("PairingSheets/CheckSheet")
                                  : QStringLiteral("PairingSheets/ViewsSheet");
    auto window = h.show(sheet, QSize(760, 900), args[2] == QLatin1String("dark"), arg);
    if (!window) return 1;
    QQuickWindow* w = window.get();
    const QString file = args[3];
    auto save = [w, file] {
        const bool clean = wallet::testing::qmlWarnings().isEmpty();
        for (const QString& warning : wallet::testing::qmlWarnings()) std::fprintf(stderr, "%s\n", qPrintable(warning));
        const bool ok = korvo::app::testing::saveExpected(w, file);
        QCoreApplication::exit(ok && clean ? 0 : 1);
    };
    // The mismatch question is photographed once its button was pressed; the
    // picture itself waits until the window looks like its reviewed image.
    if (state == QLatin1String("nomatch"))
        korvo::app::testing::whenShown(
            w, QStringLiteral("desk-check-no-match"),
            [w, save](QQuickItem* b) {
                if (b) QMetaObject::invokeMethod(b, "clicked");
                QTimer::singleShot(0, w, save);
            },
            true);
    else
        QTimer::singleShot(0, w, save);
    return app.exec();
}
