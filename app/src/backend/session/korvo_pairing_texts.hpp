#pragma once
// The small conversions the pairing service's files share: core texts to Qt
// texts, and the text of a failure for the log.
#include <QString>

#include <optional>
#include <string>

#include "records/wallet_error.hpp"

namespace korvo::app::core::pairing_texts {

inline const QString& tag() {
    static const QString t = QStringLiteral("pairing");
    return t;
}
inline QString q(const std::string& s) { return QString::fromStdString(s); }
inline std::optional<QString> q(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return QString::fromStdString(*s);
}
inline QString errorText(const AppError& e) { return e.what == AppError::What::wallet ? e.wallet.message : e.text(); }

}  // namespace korvo::app::core::pairing_texts
