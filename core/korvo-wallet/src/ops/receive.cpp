// Receive: check an S1 slate, add this wallet's output and signature share
// in one write transaction, and answer with S2; a slate received before is
// answered again with the stored answer.
#include <algorithm>
#include <limits>

#include "korvo/crypto/saturating.hpp"
#include "korvo/transport/slate_json.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/payments.hpp"
#include "ops/builders.hpp"

namespace korvo::wallet {

namespace tp = transport;
namespace tx = crypto::tx;
using boost::asio::awaitable;

namespace {

// A non-wallet error keeps its kind; a wallet error is rebuilt from the wallet error it carries.
ReceiveError from_store(db_tasks::ReceiveError e) {
    if (e.kind != ReceiveError::Kind::Wallet) return e;
    return ReceiveError(std::move(e.wallet));
}

}  // namespace

namespace ops {

// The builder can return only the store layer's error type. A wallet error fits into it directly;
// any other is put in the shared `failure` slot, and a Cancelled task error stands in for it so
// that the save still fails. receive_decoded reads the slot before it looks at the returned error.
std::expected<db_tasks::ReceivePlan, db_tasks::ReceiveError> ReceiveBuild::fail(ReceiveError e) const {
    if (e.kind == ReceiveError::Kind::Wallet) return std::unexpected(db_tasks::ReceiveError(e.wallet));
    *failure = std::move(e);
    return std::unexpected(
        db_tasks::ReceiveError(WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::Cancelled})));
}

// Makes the receiver's half of the transaction: an output with its range proof, a partial
// signature, a payment proof signature when the sender asked for one, and the S2 answer. Nothing
// is handed to the save until the whole plan is complete, so an error at any step leaves it
// without a plan.
std::expected<db_tasks::ReceivePlan, db_tasks::ReceiveError> ReceiveBuild::operator()(store::StoreOps& s,
                                                                                      const db_tasks::IncomingSlate&,
                                                                                      const store::Timestamp&) const {
    using K = ReceiveError::Kind;
    const auto& keys = *open->keys;
    auto acc = s.find_account_by_label(labels::kDefaultAccount);
    if (!acc) return std::unexpected(db_tasks::ReceiveError(acc.error()));
    // A missing default account is an error here; the receive does not create one.
    if (!*acc) {
        errors::AccountError e;
        e.kind = errors::AccountError::Kind::UnknownLabel;
        return std::unexpected(db_tasks::ReceiveError(WalletError::account(e)));
    }
    const std::uint32_t account = (*acc)->idx;
    auto id = payments::next_output_key(s, account);
    if (!id) return std::unexpected(db_tasks::ReceiveError(id.error()));
    auto built = keychain::proof::create(*open->builders, slate.amount, *id, keychain::SwitchType::Regular);
    if (!built) return fail(ReceiveError(K::Output, {}, built.error().message()));
    // The amount, key id and switch type must be the same as in the proof above. With any of them
    // different, the blinding factor would not belong to the output's commitment and the signature
    // would not balance the transaction.
    auto blind = keys.derive_key(slate.amount, *id, keychain::SwitchType::Regular);
    if (!blind) return fail(ReceiveError(K::Output, {}, blind.error().message()));
    // The offset stays as the sender set it: the receiver's excess is its
    // output's blinding factor.
    auto drawn = rng->with([](crypto::RandomSource& r) { return ops::draw_key(r); });
    if (!drawn) return fail(ReceiveError(K::Signing, {}, std::string(ops::kNoKeyDrawn)));
    // A nonce is drawn anew for each build. Using one again with the same key for a different
    // message would let the key be computed from the two signatures.
    const auto& nonce = *drawn;
    auto pub_excess = crypto::public_key_of(*blind);
    auto pub_nonce = crypto::public_key_of(nonce);
    if (!pub_excess || !pub_nonce) return fail(ReceiveError(K::Excess));
    const auto& snd = *slate.sender;
    // Both sums take in the sender's and the receiver's keys, because the partial signatures can
    // be added into one kernel signature only if each was made against the same totals.
    std::vector<crypto::PublicKey> nonces{snd.public_nonce, *pub_nonce};
    std::vector<crypto::PublicKey> excesses{snd.public_blind_excess, *pub_excess};
    auto r_sum = crypto::public_key_sum(nonces);
    auto p_sum = crypto::public_key_sum(excesses);
    if (!r_sum || !p_sum) return fail(ReceiveError(K::Excess, {}, "public key sum failed"));
    // The signature covers the kernel kind, fee and lock height, so none of them may change after
    // this point.
    const auto msg = tx::kernel_message(payments::kernel_kind(slate), slate.fee, slate.lock_height);
    auto part = crypto::sign_partial(msg, *blind, nonce, *r_sum, *p_sum);
    if (!part) return fail(ReceiveError(K::Signing, {}, part.error().message()));
    tp::ParticipantEntry me{*pub_excess, *pub_nonce, *part, std::nullopt};
    tp::Output out{tp::OutputFeatures::Plain, built->commitment, built->proof};
    std::optional<tp::ProofSignature> proof_sig;
    // This part runs only when the slate asks for a payment proof; otherwise `proof_sig` stays
    // empty.
    if (slate.payment_proof) {
        auto mine = payments::proof_address(keys);
        if (!mine) return std::unexpected(db_tasks::ReceiveError(mine.error()));
        // The proof must name this wallet's own address, since a signature made with its key would
        // not verify against another one.
        if (*mine != slate.payment_proof->receiver_address) return fail(ReceiveError(K::ForeignProofAddress));
        // The output is added to a copy because the excess must include it, while `slate` itself
        // is still passed without it to slate_model::receive, which is given the output
        // separately.
        auto with_output = slate;
        with_output.outputs.push_back(out);
        auto excess = payments::slate_excess(with_output);
        if (!excess) return fail(ReceiveError(K::Excess, {}, excess.error().message()));
        // The signed message ties together the amount, the final excess and the sender's address,
        // so the signature cannot serve for another payment.
        const auto m = payments::proof_message(slate.amount, *excess, slate.payment_proof->sender_address);
        auto sig = payments::sign_proof(keys, m);
        if (!sig) return std::unexpected(db_tasks::ReceiveError(sig.error()));
        proof_sig = *sig;
    }
    auto answer = tp::slate_model::receive(slate, me, {out}, proof_sig);
    if (!answer) return fail(ReceiveError(K::Slate, {}, answer.error().message()));

    db_tasks::ReceivePlan plan;
    plan.account = account;
    plan.output.commitment = built->commitment.bytes();
    plan.output.key_id = *id;
    plan.output.account = account;
    plan.output.amount = slate.amount;
    // The height recorded is the one in the slate, not the tip the node reported.
    plan.output.height = slate.height;
    plan.amount = slate.amount;
    plan.transport = transport;
    plan.answer = payments::stored_row(*answer, store::SlateStage::S2, header_version);
    // The context contains the blinding factor and the nonce, so the plan must be treated as
    // secret and kept out of logs.
    plan.context = private_context::encode({account, *blind, nonce, std::nullopt});
    plan.local_cutoff = local_cutoff;
    return plan;
}

}  // namespace ops

namespace payments {

// These checks need only the slate itself, so they can run before the wallet store or the node is
// involved. The stage comes first because the others assume an S1 slate.
std::expected<void, ReceiveError> check_receipt(const tp::Slate& slate) {
    using K = ReceiveError::Kind;
    if (slate.stage != tp::SlateStage::S1) {
        OpFields f;
        f.stage = ops::stage_text(slate.stage);
        return std::unexpected(ReceiveError(K::WrongStage, f));
    }
    if (slate.amount == 0) return std::unexpected(ReceiveError(K::ZeroAmount));
    if (auto bad = ops::unverified_message(slate)) {
        OpFields f;
        f.role = bad->first;
        return std::unexpected(ReceiveError(K::MessageSignature, f, bad->second));
    }
    return {};
}

// Checks the slate against numbers passed in by the caller and makes no calls to the node. The
// cutoff is exclusive: at tip 100 a cutoff of 100 has expired and 101 has not. A height equal to
// `limit` is still accepted.
std::expected<void, ReceiveError> check_receipt_at(const tp::Slate& slate, std::uint64_t tip, std::uint64_t limit,
                                                   std::uint64_t base_fee) {
    using K = ReceiveError::Kind;
    if (slate.ttl_cutoff_height && tip >= *slate.ttl_cutoff_height) {
        OpFields f;
        f.value = *slate.ttl_cutoff_height;
        f.against = tip;
        return std::unexpected(ReceiveError(K::Expired, f));
    }
    if (slate.height > limit) {
        OpFields f;
        f.value = slate.height;
        f.against = limit;
        return std::unexpected(ReceiveError(K::AheadOfTip, f));
    }
    // The receiver's own output is not in the slate yet: one output more.
    auto minimum = tp::slate_checks::minimum_fee(base_fee, slate.inputs.size(), slate.outputs.size() + 1, 1);
    // A minimum that cannot be computed without overflow is refused, so the comparison below
    // always has a real number to work with.
    if (!minimum) return std::unexpected(ReceiveError(K::FeeOverflow));
    // A fee equal to the minimum passes. A slate with two sender outputs is charged as having
    // three.
    if (slate.fee < *minimum) {
        OpFields f;
        f.value = slate.fee;
        f.against = *minimum;
        return std::unexpected(ReceiveError(K::FeeBelowMinimum, f));
    }
    return {};
}

awaitable<std::expected<std::uint16_t, node::NodeError>> receipt_header_version(node::NodeClient& client,
                                                                                const tp::Slate& slate) {
    // A version stated in the slate is used as it is and saves a call to the node, which is asked
    // only when the slate carries none.
    if (slate.kept_format && slate.kept_format->versions) co_return slate.kept_format->versions->block_header_version;
    auto version = co_await node::client::get_version(client);
    if (!version) co_return std::unexpected(version.error());
    co_return version->block_header_version;
}

}  // namespace payments

// The way from raw payload to CheckedSlate: the transport must be known, then the payload is
// decoded, and range proofs are verified last, once the simpler refusals are past. It uses neither
// the store nor the node, so receive_unsolicited can call it before taking its lock.
std::expected<CheckedSlate, ReceiveError> check_incoming(const Wallet& w, std::string_view transport,
                                                         const tp::SlatePayload& payload) {
    using K = ReceiveError::Kind;
    // A session without a transport list is answered the same way as an unknown name.
    if (!w.context().transports || !w.context().transports->find_by_name(transport)) {
        OpFields tf;
        tf.transport = std::string(transport);
        return std::unexpected(ReceiveError(K::UnknownTransport, tf));
    }
    const auto codecs = payments::transport_codecs(transport);
    auto decoded = payments::policy_for(transport).inspect(codecs, payload);
    if (!decoded) return std::unexpected(ReceiveError(K::Decode, {}, decoded.error().message()));
    if (auto ok = payments::check_receipt(*decoded); !ok) return std::unexpected(ok.error());
    // ReceiveBuild dereferences the sender entry without testing it, so a slate lacking one must
    // be stopped here.
    if (!decoded->sender) return std::unexpected(ReceiveError(K::Slate, {}, "the slate has no sender"));
    if (!decoded->outputs.empty()) {
        // The proofs are verified together, so a failure does not tell which output was at fault.
        // A slate without outputs skips the step.
        std::vector<std::pair<crypto::Commitment, crypto::RangeProof>> batch;
        for (const auto& o : decoded->outputs) batch.emplace_back(o.commitment, o.proof);
        if (auto v = crypto::verify_range_proofs(batch); !v) {
            return std::unexpected(ReceiveError(K::Decode, {}, "range proof of a sender output does not verify"));
        }
    }
    return CheckedSlate(std::move(*decoded));
}

awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive(Wallet& w, std::string transport,
                                                               tp::SlatePayload payload,
                                                               std::optional<std::string> counterparty,
                                                               std::optional<std::uint64_t> ttl_bound) {
    SpanGuard span(operation_span(w, "receive", {{"transport", transport}}));
    // A locked wallet answers so before the slate is looked at.
    if (auto open_r = w.open_state(); !open_r) co_return std::unexpected(ReceiveError(open_r.error()));
    auto checked = check_incoming(w, transport, payload);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    // The text is no longer needed once it is read: only the slate stays.
    payload = tp::SlatePayload{};
    auto receiving = receive_decoded(w, std::move(transport), std::move(*checked), std::move(counterparty), ttl_bound);
    co_return co_await std::move(receiving);
}

// The common path of receive and receive_unsolicited. It looks for a stored answer, checks the
// slate against the tip, then builds and saves the receipt in one job. A repeat found at either
// the first lookup or the save goes through `again`; a new receipt goes straight to `answer_of`.
awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive_decoded(Wallet& w, std::string transport,
                                                                       CheckedSlate checked,
                                                                       std::optional<std::string> counterparty,
                                                                       std::optional<std::uint64_t> ttl_bound) {
    SpanGuard span(operation_span(w, "receive", {{"transport", transport}}));
    using K = ReceiveError::Kind;
    auto open_r = w.open_state();
    if (!open_r) co_return std::unexpected(ReceiveError(open_r.error()));
    auto open = *open_r;
    const auto codecs = payments::transport_codecs(transport);
    const auto& policy = payments::policy_for(transport);
    const tp::Slate& slate = checked.slate();
    log::record({"slate_id", ops::slate_id_text(slate.id)});
    log::record({"stage", ops::stage_text(slate.stage)});

    const auto network = open->env->network;
    db_tasks::IncomingSlate incoming;
    incoming.slate_id = slate.id;
    incoming.stage = store::SlateStage::S1;
    {
        // The row is encoded from the decoded slate, because the text that arrived is no longer
        // held at this point.
        auto row = payments::stored_row(slate, store::SlateStage::S1, network);
        incoming.codec = row.codec;
        incoming.bytes = std::move(row.bytes);
    }
    incoming.sender_address = counterparty;

    // New and repeated receipts both get their reply from the stored row, so a slate sent twice is
    // answered with the same S2 content.
    auto answer_of = [&](const db_tasks::ReceiveAnswer& a) -> std::expected<ReceiveOutcome, ReceiveError> {
        auto s2 = payments::decode_row(a.answer);
        if (!s2) return std::unexpected(ReceiveError(K::Encode, {}, "stored answer is unreadable"));
        // The answer takes the form of the slate it answers (a version-2
        // relay slate is answered in version 2, with the marker), not the
        // form the store keeps.
        s2->kept_format = slate.kept_format;
        // The header version follows the height written in the slate, not the current tip, so a
        // later repeat does not depend on how far the chain has moved.
        auto enc = policy.encode_answer(codecs, *s2, chain::header_version_at(network, s2->height));
        if (!enc) return std::unexpected(ReceiveError(K::Encode, {}, enc.error().message()));
        return ReceiveOutcome{a.tx_id, slate.id, std::move(*enc), a.repeated};
    };
    // A repeat is announced by its own event, so listeners do not take it for a second incoming
    // payment.
    auto again = [&](const db_tasks::ReceiveAnswer& a) -> std::expected<ReceiveOutcome, ReceiveError> {
        log_event(store::LogLevel::Info, "korvo_wallet::receive", "slate answered again",
                  {{"tx_id", std::to_string(a.tx_id)}});
        w.emit(WalletEvent::repeated_receipt(transport, ops::slate_id_text(slate.id), a.tx_id));
        return answer_of(a);
    };

    auto job_env1 = open->env;
    auto job1 = [incoming](const WalletEnv& env) { return db_tasks::read_receive_check(env, incoming); };
    // This lookup comes before the node is asked and the cutoff is tested. A slate already
    // received is therefore answered again even when the node is down or its cutoff has since
    // passed.
    auto earlier = co_await run_store_job(job_env1, std::move(job1));
    if (!earlier) co_return std::unexpected(from_store(std::move(earlier.error())));
    if (*earlier) co_return again(**earlier);

    auto tip = co_await ops::checked_tip(w, *open);
    if (!tip) {
        // The two sources of failure are kept apart: a node problem is reported as such, anything
        // else as a wallet error.
        if (tip.error().node) co_return std::unexpected(ReceiveError(K::Node, {}, tip.error().text));
        co_return std::unexpected(ReceiveError(tip.error().wallet));
    }
    if (auto ok = payments::check_receipt_at(slate, tip->tip, tip->limit, labels::kBaseFee); !ok) {
        co_return std::unexpected(ok.error());
    }
    // The node answered the tip above, so the session has one.
    auto node = w.context().node;
    if (!node) co_return std::unexpected(ReceiveError(K::Node, {}, "no node is configured"));
    auto header = co_await payments::receipt_header_version(*node, slate);
    if (!header) co_return std::unexpected(ReceiveError(K::Node, {}, header.error().chain()));
    log_event(store::LogLevel::Debug, "korvo_wallet::receive", "slate checked", {{"height", std::to_string(tip->tip)}});

    ops::ReceiveBuild build{open, slate, transport, *header, w.random()};
    // Without a bound, `build.local_cutoff` is left as it was and the slate's own cutoff is not
    // copied into it.
    if (ttl_bound) {
        // The receipt is given up at the bound past the tip, or at the
        // slate's own cutoff when that comes first.
        auto cutoff = crypto::sat_add(tip->tip, *ttl_bound);
        // At tip 1000 with a bound of 60 the cutoff is 1060; a slate cutoff of 1040 brings it down
        // to 1040, and one of 1100 leaves it at 1060. The sum above saturates instead of wrapping,
        // and the cast below is capped at the largest signed value so that it cannot turn
        // negative.
        if (slate.ttl_cutoff_height) cutoff = std::min(cutoff, *slate.ttl_cutoff_height);
        build.local_cutoff = static_cast<std::int64_t>(
            std::min<std::uint64_t>(cutoff, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    }
    // The job works on copies of `build`, but each copy points to the same slot. Keeping the
    // pointer here is what makes an error recorded by `fail` readable after the job has ended.
    auto failure = build.failure;
    auto job_env2 = open->env;
    auto job2 = [incoming, build](const WalletEnv& env) {
        return db_tasks::save_slate_counterparty(env, incoming, db_tasks::ReceiveBuilder(build));
    };
    auto stored = co_await run_store_job(job_env2, std::move(job2));
    if (!stored) {
        if (*failure) co_return std::unexpected(std::move(**failure));
        co_return std::unexpected(from_store(std::move(stored.error())));
    }
    // Another call may have stored the same slate since the first lookup. The save reports that as
    // a repeat, and the answer stored earlier is used.
    if (stored->repeated) co_return again(*stored);
    log_event(store::LogLevel::Info, "korvo_wallet::receive", "slate received",
              {{"tx_id", std::to_string(stored->tx_id)}});
    // The receipt is stored by now. Should encoding the answer fail below, it stays in place, and
    // the same slate sent again is answered from the store.
    w.emit(WalletEvent::received(stored->tx_id, transport));
    co_return answer_of(*stored);
}

// Reads the slate file, passes it to `receive` without a counterparty or a bound, and writes the
// reply to the path derived from the input path. File work runs in jobs, as the store work does.
awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive_file(Wallet& w, std::filesystem::path path) {
    SpanGuard span(operation_span(w, "receive", {{"transport", std::string(tp::kFileTransportName)}}));
    using K = ReceiveError::Kind;
    if (auto open_r = w.open_state(); !open_r) co_return std::unexpected(ReceiveError(open_r.error()));
    auto job_env3 = w.base_env();
    auto job3 = [path](const WalletEnv&) -> std::expected<tp::SlatePayload, ReceiveError> {
        auto r = tp::file::read_slate_file(path);
        if (!r) return std::unexpected(ReceiveError(K::File, {}, ops::file_cause(r.error())));
        return std::move(*r);
    };
    auto read = co_await run_store_job(job_env3, std::move(job3));
    if (!read) co_return std::unexpected(read.error());
    std::string file_transport(tp::kFileTransportName);
    auto out = co_await receive(w, std::move(file_transport), std::move(*read));
    if (!out) co_return out;
    // The reply is written as text, so an answer in any other form is refused before the file is
    // touched.
    const auto text = tp::payload_text(out->answer);
    if (!text) co_return std::unexpected(ReceiveError(K::Encode, {}, "reply is not text"));
    // The job gets its own copy of the text, since `out` is still needed as the return value.
    const std::string body(*text);
    // A reply file already there is never replaced: the caller is told, and
    // the receipt stays stored (receiving the file again answers the same).
    auto job_env4 = w.base_env();
    auto job4 = [path, body](const WalletEnv&) -> std::expected<void, ReceiveError> {
        if (auto r = tp::file::write_slate_file(tp::file::response_path(path), body, tp::ExistingFile::Refuse); !r) {
            return std::unexpected(ReceiveError(K::File, {}, ops::file_cause(r.error())));
        }
        return {};
    };
    auto written = co_await run_store_job(job_env4, std::move(job4));
    // The caller gets the write error in place of the answer, although the receive itself went
    // through.
    if (!written) co_return std::unexpected(written.error());
    co_return out;
}

}  // namespace korvo::wallet
