#pragma once
// The notices of this installation to and from its linked devices, over the
// device book: numbering and queuing a notice for one device, where each
// queued notice is posted (every pairing of its device, one per link server)
// and what stays queued, and reading what the pairings fetched: each
// payload is taken by the device owning its pairing, and the notices whose
// turn came are handed out in order, once. The carrier (the wallet's private
// pairings) is the caller's; these are steps on values.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <utility>
#include <vector>

#include "devices/device_book.hpp"
#include "devices/device_notice.hpp"

namespace korvo::app::devices {

/// What a pairing fetched: the payload's id, the pairing it came on, its bytes.
struct DevicePayload {
    QString id;
    QString pairingId;
    QByteArray bytes;
};

/// Numbers a notice for `deviceId` (its `seqOut` plus one) and appends it to
/// the outbox; the book unchanged when no such device is linked.
DeviceBook queueNotice(const DeviceBook& book, const QString& deviceId, NoticeType type, Json body, Millis now,
                       const QString& noticeId);
/// The same notice for every linked device, in book order.
DeviceBook broadcastNotice(const DeviceBook& book, NoticeType type, const Json& body, Millis now,
                           const std::function<QString()>& newId);

/// One queued notice and the pairings it goes on: those of its device,
/// linked or being removed (an unlink leaves after its device was set aside).
struct OutboxPost {
    QString deviceId;
    QStringList pairingIds;
    QByteArray bytes;
};
/// Every outbox entry in order; an entry whose device is gone has no pairings.
std::vector<OutboxPost> outboxPosts(const DeviceBook& book);
/// The book once the outbox was posted: an entry some pairing took leaves,
/// an entry without pairings is dropped, the rest stay in their place.
/// `taken` has one flag per entry of `outboxPosts`.
DeviceBook afterPosting(const DeviceBook& book, const std::vector<bool>& taken);

struct DeviceInbox {
    DeviceBook book;
    /// Payloads to acknowledge: applied, waiting, repeats and refusals alike.
    QStringList handled;
    /// Notices whose turn came, with their sender, in order.
    std::vector<std::pair<QString, Notice>> ready;
    /// Log lines: refusals ("dropped: ..."), gaps given up.
    QStringList warnings;
    /// Payloads on a pairing no linked device owns (a link in progress, a removal).
    std::vector<DevicePayload> others;
};
DeviceInbox readPayloads(DeviceBook book, const std::vector<DevicePayload>& payloads, Millis now);
/// Notices whose turn came but which were not applied wait again under their
/// numbers; each sender's count goes back to just before the first of them.
DeviceBook putBackNotices(DeviceBook book, const std::vector<std::pair<QString, Notice>>& notices, Millis now);

/// Why a ready notice goes to no handler: the log line and whether it is a warning.
struct NotDispatched {
    QString line;
    bool warning{false};
};
/// The handler's type of a ready notice: version 1, a known type, a body that passes its check.
std::expected<NoticeType, NotDispatched> dispatchable(const Notice& notice, int maxLinkServers);

}  // namespace korvo::app::devices
