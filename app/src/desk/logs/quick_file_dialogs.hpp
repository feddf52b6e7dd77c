#pragma once
// The file choosers behind the desktop's files: the desktop portal's chooser
// where one answers on the session bus, else the application's own chooser
// (Korvo.Design's DeskFileChooser: the application's theme, a path field);
// made on demand, asked once and thrown away. It has the shape of
// Qt Quick's file dialog and is reached only by its properties, signals and
// `open`, so tests hand in an object of the same shape.
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "desk_files.hpp"

class QQmlEngine;
class QWindow;

namespace korvo::app::desk {

class QuickFileDialogs {
  public:
    /// Qt Quick's `FileDialog.fileMode` values this uses.
    static constexpr int kOpenFile = 0;
    static constexpr int kSaveFile = 2;
    /// A folder, not a file: the application's chooser lists folders only and
    /// the desktop portal is asked for a directory.
    static constexpr int kOpenFolder = 3;

    /// Makes a dialog object (none when it cannot be made); it is deleted after its answer.
    using DialogFactory = std::function<QObject*()>;
    explicit QuickFileDialogs(DialogFactory make) : make_(std::move(make)) {}

    /// The desktop portal's chooser where one answers on the session bus, else the
    /// application's chooser in `engine`; over the window `parent` gives (none: no parent).
    static DialogFactory quickDialogs(QQmlEngine* engine, std::function<QWindow*()> parent);
    /// The portal's chooser on `bus` where a portal answers there (asked at the first
    /// dialog), else what `otherwise` makes.
    static DialogFactory portalOr(QDBusConnection bus, DialogFactory otherwise, std::function<QWindow*()> parent);
    /// The same on the session bus, which is connected only when the first dialog is
    /// asked for: the start of the application waits for no bus.
    static DialogFactory sessionPortalOr(DialogFactory otherwise, std::function<QWindow*()> parent);

    /// The chosen file's path; none when cancelled or no dialog could be made.
    /// No extensions: any file.
    QCoro::Task<std::optional<QString>> open(QString title, QStringList extensions);
    /// Where the user wants the file `name`; the documents folder is proposed.
    QCoro::Task<std::optional<QString>> save(QString title, QString name);
    /// The chosen folder's path; none when cancelled or no dialog could be made.
    QCoro::Task<std::optional<QString>> folder(QString title);

    /// The choosers the desktop's file services take.
    SystemDeskFiles::Chooser slateChooser();
    SystemDeskHistoryFiles::OpenChooser openChooser();
    SystemDeskHistoryFiles::SaveChooser saveChooser();
    DeskFolderChooser folderChooser();

    /// The dialog's answer as a path: a local file's path, any other address as its text.
    static QString pathOf(const QUrl& url);

  private:
    QCoro::Task<std::optional<QString>> ask(QObject* dialog);

    DialogFactory make_;
};

/// What the screens' choosers ask first: the desktop portal's chooser. QML
/// reaches it as the singleton `DeskFilePortal` of "Korvo.Desk"
/// (`registerQml`); a chooser's `choose` calls `ask` with itself and opens
/// itself when `ask` answers false.
class QuickFilePortal : public QObject {
    Q_OBJECT
  public:
    /// `make` makes the portal's dialog, none where no portal answers
    /// (`QuickFileDialogs::portalOr` with nothing otherwise).
    explicit QuickFilePortal(QuickFileDialogs::DialogFactory make, QObject* parent = nullptr)
        : QObject(parent), make_(std::move(make)) {}

    /// Asks the portal for the file `chooser` describes (its title, fileMode,
    /// nameFilters, currentFolder and selectedFile); the answer comes as the
    /// chooser's `selectedFile` and `accepted`, or its `rejected`. False, and
    /// nothing asked, when no portal answers.
    Q_INVOKABLE bool ask(QObject* chooser);

    /// Registers `portal` as `DeskFilePortal`; once, before the screens load.
    static void registerQml(QuickFilePortal* portal);

  private:
    QuickFileDialogs::DialogFactory make_;
};

}  // namespace korvo::app::desk
