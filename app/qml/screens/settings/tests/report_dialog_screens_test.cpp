// The problem report dialog over the demonstration wallet: opened over a
// window as the shell opens it, in both themes, failing on any QML warning;
// its report built from a fixed log and moment so its pictures stay the
// same. With --shot it writes one image instead:
// report_dialog_screens_test --shot <report|report-preview> <dark|light> <file>
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QtTest>

#include "report_problem.hpp"
#include "support/settled_grab.hpp"
#include "wallet_screens_harness.hpp"

// Opens the report dialog over the phrase settings page and checks its fields, its buttons and the
// mark on an empty description. The tests and --shot share showDialog, which puts the fixed
// services in place, shows the page, creates the dialog and waits for each stage to be visible.
// One harness serves all the tests, so init resets the route and empties the warning list that
// cleanup then checks.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)

using namespace korvo::app;
using korvo::app::desk::DeskRoute;
using korvo::app::desk::wallet::testing::qmlWarnings;
using korvo::app::desk::wallet::testing::ScreensHarness;

namespace {

// Both coroutines finish at once with success and drop their arguments, so the dialog reaches its
// saved state while nothing is sent or written by the outlet.
class SavingOutlet : public platform::FeedbackOutlet {
  public:
    QCoro::Task<std::expected<QString, platform::FeedbackSendError>> post(QUrl, platform::SupportReport) override {
        co_return QString();
    }
    QCoro::Task<std::expected<bool, QString>> save(QString, QString, QString) override { co_return true; }
};

// Called first in showDialog, so the services are in place before the page and the dialog exist.
void fixedServices() {
    desk::ReportServices s;
    s.logFiles = [] { return std::vector<platform::LogFileInfo>{}; };
    s.logTail = [](qint64) {
        return QStringLiteral(
            "2026-10-24T09:00:00.000Z INFO app.desk: root view shown\n"
            "2026-10-24T09:00:02.114Z INFO app.desk: wallet opened\n"
            "2026-10-24T09:00:03.520Z WARN app.node: the node answered slowly\n");
    };
    // With no address the form test finds the send button disabled.
    s.url = [] { return std::optional<QUrl>(); };
    s.outlet = std::make_shared<SavingOutlet>();
    s.platform = [] { return QStringLiteral("linux 6.1.0"); };
    s.version = [] { return QStringLiteral("26.10.24 (e6dde8c)"); };
    s.now = [] { return QDateTime(QDate(2026, 10, 24), QTime(9, 5)); };
    s.previewDelayMs = 0;
    desk::setReportServices(std::move(s));
}

// Depth first, the first match wins. isVisible() also takes the ancestors into account, so a null
// result means "not shown" as well as "not there", and the waits below rely on that.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* found = findIn(c, name)) return found;
    return nullptr;
}
QQuickItem* find(QQuickWindow* w, const QString& name) { return findIn(w->contentItem(), name); }

// The window owns its content item, which owns the dialog through setParent, so the dialog pointer
// is good only while the window lives.
struct Shown {
    std::unique_ptr<QQuickWindow> window;
    QObject* dialog{nullptr};
};

/// The dialog over the settings page, opened; with `preview` the "What is
/// sent" block opened and the report saved.
std::optional<Shown> showDialog(ScreensHarness& h, bool dark, bool preview) {
    fixedServices();
    Shown s;
    s.window = h.show(QStringLiteral("Settings/SettingsPhraseScreen"), QSize(1400, 1000), dark);
    if (!s.window) return std::nullopt;
    QQuickWindow* w = s.window.get();
    QQmlComponent component(h.engine.get(),
                            QUrl(QStringLiteral("qrc:/qt/qml/Korvo/Screens/Settings/ReportProblemDialog.qml")));
    // The QML parent has to be given at creation, as it places the dialog in the window; the
    // setParent below is separate and settles who deletes it.
    s.dialog = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject*>(w->contentItem())}});
    // A missing or broken QML file ends here, with the component's errors in the log.
    if (!s.dialog) {
        qWarning().noquote() << component.errorString();
        return std::nullopt;
    }
    s.dialog->setParent(w->contentItem());
    QMetaObject::invokeMethod(s.dialog, "open");
    if (!QTest::qWaitFor([&] { return s.dialog->property("opened").toBool(); }, 20000)) return std::nullopt;
    if (!QTest::qWaitFor([&] { return find(w, QStringLiteral("report-off")) != nullptr; }, 20000)) return std::nullopt;
    if (!preview) return s;
    QQuickItem* block = find(w, QStringLiteral("report-sent-what"));
    if (!block) return std::nullopt;
    // The block is opened through its property, with no click, and its content is then waited for.
    block->setProperty("_open", true);
    if (!QTest::qWaitFor([&] { return find(w, QStringLiteral("report-preview")) != nullptr; }, 20000))
        return std::nullopt;
    QQuickItem* save = find(w, QStringLiteral("report-save"));
    // Emitting clicked directly skips the mouse, so it does not matter whether the button is
    // scrolled into view.
    if (!save || !QMetaObject::invokeMethod(save, "clicked")) return std::nullopt;
    if (!QTest::qWaitFor([&] { return find(w, QStringLiteral("report-saved")) != nullptr; }, 20000))
        return std::nullopt;
    return s;
}

}  // namespace

class ReportDialogScreensTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ScreensHarness> h;

  private slots:
    void initTestCase() {
        qmlWarnings();
        h = std::make_unique<ScreensHarness>();
    }
    void init() {
        qmlWarnings().clear();
        h->nav->reset(DeskRoute::settingsPhrase);
    }
    // Runs after the test function has returned and its window is gone, so warnings raised while
    // the page is torn down count too.
    void cleanup() { QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join('\n'))); }

    void theFormAndItsPreviewLoad_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("preview");
        // Four rows: "dark", "dark preview", "light" and "light preview".
        for (bool dark : {true, false})
            for (bool preview : {false, true})
                QTest::addRow("%s%s", dark ? "dark" : "light", preview ? " preview" : "") << dark << preview;
    }
    void theFormAndItsPreviewLoad() {
        QFETCH(bool, dark);
        QFETCH(bool, preview);
        auto shown = showDialog(*h, dark, preview);
        QVERIFY(shown);
        QQuickWindow* w = shown->window.get();
        // No feedback address: sending is off, saving is not.
        QVERIFY(!find(w, QStringLiteral("report-send"))->isEnabled());
        QVERIFY(find(w, QStringLiteral("report-save"))->isEnabled());
        // The fields must be there with the preview open as well as without it.
        for (const char* name :
             {"report-what", "report-contact", "report-attach", "report-save", "report-send", "report-cancel"}) {
            QQuickItem* item = find(w, QLatin1String(name));
            QVERIFY2(item, name);
        }
    }

    void anEmptyDescriptionIsMarkedAtSend() {
        auto shown = showDialog(*h, true, false);
        QVERIFY(shown);
        auto* model = shown->dialog->findChild<desk::ReportProblemModel*>();
        QVERIFY(model);
        // The send button is disabled without an address, so the model is called directly.
        model->send();
        QCOMPARE(model->descriptionError(), QStringLiteral("Describe what happened."));
        // The error text is there as soon as send() returns, while the field's mark is given time
        // to follow.
        QTRY_VERIFY(find(shown->window.get(), QStringLiteral("report-what"))->property("error").toBool());
    }
};

int main(int argc, char** argv) {
    // Five arguments are the program, --shot and its three values. The exit code is 2 for an
    // unknown picture name, 1 when the dialog or the image fails and 0 when it is written.
    if (argc == 5 && QByteArray(argv[1]) == "--shot") {
        QGuiApplication app(argc, argv);
        const QByteArray shot = argv[2];
        if (shot != "report" && shot != "report-preview") return 2;
        // Declared after the application and before the window, so the window goes first, then the
        // engine, then the application.
        ScreensHarness h;
        h.nav->reset(DeskRoute::settingsPhrase);
        // Any theme word other than "dark" gives light.
        auto shown = showDialog(h, QByteArray(argv[3]) == "dark", shot == "report-preview");
        if (!shown) return 1;
        return korvo::app::testing::saveExpected(shown->window.get(), QString::fromLocal8Bit(argv[4])) ? 0 : 1;
    }
    QGuiApplication app(argc, argv);
    ReportDialogScreensTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "report_dialog_screens_test.moc"
