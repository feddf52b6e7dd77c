// The keyboard script, run on a real X display (a private Xvfb): Esc closes a
// closable dialog and not another, Enter walks form fields in reading order and
// submits after the last, a multi-line field keeps Enter and stays out of the
// order, Ctrl+Enter submits, focus rings show on the focused control only.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "gallery.hpp"

namespace {
QStringList g_warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg) g_warnings.append(msg);
}
}  // namespace

class DesignKeyboardTest : public QObject {
    Q_OBJECT
    QQmlApplicationEngine m_engine;
    QQuickWindow* m_window = nullptr;

    QObject* find(const char* name) {
        QObject* o = m_window->findChild<QObject*>(QString::fromLatin1(name));
        if (!o) qWarning("no %s", name);
        return o;
    }
    QQuickItem* item(const char* name) { return qobject_cast<QQuickItem*>(find(name)); }
    bool focused(const char* name) {
        QQuickItem* f = m_window->activeFocusItem();
        for (; f; f = f->parentItem())
            if (f->objectName() == QLatin1String(name)) return true;
        return false;
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(m_window, Qt::Key(k), m); }
    void type(const char* s) {
        for (; *s; ++s) QTest::keyClick(m_window, *s);
    }
    void openFormDialog() {
        QObject* d = find("form-dialog");
        QMetaObject::invokeMethod(d, "open");
        QTRY_VERIFY(d->property("opened").toBool());
    }
    bool ringShown(QQuickItem* control) {
        const auto rings = control->findChildren<QQuickItem*>(QStringLiteral("focus-ring"));
        for (QQuickItem* r : rings)
            if (r->isVisible()) return true;
        return false;
    }

  private slots:
    void initTestCase() {
        qInstallMessageHandler(collect);
        GalleryOptions opt;
        opt.page = QStringLiteral("KeyboardFixture");
        opt.reducedMotion = true;
        m_window = loadGalleryPage(m_engine, opt);
        QVERIFY(m_window);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }
    void cleanupTestCase() { QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n'))); }

    void escClosesClosableDialogAtOnce() {
        openFormDialog();
        // No click: the dialog answers Esc as soon as it shows.
        key(Qt::Key_Escape);
        QTRY_VERIFY(!find("form-dialog")->property("visible").toBool());
    }

    void escLeavesFixedDialogOpen() {
        QObject* d = find("fixed-dialog");
        QMetaObject::invokeMethod(d, "open");
        QTRY_VERIFY(d->property("opened").toBool());
        key(Qt::Key_Escape);
        // Esc is handled while the key event is delivered: nothing to wait for.
        QVERIFY(d->property("visible").toBool());
        QCOMPARE(d->property("closePolicy").toInt(), 0);
        QMetaObject::invokeMethod(d, "close");
        QTRY_VERIFY(!d->property("visible").toBool());
    }

    void enterWalksReadingOrderAndSubmits() {
        openFormDialog();
        const int before = m_window->property("submits").toInt();
        item("field-first")->forceActiveFocus();
        QTRY_VERIFY(focused("field-first"));
        type("ab");
        key(Qt::Key_Return);
        QTRY_VERIFY(focused("field-second"));  // beside the first, though declared last
        QCOMPARE(find("field-first")->property("text").toString(), QString("ab"));
        key(Qt::Key_Return);
        QTRY_VERIFY(focused("field-third"));  // the 3-line note is skipped
        QCOMPARE(m_window->property("submits").toInt(), before);
        key(Qt::Key_Enter);  // the keypad's Enter as well
        QTRY_COMPARE(m_window->property("submits").toInt(), before + 1);
    }

    void multiLineKeepsEnter() {
        QVERIFY(find("form-dialog")->property("visible").toBool());
        const int before = m_window->property("submits").toInt();
        item("field-note")->forceActiveFocus();
        QTRY_VERIFY(focused("field-note"));
        type("one");
        key(Qt::Key_Return);
        type("two");
        QCOMPARE(find("field-note")->property("text").toString(), QString("one\ntwo"));
        QVERIFY(focused("field-note"));
        QCOMPARE(m_window->property("submits").toInt(), before);
        // Ctrl+Enter submits from the multi-line field too.
        key(Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(m_window->property("submits").toInt(), before + 1);
    }

    void ctrlEnterSubmitsFromAnyField() {
        const int before = m_window->property("submits").toInt();
        item("field-first")->forceActiveFocus();
        QTRY_VERIFY(focused("field-first"));
        key(Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(m_window->property("submits").toInt(), before + 1);
        QVERIFY(focused("field-first"));  // submitting does not move focus
        key(Qt::Key_Escape);
        QTRY_VERIFY(!find("form-dialog")->property("visible").toBool());
    }

    // The eye is out of Tab's way: the key in the field reveals and hides,
    // and the eye's tooltip names it.
    void ctrlShiftPRevealsAPasswordInItsField() {
        openFormDialog();
        QObject* field = find("field-second");
        item("field-second")->forceActiveFocus();
        QTRY_VERIFY(focused("field-second"));
        type("pw");
        QVERIFY(!field->property("revealed").toBool());
        QObject* eye = field->findChild<QObject*>(QStringLiteral("password-reveal"));
        QVERIFY(eye);
        QVERIFY2(eye->property("label").toString().endsWith(QStringLiteral(" (Ctrl+Shift+P)")),
                 qPrintable(eye->property("label").toString()));
        key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(field->property("revealed").toBool());
        QCOMPARE(field->property("text").toString(), QString("pw"));  // no letter typed, focus kept
        QVERIFY(focused("field-second"));
        key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!field->property("revealed").toBool());
        key(Qt::Key_Escape);
        QTRY_VERIFY(!find("form-dialog")->property("visible").toBool());
    }

    void focusRingsFollowTab() {
        QQuickItem* open = item("open-closable");
        QQuickItem* fixed = item("open-fixed");
        QQuickItem* sw = item("switch");
        open->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(ringShown(open));
        QVERIFY(!ringShown(fixed));
        key(Qt::Key_Tab);
        QTRY_VERIFY(ringShown(fixed));
        QVERIFY(!ringShown(open));
        key(Qt::Key_Tab);
        QTRY_VERIFY(ringShown(sw));
        QVERIFY(!ringShown(fixed));
    }

    // A focused checkbox takes the activate keys: Enter (either one) as well as Space.
    void enterAndSpaceToggleAFocusedCheckbox() {
        QQuickItem* box = item("checkbox");
        box->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused("checkbox"));
        QVERIFY(!m_window->property("checked").toBool());
        key(Qt::Key_Return);
        QVERIFY(m_window->property("checked").toBool());
        key(Qt::Key_Enter);
        QVERIFY(!m_window->property("checked").toBool());
        key(Qt::Key_Space);
        QVERIFY(m_window->property("checked").toBool());
    }
};

QTEST_MAIN(DesignKeyboardTest)
#include "design_keyboard_test.moc"
