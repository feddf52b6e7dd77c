#pragma once
// A written file as the file steps show it: whether it is there (tested
// when the row is built) and a way to open its folder in the desktop's file
// manager. Tests put their own opener in place of the desktop's.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace korvo::app::desk::transfer {

/// Opens a folder; true when the desktop took it.
using FolderOpener = std::function<QCoro::Task<bool>(QString folder)>;
/// The process's opener: the desktop's, unless replaced (an empty function
/// puts the desktop's back).
void setFolderOpener(FolderOpener opener);
QCoro::Task<bool> openFolder(QString folder);

class FileChipModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
  public:
    explicit FileChipModel(QObject* parent = nullptr) : QObject(parent) {}
    QString path() const { return path_; }
    void setPath(const QString& path);
    bool exists() const { return exists_; }
    /// Opens the file's folder; `notOpened` when the desktop refused.
    Q_INVOKABLE void openFolder() {
        openFolderTask().then([] {});
    }
    QCoro::Task<void> openFolderTask();

  signals:
    void changed();
    void notOpened(const QString& path);

  private:
    QString path_;
    bool exists_{false};
};

}  // namespace korvo::app::desk::transfer
