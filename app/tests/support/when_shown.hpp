#pragma once
// Runs a step of a screenshot scene once the item it acts on is shown: the
// page, its data and its dialogs arrive when they arrive on a loaded machine,
// so a scene never presses a button after a guessed delay.
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include "support/settled_grab.hpp"

namespace korvo::app::testing {

/// The last shown (and, when asked, enabled) item named `name` in `window`, or null.
inline QQuickItem* shownItem(QQuickWindow* window, const QString& name, bool enabled = false) {
    QQuickItem* found = nullptr;
    for (auto* i : window->findChildren<QQuickItem*>(name))
        if (i->isVisible() && (!enabled || i->isEnabled())) found = i;
    return found;
}

/// Calls `step` with the shown item named `name` once there is one and the
/// window's picture stands still (as a user acts on a page that finished
/// entering), or with null (after saying so) when none is shown within
/// `limitMs`; with `enabled`, only an enabled item counts.
inline void whenShown(QQuickWindow* window, const QString& name, std::function<void(QQuickItem*)> step,
                      bool enabled = false, int limitMs = 20000) {
    auto* timer = new QTimer(window);
    ++pendingSceneSteps();
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, window, [window, name, step, timer, since, enabled, limitMs] {
        if (!shownItem(window, name, enabled) && since->elapsed() < limitMs) return;
        timer->stop();
        if (shownItem(window, name, enabled)) (void)grabSettled(window);
        // Looked up again once the picture stood still: the scene may have made
        // the item anew meanwhile, and the one found first is then gone.
        QQuickItem* item = shownItem(window, name, enabled);
        if (!item && since->elapsed() < limitMs) return timer->start();
        timer->deleteLater();
        if (!item) std::fprintf(stderr, "nothing named %s was shown\n", qPrintable(name));
        step(item);
        --pendingSceneSteps();
    });
    timer->start();
}

/// Presses the last shown button named `name` now; says so when there is none.
inline void pressShown(QQuickWindow* window, const QString& name) {
    QQuickItem* b = shownItem(window, name);
    if (!b || !QMetaObject::invokeMethod(b, "clicked")) std::fprintf(stderr, "no button %s\n", qPrintable(name));
}

/// Presses the button named `name` once one is shown and enabled.
inline void pressWhenShown(QQuickWindow* window, const QString& name) {
    whenShown(
        window, name,
        [name](QQuickItem* b) {
            if (b && !QMetaObject::invokeMethod(b, "clicked"))
                std::fprintf(stderr, "%s cannot be clicked\n", qPrintable(name));
        },
        true);
}

}  // namespace korvo::app::testing
