// Small helpers the files of `KorvoDeskWallet` share: the log lines of the
// desk, a failure as a result, and the handling of kept texts.
#pragma once

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

#include "desk_errors.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk::facade {

inline const QString kTag = QStringLiteral("desk");

inline void info(const QString& text) { platform::logInfo(kTag, text); }
inline void warn(const QString& text) { platform::logWarn(kTag, text); }

template <typename T>
DeskResult<T> fail(QString text, DeskErrorKind kind = DeskErrorKind::other) {
    return std::unexpected(deskFailure(std::move(text), kind));
}
template <typename T>
DeskResult<T> fail(Refusal refusal) {
    return std::unexpected(deskFailure(refusal));
}

template <typename J>
std::optional<QDateTime> localTime(const J& v) {
    if (!v.is_number_integer()) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(v.template get<std::int64_t>());
}

inline bool isLegacy(const std::optional<QString>& id) { return id && id->startsWith(QStringLiteral("legacy-")); }

inline QStringList wordsOf(const QString& phrase) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return phrase.split(blanks, Qt::SkipEmptyParts);
}

/// Wipes a kept secret text before it is let go.
inline void wipe(QString& s) {
    s.fill(QChar(0));
    s.clear();
}

}  // namespace korvo::app::desk::facade
