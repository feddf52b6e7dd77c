// The open-receipt cap of slates that arrive unasked.
#include "korvo/wallet/receipt_cap.hpp"

#include <algorithm>

#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "ops/common.hpp"

namespace korvo::wallet::receipt_cap {

namespace tp = transport;
using boost::asio::awaitable;

namespace {
constexpr std::string_view kTarget = "korvo_wallet::receipt_cap";
}

// Only the Wallet kind takes its text from the carried error. The other kinds return fixed text,
// so a caller that wants the cause behind Unchecked has to append it, as receive_unsolicited does.
// The return after the switch serves a value outside the enumerators.
std::string CapRefusal::message() const {
    switch (kind) {
        case Kind::FromSender: return "sender already has the most open receipts allowed";
        case Kind::AtCap: return "open receipts are at the cap and none could be cancelled";
        case Kind::Unchecked: return "open receipts are at the cap and the node could not be asked to cancel one";
        case Kind::Wallet: return wallet.chain();
    }
    return {};
}

// An absent sender counts as zero, so receipts without a counterparty are never lumped together as
// one sender's. For a present sender, a receipt with no counterparty compares unequal:
// counterparties A, none, A against sender A give 2.
std::size_t count_from_sender(const std::optional<std::string>& sender,
                              const std::vector<db_tasks::OpenReceipt>& open) {
    if (!sender) return 0;
    std::size_t n = 0;
    for (const auto& r : open) n += r.counterparty == sender;
    return n;
}

// Inputs and outputs go into one list without marking which is which, so same_body can match an
// input of one slate with an output of another. The list leaves here sorted and without
// duplicates, and the walk in same_body depends on that order.
SlateBody body_of(const tp::Slate& slate) {
    SlateBody b;
    for (const auto& i : slate.inputs) b.commitments.push_back(i.commitment);
    for (const auto& o : slate.outputs) b.commitments.push_back(o.commitment);
    // The sort has to come before the unique, which drops only neighbouring equals.
    std::sort(b.commitments.begin(), b.commitments.end());
    b.commitments.erase(std::unique(b.commitments.begin(), b.commitments.end()), b.commitments.end());
    if (slate.sender) b.excess = slate.sender->public_blind_excess;
    return b;
}

// One shared commitment is enough for a match; the bodies need not be equal. The walk always
// advances the side with the smaller value: {2, 5} against {3, 5} steps past 2, then past 3, and
// meets at 5. The excess is looked at only when the incoming slate has no commitments.
bool same_body(const SlateBody& incoming, const SlateBody& stored) {
    // Testing that the incoming excess is present keeps two absent excesses from comparing equal,
    // so a body with neither commitments nor excess matches nothing.
    if (incoming.commitments.empty()) return incoming.excess && incoming.excess == stored.excess;
    // Both lists are sorted.
    auto a = incoming.commitments.begin();
    auto b = stored.commitments.begin();
    while (a != incoming.commitments.end() && b != stored.commitments.end()) {
        if (*a == *b) return true;
        if (*a < *b)
            ++a;
        else
            ++b;
    }
    return false;
}

// Counts stored bodies, not shared commitments: a stored body that overlaps the incoming one in
// three places still adds one.
std::size_t count_from_body(const std::optional<SlateBody>& body, const std::vector<SlateBody>& open) {
    if (!body) return 0;
    std::size_t n = 0;
    for (const auto& r : open) n += same_body(*body, r);
    return n;
}

// The lowest transaction id is taken as the oldest receipt. With ids 4 and 9 from senders and 7
// without one, the result is 9, 4, 7.
std::vector<TxId> eviction_order(const std::vector<db_tasks::OpenReceipt>& open) {
    // Newest first: a stream of slates from fresh addresses can only ever
    // cancel what arrived after it began (its own receipts), never the
    // receipts that were waiting before it. Receipts without a sender last.
    std::vector<const db_tasks::OpenReceipt*> order;
    // Sorting pointers avoids copying the receipts. They point into `open`, which stays unchanged
    // until the ids are copied out.
    for (const auto& r : open) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        // Presence of a sender is compared first and the id only within the same group. Equal
        // elements yield false, as the sort requires of its comparison.
        if (a->counterparty.has_value() != b->counterparty.has_value()) return a->counterparty.has_value();
        return a->tx_id > b->tx_id;
    });
    std::vector<TxId> ids;
    for (const auto* r : order) ids.push_back(r->tx_id);
    return ids;
}

// Oldest first, and only receipts without a sender: ids 8, 3 and 5, with 5 from a sender, give 3,
// 8.
std::vector<TxId> anonymous_order(const std::vector<db_tasks::OpenReceipt>& open) {
    std::vector<TxId> ids;
    for (const auto& r : open)
        if (!r.counterparty) ids.push_back(r.tx_id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The counterpart of anonymous_order for receipts that do have a sender; enforce_cap uses it when
// the caller chose GiveWay::OldestFirst.
std::vector<TxId> oldest_named_order(const std::vector<db_tasks::OpenReceipt>& open) {
    std::vector<TxId> ids;
    for (const auto& r : open)
        if (r.counterparty) ids.push_back(r.tx_id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

namespace {

/// The receipts of verified senders, and the number of those without one.
std::pair<std::vector<db_tasks::OpenReceipt>, std::size_t> split(const std::vector<db_tasks::OpenReceipt>& list) {
    std::vector<db_tasks::OpenReceipt> named;
    for (const auto& r : list)
        if (r.counterparty) named.push_back(r);
    // The count is taken before `named` is moved into the result, because its size can no longer
    // be relied on afterwards.
    const auto anonymous = list.size() - named.size();
    return {std::move(named), anonymous};
}

/// The bodies of the open receipts' slates, as their stored answers carry
/// them (the receiver's own output among them, which no stranger's slate
/// carries).
db_tasks::Result<std::vector<SlateBody>> read_bodies(const WalletEnv& env,
                                                     const std::vector<db_tasks::OpenReceipt>& open) {
    // A store error ends the whole read, while a receipt without a transaction, slate id, stored
    // answer or decodable row is skipped. The result can therefore be shorter than `open`, and its
    // positions do not correspond to those of the receipts.
    return db_tasks::detail::read(env, [&](store::StoreTx& s) -> db_tasks::Result<std::vector<SlateBody>> {
        std::vector<SlateBody> out;
        for (const auto& r : open) {
            auto tx = errors::lift(s.get_transaction(r.tx_id));
            if (!tx) return std::unexpected(tx.error());
            // The outer result has already been checked for a store error; this tests for a row
            // that is absent or has no slate id.
            if (!*tx || !(*tx)->slate_id) continue;
            auto answer = errors::lift(s.get_slate(*(*tx)->slate_id, store::SlateStage::S2));
            if (!answer) return std::unexpected(answer.error());
            if (!*answer) continue;
            if (auto slate = payments::decode_row(**answer)) out.push_back(body_of(*slate));
        }
        return out;
    });
}

/// Cancels the first of `candidates` that can be cancelled.
awaitable<std::expected<void, CapRefusal>> make_room(Wallet& w, std::vector<TxId> candidates) {
    // At most one receipt is cancelled per call, since one incoming slate needs one place. An
    // empty candidate list falls through to AtCap.
    for (const auto id : candidates) {
        auto cancelled = co_await cancel::cancel(w, id);
        if (cancelled) {
            log_event(store::LogLevel::Info, kTarget, "open receipt cancelled to make room",
                      {{"tx_id", std::to_string(id)}});
            co_return std::expected<void, CapRefusal>{};
        }
        using K = errors::WalletErrorKind;
        // The error decides whether trying another candidate makes sense. The first group concerns
        // this receipt alone, so the next one is tried; a node failure ends the search as
        // Unchecked, and everything else ends it as a wallet error.
        switch (cancelled.error().kind()) {
            case K::UnknownTransaction:
            case K::Transition:
            case K::OnChain:
            case K::InPool:
            case K::ChangedDuringCancel:
                log_event(store::LogLevel::Debug, kTarget, "open receipt kept",
                          {{"tx_id", std::to_string(id)}, {"error", cancelled.error().message()}});
                continue;
            case K::Node:
            case K::Implausible: co_return std::unexpected(CapRefusal{CapRefusal::Kind::Unchecked, cancelled.error()});
            default: co_return std::unexpected(CapRefusal{CapRefusal::Kind::Wallet, cancelled.error()});
        }
    }
    co_return std::unexpected(CapRefusal{CapRefusal::Kind::AtCap, {}});
}

}  // namespace

// Success means the slate may go on to be received, either because there was room or because one
// receipt was cancelled. The limits are first tested on the store alone, and only when that fails
// is the tip refreshed and the list read again. The caller must hold the receipt lock, or the
// counts could be outdated by the time the slate is stored.
awaitable<std::expected<void, CapRefusal>> enforce_cap(Wallet& w, std::string transport, store::SlateId slate_id,
                                                       std::optional<std::string> sender, GiveWay give_way,
                                                       std::optional<SlateBody> body) {
    auto open = w.open_state();
    if (!open) co_return std::unexpected(CapRefusal{CapRefusal::Kind::Wallet, open.error()});
    auto env = (*open)->env;
    auto read = [&]() -> awaitable<db_tasks::Result<std::optional<std::vector<db_tasks::OpenReceipt>>>> {
        auto job_env = env;
        auto job = [slate_id, transport](const WalletEnv& e) {
            return db_tasks::read_open_receipts(e, slate_id, transport);
        };
        co_return co_await run_store_job(job_env, std::move(job));
    };
    // One slate body sent again under other ids (and any other excess, which
    // nothing signs) counts as one sender; the senders that are known and
    // those that are not have caps of their own.
    auto from_sender = [&](const std::vector<db_tasks::OpenReceipt>& list) -> awaitable<db_tasks::Result<bool>> {
        // The sender's address is checked first because it needs only the list already in memory.
        // The two counts are tested separately and never added together.
        if (count_from_sender(sender, list) >= kPerSender) co_return true;
        // A list shorter than kPerSender cannot contain that many matches, so the stored slates
        // need not be read.
        if (!body || list.size() < kPerSender) co_return false;
        auto job_env = env;
        auto job = [list](const WalletEnv& e) { return read_bodies(e, list); };
        auto bodies = co_await run_store_job(job_env, std::move(job));
        if (!bodies) co_return std::unexpected(std::move(bodies.error()));
        co_return count_from_body(body, *bodies) >= kPerSender;
    };
    auto has_room = [&](const std::vector<db_tasks::OpenReceipt>& list) {
        // Each group is measured against its own cap, so a full group of senderless receipts does
        // not shut out a known sender, nor the reverse. The comparisons are strict because the
        // incoming slate will add one more.
        const auto [named, anonymous] = split(list);
        return sender ? named.size() < kTotal : anonymous < kAnonymous;
    };
    auto first = co_await read();
    if (!first) co_return std::unexpected(CapRefusal{CapRefusal::Kind::Wallet, first.error()});
    if (!*first) co_return std::expected<void, CapRefusal>{};  // answered again by the receive
    {
        auto counting = from_sender(**first);
        auto over = co_await std::move(counting);
        if (!over) co_return std::unexpected(CapRefusal{CapRefusal::Kind::Wallet, over.error()});
        // Being over the sender's limit is not yet a refusal here: the refresh below may end some
        // of the counted receipts, and the count is then repeated.
        if (!*over && has_room(**first)) co_return std::expected<void, CapRefusal>{};
    }

    // The refresh also ends the unasked receipts whose time is over.
    auto gate_env = env;
    auto gate = co_await run_store_job(gate_env, [](const WalletEnv& e) { return db_tasks::claim_tip_refresh(e); });
    if (!gate) co_return std::unexpected(CapRefusal{CapRefusal::Kind::Wallet, gate.error()});
    // When the claim is not granted, the refresh is skipped and the second count works on the
    // store as it stands.
    if (*gate) {
        auto r = co_await refresh::refresh(w);
        // A failed refresh is only logged. The decision still goes ahead on the stored receipts.
        if (!r) log_event(store::LogLevel::Warn, kTarget, "tip not refreshed", {{"error", r.error().error_chain()}});
    }
    auto again = co_await read();
    if (!again) co_return std::unexpected(CapRefusal{CapRefusal::Kind::Wallet, again.error()});
    // If the second read yields no list, it is treated as an empty one, which counts zero
    // receipts.
    const auto list = *again ? std::move(**again) : std::vector<db_tasks::OpenReceipt>{};
    {
        auto counting = from_sender(list);
        auto over = co_await std::move(counting);
        if (!over) co_return std::unexpected(CapRefusal{CapRefusal::Kind::Wallet, over.error()});
        // This refusal comes before any cancelling, whatever `give_way` says. Otherwise a sender
        // over its own limit could push out the receipts of others.
        if (*over) co_return std::unexpected(CapRefusal{CapRefusal::Kind::FromSender, {}});
    }
    if (has_room(list)) co_return std::expected<void, CapRefusal>{};
    // Without a sender the oldest receipt without one gives way: a flood of
    // strangers' slates only ever replaces its own receipts, and a genuine
    // payment that comes the same way is always received.
    if (!sender) {
        auto giving_way = make_room(w, anonymous_order(list));
        co_return co_await std::move(giving_way);
    }
    // A verified sender's slate makes room only when the caller asks.
    if (give_way == GiveWay::Never) co_return std::unexpected(CapRefusal{CapRefusal::Kind::AtCap, {}});
    // Only receipts with a sender are candidates here, since cancelling one without a sender would
    // not lower the count that has_room tests for this slate.
    const auto named = split(list).first;
    auto giving_way =
        make_room(w, give_way == GiveWay::OldestFirst ? oldest_named_order(named) : eviction_order(named));
    co_return co_await std::move(giving_way);
}

awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive_unsolicited(Wallet& w, std::string transport,
                                                                           tp::SlatePayload payload,
                                                                           std::optional<std::string> sender,
                                                                           GiveWay give_way) {
    SpanGuard span(operation_span(w, "receive_unsolicited", {{"transport", transport}}));
    // A slate that is no payment is refused before any lock or count.
    auto checked = check_incoming(w, transport, payload);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    // The slate is read once; its text goes before the wait for the lock.
    payload = tp::SlatePayload{};
    auto receiving = receive_unsolicited(w, std::move(transport), std::move(*checked), std::move(sender), give_way);
    co_return co_await std::move(receiving);
}

awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive_unsolicited(Wallet& w, std::string transport,
                                                                           CheckedSlate checked,
                                                                           std::optional<std::string> sender,
                                                                           GiveWay give_way) {
    SpanGuard span(operation_span(w, "receive_unsolicited", {{"transport", transport}}));
    using K = ReceiveError::Kind;
    log_event(store::LogLevel::Info, kTarget, "receive_unsolicited",
              {{"wallet", w.config().name}, {"transport", transport}});
    // The body and the id are taken out now because `checked` is moved into receive_decoded
    // further down.
    auto body = body_of(checked.slate());
    const auto slate_id = checked.slate().id;
    // The guard stays alive until the receive has finished, so counting, making room and storing
    // form one step for everyone who takes this lock. Releasing it after enforce_cap would let two
    // slates claim the same free place.
    auto guard = co_await w.receipt_lock().acquire();
    auto checking = enforce_cap(w, transport, slate_id, sender, give_way, std::move(body));
    auto cap = co_await std::move(checking);
    if (!cap) {
        // A wallet error passes through as it is, while the refusals become OpenReceipts with
        // their text. Only Unchecked has the node's error chain added.
        if (cap.error().kind == CapRefusal::Kind::Wallet) co_return std::unexpected(ReceiveError(cap.error().wallet));
        auto why = cap.error().message();
        if (cap.error().kind == CapRefusal::Kind::Unchecked) why += ": " + cap.error().wallet.chain();
        co_return std::unexpected(ReceiveError(K::OpenReceipts, {}, why));
    }
    // The bound gives an unasked receipt a limited life, which is what allows a later refresh to
    // end it and free its place.
    auto receiving = receive_decoded(w, std::move(transport), std::move(checked), std::move(sender), kUnaskedTtlBlocks);
    co_return co_await std::move(receiving);
}

}  // namespace korvo::wallet::receipt_cap
