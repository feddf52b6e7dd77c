/*
 * Decides whether a close request may go ahead, and carries it out. close() and holdExit() look at
 * the send counter first and open the question while a send runs. An answer of true is remembered
 * in closeAfterSend_, and the counter's fall to zero then starts the close again through
 * sendingChanged().
 */
#include "close_guard.hpp"

namespace korvo::app::desk {

DeskCloseGuard::DeskCloseGuard(DeskCloseHooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    if (hooks_.sending)
        connect(hooks_.sending.get(), &DeskSending::valueChanged, this, &DeskCloseGuard::sendingChanged);
}

void DeskCloseGuard::setAsking(bool on) {
    if (on == asking_) return;
    asking_ = on;
    emit askingChanged();
}

void DeskCloseGuard::setCloseAfterSend(bool on) {
    if (on == closeAfterSend_) return;
    closeAfterSend_ = on;
    emit closeAfterSendChanged();
}

void DeskCloseGuard::ask() {
    if (asking_) return;
    setAsking(true);
    emit askAboutSend();
}

// An answer that arrives after the send ended is ignored, because sendingChanged() has already
// cleared asking_.
void DeskCloseGuard::answer(const QVariant& choice) {
    if (!asking_) return;
    setAsking(false);
    // A dismissal keeps an earlier choice to close after the send.
    if (choice.typeId() != QMetaType::Bool) return;
    setCloseAfterSend(choice.toBool());
    if (closeAfterSend_) emit notice(QStringLiteral("deskBarClosesAfterSend"), QString());
}

// Connected only when hooks_.sending is set, so it needs no null check.
void DeskCloseGuard::sendingChanged() {
    const int running = hooks_.sending->value();
    if (running < 1 && asking_) {
        setAsking(false);
        emit dismissAsk();
    }
    if (running == 0 && closeAfterSend_) {
        // Cleared before the close starts, so it fires once.
        setCloseAfterSend(false);
        requestClose();
    }
}

bool DeskCloseGuard::holdExit() {
    if (hooks_.sending && hooks_.sending->value() != 0) {
        ask();
        return true;
    }
    return false;
}

QCoro::Task<void> DeskCloseGuard::close() {
    if (hooks_.sending && hooks_.sending->value() >= 1) {
        ask();
        co_return;
    }
    if (!hooks_.quit && !hooks_.destroyWindow)
        emit notice(QStringLiteral("deskShellLockedTitle"), QStringLiteral("deskShellLockedBody"));
    // closing_ is never set back, so a repeated request during the lock or quit stops here and
    // neither runs twice.
    if (closing_) co_return;
    if (hooks_.quit || hooks_.destroyWindow) {
        closing_ = true;
        emit closingChanged();
    }
    if (hooks_.inShell && hooks_.inShell() && hooks_.lock) {
        // A failed lock ends the close here; the overlay stays (nothing is half done).
        if (!co_await hooks_.lock()) co_return;
    }
    // The full quit takes precedence; destroying the window is the fallback.
    if (hooks_.quit)
        co_await hooks_.quit();
    else if (hooks_.destroyWindow)
        hooks_.destroyWindow();
}

void DeskCloseGuard::requestClose() {
    close().then([] {});
}

}  // namespace korvo::app::desk
