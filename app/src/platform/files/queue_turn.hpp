#pragma once
// First-come, first-served turns of work that must not overlap, by key, on
// the UI thread's event loop.
#include <QString>

#include <coroutine>

namespace korvo::app::platform {

/// A turn of this process's queue under one key: `co_await QueueTurn::wait(key)`
/// returns once every earlier holder is done; the turn is held until a
/// `QueueTurn` made for the key after the wait goes out of scope. First come,
/// first served; the key's entry is gone once nobody holds or waits for it.
class QueueTurn {
  public:
    struct Awaiter {
        QString key;
        bool await_ready();
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const noexcept {}
    };
    static Awaiter wait(QString key) { return Awaiter{std::move(key)}; }

    explicit QueueTurn(QString key) : key_(std::move(key)) {}
    QueueTurn(const QueueTurn&) = delete;
    QueueTurn& operator=(const QueueTurn&) = delete;
    ~QueueTurn();

  private:
    QString key_;
};

}  // namespace korvo::app::platform
