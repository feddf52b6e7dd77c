#pragma once
// What every part of the open wallet's session does around a core call: a
// failed call becomes the one error, an empty message none, and the count of
// sends in flight stays raised while one runs.

#include <cstdint>
#include <optional>
#include <string>

#include <QString>

#include "session/wallet_session.hpp"

namespace korvo::app::core::session_calls {

template <typename T>
AppResult<T> guarded(bridge::CallResult<T> r) {
    if (!r) return std::unexpected(AppError::of(r.error()));
    return std::move(*r);
}

inline AppResult<void> guardedVoid(const bridge::CallResult<korvo::bridge::Unit>& r) {
    if (!r) return std::unexpected(AppError::of(r.error()));
    return {};
}

/// A message as the core takes it: trimmed, none when empty.
inline std::optional<std::string> trimmedMessage(const std::optional<QString>& m) {
    if (!m) return std::nullopt;
    const auto t = m->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t.toStdString();
}

/// Keeps the count of sends in flight raised for one scope.
struct Counted {
    std::int64_t& n;
    explicit Counted(std::int64_t& c) : n(c) { ++n; }
    ~Counted() { --n; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

}  // namespace korvo::app::core::session_calls
