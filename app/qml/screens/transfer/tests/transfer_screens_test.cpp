// Loads each transfer screen over the demonstration wallet and fails on any
// QML warning; drives a send by relay through the page's controls and its
// model. With --shot <dir> --theme dark|light it writes one image per screen
// instead (the screenshot tests compare them with the reviewed ones).
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "fonts.hpp"
#include "send_model.hpp"
#include "slate_qr.hpp"
#include "slate_step_model.hpp"
#include "transfer_stage.hpp"

Q_IMPORT_QML_PLUGIN(Korvo_Screens_TransferPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_DesignPlugin)

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::transfer::test;

namespace {

QStringList g_warnings;
QtMessageHandler g_previous = nullptr;
void collect(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg) g_warnings.append(msg);
    if (g_previous) g_previous(type, ctx, msg);
}

/// An item by name through the visual tree (a repeater's rows have no QObject parent).
QQuickItem* item(QQuickItem* in, const QString& name) {
    if (!in) return nullptr;
    if (in->objectName() == name) return in;
    for (QQuickItem* child : in->childItems())
        if (QQuickItem* hit = item(child, name)) return hit;
    return nullptr;
}

int shoot(const QString& dir, bool dark) {
    loadDesignFonts();
    QGuiApplication::setFont(QFont(QStringLiteral("Montserrat")));
    stage().start();
    for (const QString& s : kScreens) {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, dark);
        auto w = show(engine, s);
        if (!w || !QTest::qWaitForWindowExposed(w.get())) return 1;
        QTest::qWait(600);  // the addresses and the status arrive
        const QString file = QStringLiteral("%1/%2-%3.png").arg(dir, s, dark ? "dark" : "light");
        if (!w->grabWindow().save(file)) return 1;
    }
    QQmlEngine& engine = *stage().engine;
    setTheme(engine, dark);
    {
        // Contacts suggested for a typed text.
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        find<QQuickItem>(p.get(), "send-recipient")->setProperty("text", QStringLiteral("es"));
        QTest::qWait(600);
        if (!p->grabWindow().save(QStringLiteral("%1/SendSuggestions-%2.png").arg(dir, dark ? "dark" : "light"))) return 1;
    }
    {
        // The contact picker over the send page.
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        QMetaObject::invokeMethod(find<QQuickItem>(p.get(), "send-contacts"), "clicked");
        QTest::qWait(600);
        if (!p->grabWindow().save(QStringLiteral("%1/ContactPicker-%2.png").arg(dir, dark ? "dark" : "light"))) return 1;
    }
    // The send page with its send options open, while sending everything.
    if (!setSendOptions(true)) return 1;
    auto w = show(engine, QStringLiteral("SendScreen"));
    if (!w || !QTest::qWaitForWindowExposed(w.get())) return 1;
    auto* vm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
    QCoro::waitFor(vm->sendAllTask());
    find<QQuickItem>(w.get(), "send-advanced")->setProperty("_open", true);
    QTest::qWait(600);
    // Scrolled to the end, so the options show whole under the form.
    QQuickItem* page = nullptr;
    double pageEnd = 0;
    for (QQuickItem* child : w->findChildren<QQuickItem*>()) {
        if (!child->inherits("QQuickFlickable")) continue;
        const double end = child->property("contentHeight").toDouble() - child->height();
        if (end > pageEnd) { page = child; pageEnd = end; }
    }
    if (page) page->setProperty("contentY", pageEnd);
    QTest::qWait(100);
    const bool saved = w->grabWindow().save(QStringLiteral("%1/SendOptions-%2.png").arg(dir, dark ? "dark" : "light"));
    setSendOptions(false);
    if (!saved) return 1;
    {
        // A signed file's response shown as a QR code, its first frame held still.
        auto p = show(engine, QStringLiteral("ImportTxScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* step = qvariant_cast<transfer::SlateStepModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        QCoro::waitFor(step->runFile(QStringLiteral("/home/ana/Downloads/payment.tx")));
        auto* panel = find<QQuickItem>(p.get(), "import-response-qr");
        panel->setProperty("playing", false);
        auto* qr = qvariant_cast<transfer::SlateQrModel*>(panel->property("model"));
        QCoro::waitFor(qr->showTask());
        QTest::qWait(600);
        if (!p->grabWindow().save(QStringLiteral("%1/SlateQr-%2.png").arg(dir, dark ? "dark" : "light"))) return 1;
    }
    return 0;
}

}  // namespace

class TransferScreensTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        g_previous = qInstallMessageHandler(collect);
        stage().start();
    }
    void init() { g_warnings.clear(); }
    void cleanup() { QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n'))); }

    void everyScreenLoads_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("dark");
        for (const QString& s : kScreens) {
            QTest::newRow(qPrintable(s + "-dark")) << s << true;
            QTest::newRow(qPrintable(s + "-light")) << s << false;
        }
    }
    void everyScreenLoads() {
        QFETCH(QString, screen);
        QFETCH(bool, dark);
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, dark);
        auto w = show(engine, screen);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTest::qWait(50);
        // The page's back button is named for assistive technology.
        QCOMPARE(find<QQuickItem>(w.get(), "page-back")->property("label").toString(), QStringLiteral("Back (Alt+Left)"));
    }

    void sendByRelayThroughThePage() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        for (const char* name : {"send-recipient", "send-amount", "send-message", "send-review", "send-paste",
                                 "send-method", "send-password", "send-confirm"})
            QVERIFY2(find<QQuickItem>(w.get(), name), name);
        auto* screen = find<QQuickItem>(w.get(), "screen");
        auto* vm = qvariant_cast<transfer::SendModel*>(screen->property("model"));
        QVERIFY(vm);
        const int before = int(QCoro::waitFor(stage().wallet->transactions())->size());
        // Typing into the fields reaches the model.
        find<QQuickItem>(w.get(), "send-recipient")
            ->setProperty("text", QStringLiteral("es7Xq9ZkLmNpQrStUvWxYz23456789abcdefghijkmno@relay.example.org"));
        find<QQuickItem>(w.get(), "send-amount")->setProperty("text", QStringLiteral("1.5"));
        QCOMPARE(vm->amount(), QStringLiteral("1.5"));
        QCoro::waitFor(vm->reviewTask());
        QVERIFY(vm->reviewing());
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-review-amount")->isVisible());
        QCoro::waitFor(vm->confirmTask(QStringLiteral("wrong")));
        QCOMPARE(vm->passwordError(), QStringLiteral("Wrong password."));
        QCoro::waitFor(vm->confirmTask(QStringLiteral("demo password")));
        QCOMPARE(vm->outcome(), QStringLiteral("sent"));
        QCOMPARE(int(QCoro::waitFor(stage().wallet->transactions())->size()), before + 1);
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-sent")->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "send-recipient")->property("text").toString(), QString());
    }

    // The send options block shows only with its feature on; a choice made
    // on its rows and switch reaches the page's plan, and sending
    // everything locks the strategy rows.
    void sendOptionsThroughThePage() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(!find<QQuickItem>(w.get(), "send-advanced")->isVisible());
        QVERIFY(setSendOptions(true));
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-advanced")->isVisible());
        auto* vm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
        find<QQuickItem>(w.get(), "send-advanced")->setProperty("_open", true);
        auto* all = item(w->contentItem(), QStringLiteral("send-strategy-all"));
        auto* smallest = item(w->contentItem(), QStringLiteral("send-strategy-smallest"));
        QVERIFY(all && smallest);
        QVERIFY(smallest->property("selected").toBool());
        QCOMPARE(smallest->property("tag").toString(), QStringLiteral("default"));
        QMetaObject::invokeMethod(all, "select");
        QCOMPARE(vm->strategy(), QStringLiteral("all"));
        QVERIFY(all->property("selected").toBool());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-split"), "toggled", Q_ARG(bool, false));
        QVERIFY(!vm->split());
        QCOMPARE(find<QQuickItem>(w.get(), "send-advanced")->property("title").toString(),
                 QString::fromUtf8("Send options · All outputs, change not split"));
        QCoro::waitFor(vm->sendAllTask());
        QVERIFY(!all->property("selectable").toBool());
        QVERIFY(find<QQuickItem>(w.get(), "send-advanced-all-note")->isVisible());
        QVERIFY(setSendOptions(false));
        QTRY_VERIFY(!find<QQuickItem>(w.get(), "send-advanced")->isVisible());
    }

    // A pasted text the page cannot pay stays in the field with its
    // message; a pairing link while pairing is off opens its dialog.
    void pastedTextsOnTheSendPage() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto* paste = find<QQuickItem>(w.get(), "send-paste");
        QGuiApplication::clipboard()->setText(QStringLiteral("UR:MURA-SLATE/1-3/abc"));
        QMetaObject::invokeMethod(paste, "clicked");
        QTRY_COMPARE(find<QQuickItem>(w.get(), "send-recipient")->property("text").toString(),
                     QStringLiteral("UR:MURA-SLATE/1-3/abc"));
        auto* screen = find<QQuickItem>(w.get(), "screen");
        auto* vm = qvariant_cast<transfer::SendModel*>(screen->property("model"));
        QVERIFY(vm->recipientError().startsWith(QStringLiteral("A part of an animated QR code. Paste all its parts on Receive")));
        QGuiApplication::clipboard()->setText(QStringLiteral("mura://pair/abc"));
        QMetaObject::invokeMethod(paste, "clicked");
        auto* dialog = w->findChild<QObject*>(QStringLiteral("send-pairing-off-dialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-pairing-off-close"), "clicked");
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // With pairing on, this version still pairs with no one through a
        // pasted link: the code dialog shows the link to copy elsewhere.
        DeskSettings settings = stage().controller->state().settings;
        const DeskSettings before = settings;
        settings.advanced = settings.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        QVERIFY(QCoro::waitFor(stage().controller->saveSettings(settings)));
        const QString link = QStringLiteral("mura://pair/") + QString(90, QLatin1Char('x'));
        QGuiApplication::clipboard()->setText(link);
        QMetaObject::invokeMethod(paste, "clicked");
        auto* code = w->findChild<QObject*>(QStringLiteral("send-code-dialog"));
        QVERIFY(code);
        QTRY_VERIFY(code->property("opened").toBool());
        QCOMPARE(code->property("title").toString(), QStringLiteral("Pairing link"));
        QCOMPARE(code->property("text").toString(), QStringLiteral("Pairing is not available in this version."));
        QCOMPARE(find<QQuickItem>(w.get(), "send-code-preview")->property("text").toString(),
                 link.left(80) + QString::fromUtf8("…"));
        QVERIFY(vm->recipientError().startsWith(QStringLiteral("A part of an animated QR code")));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-code-copy"), "clicked");
        QCOMPARE(QGuiApplication::clipboard()->text(), link);
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-code-ok"), "clicked");
        QTRY_VERIFY(!code->property("visible").toBool());
        QVERIFY(QCoro::waitFor(stage().controller->saveSettings(before)));
    }

    // Typed letters bring the matching contacts under the field; one used
    // fills the recipient and its card replaces them; Clear empties both.
    void suggestionsAndThePickedCardOnThePage() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto* to = find<QQuickItem>(w.get(), "send-recipient");
        to->setProperty("text", QStringLiteral("jonas"));
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-suggestions")->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "send-suggestions-count")->property("text").toString(),
                 QStringLiteral("1 contact matches"));
        auto* row = item(w->contentItem(), QStringLiteral("send-suggestion-0"));
        QVERIFY(row);
        QVERIFY(!item(w->contentItem(), QStringLiteral("send-suggestion-1")));
        // Enter in the field takes the first suggestion.
        QMetaObject::invokeMethod(to, "accepted");
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-picked")->isVisible());
        QVERIFY(!find<QQuickItem>(w.get(), "send-suggestions")->isVisible());
        QVERIFY(to->property("text").toString().startsWith(QStringLiteral("es5e6f")));
        QCOMPARE(find<QQuickItem>(w.get(), "send-picked-lines")->property("title").toString(), QStringLiteral("Jonas Berg"));
        QVERIFY(find<QQuickItem>(w.get(), "send-to-clear")->isVisible());
        QVERIFY(!find<QQuickItem>(w.get(), "send-paste")->isVisible());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-picked-clear"), "clicked");
        QTRY_COMPARE(to->property("text").toString(), QString());
        QVERIFY(!find<QQuickItem>(w.get(), "send-picked")->isVisible());
        QVERIFY(find<QQuickItem>(w.get(), "send-paste")->isVisible());
    }

    // An address of another method switches the method and shows, and
    // announces, the method it switched to beside the field's title.
    void switchTagBesideTheRecipient() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto* vm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
        auto* tag = find<QQuickItem>(w.get(), "send-switch-tag");
        QVERIFY(vm && tag);
        QCOMPARE(vm->method(), QStringLiteral("murabox"));
        QVERIFY(!tag->isVisible());
        auto* to = find<QQuickItem>(w.get(), "send-recipient");
        to->setProperty("text", QStringLiteral("http://192.0.2.7:3415"));
        QTRY_VERIFY(tag->isVisible());
        QCOMPARE(vm->method(), QStringLiteral("http"));
        QCOMPARE(tag->property("label").toString(), QStringLiteral("Link · HTTP"));
        QCOMPARE(tag->property("accessibleLabel").toString(), QStringLiteral("Link address. Method set to Link."));
        QVERIFY(tag->property("live").toBool());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-to-clear"), "clicked");
        QTRY_VERIFY(!tag->isVisible());
    }

    // The receive page's one notice at the top and the relay switched off:
    // Tor off with its switch, offline mode, and payments waiting on the server.
    void receiveNoticesFollowTheSettings() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        DeskController& c = *stage().controller;
        const DeskSettings before = c.state().settings;
        auto save = [&](auto change) {
            DeskSettings s = c.state().settings;
            change(s);
            return bool(QCoro::waitFor(c.saveSettings(s)));
        };
        QVERIFY(save([](DeskSettings& s) { s.payments.linkTor = true; s.tor = false; s.payments.murabox = true; }));
        auto w = show(engine, QStringLiteral("ReceiveScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto visible = [&](const char* name) { return find<QQuickItem>(w.get(), name)->isVisible(); };
        QTRY_VERIFY(visible("rx-tor-off-notice"));
        QVERIFY(!visible("rx-net-blocked") && !visible("rx-murabox-off") && visible("receive-murabox"));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "rx-tor-on"), "clicked");
        QTRY_VERIFY(c.state().settings.tor);
        QTRY_VERIFY(!visible("rx-tor-off-notice"));
        // Offline mode blocks receiving, whatever Tor does.
        QVERIFY(save([](DeskSettings& s) { s.advanced = s.advanced.withMode(platform::NetworkMode::offline); }));
        QTRY_VERIFY(visible("rx-net-blocked"));
        QCOMPARE(find<QQuickItem>(w.get(), "rx-net-blocked")->property("title").toString(),
                 QStringLiteral("Offline is on in Advanced."));
        QVERIFY(!visible("rx-tor-notice") && !visible("rx-tor-off-notice"));
        // The relay switched off: its notice stands in for the address panel.
        QVERIFY(save([](DeskSettings& s) { s.payments.murabox = false; }));
        QTRY_VERIFY(visible("rx-murabox-off"));
        QVERIFY(!visible("receive-murabox"));
        w.reset();
        QVERIFY(QCoro::waitFor(c.saveSettings(before)));
    }

    // A pasted code's name and note for the payee stand under the field;
    // the code dialog previews a text and copies all of it.
    void payeeClaimsAndTheCodeDialog() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        const QString relay = QStringLiteral("es7Xq9ZkLmNpQrStUvWxYz23456789abcdefghijkmno@relay.example.org");
        // A message of 300 bytes: 150 letters of two bytes each.
        const QString note(150, QChar(0xE9));
        QGuiApplication::clipboard()->setText(QStringLiteral("mura:") + relay + QStringLiteral("?amount=2&label=Shop&message=") +
                                              QString::fromLatin1(note.toUtf8().toPercentEncoding()));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-paste"), "clicked");
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-code-claims")->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "send-code-label")->property("text").toString(), QStringLiteral("Shop"));
        QCOMPARE(find<QQuickItem>(w.get(), "send-code-note")->property("text").toString(), note);
        QCOMPARE(find<QQuickItem>(w.get(), "send-message")->property("text").toString(), QString());
        QVERIFY(find<QQuickItem>(w.get(), "send-code-banner")->isVisible());

        // 200 characters with a direction mark in them: 80 shown, all copied.
        const QString text = QString(100, QLatin1Char('a')) + QChar(0x202E) + QString(99, QLatin1Char('b'));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "screen"), "showCode", Q_ARG(QVariant, text),
                                  Q_ARG(QVariant, QStringLiteral("qr")), Q_ARG(QVariant, QStringLiteral("d")),
                                  Q_ARG(QVariant, QStringLiteral("t")));
        auto* dialog = w->findChild<QObject*>(QStringLiteral("send-code-dialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(find<QQuickItem>(w.get(), "send-code-preview")->property("text").toString(),
                 QString(80, QLatin1Char('a')) + QString::fromUtf8("…"));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-code-copy"), "clicked");
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QVERIFY(dialog->property("copied").toBool());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-code-ok"), "clicked");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(!dialog->property("copied").toBool());
    }

    // The contacts button opens the picker; a search narrows it, a pick
    // closes it and fills the recipient.
    void contactPickerFromTheSendPage() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-contacts"), "clicked");
        auto* picker = w->findChild<QObject*>(QStringLiteral("contact-picker"));
        QVERIFY(picker);
        QTRY_VERIFY(picker->property("opened").toBool());
        auto* search = item(w->contentItem(), QStringLiteral("contact-picker-search"));
        QVERIFY(search && search->isVisible());
        search->setProperty("text", QStringLiteral("zebra"));
        QTRY_VERIFY(item(w->contentItem(), QStringLiteral("contact-picker-no-match"))->isVisible());
        search->setProperty("text", QStringLiteral("northwind"));
        QTRY_VERIFY(item(w->contentItem(), QStringLiteral("contact-pick-0")));
        QTRY_VERIFY(!item(w->contentItem(), QStringLiteral("contact-pick-1")));
        QMetaObject::invokeMethod(search, "accepted");
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(find<QQuickItem>(w.get(), "send-recipient")->property("text").toString(),
                 QStringLiteral("es6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b@relay.northwind.example"));
    }

    void pastedSlateTextOnTheImportPage() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        auto w = show(engine, QStringLiteral("ImportTxScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        find<QQuickItem>(w.get(), "import-text")->setProperty("text", QStringLiteral("hello"));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "import-check"), "clicked");
        QTRY_VERIFY(find<QQuickItem>(w.get(), "import-error")->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "import-error")->property("title").toString(),
                 QStringLiteral("Not a transaction file"));
    }

    void qrPartsOnTheFilePages() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        auto w = show(engine, QStringLiteral("ImportTxScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto* vm = qvariant_cast<transfer::SlateStepModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
        QCoro::waitFor(vm->runFile(QStringLiteral("/home/ana/Downloads/payment.tx")));
        QTRY_VERIFY(find<QQuickItem>(w.get(), "import-done")->isVisible());
        // The response as a QR code once asked for, its frames one after another.
        QVERIFY(!find<QQuickItem>(w.get(), "import-response-qr-code")->isVisible());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "import-response-qr-show"), "clicked");
        QTRY_VERIFY(find<QQuickItem>(w.get(), "import-response-qr-code")->isVisible());
        QVERIFY(!find<QQuickItem>(w.get(), "import-response-qr-show")->isVisible());
        QTRY_VERIFY(item(find<QQuickItem>(w.get(), "import-response-qr"), "import-response-qr-part-2"));
        const QString first = item(find<QQuickItem>(w.get(), "import-response-qr"), "import-response-qr-part-0")
                                  ->property("text").toString();
        QVERIFY(first.startsWith(QLatin1String("UR:MURA-SLATE/1-3/")));
        auto* frame = find<QQuickItem>(w.get(), "import-response-qr-frame");
        const QString shown = frame->property("text").toString();
        QVERIFY(QStringList({"Part 1 of 3", "Part 2 of 3", "Part 3 of 3"}).contains(shown));
        QTRY_VERIFY(frame->property("text").toString() != shown);

        // One pasted part on the finalize page: it says what it still needs.
        auto f = show(engine, QStringLiteral("FinalizeScreen"));
        QVERIFY(f && QTest::qWaitForWindowExposed(f.get()));
        find<QQuickItem>(f.get(), "finalize-text")->setProperty("text", first);
        QMetaObject::invokeMethod(find<QQuickItem>(f.get(), "finalize-check"), "clicked");
        QTRY_VERIFY(find<QQuickItem>(f.get(), "finalize-qr-progress")->isVisible());
        QCOMPARE(find<QQuickItem>(f.get(), "finalize-qr-progress")->property("text").toString(),
                 QStringLiteral("1 of 3 parts read. Paste the other parts."));
        QVERIFY(!find<QQuickItem>(f.get(), "finalize-error")->isVisible());
    }

    void fileStepsShowTheirOutcome() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        auto w = show(engine, QStringLiteral("ImportTxScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto* page = find<QQuickItem>(w.get(), "screen");
        auto* vm = qvariant_cast<transfer::SlateStepModel*>(page->property("model"));
        QVERIFY(vm);
        QCoro::waitFor(vm->runFile(QStringLiteral("/home/ana/Downloads/payment.tx")));
        QTRY_VERIFY(find<QQuickItem>(w.get(), "import-done")->isVisible());
        QVERIFY(!find<QQuickItem>(w.get(), "import-drop")->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "import-response-name")->property("text").toString(),
                 QStringLiteral("payment.tx.response"));
        QCOMPARE(find<QQuickItem>(w.get(), "import-response-folder")->property("text").toString(),
                 QStringLiteral("/home/ana/Downloads/"));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "import-another"), "clicked");
        QTRY_VERIFY(find<QQuickItem>(w.get(), "import-drop")->isVisible());

        auto f = show(engine, QStringLiteral("FinalizeScreen"));
        QVERIFY(f && QTest::qWaitForWindowExposed(f.get()));
        auto* fin = qvariant_cast<transfer::SlateStepModel*>(find<QQuickItem>(f.get(), "screen")->property("model"));
        QCoro::waitFor(fin->runFile(QStringLiteral("/home/ana/offline.response")));
        QTRY_VERIFY(find<QQuickItem>(f.get(), "finalize-error")->isVisible());
        QCOMPARE(find<QQuickItem>(f.get(), "finalize-error")->property("title").toString(), QStringLiteral("Not posted"));
        QVERIFY(find<QQuickItem>(f.get(), "finalize-retry")->isVisible());
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype shot = args.indexOf(QStringLiteral("--shot"));
    if (shot > 0 && shot + 1 < args.size()) {
        const qsizetype t = args.indexOf(QStringLiteral("--theme"));
        const bool dark = !(t > 0 && t + 1 < args.size() && args[t + 1] == QLatin1String("light"));
        return shoot(args[shot + 1], dark);
    }
    if (qEnvironmentVariableIsSet("KORVO_PROBE_TYPE")) {
        stage().start();
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        auto w = show(engine, qEnvironmentVariable("KORVO_PROBE_TYPE"));
        return w ? 0 : 1;
    }
    TransferScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "transfer_screens_test.moc"
