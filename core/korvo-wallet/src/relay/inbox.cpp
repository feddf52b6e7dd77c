// The wallet's relay inbox: the handling of one message. The intake around
// it and the listener loop are in inbox_listen.cpp.
#include "korvo/wallet/relay_inbox.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "inbox_internal.hpp"
#include "korvo/node/client.hpp"
#include "korvo/store/codec.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/db_tasks/peer_support.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/db_tasks/scan.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/invoices.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/receipt_cap.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::inbox {

namespace asio = boost::asio;
using asio::awaitable;
using errors::lift;
namespace tp = transport;
using store::LogLevel;

namespace {

// Log target for the events of invoice_path; the other paths here log under kTarget.
constexpr std::string_view kInvoiceTarget = "korvo_wallet::murabox_invoice";

// Builds the result for a message that is to be tried again, prefixing the error with the step
// that failed. It leaves Held's second field at its default; requeue_or_hold sets that field
// itself, so it does not go through this helper.
HandlerResult held(std::string_view what, std::string error) { return Held{fmt::format("{}: {}", what, error)}; }

/// A notice that was due and did not go out.
bool undelivered(murabox_notice::NoticeOutcome o) noexcept {
    using O = murabox_notice::NoticeOutcome;
    // Withheld and Refused count as undelivered too. The callers then look at the exact outcome,
    // because it decides whether waiting for another try has a point.
    return o == O::NotSent || o == O::Withheld || o == O::Refused;
}

// ------------------------------------------------------------ store steps

Result<std::optional<store::InboxRecord>> read_row(const WalletEnv& env, const std::string& id) {
    // An absent row comes back as an empty optional inside a successful result, so callers can
    // tell "no such message" from a failed read. hold_expired and requeue_or_hold rely on that
    // difference.
    return db_tasks::detail::read(env, [&](store::StoreTx& s) { return lift(s.get_inbox_message(id)); });
}

// Tells whether a slate is stored at the given stage. The finalizing paths ask this before they
// finalize, to tell a first answer from a repeated one.
Result<bool> slate_stored(const WalletEnv& env, const store::SlateId& id, store::SlateStage stage) {
    return db_tasks::detail::read(env, [&](store::StoreTx& s) -> Result<bool> {
        auto row = lift(s.get_slate(id, stage));
        if (!row) return std::unexpected(row.error());
        return row->has_value();
    });
}

// ------------------------------------------------------------ paths

/// A reply that the relay refused for good: a destination or text it will never take.
bool delivery_refused(const tp::TransportError& e) {
    using K = tp::TransportError::Kind;
    // A Backend failure counts as final just when the relay marked it refused_for_good; other
    // Backend failures stay open to another try. receive_path uses this to give up at once instead
    // of waiting for the hold window to pass.
    return e.kind == K::UnsupportedLocation || e.kind == K::UnknownDestination ||
           (e.kind == K::Backend && e.refused_for_good);
}

/// Whether the wallet's last confirmed height is known and at least `height`.
awaitable<Result<bool>> confirmed_through(Wallet& w, std::uint64_t height) {
    auto step = [](const WalletEnv& env) { return db_tasks::read_last_confirmed_height(env); };
    auto known = co_await on_pool(w, std::move(step));
    if (!known) co_return std::unexpected(known.error());
    // An unknown height yields false, the same as a height that is too low, so callers go on
    // waiting and do not refuse on a guess. With a last confirmed height of 500, a slate that
    // expired at 500 gives true and one at 501 gives false.
    co_return known->has_value() && **known >= height;
}

/// An answer that expired at `height`: refused once the wallet's chain
/// reached that height, held (to be tried again) while it has not.
awaitable<HandlerResult> expired_answer(Wallet& w, std::uint64_t height, std::string_view what,
                                        const std::string& error) {
    // Unlike expired_receipt, this neither refreshes the tip nor looks at the hold window: the
    // answer is held on every try until the stored height reaches the expiry height.
    auto through = co_await confirmed_through(w, height);
    if (!through) co_return held(texts::kWallet, through.error().chain());
    if (*through) co_return Rejected{fmt::format("{}: {}", what, error)};
    co_return held(what, error);
}

/// An S1 that expired at `height`. While the wallet's own chain lies below
/// that height the verdict may come from a stale tip: one tip refresh per
/// claim window, then the message is held until its hold window is over.
awaitable<HandlerResult> expired_receipt(Wallet& w, const InboxMessage& m, std::uint32_t attempt, std::uint64_t height,
                                         std::string error) {
    const auto reject = [&] { return HandlerResult{Rejected{fmt::format("{}: {}", texts::kReceive, error)}}; };
    // Looks at the stored height first, since that needs no node. For an expiry at 500 and a
    // stored 498, the code goes on to the refresh; if that brings the height to 501 the message is
    // refused, while 499 leaves the decision to the hold window.
    auto through = co_await confirmed_through(w, height);
    if (!through) co_return held(texts::kWallet, through.error().chain());
    if (*through) co_return reject();
    auto claim_step = [](const WalletEnv& env) { return db_tasks::claim_tip_refresh(env); };
    // The claim is taken before the refresh, so that a run of expired messages does not cause one
    // refresh apiece. A message that does not get the claim skips straight to the hold window.
    auto claimed = co_await on_pool(w, std::move(claim_step));
    if (!claimed) co_return held(texts::kWallet, claimed.error().chain());
    if (*claimed) {
        // A failed refresh is logged and does not end the handling: the verdict then falls to
        // hold_expired, so an unreachable node cannot keep the message held without end.
        auto refreshed = co_await refresh::refresh(w);
        if (!refreshed) {
            log_event(LogLevel::Warn, kTarget, "tip not refreshed", {{"error", refreshed.error().error_chain()}});
        } else {
            // The height must be read again, because the earlier answer dates from before the
            // refresh.
            auto again = co_await confirmed_through(w, height);
            if (!again) co_return held(texts::kWallet, again.error().chain());
            if (*again) co_return reject();
        }
    }
    // Reached when the stored height is still too low, whether or not a refresh took place. Once
    // the window is over the message is refused even though the chain has not confirmed the
    // expiry.
    auto expired = co_await hold_expired(w, m.msg_id, attempt);
    if (!expired) co_return held(texts::kWallet, expired.error().chain());
    if (*expired) co_return reject();
    co_return held(texts::kReceive, error);
}

// Handles a payment that arrives at stage S1: receives it, then sends the answer back to the
// sender. Receiving comes first, so a failed delivery leaves a received transaction behind, and
// the later exits have to report on it. The sender must be present; handle_message checks that
// before it calls here.
awaitable<HandlerResult> receive_path(Wallet& w, const InboxMessage& m, std::uint32_t attempt) {
    using RK = ReceiveError::Kind;
    const std::string sender = *m.sender;
    // The cap counts the sender whose signature the relay side checked.
    auto receiving = receipt_cap::receive_unsolicited(w, std::string(kTransport), tp::SlatePayload{m.payload}, sender);
    auto received = co_await std::move(receiving);
    if (!received) {
        const auto& e = received.error();
        switch (e.kind) {
            // These kinds concern the wallet's own state, node or setup and not the content of the
            // message, so the message is held for another try.
            case RK::Wallet:
            case RK::UnknownTransport:
            case RK::Node:
            case RK::Codecs: co_return held(texts::kReceive, e.chain());
            case RK::OpenReceipts: {
                // The choice between the two refusal texts rests on the word "sender" occurring in
                // the error's source. A change to that wording would silently turn the per-sender
                // text into the general one.
                const bool from_sender = e.source && e.source->find("sender") != std::string::npos;
                co_return Rejected{std::string(from_sender ? texts::kOpenReceiptsFromSender : texts::kOpenReceipts)};
            }
            case RK::SlateIdReused:
            case RK::AlreadyReceived: co_return Rejected{std::string(texts::kSlateIdReused)};
            case RK::Expired: {
                // The error's value is the expiry height, which expired_receipt compares with the
                // wallet's confirmed height.
                auto judging = expired_receipt(w, m, attempt, e.f.value, e.chain());
                co_return co_await std::move(judging);
            }
            default: co_return Rejected{fmt::format("{}: {}", texts::kReceive, e.chain())};
        }
    }
    // Noted after a successful receipt, so a refused message leaves no capability record. The note
    // is best effort: a failure is logged and the reply still goes out, and a sender without a
    // canonical key is skipped.
    if (m.marked) {
        if (auto key = canonical_key(sender, w.config().network)) {
            auto noted_step = [k = *key](const WalletEnv& env) { return db_tasks::record_peer_support(env, k); };
            auto noted = co_await on_pool(w, std::move(noted_step));
            if (!noted)
                log_event(LogLevel::Warn, kTarget, "peer capability not recorded", {{"error", noted.error().chain()}});
        }
    }
    // Fixed before delivery, because the delivered exit and the given-up exit both settle with it:
    // 2 for a payment that was already received, 0 for a new one.
    const std::uint8_t outcome = received->repeated ? 2 : 0;
    auto* poster = detail::relay_poster(w);
    std::optional<tp::TransportError> failure;
    // A missing poster is turned into an ordinary transport error, so both kinds of failure share
    // the code below. From here on, failure is set whenever the function has not returned.
    if (!poster) {
        failure = tp::TransportError{tp::TransportError::Kind::Backend, std::string(kTransport), nullptr,
                                     "cannot deliver the reply"};
    } else {
        auto posted = co_await poster->deliver(sender, received->answer);
        if (posted) {
            log_event(LogLevel::Info, kTarget, "slate sent", {{"stage", "S2"}});
            co_return Settled{outcome};
        }
        failure = posted.error();
    }
    // Without a poster nothing was refused by a relay, so the hold window decides. With one, a
    // refusal for good skips the window, and hold_expired is not asked.
    bool give_up = poster && delivery_refused(*failure);
    if (!give_up) {
        auto expired = co_await hold_expired(w, m.msg_id, attempt);
        if (!expired) co_return held(texts::kWallet, expired.error().chain());
        give_up = *expired;
    }
    if (!give_up) co_return held(texts::kReply, failure->message());
    // From here the reply is given up, but the payment was received. The message is therefore
    // settled and not refused, and the event carries the transaction and slate ids so that the
    // user can still act on it.
    log_event(LogLevel::Warn, kTarget, "slate reply undelivered",
              {{"tx_id", std::to_string(received->tx_id)}, {"error", failure->message()}});
    WalletEvent ev;
    ev.kind = InternalEvent::TransportFailed;
    ev.tx_id = received->tx_id;
    ev.slate_id = tp::slate_id_text(received->slate_id);
    ev.transport = std::string(kTransport);
    w.emit(std::move(ev));
    co_return Settled{outcome};
}

// Tells the counterparty that the transaction was posted. It returns nothing, and its failures do
// not change how the message is settled: a slate without a usable excess or a transaction without
// a counterparty ends it quietly, and a failed read is logged.
awaitable<void> notify_posted(Wallet& w, TxId tx, const tp::Slate& final_slate) {
    auto excess = payments::slate_excess(final_slate);
    if (!excess) co_return;
    auto cp_step = [tx](const WalletEnv& env) {
        return db_tasks::detail::read(env, [&](store::StoreTx& s) { return lift(s.transaction_counterparty(tx)); });
    };
    auto cp = co_await on_pool(w, std::move(cp_step));
    if (!cp) {
        log_event(LogLevel::Warn, kTarget, "notice not sent",
                  {{"tx_id", std::to_string(tx)}, {"error", cp.error().chain()}});
        co_return;
    }
    if (!*cp) co_return;
    murabox_notice::RelayNotice n{murabox_notice::RelayNoticeKind::Posted, final_slate.id, excess->bytes()};
    co_await murabox_notice::send_notice(w, **cp, n);
}

// Declared ahead of its definition because finalize_path, which comes first, hands unknown slates
// to it.
awaitable<HandlerResult> requeue_or_hold(Wallet& w, const InboxMessage& m, const tp::Slate& slate, std::string error);

/// Whether the slate's inputs are gone from the node's unspent outputs (two
/// looks): then its payment was settled by whoever holds it. A node that
/// cannot be asked, or a slate without inputs, counts as not settled.
awaitable<bool> inputs_settled_elsewhere(Wallet& w, const tp::Slate& slate) {
    // Both early exits answer "not settled", which lets requeue_or_hold go on to post the answer
    // again. An empty input list must be caught here, as it offers nothing to look up.
    auto node = w.context().node;
    if (!node || slate.inputs.empty()) co_return false;
    std::vector<crypto::Commitment> left;
    for (const auto& in : slate.inputs) left.push_back(in.commitment);
    // Each pass asks just for the inputs still missing, so an input found once is not asked for
    // again. With three inputs, of which the first pass finds two, the second asks for one: if it
    // is found the list is empty and the result is false, otherwise true. One missing input is
    // enough.
    for (int pass = 0; pass < 2 && !left.empty(); ++pass) {
        auto found = co_await node::client::get_outputs(*node, left);
        if (!found) {
            log_event(LogLevel::Warn, kTarget, "inputs of an unknown slate not checked",
                      {{"error", found.error().message()}});
            co_return false;
        }
        std::erase_if(left, [&](const crypto::Commitment& c) {
            return std::any_of(found->begin(), found->end(),
                               [&](const node::ChainOutput& o) { return o.commitment == c; });
        });
    }
    co_return !left.empty();
}

/// Records that the counterparty of a transaction runs this wallet, when its answer carried the marker.
awaitable<void> note_counterparty(Wallet& w, const InboxMessage& m, TxId tx) {
    // Without the marker nothing is recorded; its absence is not taken as a sign that the peer
    // lacks support.
    if (!m.marked) co_return;
    // Passed into the store step so that the stored counterparty is brought to the same canonical
    // form as keys taken from a message's sender.
    db_tasks::CounterpartyKey key_of = [net = w.config().network](std::string_view cp) {
        return canonical_key(cp, net);
    };
    auto step = [tx, key_of](const WalletEnv& env) { return db_tasks::record_counterparty_support(env, tx, key_of); };
    auto r = co_await on_pool(w, std::move(step));
    if (!r) log_event(LogLevel::Warn, kTarget, "peer capability not recorded", {{"error", r.error().chain()}});
}

// Handles the S2 answer to a payment this wallet sent: finalizes it, posts it and tells the
// counterparty. The errors sort into three groups: held for another try, settled because the
// transaction was finalized all the same, and refused.
awaitable<HandlerResult> finalize_path(Wallet& w, const InboxMessage& m, const tp::Slate& slate,
                                       std::uint32_t attempt) {
    using FK = FinalizeTxError::Kind;
    auto already_step = [id = slate.id](const WalletEnv& env) { return slate_stored(env, id, store::SlateStage::S3); };
    // Must be read before finalize_payload runs. Read afterwards, the stage stored by this very
    // message could make a first answer look like a repeated one.
    auto already = co_await on_pool(w, std::move(already_step));
    if (!already) co_return held(texts::kWallet, already.error().chain());
    auto finalizing = finalize_payload(w, std::string(kTransport), tp::SlatePayload{m.payload}, false, m.sender);
    auto done = co_await std::move(finalizing);
    if (done) {
        co_await note_counterparty(w, m, done->tx_id);
        if (done->posted) co_await notify_posted(w, done->tx_id, done->final_slate);
        // 2 marks an answer whose S3 was already stored, 1 a first one. The same rule applies
        // below when finalizing worked but posting did not.
        co_return Settled{static_cast<std::uint8_t>(*already ? 2 : 1)};
    }
    const auto& e = done.error();
    switch (e.kind) {
        case FK::Wallet:
        case FK::UnknownTransport:
        case FK::Codecs:
        case FK::Node: co_return held(texts::kFinalize, e.chain());
        case FK::UnknownSlate: {
            auto deciding = requeue_or_hold(w, m, slate, fmt::format("{}: {}", texts::kFinalize, e.chain()));
            co_return co_await std::move(deciding);
        }
        // The transaction is finalized at this point, so the message has done its work: it is
        // settled, and trying it again would add nothing. No posted notice is sent, since the
        // transaction was not posted by this call.
        case FK::NotPosted:
        case FK::InputsSpentElsewhere:
            log_event(LogLevel::Warn, kTarget, "finalized transaction not posted",
                      {{"tx_id", std::to_string(e.f.tx_id)}, {"error", e.chain()}});
            co_await note_counterparty(w, m, e.f.tx_id);
            co_return Settled{static_cast<std::uint8_t>(*already ? 2 : 1)};
        case FK::NotFinalizable:
            // Only the answer to a cancelled send, from a peer that runs this
            // wallet, is told of the cancellation; other states are refused.
            if (m.marked && e.f.tx_id != 0 && e.f.state == store::TxStatus::Cancelled) {
                co_await note_counterparty(w, m, e.f.tx_id);
                const auto told = co_await murabox_notice::notify_cancelled(w, e.f.tx_id, false);
                if (undelivered(told)) {
                    // A notice the peer cannot be sent (withheld, or refused
                    // for good) is not waited for; another failure holds the
                    // answer while its hold window lasts.
                    if (told == murabox_notice::NoticeOutcome::NotSent) {
                        // Reached for NotSent alone. While the window is open the message is held,
                        // and the next try attempts the notice again; after that the answer is
                        // refused like other unfinalizable ones.
                        auto expired = co_await hold_expired(w, m.msg_id, attempt);
                        if (!expired) co_return held(texts::kWallet, expired.error().chain());
                        if (!*expired) co_return held(texts::kFinalize, e.chain());
                    }
                    log_event(LogLevel::Warn, kTarget, "cancelled notice undelivered",
                              {{"tx_id", std::to_string(e.f.tx_id)}, {"error", e.chain()}});
                }
            }
            co_return Rejected{fmt::format("{}: {}", texts::kFinalize, e.chain())};
        case FK::Expired: {
            // The error's value is the expiry height. An answer is held until the wallet's chain
            // reaches it, because a refusal cannot be taken back.
            auto judging = expired_answer(w, e.f.value, texts::kFinalize, e.chain());
            co_return co_await std::move(judging);
        }
        default: co_return Rejected{fmt::format("{}: {}", texts::kFinalize, e.chain())};
    }
}

/// An answer for a slate this installation does not know: held a while for
/// the other installation of the wallet, then posted again for it.
awaitable<HandlerResult> requeue_or_hold(Wallet& w, const InboxMessage& m, const tp::Slate& slate, std::string error) {
    // Only the two answering paths call this, with an S2 or an I2 slate, so whatever is not I2 is
    // S2.
    const auto stage = slate.stage == tp::SlateStage::I2 ? store::SlateStage::I2 : store::SlateStage::S2;
    std::optional<std::int64_t> first;
    if (m.msg_id) {
        auto row_step = [id = *m.msg_id](const WalletEnv& env) { return read_row(env, id); };
        auto row = co_await on_pool(w, std::move(row_step));
        if (!row) co_return held(texts::kWallet, row.error().chain());
        // Time at which this message was first stored. It stays empty when the message has no id
        // or no row, and the store step below has to decide without it.
        if (*row) first = (*row)->received_at.secs;
    }
    // The hourly budget of new records counts every sender together: the
    // answers of the other installation come from as many senders as it
    // pays, and fresh relay keys cost a stranger nothing.
    auto verdict_step = [id = slate.id, stage, first](const WalletEnv& env) {
        return db_tasks::answer_unknown_slate(env, id, stage, first);
    };
    // The verdict is read in three ways below: 2 refuses the answer, 0 holds it, and another value
    // lets it go on to be requeued. The flag has a different meaning under 2 than under the
    // others.
    auto verdict = co_await on_pool(w, std::move(verdict_step));
    if (!verdict) co_return held(texts::kWallet, verdict.error().chain());
    const auto sid = tp::slate_id_text(slate.id);
    const auto stage_text = std::string(store::to_text(stage));
    const std::vector<store::LogField> fields{{"slate_id", sid}, {"stage", stage_text}, {"msg_id", id_text(m.msg_id)}};
    if (verdict->verdict == 2) {
        // Under a refusal the flag marks an answer whose requeue window ran out. That case emits
        // no event; a plain refusal does.
        if (verdict->flag) {
            log_event(LogLevel::Info, kTarget, "answer for an unknown slate refused after its requeue window", fields);
        } else {
            log_event(LogLevel::Info, kTarget, "answer for an unknown slate refused", fields);
            w.emit(WalletEvent::unknown_slate(sid, stage_text, std::string(kTransport)));
        }
        co_return Rejected{std::move(error)};
    }
    // The flag gates both the log line and the event, so a message that is held over several tries
    // does not have to announce itself on each one.
    if (verdict->flag) {
        log_event(LogLevel::Info, kTarget, "answer for an unknown slate held for another install", fields);
        w.emit(WalletEvent::unknown_slate(sid, stage_text, std::string(kTransport)));
    }
    // Built directly and not through held(), to set the second field, which sets this wait apart
    // from one caused by an error.
    if (verdict->verdict == 0) co_return Held{std::string(texts::kUnknownSlate), true};
    // Checked last before requeueing, as it may ask the node twice. A payment that is already
    // settled needs no other installation to answer it.
    if (co_await inputs_settled_elsewhere(w, slate)) {
        log_event(LogLevel::Info, kTarget, "answer for an unknown slate refused as settled elsewhere",
                  {{"slate_id", sid}, {"stage", stage_text}, {"msg_id", id_text(m.msg_id)}});
        // The record kept for this slate and stage is dropped before the refusal. If that fails
        // the message is held, so the refusal does not go out while the record remains.
        auto forgot_step = [id = slate.id, stage](const WalletEnv& env) {
            return db_tasks::forget_unknown_answer(env, id, stage);
        };
        auto forgot = co_await on_pool(w, std::move(forgot_step));
        if (!forgot) co_return held(texts::kWallet, forgot.error().chain());
        co_return Rejected{std::move(error)};
    }
    co_return Requeue{stage, slate.id, std::move(error)};
}

// ------------------------------------------------------------ invoices

HandlerResult unsupported(tp::SlateStage stage) {
    // The cast carries the number over from one enumeration to the other, so the text is right
    // only as long as both number their stages alike.
    return Rejected{fmt::format("slate at stage {} is not handled over murabox",
                                store::to_text(static_cast<store::SlateStage>(stage)))};
}

/// Whether a received I1 is the invoice this wallet issued, unchanged: the
/// same amount, lock, offset, outputs and issuer keys, and no payer part.
bool same_invoice(const tp::Slate& issued, const tp::Slate& received) {
    // Both slates need their receiver part, because the key comparison below reads through it.
    if (!issued.receiver || !received.receiver) return false;
    return issued.amount == received.amount && issued.lock_height == received.lock_height &&
           issued.offset == received.offset && issued.outputs == received.outputs && received.inputs.empty() &&
           issued.receiver->public_blind_excess == received.receiver->public_blind_excess &&
           issued.receiver->public_nonce == received.receiver->public_nonce && !received.sender;
}

/// What the I1 step decided.
enum class InvoiceArrival : std::uint8_t { Returned, Parked, Repeated, SlateTaken, OverCap };

/// An invoice: this wallet's own coming back unpaid from its payer, or one
/// from another wallet, parked until the user pays or declines it.
awaitable<HandlerResult> invoice_path(Wallet& w, const InboxMessage& m, const tp::Slate& slate) {
    const auto network = w.config().network;
    auto key = canonical_key(*m.sender, network);
    // Refused with the same text as a stage that is not handled, so the reply does not say which
    // part was missing.
    if (!key || !slate.receiver) co_return unsupported(slate.stage);
    struct Arrival {
        InvoiceArrival kind{InvoiceArrival::Parked};
        std::optional<TxId> tx;
    };
    // The codec is kept beside the raw payload in the parked record. A slate that carries no
    // format of its own is filed under the transport's name.
    const std::string codec = slate.kept_format ? slate.kept_format->codec : std::string(kTransport);
    // The lambda refers to locals of this coroutine. That holds because the coroutine waits for
    // on_pool before it leaves the scope in which they live.
    auto step = [&, k = *key](const WalletEnv& env) {
        const auto now = env.clock->now();
        // The lookups and the parking share one write step, so the answer to "is this slate id
        // free" still holds when the invoice is stored. The order matters: own invoice first, then
        // parked ones, then other transactions, as the last lookup would also find the wallet's
        // own invoice and report it as taken.
        return db_tasks::detail::write(env, [&](store::StoreTx& s) -> Result<Arrival> {
            auto own = detail::find_notice_transaction(s, slate.id, store::TxDirection::Incoming, store::SlateStage::I1,
                                                       k, network);
            if (!own) return std::unexpected(own.error());
            if (*own) {
                auto row = lift(s.get_slate(slate.id, store::SlateStage::I1));
                if (!row) return std::unexpected(row.error());
                // A missing or undecodable stored slate leaves this empty, and the message then
                // counts as a clash, since nothing proves that it is the issued invoice.
                auto issued = *row ? payments::decode_row(**row) : std::nullopt;
                if (!issued || !same_invoice(*issued, slate)) return Arrival{InvoiceArrival::SlateTaken, (*own)->first};
                // An unchanged invoice coming back unpaid is taken to mean that the peer does not
                // handle invoices, and this is recorded under its key. A slate that differs from
                // the issued one returns above and leaves no such record.
                auto noted = lift(store::extra::set_peer_capability(
                    s, store::extra::PeerCapabilityRow{k, std::string(store::extra::kSupportNoInvoices), now}));
                if (!noted) return std::unexpected(noted.error());
                return Arrival{InvoiceArrival::Returned, (*own)->first};
            }
            auto parked = lift(store::extra::pending_invoice_status(s, slate.id));
            if (!parked) return std::unexpected(parked.error());
            if (*parked) {
                auto rec = lift(store::extra::get_pending_invoice(s, slate.id));
                if (!rec) return std::unexpected(rec.error());
                // A repeat must match in both sender and payload, byte for byte. The same id from
                // another sender, or with other content, is a clash.
                const bool same = *rec && (*rec)->row.sender_key == k && (*rec)->slate == m.payload;
                return Arrival{same ? InvoiceArrival::Repeated : InvoiceArrival::SlateTaken, std::nullopt};
            }
            // Both directions are searched, because a slate id used for a payment either way must
            // not be parked as a new invoice.
            for (auto dir : {store::TxDirection::Incoming, store::TxDirection::Outgoing}) {
                auto used = lift(s.find_transaction_by_slate(slate.id, dir));
                if (!used) return std::unexpected(used.error());
                if (*used) return Arrival{InvoiceArrival::SlateTaken, std::nullopt};
            }
            store::extra::PendingInvoiceRecord rec;
            rec.row = store::extra::PendingInvoiceRow{slate.id, k, *m.sender, now, store::PendingInvoiceStatus::Parked};
            rec.codec = codec;
            rec.slate = m.payload;
            auto put = store::extra::park_invoice(s, rec);
            if (!put) {
                // The full cap is returned as a decision and not as an error. As an error it would
                // have the message held and tried again; as OverCap it is refused.
                if (put.error().kind == store::StoreErrorKind::InvoiceCapReached)
                    return Arrival{InvoiceArrival::OverCap, std::nullopt};
                return std::unexpected(WalletError(put.error()));
            }
            if (m.marked) {
                auto noted = lift(store::extra::set_peer_capability(
                    s, store::extra::PeerCapabilityRow{k, std::string(store::extra::kSupportKorvo), now}));
                if (!noted) return std::unexpected(noted.error());
            }
            return Arrival{InvoiceArrival::Parked, std::nullopt};
        });
    };
    auto arrival = co_await on_pool(w, std::move(step));
    if (!arrival) co_return held(texts::kWallet, arrival.error().chain());
    const auto sid = tp::slate_id_text(slate.id);
    // The event is emitted here, after the write step has succeeded, so listeners do not hear of
    // an invoice that was not stored.
    switch (arrival->kind) {
        case InvoiceArrival::Returned: {
            log_event(LogLevel::Info, kInvoiceTarget, "invoice returned unpaid",
                      {{"tx_id", std::to_string(*arrival->tx)}, {"slate_id", sid}});
            WalletEvent ev;
            ev.kind = WalletEventKind::InvoiceBounced;
            ev.tx_id = arrival->tx;
            ev.slate_id = sid;
            ev.amount = slate.amount;
            ev.via = *m.sender;
            w.emit(std::move(ev));
            co_return Settled{4};
        }
        // The invoice is already parked, so it is settled without a second event.
        case InvoiceArrival::Repeated: co_return Settled{2};
        case InvoiceArrival::SlateTaken:
            // An id here means that the slate matched one of this wallet's own invoices but
            // differed from it in content.
            if (arrival->tx) co_return unsupported(slate.stage);
            co_return Rejected{std::string(texts::kSlateIdReused)};
        case InvoiceArrival::OverCap:
            log_event(LogLevel::Warn, kInvoiceTarget, "invoice dropped over the parking cap", {{"slate_id", sid}});
            co_return Rejected{std::string(texts::kInvoiceOverCap)};
        case InvoiceArrival::Parked: break;
    }
    log_event(LogLevel::Info, kInvoiceTarget, "invoice parked", {{"slate_id", sid}});
    WalletEvent ev;
    ev.kind = WalletEventKind::InvoiceReceived;
    ev.slate_id = sid;
    ev.amount = slate.amount;
    ev.via = *m.sender;
    w.emit(std::move(ev));
    co_return Settled{0};
}

/// Records that the payer of one of this wallet's invoices runs this wallet,
/// when its answer carried the marker.
awaitable<void> note_payer(Wallet& w, const InboxMessage& m, TxId tx) {
    // Zero stands for "no transaction" here, which the error branch of invoice_answer_path may
    // pass on.
    if (!m.marked || tx == 0) co_return;
    auto sender = canonical_key(*m.sender, w.config().network);
    if (!sender) co_return;
    db_tasks::CounterpartyKey key_of = [net = w.config().network](std::string_view cp) {
        return canonical_key(cp, net);
    };
    // The sender's key goes along with the transaction, unlike in note_counterparty:
    // finalize_invoice_payload is not given the sender, so the store step receives it to set
    // against the stored counterparty.
    auto step = [tx, key_of, k = *sender](const WalletEnv& env) {
        return db_tasks::record_sender_support(env, tx, k, key_of);
    };
    auto r = co_await on_pool(w, std::move(step));
    if (!r) log_event(LogLevel::Warn, kTarget, "peer capability not recorded", {{"error", r.error().chain()}});
}

/// The payer's answer to an invoice this wallet issued: finalized and posted.
awaitable<HandlerResult> invoice_answer_path(Wallet& w, const InboxMessage& m, const tp::Slate& slate,
                                             std::uint32_t attempt) {
    using IK = InvoiceFlowError::Kind;
    // As in finalize_path, this has to be read before finalizing, here for stage I3.
    auto already_step = [id = slate.id](const WalletEnv& env) { return slate_stored(env, id, store::SlateStage::I3); };
    auto already = co_await on_pool(w, std::move(already_step));
    if (!already) co_return held(texts::kWallet, already.error().chain());
    auto finalizing = finalize_invoice_payload(w, std::string(kTransport), tp::SlatePayload{m.payload});
    auto done = co_await std::move(finalizing);
    // Shared by the posted and the not-posted exits. A repeated answer settles with 2 and emits
    // nothing, so the user hears of a finalized invoice once.
    const auto finalized = [&](TxId tx) -> HandlerResult {
        if (*already) return Settled{2};
        WalletEvent ev;
        ev.kind = WalletEventKind::InvoiceFinalized;
        ev.tx_id = tx;
        ev.slate_id = tp::slate_id_text(slate.id);
        w.emit(std::move(ev));
        return Settled{1};
    };
    if (done) {
        co_await note_payer(w, m, done->tx_id);
        if (done->posted) co_await notify_posted(w, done->tx_id, done->final_slate);
        co_return finalized(done->tx_id);
    }
    const auto& e = done.error();
    const auto refused = [&] { return Rejected{fmt::format("{}: {}", texts::kInvoice, e.chain())}; };
    switch (e.kind) {
        // Held and not refused: these kinds do not show that the payer's answer itself is bad.
        case IK::Wallet:
        case IK::Node:
        case IK::UnknownTransport:
        case IK::CannotDeliver:
        case IK::CannotExport:
        case IK::Selection:
        case IK::Codecs:
        case IK::Undelivered:
        case IK::NotWritten:
        case IK::PaymentUndelivered: co_return held(texts::kInvoice, e.chain());
        case IK::Expired: {
            auto judging = expired_answer(w, e.f.value, texts::kInvoice, e.chain());
            co_return co_await std::move(judging);
        }
        case IK::UnknownSlate: {
            auto deciding = requeue_or_hold(w, m, slate, fmt::format("{}: {}", texts::kInvoice, e.chain()));
            co_return co_await std::move(deciding);
        }
        // The invoice is finalized although posting failed, so the payer is noted and the
        // finalized event goes out; the posted notice is left out.
        case IK::NotPosted:
        case IK::InputsSpentElsewhere:
            log_event(LogLevel::Warn, kTarget, "finalized transaction not posted",
                      {{"tx_id", std::to_string(e.f.tx_id)}, {"error", e.chain()}});
            co_await note_payer(w, m, e.f.tx_id);
            co_return finalized(e.f.tx_id);
        case IK::NotFinalizable:
            if (m.marked && e.f.tx_id != 0 && e.f.state == store::TxStatus::Cancelled) {
                co_await note_payer(w, m, e.f.tx_id);
                // Only a genuine payment of the withdrawn invoice earns its
                // one withdrawn notice; a forged answer must not use it up.
                auto check_step = [tx = e.f.tx_id, &slate](const WalletEnv& env) {
                    // The slate is captured by reference. It lives in handle_message, which waits
                    // for this path to finish.
                    return db_tasks::detail::read(
                        env, [&](store::StoreTx& s) { return notices::withdrawn_payment(s, tx, slate); });
                };
                auto genuine = co_await on_pool(w, std::move(check_step));
                // Starts as NotSent so that a failed check falls into the waiting branch below and
                // is tried again. A check that succeeds and says "not genuine" is refused at once,
                // with no notice.
                auto told = murabox_notice::NoticeOutcome::NotSent;
                if (!genuine) {
                    log_event(LogLevel::Warn, kTarget, "notice not sent",
                              {{"tx_id", std::to_string(e.f.tx_id)}, {"error", genuine.error().chain()}});
                } else if (!*genuine) {
                    co_return refused();
                } else {
                    told = co_await murabox_notice::notify_withdrawn(w, e.f.tx_id);
                }
                if (undelivered(told)) {
                    // Only a relay's refusal for good ends the wait at once.
                    if (told != murabox_notice::NoticeOutcome::Refused) {
                        auto expired = co_await hold_expired(w, m.msg_id, attempt);
                        if (!expired) co_return held(texts::kWallet, expired.error().chain());
                        if (!*expired) co_return held(texts::kInvoice, e.chain());
                    }
                    log_event(LogLevel::Warn, kTarget, "withdrawn notice undelivered",
                              {{"tx_id", std::to_string(e.f.tx_id)}, {"error", e.chain()}});
                }
            }
            co_return refused();
        default: co_return refused();
    }
}

// Handles a notice, a message that carries no slate. Bad or unmatched notices are settled with 5
// and not refused, so they end here without an error for the sender; just a failed store step
// holds the message.
awaitable<HandlerResult> notice_path(Wallet& w, const InboxMessage& m, const NoticeReading& reading) {
    if (reading.kind == NoticeReadingKind::UnknownNotice) {
        log_event(LogLevel::Debug, kTarget, "notice of an unknown version or type ignored");
        co_return Settled{5};
    }
    if (reading.kind != NoticeReadingKind::Notice) {
        log_event(LogLevel::Debug, kTarget, "notice dropped as oversize or malformed");
        co_return Settled{5};
    }
    const auto network = w.config().network;
    auto key = canonical_key(*m.sender, network);
    if (!key) co_return Settled{5};
    const auto n = reading.notice;
    // The sender's key is part of the lookup, so a notice counts only for a transaction shared
    // with the peer that sent it.
    auto recorded_step = [&, k = *key](const WalletEnv& env) {
        const auto now = env.clock->now();
        return db_tasks::detail::write(env,
                                       [&](store::StoreTx& s) { return detail::record_notice(s, n, k, network, now); });
    };
    auto recorded = co_await on_pool(w, std::move(recorded_step));
    if (!recorded) co_return held(texts::kWallet, recorded.error().chain());
    const auto sid = tp::slate_id_text(n.slate_id);
    const auto [mode, tx] = *recorded;
    if (mode == NoticeMode::NoMatch) {
        log_event(LogLevel::Debug, kTarget, "notice dropped", {{"slate_id", sid}});
        co_return Settled{5};
    }
    log_event(LogLevel::Info, kTarget, "notice received", {{"slate_id", sid}});
    // Unchanged means that the notice matched but brought nothing new: it is logged and settled
    // with 6, without a second event.
    if (mode != NoticeMode::Unchanged) {
        WalletEvent ev;
        switch (mode) {
            case NoticeMode::InvoicePosted: ev.kind = WalletEventKind::InvoicePosted; break;
            case NoticeMode::PaymentPosted: ev.kind = WalletEventKind::PaymentPosted; break;
            case NoticeMode::PaymentCancelled: ev.kind = WalletEventKind::PaymentCancelled; break;
            case NoticeMode::InvoiceDeclined: ev.kind = WalletEventKind::InvoiceDeclined; break;
            // The default stands for InvoiceWithdrawn. A new mode added to the enumeration would
            // end up here unless it gets a case of its own.
            default: ev.kind = WalletEventKind::InvoiceWithdrawn; break;
        }
        ev.tx_id = tx;
        ev.slate_id = sid;
        // The excess is passed on for the two posted modes alone; in the others it is dropped even
        // if the notice carries one.
        if (n.excess && (mode == NoticeMode::InvoicePosted || mode == NoticeMode::PaymentPosted))
            ev.kernel_excess = crypto::to_hex(crypto::ByteView(n.excess->data(), n.excess->size()));
        w.emit(std::move(ev));
    }
    co_return Settled{6};
}

}  // namespace

// ------------------------------------------------------------ public

SlateDeliverer* detail::relay_poster(Wallet& w) {
    // The result is null when there are no transports, when none has this name, or when the one
    // found cannot deliver slates. The pointer owns nothing, so the transport must be kept alive
    // elsewhere while a caller uses it.
    auto t = w.context().transports ? w.context().transports->find_by_name(kTransport) : nullptr;
    return dynamic_cast<SlateDeliverer*>(t.get());
}

// Parses the address and writes it out again, so that different spellings of one address give the
// same key. Text that does not parse for the given network yields nothing; callers then skip their
// note or drop the message.
std::optional<std::string> canonical_key(std::string_view text, Network network) {
    auto a = tp::address::parse_address(text, relay_network(network));
    if (!a) return std::nullopt;
    return tp::address::format_address(*a);
}

// Stopped and Drained look the same from outside. A state without a case of its own is shown as
// Disconnected.
TransportState transport_state(WorkerState s) noexcept {
    switch (s) {
        case WorkerState::Connecting: return TransportState::Connecting;
        case WorkerState::Subscribed: return TransportState::Connected;
        case WorkerState::Stopped:
        case WorkerState::Drained: return TransportState::Stopped;
        default: return TransportState::Disconnected;
    }
}

awaitable<std::expected<bool, errors::WalletError>> hold_expired(Wallet& w, const std::optional<std::string>& msg_id,
                                                                 std::uint32_t attempt) {
    // An attempt number above 2, or a message without an id, ends the wait with no look at the
    // store. Without an id there is no row to take a start time from, so such a message would
    // otherwise be held for good.
    if (attempt > 2 || !msg_id) co_return true;
    auto row_step = [id = *msg_id](const WalletEnv& env) { return read_row(env, id); };
    auto row = co_await on_pool(w, std::move(row_step));
    if (!row) co_return std::unexpected(row.error());
    // No row means no start time, so the window counts as open; the attempt limit above still ends
    // the wait.
    if (!*row) co_return false;
    const auto now = w.context().clock->now();
    const auto at = (*row)->received_at;
    // A start time more than 60 seconds ahead of the clock, as after the clock was set back,
    // counts as expired, since the wait could otherwise last far too long. At 1000, a row from
    // 1061 is expired and one from 1060 is not. The first condition keeps the addition from
    // overflowing.
    if (now.secs < std::numeric_limits<std::int64_t>::max() - 60 && at > store::Timestamp{now.secs + 60, now.nanos})
        co_return true;
    // Keeps the subtraction below from overflowing for a clock value near the lowest one.
    if (now.secs < std::numeric_limits<std::int64_t>::min() + 180) co_return false;
    // The window is 180 seconds and its end is included: at 1000, with equal nanoseconds, a
    // message received at 820 is expired and one received at 821 is not.
    co_return at <= store::Timestamp{now.secs - 180, now.nanos};
}

// Sorts a message by its content and hands it to one path. The sender check comes first because
// the paths read the sender without testing it again.
awaitable<HandlerResult> handle_message(Wallet& w, const InboxMessage& m, std::uint32_t attempt) {
    if (!m.sender) co_return Rejected{std::string(texts::kNoReplyAddress)};
    // A missing transport is a matter of setup, so the message is held and not refused.
    if (!w.context().transports || !w.context().transports->find_by_name(kTransport)) {
        errors::ConfigError missing;
        missing.kind = errors::ConfigError::Kind::UnknownTransport;
        missing.transport = std::string(kTransport);
        co_return held(texts::kWallet, WalletError::config(std::move(missing)).chain());
    }
    const auto notice = read_notice(m.payload);
    // Notices are sorted out before decoding, because a notice is not a slate and would be refused
    // as undecodable. This includes malformed and unknown ones, which notice_path settles.
    if (notice.kind != NoticeReadingKind::NotANotice) co_return co_await notice_path(w, m, notice);
    auto slate =
        payments::policy_for(kTransport).inspect(payments::transport_codecs(kTransport), tp::SlatePayload{m.payload});
    if (!slate) co_return Rejected{fmt::format("{}: {}", texts::kDecode, slate.error().message())};
    // The slate is passed on by reference, which works because each path is awaited here while the
    // slate is still in scope. The payer's and the receiver's last stages fall to the default and
    // are refused.
    switch (slate->stage) {
        case tp::SlateStage::S1: co_return co_await receive_path(w, m, attempt);
        case tp::SlateStage::S2: co_return co_await finalize_path(w, m, *slate, attempt);
        case tp::SlateStage::I1: co_return co_await invoice_path(w, m, *slate);
        case tp::SlateStage::I2: co_return co_await invoice_answer_path(w, m, *slate, attempt);
        default: break;
    }
    co_return Rejected{fmt::format("slate at stage {} is not handled over murabox",
                                   store::to_text(static_cast<store::SlateStage>(slate->stage)))};
}

}  // namespace korvo::wallet::inbox
