#include "quick_file_dialogs.hpp"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>

#include <memory>

#include <coroutine>
#include <utility>

#include "desk_qml.hpp"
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

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

}  // namespace

/// One pattern of a portal's filter: kind 0 is a glob.
struct PortalGlob {
    uint kind{0};
    QString pattern;
};
/// A portal's filter: a name and its patterns, `(sa(us))`.
struct PortalFilter {
    QString name;
    QList<PortalGlob> globs;
};

QDBusArgument& operator<<(QDBusArgument& a, const PortalGlob& g) {
    a.beginStructure();
    a << g.kind << g.pattern;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, PortalGlob& g) {
    a.beginStructure();
    a >> g.kind >> g.pattern;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const PortalFilter& f) {
    a.beginStructure();
    a << f.name << f.globs;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, PortalFilter& f) {
    a.beginStructure();
    a >> f.name >> f.globs;
    a.endStructure();
    return a;
}

namespace {

/// The desktop portal's file chooser in the shape of Qt Quick's FileDialog:
/// `open` asks the portal, its Response on the request is the answer. A
/// portal that refuses the question, or a request that ends without a file,
/// counts as cancelled.
class PortalDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title MEMBER title_)
    Q_PROPERTY(int fileMode MEMBER fileMode_)
    Q_PROPERTY(QStringList nameFilters MEMBER nameFilters_)
    Q_PROPERTY(QUrl selectedFile MEMBER selectedFile_)
    Q_PROPERTY(QUrl currentFolder MEMBER currentFolder_)
    Q_PROPERTY(QWindow* parentWindow READ parentWindow WRITE setParentWindow)
  public:
    explicit PortalDialog(QDBusConnection bus) : bus_(std::move(bus)) {
        static const bool registered = [] {
            qDBusRegisterMetaType<PortalGlob>();
            qDBusRegisterMetaType<QList<PortalGlob>>();
            qDBusRegisterMetaType<PortalFilter>();
            qDBusRegisterMetaType<QList<PortalFilter>>();
            return true;
        }();
        Q_UNUSED(registered);
    }
    QWindow* parentWindow() const { return parentWindow_; }
    void setParentWindow(QWindow* w) { parentWindow_ = w; }

    Q_INVOKABLE void open() {
        static int asked = 0;
        const QString token = QStringLiteral("korvo%1").arg(++asked);
        // The portal answers on a request path made of the caller's bus
        // name and the token; listening before asking misses no answer.
        QString caller = bus_.baseService().mid(1);
        caller.replace(QLatin1Char('.'), QLatin1Char('_'));
        listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(caller, token));
        QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("modal"), true}};
        if (!nameFilters_.isEmpty()) {
            QList<PortalFilter> filters;
            PortalFilter all{nameFilters_.join(QLatin1Char(' ')), {}};
            for (const QString& glob : nameFilters_) all.globs.append(PortalGlob{0, glob});
            filters.append(all);
            options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        }
        if (fileMode_ == QuickFileDialogs::kOpenFolder) options.insert(QStringLiteral("directory"), true);
        const bool saving = fileMode_ == QuickFileDialogs::kSaveFile;
        if (saving && !selectedFile_.isEmpty())
            options.insert(QStringLiteral("current_name"), selectedFile_.fileName());
        if (currentFolder_.isLocalFile())
            options.insert(QStringLiteral("current_folder"), QFile::encodeName(currentFolder_.toLocalFile()) + '\0');
        QDBusMessage ask = QDBusMessage::createMethodCall(
            kPortal, kPortalPath, kChooser, saving ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
        ask << windowId() << title_ << options;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                platform::logWarn(kTag, QStringLiteral("the desktop's chooser refused: ") + reply.error().name());
                emit rejected();
                return;
            }
            // An older portal names a request path of its own.
            if (reply.value().path() != listening_) listen(reply.value().path());
        });
    }

    /// Whether a desktop portal with a file chooser answers on `bus`
    /// (started by the bus if it is one the bus can start).
    static bool runsOn(const QDBusConnection& bus) {
        if (!bus.isConnected()) return false;
        QDBusMessage ask = QDBusMessage::createMethodCall(
            kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        ask << kChooser << QStringLiteral("version");
        return bus.call(ask, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

  signals:
    void accepted();
    void rejected();

  private slots:
    void onResponse(uint response, const QVariantMap& results) {
        const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
        if (response != 0 || uris.isEmpty()) {
            emit rejected();
            return;
        }
        selectedFile_ = QUrl(uris.first());
        emit accepted();
    }

  private:
    void listen(const QString& path) {
        if (!listening_.isEmpty())
            bus_.disconnect(kPortal, listening_, kRequest, QStringLiteral("Response"), this,
                            SLOT(onResponse(uint, QVariantMap)));
        listening_ = path;
        bus_.connect(kPortal, path, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }
    /// The parent window as the portal knows it: an X11 window by its number.
    QString windowId() const {
        if (!parentWindow_ || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
        return QStringLiteral("x11:") + QString::number(parentWindow_->winId(), 16);
    }

    QDBusConnection bus_;
    QString title_;
    int fileMode_{QuickFileDialogs::kOpenFile};
    QStringList nameFilters_;
    QUrl selectedFile_, currentFolder_;
    QPointer<QWindow> parentWindow_;
    QString listening_;
};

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

/// Hands a portal dialog's answer to the chooser that asked: its
/// selectedFile and then its accepted, or its rejected; the dialog goes after.
class DialogRelay : public QObject {
    Q_OBJECT
  public:
    DialogRelay(QObject* dialog, QObject* asker) : QObject(dialog), dialog_(dialog), asker_(asker) {
        connect(dialog, SIGNAL(accepted()), this, SLOT(onAccepted()));
        connect(dialog, SIGNAL(rejected()), this, SLOT(onRejected()));
    }

  private slots:
    void onAccepted() {
        if (asker_ && dialog_) {
            asker_->setProperty("selectedFile", dialog_->property("selectedFile"));
            QMetaObject::invokeMethod(asker_, "accepted");
        }
        if (dialog_) dialog_->deleteLater();
    }
    void onRejected() {
        if (asker_) QMetaObject::invokeMethod(asker_, "rejected");
        if (dialog_) dialog_->deleteLater();
    }

  private:
    QPointer<QObject> dialog_;
    QPointer<QObject> asker_;
};

}  // namespace

QString QuickFileDialogs::pathOf(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.toString(); }

QuickFileDialogs::DialogFactory QuickFileDialogs::quickDialogs(QQmlEngine* engine, std::function<QWindow*()> parent) {
    QPointer<QQmlEngine> e = engine;
    DialogFactory own = [e, parent]() -> QObject* {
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
    return sessionPortalOr(std::move(own), std::move(parent));
}

namespace {

/// The portal's chooser on the bus `busOf` gives (asked once, at the first dialog).
QuickFileDialogs::DialogFactory portalOn(std::function<QDBusConnection()> busOf,
                                         QuickFileDialogs::DialogFactory otherwise, std::function<QWindow*()> parent) {
    auto runs = std::make_shared<std::optional<bool>>();
    auto taken = std::make_shared<std::optional<QDBusConnection>>();
    return [busOf = std::move(busOf), otherwise = std::move(otherwise), parent = std::move(parent), runs,
            taken]() -> QObject* {
        if (!taken->has_value()) *taken = busOf();
        const QDBusConnection& bus = **taken;
        if (!runs->has_value()) {
            *runs = PortalDialog::runsOn(bus);
            platform::logInfo(kTag, **runs ? QStringLiteral("files are chosen in the desktop's chooser")
                                           : QStringLiteral("files are chosen in the application's chooser"));
        }
        if (!**runs) return otherwise ? otherwise() : nullptr;
        auto* dialog = new PortalDialog(bus);
        if (QWindow* w = parent ? parent() : nullptr) dialog->setProperty("parentWindow", QVariant::fromValue(w));
        return dialog;
    };
}

}  // namespace

QuickFileDialogs::DialogFactory QuickFileDialogs::portalOr(QDBusConnection bus, DialogFactory otherwise,
                                                           std::function<QWindow*()> parent) {
    return portalOn([bus] { return bus; }, std::move(otherwise), std::move(parent));
}

QuickFileDialogs::DialogFactory QuickFileDialogs::sessionPortalOr(DialogFactory otherwise,
                                                                  std::function<QWindow*()> parent) {
    return portalOn([] { return QDBusConnection::sessionBus(); }, std::move(otherwise), std::move(parent));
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

QCoro::Task<std::optional<QString>> QuickFileDialogs::folder(QString title) {
    QObject* dialog = make_ ? make_() : nullptr;
    if (!dialog) co_return std::optional<QString>();
    dialog->setProperty("title", title);
    dialog->setProperty("fileMode", kOpenFolder);
    auto asking = ask(dialog);
    co_return co_await std::move(asking);
}

bool QuickFilePortal::ask(QObject* chooser) {
    if (!chooser) return false;
    QObject* dialog = make_ ? make_() : nullptr;
    if (!dialog) return false;
    for (const char* name : {"title", "fileMode", "nameFilters", "currentFolder", "selectedFile"})
        dialog->setProperty(name, chooser->property(name));
    new DialogRelay(dialog, chooser);
    QMetaObject::invokeMethod(dialog, "open");
    return true;
}

void QuickFilePortal::registerQml(QuickFilePortal* portal) {
    qmlRegisterSingletonInstance(kDeskQmlUri, 1, 0, "DeskFilePortal", portal);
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

DeskFolderChooser QuickFileDialogs::folderChooser() {
    return [this](QString title) { return folder(std::move(title)); };
}

}  // namespace korvo::app::desk

#include "quick_file_dialogs.moc"
