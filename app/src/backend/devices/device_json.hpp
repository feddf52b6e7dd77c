#pragma once
// The readers every linked-devices record shares: a key read as a list or
// absent, a number or absent, a text or null. A value of the wrong kind under
// such a key is an error of the whole read; a damaged entry inside a list is
// the caller's to skip.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <optional>

#include <nlohmann/json.hpp>

namespace korvo::app::devices {

using Json = nlohmann::ordered_json;
/// Whole milliseconds since the Unix epoch.
using Millis = std::int64_t;

/// A stored record holds a value of the wrong kind under a key it reads.
struct DeviceReadError {
    QString message;
    bool operator==(const DeviceReadError&) const = default;
};

/// A read that may fail as a whole (`DeviceReadError`) or give none for a damaged record.
template <class T>
using DeviceRead = std::expected<std::optional<T>, DeviceReadError>;

/// Exactly 32 lowercase hex digits: a device or notice id.
bool isHexId(const QString& text);
bool isHexId(const Json& value);

QString jsonText(const Json& v);
/// A text as it stands; any other value written out as JSON text.
QString textOf(const Json& v);
/// Any JSON number truncated to an integer; none for anything else.
std::optional<std::int64_t> truncatedOf(const Json& v);
/// A JSON number read as milliseconds; none for anything else.
std::optional<Millis> timeOf(const Json& v);
/// Whether `key` is missing or null.
bool absentAt(const Json& object, const char* key);

/// A list or absent: its elements as texts (empty when absent).
std::expected<QStringList, DeviceReadError> textListAt(const Json& object, const char* key);
/// A text or null/absent.
std::expected<std::optional<QString>, DeviceReadError> textAt(const Json& object, const char* key);
/// A number truncated to an integer, or none when absent.
std::expected<std::optional<std::int64_t>, DeviceReadError> numberAt(const Json& object, const char* key);
/// True only when the value is JSON true.
bool trueAt(const Json& object, const char* key);

Json textOrNull(const std::optional<QString>& v);
Json numberOrNull(const std::optional<std::int64_t>& v);
Json textList(const QStringList& list);

}  // namespace korvo::app::devices
