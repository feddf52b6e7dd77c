#pragma once
// The one close road: the close button, the app menu's Quit, Ctrl+Q, the
// window's close request and the system's request to end all come here.
// While a send runs the user is asked first (once at a time) and may have
// the application close by itself when the send has finished; otherwise the
// closing overlay shows, the wallet is locked when a wallet page is open, and
// the quit function closes down and ends the process.
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "desk_state.hpp"

namespace korvo::app::desk {

struct DeskCloseHooks {
    std::shared_ptr<DeskSending> sending;
    /// Whether a wallet page (a shell route) shows now.
    std::function<bool()> inShell;
    /// The shell's lock path; false when the lock failed.
    std::function<QCoro::Task<bool>()> lock;
    /// The full quit (placement saved, close-down, exit); none before the
    /// wallet core is connected.
    std::function<QCoro::Task<void>()> quit;
    /// Destroys the system window when there is no quit function.
    std::function<void()> destroyWindow;
};

class DeskCloseGuard : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool closing READ closing NOTIFY closingChanged)
    Q_PROPERTY(bool closeAfterSend READ closeAfterSend NOTIFY closeAfterSendChanged)
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
  public:
    explicit DeskCloseGuard(DeskCloseHooks hooks, QObject* parent = nullptr);

    bool closing() const { return closing_; }
    bool closeAfterSend() const { return closeAfterSend_; }
    bool asking() const { return asking_; }
    const std::shared_ptr<DeskSending>& sending() const { return hooks_.sending; }

    /// The close road.
    QCoro::Task<void> close();
    Q_INVOKABLE void requestClose();
    /// The send-running dialog's answer: true closes after the send, false
    /// keeps the application open, anything else (dismissed) changes nothing.
    Q_INVOKABLE void answer(const QVariant& choice);
    /// Asked by the exit request of the system: true holds the exit (a send
    /// runs; the dialog opens).
    bool holdExit();

  signals:
    void closingChanged();
    void closeAfterSendChanged();
    void askingChanged();
    /// Opens the send-running dialog.
    void askAboutSend();
    /// The send ended while the dialog was open: it closes without an answer.
    void dismissAsk();
    /// A short neutral message by catalogue keys: its title and its text
    /// (none: the title alone).
    void notice(const QString& titleKey, const QString& bodyKey);

  private:
    void ask();
    void setAsking(bool on);
    void setCloseAfterSend(bool on);
    void sendingChanged();

    DeskCloseHooks hooks_;
    bool closing_{false};
    bool closeAfterSend_{false};
    bool asking_{false};
};

}  // namespace korvo::app::desk
