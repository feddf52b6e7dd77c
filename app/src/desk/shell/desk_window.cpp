/*
 * Wraps a QWindow for the shell and remembers where it stood on each display. At start-up
 * `placeDeskWindow` reads the stored memory, picks a start frame for the displays present, applies
 * it and hands the same memory to a `DeskWindowKeeper`. From then on the wrapper's two signals
 * restart the keeper's timer, and a quiet second later the placement goes to the store. The
 * wrapper and the keeper hold weak pointers, so their calls do nothing once the window is gone.
 */
#include "desk_window.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "log/app_log.hpp"

namespace korvo::app::desk {

DeskWindow::DeskWindow(QWindow* window, QObject* parent) : QObject(parent), window_(window) {
    if (!window) return;
    connect(window, &QWindow::windowStateChanged, this, &DeskWindow::stateChanged);
    connect(window, &QWindow::activeChanged, this, &DeskWindow::stateChanged);
    // A drag that changes both x and y emits `geometryChanged` twice; the keeper's delay folds
    // such bursts into one save.
    for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, signal, this, &DeskWindow::geometryChanged);
}

bool DeskWindow::maximized() const { return window_ && (window_->windowStates() & Qt::WindowMaximized); }
bool DeskWindow::active() const { return window_ && window_->isActive(); }

// A move or resize is the window manager's from here on; the log says
// whether it took it (a system without one cannot).
void DeskWindow::startMove() {
    if (!window_) return;
    const bool handed = window_->startSystemMove();
    platform::logInfo(QStringLiteral("desk"), handed ? QStringLiteral("window move handed to the window manager")
                                                     : QStringLiteral("window move not supported here"));
}

void DeskWindow::startResize(int edges) {
    if (!window_ || !edges) return;
    const bool handed = window_->startSystemResize(Qt::Edges(edges));
    platform::logInfo(QStringLiteral("desk"), handed ? QStringLiteral("window resize handed to the window manager")
                                                     : QStringLiteral("window resize not supported here"));
}

void DeskWindow::minimize() {
    if (window_) window_->showMinimized();
}

void DeskWindow::toggleMaximize() {
    if (!window_) return;
    if (maximized())
        window_->showNormal();
    else
        window_->showMaximized();
}

void DeskWindow::destroy() {
    // The window's own close handler lets this close through.
    preventClose_ = false;
    // Nothing sets the flag back to true, so `preventClose` stays false from here on.
    if (window_) window_->close();
}

std::vector<DeskDisplay> deskDisplays() {
    std::vector<DeskDisplay> out;
    for (QScreen* s : QGuiApplication::screens()) {
        ReportedDisplay r;
        r.id = s->serialNumber().isEmpty() ? QString() : s->serialNumber();
        r.name = s->name();
        r.size = s->geometry().size();
        r.visiblePosition = QPointF(s->availableGeometry().topLeft());
        r.visibleSize = QSizeF(s->availableGeometry().size());
        r.scale = s->devicePixelRatio();
        out.push_back(deskDisplayOf(r));
    }
    return out;
}

DeskDisplay deskCurrentDisplay(const std::vector<DeskDisplay>& displays) {
    const QPointF pointer = QCursor::pos();
    for (const auto& d : displays)
        if (d.frame.contains(pointer)) return d;
    // The primary screen is matched by its available area against a freshly read list, so the
    // answer can come from outside `displays`.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        const auto all = deskDisplays();
        for (const auto& d : all)
            if (d.frame == QRectF(primary->availableGeometry())) return d;
    }
    // With no display at all the window still gets an area to be placed in, 1280 by 800 at the
    // origin.
    return displays.empty() ? DeskDisplay{QStringLiteral("none"), QRectF(0, 0, 1280, 800), 1.0} : displays.front();
}

DeskWindowKeeper::DeskWindowKeeper(DeskWindow* window, std::shared_ptr<DeskStore> store, WindowMemory memory,
                                   DeskClockPtr clock, QObject* parent)
    : QObject(parent), window_(window), store_(std::move(store)), memory_(std::move(memory)), clock_(std::move(clock)) {
    if (window) {
        connect(window, &DeskWindow::geometryChanged, this, &DeskWindowKeeper::schedule);
        connect(window, &DeskWindow::stateChanged, this, &DeskWindowKeeper::schedule);
    }
}

void DeskWindowKeeper::schedule() {
    // Each event restarts the wait: with changes at 0, 400 and 900 ms the one save runs at about
    // 1900 ms.
    if (pending_) clock_->cancel(pending_);
    pending_ = clock_->callAfter(kDelay, [this] {
        // Zeroed before `save()`, which would otherwise cancel a timer that has already fired.
        pending_ = 0;
        save().then([] {});
    });
}

QCoro::Task<void> DeskWindowKeeper::save() {
    // A direct save takes over from the waiting one, so the timer does not start a second save of
    // the same placement.
    if (pending_) clock_->cancel(std::exchange(pending_, 0));
    // Another save may be suspended in its store write. Nothing suspends between leaving this loop
    // and setting `saving_`, so of several waiters just one gets through at a time.
    while (saving_) {
        auto pause = clock_->sleep(Millis(20));
        co_await std::move(pause);
    }
    saving_ = true;
    co_await saveProper();
    saving_ = false;
}

QCoro::Task<void> DeskWindowKeeper::saveProper() {
    if (!window_ || !window_->window() || !store_) co_return;
    QWindow* w = window_->window();
    // Neither state has a frame worth restoring, so the last stored placement stays.
    if (w->windowStates() & (Qt::WindowMinimized | Qt::WindowFullScreen)) co_return;
    const bool max = window_->maximized();
    const auto displays = deskDisplays();
    const QRectF frame(w->geometry());
    const auto display = displayOf(frame, displays);
    if (!display) co_return;
    QRectF rect = frame;
    // A maximised window reports the frame that fills the screen, so the earlier normal rect is
    // kept instead: 1000 by 700 saved, then maximised, stores 1000 by 700 with the flag set.
    // Without an earlier one the first-start frame is stored.
    if (max) {
        const SavedWindow* saved = memory_.find(display->id);
        rect = saved ? saved->rect : firstStartFrame(*display);
    }
    WindowMemory next = memory_.withSaved(display->id, SavedWindow{rect, max});
    // Skips the write when, for example, a move ended where it began.
    if (next == memory_) co_return;
    const QString key = QString::fromLatin1(kKey);
    auto writing = store_->writeJson(key, next.toJson());
    auto written = co_await std::move(writing);
    if (!written) {
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("window place not saved: SecretStoreError"));
        co_return;
    }
    // Taken over only after a successful write: after a failed one the placement still differs
    // from `memory_` at the following save, so it is written again.
    memory_ = std::move(next);
}

QCoro::Task<std::unique_ptr<DeskWindowKeeper>> placeDeskWindow(DeskWindow* window, std::shared_ptr<DeskStore> store,
                                                               DeskClockPtr clock) {
    if (!window || !window->window()) co_return std::unique_ptr<DeskWindowKeeper>();
    auto displays = deskDisplays();
    const DeskDisplay current = deskCurrentDisplay(displays);
    WindowMemory memory;
    if (store) {
        const QString key = QString::fromLatin1(DeskWindowKeeper::kKey);
        auto reading = store->readJson(key);
        auto read = co_await std::move(reading);
        if (!read)
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("window place not read: SecretStoreError"));
        else if (*read)
            memory = WindowMemory::fromJson((*read)->value);
    }
    // An empty list gets the fallback display, so `windowStart` has at least one to work with.
    if (displays.empty()) displays.push_back(current);
    const WindowStart start = windowStart(memory, displays, current);
    platform::logInfo(QStringLiteral("desk"), windowStartLogLine(start));
    QWindow* w = window->window();
    const QSizeF min = deskWindowMinOn(start.display);
    w->setMinimumSize(QSize(int(min.width()), int(min.height())));
    // The normal frame is set before maximising, so that the window has one to go back to.
    w->setGeometry(start.bounds.toRect());
    if (start.maximized) w->showMaximized();
    if (!store) co_return std::unique_ptr<DeskWindowKeeper>();
    // Built last, so geometry signals emitted during the placement above do not schedule a save.
    co_return std::make_unique<DeskWindowKeeper>(window, std::move(store), std::move(memory), std::move(clock));
}

}  // namespace korvo::app::desk
