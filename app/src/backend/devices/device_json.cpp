/*
 * Reads loosely typed JSON values as the texts, numbers and times that the linked-devices records
 * are built from, and writes them back. The readers that can fail first ask absentAt, so a missing
 * key and an explicit null both give an empty result, and a present value of the wrong kind gives
 * an error naming its key. Numbers pass through truncatedOf, which gives none for what 64 bits
 * cannot hold instead of wrapping. An empty optional is written as null, which the readers take
 * back as absent.
 */
#include "devices/device_json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvo::app::devices {

namespace {

DeviceReadError wrongKind(const char* key, const char* wanted) {
    return DeviceReadError{QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(wanted))};
}

}  // namespace

bool isHexId(const QString& text) {
    if (text.size() != 32) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

bool isHexId(const Json& value) {
    return value.is_string() && isHexId(QString::fromStdString(value.get<std::string>()));
}

QString jsonText(const Json& v) { return QString::fromStdString(v.dump()); }

QString textOf(const Json& v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : jsonText(v); }

std::optional<std::int64_t> truncatedOf(const Json& v) {
    // Unsigned values are tested first because is_number_integer is true for them too:
    // 9223372036854775808 would otherwise come out negative instead of as none.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. The bounds below lie just inside the
        // 64-bit range (about 9.223e18), so the cast is defined for whatever passes them.
        const double d = std::trunc(v.get<double>());
        // A number outside the 64-bit range is no time or count of ours.
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<Millis> timeOf(const Json& v) { return truncatedOf(v); }

bool absentAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null();
}

std::expected<QStringList, DeviceReadError> textListAt(const Json& object, const char* key) {
    if (absentAt(object, key)) return QStringList{};
    const Json& v = object.at(key);
    if (!v.is_array()) return std::unexpected(wrongKind(key, "a list"));
    QStringList out;
    out.reserve(static_cast<qsizetype>(v.size()));
    // An element that is no text does not fail the list: 5 is kept as "5" and null as "null".
    for (const auto& e : v) out.append(textOf(e));
    return out;
}

std::expected<std::optional<QString>, DeviceReadError> textAt(const Json& object, const char* key) {
    if (absentAt(object, key)) return std::optional<QString>{};
    const Json& v = object.at(key);
    if (!v.is_string()) return std::unexpected(wrongKind(key, "a text"));
    return std::optional<QString>(QString::fromStdString(v.get<std::string>()));
}

std::expected<std::optional<std::int64_t>, DeviceReadError> numberAt(const Json& object, const char* key) {
    if (absentAt(object, key)) return std::optional<std::int64_t>{};
    const Json& v = object.at(key);
    if (!v.is_number()) return std::unexpected(wrongKind(key, "a number"));
    auto n = truncatedOf(v);
    if (!n) return std::unexpected(wrongKind(key, "a number in range"));
    return n;
}

bool trueAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

Json textOrNull(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); }

Json numberOrNull(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

Json textList(const QStringList& list) {
    Json out = Json::array();
    for (const auto& s : list) out.push_back(s.toStdString());
    return out;
}

}  // namespace korvo::app::devices
