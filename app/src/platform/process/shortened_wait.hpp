#pragma once

#include <QByteArray>

#include <algorithm>
#include <chrono>

namespace korvo::app::platform {

/// A shipped wait that the environment may shorten when the program starts
/// (the window tests set them small so they do not sit through them). The
/// text is a whole number of the wait's own unit; it shortens only: a text
/// that does not read, or a value under `shortest` or over `shipped`, keeps
/// the shipped wait. It can never lengthen a wait or turn one off.
template <class Rep, class Period>
std::chrono::duration<Rep, Period> shortenedWait(const QByteArray& text, std::chrono::duration<Rep, Period> shipped,
                                                 std::chrono::duration<Rep, Period> shortest) {
    const bool digits = !text.isEmpty() && text.size() <= 12 &&
                        std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return shipped;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < qint64(shortest.count()) || v > qint64(shipped.count())) return shipped;
    return std::chrono::duration<Rep, Period>{Rep(v)};
}

/// `shortenedWait` of the environment variable `name`, read once per call.
template <class Rep, class Period>
std::chrono::duration<Rep, Period> shortenedWaitFromEnvironment(const char* name,
                                                                std::chrono::duration<Rep, Period> shipped,
                                                                std::chrono::duration<Rep, Period> shortest) {
    return shortenedWait(qgetenv(name), shipped, shortest);
}

}  // namespace korvo::app::platform
