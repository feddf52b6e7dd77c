// Takes one screenshot of each onboarding screen in one theme over the
// demonstration wallet: onboarding_shots <dark|light> <out dir>. Besides the
// first page of each screen, the steps and dialogs further in are reached
// through the controls, the way a user gets there: the new phrase (covered,
// uncovered, its copy question), the first setup's local node, relay and
// review steps, a save under way and a failed one, the chain-data question,
// the local node ports, the restore under way and failed, the same-wallet
// dialog, the import warning, the import of older wallets step by step and
// the remove-wallet dialog.
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QScreen>
#include <QTest>

#include <functional>

#include "fake_capabilities.hpp"
#include "memory_onb_services.hpp"
#include "mock_desk_node.hpp"
#include "mock_desk_wallet.hpp"
#include "onb_harness.hpp"
#include "onb_parts.hpp"
#include "settings/settings_globals.hpp"
#include "support/settled_grab.hpp"

using namespace korvo::app::desk;
using namespace korvo::app::desk::onboarding;
namespace settings = korvo::app::settings;

namespace {

constexpr int kWait = 10000;

/// Tells when the pointer has entered the window.
struct PointerEntered : QObject {
    bool seen{false};
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Enter) seen = true;
        return QObject::eventFilter(o, e);
    }
};

/// The demonstration's wallets whose restore can be held or refused.
class ShotWallet : public fakes::ForwardingWallets {
  public:
    using ForwardingWallets::ForwardingWallets;
    enum class Restore { normal, hold, fail };
    Restore restore{Restore::normal};
    // As the wallet tells a folder it could not write: the catalogue's disk error.
    const DeskError refusal = DeskError::keyed(DeskErrorKind::other, &::AppLocalizations::deskErrDisk);
    DeskTask<void> restoreWallet(QString name, QString password, QStringList words,
                                 std::optional<std::int64_t> from) override {
        if (restore == Restore::fail) co_return std::unexpected(DeskError(refusal));
        if (restore == Restore::hold) {
            auto clock = systemDeskClock();
            auto holding = clock->sleep(std::chrono::hours(1));
            co_await std::move(holding);
        }
        auto restoring = ForwardingWallets::restoreWallet(name, password, words, from);
        co_return co_await std::move(restoring);
    }
    /// A restore from a day is a restore from its estimate, as the demonstration's.
    DeskTask<void> restoreWalletFromDay(QString name, QString password, QStringList words, std::int64_t estimate,
                                        QDateTime) override {
        auto restoring = restoreWallet(std::move(name), std::move(password), std::move(words), estimate);
        co_return co_await restoring;
    }
};

/// The setup's services whose stored preference is held or refused.
class ShotServices : public MemoryOnbServices {
  public:
    using MemoryOnbServices::MemoryOnbServices;
    bool hold{false};
    const DeskError refusal = DeskError::of(QStringLiteral("The settings file is locked."));
    DeskTask<void> setBuiltinChosen(bool on) override {
        if (!hold) co_return std::unexpected(DeskError(refusal));
        auto clock = systemDeskClock();
        auto holding = clock->sleep(std::chrono::hours(1));
        co_await std::move(holding);
        auto storing = MemoryOnbServices::setBuiltinChosen(on);
        co_return co_await std::move(storing);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != QLatin1String("dark") && args[1] != QLatin1String("light"))) {
        std::fprintf(stderr, "usage: onboarding_shots <dark|light> <out dir>\n");
        return 2;
    }
    const bool dark = args[1] == QLatin1String("dark");
    QDir().mkpath(args[2]);
    OnbHarness h;
    std::shared_ptr<ShotWallet> wallet;
    const auto make = [&wallet](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
        auto demo = MockDeskWallet::port(
            MockDeskWallet::over(std::move(clock), MockDeskWallet::kStep, *settings::hostSettings()));
        wallet = std::make_shared<ShotWallet>(demo->wallets);
        return fakes::portWith(demo, &fakes::Overrides::wallets, wallet);
    };
    // The pointer rests beside the window, so no scene shows a control under
    // it hovered: whether the window learns of a pointer resting over it
    // before a picture is grabbed is a matter of timing.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    if (!h.start(DeskRoute::welcome, 100, dark, QSize(1100, 820), make)) return 1;
    // For a reviewer of a language (not the reviewed images): KORVO_SHOTS_LANGUAGE=ru writes the scenes in Russian.
    if (const QString language = qEnvironmentVariable("KORVO_SHOTS_LANGUAGE"); !language.isEmpty())
        if (!h.l10n->setLanguage(language)) return 2;
    // Should the screen be too small for that, the first scene waits for the
    // window to learn of the pointer (the X server's enter event).
    PointerEntered entered;
    h.window->installEventFilter(&entered);
    if (!QTest::qWaitForWindowExposed(h.window)) return 1;
    if (h.window->geometry().contains(QCursor::pos())) (void)QTest::qWaitFor([&] { return entered.seen; }, kWait);

    // The driving helpers: a shown control by name, pressed once it is enabled.
    const auto shown = [&h](const char* name) -> QObject* {
        QObject* o = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                o = h.find(QLatin1String(name));
                auto* item = qobject_cast<QQuickItem*>(o);
                return o && (!item || item->isVisible());
            },
            kWait);
        auto* item = qobject_cast<QQuickItem*>(o);
        if (!o || (item && !item->isVisible())) {
            std::fprintf(stderr, "no %s shown\n", name);
            return nullptr;
        }
        return o;
    };
    const auto tap = [&](const char* name) {
        QObject* o = shown(name);
        if (!o || !QTest::qWaitFor([&] { return o->property("enabled").toBool(); }, kWait)) {
            std::fprintf(stderr, "%s not enabled\n", name);
            return false;
        }
        return press(o);
    };
    const auto type = [&](const char* name, const QString& text) {
        QObject* o = shown(name);
        return o && o->setProperty("text", text);
    };
    const auto opened = [&](const char* name) {
        QObject* d = h.find(QLatin1String(name));
        return d && QTest::qWaitFor([&] { return d->property("opened").toBool(); }, kWait);
    };
    // The create page up to its phrase step.
    const auto toPhrase = [&] {
        return type("create-password", QStringLiteral("correct horse battery")) &&
               type("create-repeat", QStringLiteral("correct horse battery")) && tap("create-submit") &&
               shown("create-reveal");
    };
    const auto revealed = [&] { return toPhrase() && tap("create-reveal") && tap("create-written"); };
    // The first setup's steps.
    const auto toLocal = [&] { return tap("setup-local") && tap("setup-continue") && shown("setup-local-bundled"); };
    // A remote node picked from the list the way the list's rows pick one.
    const auto pickNode = [&] {
        QObject* vm = nullptr;
        for (QObject* c : h.screen()->children())
            if (QByteArray(c->metaObject()->className()).endsWith("SetupModel")) vm = c;
        if (!vm || !QTest::qWaitFor([&] { return !vm->property("nodes").toList().isEmpty(); }, kWait)) return false;
        const QString url = vm->property("nodes").toList().constFirst().toMap().value("url").toString();
        return QMetaObject::invokeMethod(vm, "pickNode", Q_ARG(QString, url));
    };
    const auto toMurabox = [&] { return pickNode() && tap("setup-continue") && shown("setup-murabox-on"); };
    const auto toReview = [&] { return toMurabox() && tap("setup-continue") && shown("setup-save"); };
    const auto toBundledReview = [&] {
        return toLocal() && tap("setup-local-bundled") && tap("setup-continue") && shown("setup-murabox-on") &&
               tap("setup-continue") && shown("setup-save");
    };
    // The restore page with a phrase entered.
    const auto enter = [&](const QStringList& words) {
        QObject* entry = nullptr;
        for (QObject* c : h.screen()->children())
            if (c->metaObject()->indexOfProperty("entry") >= 0) entry = c->property("entry").value<QObject*>();
        QStringList found;
        return entry && QMetaObject::invokeMethod(entry, "paste", Q_RETURN_ARG(QStringList, found),
                                                  Q_ARG(QString, words.join(QLatin1Char(' '))));
    };
    const auto restoring = [&](ShotWallet::Restore how) {
        wallet->restore = how;
        return enter(MockDeskWallet::samplePhrase()) && tap("restore-continue") &&
               type("restore-password", QStringLiteral("correct horse battery")) &&
               type("restore-repeat", QStringLiteral("correct horse battery")) && tap("restore-submit") &&
               shown("progress-view");
    };
    std::unique_ptr<QQuickItem> portsHost;
    std::shared_ptr<ShotServices> services;
    DeskWalletApiPtr portBefore;
    const auto withServices = [&](bool hold) {
        services = std::make_shared<ShotServices>(h.providers->api.get());
        services->hold = hold;
        portBefore = fakes::swapOnboarding(h.providers->api, services);
    };
    const auto withoutServices = [&] {
        if (portBefore) h.providers->api = std::exchange(portBefore, nullptr);
    };

    struct Scene {
        const char* name;
        QString route;
        QVariant arg;
        /// A server list panel whose list is shown open.
        const char* open{nullptr};
        /// Brings the screen to the state kept; false when it could not.
        std::function<bool()> act{};
        /// Run after the image is taken.
        std::function<void()> after{};
    };
    const QVariant firstRun = setupFirstRunArg(unlockAddedArg(QStringLiteral("w")), true, false);
    const std::vector<Scene> scenes{
        {"welcome", QStringLiteral("welcome"), {}},
        {"welcome-add", QStringLiteral("welcome"), QStringLiteral("add")},
        {"create", QStringLiteral("create"), {}},
        {"unlock", QStringLiteral("unlock"), unlockAddedArg(QStringLiteral("legacy-mainnet"))},
        {"restore", QStringLiteral("restore"), {}},
        {"setup", QStringLiteral("setup"), firstRun},
        {"setup-node-list", QStringLiteral("setup"), firstRun, "setup-node-list"},
        {"reset-password", QStringLiteral("resetPassword"), resetPasswordArg(QStringLiteral("legacy-mainnet"), false)},
        // Dialogs first, while the wallet list is the demonstration's own.
        {"welcome-import-warning",
         QStringLiteral("welcome"),
         {},
         nullptr,
         [&] { return tap("welcome-import") && opened("import-warning"); }},
        {"unlock-remove-wallet", QStringLiteral("unlock"), unlockAddedArg(QStringLiteral("legacy-mainnet")), nullptr,
         [&] {
             // The page makes the dialog when it is first asked for.
             QObject* page = h.find(QStringLiteral("unlock-screen"));
             return page && QMetaObject::invokeMethod(page, "openRemoveDialog") && opened("remove-wallet-dialog");
         }},
        {"restore-same-wallet",
         QStringLiteral("restore"),
         {},
         nullptr,
         [&] {
             return enter(MockDeskWallet::ownedPhrase()) && tap("restore-continue") && opened("same-wallet-dialog");
         }},
        {"restore-restoring",
         QStringLiteral("restore"),
         {},
         nullptr,
         [&] { return restoring(ShotWallet::Restore::hold); }},
        {"restore-failed",
         QStringLiteral("restore"),
         {},
         nullptr,
         [&] { return restoring(ShotWallet::Restore::fail) && shown("progress-retry"); },
         [&] { wallet->restore = ShotWallet::Restore::normal; }},
        {"create-phrase", QStringLiteral("create"), {}, nullptr, toPhrase},
        {"create-phrase-revealed", QStringLiteral("create"), {}, nullptr, revealed},
        {"create-copy",
         QStringLiteral("create"),
         {},
         nullptr,
         [&] { return revealed() && tap("create-copy") && opened("create-copy-dialog"); }},
        {"setup-local", QStringLiteral("setup"), firstRun, nullptr, toLocal},
        {"setup-murabox", QStringLiteral("setup"), firstRun, nullptr, toMurabox},
        {"setup-review", QStringLiteral("setup"), firstRun, nullptr, toReview},
        {"setup-review-bundled", QStringLiteral("setup"), firstRun, nullptr, toBundledReview},
        {"setup-reuse-chain-data", QStringLiteral("setup"), firstRun, nullptr,
         [&] {
             return toBundledReview() && tap("setup-save") && opened("reuse-chain-data-dialog") &&
                    shown("reuse-candidate-0");
         }},
        {"setup-saving", QStringLiteral("setup"), firstRun, nullptr,
         [&] {
             withServices(true);
             return toReview() && tap("setup-save");
         },
         withoutServices},
        {"setup-save-failed", QStringLiteral("setup"), firstRun, nullptr,
         [&] {
             withServices(false);
             return toReview() && tap("setup-save") && shown("setup-save-failed");
         },
         withoutServices},
        // The import of older wallets, step by step over the demonstration's older wallets.
        {"import-found", QStringLiteral("importWallets"), {}, nullptr, [&] { return shown("import-next"); }},
        {"import-choose", QStringLiteral("importWallets"), {}, nullptr, [&] { return tap("import-next"); }},
        {"import-check-in-use",
         QStringLiteral("importWallets"),
         {},
         nullptr,
         [&] {
             return tap("import-next") && tap("import-tick-cli") && tap("import-next") &&
                    shown("import-check-again-cli");
         }},
        {"import-password",
         QStringLiteral("importWallets"),
         {},
         nullptr,
         [&] { return tap("import-next") && tap("import-next") && shown("old-sav"); }},
        {"import-new-password",
         QStringLiteral("importWallets"),
         {},
         nullptr,
         [&] {
             return tap("import-next") && tap("import-next") && type("old-sav", QStringLiteral("short")) &&
                    shown("import-repeat-password");
         }},
        {"import-stop",
         QStringLiteral("importWallets"),
         {},
         nullptr,
         [&] {
             return tap("import-next") && tap("import-next") &&
                    type("old-sav", QStringLiteral("correct horse battery")) && tap("import-next") &&
                    shown("old-eve") && tap("import-cancel") && opened("import-stop");
         }},
        // Both imported: the report, the first wallet's relay choice above the second's entry.
        {"import-report",
         QStringLiteral("importWallets"),
         {},
         nullptr,
         [&] {
             return tap("import-next") && tap("import-next") &&
                    type("old-sav", QStringLiteral("correct horse battery")) && tap("import-next") &&
                    type("old-eve", QStringLiteral("correct horse battery")) && tap("import-next") &&
                    shown("import-row-eve") && tap("import-next") && shown("import-relay-keep-sav") &&
                    shown("import-row-eve");
         }},
        // The local node dialog of Settings › Node, with the two ports.
        {"local-node-ports",
         QStringLiteral("welcome"),
         {},
         nullptr,
         [&] {
             QQmlComponent c(h.engine.get());
             c.setData(
                 "import QtQuick\nimport Korvo.Screens.Onboarding\n"
                 "Item { anchors.fill: parent\n"
                 "  LocalNodeSetupDialog { id: d }\n"
                 "  Component.onCompleted: d.open() }\n",
                 QUrl(QStringLiteral("qrc:/onb/local-node-dialog.qml")));
             portsHost.reset(qobject_cast<QQuickItem*>(c.beginCreate(h.engine->rootContext())));
             if (!portsHost) return false;
             portsHost->setParentItem(h.window->contentItem());
             c.completeCreate();
             if (!opened("local-node-setup-dialog") || !tap("local-node-bundled")) return false;
             QObject* advanced = shown("local-node-advanced");
             return advanced && advanced->setProperty("_open", true);
         },
         [&] { portsHost.reset(); }},
    };
    // Checked against the reviewed images, no scene waits a time of its own:
    // each step waits on the controls it presses and the picture is grabbed
    // until it looks like the reviewed one (the demonstration wallet's
    // answers, the fonts and a dialog's opening arrive when they arrive).
    // Writing new images there is nothing to wait for, so the demonstration
    // wallet is given a few of its 350 ms steps before each picture.
    // The pointer rests over the page; the items of a scene newly under it
    // take its hover when the window draws a frame of its own, which a scene
    // grabbed at once never gets (a grab draws the scene itself): the hover is
    // passed to them, as a move of the pointer where it stands, before the grab.
    const auto hoverWherePointed = [&h] {
        const QPoint at = h.window->mapFromGlobal(QCursor::pos());
        if (QRect(QPoint(), h.window->size()).contains(at)) QTest::mouseMove(h.window, at);
    };
    const bool writing = !korvo::app::testing::checkingImages();
    for (const auto& s : scenes) {
        h.nav->reset(s.route, s.arg);
        if (writing) QTest::qWait(2500);
        if (s.open) {
            QObject* panel = shown(s.open);
            if (!panel || !QMetaObject::invokeMethod(panel, "openList")) {
                std::fprintf(stderr, "no list %s to open\n", s.open);
                return 1;
            }
        }
        if (s.act && !s.act()) {
            std::fprintf(stderr, "scene %s not reached\n", s.name);
            return 1;
        }
        if (writing && (s.open || s.act)) QTest::qWait(1500);
        hoverWherePointed();
        const QString file = QStringLiteral("%1/onboarding-%2-%3.png").arg(args[2], QLatin1String(s.name), args[1]);
        const QImage shot = korvo::app::testing::grabExpected(h.window, file);
        if (shot.isNull() || !shot.save(file)) {
            std::fprintf(stderr, "no screenshot of %s\n", s.name);
            return 1;
        }
        if (s.after) s.after();
    }
    return 0;
}
