// Loads each transfer screen over the demonstration wallet and fails on any
// QML warning; drives a send by relay through the page's controls and its
// model. With --shot <dir> --theme dark|light it writes one image per screen
// instead (the screenshot tests compare them with the reviewed ones).
#include <QtQml/qqmlextensionplugin.h>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <functional>

#include "fake_pairing.hpp"
#include "fonts.hpp"
#include "send_model.hpp"
#include "slate_qr.hpp"
#include "slate_step_model.hpp"
#include "support/settled_grab.hpp"
#include "transfer_stage.hpp"

// Runs the send, receive and file pages in real windows, either to write pictures of them or to
// check them as Qt Test cases; main chooses by the command line. Both ways work on the one
// stage(), whose engine, controller, wallet and navigation outlive each window, so a changed
// setting stays until the step that changed it puts it back. A step reaches page items by object
// name, or the model through the "model" property of the item named "screen", then waits for the
// page to follow. Warnings gather in g_warnings and are checked after each case.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_TransferPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_DesignPlugin)
// The send page hands pairing texts to the pairing screens' shared flow.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_PairingPlugin)
// A device-link code goes on to the linked devices' dialog.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_DevicesPlugin)

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::transfer::test;

namespace {

// Filled by collect, emptied by init and read by cleanup. It is a global because a Qt message
// handler is a plain function with no place for an object of its own. The picture run installs no
// handler, so there the list stays empty.
QStringList g_warnings;
// The handler that was in place before collect. It stays null until the install call in
// initTestCase has returned, which is why collect tests it before calling it.
QtMessageHandler g_previous = nullptr;
// Records warnings and worse while still passing each message on. Debug and info messages are left
// out of the list, so a console.log in a page does not fail a case, but a QML binding error does.
void collect(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg) g_warnings.append(msg);
    // Passed on whatever its type, so recording a message does not take it out of the normal test
    // output.
    if (g_previous) g_previous(type, ctx, msg);
}

/// An item by name through the visual tree (a repeater's rows have no QObject parent).
QQuickItem* item(QQuickItem* in, const QString& name) {
    // Null is accepted, so the result of an earlier lookup can be passed straight in and a missing
    // parent simply gives a missing child.
    if (!in) return nullptr;
    // The start item itself is tested before its children. The search goes depth first, so when a
    // name occurs twice the first one in childItems order is returned.
    if (in->objectName() == name) return in;
    for (QQuickItem* child : in->childItems())
        if (QQuickItem* hit = item(child, name)) return hit;
    // Null is an ordinary answer here: several cases use it to show that an item does not exist,
    // such as a second suggestion row when one contact matches.
    return nullptr;
}

// Turns the relay method on or off in the stage's settings. It changes a copy of the current
// settings, so the other settings keep their values, and waits until the save is done; false means
// that the save failed. With the relay off, a payment to a paired contact is queued instead of
// sent, which the queue picture and aPairedContactOnThePage rely on.
bool setRelayMethod(bool on) {
    DeskSettings settings = stage().controller->state().settings;
    settings.payments.murabox = on;
    return bool(QCoro::waitFor(stage().controller->saveSettings(settings)));
}

/// Pairing on, and a saved contact without an address reached through a
/// verified pairing (made once a run); its id, empty when it could not be made.
bool setPairingOn(bool on) {
    // Taken from the controller's present state and not from a stored copy, so a setting changed
    // earlier in the run is not undone by this save.
    DeskSettings settings = stage().controller->state().settings;
    // The changed settings are the return value of withExperimental, so they have to be assigned
    // back for the save to carry them.
    settings.advanced = settings.advanced.withExperimental(platform::AdvancedFeature::pairing, on);
    return bool(QCoro::waitFor(stage().controller->saveSettings(settings)));
}

// Gives the id of a contact that has a name and a pairing but no address. It switches pairing on
// and leaves it on, so a caller has to call setPairingOn(false) when done. The steps depend on
// each other: the contact is saved to get its id, the pairing is seeded for that id, and the send
// page's pairing data is reloaded last so that it includes the new pairing.
QString pairingOnlyContact() {
    // Lives as long as the process, so a second call reuses the contact and does not save another
    // of the same name. It is set only after the last step, so a call whose save failed leaves it
    // empty and the next call tries again.
    static QString id;
    if (!setPairingOn(true)) return {};
    if (!id.isEmpty()) {
        // The contact is reused, but pairing may have been switched off and on since the last
        // call, so the send page's pairing data is read again before the id is handed out.
        QCoro::waitFor(transfer::sendPairingOf(stage().controller.get())->reload());
        return id;
    }
    // Only the name is filled in. Without an address the pairing is the one way to reach this
    // contact, which is what makes the page show the pairing card instead of the recipient field.
    Contact c;
    c.name = QStringLiteral("Rosa Quill");
    const auto saved = QCoro::waitFor(stage().controller->saveContact(c));
    if (!saved) return {};
    // Needs the id that the save returned, so it cannot come before saveContact.
    stage().wallet->pairingService().seedPaired(*saved, QStringLiteral("pr-rosa"), c.name);
    QCoro::waitFor(transfer::sendPairingOf(stage().controller.get())->reload());
    id = *saved;
    return id;
}

// Writes the pictures of one theme into dir. The result becomes the exit code of the process: 0
// when the last step is reached, 1 at the first window that does not show or picture that is not
// saved. Each block opens its own window and puts back the settings it changed, because the blocks
// after it use the same stage.
int shoot(const QString& dir, bool dark) {
    // The order matters: the design fonts are loaded first, then the application font is named,
    // and only then does the stage start, so the pages are created with that font already set.
    loadDesignFonts();
    QGuiApplication::setFont(QFont(QStringLiteral("Montserrat")));
    stage().start();
    // The same list that everyScreenLoads_data uses, so a screen added to it gets both a picture
    // and a load test.
    for (const QString& s : kScreens) {
        QQmlEngine& engine = *stage().engine;
        // Set before the window is made, so the page is built in the wanted theme and the picture
        // does not catch a change of colours.
        setTheme(engine, dark);
        auto w = show(engine, s);
        // The pointer is tested first because waiting for exposure needs a window. An unexposed
        // window may never have drawn a frame, so there would be nothing to grab.
        if (!w || !QTest::qWaitForWindowExposed(w.get())) return 1;
        korvo::app::testing::waitReadyToGrab(w.get(), 600);  // the addresses and the status arrive
        // With dir "out", screen "SendScreen" and dark true this gives "out/SendScreen-dark.png".
        // The later pictures follow the same pattern with a name of their own.
        const QString file = QStringLiteral("%1/%2-%3.png").arg(dir, s, dark ? "dark" : "light");
        if (!korvo::app::testing::saveExpected(w.get(), file)) return 1;
    }
    QQmlEngine& engine = *stage().engine;
    setTheme(engine, dark);
    {
        // Contacts suggested for a typed text.
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        // Writing the text property stands in for typing: the page reacts to the changed text, and
        // no key events or focus are needed.
        find<QQuickItem>(p.get(), "send-recipient")->setProperty("text", QStringLiteral("es"));
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        if (!korvo::app::testing::saveExpected(
                p.get(), QStringLiteral("%1/SendSuggestions-%2.png").arg(dir, dark ? "dark" : "light")))
            return 1;
    }
    {
        // The contact picker over the send page.
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        // Invoking the signal by name emits it just as the button would, so the page's handler
        // runs without a mouse position that would depend on the layout.
        QMetaObject::invokeMethod(find<QQuickItem>(p.get(), "send-contacts"), "clicked");
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        if (!korvo::app::testing::saveExpected(
                p.get(), QStringLiteral("%1/ContactPicker-%2.png").arg(dir, dark ? "dark" : "light")))
            return 1;
    }
    // The send page with its send options open, while sending everything.
    if (!setSendOptions(true)) return 1;
    // Held by the function and not by a block, so this window stays alive until shoot returns. The
    // later blocks name their own window p and look their items up in that one.
    auto w = show(engine, QStringLiteral("SendScreen"));
    if (!w || !QTest::qWaitForWindowExposed(w.get())) return 1;
    // The page offers its model as a property of its root item. The cast gives null when the
    // property holds some other type.
    auto* vm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
    // waitFor runs an event loop until the coroutine has finished, so the page can update
    // meanwhile and the next line sees the completed result.
    QCoro::waitFor(vm->plan()->sendAllTask());
    find<QQuickItem>(w.get(), "send-advanced")->setProperty("_open", true);
    korvo::app::testing::waitReadyToGrab(w.get(), 600);
    // Scrolled to the end, so the options show whole under the form.
    QQuickItem* page = nullptr;
    // Starts at 0, so an area whose content fits is never chosen. If nothing scrolls, page stays
    // null and the scroll step below is skipped.
    double pageEnd = 0;
    for (QQuickItem* child : w->findChildren<QQuickItem*>()) {
        // Compared by class name because the C++ class of a Flickable is private to Qt Quick and
        // has no public header to cast with.
        if (!child->inherits("QQuickFlickable")) continue;
        // How far the area can scroll. Content 1400 high in a view 800 high gives 600; a one-line
        // field whose content is no higher than itself gives 0 and loses to the page.
        const double end = child->property("contentHeight").toDouble() - child->height();
        // The area with the longest way to scroll is taken as the page, since the window may hold
        // smaller scrolling areas such as those inside text fields.
        if (end > pageEnd) {
            page = child;
            pageEnd = end;
        }
    }
    // Setting contentY to the full scroll distance puts the lower edge of the content at the lower
    // edge of the view: with 1400 in 800, contentY 600 shows 600 to 1400.
    if (page) page->setProperty("contentY", pageEnd);
    // The scroll happened after the wait for a settled window, so the event loop gets a moment to
    // draw the new position before the grab.
    QTest::qWait(100);
    // The result is kept and tested only after the send options are off again, so a picture that
    // failed does not skip that step.
    const bool saved = korvo::app::testing::saveExpected(
        w.get(), QStringLiteral("%1/SendOptions-%2.png").arg(dir, dark ? "dark" : "light"));
    setSendOptions(false);
    if (!saved) return 1;
    {
        // A contact reached only through its pairing, picked: the pairing card.
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* pvm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        // Asked for with the page already open: the call switches pairing on and reloads the
        // pairing data that useContact needs on the next lines.
        const QString rosa = pairingOnlyContact();
        if (rosa.isEmpty()) return 1;
        pvm->useContact(rosa);
        pvm->setAmount(QStringLiteral("12.5"));
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        if (!korvo::app::testing::saveExpected(
                p.get(), QStringLiteral("%1/SendPairing-%2.png").arg(dir, dark ? "dark" : "light")))
            return 1;
        // Queued while the relay method is off: the review, then the outcome.
        if (!setRelayMethod(false)) return 1;
        // The page moves from form to review to outcome, and each picture needs the step before
        // it: the review has to be open before confirmTask can queue the payment.
        QCoro::waitFor(pvm->reviewTask());
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        if (!korvo::app::testing::saveExpected(
                p.get(), QStringLiteral("%1/SendQueueReview-%2.png").arg(dir, dark ? "dark" : "light")))
            return 1;
        QCoro::waitFor(pvm->confirmTask(QStringLiteral("secret")));
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        // Kept in a variable so that the relay and pairing settings are put back before the
        // picture's result can end the run.
        const bool queued = korvo::app::testing::saveExpected(
            p.get(), QStringLiteral("%1/SendQueued-%2.png").arg(dir, dark ? "dark" : "light"));
        // Evaluated from left to right: the relay goes on, then pairing goes off, and only then
        // does the saved picture count. Moving queued to the front would skip both restores when
        // it is false.
        if (!setRelayMethod(true) || !setPairingOn(false) || !queued) return 1;
    }
    {
        // The review of a relay address at a server this app does not know:
        // the check characters marked and the warning.
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* rvm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        rvm->setRecipient(QStringLiteral("es7Xq9ZkLmNpQrStUvWxYz23456789abcdefghijkmno@relay.unknown.example"), true);
        rvm->setAmount(QStringLiteral("3"));
        // Gives the event loop time to handle what setting the fields has started, so the review
        // begins from a form that has caught up.
        QTest::qWait(200);
        QCoro::waitFor(rvm->reviewTask());
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        if (!korvo::app::testing::saveExpected(
                p.get(), QStringLiteral("%1/SendReview-%2.png").arg(dir, dark ? "dark" : "light")))
            return 1;
        // Nothing confirmed this payment, so the review is still open and is called off before the
        // window goes away.
        rvm->cancelReview();
    }
    {
        // A signed file's response shown as a QR code, its first frame held still.
        auto p = show(engine, QStringLiteral("ImportTxScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* step = qvariant_cast<transfer::SlateStepModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        // The response panel belongs to the finished step, so the run has to be complete before
        // the panel and its QR model are used.
        QCoro::waitFor(step->runFile(QStringLiteral("/home/ana/Downloads/payment.tx")));
        auto* panel = find<QQuickItem>(p.get(), "import-response-qr");
        // Stopped before showTask makes the code. If it were playing, the frame in the picture
        // would depend on the moment of the grab, and two runs could give different pictures.
        panel->setProperty("playing", false);
        auto* qr = qvariant_cast<transfer::SlateQrModel*>(panel->property("model"));
        QCoro::waitFor(qr->showTask());
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        if (!korvo::app::testing::saveExpected(p.get(),
                                               QStringLiteral("%1/SlateQr-%2.png").arg(dir, dark ? "dark" : "light")))
            return 1;
    }
    // The receive page on a wide window with its HTTP listener on, under
    // settings changed for the shot and put back after it.
    const auto receiveShot = [&](const char* name, const std::function<void(DeskSettings&)>& change) {
        DeskController& c = *stage().controller;
        // Two copies are needed: before stays as it was for the restore at the end, while shown is
        // handed to the caller's change.
        const DeskSettings before = c.state().settings;
        DeskSettings shown = before;
        change(shown);
        // The settings are saved first because the listener is to start under them; when the save
        // fails, the && leaves the listener untouched.
        if (!QCoro::waitFor(c.saveSettings(shown)) || !QCoro::waitFor(c.setHttp(true))) return false;
        auto p = show(engine, QStringLiteral("ReceiveScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return false;
        // Wide enough for two columns: receivePanelsAndTheirColumns checks at this same size that
        // the relay panel is the wider of the two.
        p->resize(1260, 900);
        korvo::app::testing::waitReadyToGrab(p.get(), 800);
        const bool ok = korvo::app::testing::saveExpected(
            p.get(), QStringLiteral("%1/%2-%3.png").arg(dir, QLatin1String(name), dark ? "dark" : "light"));
        // The page is closed before the listener and the settings go back, so it does not react to
        // those changes.
        p.reset();
        // Undone in the reverse order of the set-up: first the listener, then the settings it was
        // started under.
        QCoro::waitFor(c.setHttp(false));
        QCoro::waitFor(c.saveSettings(before));
        return ok;
    };
    // The other ways beside the relay.
    if (!receiveShot("ReceiveWide", [](DeskSettings& s) {
            // The chained assignment switches on all three ways at once. Tor is switched off in
            // both receive pictures, as each shows the plain HTTP address.
            s.payments.murabox = s.payments.linkHttp = s.payments.directFile = true;
            s.tor = false;
        }))
        return 1;
    // Public mode: the reach notice of the HTTP address.
    if (!receiveShot("ReceivePublic", [](DeskSettings& s) {
            // The change starts from the stored settings, which the call before this one has put
            // back, so nothing set for the first picture carries over to this one.
            s.payments.murabox = s.payments.linkHttp = true;
            s.tor = false;
            s.publicMode = true;
        }))
        return 1;
    {
        // The consent to plain HTTP before the review.
        DeskController& c = *stage().controller;
        const DeskSettings before = c.state().settings;
        DeskSettings http = before;
        http.payments.linkHttp = true;
        http.tor = false;
        // Link over HTTP has to be allowed in the settings before the page opens; with both Link
        // methods off the page would show its blocking notice, as in the SendBlocked picture.
        if (!QCoro::waitFor(c.saveSettings(http))) return 1;
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* hvm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        hvm->setMethod(QStringLiteral("http"));
        // An address from a range reserved for documentation, so it belongs to no real computer.
        // It counts as another computer, and that is what brings up the consent question.
        hvm->setRecipient(QStringLiteral("http://192.0.2.10:3415"), true);
        hvm->setAmount(QStringLiteral("2"));
        QTest::qWait(200);
        // For such an address the task ends with the consent question on screen and not with the
        // review, so the picture can be taken as soon as it returns.
        QCoro::waitFor(hvm->reviewTask());
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        const bool ok = korvo::app::testing::saveExpected(
            p.get(), QStringLiteral("%1/SendPlainHttp-%2.png").arg(dir, dark ? "dark" : "light"));
        // Answers the open question with no, which ends the pending review before the window is
        // closed and the settings are put back.
        hvm->declinePlainHttp();
        p.reset();
        QCoro::waitFor(c.saveSettings(before));
        if (!ok) return 1;
    }
    {
        // An invite link pasted on the send page: the shared flow's invite to answer.
        if (!setPairingOn(true)) return 1;
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* ovm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        // Ten years from now, so the invite has not expired whenever the pictures are made. A day
        // has 86,400,000 ms, and times 3650 that is 315,360,000,000 ms, far beyond 32 bits, hence
        // the LL.
        const std::int64_t later = QDateTime::currentMSecsSinceEpoch() + 86'400'000LL * 3650;
        ovm->codes()->pasteCode(
            fakePairingLink(QStringLiteral("pair"), {{"t", "inv-shot"}, {"n", "Robin"}, {"e", later}}));
        // The dialog may not exist yet when the paste returns, so each poll looks it up again and
        // then asks whether it is open. If the time runs out, shown is false and the block fails
        // after its clean-up.
        const bool shown = QTest::qWaitFor([&] {
            auto* d = p->findChild<QObject*>(QStringLiteral("desk-incoming-dialog"));
            return d && d->property("opened").toBool();
        });
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        // Without an open dialog no picture is saved, so an empty send page cannot end up under
        // this name.
        const bool ok =
            shown && korvo::app::testing::saveExpected(
                         p.get(), QStringLiteral("%1/SendPairingOffer-%2.png").arg(dir, dark ? "dark" : "light"));
        p.reset();
        // The call comes first in the condition, so pairing is switched off whether or not the
        // picture was saved.
        if (!setPairingOn(false) || !ok) return 1;
    }
    {
        // A payment request from a file, in its review; then with technical
        // details on and the slate id folded out.
        auto p = show(engine, QStringLiteral("ImportTxScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* step = qvariant_cast<transfer::SlateStepModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        // The file is a payment request, and requests are read as such only with the invoices
        // feature on, so the switch comes before runFile.
        if (!setInvoices(true)) return 1;
        QCoro::waitFor(step->runFile(QStringLiteral("/home/ana/Downloads/request_0042.slate")));
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        bool ok = korvo::app::testing::saveExpected(
            p.get(), QStringLiteral("%1/RequestReview-%2.png").arg(dir, dark ? "dark" : "light"));
        // Taken only after the first picture was saved. Technical details are switched on in the
        // open window, so the second picture shows the same review with the fold added.
        if (ok && setTechnicalDetails(true)) {
            if (auto* fold = item(p->contentItem(), QStringLiteral("desk-request-file-advanced")))
                fold->setProperty("_open", true);
            korvo::app::testing::waitReadyToGrab(p.get(), 600);
            ok = korvo::app::testing::saveExpected(
                p.get(), QStringLiteral("%1/RequestReviewTech-%2.png").arg(dir, dark ? "dark" : "light"));
            setTechnicalDetails(false);
        }
        // Runs on success and on failure alike, since ok is tested only on the next line.
        setInvoices(false);
        if (!ok) return 1;
    }
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // Shortens the naming for the blocks below, which often join the picture with a check of the
    // page's state in one condition.
    const auto save = [&](QQuickWindow* win, const char* name) {
        return korvo::app::testing::saveExpected(win,
                                                 QStringLiteral("%1/%2-%3.png").arg(dir, QLatin1String(name), theme));
    };
    {
        // Sent by relay: the plain outcome panel.
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* svm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        svm->setRecipient(QStringLiteral("es7Xq9ZkLmNpQrStUvWxYz23456789abcdefghijkmno@relay.example.org"), true);
        svm->setAmount(QStringLiteral("1.5"));
        QTest::qWait(200);
        QCoro::waitFor(svm->reviewTask());
        QCoro::waitFor(svm->confirmTask(QStringLiteral("demo password")));
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        // The outcome is checked before the picture is taken, so a payment that ended some other
        // way fails the run and is not saved under this name.
        const bool ok = svm->outcome()->kind() == QLatin1String("sent") && save(p.get(), "SendSent");
        // Returns the page to an empty form even when the check above failed; ok is looked at
        // afterwards.
        svm->newSend();
        if (!ok) return 1;
    }
    {
        // A payment by file: the file-ready panel with its chip.
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* fvm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        // No recipient is set in this block: a payment by file goes through review and
        // confirmation with just the amount.
        fvm->setMethod(QStringLiteral("file"));
        fvm->setAmount(QStringLiteral("2.25"));
        QTest::qWait(200);
        QCoro::waitFor(fvm->reviewTask());
        QCoro::waitFor(fvm->confirmTask(QStringLiteral("demo password")));
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        const bool ok = fvm->outcome()->kind() == QLatin1String("file") && save(p.get(), "SendFileReady");
        fvm->newSend();
        if (!ok) return 1;
    }
    {
        // Link chosen while both Link methods are off: the send page's
        // blocking notice with its turn-on button.
        DeskController& c = *stage().controller;
        const DeskSettings before = c.state().settings;
        DeskSettings off = before;
        // Both are switched off because the Link method can go over either of them; with one left
        // on it would not be blocked.
        off.payments.linkHttp = off.payments.linkTor = false;
        if (!QCoro::waitFor(c.saveSettings(off))) return 1;
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* bvm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        bvm->setMethod(QStringLiteral("http"));
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        auto* notice = find<QQuickItem>(p.get(), "send-method-off");
        // Looking the notice up is not enough, since a hidden item is found as well; it has to be
        // visible for the page to count as blocked.
        const bool ok = notice && notice->isVisible() && save(p.get(), "SendBlocked");
        p.reset();
        // The save is the left side of the condition, so the old settings return before ok can end
        // the run.
        if (!QCoro::waitFor(c.saveSettings(before)) || !ok) return 1;
    }
    {
        // A pairing link pasted while pairing is off: the experimental-off dialog.
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        // The paste button reads the system clipboard, so the text is put there first. Whatever
        // the clipboard held before is replaced.
        QGuiApplication::clipboard()->setText(QStringLiteral("mura://pair/abc"));
        QMetaObject::invokeMethod(find<QQuickItem>(p.get(), "send-paste"), "clicked");
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        // The dialog is looked up as a plain QObject and judged by its opened property, which does
        // not require it to be an item in the page's visual tree.
        auto* off = p->findChild<QObject*>(QStringLiteral("send-pairing-off-dialog"));
        const bool ok = off && off->property("opened").toBool() && save(p.get(), "ExperimentalOff");
        if (off) QMetaObject::invokeMethod(off, "close");
        if (!ok) return 1;
    }
    {
        // A pairing link the page cannot pair from, with pairing on: the code
        // dialog with the text's preview.
        if (!setPairingOn(true)) return 1;
        auto p = show(engine, QStringLiteral("SendScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        // Long on purpose, so the picture shows the preview cut short: the preview keeps 80
        // characters and adds an ellipsis.
        QGuiApplication::clipboard()->setText(QStringLiteral("mura://pair/") + QString(90, QLatin1Char('x')));
        QMetaObject::invokeMethod(find<QQuickItem>(p.get(), "send-paste"), "clicked");
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        auto* code = p->findChild<QObject*>(QStringLiteral("send-code-dialog"));
        const bool ok = code && code->property("opened").toBool() && save(p.get(), "CodeDialog");
        if (code) QMetaObject::invokeMethod(code, "close");
        p.reset();
        if (!setPairingOn(false) || !ok) return 1;
    }
    {
        // A response finalized and posted: the posted panel.
        auto p = show(engine, QStringLiteral("FinalizeScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* step = qvariant_cast<transfer::SlateStepModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        QCoro::waitFor(step->runFile(QStringLiteral("/home/ana/payment.response")));
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        // The state is tested first: the posted panel belongs to a step that ended in "done", and
        // any other end stops the run without a picture.
        if (step->state() != QLatin1String("done") || !save(p.get(), "FinalizePosted")) return 1;
    }
    {
        // A finalize the node did not take, with its Try again.
        auto p = show(engine, QStringLiteral("FinalizeScreen"));
        if (!p || !QTest::qWaitForWindowExposed(p.get())) return 1;
        auto* step = qvariant_cast<transfer::SlateStepModel*>(find<QQuickItem>(p.get(), "screen")->property("model"));
        QCoro::waitFor(step->runFile(QStringLiteral("/home/ana/offline.response")));
        korvo::app::testing::waitReadyToGrab(p.get(), 600);
        if (!korvo::app::testing::saveExpected(
                p.get(), QStringLiteral("%1/FinalizeNotPosted-%2.png").arg(dir, dark ? "dark" : "light")))
            return 1;
    }
    // Reached only when no step above returned early, so 0 means that the whole set was written.
    return 0;
}

}  // namespace

// The cases run in the order they are declared and share one stage, so each has to leave settings,
// language and navigation as the next one expects them. The wallet keeps the payments that earlier
// cases made, which is why a case compares counts with a value it read itself. Many cases close
// their window before restoring settings, so the old page does not react to the change.
class TransferScreensTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // Installed before the stage starts, so messages from the start-up pass through collect
        // too. The returned handler has to be kept, as it is the only link back to the normal
        // output.
        g_previous = qInstallMessageHandler(collect);
        stage().start();
    }
    // Called before each test function and each data row, so a warning counts against the row
    // during which it arrived and not against a later one.
    void init() { g_warnings.clear(); }
    // A warning fails the case that has just run, even if its own checks passed. The messages are
    // joined one per line, so the report shows all of them.
    void cleanup() { QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n'))); }

    // Makes two rows for each screen, one per theme, such as "SendScreen-dark" and
    // "SendScreen-light".
    void everyScreenLoads_data() {
        // The columns are filled by position: the values streamed into a row have to follow this
        // order and these types, and QFETCH reads them by these names.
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
        // Bindings and timers may still run after the window appears. The short wait lets their
        // warnings arrive while this row is current, before cleanup looks at the list.
        QTest::qWait(50);
        // The page's back button is named for assistive technology.
        QCOMPARE(find<QQuickItem>(w.get(), "page-back")->property("label").toString(),
                 QStringLiteral("Back (Alt+Left)"));
    }

    // A pairing-only contact picked on the page: the card instead of the
    // field, the review's recipient rows, and the queued outcome panel.
    void aPairedContactOnThePage() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        auto w = show(engine, QStringLiteral("SendScreen"));
        // A failed check returns from the case at once, so the lines after it can use the window
        // without another test.
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto* vm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
        const QString rosa = pairingOnlyContact();
        QVERIFY(!rosa.isEmpty());
        vm->useContact(rosa);
        // QTRY checks run the event loop and repeat until they hold or time out. Once the card is
        // visible the page has taken in the contact, so the checks after it can be made directly.
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-picked-pairing")->isVisible());
        QVERIFY(!find<QQuickItem>(w.get(), "send-recipient")->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "send-pairing-name")->property("text").toString(),
                 QStringLiteral("Rosa Quill"));
        // The trust shown comes from the pairing that pairingOnlyContact seeded as verified; the
        // hidden check button below fits the same state.
        QCOMPARE(find<QQuickItem>(w.get(), "send-pairing-trust")->property("label").toString(),
                 QStringLiteral("Verified"));
        QVERIFY(item(w->contentItem(), "send-pairing-readout")->isVisible());
        QVERIFY(!find<QQuickItem>(w.get(), "send-pairing-check")->isVisible());

        // Switched while the page is open: the same contact and form now lead to a queued payment,
        // and the button's text has to follow the setting.
        QVERIFY(setRelayMethod(false));
        vm->setAmount(QStringLiteral("1"));
        QTRY_COMPARE(find<QQuickItem>(w.get(), "send-review")->property("text").toString(),
                     QStringLiteral("Queue payment"));
        QCoro::waitFor(vm->reviewTask());
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-queued-notice")->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "send-review-name")->property("text").toString(),
                 QStringLiteral("Rosa Quill"));
        QVERIFY(find<QQuickItem>(w.get(), "send-review-pairing")->isVisible());
        // There is no address to show for this contact, so the review names the pairing instead of
        // a recipient address.
        QVERIFY(!find<QQuickItem>(w.get(), "send-review-to")->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "send-confirm")->property("text").toString(),
                 QStringLiteral("Queue payment"));
        QCoro::waitFor(vm->confirmTask(QStringLiteral("secret")));
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-queued")->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "send-queued")->property("heading").toString(),
                 QStringLiteral("Payment queued"));
        QVERIFY(find<QQuickItem>(w.get(), "send-view-tx")->isVisible());
        // The relay returns before the new form is started, so the page comes back to its
        // recipient field under normal settings.
        QVERIFY(setRelayMethod(true));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-new"), "clicked");
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-recipient")->isVisible());
        // pairingOnlyContact left pairing on; later cases, such as pastedTextsOnTheSendPage, begin
        // with it off.
        QVERIFY(setPairingOn(false));
    }

    // At 1280 by 800 the German review is taller than the window: when it
    // opens, its password field has the keys and the dialog shows it whole,
    // with its label and the hint under its box.
    void theGermanReviewShowsItsPasswordFieldAndGivesItTheKeys() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        // Set before the page is made, so it is laid out with the longer German texts from the
        // start.
        QVERIFY(stage().l10n.setLanguage(QStringLiteral("de")));
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        w->resize(1280, 800);
        auto* vm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
        vm->setRecipient(QStringLiteral("es7Xq9ZkLmNpQrStUvWxYz23456789abcdefghijkmno@relay.unknown.example"), true);
        vm->setAmount(QStringLiteral("2"));
        // An enabled button means that the form's checks have accepted the recipient and the
        // amount, so the review can start.
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-review")->isEnabled());
        QCoro::waitFor(vm->reviewTask());
        auto* password = find<QQuickItem>(w.get(), "send-password");
        QVERIFY(password);
        QTRY_VERIFY(password->hasActiveFocus());
        // The whole field: its label, its box and the line under it.
        QQuickItem* field = password->parentItem();
        while (field && !field->property("isEField").toBool()) field = field->parentItem();
        // The loop above climbs from the input to the first ancestor marked as a whole field. An
        // item without that property reads as false and is passed over, and running out of parents
        // leaves null.
        QVERIFY(field);
        // The climb begins above the field, so a scrolling area inside the field cannot be
        // mistaken for the one that scrolls the dialog.
        QQuickItem* view = field->parentItem();
        while (view && !view->inherits("QQuickFlickable")) view = view->parentItem();
        QVERIFY(view);
        // A function and not a stored number, because the dialog may still be scrolling and each
        // retry needs the present position. Below 0 means that the label is cut off at the top.
        const auto top = [&] { return field->mapToItem(view, QPointF(0, 0)).y(); };
        // Both edges have to lie within the view, with half a pixel allowed for rounding. In a
        // view 500 high, a field 90 high passes with its top at 410, which ends at 500, and fails
        // at 415, which ends at 505.
        QTRY_VERIFY2(top() >= 0 && top() + field->height() <= view->height() + 0.5,
                     qPrintable(QStringLiteral("the field at %1..%2 of a view %3 high")
                                    .arg(top())
                                    .arg(top() + field->height())
                                    .arg(view->height())));
        vm->cancelReview();
        // The cases after this one compare English texts, so the language has to be set back.
        QVERIFY(stage().l10n.setLanguage(QStringLiteral("en")));
    }

    // A narrow page keeps the total and the review button in a bar at the
    // bottom and the summary loses its button; Alt+Left does not leave a
    // form that holds text.
    void theReviewBarOfANarrowPage() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto* review = find<QQuickItem>(w.get(), "send-review");
        // Looked up with item because null is an expected answer: in a wide window the bar does
        // not exist, which the check below asks for.
        auto* bar = item(w->contentItem(), "send-review-bar");
        QVERIFY(review->isVisible());
        QVERIFY(!bar);
        w->resize(640, 820);
        // The lookup is repeated inside the condition because the bar is created only after the
        // page has reacted to the new width; the pointer is assigned by the round that succeeds.
        QTRY_VERIFY((bar = item(w->contentItem(), "send-review-bar")) && bar->isVisible());
        QVERIFY(!review->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "send-bar-total")->property("text").toString(), QString::fromUtf8("—"));
        w->resize(1100, 820);
        QTRY_VERIFY(review->isVisible());

        // Not merely hidden: the bar has to be gone from the tree once the page is wide again.
        QTRY_VERIFY(!item(w->contentItem(), "send-review-bar"));

        // Going to the overview and then to send puts the overview behind the send page in the
        // history, so there is somewhere for Alt+Left to lead.
        stage().nav->go(DeskRoute::overview);
        stage().nav->go(DeskRoute::send);
        auto* amount = find<QQuickItem>(w.get(), "send-amount");
        amount->forceActiveFocus();
        amount->setProperty("text", QStringLiteral("1"));
        QTest::keyClick(w.get(), Qt::Key_Left, Qt::AltModifier);
        // That nothing happens cannot be waited for as a condition, so the case allows a fixed
        // time in which a wrong step back would show.
        QTest::qWait(50);
        QCOMPARE(stage().nav->current(), DeskRoute::send);
        // With the fields empty it steps back.
        amount->setProperty("text", QString());
        // The key goes to the focused item of the window, so the focus is set again before the
        // second press.
        amount->forceActiveFocus();
        QTest::keyClick(w.get(), Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(stage().nav->current(), DeskRoute::overview);
        // Clears the history made here, so later cases start on the send page with no earlier
        // steps behind it.
        stage().nav->reset(DeskRoute::send);
    }

    // A file chip's name follows its folder at once; when the row runs short
    // the folder gives way and the name stays whole.
    void aFileChipsNameFollowsItsFolder() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        QQmlComponent c(&engine);
        // The chip is tested alone in a window of 900 by 200. The address given with the source is
        // its name in error messages and the base for relative paths.
        c.setData(
            "import QtQuick\nimport QtQuick.Window\nimport Korvo.Screens.Transfer\n"
            "Window { width: 900; height: 200; visible: true\n"
            "  FileChip { objectName: \"chip\"; keyPrefix: \"chip\"; width: parent.width\n"
            "    path: \"/home/ana/Downloads/0436430c.response\" } }\n",
            QUrl(QStringLiteral("qrc:/test/Chip.qml")));
        // A source that does not compile gives a null window, and the check below then prints the
        // component's own error text.
        std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow*>(c.create()));
        QVERIFY2(w, qPrintable(c.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* chip = w->findChild<QQuickItem*>(QStringLiteral("chip"));
        auto* folder = item(chip, QStringLiteral("chip-folder"));
        auto* name = item(chip, QStringLiteral("chip-name"));
        QVERIFY(folder && name);
        QCOMPARE(folder->property("text").toString(), QStringLiteral("/home/ana/Downloads/"));
        // Width equal to implicit width means that the text is not shortened; the same comparison
        // shows further down which of the two texts gives way.
        QTRY_VERIFY(std::abs(folder->width() - folder->implicitWidth()) < 1);
        // The name begins 8 after the folder's end: with the folder at x 30 and 200 wide it is
        // expected at 238, give or take 1.5.
        QVERIFY(std::abs(name->x() - (folder->x() + folder->width() + 8)) < 1.5);
        // Only the chip is narrowed and the window keeps its size, so the change in the row comes
        // from the chip's own layout.
        chip->setWidth(330);
        QTRY_VERIFY(folder->width() < folder->implicitWidth() - 1);
        // The shortage is carried by the folder alone: the name still has its full width and, by
        // the next check, ends inside the chip.
        QVERIFY(std::abs(name->width() - name->implicitWidth()) < 1);
        QVERIFY(name->x() + name->width() <= chip->width());
    }

    // The experimental-off dialog in its invoices form opens the settings' switches.
    void theInvoicesOffDialog() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        QQmlComponent c(&engine);
        // The window counts the dialog's openAdvanced signals in a property of its own, which the
        // case can read at the end without connecting to a signal declared in QML.
        c.setData(
            "import QtQuick\nimport QtQuick.Window\nimport Korvo.Screens.Transfer\n"
            "Window { id: win; width: 700; height: 500; visible: true\n"
            "  property int asked: 0\n"
            "  ExperimentalOffDialog { objectName: \"d\"; invoices: true; onOpenAdvanced: win.asked++ } }\n",
            QUrl(QStringLiteral("qrc:/test/InvoicesOff.qml")));
        std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow*>(c.create()));
        QVERIFY2(w, qPrintable(c.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* d = w->findChild<QObject*>(QStringLiteral("d"));
        QVERIFY(d);
        QCOMPARE(d->property("title").toString(), QStringLiteral("Invoices are experimental"));
        QCOMPARE(d->property("text").toString(), QString::fromUtf8("Turn them on in Settings › Advanced."));
        QCOMPARE(d->property("icon").toString(), QStringLiteral("receipt"));
        QMetaObject::invokeMethod(d, "open");
        QTRY_VERIFY(d->property("opened").toBool());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "invoices-off-open"), "clicked");
        QTRY_VERIFY(!d->property("visible").toBool());
        // Exactly one: the button has to both close the dialog and ask for the settings, and must
        // not ask twice.
        QCOMPARE(w->property("asked").toInt(), 1);
    }

    // Follows one payment from the fields to the wallet: text typed into the page reaches the
    // model, the review opens, a wrong password keeps it open, the right one sends, and the form
    // ends up empty.
    void sendByRelayThroughThePage() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        // Looks for the named parts before any step is taken, so a renamed item is reported by its
        // name and not as a failure somewhere later.
        for (const char* name : {"send-recipient", "send-amount", "send-message", "send-review", "send-paste",
                                 "send-method", "send-password", "send-confirm"})
            QVERIFY2(find<QQuickItem>(w.get(), name), name);
        auto* screen = find<QQuickItem>(w.get(), "screen");
        auto* vm = qvariant_cast<transfer::SendModel*>(screen->property("model"));
        QVERIFY(vm);
        // Counted now because earlier cases may have added payments to the shared wallet; only the
        // difference counts.
        const int before = int(QCoro::waitFor(stage().wallet->payments().transactions())->size());
        // Typing into the fields reaches the model.
        find<QQuickItem>(w.get(), "send-recipient")
            ->setProperty("text", QStringLiteral("es7Xq9ZkLmNpQrStUvWxYz23456789abcdefghijkmno@relay.example.org"));
        find<QQuickItem>(w.get(), "send-amount")->setProperty("text", QStringLiteral("1.5"));
        // Read without waiting: the model has the amount as soon as the property write returns.
        QCOMPARE(vm->amount(), QStringLiteral("1.5"));
        QCoro::waitFor(vm->reviewTask());
        QVERIFY(vm->review()->active());
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-review-amount")->isVisible());
        // The password's eye button is named for assistive technology, both ways.
        QQuickItem* eye = nullptr;
        // The eye button has no object name to look for, so it is known by its icon among the
        // items of the password field.
        for (auto* i : find<QQuickItem>(w.get(), "send-password")->findChildren<QQuickItem*>())
            if (i->property("icon").toString() == QLatin1String("eye")) eye = i;
        QVERIFY(eye);
        QCOMPARE(eye->property("label").toString(), QStringLiteral("Show password (Ctrl+Shift+P)"));
        QMetaObject::invokeMethod(eye, "clicked");
        QCOMPARE(eye->property("label").toString(), QStringLiteral("Hide password (Ctrl+Shift+P)"));
        // The second click hides the password again, so the field is left as it was found.
        QMetaObject::invokeMethod(eye, "clicked");
        // A refused password reports its error on the review and does not end it, so the next
        // confirmTask continues with the same review.
        QCoro::waitFor(vm->confirmTask(QStringLiteral("wrong")));
        QCOMPARE(vm->review()->passwordError(), QStringLiteral("Wrong password."));
        QCoro::waitFor(vm->confirmTask(QStringLiteral("demo password")));
        QCOMPARE(vm->outcome()->kind(), QStringLiteral("sent"));
        // One more than before: the refused attempt added nothing and the accepted one added a
        // single payment.
        QCOMPARE(int(QCoro::waitFor(stage().wallet->payments().transactions())->size()), before + 1);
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
        // The block is part of the page but hidden while its feature is off; the lines below
        // switch the feature with the window open, so the page has to follow without being opened
        // again.
        QVERIFY(!find<QQuickItem>(w.get(), "send-advanced")->isVisible());
        QVERIFY(setSendOptions(true));
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-advanced")->isVisible());
        auto* vm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
        find<QQuickItem>(w.get(), "send-advanced")->setProperty("_open", true);
        // The strategy rows are found through the visual tree, where rows made by a repeater can
        // be reached.
        auto* all = item(w->contentItem(), QStringLiteral("send-strategy-all"));
        auto* smallest = item(w->contentItem(), QStringLiteral("send-strategy-smallest"));
        QVERIFY(all && smallest);
        QVERIFY(smallest->property("selected").toBool());
        QCOMPARE(smallest->property("tag").toString(), QStringLiteral("default"));
        QMetaObject::invokeMethod(all, "select");
        QCOMPARE(vm->plan()->strategy(), QStringLiteral("all"));
        QVERIFY(all->property("selected").toBool());
        // Emits the switch's signal with the new value as its argument. The page's handler passes
        // that value to the plan, which the next line reads.
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-split"), "toggled", Q_ARG(bool, false));
        QVERIFY(!vm->plan()->split());
        // The closed block's title sums up both choices made above, so they can be read without
        // opening it.
        QCOMPARE(find<QQuickItem>(w.get(), "send-advanced")->property("title").toString(),
                 QString::fromUtf8("Send options · All outputs, change not split"));
        QCoro::waitFor(vm->plan()->sendAllTask());
        // When everything is sent there is no choice of outputs left to make, so the rows can no
        // longer be picked and a note says so.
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
        // Only the beginning is compared, as the message goes on after it.
        QVERIFY(vm->recipientError().startsWith(
            QStringLiteral("A part of an animated QR code. Paste all its parts on Receive")));
        QGuiApplication::clipboard()->setText(QStringLiteral("mura://pair/abc"));
        QMetaObject::invokeMethod(paste, "clicked");
        auto* dialog = w->findChild<QObject*>(QStringLiteral("send-pairing-off-dialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-pairing-off-close"), "clicked");
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // With pairing on, a link the page cannot pair from (not of this
        // wallet's link grammar) shows in the code dialog, to copy elsewhere.
        DeskSettings settings = stage().controller->state().settings;
        // Copied before pairing is switched on in settings, so the last save of the case returns
        // the stage to this state.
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
        // The link has 12 characters before its 90 x's, 102 in all. The preview keeps the first
        // 80, which are the prefix and 68 x's, and ends with an ellipsis.
        QCOMPARE(find<QQuickItem>(w.get(), "send-code-preview")->property("text").toString(),
                 link.left(80) + QString::fromUtf8("…"));
        // Still the message of the text pasted first: the pairing link went to its dialog and did
        // not replace what the recipient field holds.
        QVERIFY(vm->recipientError().startsWith(QStringLiteral("A part of an animated QR code")));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-code-copy"), "clicked");
        QCOMPARE(QGuiApplication::clipboard()->text(), link);
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-code-ok"), "clicked");
        QTRY_VERIFY(!code->property("visible").toBool());
        QVERIFY(QCoro::waitFor(stage().controller->saveSettings(before)));
    }

    // A pasted invite link goes on in the pairing screens' shared flow over
    // the page: the invite to answer, the inviter's name in the title and the
    // name this wallet is shown under filled in. "Not now" leaves it
    // unanswered; pasted again, Pair answers it under the name typed, which
    // is remembered, and the wait for the other wallet's finish follows.
    void aPastedInviteOpensTheSharedPairingFlow() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        DeskController& c = *stage().controller;
        const DeskSettings before = c.state().settings;
        DeskSettings settings = before;
        settings.advanced = settings.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        // The name under which this wallet is shown is stored beforehand, so the case can check
        // that the dialog fills it in.
        settings.pairingSeenAs = QStringLiteral("Ana");
        QVERIFY(QCoro::waitFor(c.saveSettings(settings)));
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        FakePairing& service = stage().wallet->pairingService();
        const std::int64_t later = QDateTime::currentMSecsSinceEpoch() + 86'400'000LL * 3650;
        QGuiApplication::clipboard()->setText(
            fakePairingLink(QStringLiteral("pair"), {{"t", "inv-page"}, {"n", "Robin"}, {"e", later}}));
        auto* paste = find<QQuickItem>(w.get(), "send-paste");
        QMetaObject::invokeMethod(paste, "clicked");
        QObject* incoming = nullptr;
        // The dialog is made on demand, so the lookup is repeated until it exists. The extra
        // parentheses mark the assignment as intended.
        QTRY_VERIFY((incoming = w->findChild<QObject*>(QStringLiteral("desk-incoming-dialog"))));
        QTRY_VERIFY(incoming->property("opened").toBool());
        QCOMPARE(incoming->property("title").toString(), QStringLiteral("Pair with Robin?"));
        QCOMPARE(find<QQuickItem>(w.get(), "desk-incoming-name")->property("text").toString(), QStringLiteral("Ana"));
        QCOMPARE(find<QQuickItem>(w.get(), "send-recipient")->property("text").toString(), QString());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "desk-incoming-not-now"), "clicked");
        QTRY_VERIFY(!incoming->property("visible").toBool());
        // Closing the dialog with "Not now" must not reach the pairing service; the count of 1
        // further down then belongs to the second paste alone.
        QVERIFY(!service.calls().contains(QStringLiteral("accept")));

        // The clipboard still holds the same invite, so a second click is enough to ask again,
        // which shows that an unanswered invite stays open to an answer.
        QMetaObject::invokeMethod(paste, "clicked");
        QTRY_VERIFY(incoming->property("opened").toBool());
        find<QQuickItem>(w.get(), "desk-incoming-name")->setProperty("text", QStringLiteral("Ana Lind"));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "desk-incoming-pair"), "clicked");
        QTRY_VERIFY(!incoming->property("visible").toBool());
        QCOMPARE(service.calls().count(QStringLiteral("accept")), 1);
        auto* waiting = w->findChild<QObject*>(QStringLiteral("desk-wait-dialog"));
        QVERIFY(waiting);
        QTRY_VERIFY(waiting->property("opened").toBool());
        // The name typed for this pairing replaces the stored one, so it is the one offered the
        // next time.
        QCOMPARE(c.state().settings.pairingSeenAs, QStringLiteral("Ana Lind"));
        // Closes the window together with the waiting dialog, and only then are pairing and the
        // old name put back.
        w.reset();
        QVERIFY(QCoro::waitFor(c.saveSettings(before)));
    }

    // A pasted device-link code goes through the same flow to the linked
    // devices' dialog, open on its paste tab with the code in its field; no
    // pairing call is made.
    void aPastedDeviceLinkCodeOpensTheLinkDialog() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        // A precondition of the case and not its result: with linked devices off, the code would
        // not lead to this dialog.
        QVERIFY(stage().controller->state().settings.advanced.linkedDevicesOn());
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        // Other cases use the same pairing service, so its calls are compared with this starting
        // count and not with zero.
        const auto callsBefore = stage().wallet->pairingService().calls().size();
        const QString code = QStringLiteral("ravideri://device-link/1/bXVyYS1wYWlyOnByaXZhdGUveA/0123456789abcdef");
        // The space in front and the line break after it imitate a careless copy. The dialog's
        // field is compared with the bare code, so both have to be trimmed off.
        QGuiApplication::clipboard()->setText(QStringLiteral(" ") + code + QStringLiteral("\n"));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-paste"), "clicked");
        QObject* link = nullptr;
        QTRY_VERIFY((link = w->findChild<QObject*>(QStringLiteral("desk-link-dialog"))));
        QTRY_VERIFY(link->property("opened").toBool());
        QCOMPARE(link->property("tab").toString(), QStringLiteral("paste"));
        QCOMPARE(find<QQuickItem>(w.get(), "desk-link-paste-field")->property("text").toString(), code);
        QCOMPARE(find<QQuickItem>(w.get(), "send-recipient")->property("text").toString(), QString());
        QCOMPARE(stage().wallet->pairingService().calls().size(), callsBefore);
        QMetaObject::invokeMethod(link, "close");
        QTRY_VERIFY(!link->property("visible").toBool());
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
        // Rows are numbered from 0, so with one match row 0 exists and row 1 does not.
        auto* row = item(w->contentItem(), QStringLiteral("send-suggestion-0"));
        QVERIFY(row);
        QVERIFY(!item(w->contentItem(), QStringLiteral("send-suggestion-1")));
        // Enter in the field takes the first suggestion.
        QMetaObject::invokeMethod(to, "accepted");
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-picked")->isVisible());
        QVERIFY(!find<QQuickItem>(w.get(), "send-suggestions")->isVisible());
        QVERIFY(to->property("text").toString().startsWith(QStringLiteral("es5e6f")));
        QCOMPARE(find<QQuickItem>(w.get(), "send-picked-lines")->property("title").toString(),
                 QStringLiteral("Jonas Berg"));
        // The field's buttons change places: with a contact picked Clear is shown instead of
        // Paste, and after clearing Paste is back.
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
        // The starting method matters: the tag appears for a change of method, so the case needs
        // to begin on another one than Link.
        QCOMPARE(vm->method(), QStringLiteral("murabox"));
        QVERIFY(!tag->isVisible());
        auto* to = find<QQuickItem>(w.get(), "send-recipient");
        to->setProperty("text", QStringLiteral("http://192.0.2.7:3415"));
        QTRY_VERIFY(tag->isVisible());
        QCOMPARE(vm->method(), QStringLiteral("http"));
        QCOMPARE(tag->property("label").toString(), QStringLiteral("Link · HTTP"));
        QCOMPARE(tag->property("accessibleLabel").toString(), QStringLiteral("Link address. Method set to Link."));
        // Marks the tag as a live region, so a screen reader speaks its longer text when the
        // method changes without the user having asked.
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
        // Begins from the present settings at each call, so the changes add up: offline mode is
        // set on top of Tor being on, and the relay is switched off on top of both.
        auto save = [&](auto change) {
            DeskSettings s = c.state().settings;
            change(s);
            return bool(QCoro::waitFor(c.saveSettings(s)));
        };
        QVERIFY(save([](DeskSettings& s) {
            s.payments.linkTor = true;
            s.tor = false;
            s.payments.murabox = true;
        }));
        auto w = show(engine, QStringLiteral("ReceiveScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto visible = [&](const char* name) { return find<QQuickItem>(w.get(), name)->isVisible(); };
        QTRY_VERIFY(visible("rx-tor-off-notice"));
        QVERIFY(!visible("rx-net-blocked") && !visible("rx-murabox-off") && visible("rx-panel-murabox"));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "rx-tor-on"), "clicked");
        // The button on the notice changes the stored setting itself, and the notice goes away
        // because the page follows the settings.
        QTRY_VERIFY(c.state().settings.tor);
        QTRY_VERIFY(!visible("rx-tor-off-notice"));
        // Offline mode blocks receiving, whatever Tor does.
        QVERIFY(save([](DeskSettings& s) { s.advanced = s.advanced.withMode(platform::NetworkMode::offline); }));
        QTRY_VERIFY(visible("rx-net-blocked"));
        QCOMPARE(find<QQuickItem>(w.get(), "rx-net-blocked")->property("title").toString(),
                 QStringLiteral("Offline is on in Advanced."));
        // Just one notice stands at the top, so the offline one has to replace those about Tor and
        // not join them.
        QVERIFY(!visible("rx-tor-notice") && !visible("rx-tor-off-notice"));
        // The relay switched off: its notice stands in for the address panel.
        QVERIFY(save([](DeskSettings& s) { s.payments.murabox = false; }));
        QTRY_VERIFY(visible("rx-murabox-off"));
        QVERIFY(!visible("rx-panel-murabox"));
        w.reset();
        // Undoes all the steps at once, as before was taken ahead of the first change.
        QVERIFY(QCoro::waitFor(c.saveSettings(before)));
    }

    // The message field stops a paste at the byte limit without losing the
    // text around the caret; the amount field lets only digits and signs in.
    void messageAndAmountFieldsFilterTheirEdits() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto* vm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
        QVERIFY(vm);

        auto* message = find<QQuickItem>(w.get(), "send-message");
        QVERIFY(message->property("multiLine").toBool());
        // One byte for each letter, so 250 of the 256 bytes that the field takes are used and 6
        // are free.
        const QString body(250, QLatin1Char('m'));
        message->setProperty("text", body);
        // The field wraps an inner editor. The caret and the paste function belong to that editor,
        // so the case works on it and not on the wrapper.
        auto* edit = message->property("edit").value<QQuickItem*>();
        QVERIFY(edit);
        edit->forceActiveFocus();
        edit->setProperty("cursorPosition", 100);
        QGuiApplication::clipboard()->setText(QStringLiteral("0123456789"));
        QMetaObject::invokeMethod(edit, "paste");
        // Of the ten pasted digits the first six fit: 100 + 6 + 150 = 256. The text after the
        // caret is kept whole and the paste is what gets cut.
        const QString kept = body.left(100) + QStringLiteral("012345") + body.mid(100);
        QCOMPARE(edit->property("text").toString(), kept);
        // The caret stands behind what was really inserted, 100 + 6, and not behind the ten
        // characters that were offered.
        QCOMPARE(edit->property("cursorPosition").toInt(), 106);
        QCOMPARE(vm->property("message").toString(), kept);
        // Full: a typed letter is refused and the caret stays.
        QTest::keyClick(w.get(), 'z');
        QCOMPARE(vm->property("message").toString(), kept);
        QCOMPARE(edit->property("cursorPosition").toInt(), 106);

        auto* amount = find<QQuickItem>(w.get(), "send-amount");
        auto* amountEdit = amount->property("edit").value<QQuickItem*>();
        amountEdit->forceActiveFocus();
        // Typed key by key, so each character passes the filter alone: the letters a and x are
        // refused and the digits and the comma stay.
        for (char ch : std::string("1a2,5x")) QTest::keyClick(w.get(), ch);
        QCOMPARE(amount->property("text").toString(), QStringLiteral("12,5"));
        // A paste is filtered as well: of the space, the digit and the unit only the 3 remains and
        // is added at the caret, turning 12,5 into 12,53 with the caret at 5.
        QGuiApplication::clipboard()->setText(QStringLiteral(" 3 MURA"));
        QMetaObject::invokeMethod(amountEdit, "paste");
        QCOMPARE(vm->property("amount").toString(), QStringLiteral("12,53"));
        QCOMPARE(amountEdit->property("cursorPosition").toInt(), 5);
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
        // The note is percent-encoded from its UTF-8 bytes. At 300 bytes it is longer than the
        // message field would accept, yet it has to be shown whole under the recipient.
        QGuiApplication::clipboard()->setText(QStringLiteral("mura:") + relay +
                                              QStringLiteral("?amount=2&label=Shop&message=") +
                                              QString::fromLatin1(note.toUtf8().toPercentEncoding()));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-paste"), "clicked");
        QTRY_VERIFY(find<QQuickItem>(w.get(), "send-code-claims")->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "send-code-label")->property("text").toString(), QStringLiteral("Shop"));
        QCOMPARE(find<QQuickItem>(w.get(), "send-code-note")->property("text").toString(), note);
        // The note comes from the payee and is only displayed; it must not become the message that
        // goes out with the payment.
        QCOMPARE(find<QQuickItem>(w.get(), "send-message")->property("text").toString(), QString());
        QVERIFY(find<QQuickItem>(w.get(), "send-code-banner")->isVisible());

        // 200 characters with a direction mark in them: 80 shown, all copied.
        const QString text = QString(100, QLatin1Char('a')) + QChar(0x202E) + QString(99, QLatin1Char('b'));
        // showCode is a function of the QML page whose parameters have no declared types, so each
        // argument has to be passed as a QVariant for the call to match.
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "screen"), "showCode", Q_ARG(QVariant, text),
                                  Q_ARG(QVariant, QStringLiteral("qr")), Q_ARG(QVariant, QStringLiteral("d")),
                                  Q_ARG(QVariant, QStringLiteral("t")));
        auto* dialog = w->findChild<QObject*>(QStringLiteral("send-code-dialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The direction mark sits at index 100, after the 80 characters shown, so the preview
        // holds only the letter a. The copy must still contain the mark and what follows it.
        QCOMPARE(find<QQuickItem>(w.get(), "send-code-preview")->property("text").toString(),
                 QString(80, QLatin1Char('a')) + QString::fromUtf8("…"));
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-code-copy"), "clicked");
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QVERIFY(dialog->property("copied").toBool());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-code-ok"), "clicked");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The flag is cleared on closing, so the dialog does not claim a copy the next time it
        // opens with another text.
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
        // The picker's items are reached from the window's content item. The field is searched for
        // after the picker has opened, when its content is there.
        auto* search = item(w->contentItem(), QStringLiteral("contact-picker-search"));
        QVERIFY(search && search->isVisible());
        search->setProperty("text", QStringLiteral("zebra"));
        QTRY_VERIFY(item(w->contentItem(), QStringLiteral("contact-picker-no-match"))->isVisible());
        search->setProperty("text", QStringLiteral("northwind"));
        QTRY_VERIFY(item(w->contentItem(), QStringLiteral("contact-pick-0")));
        // Waits for the second row to go: the list may still be narrowing when the first row is
        // already there.
        QTRY_VERIFY(!item(w->contentItem(), QStringLiteral("contact-pick-1")));
        // Enter in the search field takes the first match, which is the only one left, so the
        // expected address is certain.
        QMetaObject::invokeMethod(search, "accepted");
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(find<QQuickItem>(w.get(), "send-recipient")->property("text").toString(),
                 QStringLiteral("es6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b@relay.northwind.example"));
    }

    // A text that is no slate is refused on the page with a titled error; the step runs from the
    // page's own field and button and not through the model.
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

    // Shows a signed response as an animated QR code on one page and feeds a single part of it to
    // the finalize page, which has to ask for the rest and not report an error.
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
        // Parts are numbered from 0, so the presence of part 2 means that all three have been made
        // and part 0 can be read.
        QTRY_VERIFY(item(find<QQuickItem>(w.get(), "import-response-qr"), "import-response-qr-part-2"));
        const QString first = item(find<QQuickItem>(w.get(), "import-response-qr"), "import-response-qr-part-0")
                                  ->property("text")
                                  .toString();
        QVERIFY(first.startsWith(QLatin1String("UR:MURA-SLATE/1-3/")));
        auto* frame = find<QQuickItem>(w.get(), "import-response-qr-frame");
        // The animation is already running, so any of the three labels may be showing; the case
        // asks only that it is a valid one and that it changes.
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
        // An incomplete set is progress and not a failure, so the error panel has to stay hidden.
        QVERIFY(!find<QQuickItem>(f.get(), "finalize-error")->isVisible());
    }

    // The receive page's panels: the relay with its switch, the other ways
    // beside it (7 : 5) on a wide window, under it on a narrow one.
    void receivePanelsAndTheirColumns() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        DeskController& c = *stage().controller;
        const DeskSettings before = c.state().settings;
        DeskSettings s = before;
        s.payments.murabox = true;
        s.payments.linkHttp = true;
        s.tor = false;
        QVERIFY(QCoro::waitFor(c.saveSettings(s)));
        // Started after the settings are saved, since the listener and its panel depend on HTTP
        // being allowed there.
        QVERIFY(QCoro::waitFor(c.setHttp(true)));
        auto w = show(engine, QStringLiteral("ReceiveScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        w->resize(1400, 900);
        QTRY_VERIFY(find<QQuickItem>(w.get(), "rx-panel-http")->isVisible());
        auto* relay = find<QQuickItem>(w.get(), "rx-panel-murabox");
        auto* others = find<QQuickItem>(w.get(), "receive-link");
        QTRY_VERIFY(relay->isVisible() && others->isVisible());
        // 7 : 5 is 1.4, so panels 700 and 500 wide would match exactly; the 0.02 leaves room for
        // rounding to whole pixels.
        QTRY_VERIFY(std::abs(relay->width() / others->width() - 7.0 / 5.0) < 0.02);
        // Compared in scene coordinates because the two panels may have different parents, whose
        // own y values could not be compared.
        QVERIFY(std::abs(relay->mapToScene({0, 0}).y() - others->mapToScene({0, 0}).y()) < 1);
        // The relay switch, named for assistive technology.
        auto* sw = find<QQuickItem>(w.get(), "rx-switch-murabox");
        QTRY_VERIFY(sw->isVisible());
        QCOMPARE(sw->property("accessibleLabel").toString(), QStringLiteral("Murabox address, receiving"));
        QCOMPARE(find<QQuickItem>(w.get(), "rx-strip")->property("visible").toBool(), true);
        // The relay address stays inside its box beside the QR code in the wide layout.
        w->resize(1260, 900);
        auto* address = find<QQuickItem>(w.get(), "receive-murabox-address");
        QTRY_VERIFY(address->isVisible());
        QTRY_VERIFY(relay->width() > others->width());
        int texts = 0;
        for (QQuickItem* t : address->findChildren<QQuickItem*>()) {
            // Counts only visible text editors, known by class name because the class is private
            // to Qt Quick.
            if (!t->inherits("QQuickTextEdit") || !t->isVisible()) continue;
            ++texts;
            QVERIFY2(t->property("contentWidth").toDouble() <= t->width() + 0.5, "the address runs past its box");
            QVERIFY(t->mapToItem(address, {t->width(), 0}).x() <= address->width());
        }
        // Exactly one text has to have been measured; without this check the loop would pass even
        // if it had found nothing to measure.
        QCOMPARE(texts, 1);
        // Narrow: one column, the other ways under the relay.
        w->resize(900, 900);
        // In one column the second panel begins below the lower edge of the first, and by the next
        // check both have the same width.
        QTRY_VERIFY(others->mapToScene({0, 0}).y() > relay->mapToScene({0, 0}).y() + relay->height());
        QTRY_VERIFY(std::abs(relay->width() - others->width()) < 1);
        // Local only: no reach notice; from the internet: the notice of the
        // wallet's reach (the demonstration's port is closed).
        auto* reach = find<QQuickItem>(w.get(), "rx-http-reach");
        QVERIFY(!reach->isVisible());
        // Taken from the present state, so Link over HTTP stays on and only public mode is added.
        DeskSettings open = c.state().settings;
        open.publicMode = true;
        QVERIFY(QCoro::waitFor(c.saveSettings(open)));
        QTRY_VERIFY(reach->isVisible());
        QTRY_COMPARE(reach->property("result").toString(), QStringLiteral("closed"));
        auto* recheck = item(reach, QStringLiteral("http-reach-recheck"));
        QVERIFY(recheck && recheck->isVisible());
        QCOMPARE(recheck->property("text").toString(), QStringLiteral("Check again"));
        w.reset();
        QVERIFY(QCoro::waitFor(c.setHttp(false)));
        QVERIFY(QCoro::waitFor(c.saveSettings(before)));
    }

    // A request file opens its review; approving asks for the password and
    // shows the saved answer.
    void requestFileReviewThroughThePage() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        QVERIFY(setInvoices(true));
        auto w = show(engine, QStringLiteral("ImportTxScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto* vm = qvariant_cast<transfer::SlateStepModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
        QCoro::waitFor(vm->runFile(QStringLiteral("/home/ana/Downloads/request_0042.slate")));
        QTRY_VERIFY(find<QQuickItem>(w.get(), "import-request")->isVisible());
        QVERIFY(item(w->contentItem(), QStringLiteral("desk-request-file-warn"))->isVisible());
        auto* approve = item(w->contentItem(), QStringLiteral("desk-request-file-approve"));
        QVERIFY(approve && approve->isVisible());
        QMetaObject::invokeMethod(approve, "clicked");
        auto* dialog = w->findChild<QObject*>(QStringLiteral("desk-request-file-dialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The password goes to the model directly while the dialog is open. The dialog then has to
        // close by itself, because the request has been answered.
        QCoro::waitFor(vm->payRequestTask(QStringLiteral("pw")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_VERIFY(find<QQuickItem>(w.get(), "import-done")->isVisible());
        QCOMPARE(find<QQuickItem>(w.get(), "import-done-title")->property("text").toString(),
                 QStringLiteral("Answer saved"));
        QCOMPARE(find<QQuickItem>(w.get(), "import-another")->property("text").toString(),
                 QStringLiteral("Open another file"));
        w.reset();
        QVERIFY(setInvoices(false));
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
        // The demonstration writes no file: the row names its own.
        QCOMPARE(find<QQuickItem>(w.get(), "import-response-name")->property("text").toString(),
                 QStringLiteral("invoice_0042.response.slate"));
        // There is no folder to name because no file was written, so the row shows the file name
        // alone.
        QCOMPARE(find<QQuickItem>(w.get(), "import-response-folder")->property("text").toString(), QString());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "import-another"), "clicked");
        QTRY_VERIFY(find<QQuickItem>(w.get(), "import-drop")->isVisible());

        // Opened beside the import page, which stays alive: its model is used once more at the end
        // to sign another file.
        auto f = show(engine, QStringLiteral("FinalizeScreen"));
        QVERIFY(f && QTest::qWaitForWindowExposed(f.get()));
        auto* fin = qvariant_cast<transfer::SlateStepModel*>(find<QQuickItem>(f.get(), "screen")->property("model"));
        // Watches the toast signal from before the first run, so no toast of these steps can be
        // missed.
        QSignalSpy toasts(stage().desk.get(), &DeskQml::toastRequested);
        QCoro::waitFor(fin->runFile(QStringLiteral("/home/ana/offline.response")));
        QTRY_VERIFY(find<QQuickItem>(f.get(), "finalize-error")->isVisible());
        QCOMPARE(find<QQuickItem>(f.get(), "finalize-error")->property("title").toString(),
                 QStringLiteral("Not posted"));
        QVERIFY(find<QQuickItem>(f.get(), "finalize-retry")->isVisible());
        // The outcome is already on the page at this point, so a toast for the failed posting
        // would have been counted.
        QCOMPARE(toasts.size(), 0);
        // A finalized payment: the window's toast says it went out; signing a file says nothing.
        QCoro::waitFor(fin->runFile(QStringLiteral("/home/ana/payment.response")));
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.front().at(0).toString(), QStringLiteral("Payment posted"));
        QCOMPARE(toasts.front().at(1).toInt(), 1);  // the ok tone
        QCoro::waitFor(vm->runFile(QStringLiteral("/home/ana/Downloads/payment.tx")));
        // A toast that must not come cannot be waited for, so the case allows a short time before
        // it counts again; the import page signs its file without one.
        QTest::qWait(50);
        QCOMPARE(toasts.size(), 1);
    }

    // Plain HTTP to another computer: the consent dialog comes before the
    // review; anything but "Send anyway" ends the review with the form kept.
    void plainHttpConsentBeforeTheReview() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        DeskController& c = *stage().controller;
        const DeskSettings before = c.state().settings;
        DeskSettings s = before;
        s.payments.linkHttp = true;
        s.tor = false;
        QVERIFY(QCoro::waitFor(c.saveSettings(s)));
        auto w = show(engine, QStringLiteral("SendScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto* vm = qvariant_cast<transfer::SendModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
        vm->setMethod(QStringLiteral("http"));
        vm->setRecipient(QStringLiteral("http://192.0.2.10:3415"), true);
        vm->setAmount(QStringLiteral("1"));
        // Both dialogs exist from the start, closed, so they can be looked up once and followed
        // through both rounds.
        auto* consent = w->findChild<QObject*>(QStringLiteral("send-plain-http-dialog"));
        auto* review = w->findChild<QObject*>(QStringLiteral("send-review-dialog"));
        QVERIFY(consent && review);
        QCOMPARE(consent->property("title").toString(), QStringLiteral("Not encrypted. Send anyway?"));

        QCoro::waitFor(vm->reviewTask());
        QTRY_VERIFY(consent->property("visible").toBool());
        QVERIFY(!review->property("visible").toBool());
        // Waits until the dialog is fully open before pressing its button, since visible can
        // already be true while it is still opening.
        QTRY_VERIFY(consent->property("opened").toBool());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-plain-http-cancel"), "clicked");
        QTRY_VERIFY(!consent->property("visible").toBool());
        QVERIFY(!vm->review()->active());
        QVERIFY(!review->property("visible").toBool());
        // Declining ends only the review; the address stays in the form, so the payment can be
        // changed or tried again.
        QCOMPARE(vm->recipient(), QStringLiteral("http://192.0.2.10:3415"));

        // Asking for the review again brings the question back, so a refusal is not remembered as
        // an answer.
        QCoro::waitFor(vm->reviewTask());
        QTRY_VERIFY(consent->property("opened").toBool());
        QMetaObject::invokeMethod(find<QQuickItem>(w.get(), "send-plain-http-confirm"), "clicked");
        QTRY_VERIFY(review->property("visible").toBool());
        QVERIFY(!consent->property("visible").toBool());
        // Only now is the review on screen: shown becomes true after the consent, which separates
        // it from a review still waiting for the answer.
        QVERIFY(vm->review()->shown());
        vm->cancelReview();
        QTRY_VERIFY(!review->property("visible").toBool());
        w.reset();
        QVERIFY(QCoro::waitFor(c.saveSettings(before)));
    }

    // The request's slate id folds out under its own title only while
    // technical details are switched on.
    void requestFileSlateIdFold() {
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, false);
        QVERIFY(setInvoices(true));
        auto w = show(engine, QStringLiteral("ImportTxScreen"));
        QVERIFY(w && QTest::qWaitForWindowExposed(w.get()));
        auto* vm = qvariant_cast<transfer::SlateStepModel*>(find<QQuickItem>(w.get(), "screen")->property("model"));
        QCoro::waitFor(vm->runFile(QStringLiteral("/home/ana/Downloads/request_0042.slate")));
        QTRY_VERIFY(find<QQuickItem>(w.get(), "import-request")->isVisible());
        auto* fold = item(w->contentItem(), QStringLiteral("desk-request-file-advanced"));
        QVERIFY(fold);
        // The fold is part of the review from the start and merely hidden, so switching technical
        // details on shows it without reading the file again.
        QVERIFY(!fold->isVisible());
        QVERIFY(setTechnicalDetails(true));
        QTRY_VERIFY(fold->isVisible());
        QCOMPARE(fold->property("title").toString(), QStringLiteral("Address and expiry"));
        // Checked first, because two empty texts would also compare equal on the next line.
        QVERIFY(!vm->requestSlateId().isEmpty());
        QCOMPARE(item(w->contentItem(), QStringLiteral("desk-request-file-slate-id"))->property("text").toString(),
                 vm->requestSlateId());
        QVERIFY(setTechnicalDetails(false));
        w.reset();
        QVERIFY(setInvoices(false));
    }
};

// Chooses between three ways to run: the picture run, a single page named by an environment
// variable, and the test cases when neither is asked for. The application object is made first, as
// fonts, windows and the clipboard need it.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype shot = args.indexOf(QStringLiteral("--shot"));
    // Index 0 is the program itself and a missing option gives -1, so both are ruled out by > 0.
    // The second test makes sure that a directory follows; without one the picture run is not
    // chosen.
    if (shot > 0 && shot + 1 < args.size()) {
        const qsizetype t = args.indexOf(QStringLiteral("--theme"));
        // Dark unless "light" follows --theme, so a missing or unknown value also means dark. For
        // "prog --shot out --theme light", shot is 1 and t is 3, args[4] is "light" and dark
        // becomes false.
        const bool dark = !(t > 0 && t + 1 < args.size() && args[t + 1] == QLatin1String("light"));
        return shoot(args[shot + 1], dark);
    }
    if (qEnvironmentVariableIsSet("KORVO_PROBE_TYPE")) {
        stage().start();
        QQmlEngine& engine = *stage().engine;
        setTheme(engine, true);
        // Shows the page named in the variable, in the dark theme, and exits at once: 0 when a
        // window could be made, 1 when not. No test case runs and no picture is written.
        auto w = show(engine, qEnvironmentVariable("KORVO_PROBE_TYPE"));
        return w ? 0 : 1;
    }
    TransferScreensTest test;
    // The arguments are handed on, so the usual Qt Test options work, such as naming a single case
    // to run. The result is the number of failed cases, and 0 means success.
    return QTest::qExec(&test, argc, argv);
}

#include "transfer_screens_test.moc"
