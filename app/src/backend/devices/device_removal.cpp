// The device service's removals, renaming and the relay of the wallet's own
// mailbox: removing the linked device (told by an unlink notice, set aside
// until the notice left), being removed by it, names here and there, and
// the question raised when both installations fetch the mailbox from the
// same relay.
#include "devices/device_service.hpp"
#include "devices/link_flow.hpp"
#include "log/app_log.hpp"

namespace korvo::app::devices {

namespace {

const QString kTag = QStringLiteral("devices");
// The same 48 UTF-16 units that noticeBodyValid allows for a name, so a cut name stays within that
// limit on the other side.
constexpr qsizetype kNameMax = 48;

QString textOf(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

/// The ids of the private pairings the other side has not removed.
QSet<QString> livePairingIds(const std::vector<core::PairingRecord>& records) {
    QSet<QString> live;
    for (const auto& r : records)
        if (!r.removedByPeer) live.insert(r.id);
    return live;
}

// One live pairing is enough to keep the link; a device with no pairing ids counts as gone.
bool keepsAPairing(const LinkedDevice& d, const QSet<QString>& live) {
    const QStringList ids = d.pairingIds();
    return std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return live.contains(id); });
}

}  // namespace

// Servers are compared in the form linkServerOf gives, and entries it gives none for are skipped.
// If the clashing relay has no such form, nothing is excluded. Order is kept and repeats are
// dropped: for servers A, B, A, C with B clashing the result is A, C.
QStringList relaysToMoveTo(const QStringList& relays, const QString& clashing) {
    const auto clash = linkServerOf(clashing);
    QStringList out;
    for (const auto& r : relays) {
        const auto server = linkServerOf(r);
        if (server && server != clash && !out.contains(*server)) out << *server;
    }
    return out;
}

std::optional<QString> relayToMoveTo(const QStringList& relays, const QString& clashing) {
    const QStringList all = relaysToMoveTo(relays, clashing);
    return all.isEmpty() ? std::nullopt : std::optional<QString>(all.front());
}

// A failed reading counts as nothing spent, so that a removal can go on without it.
QCoro::Task<QSet<QString>> DeviceService::spentOrNone() {
    auto reading = spent();
    auto spentNow = co_await reading;
    QSet<QString> out;
    if (spentNow) out = *spentNow;
    co_return out;
}

// Works on book_ in memory and does not call put; removeDevice and checkLinkedPairings store the
// result afterwards. An unlink still queued for the device is erased with the rest of its outbox,
// so one meant for the other side must have left before.
QCoro::Task<void> DeviceService::forget(QString deviceId, bool keepHolds) {
    const LinkedDevice* d = book().device(deviceId);
    if (!d) co_return;
    // Copied because d points into the book, which may be replaced while unpair is awaited.
    const QStringList ids = d->pairingIds();
    for (const auto& id : ids) {
        auto removing = unpair(id);
        co_await removing;
    }
    DeviceBook next = book();
    if (!keepHolds) {
        auto reading = spentOrNone();
        const QSet<QString> spentNow = co_await reading;
        // The book is read again after the wait; going on with the earlier copy would write an old
        // state over changes made meanwhile.
        next = book();
        next.holds = unlinkHolds(next.holds, deviceId, now(), spentNow);
    }
    next = next.withoutDevice(deviceId);
    std::erase_if(next.outbox, [&](const OutboxEntry& e) { return e.deviceId == deviceId; });
    next.proposal.reset();
    book_ = std::move(next);
}

// Counterpart of forget for a device already set aside in removing. Holds are left alone, as
// removeDevice dealt with them when it set the device aside.
QCoro::Task<void> DeviceService::endRemoval(QString deviceId) {
    const LinkedDevice* d = book().removingDevice(deviceId);
    if (!d) co_return;
    const QStringList ids = d->pairingIds();
    for (const auto& id : ids) {
        auto removing = unpair(id);
        co_await removing;
    }
    DeviceBook next = book();
    std::erase_if(next.removing, [&](const LinkedDevice& r) { return r.id == deviceId; });
    std::erase_if(next.outbox, [&](const OutboxEntry& e) { return e.deviceId == deviceId; });
    book_ = std::move(next);
}

QCoro::Task<void> DeviceService::removeDevice(QString deviceId) {
    if (!book_) {
        auto loading = load();
        co_await loading;
    }
    // A second request for a device already set aside gives up waiting for its unlink and ends the
    // removal now.
    if (book().removingDevice(deviceId)) {
        auto ending = endRemoval(deviceId);
        co_await ending;
    } else {
        if (!book().device(deviceId)) co_return;
        // Queued before flushing, so the outbox shows afterwards whether the notice left; when
        // mayTalk is false it just stays there.
        book_ = queueNotice(book(), deviceId, NoticeType::unlink, Json::object(), now(), randomHexId());
        if (mayTalk()) {
            auto flushing = flush();
            auto flushed = co_await flushing;
            if (!flushed) platform::logWarn(kTag, QStringLiteral("unlink not posted: ") + flushed.error().message);
        }
        const bool waiting = std::any_of(book().outbox.begin(), book().outbox.end(),
                                         [&](const OutboxEntry& e) { return e.deviceId == deviceId; });
        // Looked up again, since the device may have gone while flush was awaited. Its pairings
        // are kept on this path because the unlink still has to travel over them.
        if (const LinkedDevice* d = book().device(deviceId); d && waiting) {
            // Set aside until the unlink leaves; its coins are free here at once.
            auto reading = spentOrNone();
            const QSet<QString> spentNow = co_await reading;
            DeviceBook next = book();
            if (const LinkedDevice* still = next.device(deviceId)) {
                // A copy, because still points into next, whose contents the withoutDevice
                // assignment below replaces.
                const LinkedDevice aside = *still;
                next.holds = unlinkHolds(next.holds, deviceId, now(), spentNow);
                next = next.withoutDevice(deviceId);
                next.removing.push_back(aside);
                next.proposal.reset();
                book_ = std::move(next);
            }
        } else if (book().device(deviceId)) {
            auto forgetting = forget(deviceId, false);
            co_await forgetting;
        }
    }
    auto saving = put(book());
    co_await saving;
    tellChanged();
    schedule();
}

QCoro::Task<void> DeviceService::finishRemovals() {
    bool ended = false;
    // A copy, as endRemoval replaces book_ while the loop runs. The outbox test below reads the
    // current book each time.
    const std::vector<LinkedDevice> removing = book().removing;
    for (const auto& d : removing) {
        const bool queued = std::any_of(book().outbox.begin(), book().outbox.end(),
                                        [&](const OutboxEntry& e) { return e.deviceId == d.id; });
        if (queued) continue;
        auto ending = endRemoval(d.id);
        co_await ending;
        ended = true;
    }
    if (ended) {
        auto saving = put(book());
        co_await saving;
        schedule();
    }
}

// Ends removals that finishRemovals would keep waiting: once the other side has removed all
// pairings, the queued unlink has no way left, and endRemoval discards it.
QCoro::Task<AppResult<void>> DeviceService::checkRemovals() {
    if (book().removing.empty()) co_return AppResult<void>();
    auto carrier = host_->pairing();
    auto reading = carrier->privatePairings();
    auto records = co_await reading;
    // Pairings that did not read say nothing of which ones are gone.
    if (!records) co_return std::unexpected(records.error());
    const QSet<QString> live = livePairingIds(*records);
    bool ended = false;
    const std::vector<LinkedDevice> removing = book().removing;
    for (const auto& d : removing) {
        if (keepsAPairing(d, live)) continue;
        auto ending = endRemoval(d.id);
        co_await ending;
        ended = true;
    }
    if (ended) {
        auto saving = put(book());
        co_await saving;
        schedule();
    }
    co_return AppResult<void>();
}

QCoro::Task<AppResult<void>> DeviceService::checkLinkedPairings() {
    if (book().devices.empty()) co_return AppResult<void>();
    auto carrier = host_->pairing();
    auto reading = carrier->privatePairings();
    auto records = co_await reading;
    // Pairings that did not read say nothing of which ones are gone.
    if (!records) co_return std::unexpected(records.error());
    const QSet<QString> live = livePairingIds(*records);
    bool changed = false;
    const std::vector<LinkedDevice> devices = book().devices;
    for (const auto& d : devices) {
        if (keepsAPairing(d, live)) {
            // Further pairings on the other link servers (link_servers.cpp).
            auto tending = tendPairings(d.id, *records);
            co_await tending;
            // Set whether or not tendPairings altered anything, so the book is stored whenever a
            // device still has a live pairing.
            changed = true;
            continue;
        }
        // The other side removed every pairing: it ended the link.
        auto forgetting = forget(d.id, false);
        co_await forgetting;
        DeviceBook next = book();
        next.removedBy = d.name;
        book_ = std::move(next);
        changed = true;
    }
    if (changed) {
        auto saving = put(book());
        co_await saving;
        schedule();
    }
    co_return AppResult<void>();
}

QCoro::Task<bool> DeviceService::receiveRemoving(DevicePayload payload) {
    const LinkedDevice* owner = nullptr;
    for (const auto& d : book().removing)
        if (d.pairingIds().contains(payload.pairingId)) owner = &d;
    if (!owner) {
        platform::logWarn(kTag, QStringLiteral("dropped: payload on a pairing of no linked device"));
        co_return true;
    }
    // Copied before endRemoval, which replaces the list owner points into.
    const QString deviceId = owner->id;
    if (payload.bytes.size() <= kNoticeMaxBytes) {
        const auto notice = decodeNotice(payload.bytes);
        // Both sides can remove each other at once. Their unlink then makes ours needless, and
        // endRemoval erases it from the outbox. The dev test refuses a notice that names a device
        // other than the one owning this pairing.
        if (notice && notice->v == 1 && notice->type == NoticeType::unlink && notice->dev == deviceId) {
            auto ending = endRemoval(deviceId);
            co_await ending;
            co_return true;
        }
    }
    platform::logWarn(kTag, QStringLiteral("dropped: notice from a device being removed"));
    co_return true;
}

QCoro::Task<void> DeviceService::onUnlink(QString deviceId) {
    const LinkedDevice* d = book().device(deviceId);
    if (!d) co_return;
    // Taken before forget, which drops the record d points to; the name is needed afterwards for
    // removedBy.
    const QString name = d->name;
    auto forgetting = forget(deviceId, false);
    co_await forgetting;
    DeviceBook next = book();
    next.removedBy = name;
    book_ = std::move(next);
    schedule();
}

QCoro::Task<void> DeviceService::clearRemovedBy() {
    auto ensuring = ensureLoaded();
    co_await ensuring;
    DeviceBook next = book();
    next.removedBy.reset();
    auto saving = put(std::move(next));
    co_await saving;
}

// Changes the name kept here; no notice is queued, unlike in renameThis.
QCoro::Task<void> DeviceService::renameDevice(QString deviceId, QString name) {
    auto ensuring = ensureLoaded();
    co_await ensuring;
    const QString trimmed = name.trimmed();
    const LinkedDevice* d = book().device(deviceId);
    if (!d || trimmed.isEmpty()) co_return;
    LinkedDevice renamed = *d;
    renamed.name = trimmed.left(kNameMax);
    auto saving = put(book().withDevice(renamed));
    co_await saving;
}

QCoro::Task<void> DeviceService::renameThis(QString name) {
    auto ensuring = ensureLoaded();
    co_await ensuring;
    const QString trimmed = name.trimmed().left(kNameMax);
    // Compared after the cut, so a longer name whose first 48 units equal the current one sends
    // nothing.
    if (trimmed.isEmpty() || trimmed == book().deviceName) co_return;
    DeviceBook next = book();
    next.deviceName = trimmed;
    Json body = Json::object();
    body["name"] = trimmed.toStdString();
    next = broadcastNotice(next, NoticeType::rename, body, now(), randomHexId);
    // The new name and its notices are stored together before flush, so a skipped flush leaves the
    // notices in the stored outbox.
    auto saving = put(std::move(next));
    co_await saving;
    if (mayTalk()) {
        auto flushing = flush();
        co_await flushing;
    }
}

// Raises or withdraws the question about a shared relay. With both sides on A and relayKept A,
// nothing is asked; if both are later found on B while relayKept is still A, relayAsk becomes B.
// With ask false an outdated question is cleared but no new one is raised.
void DeviceService::checkRelays(bool ask) {
    DeviceBook next = book();
    const LinkedDevice* d = next.linked();
    const auto theirs = d ? d->relay : std::nullopt;
    const auto mine = linkServerOf(host_->walletRelay());
    if (!theirs || !mine || *theirs != *mine) {
        // Without a clash the earlier choice is forgotten too, so a later clash on the same relay
        // asks again.
        next.relayAsk.reset();
        next.relayKept.reset();
    } else {
        if (next.relayAsk && *next.relayAsk != *mine) next.relayAsk.reset();
        if (ask && next.relayKept != mine) next.relayAsk = mine;
    }
    book_ = std::move(next);
}

void DeviceService::tellRelay() {
    if (book().devices.empty()) return;
    const auto mine = linkServerOf(host_->walletRelay());
    // relaySent remembers the last server announced, so repeated calls with an unchanged relay
    // queue nothing.
    if (!mine || mine == book().relaySent) return;
    DeviceBook next = book();
    next.relaySent = mine;
    Json body = Json::object();
    body["relay"] = mine->toStdString();
    book_ = broadcastNotice(next, NoticeType::relay, body, now(), randomHexId);
    // False, so announcing our own relay raises no question; onRelay asks when the other side's
    // notice comes in.
    checkRelays(false);
}

void DeviceService::onRelay(const QString& deviceId, const Json& body) {
    const LinkedDevice* d = book().device(deviceId);
    if (!d) return;
    LinkedDevice changed = *d;
    changed.relay = linkServerOf(textOf(body, "relay"));
    book_ = book().withDevice(changed);
    checkRelays(true);
}

QCoro::Task<void> DeviceService::relayMoved() {
    auto ensuring = ensureLoaded();
    co_await ensuring;
    DeviceBook next = book();
    next.relayAsk.reset();
    auto saving = put(std::move(next));
    co_await saving;
    // Started without being awaited, so this task can finish before the sync does.
    static_cast<void>(sync());
}

QCoro::Task<void> DeviceService::keepRelay() {
    auto ensuring = ensureLoaded();
    co_await ensuring;
    if (!book().relayAsk) co_return;
    DeviceBook next = book();
    // Must come before the reset, which would leave nothing to remember; relayKept is what stops
    // checkRelays from asking again about this relay.
    next.relayKept = next.relayAsk;
    next.relayAsk.reset();
    auto saving = put(std::move(next));
    co_await saving;
}

}  // namespace korvo::app::devices
