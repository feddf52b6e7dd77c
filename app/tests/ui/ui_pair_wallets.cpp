// Pairs the wallets of two homes with the wallet core's own pairing calls,
// for the window tests (no screen makes a pairing invite yet): A invites, B
// accepts, both collect and check the words; A's address book gets a
// contact of B's name, without addresses, attached to the pairing, and with
// a second name B's book gets one of A's name the same way. Both wallets must
// be closed (no window open on them). Prints the contact's id in B's book
// (with the second name), then the one in A's book.
// usage: ui_pair_wallets <home A> <password A> <home B> <password B> <relay host:port> <contact name> [<name at B>]
#include <QCoreApplication>
#include <QFile>

#include <qcoro/qcorotask.h>

#include <cstdio>

#include "bridge/core_lib.hpp"
#include "korvo_desk_wallet.hpp"
#include "net/net_gate.hpp"
#include "secrets/platform_secret_store.hpp"
#include "session/korvo_pairing.hpp"
#include "session/wallet_service.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

int fail(const QString& why) {
    std::fprintf(stderr, "ui_pair_wallets: %s\n", qPrintable(why));
    return 1;
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

/// The facade of a home, as the application makes it there.
std::unique_ptr<facade::KorvoDeskWallet> facadeOf(const QString& home, core::SecretStorePtr secrets) {
    const QString folder = home + QStringLiteral("/.mura_cash_desktop");
    auto service = std::make_shared<core::KorvoWalletService>(
        secrets, [folder]() -> QCoro::Task<QString> { co_return QString(folder); });
    const QString save = home + QStringLiteral("/Downloads");
    return std::make_unique<facade::KorvoDeskWallet>(
        facade::DeskWalletInputs{service, folder, secrets, [save] { return save; }, systemDeskClock(), {}});
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7 && args.size() != 8)
        return fail(QStringLiteral(
            "usage: ui_pair_wallets <home A> <password A> <home B> <password B> <relay> <name> [<name at B>]"));
    const QString homeA = args[1], passwordA = args[2], homeB = args[3], passwordB = args[4], relay = args[5],
                  name = args[6], nameAtB = args.value(7);
    // Both homes carry the same settings file: the node and relay stand-ins of the run.
    auto config = settings::AppConfig::fromText(
        readText(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/app-config.toml")));
    if (!config) return fail(QStringLiteral("the application configuration does not read"));
    auto host = settings::HostSettings::fromText(readText(homeA + QStringLiteral("/.mura_cash_desktop/settings.toml")),
                                                 *config);
    if (!host) return fail(QStringLiteral("the settings file does not read"));
    settings::setHostSettings(*host);
    auto init = QCoro::waitFor(bridge::initKorvo());
    if (!init) return fail(QStringLiteral("the core does not start: ") + init.error().message);
    net::NetGate::pairingOn = true;
    const auto secrets = std::make_shared<core::PlatformSecretStore>();
    int code = 0;
    {
        auto a = facadeOf(homeA, secrets);
        auto b = facadeOf(homeB, secrets);
        auto openA = QCoro::waitFor(a->unlock(passwordA, false));
        auto openB = QCoro::waitFor(b->unlock(passwordB, false));
        if (!openA || !*openA || !openB || !*openB) return fail(QStringLiteral("a wallet does not open"));
        auto pa = a->invoicing().pairingService();
        auto pb = b->invoicing().pairingService();
        if (!pa || !pb) return fail(QStringLiteral("no pairing service"));
        pa->setConnectionServers(QStringList{relay});
        pb->setConnectionServers(QStringList{relay});
        auto invite =
            QCoro::waitFor(pa->makeInvite(std::nullopt, std::chrono::hours(1), std::nullopt, QStringLiteral("A")));
        if (!invite || !invite->inviteLink)
            return fail(QStringLiteral("no invite: ") + (invite ? QString() : invite.error().text()));
        auto accepted =
            QCoro::waitFor(pb->acceptInvite(true, false, std::nullopt, QStringLiteral("B"), *invite->inviteLink));
        if (!accepted) return fail(QStringLiteral("the invite is not accepted: ") + accepted.error().text());
        QCoro::waitFor(pa->collect());
        QCoro::waitFor(pb->collect());
        auto checkedA = QCoro::waitFor(pa->checkWords(invite->id, core::PairingCheck::match));
        auto checkedB = QCoro::waitFor(pb->checkWords(accepted->id, core::PairingCheck::match));
        if (!checkedA || !*checkedA || !checkedB || !*checkedB) return fail(QStringLiteral("the words do not match"));
        // A said so first: it is verified once it takes B's answer from the relay.
        for (int round = 0; round < 50; ++round) {
            auto r = QCoro::waitFor(pa->pairing(invite->id));
            if (r && *r && (*r)->state == core::PairingState::verified) break;
            QCoro::waitFor(pa->collect());
        }
        if (!nameAtB.isEmpty()) {
            Contact own;
            own.name = nameAtB;
            auto kept = QCoro::waitFor(b->contactBook().saveContact(own));
            if (!kept) return fail(QStringLiteral("the contact is not saved at B: ") + kept.error().logText());
            auto held = QCoro::waitFor(pb->attach(accepted->id, *kept));
            if (!held) return fail(QStringLiteral("the pairing is not attached at B: ") + held.error().text());
            std::printf("%s\n", qPrintable(*kept));
        }
        Contact c;
        c.name = name;
        auto saved = QCoro::waitFor(a->contactBook().saveContact(c));
        if (!saved) return fail(QStringLiteral("the contact is not saved: ") + saved.error().logText());
        auto attached = QCoro::waitFor(pa->attach(invite->id, *saved));
        if (!attached) return fail(QStringLiteral("the pairing is not attached: ") + attached.error().text());
        std::printf("%s\n", qPrintable(*saved));
        std::fflush(stdout);
        if (!QCoro::waitFor(a->lock()) || !QCoro::waitFor(b->lock()))
            code = fail(QStringLiteral("a wallet does not lock"));
    }
    bridge::CoreLib::instance().shutdown();
    return code;
}
