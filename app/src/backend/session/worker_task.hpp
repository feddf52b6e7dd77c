#pragma once
// Work handed to a worker thread whose result the awaiting coroutine takes
// over whole. Awaiting a future copies its result on the awaiting thread, and
// the lists of a restored wallet hold tens of thousands of rows.
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <type_traits>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace korvo::app::core {

/// Runs `work` on the application's thread pool. The caller resumes on its
/// own thread with the result moved to it, never copied; what `work` holds
/// (the rows it was given) is freed on the worker.
template <class F>
QCoro::Task<std::invoke_result_t<F&>> onWorker(F work) {
    using T = std::invoke_result_t<F&>;
    QFuture<std::shared_ptr<T>> running =
        QtConcurrent::run([w = std::move(work)]() mutable { return std::make_shared<T>(w()); });
    std::shared_ptr<T> done = co_await running;
    co_return std::move(*done);
}

/// Lets go of `held`; when it was the last owner, what it holds (a list of
/// tens of thousands of rows) is freed on the application's thread pool
/// instead of the caller's thread.
template <class T>
void releaseOnWorker(std::shared_ptr<T> held) {
    if (!held || held.use_count() > 1) return;
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace korvo::app::core
