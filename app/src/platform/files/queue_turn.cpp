/*
 * Hands out turns through one unlocked table, so its users must share a thread. await_ready takes
 * a free key at once; otherwise await_suspend queues the coroutine, and the QueueTurn destructor
 * wakes the oldest waiter or erases the key.
 */
#include "files/queue_turn.hpp"

#include <QCoreApplication>

#include <deque>
#include <unordered_map>

namespace korvo::app::platform {
namespace {

struct KeyQueue {
    bool busy{false};
    std::deque<std::coroutine_handle<>> waiting;
};

std::unordered_map<QString, KeyQueue>& queues() {
    static std::unordered_map<QString, KeyQueue> table;
    return table;
}

}  // namespace

bool QueueTurn::Awaiter::await_ready() {
    KeyQueue& q = queues()[key];
    if (q.busy) return false;
    q.busy = true;
    return true;
}

void QueueTurn::Awaiter::await_suspend(std::coroutine_handle<> h) { queues()[key].waiting.push_back(h); }

QueueTurn::~QueueTurn() {
    auto it = queues().find(key_);
    if (it == queues().end()) return;
    if (it->second.waiting.empty()) {
        queues().erase(it);
        return;
    }
    // The turn passes straight to the next waiter; it resumes from the event loop.
    std::coroutine_handle<> next = it->second.waiting.front();
    // busy stays true through the handover, so a newcomer queues behind the chosen waiter.
    it->second.waiting.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

}  // namespace korvo::app::platform
