/*
 * Moves notices between the device book and the carrier: these functions take a book and return a
 * changed one, so nothing lasts until the caller stores the result. Outgoing, a notice is numbered
 * and queued, outboxPosts tells where it goes, and afterPosting needs that same book with the
 * posting results. Incoming, readPayloads runs payloads through takeNotice and releaseInOrder,
 * dispatchable judges a released notice, and putBackNotices rewinds a release that was not
 * applied.
 */
#include "devices/notice_exchange.hpp"

#include <algorithm>

#include "devices/notice_intake.hpp"

namespace korvo::app::devices {

namespace {

// The pointer leads into `list` itself, so it holds only until the list is resized; an unknown id
// gives null.
LinkedDevice* deviceIn(std::vector<LinkedDevice>& list, const QString& id) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const LinkedDevice& d) { return d.id == id; });
    return it == list.end() ? nullptr : &*it;
}

}  // namespace

DeviceBook queueNotice(const DeviceBook& book, const QString& deviceId, NoticeType type, Json body, Millis now,
                       const QString& noticeId) {
    const LinkedDevice* device = book.device(deviceId);
    if (!device) return book;
    Notice n;
    n.type = type;
    n.id = noticeId;
    // The number and the raised counter go into the same returned book. Keeping the entry without
    // the counter would give the next notice the same number. With seqOut at 4, this notice gets 5
    // and the next one 6.
    n.seq = device->seqOut + 1;
    n.dev = book.id;
    n.ts = now;
    n.body = std::move(body);
    LinkedDevice numbered = *device;
    numbered.seqOut = n.seq;
    DeviceBook out = book.withDevice(numbered);
    out.outbox.push_back(OutboxEntry{deviceId, n.text()});
    return out;
}

DeviceBook broadcastNotice(const DeviceBook& book, NoticeType type, const Json& body, Millis now,
                           const std::function<QString()>& newId) {
    DeviceBook out = book;
    // Reads devices from the unchanged `book` but queues into `out`, so earlier entries and
    // counters are kept. newId runs once per device, so the copies can carry different ids.
    for (const auto& d : book.devices) out = queueNotice(out, d.id, type, body, now, newId());
    return out;
}

std::vector<OutboxPost> outboxPosts(const DeviceBook& book) {
    std::vector<OutboxPost> out;
    out.reserve(book.outbox.size());
    for (const auto& e : book.outbox) {
        OutboxPost p{e.deviceId, {}, e.json.toUtf8()};
        const LinkedDevice* d = book.device(e.deviceId);
        if (!d) d = book.removingDevice(e.deviceId);
        // Pending pairings carry no notices until they are adopted.
        if (d)
            for (const auto& [server, pairing] : d->pairings) p.pairingIds.append(pairing);
        out.push_back(std::move(p));
    }
    return out;
}

DeviceBook afterPosting(const DeviceBook& book, const std::vector<bool>& taken) {
    // Derived again from the same book, so index i means the same entry in the posts, the outbox
    // and `taken`. A flag missing at the end counts as not taken, and that entry stays queued.
    const auto posts = outboxPosts(book);
    DeviceBook out = book;
    out.outbox.clear();
    for (std::size_t i = 0; i < book.outbox.size(); ++i) {
        const bool gone = posts[i].pairingIds.isEmpty();
        const bool left = i < taken.size() && taken[i];
        if (!gone && !left) out.outbox.push_back(book.outbox[i]);
    }
    return out;
}

DeviceInbox readPayloads(DeviceBook book, const std::vector<DevicePayload>& payloads, Millis now) {
    DeviceInbox in;
    for (const auto& p : payloads) {
        const LinkedDevice* owner = book.deviceOfPairing(p.pairingId);
        if (!owner) {
            in.others.push_back(p);
            continue;
        }
        const QString ownerId = owner->id;
        LinkedDevice* device = deviceIn(book.devices, ownerId);
        auto intake = takeNotice(*device, p.bytes, now);
        *device = std::move(intake.device);
        if (intake.dropped) in.warnings.append(QStringLiteral("dropped: ") + *intake.dropped);
        in.handled.append(p.id);
        // Released straight after the intake, because one arrival can free those behind it: with
        // seqIn at 2 and notice 4 waiting, the arrival of 3 hands out 3 and then 4.
        auto released = releaseInOrder(*device, now);
        *device = std::move(released.device);
        in.warnings.append(released.warnings);
        for (auto& n : released.notices) in.ready.emplace_back(ownerId, std::move(n));
    }
    // Gaps given up since the last read let the notices behind them out.
    for (auto& d : book.devices) {
        if (d.waiting.empty()) continue;
        auto released = releaseInOrder(d, now);
        d = std::move(released.device);
        in.warnings.append(released.warnings);
        for (auto& n : released.notices) in.ready.emplace_back(d.id, std::move(n));
    }
    in.book = std::move(book);
    return in;
}

DeviceBook putBackNotices(DeviceBook book, const std::vector<std::pair<QString, Notice>>& notices, Millis now) {
    for (const auto& [deviceId, notice] : notices) {
        LinkedDevice* device = deviceIn(book.devices, deviceId);
        if (!device) continue;
        device->waiting[notice.seq] = WaitingNotice{now, notice.text()};
        // With seqIn at 7 and notices 6 and 7 put back, the count becomes 5 and stays there, so
        // the next release hands out 6 and 7 again. Pass the whole run from the first unapplied
        // notice on: a number left out would look like a gap.
        device->seqIn = std::min(device->seqIn, notice.seq - 1);
    }
    return book;
}

std::expected<NoticeType, NotDispatched> dispatchable(const Notice& notice, int maxLinkServers) {
    // The type must be known before the body check below dereferences it. This case is not a
    // warning, whereas a bad body is.
    if (notice.v != 1 || !notice.type)
        return std::unexpected(NotDispatched{
            QStringLiteral("ignored a notice of version %1, type %2").arg(notice.v).arg(notice.wireType()), false});
    if (!noticeBodyValid(*notice.type, notice.body, maxLinkServers))
        return std::unexpected(NotDispatched{
            QStringLiteral("dropped: ") + noticeTypeName(*notice.type) + QStringLiteral(" notice with a bad body"),
            true});
    return *notice.type;
}

}  // namespace korvo::app::devices
