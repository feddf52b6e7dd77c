// Shows the contacts page on the demonstration wallet in one state and writes
// its settled frame to a PNG file: contacts_shot <state> <dark|light> <file>.
// The states: "list" (a contact chosen), "empty" (no contact), "form" (a new
// contact with three addresses and a note, from a payment's address), "edit",
// "narrow" (the chosen contact on a narrow window), "menu" (the more menu
// open), "delete", "export", "import" (the confirmation of a file's import)
// and "refused" (a damaged file); with pairing on, "paired" (a contact whose
// keys changed, the trust marks of the rows and a paired wallet no contact
// holds), "unpaired" (a contact without a pairing), "verified" (a verified
// contact's pairing with its switches, invoices on), "unpair" (the question
// before its pairing is removed) and "deletepaired" (the delete question of a
// paired contact, which says the pairing ends too); with pairing on and no
// contact paired yet, "hint" (the pairing hint at the head of the list) and
// "emptyhint" (the centred hint of the empty book); "contactmenu" (a contact
// with Pair in its action row, in a pane too narrow for all its buttons, its
// more menu open) and
// "pending" (an invite under way for a contact: its row's mark and the
// "Pending invites · 1" button of a wide window). Any QML warning fails the
// program.
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTimer>

#include "contact_form_model.hpp"
#include "contacts_model.hpp"
#include "fake_capabilities.hpp"
#include "fake_pairing.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "support/settled_grab.hpp"
#include "support/when_shown.hpp"
#include "wallet_screens_harness.hpp"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Korvo_Screens_ContactsPlugin)

namespace {

using namespace korvo::app;
using namespace korvo::app::desk;

/// A book without a contact.
class EmptyBook : public fakes::ForwardingContacts {
  public:
    using ForwardingContacts::ForwardingContacts;
    DeskTask<std::vector<Contact>> contacts() override { co_return std::vector<Contact>(); }
};

template <typename T>
T* childOf(QQuickWindow* w, const char* name = nullptr) {
    for (T* c : w->findChildren<T*>(name ? QString::fromLatin1(name) : QString()))
        if (auto* item = qobject_cast<QQuickItem*>(c); !item || item->isVisible()) return c;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: contacts_shot <state> <dark|light> <file.png>\n");
        return 2;
    }
    const QString state = args[1];
    std::function<std::shared_ptr<DeskWalletApi>(DeskClockPtr)> make;
    const bool unpairedBook = state == QLatin1String("hint") || state == QLatin1String("emptyhint");
    const bool emptyBook = state == QLatin1String("empty") || state == QLatin1String("emptyhint");
    if (state == QLatin1String("empty"))
        make = [](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
            auto demo = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
            return fakes::portWith(demo, &fakes::Overrides::contacts, std::make_shared<EmptyBook>(demo->contacts));
        };
    const bool pairing = state == QLatin1String("paired") || state == QLatin1String("unpaired") ||
                         state == QLatin1String("verified") || state == QLatin1String("unpair") ||
                         state == QLatin1String("deletepaired") || unpairedBook ||
                         state == QLatin1String("contactmenu") || state == QLatin1String("pending");
    std::shared_ptr<MockDeskWallet> demoWallet;
    if (pairing)
        make = [&demoWallet, emptyBook](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
            demoWallet = MockDeskWallet::over(clock, Millis(0), *settings::hostSettings());
            auto demo = MockDeskWallet::port(demoWallet);
            if (!emptyBook) return demo;
            return fakes::portWith(demo, &fakes::Overrides::contacts, std::make_shared<EmptyBook>(demo->contacts));
        };
    wallet::testing::ScreensHarness h(make);
    if (pairing) {
        FakePairing& service = demoWallet->pairingService();
        if (unpairedBook) {
            // No contact is paired yet.
            QStringList ids;
            for (const auto& r : service.records()) ids << r.id;
            for (const QString& id : ids)
                if (!QCoro::waitFor(service.removePairing(id))) return 1;
        } else if (state != QLatin1String("pending")) {
            service.seedPaired(QStringLiteral("c-gone"), QStringLiteral("pair-orphan"), QStringLiteral("Mila Frost"));
        }
        if (state == QLatin1String("pending") &&
            !QCoro::waitFor(
                service.makeInvite(QStringLiteral("c2"), std::chrono::hours(24), std::nullopt, QStringLiteral("Ann"))))
            return 1;
        DeskSettings on = h.controller->state().settings;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::pairing, true)
                          .withExperimental(platform::AdvancedFeature::invoices, state != QLatin1String("unpaired"));
        if (!QCoro::waitFor(h.controller->saveSettings(on))) return 1;
    }
    const bool fromPayment = state == QLatin1String("form");
    const QVariant arg =
        fromPayment ? QVariant(QVariantMap{{QStringLiteral("adding"), true},
                                           {QStringLiteral("address"), QStringLiteral("https://pay.example.net:3415")},
                                           {QStringLiteral("txId"), 38}})
                    : QVariant();
    const QSize size = state == QLatin1String("narrow")        ? QSize(720, 1000)
                       : state == QLatin1String("contactmenu") ? QSize(520, 1000)
                                                               : QSize(1280, 1000);
    auto window = h.show(QStringLiteral("Contacts/ContactsScreen"), size, args[2] == QLatin1String("dark"), arg);
    if (!window) return 1;
    QQuickWindow* w = window.get();
    auto* vm = childOf<contacts::ContactsModel>(w);
    if (!vm) {
        std::fprintf(stderr, "the contacts page has no model\n");
        if (auto* loader = w->findChild<QObject*>(QStringLiteral("screen-loader")))
            std::fprintf(stderr, "loader status %d, item %p\n", loader->property("status").toInt(),
                         static_cast<void*>(loader->property("item").value<QObject*>()));
        for (const QString& warning : wallet::testing::qmlWarnings()) std::fprintf(stderr, "%s\n", qPrintable(warning));
        return 1;
    }
    QTemporaryDir dir;
    if (state == QLatin1String("paired"))
        vm->select(QStringLiteral("c9"));
    else if (state == QLatin1String("unpaired") || state == QLatin1String("contactmenu"))
        vm->select(QStringLiteral("c2"));
    else if (state == QLatin1String("pending"))
        vm->select(QStringLiteral("c2"));
    else if (state == QLatin1String("verified") || state == QLatin1String("unpair") ||
             state == QLatin1String("deletepaired"))
        vm->select(QStringLiteral("c1"));
    else if (!emptyBook && !fromPayment)
        vm->select(QStringLiteral("c1"));
    if (state == QLatin1String("edit")) vm->edit();
    // The file is planned once the page's menu is shown: the plan's answer goes to the menu the page shows.
    if (state == QLatin1String("import") || state == QLatin1String("refused"))
        korvo::app::testing::whenShown(w, QStringLiteral("desk-contacts-more"), [vm, state, &dir](QQuickItem*) {
            // A file from another book: one contact new, one already saved, one a new address of a saved one.
            const QByteArray bytes =
                state == QLatin1String("refused")
                    ? QByteArray(R"({"format":"mura-cash-contacts","version":1,"contacts":[{"note":"no name"}]})")
                    : QByteArray(R"({"format":"mura-cash-contacts","version":1,"contacts":[
                      {"name":"Rita Vale","http":"https://rita.example.net:3415","note":"Pays on Fridays"},
                      {"name":"Pool payouts","murabox":")") +
                          vm->detail()
                              .value(QStringLiteral("addresses"))
                              .toList()
                              .front()
                              .toMap()
                              .value("address")
                              .toString()
                              .toUtf8() +
                          QByteArray(
                              R"("},{"name":"Leo","murabox":"es8a9b0c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c@relay.example","tor":"http://)") +
                          QByteArray(55, 'm') + QByteArray(R"(d.onion"}]})");
            QFile f(dir.filePath(QStringLiteral("book.json")));
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "the contacts file cannot be written\n");
                QCoreApplication::exit(1);
                return;
            }
            f.close();
            vm->planImport(QUrl::fromLocalFile(f.fileName()));
        });
    // Each step waits for what it acts on to be shown.
    using korvo::app::testing::pressWhenShown;
    using korvo::app::testing::whenShown;
    if (state == QLatin1String("form"))
        whenShown(w, QStringLiteral("contact-form-name"), [w](QQuickItem*) {
            if (auto* form = childOf<contacts::ContactFormModel>(w)) {
                form->setName(QStringLiteral("Rita Vale"));
                form->setFieldText(1, QStringLiteral("es5x7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b@relay.example"));
                form->setFieldText(
                    2, QStringLiteral("http://") + QString(55, QLatin1Char('r')) + QStringLiteral("d.onion"));
                form->setNote(QStringLiteral("Pays on Fridays"));
            }
        });
    if (state == QLatin1String("menu")) pressWhenShown(w, QStringLiteral("desk-contacts-more"));
    if (state == QLatin1String("delete") || state == QLatin1String("deletepaired"))
        pressWhenShown(w, QStringLiteral("desk-contact-delete"));
    if (state == QLatin1String("unpair")) pressWhenShown(w, QStringLiteral("contact-pairing-remove"));
    if (state == QLatin1String("contactmenu")) pressWhenShown(w, QStringLiteral("desk-contact-more"));
    if (state == QLatin1String("export"))
        whenShown(w, QStringLiteral("desk-contacts-more"), [w](QQuickItem*) {
            for (auto* d : w->findChildren<QObject*>(QStringLiteral("contacts-export-dialog")))
                QMetaObject::invokeMethod(d, "open");
        });
    // The event loop settles the layout, the loaded data and the dialogs' entry.
    const QString file = args[3];
    korvo::app::testing::whenReadyToGrab(w, file, [w, file] {
        const bool clean = wallet::testing::qmlWarnings().isEmpty();
        for (const QString& warning : wallet::testing::qmlWarnings()) std::fprintf(stderr, "%s\n", qPrintable(warning));
        const bool ok = korvo::app::testing::saveExpected(w, file);
        QCoreApplication::exit(ok && clean ? 0 : 1);
    });
    return app.exec();
}
