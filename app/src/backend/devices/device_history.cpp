#include "devices/device_history.hpp"

#include "history/merge.hpp"

#include <algorithm>

namespace korvo::app::devices {

using core::TxEntry;
using core::TxKind;
using core::TxOrigin;
using core::TxStatus;

namespace {

bool shares(const QStringList& a, const QSet<QString>& b) {
    return std::any_of(a.begin(), a.end(), [&](const QString& c) { return b.contains(c); });
}

bool shares(const QStringList& a, const QStringList& b) {
    return std::any_of(a.begin(), a.end(), [&](const QString& c) { return b.contains(c); });
}

QString nameFor(const HeldPayment& hold, const DeviceBook& book) {
    if (const auto* d = book.device(hold.deviceId)) return d->name;
    return hold.deviceName.value_or(QString());
}

/// The receipts the chain row of another installation's spend took in as
/// its change: a scan counts every new coin mined while the spend was open
/// as its change, a payment the other installation received meanwhile too.
/// The linked device said what it paid, so whatever the row credits beyond
/// the change of that is a receipt of its own, on a row of its own.
std::optional<TxEntry> receiptWithin(const TxEntry& chain, const HeldPayment& hold, const DeviceBook& book) {
    const core::Amount paid = hold.amount + hold.fee.value_or(0);
    // Coins this wallet never knew were spent too: the change cannot be told.
    if (chain.amountDebited < paid) return std::nullopt;
    const core::Amount change = chain.amountDebited - paid;
    if (chain.amountCredited <= change) return std::nullopt;
    TxEntry r = chain;
    r.key = receiptRowKey(chain);
    r.txId.reset();
    r.kind = TxKind::received;
    r.amountCredited = chain.amountCredited - change;
    r.amountDebited = 0;
    r.fee.reset();
    r.inputCount = 0;
    r.inputCommitments.clear();
    r.kernelExcess.reset();
    r.counterparty.reset();
    r.transport.reset();
    r.messages.clear();
    r.label.reset();
    r.note.reset();
    r.userFields.clear();
    r.userEditedAt.reset();
    r.unverified = false;
    r.outputCommitments.clear();
    r.slateId.reset();
    // The coins the other installation said it received, and the payment they came by.
    for (const auto& [slate, outputs] : book.theirReceives)
        for (const auto& c : outputs)
            if (chain.outputCommitments.contains(c)) {
                if (!r.outputCommitments.contains(c)) r.outputCommitments.append(c);
                if (!r.slateId) r.slateId = slate;
            }
    if (const LinkedDevice* linked = book.linked()) r.originName = linked->name;
    return r;
}

}  // namespace

QString receiptRowKey(const TxEntry& chain) { return history::receiptKeyOf(chain); }

QString deviceRowKey(const HeldPayment& hold) {
    return QStringLiteral("d:") + hold.deviceId + QLatin1Char(':') + hold.slateId;
}

TxEntry deviceRow(const HeldPayment& hold, const QString& deviceName, const TxEntry* chain) {
    TxEntry e = chain ? *chain : TxEntry{};
    // Only the chain row's texts, sets and counters carry over; its flags do not.
    e.unfinalized = e.unposted = e.resendable = e.ttlExpired = e.unverified = false;
    e.foundDuring.reset();
    e.foundConfirmed = true;
    e.pairingId.reset();
    e.senderPostedAt.reset();
    e.senderCancelledAt.reset();
    e.cancelReason.reset();
    std::optional<DeviceEnding> ending;
    if (!chain) ending = hold.ending();
    e.deviceEnding = ending ? std::optional(deviceEndingName(*ending)) : std::nullopt;
    e.kind = ending ? TxKind::sentCancelled : TxKind::sent;
    if (!chain) {
        if (ending)
            e.status = TxStatus::cancelled;
        else if (hold.state == HoldState::posted || hold.state == HoldState::spent || hold.kernel)
            e.status = TxStatus::awaitingConfirmation;
        else
            e.status = TxStatus::awaitingRecipient;
    }
    e.key = deviceRowKey(hold);
    e.slateId = hold.slateId;
    e.txId.reset();
    e.source = core::TxSource::wallet;
    e.createdAt = hold.createdAt.value_or(hold.lockedAt) / 1000;
    if (!chain) {
        e.shownAt = e.createdAt;
        e.amountDebited = hold.amount + hold.fee.value_or(0);
        e.inputCount = hold.commits.size();
        e.kernelExcess = hold.kernel;
        e.inputCommitments = hold.commits;
    }
    if (hold.fee) e.fee = hold.fee;
    if (chain) {
        // The chain row debits every coin the payment spent and credits only
        // the change this wallet found of it; the linked device said what it
        // paid, so the rest of the coins is the change, found or not yet.
        const core::Amount paid = hold.amount + hold.fee.value_or(0);
        if (e.amountDebited < paid) e.amountDebited = paid;
        e.amountCredited = e.amountDebited - paid;
    }
    e.counterparty = hold.recipient;
    e.originName = deviceName;
    e.deviceWhy = ending && *ending == DeviceEnding::failed ? hold.why : std::nullopt;
    e.transport = hold.method;
    e.messages.clear();
    if (hold.message && !hold.message->isEmpty())
        e.messages.push_back(core::SlateMessage{core::SlateRole::sender, *hold.message});
    e.flow = hold.invoice ? core::TxFlow::invoice : core::TxFlow::payment;
    e.origin = TxOrigin::linkedDevice;
    return e;
}

std::vector<TxEntry> answersTakenThere(const std::vector<TxEntry>& rows, const DeviceBook& book) {
    if (book.theirReceives.empty()) return {};
    QSet<QString> chainOutputs;
    for (const auto& r : rows)
        if (r.origin == TxOrigin::otherWallet)
            for (const auto& c : r.outputCommitments) chainOutputs.insert(c);
    if (chainOutputs.isEmpty()) return {};
    std::vector<TxEntry> out;
    for (const auto& r : rows) {
        if (r.origin != TxOrigin::thisWallet || r.confirmed || !r.slateId) continue;
        if (r.kind != TxKind::received && r.kind != TxKind::receivedCancelled) continue;
        for (const auto& [slate, outputs] : book.theirReceives)
            if (slate == *r.slateId && shares(outputs, chainOutputs)) {
                out.push_back(r);
                break;
            }
    }
    return out;
}

std::vector<TxEntry> mergeDeviceHistory(std::vector<TxEntry> rows, const DeviceBook& book, const OwnFields& own) {
    if (book.holds.empty() && book.devices.empty() && book.theirReceives.empty()) return rows;
    QSet<QString> hidden;
    for (const auto& r : answersTakenThere(rows, book)) hidden.insert(r.key);
    const LinkedDevice* linked = book.linked();
    QSet<QString> theirOutputs;
    for (const auto& [slate, outputs] : book.theirReceives)
        for (const auto& c : outputs) theirOutputs.insert(c);
    std::vector<bool> used(book.holds.size(), false);
    std::vector<TxEntry> out;
    out.reserve(rows.size() + book.holds.size());
    for (auto& row : rows) {
        if (row.origin == TxOrigin::otherWallet && !row.inputCommitments.isEmpty()) {
            std::optional<std::size_t> best;
            for (std::size_t i = 0; i < book.holds.size(); ++i) {
                if (used[i] || !shares(book.holds[i].commits, row.inputCommitments)) continue;
                if (!best) {
                    best = i;
                    continue;
                }
                const auto& a = book.holds[i];
                const auto& b = book.holds[*best];
                const bool aSpent = a.state == HoldState::spent;
                const bool bSpent = b.state == HoldState::spent;
                if (aSpent != bSpent ? aSpent : a.lockedAt > b.lockedAt) best = i;
            }
            if (best) {
                used[*best] = true;
                const HeldPayment& h = book.holds[*best];
                TxEntry paid = deviceRow(h, nameFor(h, book), &row);
                if (auto receipt = receiptWithin(row, h, book)) {
                    for (const auto& c : receipt->outputCommitments) paid.outputCommitments.removeAll(c);
                    // Made again on every refresh: what the user wrote on it is kept under its key.
                    out.push_back(own ? own(std::move(*receipt)) : std::move(*receipt));
                }
                out.push_back(std::move(paid));
                continue;
            }
        }
        if (hidden.contains(row.key)) continue;
        if (linked && row.origin == TxOrigin::otherWallet && row.inputCommitments.isEmpty() && row.amountCredited > 0 &&
            (shares(row.outputCommitments, theirOutputs) || row.shownAt >= linked->linkedAt / 1000))
            row.originName = linked->name;
        out.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < book.holds.size(); ++i) {
        if (used[i]) continue;
        const HeldPayment& h = book.holds[i];
        TxEntry row = deviceRow(h, nameFor(h, book));
        // The same payment imported from the other installation's wallet data
        // file: one row, the linked device's, with what the user wrote on either.
        const auto imported = std::find_if(out.begin(), out.end(), [&](const TxEntry& r) {
            return r.source == core::TxSource::imported && !r.txId && r.slateId == h.slateId &&
                   r.origin == TxOrigin::thisWallet && (r.kind == TxKind::sent || r.kind == TxKind::sentCancelled);
        });
        if (imported == out.end()) {
            out.push_back(std::move(row));
            continue;
        }
        if (!row.label) row.label = imported->label;
        if (!row.note) row.note = imported->note;
        if (row.userFields.isEmpty()) {
            row.userFields = imported->userFields;
            row.userEditedAt = imported->userEditedAt;
        }
        *imported = std::move(row);
    }
    std::stable_sort(out.begin(), out.end(), [](const TxEntry& a, const TxEntry& b) { return a.shownAt > b.shownAt; });
    return out;
}

}  // namespace korvo::app::devices
