// Finalize an S2 answer into the final transaction and post it to the node.
#include <algorithm>

#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/finalize.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "ops/common.hpp"

namespace korvo::wallet {

namespace tp = transport;
namespace tx = crypto::tx;
using boost::asio::awaitable;
using FK = FinalizeTxError::Kind;

namespace {

// Turns the S2 answer to a send into the final transaction, stores it and pushes it to the node.
// The answer is read from a source or handed in as a payload, decoded, and completed against the
// stored S1 slate in one write transaction; the result is then pushed and marked as posted. A
// repeated answer is served from the stored S3 slate instead of being signed again, and a stored
// final slate can be posted again later, both through the same post step. That step holds the
// wallet's transaction lock from its state check until the outcome is recorded or the push is
// given up.
struct StepOutcome {
    TxId tx_id{0};
    // Empty when the answer had been finalized before; the caller then emits no event.
    std::optional<tx_state::StateChange> change;
    // Decides whether finalize_payload goes on to post: only Finalized does.
    store::TxStatus status{store::TxStatus::Sent};
    tp::Slate final_slate;
    tx::Transaction transaction;
};

// The earlier of the wallet's own cutoff and the slate's, where an empty value means no limit: 100
// and 90 give 90, 100 and empty give 100, two empties give empty.
std::optional<std::int64_t> min_cutoff(std::optional<std::int64_t> a, std::optional<std::uint64_t> b) {
    if (b && (!a || static_cast<std::int64_t>(*b) < *a)) return static_cast<std::int64_t>(*b);
    return a;
}

/// An answer that came by relay must come from the mailbox its slate was
/// delivered to: the send's counterparty and the sender both parse as relay
/// addresses of the wallet's network and name the same mailbox. A send that
/// recorded no such address (an exported slate) takes no relay answer.
std::expected<void, FinalizeTxError> check_answerer(store::StoreOps& s, TxId tx_id, const std::string& sender,
                                                    Network network, const OpFields& f) {
    auto stored = s.transaction_counterparty(tx_id);
    if (!stored) return std::unexpected(FinalizeTxError(WalletError(stored.error())));
    // A send without a recorded address and a sender at another mailbox end in the same error.
    if (!*stored || !tp::address::same_mailbox(sender, **stored, relay_network(network))) {
        return std::unexpected(FinalizeTxError(FK::UnexpectedAnswerer, f));
    }
    return {};
}

/// The store step of finalize, inside one write transaction.
std::expected<StepOutcome, FinalizeTxError> finalize_in_store(store::StoreOps& s, const tp::Slate& answer,
                                                              const std::optional<std::string>& sender,
                                                              std::uint64_t tip, Network network,
                                                              const store::Timestamp& now,
                                                              const keychain::Keychain& keys) {
    // Filled as more becomes known, so an error names the transaction only once it has been found.
    OpFields f;
    f.slate_id = ops::slate_id_text(answer.id);
    // Only an outgoing transaction is looked up; an invoice this wallet issued is recorded as
    // incoming and is not found here.
    auto found = s.find_transaction_by_slate(answer.id, store::TxDirection::Outgoing);
    if (!found) return std::unexpected(FinalizeTxError(WalletError(found.error())));
    if (!*found) return std::unexpected(FinalizeTxError(FK::UnknownSlate, f));
    const auto txr = **found;
    f.tx_id = txr.id;
    // Without a sender the check is skipped. It runs before the state is looked at, so a repeated
    // answer by relay must come from the right mailbox too.
    if (sender) {
        if (auto ok = check_answerer(s, txr.id, *sender, network, f); !ok) return std::unexpected(ok.error());
    }
    // Keeps three outcomes apart: an error when the store fails or the row does not decode, an
    // empty optional when there is no S3 row, and otherwise the slate.
    auto stored_s3 = [&]() -> std::expected<std::optional<tp::Slate>, FinalizeTxError> {
        auto row = s.get_slate(answer.id, store::SlateStage::S3);
        if (!row) return std::unexpected(FinalizeTxError(WalletError(row.error())));
        if (!*row) return std::optional<tp::Slate>{};
        auto sl = payments::decode_row(**row);
        if (!sl) return std::unexpected(FinalizeTxError(FK::StoredSlate));
        return sl;
    };
    auto marks = s.get_tx_marks(txr.id);
    if (!marks) return std::unexpected(FinalizeTxError(WalletError(marks.error())));
    switch (txr.state) {
        case store::TxStatus::Finalized:
        case store::TxStatus::Posted:
        case store::TxStatus::Confirmed: {
            // Past the Sent state the private context is gone, so nothing can be signed again. The
            // stored S3 slate is returned if it was made from this same answer; another answer to
            // the same slate is refused.
            auto s3 = stored_s3();
            if (!s3) return std::unexpected(s3.error());
            if (!*s3 || !payments::same_answer(**s3, answer))
                return std::unexpected(FinalizeTxError(FK::AlreadyFinalized, f));
            // Only a Finalized transaction still has to be pushed, so only it can be too late;
            // Posted and Confirmed ones skip the cutoff.
            if (txr.state == store::TxStatus::Finalized) {
                // The cutoff height itself is already too late: with a cutoff of 1000, a tip of
                // 999 passes and a tip of 1000 is refused.
                if (auto cut = min_cutoff(marks->local_cutoff, (*s3)->ttl_cutoff_height);
                    cut && static_cast<std::int64_t>(tip) >= *cut) {
                    OpFields e;
                    e.value = static_cast<std::uint64_t>(*cut);
                    e.against = tip;
                    return std::unexpected(FinalizeTxError(FK::Expired, e));
                }
            }
            auto t = payments::transaction_of(**s3);
            if (!t) return std::unexpected(FinalizeTxError(FK::StoredSlate));
            // No change is reported, and the state is passed on as found so that the caller can
            // tell whether a push is still due.
            return StepOutcome{txr.id, std::nullopt, txr.state, std::move(**s3), std::move(*t)};
        }
        case store::TxStatus::Received:
        case store::TxStatus::Cancelled:
        case store::TxStatus::Expired:
            f.state = txr.state;
            return std::unexpected(FinalizeTxError(FK::NotFinalizable, f));
        case store::TxStatus::Sent: break;
    }
    // The answer is completed against the slate this wallet stored when it sent, so that the
    // sender's own terms are the reference.
    auto s1row = s.get_slate(answer.id, store::SlateStage::S1);
    if (!s1row) return std::unexpected(FinalizeTxError(WalletError(s1row.error())));
    if (!*s1row) return std::unexpected(FinalizeTxError(FK::UnknownSlate, f));
    auto sent = payments::decode_row(**s1row);
    if (!sent) return std::unexpected(FinalizeTxError(FK::StoredSlate));
    // The slate's cutoff is read from the stored S1, not from the answer, so an answer cannot move
    // it. The test comes before the context is used: an expired answer leaves the store as it was.
    if (auto cut = min_cutoff(marks->local_cutoff, sent->ttl_cutoff_height);
        cut && static_cast<std::int64_t>(tip) >= *cut) {
        OpFields e;
        e.value = static_cast<std::uint64_t>(*cut);
        e.against = tip;
        return std::unexpected(FinalizeTxError(FK::Expired, e));
    }
    // The context is the sender's secret part, kept from the send until here. Without it the slate
    // cannot be completed, which is reported apart from a context that does not parse.
    auto ctx_bytes = s.get_private_context(answer.id, labels::kSenderParticipant);
    if (!ctx_bytes) return std::unexpected(FinalizeTxError(WalletError(ctx_bytes.error())));
    if (!*ctx_bytes) return std::unexpected(FinalizeTxError(FK::MissingContext, f));
    auto ctx = private_context::parse((*ctx_bytes)->view());
    if (!ctx) return std::unexpected(FinalizeTxError(FK::MalformedContext));
    auto done = payments::complete_slate(*sent, answer, *ctx, labels::kBaseFee, keys);
    if (!done) return std::unexpected(done.error());
    // The S3 row, the removal of the context, the new state and the mark belong to one
    // transaction: a Finalized send has its S3 slate, and the repeat branch above relies on that.
    auto row = payments::stored_row(done->first, store::SlateStage::S3, network);
    if (auto p = s.put_slate(row); !p) return std::unexpected(FinalizeTxError(WalletError(p.error())));
    // From here on the answer cannot be signed a second time; a repeat is served from the S3 row
    // written just before.
    if (auto d = s.delete_private_context(answer.id, labels::kSenderParticipant); !d) {
        return std::unexpected(FinalizeTxError(WalletError(d.error())));
    }
    auto change = tx_state::set_state(s, txr.id, store::TxStatus::Finalized, now);
    if (!change) return std::unexpected(FinalizeTxError(change.error()));
    // The marks are copied and only finalized_at is replaced, so the others, such as local_cutoff,
    // survive the write.
    auto m = *marks;
    m.finalized_at = static_cast<std::int64_t>(tip);
    if (auto w = s.put_tx_marks(txr.id, m); !w) return std::unexpected(FinalizeTxError(WalletError(w.error())));
    return StepOutcome{txr.id, *change, store::TxStatus::Finalized, std::move(done->first), std::move(done->second)};
}

/// After a pool refusal: whether some input the wallet holds is no longer
/// an unspent output of the node (two looks). Anything inconclusive is no.
awaitable<bool> inputs_spent_elsewhere(Wallet& w, node::NodeClient& node, const tx::Transaction& transaction) {
    auto open = w.open_state();
    if (!open) co_return false;
    std::vector<store::CommitmentBytes> list;
    for (const auto& in : transaction.body.inputs) list.push_back(in.commitment.bytes());
    auto job_env1 = (*open)->env;
    // Narrows the transaction's inputs to those the wallet holds; if it holds none, the list is
    // empty and the result is no.
    auto job1 = [list](const WalletEnv& env) { return db_tasks::read_outputs_by_commitment_list(env, list); };
    auto kept = co_await run_store_job(job_env1, std::move(job1));
    if (!kept) co_return false;
    std::vector<store::CommitmentBytes> left = std::move(*kept);
    // Each look drops the outputs the node still reports as unspent, and the second asks only
    // about the rest. With inputs A and B, a first look that finds A leaves B; if the second does
    // not find B either, the result is yes.
    for (int pass = 0; pass < 2 && !left.empty(); ++pass) {
        std::vector<crypto::Commitment> ask;
        for (const auto& c : left) {
            auto parsed = crypto::commitment_from_bytes(c);
            if (!parsed) co_return false;
            ask.push_back(*parsed);
        }
        auto found = co_await node::client::get_outputs(node, ask);
        // A failed look, even the second one, gives no, because a yes makes the caller cancel the
        // send.
        if (!found) co_return false;
        std::erase_if(left, [&](const store::CommitmentBytes& c) {
            return std::any_of(found->begin(), found->end(),
                               [&](const node::ChainOutput& o) { return o.commitment.bytes() == c; });
        });
    }
    co_return !left.empty();
}

/// A send whose inputs another wallet spent: cancelled (its change and
/// locks released), marked, and the wallet refreshed so that its outputs
/// and balance match the chain. Never fails the caller.
awaitable<void> spent_elsewhere_follow_up(Wallet& w, TxId tx_id) {
    const auto warn = [](std::string_view message, const std::string& error) {
        log_event(store::LogLevel::Warn, "korvo_wallet::finalize", message, {{"error", error}});
    };
    auto cancelled = co_await cancel::cancel(w, tx_id);
    // The mark is written only on a send that was really cancelled, while the refresh below runs
    // in either case.
    if (!cancelled) {
        warn("send spent elsewhere not cancelled", cancelled.error().chain());
    } else {
        auto open = w.open_state();
        if (!open) {
            warn("send spent elsewhere not marked", open.error().chain());
        } else {
            auto job_env1 = (*open)->env;
            auto job1 = [tx_id](const WalletEnv& env) { return db_tasks::mark_spent_elsewhere(env, tx_id); };
            auto marked = co_await run_store_job(job_env1, std::move(job1));
            if (!marked) warn("send spent elsewhere not marked", marked.error().chain());
        }
    }
    auto refreshed = co_await refresh::refresh(w);
    if (!refreshed) warn("refresh after a send spent elsewhere failed", refreshed.error().error_chain());
}

}  // namespace

awaitable<std::expected<FinalizeResult, FinalizeTxError>> finalize(Wallet& w, std::string transport, std::string source,
                                                                   bool fluff, std::optional<std::string> sender) {
    SpanGuard span(operation_span(w, "finalize", {{"transport", transport}}));
    // Only the test matters here: a wallet that is not open fails before the source is read.
    // finalize_payload fetches the state again for its own use.
    if (auto open_r = w.open_state(); !open_r) co_return std::unexpected(FinalizeTxError(open_r.error()));
    auto handle = w.context().transports ? w.context().transports->find_by_name(transport) : nullptr;
    if (!handle) {
        OpFields f;
        f.transport = transport;
        co_return std::unexpected(FinalizeTxError(FK::UnknownTransport, f));
    }
    // files points into the object behind handle, which stays in this coroutine's frame until the
    // job has finished with it. A transport without a reading side is reported as a decode
    // failure.
    const auto* files = dynamic_cast<const tp::SlateFiles*>(handle.get());
    if (!files) co_return std::unexpected(FinalizeTxError(FK::Decode, {}, "the transport cannot read a source"));
    const std::filesystem::path path(source);
    auto job_env1 = w.base_env();
    auto job1 = [files, path](const WalletEnv&) -> std::expected<tp::SlatePayload, FinalizeTxError> {
        auto r = files->read(path);
        if (!r) return std::unexpected(FinalizeTxError(FK::File, {}, ops::file_cause(r.error())));
        return std::move(*r);
    };
    auto read = co_await run_store_job(job_env1, std::move(job1));
    if (!read) co_return std::unexpected(read.error());
    // The payload is handled as if it had been handed in directly, so both entries share all
    // checks from here on.
    co_return co_await finalize_payload(w, std::move(transport), std::move(*read), fluff, std::move(sender));
}

awaitable<std::expected<FinalizeResult, FinalizeTxError>> finalize_payload(Wallet& w, std::string transport,
                                                                           tp::SlatePayload payload, bool fluff,
                                                                           std::optional<std::string> sender) {
    SpanGuard span(operation_span(w, "finalize", {{"transport", transport}}));
    auto open_r = w.open_state();
    if (!open_r) co_return std::unexpected(FinalizeTxError(open_r.error()));
    auto open = *open_r;
    // Looked up again because callers can come here directly with a payload.
    if (!w.context().transports || !w.context().transports->find_by_name(transport)) {
        OpFields f;
        f.transport = transport;
        co_return std::unexpected(FinalizeTxError(FK::UnknownTransport, f));
    }
    const auto codecs = payments::transport_codecs(transport);
    // The transport's own policy and codecs decode the payload, so the same bytes may be accepted
    // from one transport and refused from another.
    auto answer = payments::policy_for(transport).inspect(codecs, payload);
    if (!answer) co_return std::unexpected(FinalizeTxError(FK::Decode, {}, answer.error().message()));
    log::record({"slate_id", ops::slate_id_text(answer->id)});
    log::record({"stage", ops::stage_text(answer->stage)});
    // Other stages are turned away before the node is asked for its tip and before the store is
    // touched.
    if (answer->stage != tp::SlateStage::S2) {
        OpFields f;
        f.stage = ops::stage_text(answer->stage);
        co_return std::unexpected(FinalizeTxError(FK::WrongStage, f));
    }
    auto tip = co_await ops::checked_tip(w, *open);
    if (!tip) {
        // A tip failure comes in two forms: a problem with the node, carried as text, or a wallet
        // error, passed on as it is.
        if (tip.error().node) co_return std::unexpected(FinalizeTxError(FK::Node, {}, tip.error().text));
        co_return std::unexpected(FinalizeTxError(tip.error().wallet));
    }
    const std::uint64_t height = tip->tip;
    const auto slate = *answer;
    auto job_env2 = open->env;
    auto keys = open->keys;
    // The job captures copies, so it does not depend on this frame's locals. The inner lambda may
    // capture by reference because it runs while the job is still on the stack.
    auto job2 = [slate, sender, height, keys](const WalletEnv& env) -> std::expected<StepOutcome, FinalizeTxError> {
        // The clock is read once, so every timestamp written by this step is the same.
        const auto now = env.clock->now();
        return in_store_transaction(env, true, [&](store::StoreTx& s) -> std::expected<StepOutcome, FinalizeTxError> {
            return finalize_in_store(s, slate, sender, height, env.network, now, *keys);
        });
    };
    auto step = co_await run_store_job(job_env2, std::move(job2));
    if (!step) co_return std::unexpected(step.error());
    log::record({"tx_id", step->tx_id});
    // Reached after the store step has succeeded, so receivers do not hear of a change that was
    // rolled back.
    if (step->change) {
        log_event(store::LogLevel::Info, "korvo_wallet::finalize", "slate finalized",
                  {{"tx_id", std::to_string(step->tx_id)}});
        w.emit(WalletEvent::changed(step->tx_id, step->change->from, step->change->to));
    } else {
        log_event(store::LogLevel::Debug, "korvo_wallet::finalize", "slate already finalized",
                  {{"tx_id", std::to_string(step->tx_id)}});
    }
    FinalizeResult result{step->tx_id, step->final_slate, step->transaction, false};
    // True after a fresh finalize and after a repeat that had never been posted. For a Posted or
    // Confirmed send the result goes back with posted still false, which means that this call
    // pushed nothing.
    if (step->status == store::TxStatus::Finalized) {
        auto p = co_await post_transaction(w, result.final_slate, result.transaction, result.tx_id, fluff);
        // The S3 slate stays stored when the push fails, so the same answer given again, or a call
        // of post, can retry it.
        if (!p) co_return std::unexpected(p.error());
        result.posted = true;
    }
    co_return result;
}

awaitable<std::expected<void, FinalizeTxError>> post_transaction(Wallet& w, const tp::Slate& final_slate,
                                                                 const tx::Transaction& transaction, TxId tx_id,
                                                                 bool fluff) {
    // Held across the state check, the push and the mark, so that no other holder of this lock can
    // change the transaction in between.
    auto guard = co_await w.transaction_lock().acquire();
    auto open_r = w.open_state();
    if (!open_r) co_return std::unexpected(FinalizeTxError(open_r.error()));
    auto open = *open_r;
    auto job_env3 = open->env;
    auto job3 = [tx_id](const WalletEnv& env) { return db_tasks::read_transaction_row(env, tx_id); };
    auto row = co_await run_store_job(job_env3, std::move(job3));
    if (!row) co_return std::unexpected(FinalizeTxError(row.error()));
    if (*row) {
        // Asks whether the state may become Posted before the node sees the transaction; a
        // cancelled one, for example, must not go out.
        if (auto m = tx_state::check_transition(tx_id, (*row)->state, store::TxStatus::Posted); !m) {
            co_return std::unexpected(FinalizeTxError(m.error()));
        }
    }
    auto node = w.context().node;
    OpFields f;
    f.tx_id = tx_id;
    if (!node) co_return std::unexpected(FinalizeTxError(FK::NotPosted, f, "no node is configured"));
    auto pushed = co_await node::client::push_transaction(*node, transaction, fluff);
    if (!pushed) {
        // A refused push does not mean that the transaction is lost. It counts as posted if the
        // node already has it in its pool or if its kernel is on the chain.
        bool posted = false;
        if (is_duplicate_tx(pushed.error())) {
            log_event(store::LogLevel::Debug, "korvo_wallet::finalize", "transaction already in the node pool");
            posted = true;
        } else if (final_slate.kernel) {
            // The kernel excess identifies the transaction on the chain, so finding it means an
            // earlier push was mined. A failed lookup counts as not found, and the push error is
            // then the one reported.
            auto k =
                co_await node::client::get_kernel(*node, final_slate.kernel->excess, final_slate.height, std::nullopt);
            if (k && *k) {
                log_event(store::LogLevel::Debug, "korvo_wallet::finalize", "kernel found on chain",
                          {{"height", std::to_string((*k)->height)}});
                posted = true;
            }
        }
        if (!posted) {
            const auto push_error = pushed.error().chain();
            // The outputs are looked up only when the pool refused the transaction's inputs; other
            // push errors leave the send as it is, ready for another try.
            if (is_pool_update_failure(pushed.error()) && co_await inputs_spent_elsewhere(w, *node, transaction)) {
                log_event(store::LogLevel::Info, "korvo_wallet::finalize", "inputs spent by another wallet",
                          {{"tx_id", std::to_string(tx_id)}});
                // The follow-up cancels and refreshes, so this call gives up the lock first.
                guard.release();
                co_await spent_elsewhere_follow_up(w, tx_id);
                co_return std::unexpected(FinalizeTxError(FK::InputsSpentElsewhere, f, push_error));
            }
            // The transaction keeps its state, so it can be posted again later.
            co_return std::unexpected(FinalizeTxError(FK::NotPosted, f, push_error));
        }
    }
    auto job_env4 = open->env;
    auto job4 = [tx_id](const WalletEnv& env) { return db_tasks::mark_posted(env, tx_id); };
    // If this fails after the push, the caller gets an error although the node has the
    // transaction. The next post then finds it in the pool or on the chain and sets the mark.
    auto change = co_await run_store_job(job_env4, std::move(job4));
    guard.release();
    if (!change) co_return std::unexpected(FinalizeTxError(change.error()));
    // No change means the transaction was already marked, so a repeated post emits no second
    // event.
    if (*change) {
        log_event(store::LogLevel::Info, "korvo_wallet::finalize", "transaction posted",
                  {{"tx_id", std::to_string(tx_id)}});
        w.emit(WalletEvent::changed(tx_id, (*change)->from, (*change)->to));
    } else {
        log_event(store::LogLevel::Debug, "korvo_wallet::finalize", "transaction posted again",
                  {{"tx_id", std::to_string(tx_id)}});
    }
    co_return std::expected<void, FinalizeTxError>{};
}

awaitable<std::expected<void, FinalizeTxError>> post(Wallet& w, TxId tx_id, bool fluff) {
    SpanGuard span(operation_span(w, "post", {{"tx_id", tx_id}}));
    auto open_r = w.open_state();
    if (!open_r) co_return std::unexpected(FinalizeTxError(open_r.error()));
    auto open = *open_r;
    // Carries the stored slate and the earlier of its two cutoffs out of the store step.
    struct Loaded {
        tp::Slate slate;
        std::optional<std::int64_t> cutoff;
    };
    auto job_env5 = open->env;
    auto job5 = [tx_id](const WalletEnv& env) -> std::expected<Loaded, FinalizeTxError> {
        // This step only reads, hence false where finalize passes true.
        return in_store_transaction(env, false, [&](store::StoreTx& s) -> std::expected<Loaded, FinalizeTxError> {
            auto t = s.get_transaction(tx_id);
            if (!t) return std::unexpected(FinalizeTxError(WalletError(t.error())));
            if (!*t) return std::unexpected(FinalizeTxError(WalletError::unknown_transaction(tx_id)));
            OpFields f;
            f.tx_id = tx_id;
            f.state = (*t)->state;
            // A Posted transaction may be pushed again, a Confirmed one may not. The test for a
            // slate id also covers the dereference of it below.
            const bool postable =
                ((*t)->state == store::TxStatus::Finalized || (*t)->state == store::TxStatus::Posted) && (*t)->slate_id;
            if (!postable) return std::unexpected(FinalizeTxError(FK::NotPostable, f));
            // A send's final slate, or the final slate of an invoice this wallet issued.
            const auto final_stage =
                (*t)->direction == store::TxDirection::Outgoing ? store::SlateStage::S3 : store::SlateStage::I3;
            auto row = s.get_slate(*(*t)->slate_id, final_stage);
            if (!row) return std::unexpected(FinalizeTxError(WalletError(row.error())));
            if (!*row) return std::unexpected(FinalizeTxError(FK::NotPostable, f));
            auto sl = payments::decode_row(**row);
            if (!sl) return std::unexpected(FinalizeTxError(FK::StoredSlate));
            auto marks = s.get_tx_marks(tx_id);
            if (!marks) return std::unexpected(FinalizeTxError(WalletError(marks.error())));
            return Loaded{std::move(*sl), min_cutoff(marks->local_cutoff, sl->ttl_cutoff_height)};
        });
    };
    auto loaded = co_await run_store_job(job_env5, std::move(job5));
    if (!loaded) co_return std::unexpected(loaded.error());
    // The node's tip is asked for only when there is a cutoff to hold it against. Here the cutoff
    // applies to a Posted transaction as well as to a Finalized one.
    if (loaded->cutoff) {
        auto tip = co_await ops::checked_tip(w, *open);
        if (!tip) {
            if (tip.error().node) co_return std::unexpected(FinalizeTxError(FK::Node, {}, tip.error().text));
            co_return std::unexpected(FinalizeTxError(tip.error().wallet));
        }
        if (static_cast<std::int64_t>(tip->tip) >= *loaded->cutoff) {
            OpFields f;
            f.value = static_cast<std::uint64_t>(*loaded->cutoff);
            f.against = tip->tip;
            co_return std::unexpected(FinalizeTxError(FK::Expired, f));
        }
    }
    auto t = payments::transaction_of(loaded->slate);
    if (!t) co_return std::unexpected(FinalizeTxError(FK::StoredSlate));
    // The stored transaction is checked whole (range proofs, kernel
    // signature, sums) before it goes to the node again.
    if (auto ok = tx::check_body(t->body, t->offset); !ok) {
        co_return std::unexpected(FinalizeTxError(FK::InvalidTransaction, {}, ok.error().message()));
    }
    // The state is checked again there under the lock, since it may have changed after the read
    // above.
    co_return co_await post_transaction(w, loaded->slate, *t, tx_id, fluff);
}

}  // namespace korvo::wallet
