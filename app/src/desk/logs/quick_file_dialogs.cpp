#include "quick_file_dialogs.hpp"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>

#include <memory>

#include <coroutine>
#include <utility>

#include "log/app_log.hpp"

namespace korvo::app::desk {

namespace {

const QString kTag = QStringLiteral("files");

/// The application's own chooser, in its theme and with a path field; its
/// texts from the catalogue.
constexpr const char* kChooserQml = R"(import Korvo.Design
import Korvo.L10n
DeskFileChooser {
    homeLabel: L10n.fileChooserHome()
    upLabel: L10n.fileChooserUp()
    pathLabel: L10n.fileChooserPath()
    openLabel: L10n.fileChooserOpen()
    saveLabel: L10n.commonSave()
    cancelLabel: L10n.commonCancel()
}
)";

/// The one answer of a dialog and the coroutine that waits for it.
struct Answer {
    bool done{false};
    std::optional<QString> path;
    std::coroutine_handle<> waiter;
    void finish(std::optional<QString> p) {
        if (done) return;
        done = true;
        path = std::move(p);
        if (auto w = std::exchange(waiter, {})) w.resume();
    }
};

struct AnswerAwaiter {
    std::shared_ptr<Answer> answer;
    bool await_ready() const noexcept { return answer->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { answer->waiter = h; }
    std::optional<QString> await_resume() const { return answer->path; }
};

/// Turns a dialog's accepted or rejected into its answer; a dialog destroyed
/// before it answered counts as cancelled.
class DialogAnswer : public QObject {
    Q_OBJECT
  public:
    DialogAnswer(QObject* dialog, std::shared_ptr<Answer> answer)
        : QObject(dialog), dialog_(dialog), answer_(std::move(answer)) {
        connect(dialog, SIGNAL(accepted()), this, SLOT(onAccepted()));
        connect(dialog, SIGNAL(rejected()), this, SLOT(onRejected()));
        std::shared_ptr<Answer> a = answer_;
        connect(dialog, &QObject::destroyed, [a] { a->finish(std::nullopt); });
    }

  private slots:
    void onAccepted() {
        const QUrl url = dialog_ ? dialog_->property("selectedFile").toUrl() : QUrl();
        answer_->finish(url.isEmpty() ? std::nullopt : std::optional<QString>(QuickFileDialogs::pathOf(url)));
    }
    void onRejected() { answer_->finish(std::nullopt); }

  private:
    QPointer<QObject> dialog_;
    std::shared_ptr<Answer> answer_;
};

}  // namespace

QString QuickFileDialogs::pathOf(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.toString(); }

QuickFileDialogs::DialogFactory QuickFileDialogs::quickDialogs(QQmlEngine* engine, std::function<QWindow*()> parent) {
    QPointer<QQmlEngine> e = engine;
    return [e, parent]() -> QObject* {
        if (!e) return nullptr;
        QQmlComponent component(e.data());
        component.setData(kChooserQml, QUrl(QStringLiteral("qrc:/desk/FileChooser.qml")));
        QObject* dialog = component.create();
        if (!dialog) {
            platform::logWarn(kTag, QStringLiteral("file dialog not made: ") + component.errorString());
            return nullptr;
        }
        QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
        dialog->setProperty("homeFolder", QDir::homePath());
        if (QWindow* w = parent ? parent() : nullptr) dialog->setProperty("parentWindow", QVariant::fromValue(w));
        return dialog;
    };
}

QCoro::Task<std::optional<QString>> QuickFileDialogs::ask(QObject* dialog) {
    QPointer<QObject> kept = dialog;
    auto answer = std::make_shared<Answer>();
    new DialogAnswer(dialog, answer);
    QMetaObject::invokeMethod(dialog, "open");
    AnswerAwaiter answering{answer};
    std::optional<QString> answered = co_await answering;
    if (kept) kept->deleteLater();
    co_return answered;
}

QCoro::Task<std::optional<QString>> QuickFileDialogs::open(QString title, QStringList extensions) {
    QObject* dialog = make_ ? make_() : nullptr;
    if (!dialog) co_return std::optional<QString>();
    dialog->setProperty("title", title);
    dialog->setProperty("fileMode", kOpenFile);
    QStringList filters;
    for (const QString& ext : extensions) filters << QStringLiteral("*.") + ext;
    if (!filters.isEmpty()) dialog->setProperty("nameFilters", filters);
    auto asking = ask(dialog);
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<QString>> QuickFileDialogs::save(QString title, QString name) {
    QObject* dialog = make_ ? make_() : nullptr;
    if (!dialog) co_return std::optional<QString>();
    dialog->setProperty("title", title);
    dialog->setProperty("fileMode", kSaveFile);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir(folder).filePath(name)));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) dialog->setProperty("nameFilters", QStringList{QStringLiteral("*") + name.mid(dot)});
    auto asking = ask(dialog);
    co_return co_await std::move(asking);
}

SystemDeskFiles::Chooser QuickFileDialogs::slateChooser() {
    return [this](QString title) { return open(std::move(title), {}); };
}

SystemDeskHistoryFiles::OpenChooser QuickFileDialogs::openChooser() {
    return [this](QString title, QStringList extensions) { return open(std::move(title), std::move(extensions)); };
}

SystemDeskHistoryFiles::SaveChooser QuickFileDialogs::saveChooser() {
    return [this](QString title, QString name) { return save(std::move(title), std::move(name)); };
}

}  // namespace korvo::app::desk

#include "quick_file_dialogs.moc"
