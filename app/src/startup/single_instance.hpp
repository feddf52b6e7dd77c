#pragma once
// One application per data folder: a second start hands over to the running
// one (its window is raised) and changes nothing of it.
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace korvo::app::startup {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Claim { first, handedOver, unavailable };

    /// Takes the data folder's instance lock. `first`: this process runs the
    /// application and listens for later starts. `handedOver`: another
    /// process holds the lock and was asked to raise its window; this one
    /// ends. `unavailable`: the lock could not be read or written (a
    /// read-only folder, say); this one runs without the guard.
    static std::pair<Claim, std::unique_ptr<SingleInstance>> claim(const QString& dataFolder);
    ~SingleInstance() override;

    /// The local socket's name for a data folder (per user and folder).
    static QString serverName(const QString& dataFolder);

  signals:
    /// A later start asked for the window.
    void raiseRequested();

  private:
    explicit SingleInstance(std::unique_ptr<QLockFile> lock);
    bool listen(const QString& name);
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_{nullptr};
};

}  // namespace korvo::app::startup
