// The open-receipt cap of slates that arrive unasked.
#include "korvo/wallet/receipt_cap.hpp"

#include <algorithm>

#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/refresh.hpp"
#include "ops/common.hpp"

namespace korvo::wallet::receipt_cap {

namespace tp = transport;
using boost::asio::awaitable;

namespace {
constexpr std::string_view kTarget = "korvo_wallet::receipt_cap";
}

std::string CapRefusal::message() const {
    switch (kind) {
        case Kind::FromSender: return "sender already has the most open receipts allowed";
        case Kind::AtCap: return "open receipts are at the cap and none could be cancelled";
        case Kind::Unchecked: return "open receipts are at the cap and the node could not be asked to cancel one";
        case Kind::Wallet: return wallet.chain();
    }
    return {};
}

std::size_t count_from_sender(const std::optional<std::string>& sender,
                              const std::vector<db_tasks::OpenReceipt>& open) {
    if (!sender) return 0;
    std::size_t n = 0;
    for (const auto& r : open) n += r.counterparty == sender;
    return n;
}

std::size_t count_from_body(const std::optional<crypto::PublicKey>& body,
                            const std::vector<db_tasks::OpenReceipt>& open) {
    if (!body) return 0;
    std::size_t n = 0;
    for (const auto& r : open) n += r.sender_excess == body;
    return n;
}

std::vector<TxId> eviction_order(const std::vector<db_tasks::OpenReceipt>& open) {
    // Newest first: a stream of slates from fresh addresses can only ever
    // cancel what arrived after it began (its own receipts), never the
    // receipts that were waiting before it. Receipts without a sender last.
    std::vector<const db_tasks::OpenReceipt*> order;
    for (const auto& r : open) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        if (a->counterparty.has_value() != b->counterparty.has_value()) return a->counterparty.has_value();
        return a->tx_id > b->tx_id;
    });
    std::vector<TxId> ids;
    for (const auto* r : order) ids.push_back(r->tx_id);
    return ids;
}

std::vector<TxId> anonymous_order(const std::vector<db_tasks::OpenReceipt>& open) {
    std::vector<TxId> ids;
    for (const auto& r : open)
        if (!r.counterparty) ids.push_back(r.tx_id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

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
    const auto anonymous = list.size() - named.size();
    return {std::move(named), anonymous};
}

/// Cancels the first of `candidates` that can be cancelled.
awaitable<std::expected<void, CapRefusal>> make_room(Wallet& w, std::vector<TxId> candidates) {
    for (const auto id : candidates) {
        auto cancelled = co_await cancel::cancel(w, id);
        if (cancelled) {
            log_event(store::LogLevel::Info, kTarget, "open receipt cancelled to make room",
                      {{"tx_id", std::to_string(id)}});
            co_return std::expected<void, CapRefusal>{};
        }
        using K = errors::WalletErrorKind;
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

awaitable<std::expected<void, CapRefusal>> enforce_cap(Wallet& w, std::string transport, store::SlateId slate_id,
                                                       std::optional<std::string> sender, GiveWay give_way,
                                                       std::optional<crypto::PublicKey> body) {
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
    // One slate body sent again under other ids counts as one sender; the
    // senders that are known and those that are not have caps of their own.
    auto from_sender = [&](const std::vector<db_tasks::OpenReceipt>& list) {
        return count_from_sender(sender, list) >= kPerSender || count_from_body(body, list) >= kPerSender;
    };
    auto has_room = [&](const std::vector<db_tasks::OpenReceipt>& list) {
        const auto [named, anonymous] = split(list);
        return sender ? named.size() < kTotal : anonymous < kAnonymous;
    };
    auto first = co_await read();
    if (!first) co_return std::unexpected(CapRefusal{CapRefusal::Kind::Wallet, first.error()});
    if (!*first) co_return std::expected<void, CapRefusal>{};  // answered again by the receive
    if (!from_sender(**first) && has_room(**first)) co_return std::expected<void, CapRefusal>{};

    // The refresh also ends the unasked receipts whose time is over.
    auto gate_env = env;
    auto gate = co_await run_store_job(gate_env, [](const WalletEnv& e) { return db_tasks::claim_tip_refresh(e); });
    if (!gate) co_return std::unexpected(CapRefusal{CapRefusal::Kind::Wallet, gate.error()});
    if (*gate) {
        auto r = co_await refresh::refresh(w);
        if (!r) log_event(store::LogLevel::Warn, kTarget, "tip not refreshed", {{"error", r.error().message()}});
    }
    auto again = co_await read();
    if (!again) co_return std::unexpected(CapRefusal{CapRefusal::Kind::Wallet, again.error()});
    const auto list = *again ? std::move(**again) : std::vector<db_tasks::OpenReceipt>{};
    if (from_sender(list)) co_return std::unexpected(CapRefusal{CapRefusal::Kind::FromSender, {}});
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
    const auto named = split(list).first;
    auto giving_way =
        make_room(w, give_way == GiveWay::OldestFirst ? oldest_named_order(named) : eviction_order(named));
    co_return co_await std::move(giving_way);
}

awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive_unsolicited(Wallet& w, std::string transport,
                                                                           tp::SlatePayload payload,
                                                                           std::optional<std::string> sender,
                                                                           GiveWay give_way) {
    using K = ReceiveError::Kind;
    log_event(store::LogLevel::Info, kTarget, "receive_unsolicited",
              {{"wallet", w.config().name}, {"transport", transport}});
    OpFields tf;
    tf.transport = transport;
    if (!w.context().transports || !w.context().transports->find_by_name(transport)) {
        co_return std::unexpected(ReceiveError(K::UnknownTransport, tf));
    }
    // A slate that is no payment is refused before any lock or count.
    const auto codecs = payments::transport_codecs(transport);
    auto decoded = payments::policy_for(transport).inspect(codecs, payload);
    if (!decoded) co_return std::unexpected(ReceiveError(K::Decode, {}, decoded.error().message()));
    // The slate is read once; its text goes before the wait for the lock.
    payload = tp::SlatePayload{};
    if (auto ok = payments::check_receipt(*decoded); !ok) co_return std::unexpected(ok.error());
    std::optional<crypto::PublicKey> body;
    if (decoded->sender) body = decoded->sender->public_blind_excess;
    auto guard = co_await w.receipt_lock().acquire();
    auto checking = enforce_cap(w, transport, decoded->id, sender, give_way, body);
    auto cap = co_await std::move(checking);
    if (!cap) {
        if (cap.error().kind == CapRefusal::Kind::Wallet) co_return std::unexpected(ReceiveError(cap.error().wallet));
        auto why = cap.error().message();
        if (cap.error().kind == CapRefusal::Kind::Unchecked) why += ": " + cap.error().wallet.chain();
        co_return std::unexpected(ReceiveError(K::OpenReceipts, {}, why));
    }
    auto receiving =
        receive_decoded(w, std::move(transport), std::move(*decoded), std::move(sender), kUnaskedTtlBlocks);
    co_return co_await std::move(receiving);
}

}  // namespace korvo::wallet::receipt_cap
