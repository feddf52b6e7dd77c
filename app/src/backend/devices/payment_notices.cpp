/*
 * Applies payment notices from linked devices to the book, so that this wallet knows which coins
 * another device is using. A send notice adds a hold, a status notice updates the hold with the
 * same device and slate, and a receive notice records the outputs of a slate. spentCommitments
 * supplies the chain-side evidence that status handling and sweepBook take as `spent`. Refusals
 * return the book unchanged with a reason, while a repeated send returns it unchanged without one.
 */
#include "devices/payment_notices.hpp"

#include <QHash>

#include <algorithm>
#include <limits>

namespace korvo::app::devices {

namespace {

// A missing key and a value that is not a string both give none, so callers choose the fallback
// themselves.
std::optional<QString> textIn(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Compares before adding, so the sum stops at the largest Amount instead of wrapping to a small
// one.
Amount saturating(Amount a, Amount b) {
    return b > std::numeric_limits<Amount>::max() - a ? std::numeric_limits<Amount>::max() : a + b;
}

NoticeEffect drop(const DeviceBook& book, const char* why) { return NoticeEffect{book, QString::fromLatin1(why)}; }

}  // namespace

NoticeEffect onSendNotice(const DeviceBook& book, const QString& deviceId, const Json& body, Millis now,
                          const std::vector<core::WalletOutput>& outputs) {
    const QString slate = textIn(body, "slateId").value_or(QString());
    const auto& holds = book.holds;
    // A hold in whatever state counts here, so a repeated send neither adds a second hold nor
    // reopens one that was settled or released.
    if (std::any_of(holds.begin(), holds.end(),
                    [&](const HeldPayment& h) { return h.deviceId == deviceId && h.slateId == slate; }))
        return NoticeEffect{book, std::nullopt};
    QHash<QString, Amount> values;
    // Locked coins count as well as unspent ones. Commitments with another status are left out of
    // the set that holdFromSend checks the notice against.
    for (const auto& o : outputs)
        if (o.status == core::WalletOutputStatus::unspent || o.status == core::WalletOutputStatus::locked)
            values.insert(o.commitment, o.value);
    QSet<QString> spendable;
    for (auto it = values.begin(); it != values.end(); ++it) spendable.insert(it.key());
    const LinkedDevice* device = book.device(deviceId);
    const std::optional<QString> name = device ? std::optional(device->name) : std::nullopt;
    auto hold = holdFromSend(body, deviceId, name, now, spendable);
    if (!hold) return drop(book, "send notice for coins this wallet does not hold");
    const auto open = std::count_if(holds.begin(), holds.end(),
                                    [&](const HeldPayment& h) { return h.deviceId == deviceId && h.open(); });
    if (open >= kOpenHoldsPerDevice) return drop(book, "send notice past the open holds a device may have");
    // One shared coin is enough to refuse. Otherwise the device could hold coins again under a new
    // slate right after the user freed them.
    const bool releasedByHand = std::any_of(holds.begin(), holds.end(), [&](const HeldPayment& h) {
        return h.deviceId == deviceId && h.state == HoldState::byHand &&
               std::any_of(hold->commits.begin(), hold->commits.end(),
                           [&](const QString& c) { return h.commits.contains(c); });
    });
    if (releasedByHand) return drop(book, "send notice for coins released by hand");
    // Summed without wrapping: a notice's two amounts may each be near the 64-bit limit.
    Amount covered = 0;
    for (const auto& c : hold->commits) covered = saturating(covered, values.value(c));
    const Amount fee = hold->fee.value_or(0);
    // The first test makes the addition in the second one safe from overflow. Coins of 60 and 50
    // cover 110: an amount of 100 with a fee of 10 passes, with a fee of 11 it is refused. A
    // missing fee counts as 0.
    if (fee > std::numeric_limits<Amount>::max() - hold->amount || hold->amount + fee > covered)
        return drop(book, "send notice for more than its coins hold");
    DeviceBook out = book;
    out.holds.push_back(std::move(*hold));
    return NoticeEffect{std::move(out), std::nullopt};
}

NoticeEffect onStatusNotice(const DeviceBook& book, const QString& deviceId, const Json& body, Millis now,
                            const QSet<QString>& spent) {
    const QString slate = textIn(body, "slateId").value_or(QString());
    const auto it = std::find_if(book.holds.begin(), book.holds.end(),
                                 [&](const HeldPayment& h) { return h.deviceId == deviceId && h.slateId == slate; });
    if (it == book.holds.end()) return drop(book, "status for a payment this device never held");
    std::optional<std::int64_t> height;
    if (const auto h = body.find("height"); h != body.end() && h->is_number_integer()) height = truncatedOf(*h);
    // Narrows the spent set with all holds in view before applyStatus sees it, so the status is
    // judged on the result for this hold rather than on the raw set.
    const QSet<QString> own = spentFor(*it, book.holds, spent);
    DeviceBook out = book;
    // The iterator belongs to `book`, so its position is used to reach the same hold in the copy.
    const auto at = static_cast<std::size_t>(it - book.holds.begin());
    out.holds[at] = applyStatus(*it, textIn(body, "state").value_or(QString()), height, textIn(body, "kernel"), now,
                                own, textIn(body, "why"));
    return NoticeEffect{std::move(out), std::nullopt};
}

DeviceBook onRecvNotice(const DeviceBook& book, const Json& body) {
    const QString slate = textIn(body, "slateId").value_or(QString());
    QStringList outputs;
    if (const auto o = body.find("outputs"); o != body.end() && o->is_array())
        for (const auto& c : *o) outputs.append(textOf(c));
    DeviceBook out = book;
    auto& kept = out.theirReceives;
    // A known slate gets its outputs replaced in place and keeps its age; a new one goes to the
    // end. Past the limit, entries leave from the front, the earliest added first.
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& e) { return e.first == slate; });
    if (it != kept.end())
        it->second = outputs;
    else
        kept.emplace_back(slate, outputs);
    while (kept.size() > static_cast<std::size_t>(kTheirReceivesKept)) kept.erase(kept.begin());
    return out;
}

DeviceBook releaseByHand(const DeviceBook& book, const QString& deviceId, const QString& slateId, Millis now) {
    DeviceBook out = book;
    // Holds that are no longer open keep their state and time. The byHand state set here is what
    // onSendNotice looks for when it refuses a new hold on the same coins.
    for (auto& h : out.holds)
        if (h.deviceId == deviceId && h.slateId == slateId && h.open()) {
            h.state = HoldState::byHand;
            h.changedAt = now;
        }
    return out;
}

QSet<QString> spentCommitments(const std::vector<core::WalletOutput>& outputs, const std::vector<core::TxEntry>& rows) {
    QSet<QString> out;
    for (const auto& o : outputs)
        if (o.status == core::WalletOutputStatus::spent) out.insert(o.commitment);
    // Inputs of transactions made by another wallet count as spent even if the output list does
    // not yet show them so.
    for (const auto& r : rows)
        if (r.origin == core::TxOrigin::otherWallet)
            for (const auto& c : r.inputCommitments) out.insert(c);
    return out;
}

DeviceBook sweepBook(const DeviceBook& book, Millis now, const QSet<QString>& spent, std::optional<std::int64_t> tip) {
    DeviceBook out = book;
    // Sweeping comes first, so that pruning judges the holds by their updated states.
    out.holds = pruneHolds(sweepHolds(book.holds, now, spent, tip), now);
    return out;
}

}  // namespace korvo::app::devices
