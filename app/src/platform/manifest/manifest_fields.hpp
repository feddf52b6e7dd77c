/*
 * Turns JSON values into checked C++ and Qt values, with one exception type for a refusal. A
 * parser fetches a field with `member` and hands it to a reader; the pattern readers go through
 * `matching`, which relies on `str` for the type check. `list` applies a reader to each element,
 * and `unique` can then check the resulting keys.
 */
#pragma once
// Strict field readers of the manifest payloads. A broken rule throws `Bad`
// inside a payload parser, which turns it into a malformed payload.
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <initializer_list>
#include <set>
#include <vector>

#include "manifest/signed_manifest.hpp"

namespace korvo::app::platform::manifest_fields {

struct Bad {};

using Json = nlohmann::json;

// The type is tested first because `get` on another type would throw the JSON library's own
// exception instead of `Bad`.
inline QString str(const Json& v) {
    if (!v.is_string()) throw Bad{};
    return QString::fromStdString(v.get<std::string>());
}
// The reference points into `obj`, which must outlive it. A key holding null counts as present and
// is left for the reader to refuse.
inline const Json& member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) throw Bad{};
    return *it;
}
inline void object(const Json& v) {
    if (!v.is_object()) throw Bad{};
}
// `match` searches anywhere in the text, so a pattern has to bring its own anchors. The length is
// in UTF-16 units; a negative limit means none.
inline QString matching(const Json& v, const char* pattern, qsizetype maxLength = -1) {
    const QString s = str(v);
    if (maxLength >= 0 && s.size() > maxLength) throw Bad{};
    if (!QRegularExpression(QString::fromLatin1(pattern)).match(s).hasMatch()) throw Bad{};
    return s;
}
inline QString id(const Json& v) { return matching(v, "^[a-z0-9][a-z0-9-]{0,31}$"); }
inline QString chain(const Json& v) {
    const QString c = str(v);
    if (c != QLatin1String("mainnet") && c != QLatin1String("zevadev")) throw Bad{};
    return c;
}
inline QString host(const Json& v) {
    return matching(v, "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$", 253);
}
inline QString address(const Json& v) { return matching(v, "^[\\x21-\\x7e]+$", 256); }
inline QString onionAddress(const Json& v) { return matching(v, "^[a-z2-7]{56}\\.onion$"); }
inline QString url(const Json& v) {
    if (!isManifestUrl(v)) throw Bad{};
    return str(v);
}
inline QString version(const Json& v) {
    if (!isManifestVersion(v)) throw Bad{};
    return str(v);
}
inline QString oneOf(const Json& v, std::initializer_list<const char*> words) {
    const QString s = str(v);
    for (const char* w : words) {
        if (s == QLatin1String(w)) return s;
    }
    throw Bad{};
}
inline std::int64_t integer(const Json& v, std::int64_t min, std::int64_t max) {
    if (!v.is_number_integer()) throw Bad{};
    // Tested before the signed read, where 18446744073709551615 would become -1 and could pass the
    // range check. `max` must not be negative, or the cast makes it huge.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) throw Bad{};
    const std::int64_t n = v.get<std::int64_t>();
    if (n < min || n > max) throw Bad{};
    return n;
}
inline QDateTime timestamp(const Json& v) {
    auto t = parseTimestamp(v);
    if (!t) throw Bad{};
    return *t;
}
template <class Read>
auto list(const Json& v, std::size_t max, Read read) {
    using T = decltype(read(v));
    // An empty array passes; one refused element abandons the whole list.
    if (!v.is_array() || v.size() > max) throw Bad{};
    std::vector<T> out;
    for (const Json& e : v) out.push_back(read(e));
    return out;
}
template <class T>
void unique(const std::vector<T>& keys) {
    std::set<T> seen;
    for (const T& k : keys) {
        if (!seen.insert(k).second) throw Bad{};
    }
}

inline bool inControlClass(char32_t c) {
    return c <= 0x1f || (c >= 0x7f && c <= 0x9f) || (c >= 0x200b && c <= 0x200f) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}
inline bool inSpaceClass(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}
/// A text of 1 to `max` code points without control characters (line feeds
/// allowed when `lineFeeds`), not beginning or ending with white space.
inline QString text(const Json& v, std::size_t max, bool lineFeeds = false) {
    const QString s = str(v);
    // Counted in code points, so an emoji stored as a surrogate pair uses one of `max`, not two.
    const auto cps = s.toUcs4();
    if (cps.isEmpty() || static_cast<std::size_t>(cps.size()) > max) throw Bad{};
    for (char32_t c : cps) {
        if (lineFeeds && c == U'\n') continue;
        if (inControlClass(c)) throw Bad{};
    }
    // Needed even with `lineFeeds`: a line feed skips the control test above but is in the space
    // class, so "a\nb" passes and "a\n" fails. The earlier empty test keeps `front` and `back`
    // valid.
    if (inSpaceClass(cps.front()) || inSpaceClass(cps.back())) throw Bad{};
    return s;
}

}  // namespace korvo::app::platform::manifest_fields
