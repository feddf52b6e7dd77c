#pragma once
// What the two halves of the demonstration's pairing service share: its
// refusals and the small readers of link fields and states.

#include <optional>
#include <string>

#include <QString>
#include <nlohmann/json.hpp>

#include "fake_pairing.hpp"

namespace korvo::app::desk::fake_pairing_parts {

inline constexpr std::int64_t kDayMs = 86'400'000;

inline core::AppError failed(core::PairingFailure f) { return core::AppError::of(core::pairingError(f)); }
inline core::AppError refused(const char* text) {
    return core::AppError::of(core::WalletError{core::WalletErrorKind::invalidArgument, QString::fromUtf8(text)});
}

inline QString checkName(PairingCheck c) {
    switch (c) {
        case PairingCheck::match: return QStringLiteral("match");
        case PairingCheck::mismatch: return QStringLiteral("mismatch");
        case PairingCheck::skip: return QStringLiteral("skip");
    }
    return {};
}

inline std::optional<PairingParty> partyNamed(const std::string& name) {
    if (name == "person") return PairingParty::person;
    if (name == "shop") return PairingParty::shop;
    if (name == "exchange") return PairingParty::exchange;
    return std::nullopt;
}

/// A text member of link fields; none when absent or of another type.
inline std::optional<QString> textField(const nlohmann::json& fields, const char* key) {
    const auto it = fields.find(key);
    if (it == fields.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

inline bool finished(PairingState s) {
    return s == PairingState::paired || s == PairingState::verified || s == PairingState::keysChanged;
}

}  // namespace korvo::app::desk::fake_pairing_parts
