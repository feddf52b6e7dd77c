/*
 * Turns notices into JSON bytes and back, and checks the body of a notice field by field against
 * its kind. Incoming bytes go through decodeNotice, which tests size, UTF-8 and JSON syntax in
 * that order, then through noticeFromJson, which tests the envelope and copies the body unchecked.
 * The body is judged separately by noticeBodyValid, as anchorOf does for its own kind. The small
 * predicates at the top are the vocabulary of those body checks and answer false for bad input
 * where a direct read would throw.
 */
#include "devices/device_notice.hpp"

#include <QRegularExpression>
#include <QStringDecoder>

#include <array>

namespace korvo::app::devices {

namespace {

// Indexed by the NoticeType value: both conversions below cast between enum and position, so this
// list and the enum must keep the same order and length. NoticeType::pair2, for instance, is 6 and
// finds "pair2" at index 6.
constexpr std::array<const char*, 15> kTypes{"hello",     "send",  "status",          "rename",    "servers",
                                             "serversOk", "pair2", "pair2ok",         "pair2done", "unlink",
                                             "relay",     "recv",  "snapshotRequest", "snapshot",  "anchor"};

/// Text length as the wire counts it: UTF-16 code units.
qsizetype units(const Json& v) { return QString::fromStdString(v.get<std::string>()).size(); }

// An explicit null counts as missing, so {"fee": null} passes as an optional field, while a null
// in a required one fails.
bool absent(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it == body.end() || it->is_null();
}

// Throws when the key is missing, which is why callers test absent first.
const Json& at(const Json& body, const char* key) { return body.at(key); }

bool text(const Json& body, const char* key, qsizetype n) {
    if (absent(body, key) || !at(body, key).is_string()) return false;
    const auto len = units(at(body, key));
    return len >= 1 && len <= n;
}

// Unlike text, this lets an empty string through; a value of another type is refused, not ignored.
bool optionalText(const Json& body, const char* key, qsizetype n = 256) {
    if (absent(body, key)) return true;
    return at(body, key).is_string() && units(at(body, key)) <= n;
}

// A JSON 5.0 fails the first test, as it is parsed as a float. Callers rely on the second one:
// after it they dereference truncatedOf without a check.
bool integer(const Json& v) { return v.is_number_integer() && truncatedOf(v).has_value(); }

bool count(const Json& body, const char* key) {
    if (absent(body, key)) return true;
    return integer(at(body, key)) && *truncatedOf(at(body, key)) >= 0;
}

bool matches(const Json& v, const QRegularExpression& re) {
    return v.is_string() && re.match(QString::fromStdString(v.get<std::string>())).hasMatch();
}

// Amounts travel as decimal text: "5" passes, the number 5 does not. Twenty digits can exceed 64
// bits, so a match does not mean that the value fits an integer.
bool amount(const Json& body, const char* key) {
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,20}$"));
    return !absent(body, key) && matches(at(body, key), re);
}

bool optionalAmount(const Json& body, const char* key) { return absent(body, key) || amount(body, key); }

bool proof(const Json& body, const char* key) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{16,144}$"));
    return absent(body, key) || matches(at(body, key), re);
}

bool commitment(const Json& v) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{66}$"));
    return matches(v, re);
}

// The array must be present even when least is 0: a recv body with "outputs": [] is valid, one
// without outputs is not.
bool commitments(const Json& body, const char* key, std::size_t least, std::size_t most) {
    if (absent(body, key) || !at(body, key).is_array()) return false;
    const Json& list = at(body, key);
    if (list.size() < least || list.size() > most) return false;
    for (const auto& c : list)
        if (!commitment(c)) return false;
    return true;
}

bool serverList(const Json& body, const char* key, int maxLinkServers) {
    if (absent(body, key) || !at(body, key).is_array()) return false;
    const Json& list = at(body, key);
    // The size is cast to a signed type so that a negative limit refuses the list instead of being
    // converted to a huge unsigned number.
    if (list.empty() || static_cast<std::int64_t>(list.size()) > maxLinkServers) return false;
    for (const auto& s : list)
        if (!s.is_string() || units(s) < 1 || units(s) > 255) return false;
    return true;
}

bool words(const Json& body, const char* key) {
    if (absent(body, key) || !at(body, key).is_array() || at(body, key).size() != 4) return false;
    for (const auto& w : at(body, key))
        if (!w.is_string() || units(w) < 1 || units(w) > 64) return false;
    return true;
}

bool oneOf(const Json& body, const char* key, std::initializer_list<const char*> words) {
    if (absent(body, key) || !at(body, key).is_string()) return false;
    const auto s = at(body, key).get<std::string>();
    for (const char* w : words)
        if (s == w) return true;
    return false;
}

bool versionField(const Json& body) { return !absent(body, "version") && integer(at(body, "version")); }

}  // namespace

QString noticeTypeName(NoticeType t) { return QLatin1String(kTypes.at(static_cast<std::size_t>(t))); }

std::optional<NoticeType> noticeTypeNamed(const QString& name) {
    for (std::size_t i = 0; i < kTypes.size(); ++i)
        if (name == QLatin1String(kTypes[i])) return static_cast<NoticeType>(i);
    return std::nullopt;
}

QString noticeDropName(NoticeDrop d) {
    return d == NoticeDrop::tooLarge ? QStringLiteral("tooLarge") : QStringLiteral("malformed");
}

// Arrived text wins, so a notice of an unknown kind is written back with the type it came with.
// With neither field set the result is empty, and noticeFromJson refuses an empty type.
QString Notice::wireType() const {
    if (typeText) return *typeText;
    return type ? noticeTypeName(*type) : QString();
}

Json Notice::toJson() const {
    Json j = Json::object();
    j["v"] = v;
    j["type"] = wireType().toStdString();
    j["id"] = id.toStdString();
    j["seq"] = seq;
    j["dev"] = dev.toStdString();
    j["ts"] = ts;
    j["body"] = body;
    return j;
}

QString Notice::text() const { return jsonText(toJson()); }

QByteArray Notice::encode() const { return QByteArray::fromStdString(toJson().dump()); }

std::optional<Notice> noticeFromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto field = [&](const char* key) -> const Json* {
        const auto it = value.find(key);
        return it == value.end() ? nullptr : &*it;
    };
    const Json* v = field("v");
    const Json* type = field("type");
    const Json* id = field("id");
    const Json* seq = field("seq");
    const Json* dev = field("dev");
    const Json* ts = field("ts");
    const Json* body = field("body");
    // Any version from 1 up is accepted here; a reader that handles just version 1 must compare v
    // itself, as receiveRemoving does.
    if (!v || !integer(*v) || *truncatedOf(*v) < 1) return std::nullopt;
    if (!type || !type->is_string() || units(*type) < 1 || units(*type) > 32) return std::nullopt;
    if (!id || !isHexId(*id) || !dev || !isHexId(*dev)) return std::nullopt;
    if (!seq || !integer(*seq) || *truncatedOf(*seq) < 1) return std::nullopt;
    if (!ts || !integer(*ts)) return std::nullopt;
    if (!body || !body->is_object()) return std::nullopt;
    Notice n;
    n.v = *truncatedOf(*v);
    n.typeText = QString::fromStdString(type->get<std::string>());
    // An unlisted name leaves type empty and does not refuse the notice, so callers must test type
    // before using it.
    n.type = noticeTypeNamed(*n.typeText);
    n.id = QString::fromStdString(id->get<std::string>());
    n.seq = *truncatedOf(*seq);
    n.dev = QString::fromStdString(dev->get<std::string>());
    n.ts = *truncatedOf(*ts);
    n.body = *body;
    return n;
}

std::expected<Notice, NoticeDrop> decodeNotice(const QByteArray& bytes) {
    // Measured before any decoding, so oversized input costs no parsing: 16384 bytes go on, 16385
    // are tooLarge.
    if (bytes.size() > kNoticeMaxBytes) return std::unexpected(NoticeDrop::tooLarge);
    // Stateless makes a sequence cut off at the end of the bytes an error instead of a remainder
    // kept for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a lazy result; converting it to QString is what runs the decoding.
    // Without this variable hasError would have nothing to report.
    [[maybe_unused]] const QString decoded = utf8(bytes);
    if (utf8.hasError()) return std::unexpected(NoticeDrop::malformed);
    // The JSON parser reads the bytes; the text above only proves them UTF-8.
    Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded()) return std::unexpected(NoticeDrop::malformed);
    auto notice = noticeFromJson(value);
    if (!notice) return std::unexpected(NoticeDrop::malformed);
    return std::move(*notice);
}

bool noticeBodyValid(NoticeType type, const Json& body, int maxLinkServers) {
    if (!body.is_object()) return false;
    switch (type) {
        case NoticeType::hello:
            return !absent(body, "deviceId") && isHexId(at(body, "deviceId")) && text(body, "name", 48) &&
                   text(body, "walletAddress", 128) && serverList(body, "servers", maxLinkServers) &&
                   optionalText(body, "relay", 255) && proof(body, "proof");
        case NoticeType::send:
            return text(body, "slateId", 64) && count(body, "txId") && commitments(body, "inputs", 1, 500) &&
                   amount(body, "amount") && optionalAmount(body, "fee") && optionalText(body, "counterparty") &&
                   optionalText(body, "method", 16) && optionalText(body, "message", 512) &&
                   count(body, "cutoffHeight") && count(body, "createdAt");
        case NoticeType::status:
            return text(body, "slateId", 64) &&
                   oneOf(body, "state", {"finalized", "posted", "cancelled", "expired", "failed", "released"}) &&
                   optionalText(body, "kernel", 66) && count(body, "height") &&
                   (absent(body, "why") || oneOf(body, "why", {"notDelivered", "refused", "inputsSpent", "other"}));
        case NoticeType::rename: return text(body, "name", 48);
        case NoticeType::servers: return serverList(body, "set", maxLinkServers) && versionField(body);
        case NoticeType::serversOk: return versionField(body);
        case NoticeType::pair2: return text(body, "inviteLink", 4096) && text(body, "server", 255);
        case NoticeType::pair2ok:
        case NoticeType::pair2done: return text(body, "server", 255) && words(body, "sas");
        case NoticeType::relay: return text(body, "relay", 255);
        case NoticeType::recv: return text(body, "slateId", 64) && commitments(body, "outputs", 0, 16);
        case NoticeType::anchor:
            // count passes a missing height, hence the separate absent test. The time may be
            // negative.
            return !absent(body, "height") && count(body, "height") && !absent(body, "time") &&
                   integer(at(body, "time"));
        case NoticeType::unlink:
        case NoticeType::snapshotRequest:
        case NoticeType::snapshot: return true;
    }
    return false;
}

Json anchorBody(const core::ChainPoint& point) {
    Json body = Json::object();
    body["height"] = point.height;
    body["time"] = point.time;
    return body;
}

std::optional<core::ChainPoint> anchorOf(const Json& body) {
    // The limit 0 has no effect, as the anchor case reads no server list. The check also refuses
    // negative heights, so the cast below cannot turn -1 into 18446744073709551615.
    if (!noticeBodyValid(NoticeType::anchor, body, 0)) return std::nullopt;
    return core::ChainPoint{static_cast<std::uint64_t>(*truncatedOf(at(body, "height"))),
                            *truncatedOf(at(body, "time"))};
}

}  // namespace korvo::app::devices
