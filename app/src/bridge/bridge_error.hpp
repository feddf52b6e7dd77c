#pragma once
// The failure of one bridge call as the application sees it: the core's own
// error, a panic in the core, or a failure of the bridge itself.
#include <QString>

#include <expected>

#include "korvo/bridge/records.hpp"

namespace korvo::app::bridge {

namespace wire = ::korvo::bridge;

struct BridgeError {
    enum class Kind {
        wallet,       ///< the core answered its WalletError
        panic,        ///< the core's operation panicked
        state,        ///< not initialised, initialised twice, content hash mismatch
        argument,     ///< a missing export, a disposed handle
        unsupported,  ///< a reply or message with an action the bridge does not know
        decode,       ///< a reply that does not decode as the call's type
        generic,      ///< an error reply of a call that has no error type
    };
    Kind kind{Kind::generic};
    wire::WalletError wallet{};  ///< for Kind::wallet
    QString message;

    static BridgeError of(Kind k, QString text) { return BridgeError{k, {}, std::move(text)}; }
    static BridgeError core(wire::WalletError e) {
        auto text = QString::fromStdString(e.message);
        return BridgeError{Kind::wallet, std::move(e), std::move(text)};
    }
    bool isWallet() const noexcept { return kind == Kind::wallet; }
    bool operator==(const BridgeError&) const = default;
};

template <typename T>
using CallResult = std::expected<T, BridgeError>;

/// "WalletErrorKind." and the kind's name.
QString walletErrorKindText(wire::WalletErrorKind kind);

/// The variant's name of any bridge enumeration.
template <wire::BridgeEnum E>
QString enumName(E value) {
    std::string_view list = wire::EnumInfo<E>::variants;
    auto index = static_cast<std::int32_t>(value);
    for (std::int32_t i = 0; i <= index; ++i) {
        const auto comma = list.find(',');
        auto item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (i == index) return QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return QString::number(index);
}

}  // namespace korvo::app::bridge
