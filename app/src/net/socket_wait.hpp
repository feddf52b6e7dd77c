#pragma once
// Awaiting a socket's next event (connected, data, TLS up, closed, error)
// within a deadline, on the UI thread's event loop.
#include <QAbstractSocket>
#include <QDeadlineTimer>

#include <coroutine>

namespace korvo::app::net {

/// `co_await SocketNews{socket, deadline}` resumes on the socket's next
/// event or when the deadline passes, whichever comes first; the caller then
/// looks at the socket again. Resumption is queued, never inside the
/// socket's own signal.
struct SocketNews {
    QAbstractSocket& socket;
    QDeadlineTimer deadline;
    bool await_ready() const { return deadline.hasExpired(); }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}
};

}  // namespace korvo::app::net
