// The invoice steps of the window tests that no screen takes yet, with the
// wallet core's own calls on a closed wallet (no window open on it):
//   allow <home> <password> <relay>: the wallet takes invoices from every pairing it has;
//   issue <home> <password> <relay> <amount> <message>: the wallet asks its one pairing to
//     pay the amount (atomic units) and prints the request's id;
//   state <home> <password> <relay> <id>: prints the state of the issued request `id` as the
//     wallet keeps it (the relay is not asked); a wallet without pairings too (a request file).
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
    std::fprintf(stderr, "ui_invoice_wallets: %s\n", qPrintable(why));
    return 1;
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

std::unique_ptr<facade::KorvoDeskWallet> facadeOf(const QString& home, core::SecretStorePtr secrets) {
    const QString folder = home + QStringLiteral("/.mura_cash_desktop");
    auto service = std::make_shared<core::KorvoWalletService>(
        secrets, [folder]() -> QCoro::Task<QString> { co_return QString(folder); });
    const QString save = home + QStringLiteral("/Downloads");
    return std::make_unique<facade::KorvoDeskWallet>(
        facade::DeskWalletInputs{service, folder, secrets, [save] { return save; }, systemDeskClock(), {}});
}

int run(const QStringList& args, facade::KorvoDeskWallet& w) {
    const QString step = args[1];
    if (step == QLatin1String("state") && args.size() == 6) {
        // The book as the wallet keeps it; the window that was open on it took the relay's answers.
        auto reading = w.invoicing().invoices();
        auto book = QCoro::waitFor(std::move(reading));
        if (!book) return fail(QStringLiteral("no invoice book: ") + book.error().logText());
        const auto request = book->request(args[5]);
        if (!request) return fail(QStringLiteral("no such request"));
        std::printf("%s\n", qPrintable(requestStateName(request->state)));
        return 0;
    }
    auto pairing = w.invoicing().pairingService();
    if (!pairing) return fail(QStringLiteral("no pairing service"));
    pairing->setConnectionServers(QStringList{args[4]});
    auto listing = pairing->pairings();
    auto records = QCoro::waitFor(std::move(listing));
    if (!records || records->empty()) return fail(QStringLiteral("no pairing"));
    if (step == QLatin1String("allow")) {
        for (const auto& r : *records) {
            auto allowing = pairing->setAllowInvoices(r.id, true);
            if (!QCoro::waitFor(std::move(allowing))) return fail(QStringLiteral("invoices not allowed"));
        }
        return 0;
    }
    if (step == QLatin1String("issue") && args.size() == 7) {
        PaymentRequestDraft draft;
        draft.pairingId = records->front().id;
        draft.amount = args[5].toLongLong();
        draft.message = args[6];
        auto issuing = w.invoicing().requestPayment(draft);
        auto issued = QCoro::waitFor(std::move(issuing));
        if (!issued) return fail(QStringLiteral("not issued: ") + issued.error().logText());
        std::printf("%s\n", qPrintable(issued->id));
        return 0;
    }
    return fail(QStringLiteral("usage: ui_invoice_wallets allow|issue|state <home> <password> <relay> ..."));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return fail(QStringLiteral("usage: ui_invoice_wallets allow|issue|state <home> <password> <relay> ..."));
    auto config = settings::AppConfig::fromText(
        readText(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/app-config.toml")));
    if (!config) return fail(QStringLiteral("the application configuration does not read"));
    auto host = settings::HostSettings::fromText(
        readText(args[2] + QStringLiteral("/.mura_cash_desktop/settings.toml")), *config);
    if (!host) return fail(QStringLiteral("the settings file does not read"));
    settings::setHostSettings(*host);
    auto init = QCoro::waitFor(bridge::initKorvo());
    if (!init) return fail(QStringLiteral("the core does not start: ") + init.error().message);
    net::NetGate::pairingOn = true;
    const auto secrets = std::make_shared<core::PlatformSecretStore>();
    auto w = facadeOf(args[2], secrets);
    auto unlocking = w->unlock(args[3], false);
    auto opened = QCoro::waitFor(std::move(unlocking));
    if (!opened) return fail(QStringLiteral("the wallet does not open: ") + opened.error().logText());
    if (!*opened) return fail(QStringLiteral("the wallet does not open: the password is refused"));
    int code = run(args, *w);
    if (!QCoro::waitFor(w->lock())) code = fail(QStringLiteral("the wallet does not lock"));
    // As the application ends: the core stops before the wallet's objects go (tasks the open
    // wallet started may still be under way in the core until then).
    bridge::CoreLib::instance().shutdown();
    w.reset();
    return code;
}
