/*
 * Tracks the coins that payments of linked devices have claimed, so that this wallet can leave
 * them alone. A hold begins with a send notice, moves on with status notices, and is ended by
 * sweeping when its coins are spent, its height has passed or it has grown too old. Ended holds
 * stay for a while as a record and are then pruned. The functions change no shared state: they
 * take holds, spent coins, time and chain height and return new holds, which the caller has to
 * store.
 */
#include "devices/coin_holds.hpp"

#include "text/untrusted_text.hpp"

#include <algorithm>
#include <array>

namespace korvo::app::devices {

namespace {

// The position of a name is the number of its HoldState, so the order must follow the enum. The
// names are also written to the stored book; a stored name that is no longer in the table reads
// back as released.
constexpr std::array<const char*, 8> kHoldStates{"held",    "posted",   "spent",    "released",
                                                 "expired", "timedOut", "unlinked", "byHand"};
// Indexed by DeviceEnding in the same way, so the order matters here too.
constexpr std::array<const char*, 4> kEndings{"releasedHere", "cancelled", "failed", "expired"};

/// A whole number of atomic units as text; none when it is not one or does not fit.
std::optional<Amount> wholeAmount(const QString& text) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits. A larger number of 20 digits
    // passes this check and fails in the conversion below.
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    // Qt's conversion accepts a leading plus sign and spaces around the number, so the digits are
    // checked first.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const Amount a = text.toULongLong(&ok);
    if (!ok) return std::nullopt;
    return a;
}

// A missing key and a value of the wrong type both give none, so callers need not tell them apart.
std::optional<QString> bodyText(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<std::int64_t> bodyCount(const Json& body, const char* key) {
    const auto it = body.find(key);
    // A number written with a fraction, even 12.0, is not an integer to the JSON library and gives
    // none.
    if (it == body.end() || !it->is_number_integer()) return std::nullopt;
    return truncatedOf(*it);
}

}  // namespace

QString holdStateName(HoldState s) { return QLatin1String(kHoldStates.at(static_cast<std::size_t>(s))); }

std::optional<HoldState> holdStateNamed(const QString& name) {
    for (std::size_t i = 0; i < kHoldStates.size(); ++i)
        if (name == QLatin1String(kHoldStates[i])) return static_cast<HoldState>(i);
    return std::nullopt;
}

QString deviceEndingName(DeviceEnding e) { return QLatin1String(kEndings.at(static_cast<std::size_t>(e))); }

// None means that the payment is still under way or was spent. The other states are reduced to the
// few endings that have a name.
std::optional<DeviceEnding> HeldPayment::ending() const {
    switch (state) {
        case HoldState::held:
        case HoldState::posted:
        case HoldState::spent: return std::nullopt;
        case HoldState::byHand:
        case HoldState::unlinked: return DeviceEnding::releasedHere;
        case HoldState::expired:
        case HoldState::timedOut: return DeviceEnding::expired;
        // The reason is the word of the status notice that released the hold. Any other word, or
        // none at all, reads as cancelled.
        case HoldState::released:
            if (reason == QLatin1String("failed")) return DeviceEnding::failed;
            if (reason == QLatin1String("expired")) return DeviceEnding::expired;
            return DeviceEnding::cancelled;
    }
    return std::nullopt;
}

// The short keys are the stored format that fromJson reads, so both must change together. Amounts
// are written as text to keep all their digits.
Json HeldPayment::toJson() const {
    Json j = Json::object();
    j["dev"] = deviceId.toStdString();
    j["slate"] = slateId.toStdString();
    j["commits"] = textList(commits);
    j["amount"] = std::to_string(amount);
    j["locked"] = lockedAt;
    j["state"] = holdStateName(state).toStdString();
    j["tx"] = numberOrNull(txId);
    j["fee"] = fee ? Json(std::to_string(*fee)) : Json(nullptr);
    j["to"] = textOrNull(recipient);
    j["method"] = textOrNull(method);
    j["msg"] = textOrNull(message);
    j["cutoff"] = numberOrNull(cutoffHeight);
    j["posted"] = numberOrNull(postedHeight);
    j["kernel"] = textOrNull(kernel);
    j["created"] = numberOrNull(createdAt);
    j["name"] = textOrNull(deviceName);
    j["changed"] = numberOrNull(changedAt);
    j["reason"] = textOrNull(reason);
    j["why"] = textOrNull(why);
    // Written only for an invoice payment: books written before read as plain payments.
    if (invoice) j["flow"] = "invoice";
    return j;
}

// Fails in two ways: a record without a usable device, slate or amount gives an empty optional,
// while an error in reading one of the other fields is passed on as an error.
DeviceRead<HeldPayment> HeldPayment::fromJson(const Json& v) {
    if (!v.is_object()) return std::optional<HeldPayment>{};
    const auto dev = v.find("dev");
    const auto slate = v.find("slate");
    const auto amount = v.find("amount");
    if (dev == v.end() || !dev->is_string() || slate == v.end() || !slate->is_string() || amount == v.end())
        return std::optional<HeldPayment>{};
    const auto whole = wholeAmount(textOf(*amount));
    if (!whole) return std::optional<HeldPayment>{};
    HeldPayment h;
    h.deviceId = QString::fromStdString(dev->get<std::string>());
    h.slateId = QString::fromStdString(slate->get<std::string>());
    h.amount = *whole;
    auto commits = textListAt(v, "commits");
    if (!commits) return std::unexpected(commits.error());
    h.commits = std::move(*commits);
    // Without a time the hold counts as locked at 0, which makes it older than any hold with a
    // time and long overdue for the timeout.
    h.lockedAt = v.contains("locked") ? timeOf(v.at("locked")).value_or(0) : 0;
    const auto state = v.find("state");
    // A missing or unknown state becomes released, so a record that cannot be understood does not
    // keep coins held.
    h.state = state != v.end() && state->is_string()
                  ? holdStateNamed(QString::fromStdString(state->get<std::string>())).value_or(HoldState::released)
                  : HoldState::released;
    // Each key is paired with the address of its field, and the loop writes through that address.
    // The first fault abandons the whole record.
    for (auto [key, field] :
         {std::pair{"tx", &h.txId}, std::pair{"cutoff", &h.cutoffHeight}, std::pair{"posted", &h.postedHeight}}) {
        auto n = numberAt(v, key);
        if (!n) return std::unexpected(n.error());
        *field = *n;
    }
    // A fee that is no whole amount is only left out; unlike the fields around it, it does not
    // fail the record.
    if (!absentAt(v, "fee")) h.fee = wholeAmount(textOf(v.at("fee")));
    for (auto [key, field] :
         {std::pair{"to", &h.recipient}, std::pair{"method", &h.method}, std::pair{"msg", &h.message},
          std::pair{"kernel", &h.kernel}, std::pair{"name", &h.deviceName}, std::pair{"reason", &h.reason},
          std::pair{"why", &h.why}}) {
        auto t = textAt(v, key);
        if (!t) return std::unexpected(t.error());
        *field = std::move(*t);
    }
    if (v.contains("created")) h.createdAt = timeOf(v.at("created"));
    if (v.contains("changed")) h.changedAt = timeOf(v.at("changed"));
    // An absent flow is compared as null, so the hold reads as a plain payment.
    h.invoice = v.value("flow", Json()) == Json("invoice");
    return std::optional(std::move(h));
}

QSet<QString> heldCommitments(const std::vector<HeldPayment>& holds) {
    QSet<QString> out;
    for (const auto& h : holds)
        if (h.open())
            for (const auto& c : h.commits) out.insert(c);
    return out;
}

std::optional<HeldPayment> holdFromSend(const Json& body, const QString& deviceId,
                                        const std::optional<QString>& deviceName, Millis now,
                                        const QSet<QString>& spendable) {
    if (!body.is_object()) return std::nullopt;
    QStringList commits;
    if (const auto inputs = body.find("inputs"); inputs != body.end() && inputs->is_array())
        for (const auto& e : *inputs) {
            if (!e.is_string()) continue;
            const QString c = QString::fromStdString(e.get<std::string>());
            // Only coins this wallet can spend are worth holding, and each only once. With a and c
            // spendable, the inputs a, a, b give just a.
            if (spendable.contains(c) && !commits.contains(c)) commits.append(c);
        }
    // With none of its coins here, the payment needs no hold.
    if (commits.isEmpty()) return std::nullopt;
    const auto amount = bodyText(body, "amount").and_then(wholeAmount);
    // The body was checked; an amount past 64 bits is no payment of this coin.
    if (!amount) return std::nullopt;
    HeldPayment h;
    h.deviceId = deviceId;
    h.slateId = bodyText(body, "slateId").value_or(QString());
    h.commits = std::move(commits);
    h.amount = *amount;
    // A bad fee only leaves the fee empty, whereas a bad amount above refuses the hold.
    h.fee = bodyText(body, "fee").and_then(wholeAmount);
    h.txId = bodyCount(body, "txId");
    h.method = bodyText(body, "method");
    h.cutoffHeight = bodyCount(body, "cutoffHeight");
    // The counterparty and the message are free text from the other installation, so they are
    // cleaned before they are kept.
    if (auto to = bodyText(body, "counterparty")) h.recipient = text::cleanUntrustedText(*to);
    if (auto msg = bodyText(body, "message")) h.message = text::cleanUntrustedText(*msg);
    // The notice gives seconds and the hold keeps milliseconds: 1000 becomes 1000000.
    if (auto created = bodyCount(body, "createdAt")) h.createdAt = *created * 1000;
    // A notice without the flow (an older installation's) reads as a plain payment.
    h.invoice = bodyText(body, "flow") == QStringLiteral("invoice");
    // The time this installation took the hold, not the time the payment was created, so the
    // timeout runs on the local clock.
    h.lockedAt = now;
    h.state = HoldState::held;
    h.deviceName = deviceName;
    return h;
}

bool holdSpent(const HeldPayment& hold, const QSet<QString>& spent) {
    // One spent coin is enough, because a transaction spends all its inputs together.
    return std::any_of(hold.commits.begin(), hold.commits.end(), [&](const QString& c) { return spent.contains(c); });
}

// Credits a spent coin to the latest hold that names it. If one hold took c at time 100 and
// another at 200, a spent c counts for the second only. Later holds count whether they are open or
// ended, and holds with the same time do not take coins from each other.
QSet<QString> spentFor(const HeldPayment& hold, const std::vector<HeldPayment>& all, const QSet<QString>& spent) {
    QSet<QString> out = spent;
    for (const auto& other : all)
        if (other.lockedAt > hold.lockedAt)
            for (const auto& c : other.commits) out.remove(c);
    return out;
}

HeldPayment applyStatus(HeldPayment hold, const QString& word, std::optional<std::int64_t> height,
                        const std::optional<QString>& kernel, Millis now, const QSet<QString>& spent,
                        const std::optional<QString>& why) {
    const bool progress = word == QLatin1String("finalized") || word == QLatin1String("posted");
    // Spent is final, so no later word changes anything.
    if (hold.state == HoldState::spent) return hold;
    if (!hold.open()) {
        // An ended hold stays ended: only what the payment became is recorded.
        if (progress) {
            if (kernel) hold.kernel = kernel;
            if (height) hold.postedHeight = height;
        }
        return hold;
    }
    if (word == QLatin1String("finalized")) {
        // Finalized is not a state of its own: the hold stays as it is and only learns its kernel.
        if (kernel) hold.kernel = kernel;
    } else if (word == QLatin1String("posted")) {
        hold.state = HoldState::posted;
        // Without a height the posted hold cannot time out by blocks, and only the general timeout
        // in sweepHold ends it.
        if (height) hold.postedHeight = height;
        if (kernel) hold.kernel = kernel;
    } else if (holdSpent(hold, spent)) {
        // The word says the payment ended, but one of its coins is already spent, and the spent
        // coin outweighs the word.
        hold.state = HoldState::spent;
    } else {
        // Every word other than the two progress words lands here, known or not, and releases the
        // coins.
        hold.state = HoldState::released;
        // Kept as received, because ending() later tells failed and expired from cancelled by this
        // word.
        hold.reason = word;
        if (word == QLatin1String("failed")) hold.why = why;
    }
    // Reached by every word that an open hold accepts. pruneHolds counts the age of an ended hold
    // from this time.
    hold.changedAt = now;
    return hold;
}

HeldPayment sweepHold(HeldPayment hold, Millis now, const QSet<QString>& spent, std::optional<std::int64_t> tip) {
    if (hold.state == HoldState::spent) return hold;
    auto become = [&](HoldState s) {
        hold.state = s;
        hold.changedAt = now;
        return hold;
    };
    // Comes before the check for open holds, so a released or expired hold still turns to spent
    // when its coins turn out to be spent.
    if (holdSpent(hold, spent)) return become(HoldState::spent);
    if (!hold.open()) return hold;
    // The chain must be past the cutoff plus the grace: with a cutoff of 1000 and a grace of 10,
    // height 1010 keeps the hold and 1011 ends it. When the tip or the cutoff is unknown, this
    // rule is passed over.
    if (hold.state == HoldState::held && tip && hold.cutoffHeight && *tip > *hold.cutoffHeight + kCutoffGrace)
        return become(HoldState::expired);
    // Here the exact height is enough: posted at 1000 with a span of 10, the hold ends at 1010.
    if (hold.state == HoldState::posted && tip && hold.postedHeight && *tip >= *hold.postedHeight + kPostedBlocks)
        return become(HoldState::timedOut);
    // The last resort for held and posted payments alike, needing no chain height. It counts from
    // when the hold was taken, so status notices do not extend it.
    if (now - hold.lockedAt >= kHoldTimeout) return become(HoldState::timedOut);
    return hold;
}

std::vector<HeldPayment> sweepHolds(const std::vector<HeldPayment>& holds, Millis now, const QSet<QString>& spent,
                                    std::optional<std::int64_t> tip) {
    std::vector<HeldPayment> out;
    out.reserve(holds.size());
    for (const auto& h : holds) {
        // Uses the holds as they came in, not those already swept, so the result does not depend
        // on their order.
        const QSet<QString> own = spentFor(h, holds, spent);
        // The coins are spent, but only a later hold can claim that. This payment did not spend
        // them, so it is marked expired instead of spent. If one of its coins is spent and in no
        // later hold, the normal sweep below marks it spent.
        if (h.open() && holdSpent(h, spent) && !holdSpent(h, own)) {
            // Its coins went into a later payment that held them again.
            HeldPayment e = h;
            e.state = HoldState::expired;
            e.changedAt = now;
            out.push_back(std::move(e));
            continue;
        }
        out.push_back(sweepHold(h, now, own, tip));
    }
    return out;
}

std::vector<HeldPayment> pruneHolds(const std::vector<HeldPayment>& holds, Millis now) {
    std::vector<HeldPayment> out;
    for (const auto& h : holds) {
        // Open and spent holds are kept whatever their age. The others are dropped once
        // kEndedHoldKept has passed since their last change, or since they were locked when no
        // change is recorded.
        if (h.open() || h.state == HoldState::spent || now - h.changedAt.value_or(h.lockedAt) < kEndedHoldKept)
            out.push_back(h);
    }
    return out;
}

std::vector<HeldPayment> unlinkHolds(const std::vector<HeldPayment>& holds, const QString& deviceId, Millis now,
                                     const QSet<QString>& spent) {
    std::vector<HeldPayment> out = holds;
    for (auto& h : out)
        if (h.deviceId == deviceId && h.open()) {
            // Unlinking frees the coins of an open hold, except that a payment whose coin is
            // already spent is recorded as spent.
            h.state = holdSpent(h, spent) ? HoldState::spent : HoldState::unlinked;
            h.changedAt = now;
        }
    return out;
}

}  // namespace korvo::app::devices
