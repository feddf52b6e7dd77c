#pragma once
// The system window as the shell drives it: a frameless top-level window
// that the title bar moves and the edge zones resize through the window
// manager, and the keeper that remembers its placement per display.
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_store.hpp"
#include "window_placement.hpp"

namespace korvo::app::desk {

class DeskWindow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool maximized READ maximized NOTIFY stateChanged)
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    /// While true a close request of the desktop does not close the window:
    /// it goes to the close guard. Only `destroy` lifts it.
    Q_PROPERTY(bool preventClose READ preventClose)
  public:
    explicit DeskWindow(QWindow* window, QObject* parent = nullptr);
    QWindow* window() const { return window_; }
    bool maximized() const;
    bool active() const;
    bool preventClose() const { return preventClose_; }

    Q_INVOKABLE void startMove();
    /// Edges as Qt::Edges flags (left 2, top 1, right 4, bottom 8).
    Q_INVOKABLE void startResize(int edges);
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void toggleMaximize();
    /// Lifts the close prevention, then destroys the window: the
    /// application ends with its last window.
    Q_INVOKABLE void destroy();

  signals:
    void stateChanged();
    /// A move or a resize.
    void geometryChanged();

  private:
    QPointer<QWindow> window_;
    bool preventClose_{true};
};

/// The displays as the screen service reports them.
std::vector<DeskDisplay> deskDisplays();
/// The display under the pointer, else the primary one.
DeskDisplay deskCurrentDisplay(const std::vector<DeskDisplay>& displays);

class DeskWindowKeeper : public QObject {
    Q_OBJECT
  public:
    static constexpr Millis kDelay{1000};
    static constexpr const char* kKey = "desk.window";
    DeskWindowKeeper(DeskWindow* window, std::shared_ptr<DeskStore> store, WindowMemory memory, DeskClockPtr clock,
                     QObject* parent = nullptr);
    /// Saves now (the quit road); serialised with the automatic saves.
    QCoro::Task<void> save();
    const WindowMemory& memory() const { return memory_; }
    DeskClock& clock() const { return *clock_; }

  private:
    void schedule();
    QCoro::Task<void> saveProper();

    QPointer<DeskWindow> window_;
    std::shared_ptr<DeskStore> store_;
    WindowMemory memory_;
    DeskClockPtr clock_;
    int pending_{0};
    bool saving_{false};
};

/// Reads the memory (a store that fails reads as empty), places the window
/// and, with a store, returns the keeper that saves after moves.
QCoro::Task<std::unique_ptr<DeskWindowKeeper>> placeDeskWindow(DeskWindow* window, std::shared_ptr<DeskStore> store,
                                                               DeskClockPtr clock);

}  // namespace korvo::app::desk
