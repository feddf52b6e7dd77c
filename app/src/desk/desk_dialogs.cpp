/*
 * Lets views ask the shell for the history export dialog and wait for it as a coroutine. The first
 * request sets the open flag and signals the shell; a request that still finds the dialog open
 * parks its handle until exportHistoryClosed() or the destructor resumes the waiters.
 */
#include "desk_dialogs.hpp"

#include <coroutine>
#include <utility>

namespace korvo::app::desk {

namespace {
QPointer<DeskDialogs>& installedDialogs() {
    static QPointer<DeskDialogs> dialogs;
    return dialogs;
}
}  // namespace

DeskDialogs::DeskDialogs(QObject* parent) : QObject(parent) { installedDialogs() = this; }

DeskDialogs::~DeskDialogs() {
    // Whoever waits for a close learns of it.
    wakeExportWaiters();
}

void DeskDialogs::wakeExportWaiters() {
    // The list is emptied before the first resume, since a resumed caller may ask for the dialog
    // again and add to it while the loop runs.
    auto waiters = std::exchange(exportWaiters_, {});
    for (auto h : waiters) h.resume();
}

DeskDialogs* DeskDialogs::installed() { return installedDialogs(); }

QCoro::Task<void> DeskDialogs::showExportHistoryDialog(std::function<void()> onSaved) {
    if (onSaved) onSaved_.push_back(std::move(onSaved));
    if (!exportOpen_) {
        exportOpen_ = true;
        emit exportHistoryChanged();
        emit exportHistoryRequested();
    }
    // The shell may have closed it again right away.
    if (!exportOpen_) co_return;
    struct Closed {
        DeskDialogs* dialogs;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { dialogs->exportWaiters_.push_back(h); }
        void await_resume() const noexcept {}
    };
    Closed closed{this};
    co_await closed;
}

void DeskDialogs::exportHistorySaveEnded() {
    // Copied first: a callback may ask for the dialog again.
    const auto callbacks = onSaved_;
    for (const auto& f : callbacks) f();
}

void DeskDialogs::exportHistoryClosed() {
    // A second close report stops here, so nothing is signalled or resumed twice.
    if (!exportOpen_) return;
    exportOpen_ = false;
    onSaved_.clear();
    emit exportHistoryChanged();
    emit exportHistoryDone();
    wakeExportWaiters();
}

}  // namespace korvo::app::desk
