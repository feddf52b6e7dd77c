#pragma once
// How long the UI thread went without running its event loop: the largest
// gap between two ticks of a 1 ms timer on this thread, from construction on.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace app_test {

class UiGapWatch {
  public:
    UiGapWatch() {
        gap_.start();
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            worst_ = std::max(worst_, gap_.nsecsElapsed());
            gap_.restart();
        });
        tick_.start();
    }
    double longestMs() const { return static_cast<double>(worst_) / 1e6; }

  private:
    QElapsedTimer gap_;
    QTimer tick_;
    qint64 worst_{0};
};

/// The event loop run with nothing else to do: how long it ran and the
/// longest gap the watch saw meanwhile, what the machine's load alone costs
/// the UI thread.
struct IdleRun {
    double seconds{0};
    double longestMs{0};
};
inline IdleRun runIdle(int forMs) {
    UiGapWatch watch;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < forMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return {static_cast<double>(t.nsecsElapsed()) / 1e9, watch.longestMs()};
}

/// One frame at 60 frames a second.
inline constexpr double kFrameMs = 16.7;

}  // namespace app_test
