#pragma once
// The notices linked installations send each other: one small JSON envelope
// per event, carried as the payload of a private pairing. The reader takes
// untrusted bytes from a relay: it refuses what is too large or malformed as
// a whole, and the body of each kind is checked apart before it is applied.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <optional>

#include "devices/device_json.hpp"
#include "records/chain_point.hpp"

namespace korvo::app::devices {

enum class NoticeType {
    hello,
    send,
    status,
    rename,
    servers,
    serversOk,
    pair2,
    pair2ok,
    pair2done,
    unlink,
    relay,
    recv,
    snapshotRequest,
    snapshot,
    /// The sender's first accepted chain point: {"height", "time"}.
    anchor,
};
QString noticeTypeName(NoticeType t);
std::optional<NoticeType> noticeTypeNamed(const QString& name);

/// Why a payload is not a notice.
enum class NoticeDrop { tooLarge, malformed };
QString noticeDropName(NoticeDrop d);

inline constexpr qsizetype kNoticeMaxBytes = 16384;

struct Notice {
    std::int64_t v{1};
    /// None for a type this version does not know.
    std::optional<NoticeType> type;
    /// The type as it arrived; none for a notice made here.
    std::optional<QString> typeText;
    QString id;
    std::int64_t seq{1};
    /// The sender's device id.
    QString dev;
    /// Sending time, milliseconds since the epoch.
    std::int64_t ts{0};
    Json body = Json::object();

    /// The type as written on the wire: the text it arrived with, else the type's name.
    QString wireType() const;
    Json toJson() const;
    /// The compact JSON text the outbox keeps.
    QString text() const;
    QByteArray encode() const;
    bool operator==(const Notice&) const = default;
};

/// A payload from a relay: a notice, or why it is none.
std::expected<Notice, NoticeDrop> decodeNotice(const QByteArray& bytes);
std::optional<Notice> noticeFromJson(const Json& value);
/// Whether `body` has the fields `type` needs; `maxLinkServers` bounds a server list.
bool noticeBodyValid(NoticeType type, const Json& body, int maxLinkServers);

/// The body of an anchor notice, and the point of a valid one.
Json anchorBody(const core::ChainPoint& point);
std::optional<core::ChainPoint> anchorOf(const Json& body);

}  // namespace korvo::app::devices
