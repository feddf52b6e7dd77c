#pragma once
// Dialogs that views outside their own page open: the request goes to the
// shell, which shows the dialog, and the caller learns when it closes. One
// dialog of a kind is open at a time; a second request waits for the same
// close.
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace korvo::app::desk {

class DeskDialogs : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool exportHistoryOpen READ exportHistoryOpen NOTIFY exportHistoryChanged)
  public:
    /// The one made last is the one views find.
    explicit DeskDialogs(QObject* parent = nullptr);
    ~DeskDialogs() override;
    /// The dialogs of this run; none before start-up made them.
    static DeskDialogs* installed();

    /// Opens the history export dialog and completes when it closes.
    /// `onSaved` runs after each save attempt of the dialog (saved, cancelled
    /// or failed), also when the dialog was closed while it saved.
    QCoro::Task<void> showExportHistoryDialog(std::function<void()> onSaved = {});
    bool exportHistoryOpen() const { return exportOpen_; }

    /// The export dialog ended one save attempt.
    Q_INVOKABLE void exportHistorySaveEnded();
    /// The export dialog closed.
    Q_INVOKABLE void exportHistoryClosed();

  signals:
    /// The shell opens the history export dialog.
    void exportHistoryRequested();
    void exportHistoryChanged();
    void exportHistoryDone();

  private:
    void wakeExportWaiters();

    bool exportOpen_{false};
    std::vector<std::coroutine_handle<>> exportWaiters_;
    std::vector<std::function<void()>> onSaved_;
};

}  // namespace korvo::app::desk
