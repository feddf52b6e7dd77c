// Self-send: both sides of one slate built, signed and finalized in one
// write transaction, then posted with the shared post step.
#include "korvo/wallet/self_send.hpp"

#include <algorithm>

#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/db_tasks/self_send.hpp"
#include "korvo/wallet/db_tasks/send.hpp"
#include "korvo/wallet/labels.hpp"
#include "ops/builders.hpp"

namespace korvo::wallet {

namespace tp = transport;
using boost::asio::awaitable;

// The visitor is generic, so it compiles only while every alternative of `error` offers message(),
// and chain() below has the same need. A new alternative has to bring both.
std::string SelfSendFailure::message() const {
    return std::visit([](const auto& e) { return e.message(); }, error);
}
std::string SelfSendFailure::chain() const {
    return std::visit([](const auto& e) { return e.chain(); }, error);
}

namespace self_send_ops {

// Plans a spend of exactly the named outputs into one output: each name is looked up in
// `spendable`, the values are summed, and everything above the fee becomes the amount, with no
// change planned. Named outputs of 70 and 50 with a fee of 8 give total 120 and amount 112.
std::expected<SpendPlan, SelectionError> plan_named(std::span<const store::WalletOutputRecord> spendable,
                                                    std::span<const store::CommitmentBytes> named, std::uint64_t base) {
    if (named.empty()) return std::unexpected(SelectionError{.kind = SelectionError::Kind::NoOutputsNamed});
    std::vector<store::WalletOutputRecord> chosen;
    for (std::size_t i = 0; i < named.size(); ++i) {
        const auto& c = named[i];
        auto it = std::find_if(spendable.begin(), spendable.end(),
                               [&](const store::WalletOutputRecord& o) { return o.commitment == c; });
        // Searches only the names before position i. std::find returns the end of that range when
        // nothing matches, so `twice` is true just for a repeat: in the list A, B, A the third
        // name fails with position 2. Without this the same output would be counted twice in the
        // total.
        const bool twice = std::find(named.begin(), named.begin() + static_cast<std::ptrdiff_t>(i), c) !=
                           named.begin() + static_cast<std::ptrdiff_t>(i);
        // The position is an index into the caller's own list, so it has to be taken here, before
        // the chosen outputs are sorted by value.
        if (it == spendable.end() || twice) {
            return std::unexpected(SelectionError{.kind = SelectionError::Kind::NamedOutputUnavailable, .position = i});
        }
        chosen.push_back(*it);
    }
    selection::sort_by_value(chosen);
    // Weighed with one output, the same counts that tx_fee gets below. The two calls must stay in
    // step, or the fee would be worked out for another shape than the one checked here.
    if (selection::tx_weight(chosen.size(), 1, 1) > selection::kMaxWeight) {
        return std::unexpected(
            SelectionError{.kind = SelectionError::Kind::TooHeavy, .inputs = chosen.size(), .outputs = 1});
    }
    std::uint64_t total = 0;
    for (const auto& o : chosen) {
        // Compares by subtraction because total + o.amount could wrap before it was tested. With
        // an amount of 10, a total up to UINT64_MAX - 10 still passes.
        if (total > UINT64_MAX - o.amount) return std::unexpected(SelectionError::arithmetic());
        total += o.amount;
    }
    auto fee = selection::tx_fee(chosen.size(), 1, 1, base);
    if (!fee) return std::unexpected(fee.error());
    // Equality is refused too, since it would leave an output of value zero. With a fee of 8 and a
    // total of 8 the error asks for 9, the smallest total that leaves something to send.
    if (total <= *fee) {
        // Stays at the maximum when the fee is already there, as adding one would wrap round to
        // zero and report that nothing is needed.
        const std::uint64_t needed = *fee == UINT64_MAX ? UINT64_MAX : *fee + 1;
        return std::unexpected(SelectionError::not_enough(total, needed));
    }
    SpendPlan plan;
    plan.inputs = std::move(chosen);
    // The subtraction cannot wrap, because the check above has made sure that total is greater
    // than the fee.
    plan.amount = total - *fee;
    plan.fee = *fee;
    plan.total = total;
    return plan;
}

}  // namespace self_send_ops

namespace {

/// What the build step hands back for the events and the post.
struct Built {
    SelfSentTx figures;
    // Filled by the finalize step. run_self_send emits the status change event only when a value
    // is here.
    std::optional<tx_state::StateChange> change;
    // The slate and the transaction below come out of the same complete_slate call and are passed
    // to post_transaction together.
    tp::Slate final_slate;
    crypto::tx::Transaction transaction;
};

/// The build step: sender, receiver and finalization inside one write
/// transaction. Failures that are not wallet errors travel in `failure`.
std::expected<Built, SendError> build_self_send(const std::shared_ptr<const OpenWallet>& open,
                                                const std::shared_ptr<LockedRandom>& rng, ops::Planner planner,
                                                std::uint64_t minimum_confirmations, std::uint64_t tip) {
    using K = SendError::Kind;
    // Drawn before db_tasks::self_send is entered, so a failed draw ends the call with no store
    // step begun. The receiving side is different: it is given `rng` itself and runs inside the
    // steps.
    auto material = ops::draw_slate_material(*rng);
    if (!material) return std::unexpected(SendError(K::Crypto, {}, std::string(ops::kNoKeyDrawn)));
    // No amount is set here. SendBuild reads params.amount only in its default planner, and the
    // planner passed below takes that one's place.
    SendParams params;
    params.minimum_confirmations = minimum_confirmations;
    params.max_inputs = self_send_ops::kMaxInputs;
    params.account = 0;
    const std::string transport(self_send_ops::kTransport);
    ops::SendBuild sender{open,
                          params,
                          SlateTarget{SlateTarget::Mode::Export, transport, {}},
                          tip,
                          std::make_shared<const ops::SlateMaterial>(std::move(*material)),
                          planner};
    const auto network = open->env->network;
    auto failure = std::make_shared<std::optional<SendError>>();
    // The steps can return only a WalletError. Any other failure is put in `failure`, and a
    // Cancelled error stands in for it to end the transaction; the code after self_send looks in
    // `failure` first to get the real cause back.
    const auto stop = [&](SendError e) -> WalletError {
        if (e.kind == K::Wallet) return e.wallet;
        *failure = std::move(e);
        return WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::Cancelled});
    };
    // The steps fill this by reference while db_tasks::self_send runs them. It is returned only
    // when that call succeeded, so a half-filled result does not reach the caller.
    Built built;

    db_tasks::SelfSendSteps steps;
    steps.build = [&](store::StoreOps& s, const store::Timestamp& now) -> db_tasks::Result<db_tasks::SendRecord> {
        auto plan = sender(s, now);
        // The sender keeps its own failures (a selection that found nothing)
        // beside the stand-in error that ends the transaction.
        if (!plan) return std::unexpected(*sender.failure ? stop(std::move(**sender.failure)) : plan.error());
        // Counts all the value that comes back to this wallet, not just the receiver's part. With
        // inputs of 120, a fee of 8, an amount of 40 and change of 40 and 32, the figure is 112.
        std::uint64_t moved = plan->amount;
        for (const auto& o : plan->change) moved += o.amount;  // never past the inputs' total
        built.figures.inputs = static_cast<std::uint32_t>(plan->inputs.size());
        built.figures.amount = moved;
        built.figures.fee = plan->fee;
        built.figures.change_outputs = static_cast<std::uint32_t>(plan->change.size());
        // The added one is the receiver's output, which is not among the change rows.
        built.figures.outputs = static_cast<std::uint32_t>(plan->change.size() + 1);
        return db_tasks::record_send(s, *plan, now);
    };
    steps.receive = [&](store::StoreOps& s, const db_tasks::SendRecord& sent,
                        const store::Timestamp& now) -> db_tasks::Result<db_tasks::ReceiveAnswer> {
        // The receiving side starts from the stored row, decoded afresh, and not from the slate
        // object the sender built.
        auto slate = payments::decode_row(sent.slate);
        if (!slate) return std::unexpected(stop(SendError(K::StoredSlate)));
        ops::ReceiveBuild receiver{open, *slate, transport, chain::header_version_at(network, tip), rng};
        db_tasks::IncomingSlate incoming{sent.slate.slate_id, store::SlateStage::S1, sent.slate.codec, sent.slate.bytes,
                                         std::nullopt};
        const auto receive_failed = [&](const ReceiveError& e) -> WalletError {
            if (e.kind == ReceiveError::Kind::Wallet) return e.wallet;
            return stop(SendError(K::Crypto, {}, e.chain()));
        };
        auto plan = receiver(s, incoming, now);
        // As with the sender, a failure the receiver kept for itself is preferred, because
        // plan.error() may be no more than the error that ended the step.
        if (!plan) return std::unexpected(receive_failed(*receiver.failure ? **receiver.failure : plan.error()));
        auto answer = db_tasks::record_receipt(s, incoming, *plan, now);
        if (!answer) return std::unexpected(receive_failed(answer.error()));
        // The receipt's transaction id, reported beside the send's own id, which the finalize step
        // puts in tx_id.
        built.figures.partner_tx_id = answer->tx_id;
        return *answer;
    };
    // Completes the slate from the two stored halves and the sender's stored context, then stores
    // the S3 row, deletes both contexts, sets the status and marks the height. An error at any of
    // these points is returned at once and the later writes are not reached.
    steps.finalize = [&](store::StoreOps& s, const db_tasks::SendRecord& sent, const db_tasks::ReceiveAnswer& answer,
                         const store::Timestamp& now) -> db_tasks::Result<TxId> {
        const auto& id = sent.slate.slate_id;
        auto s1 = payments::decode_row(sent.slate);
        auto s2 = payments::decode_row(answer.answer);
        if (!s1 || !s2) return std::unexpected(stop(SendError(K::StoredSlate)));
        auto ctx_bytes = s.get_private_context(id, labels::kSenderParticipant);
        // Two layers are told apart here: the outer one is a store error, while an empty inner
        // value means that no context was found, which is reported as a malformed context.
        if (!ctx_bytes) return std::unexpected(WalletError(ctx_bytes.error()));
        if (!*ctx_bytes) return std::unexpected(stop(SendError(K::MalformedContext)));
        auto ctx = private_context::parse((*ctx_bytes)->view());
        if (!ctx) return std::unexpected(stop(SendError(K::MalformedContext)));
        // The first half of the result is the finished slate, the second the transaction to post.
        auto done = payments::complete_slate(*s1, *s2, *ctx, labels::kBaseFee, *open->keys);
        if (!done) return std::unexpected(stop(SendError(K::Crypto, {}, done.error().chain())));
        if (auto r = s.put_slate(payments::stored_row(done->first, store::SlateStage::S3, network)); !r) {
            return std::unexpected(WalletError(r.error()));
        }
        // Neither half keeps a secret once the transaction is whole.
        for (auto who : {labels::kSenderParticipant, labels::kReceiverParticipant}) {
            if (auto r = s.delete_private_context(id, who); !r) return std::unexpected(WalletError(r.error()));
        }
        auto change = tx_state::set_state(s, sent.tx_id, store::TxStatus::Finalized, now);
        if (!change) return std::unexpected(change.error());
        auto marks = s.get_tx_marks(sent.tx_id);
        if (!marks) return std::unexpected(WalletError(marks.error()));
        // The marks are read, changed in one field and written back whole, so that the other marks
        // of this transaction keep their values.
        auto m = *marks;
        m.finalized_at = static_cast<std::int64_t>(tip);
        if (auto r = s.put_tx_marks(sent.tx_id, m); !r) return std::unexpected(WalletError(r.error()));
        // Filled last, once every write of this step has succeeded. The moves below empty `done`,
        // so the S3 row had to be made from it before this point.
        built.change = *change;
        built.final_slate = std::move(done->first);
        built.transaction = std::move(done->second);
        built.figures.tx_id = sent.tx_id;
        return sent.tx_id;
    };
    auto r = db_tasks::self_send(*open->env, steps);
    if (!r) {
        if (*failure) return std::unexpected(std::move(**failure));
        return std::unexpected(SendError(r.error().error));
    }
    return built;
}

// Common path of both public calls, which differ only in the planner and the operation name. It
// checks the tip, runs the build as a store job, emits the events and then posts. A failure
// without a tx_id came before the build was done; one with a tx_id means that the self-send is
// stored as finalized and only the post failed.
awaitable<std::expected<SelfSentTx, SelfSendFailure>> run_self_send(Wallet& w, std::string_view operation,
                                                                    ops::Planner planner,
                                                                    std::uint64_t minimum_confirmations) {
    constexpr std::string_view kTarget = "korvo_wallet::self_send";
    const auto failed = [](SendError e) { return std::unexpected(SelfSendFailure{std::move(e), std::nullopt}); };
    log_event(store::LogLevel::Info, kTarget, operation, {{"wallet", w.config().name}});
    auto open_r = w.open_state();
    if (!open_r) co_return failed(SendError(open_r.error()));
    auto open = *open_r;
    // The tip is awaited before the store job starts, so no write transaction stays open while the
    // call waits. The same height then serves the slate, the header version and the finalized
    // mark.
    auto tip = co_await ops::checked_tip(w, *open);
    if (!tip) {
        if (tip.error().node) co_return failed(SendError(SendError::Kind::Node, {}, tip.error().text));
        co_return failed(SendError(tip.error().wallet));
    }
    auto rng = w.random();
    auto env = open->env;
    // The job holds `open` and `rng` by shared pointer and the rest by value, so it depends on
    // nothing in the frame of this coroutine.
    auto job = [open, rng, planner = std::move(planner), minimum_confirmations, height = tip->tip](const WalletEnv&) {
        return build_self_send(open, rng, planner, minimum_confirmations, height);
    };
    auto built = co_await run_store_job(env, std::move(job));
    if (!built) co_return failed(std::move(built.error()));
    const auto tx_id = built->figures.tx_id;
    log::record({"tx_id", tx_id});
    log_event(store::LogLevel::Info, kTarget, "self-send finalized", {{"tx_id", std::to_string(tx_id)}});
    WalletEvent e;
    e.kind = WalletEventKind::SelfSend;
    e.account = 0;
    e.tx_id = tx_id;
    e.amount = built->figures.amount;
    // Emitted before the post, so listeners hear of the finalized self-send even when posting it
    // fails.
    w.emit(std::move(e));
    if (built->change) w.emit(WalletEvent::changed(tx_id, built->change->from, built->change->to));
    auto posted = co_await post_transaction(w, built->final_slate, built->transaction, tx_id, false);
    if (!posted) co_return std::unexpected(SelfSendFailure{std::move(posted.error()), tx_id});
    co_return built->figures;
}

}  // namespace

awaitable<std::expected<SelfSentTx, SelfSendFailure>> self_send(Wallet& w, std::uint64_t outputs,
                                                                std::uint64_t minimum_confirmations) {
    SpanGuard span(operation_span(w, "self_send"));
    // A bad output count is turned down before the wallet is opened or the tip is asked for.
    if (auto ok = selection::check_split(outputs); !ok) {
        co_return std::unexpected(SelfSendFailure{ok.error(), std::nullopt});
    }
    ops::Planner plan = [outputs](std::span<const store::WalletOutputRecord> sorted) {
        return selection::plan_self_send(sorted, outputs, self_send_ops::kMaxInputs, labels::kBaseFee);
    };
    auto r = co_await run_self_send(w, "self_send", std::move(plan), minimum_confirmations);
    co_return r;
}

awaitable<std::expected<SelfSentTx, SelfSendFailure>> spend_outputs_to_self(Wallet& w,
                                                                            std::vector<store::CommitmentBytes> named,
                                                                            std::uint64_t minimum_confirmations) {
    SpanGuard span(operation_span(w, "spend_outputs_to_self"));
    // The planner owns the list, so the span that plan_named gets stays valid for as long as the
    // planner does. Nothing is checked here: an empty, repeated or unknown name is found only when
    // the plan runs inside the build job.
    ops::Planner plan = [named = std::move(named)](std::span<const store::WalletOutputRecord> sorted) {
        return self_send_ops::plan_named(sorted, named, labels::kBaseFee);
    };
    auto r = co_await run_self_send(w, "spend_outputs_to_self", std::move(plan), minimum_confirmations);
    co_return r;
}

}  // namespace korvo::wallet
