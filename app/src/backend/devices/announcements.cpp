/*
 * Compares the wallet's transaction rows with the map of what was already told and produces the
 * notices still due. The work is done on a copy of the map, where an entry is written together
 * with its notice and removed once the row is confirmed. A send starts with a notice of its locked
 * inputs and goes on with status notices, while a receipt gets a single notice under a key of its
 * own. The caller has to keep the returned map for the next run, or the same notices come again.
 */
#include "devices/announcements.hpp"

#include <algorithm>

namespace korvo::app::devices {

using core::TxEntry;
using core::TxKind;

namespace {

// The most outputs one receipt notice names. Of 20 outputs the first 16 are sent, and the rest do
// not follow later because the receipt then counts as told.
constexpr int kRecvOutputs = 16;

std::optional<AnnouncedState> lookup(const AnnouncedMap& map, const QString& key) {
    for (const auto& [k, v] : map)
        if (k == key) return v;
    return std::nullopt;
}

// Replaces an existing entry instead of adding a second, so keys stay unique. The lookup and the
// size comparison at the end of announce rely on that.
void put(AnnouncedMap& map, const QString& key, AnnouncedState state) {
    for (auto& [k, v] : map)
        if (k == key) {
            v = state;
            return;
        }
    map.emplace_back(key, state);
}

void forget(AnnouncedMap& map, const QString& key) {
    std::erase_if(map, [&](const auto& e) { return e.first == key; });
}

Json textOrNullOf(const std::optional<QString>& t) { return t ? Json(t->toStdString()) : Json(nullptr); }

// The row must have a slate id and a transaction id; announce checks both before it calls this.
Json sendBody(const TxEntry& row, const QStringList& inputs) {
    const core::Amount fee = row.fee.value_or(0);
    const core::Amount out = row.amountCredited + fee;
    // What left the wallet less the change and the fee: 100 debited, 30 credited and a fee of 1
    // give 69. When change and fee reach the debit, the amount is 0 and nothing is subtracted.
    const core::Amount amount = row.amountDebited > out ? row.amountDebited - out : 0;
    std::optional<QString> message;
    for (const auto& m : row.messages)
        if (m.role == core::SlateRole::sender) {
            message = m.message;
            break;
        }
    Json in = Json::array();
    for (const auto& c : inputs) in.push_back(c.toStdString());
    // Amounts travel as decimal text, since a JSON number can lose digits in readers that use
    // doubles.
    Json body{{"slateId", row.slateId->toStdString()},
              {"txId", *row.txId},
              {"inputs", std::move(in)},
              {"amount", std::to_string(amount)},
              {"fee", row.fee ? Json(std::to_string(*row.fee)) : Json(nullptr)},
              {"counterparty", textOrNullOf(row.counterparty)},
              {"method", textOrNullOf(row.transport)},
              {"message", textOrNullOf(message)},
              {"cutoffHeight", row.ttlCutoffHeight ? Json(*row.ttlCutoffHeight) : Json(nullptr)},
              {"createdAt", row.createdAt}};
    // The payment of an invoice is one on the other installation too (its
    // lists count invoice payments apart); left out for a plain payment.
    if (row.flow == core::TxFlow::invoice) body["flow"] = "invoice";
    return body;
}

}  // namespace

std::pair<AnnouncedState, QString> announcedStateOf(const TxEntry& row) {
    // Checked first, so a payment that was finalized and then cancelled still counts as ended.
    if (row.kind == TxKind::sentCancelled || row.status == core::TxStatus::cancelled) {
        QString word = QStringLiteral("cancelled");
        if (row.cancelReason == core::CancelReason::expiry || row.cancelReason == core::CancelReason::lateAnswer)
            word = QStringLiteral("expired");
        else if (row.cancelReason == core::CancelReason::failed)
            word = QStringLiteral("failed");
        else if (row.cancelReason == core::CancelReason::release)
            word = QStringLiteral("released");
        return {AnnouncedState::ended, word};
    }
    // A row awaiting confirmation is past "sent" even when it has no finalizing time.
    if (!row.finalizedAt && row.status != core::TxStatus::awaitingConfirmation)
        return {AnnouncedState::sent, QStringLiteral("sent")};
    if (row.unposted) return {AnnouncedState::finalized, QStringLiteral("finalized")};
    return {AnnouncedState::posted, QStringLiteral("posted")};
}

Announcements announce(const std::vector<TxEntry>& rows, const std::vector<core::WalletOutput>& outputs,
                       const AnnouncedMap& announced, std::optional<std::int64_t> tip) {
    Announcements out;
    out.announced = announced;
    auto outputsOf = [&](std::int64_t txId, std::optional<core::WalletOutputStatus> status) {
        QStringList list;
        for (const auto& o : outputs)
            if (o.txId == txId && (!status || o.status == *status)) list.append(o.commitment);
        return list;
    };
    for (const auto& row : rows) {
        // Both ids are dereferenced freely below, so rows without them must stop here.
        if (row.origin != core::TxOrigin::thisWallet || !row.slateId || !row.txId) continue;
        if (row.kind == TxKind::received && row.flow != core::TxFlow::invoice) {
            // The prefix keeps a receipt's entry apart from that of a send with the same slate id.
            const QString key = QStringLiteral("recv:") + *row.slateId;
            if (row.confirmed) {
                forget(out.announced, key);
                continue;
            }
            if (lookup(out.announced, key) || row.status == core::TxStatus::cancelled) continue;
            QStringList made = row.outputCommitments;
            if (made.isEmpty()) made = outputsOf(*row.txId, std::nullopt);
            // Nothing is recorded here, so a later run tries again once the outputs are known.
            if (made.isEmpty()) continue;
            Json list = Json::array();
            for (const auto& c : made.mid(0, kRecvOutputs)) list.push_back(c.toStdString());
            out.notices.emplace_back(NoticeType::recv,
                                     Json{{"slateId", row.slateId->toStdString()}, {"outputs", std::move(list)}});
            put(out.announced, key, AnnouncedState::sent);
            continue;
        }
        // Received invoice payments pass the branch above and end here without a notice.
        if (row.kind != TxKind::sent && row.kind != TxKind::sentCancelled) continue;
        const QString& key = *row.slateId;
        if (row.confirmed) {
            forget(out.announced, key);
            continue;
        }
        const auto [state, word] = announcedStateOf(row);
        Json status{
            {"slateId", key.toStdString()}, {"state", word.toStdString()}, {"kernel", textOrNullOf(row.kernelExcess)}};
        if (const auto told = lookup(out.announced, key); !told) {
            // A send cancelled before it was ever told is never told.
            if (row.kind == TxKind::sentCancelled) continue;
            const QStringList inputs = outputsOf(*row.txId, core::WalletOutputStatus::locked);
            // Without locked inputs there is nothing for the other side to hold. The send stays
            // untold and is looked at again next time.
            if (inputs.isEmpty()) continue;
            out.notices.emplace_back(NoticeType::send, sendBody(row, inputs));
            put(out.announced, key, AnnouncedState::sent);
            // A row first seen when already finalized goes on and gets its status notice in the
            // same run, right after the send notice.
            if (state == AnnouncedState::sent) continue;
        } else {
            // An ending is final, and a state already told is not repeated.
            if (*told == AnnouncedState::ended || *told == state) continue;
            status["height"] = tip ? Json(*tip) : Json(nullptr);
        }
        if (row.cancelReason == core::CancelReason::failed) status["why"] = "notDelivered";
        out.notices.emplace_back(NoticeType::status, std::move(status));
        put(out.announced, key, state);
    }
    // Equal sizes do not prove equal maps: one entry may have left while another came. The new key
    // is then not found in the old map, which counts as a change.
    out.changed = out.announced.size() != announced.size() ||
                  std::any_of(out.announced.begin(), out.announced.end(),
                              [&](const auto& e) { return lookup(announced, e.first) != e.second; });
    return out;
}

}  // namespace korvo::app::devices
