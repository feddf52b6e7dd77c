/*
 * Decides whether an arriving notice is kept and when it is handed out. takeNotice checks a
 * payload and puts an acceptable one in `waiting` under its number; releaseInOrder then drains
 * that map from seqIn + 1 upwards. Both work on a device record passed by value, and the caller
 * must store the returned record before the next call, since it carries the counter, the waiting
 * notices and the seen ids.
 */
#include "devices/notice_intake.hpp"

namespace korvo::app::devices {

QStringList keepIds(QStringList ids) {
    if (ids.size() > kSeenIdsKept) ids = ids.mid(ids.size() - kSeenIdsKept);
    return ids;
}

Intake takeNotice(LinkedDevice device, const QByteArray& payload, Millis now) {
    auto refuse = [&](IntakeOutcome o, QString why) { return Intake{o, std::move(device), std::move(why)}; };
    if (payload.size() > kNoticeMaxBytes) return refuse(IntakeOutcome::tooLarge, QStringLiteral("notice too large"));
    auto decoded = decodeNotice(payload);
    if (!decoded)
        return refuse(IntakeOutcome::unreadable,
                      QStringLiteral("notice not readable (%1)").arg(noticeDropName(decoded.error())));
    const Notice& n = *decoded;
    if (n.dev != device.id)
        return refuse(IntakeOutcome::otherSender, QStringLiteral("notice names another device than its pairing"));
    if (device.seenIds.contains(n.id)) return Intake{IntakeOutcome::repeat, std::move(device), std::nullopt};
    if (n.seq <= device.seqIn) return Intake{IntakeOutcome::old, std::move(device), std::nullopt};
    // A second notice under a number already waiting does not replace the first.
    if (device.waiting.contains(n.seq)) return Intake{IntakeOutcome::repeat, std::move(device), std::nullopt};
    // With seqIn at 10, number 74 is still kept and 75 is refused, which bounds how many notices
    // can wait.
    if (n.seq - device.seqIn > kNoticeWindow)
        return refuse(IntakeOutcome::tooFarAhead, QStringLiteral("notice too far ahead"));
    device.waiting[n.seq] = WaitingNotice{now, n.text()};
    // Recorded only for a kept notice, so one refused as too far ahead does not count as a repeat
    // if it comes again.
    device.seenIds.append(n.id);
    device.seenIds = keepIds(std::move(device.seenIds));
    return Intake{IntakeOutcome::kept, std::move(device), std::nullopt};
}

Released releaseInOrder(LinkedDevice device, Millis now) {
    Released out;
    while (!device.waiting.empty()) {
        const std::int64_t next = device.seqIn + 1;
        auto it = device.waiting.find(next);
        if (it == device.waiting.end()) {
            it = device.waiting.begin();
            // A number below the next one is one applied already: it only goes.
            if (it->first < next) {
                device.waiting.erase(it);
                continue;
            }
            // The wait is measured from the arrival of the lowest waiting notice. With seqIn at 4
            // and 6 waiting, nothing comes out for an hour; then 5 is given up, 6 comes out, and a
            // late 5 is treated as old.
            if (now - it->second.at < kGapWait) break;
            out.warnings.append(QStringLiteral("notices %1..%2 never came; going on").arg(next).arg(it->first - 1));
        }
        const std::int64_t seq = it->first;
        // Copied first, because erasing the entry destroys its text.
        const QString text = it->second.json;
        device.waiting.erase(it);
        device.seqIn = seq;
        device.lastSeen = now;
        const Json value = Json::parse(text.toStdString(), nullptr, false);
        // A notice that no longer reads is skipped; its number stays used.
        if (auto n = noticeFromJson(value)) out.notices.push_back(std::move(*n));
    }
    out.device = std::move(device);
    return out;
}

}  // namespace korvo::app::devices
