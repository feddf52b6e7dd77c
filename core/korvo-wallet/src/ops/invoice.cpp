// Invoices: issue (I1), pay (I2) and finalize (I3), each with its database
// work in one write transaction; the finalized invoice goes to the node
// through the shared post step.
#include "korvo/wallet/invoices.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "korvo/transport/files.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/invoice.hpp"
#include "korvo/wallet/db_tasks/send.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/staged_files.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "ops/builders.hpp"

namespace korvo::wallet {

namespace tp = transport;
namespace tx = crypto::tx;
using boost::asio::awaitable;
using IK = InvoiceFlowError::Kind;

namespace {

// Carries an invoice through its three steps: the payee issues I1, the payer approves and signs
// I2, and the payee completes it to I3 and posts it. Each step takes a checked tip first and then
// does its database work in one store job, so a failure leaves no half-written step behind.
// Issuing stores the payee's secret excess and nonce; finalizing needs them to sign and deletes
// them once I3 is stored. Invoice errors raised inside a store step are set aside while a wallet
// error rolls the step back, and are then returned in its place.
constexpr std::string_view kTarget = "korvo_wallet::invoice";
/// Blocks before its TTL cutoff from which an invoice counts as expired.
constexpr std::uint64_t kExpiryMargin = 10;
// How far a cutoff may lie behind the tip before it gets an error of its own: at tip 600000,
// cutoffs below 74400 do, and later ones that have passed are simply expired.
constexpr std::uint64_t kTtlBehind = 525600;
// How far past the tip a cutoff may lie: at tip 1000, a cutoff of 3880 passes and 3881 is refused.
constexpr std::uint64_t kTtlAhead = 2880;

// Lets the invoice steps use the helpers of the send flow. A proof error becomes an output error,
// and kinds without a case here become a signing error that carries the whole error chain as text.
InvoiceFlowError from_send(const SendError& e) {
    OpFields f = e.f;
    switch (e.kind) {
        case SendError::Kind::Wallet: return InvoiceFlowError(e.wallet);
        case SendError::Kind::Selection: return InvoiceFlowError(e.selection);
        case SendError::Kind::UnknownTransport: return InvoiceFlowError(IK::UnknownTransport, f);
        case SendError::Kind::CannotDeliver: return InvoiceFlowError(IK::CannotDeliver, f);
        case SendError::Kind::CannotExport: return InvoiceFlowError(IK::CannotExport, f);
        case SendError::Kind::InputKeyMismatch: return InvoiceFlowError(IK::InputKeyMismatch);
        case SendError::Kind::Proof: return InvoiceFlowError(IK::Output, {}, e.source);
        case SendError::Kind::Node: return InvoiceFlowError(IK::Node, {}, e.source);
        default: return InvoiceFlowError(IK::Signing, {}, e.chain());
    }
}

// A node problem arrives as text, anything else as a wallet error that is passed on unchanged.
InvoiceFlowError tip_failure(const ops::TipFailure& t) {
    if (t.node) return InvoiceFlowError(IK::Node, {}, t.text);
    return InvoiceFlowError(t.wallet);
}

/// The frame of a store step: a failure that is not a wallet error travels
/// beside the wallet error that rolls the transaction back.
struct Failure {
    // Shared, so that copies of this object write to the same slot and the const call operator can
    // fill it. It is not cleared, so each store step makes its own Failure.
    std::shared_ptr<std::optional<InvoiceFlowError>> kept = std::make_shared<std::optional<InvoiceFlowError>>();
    // A wallet error goes through as it is. Any other error is kept, and a Cancelled task failure
    // is returned in its place, whose only use is to make the transaction roll back.
    WalletError operator()(InvoiceFlowError e) const {
        if (e.kind == IK::Wallet) return e.wallet;
        *kept = std::move(e);
        return WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::Cancelled});
    }
    // Called after the rollback: a kept error wins, because the wallet error is then only its
    // carrier.
    InvoiceFlowError result(const WalletError& e) const { return *kept ? **kept : InvoiceFlowError(e); }
};

// An empty cutoff sets no limit: 500 and 480 give 480, 500 and empty give 500, two empties give
// empty.
std::optional<std::uint64_t> earlier_cutoff(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
}

std::expected<void, InvoiceFlowError> check_expiry(std::optional<std::uint64_t> cutoff, std::uint64_t tip) {
    if (!cutoff) return {};
    // A cutoff of 1000 gives an edge of 990: a tip of 989 passes and 990 is expired. A cutoff
    // below the margin gives 0 instead of wrapping around, so it is expired at any tip.
    const std::uint64_t edge = *cutoff < kExpiryMargin ? 0 : *cutoff - kExpiryMargin;
    if (tip >= edge) {
        OpFields f;
        f.value = edge;
        // The error reports the edge, not the cutoff itself, next to the tip.
        f.against = tip;
        return std::unexpected(InvoiceFlowError(IK::Expired, f));
    }
    return {};
}

std::expected<void, InvoiceFlowError> check_messages(const tp::Slate& slate) {
    // The error carries the role of the participant whose message failed, along with the cause.
    if (auto bad = ops::unverified_message(slate)) {
        OpFields f;
        f.role = bad->first;
        return std::unexpected(InvoiceFlowError(IK::MessageSignature, f, bad->second));
    }
    return {};
}

InvoiceFlowError wrong_stage(tp::SlateStage s) {
    OpFields f;
    f.stage = ops::stage_text(s);
    return InvoiceFlowError(IK::WrongStage, f);
}

/// The transport's reading side reads and decodes the source.
awaitable<std::expected<tp::SlatePayload, InvoiceFlowError>> read_source(Wallet& w, const std::string& transport,
                                                                         const std::string& source) {
    auto handle = w.context().transports ? w.context().transports->find_by_name(transport) : nullptr;
    OpFields f;
    f.transport = transport;
    if (!handle) co_return std::unexpected(InvoiceFlowError(IK::UnknownTransport, f));
    // files points into the object that handle keeps alive in this frame while the job runs. A
    // transport that cannot read files is a decode failure, not an unknown transport.
    const auto* files = dynamic_cast<const tp::SlateFiles*>(handle.get());
    if (!files) co_return std::unexpected(InvoiceFlowError(IK::Decode, {}, "the transport cannot read a source"));
    const std::filesystem::path path(source);
    auto job = [files, path](const WalletEnv&) -> std::expected<tp::SlatePayload, InvoiceFlowError> {
        auto r = files->read(path);
        if (!r) return std::unexpected(InvoiceFlowError(IK::Decode, {}, ops::file_cause(r.error())));
        return std::move(*r);
    };
    auto read = co_await run_store_job(w.base_env(), std::move(job));
    co_return read;
}

std::expected<tp::Slate, InvoiceFlowError> decode_for(const Wallet& w, const std::string& transport,
                                                      const tp::SlatePayload& payload) {
    // Repeated here because the payload entry points can be called without read_source.
    if (!w.context().transports || !w.context().transports->find_by_name(transport)) {
        OpFields f;
        f.transport = transport;
        return std::unexpected(InvoiceFlowError(IK::UnknownTransport, f));
    }
    auto slate = payments::policy_for(transport).inspect(payments::transport_codecs(transport), payload);
    if (!slate) return std::unexpected(InvoiceFlowError(IK::Decode, {}, slate.error().message()));
    return std::move(*slate);
}

/// The stored slate of a stage, only when its row is of the stored codec.
std::expected<std::optional<tp::Slate>, InvoiceFlowError> stored_row_slate(store::StoreOps& s, const store::SlateId& id,
                                                                           store::SlateStage stage) {
    auto row = s.get_slate(id, stage);
    if (!row) return std::unexpected(InvoiceFlowError(WalletError(row.error())));
    // A row in another codec is treated as no row: for I1 store_finalize then reports an unknown
    // slate, and for I3 that the invoice is already finalized.
    if (!*row || (*row)->codec != labels::kStoredCodec) return std::optional<tp::Slate>{};
    auto slate = payments::decode_row(**row);
    if (!slate) return std::unexpected(InvoiceFlowError(IK::StoredSlate));
    return std::optional<tp::Slate>(std::move(*slate));
}

}  // namespace

namespace invoice {

// Layout: the version in byte 0, the excess in bytes 1 to 32, the nonce in bytes 33 to 64.
// parse_private_context reads the same offsets, so a change of layout has to be made in both and
// needs a new version.
crypto::SecretVec encode_private_context(const crypto::SecretKey& excess, const crypto::SecretKey& nonce) {
    crypto::Bytes b(kPrivateContextLen, 0);
    b[0] = labels::kPrivateContextVersion;
    std::copy(excess.view().begin(), excess.view().end(), b.begin() + 1);
    std::copy(nonce.view().begin(), nonce.view().end(), b.begin() + 33);
    return crypto::SecretVec(std::move(b));
}

// Length and version must match exactly, and both keys must be accepted by from_bytes; otherwise
// the result is empty and the caller reports a malformed context.
std::optional<std::pair<crypto::SecretKey, crypto::SecretKey>> parse_private_context(crypto::ByteView bytes) {
    if (bytes.size() != kPrivateContextLen || bytes[0] != labels::kPrivateContextVersion) return std::nullopt;
    auto excess = crypto::SecretKey::from_bytes(bytes.subspan(1, 32));
    auto nonce = crypto::SecretKey::from_bytes(bytes.subspan(33, 32));
    if (!excess || !nonce) return std::nullopt;
    return std::pair{*excess, *nonce};
}

// Tells whether an incoming I2 is the one the stored I3 was made from. What finalizing added is
// taken off a copy of I3: the kernel, the stage and the payee's partial signature. The rest must
// be equal, so an I2 with another fee, input or payer signature is a different payment.
bool same_payment(const tp::Slate& stored, const tp::Slate& incoming) {
    auto a = stored;
    auto b = incoming;
    // The kept format is dropped on both sides, so the same answer in another encoding still
    // matches.
    a.kept_format.reset();
    b.kept_format.reset();
    a.kernel.reset();
    a.stage = tp::SlateStage::I2;
    if (a.receiver) a.receiver->part_sig.reset();
    return a == b;
}

// Checks the invoice's heights before any output is chosen. The order decides which error the
// payer sees when several apply, and an invoice without a cutoff skips the first three tests.
std::expected<void, InvoiceFlowError> check_payable(const tp::Slate& slate, std::uint64_t tip, std::uint64_t limit) {
    OpFields f;
    if (const auto c = slate.ttl_cutoff_height) {
        // The first half keeps the subtraction from wrapping on a short chain. Below that height
        // an old cutoff falls through to the expiry check.
        if (tip >= kTtlBehind && *c < tip - kTtlBehind) {
            f.value = *c;
            f.against = tip - kTtlBehind;
            return std::unexpected(InvoiceFlowError(IK::TtlTooFarBehind, f));
        }
        if (auto e = check_expiry(c, tip); !e) return e;
        // The first half keeps the addition from overflowing. The sum itself is still accepted as
        // a cutoff.
        if (tip <= UINT64_MAX - kTtlAhead && *c > tip + kTtlAhead) {
            f.value = *c;
            f.against = tip + kTtlAhead;
            return std::unexpected(InvoiceFlowError(IK::TtlTooFarAhead, f));
        }
    }
    // A lock height equal to the tip passes: at tip 1000, 1000 is payable and 1001 is not.
    if (slate.lock_height > tip) {
        f.value = slate.lock_height;
        f.against = tip;
        return std::unexpected(InvoiceFlowError(IK::LockedUntil, f));
    }
    // Measured against the limit that came with the checked tip, not against the tip itself.
    if (slate.height > limit) {
        f.value = slate.height;
        f.against = limit;
        return std::unexpected(InvoiceFlowError(IK::AheadOfTip, f));
    }
    return {};
}

// Compares the payer's answer with the I1 this wallet stored, then checks the fee and the payer's
// partial signature. It returns the key sums and the kernel message it verified with, so that the
// payee signs exactly those values.
std::expected<PayerSignature, InvoiceFlowError> verify_payment(const tp::Slate& issued, const tp::Slate& answer) {
    const auto mismatch = [](InvoiceField field) {
        OpFields f;
        f.field = std::string(invoice_field_text(field));
        return std::unexpected(InvoiceFlowError(IK::Mismatch, f));
    };
    if (answer.amount != issued.amount) return mismatch(InvoiceField::Amount);
    if (answer.lock_height != issued.lock_height) return mismatch(InvoiceField::Lock);
    if (answer.offset != issued.offset) return mismatch(InvoiceField::Offset);
    // Each issued output must still be there. Additional outputs are accepted, since the payer
    // adds its change.
    for (const auto& o : issued.outputs) {
        if (std::find(answer.outputs.begin(), answer.outputs.end(), o) == answer.outputs.end()) {
            return mismatch(InvoiceField::Outputs);
        }
    }
    // The payee's public keys must come back unchanged, because the stored excess and nonce fit
    // only those. The null tests come first to cover the dereferences.
    if (!answer.receiver || !issued.receiver ||
        answer.receiver->public_blind_excess != issued.receiver->public_blind_excess ||
        answer.receiver->public_nonce != issued.receiver->public_nonce) {
        return mismatch(InvoiceField::Issuer);
    }
    // Also covers the dereferences of the sender and its signature further down, here and in
    // complete_invoice.
    if (!answer.sender || !answer.sender->part_sig) return std::unexpected(InvoiceFlowError(IK::PayerSignature));
    if (auto ok = check_messages(answer); !ok) return std::unexpected(ok.error());
    // The payer chose the fee, so the payee works out the minimum anew from the answer's own
    // counts of inputs and outputs.
    auto minimum = tp::slate_checks::minimum_fee(labels::kBaseFee, answer.inputs.size(), answer.outputs.size(), 1);
    if (!minimum) return std::unexpected(InvoiceFlowError(IK::FeeOverflow));
    if (answer.fee < *minimum) {
        OpFields f;
        f.value = answer.fee;
        f.against = *minimum;
        return std::unexpected(InvoiceFlowError(IK::FeeBelowMinimum, f));
    }
    const auto& payer = *answer.sender;
    const auto& payee = *answer.receiver;
    std::vector<crypto::PublicKey> nonces{payer.public_nonce, payee.public_nonce};
    std::vector<crypto::PublicKey> excesses{payer.public_blind_excess, payee.public_blind_excess};
    auto r_sum = crypto::public_key_sum(nonces);
    auto p_sum = crypto::public_key_sum(excesses);
    // A sum of public keys can fail, for example when the keys cancel out. That is put down to the
    // payer's part, as the payee's keys are already known to be the issued ones.
    if (!r_sum || !p_sum) return std::unexpected(InvoiceFlowError(IK::PayerSignature));
    // The fee and the lock height go into the signed message, so a signature made for other values
    // fails the check below.
    const auto msg = tx::kernel_message(payments::kernel_kind(answer), answer.fee, answer.lock_height);
    if (auto v = crypto::verify_partial(*payer.part_sig, msg, *r_sum, payer.public_blind_excess, *p_sum); !v) {
        return std::unexpected(InvoiceFlowError(IK::PayerSignature, {}, v.error().message()));
    }
    return PayerSignature{*r_sum, *p_sum, msg};
}

}  // namespace invoice

// ------------------------------------------------------------------ issue

awaitable<std::expected<IssuedInvoice, InvoiceFlowError>> issue_invoice(Wallet& w, InvoiceRequest request) {
    SpanGuard span(operation_span(w, "issue_invoice", {{"transport", request.target.transport}, {"stage", "I1"}}));
    // An unusable target is refused before a key is drawn or a row is written; the transport found
    // is not needed here.
    if (auto t = ops::find_transport(w, request.target); !t) co_return std::unexpected(from_send(t.error()));
    auto open_r = w.open_state();
    if (!open_r) co_return std::unexpected(InvoiceFlowError(open_r.error()));
    auto open = *open_r;
    log_event(store::LogLevel::Info, kTarget, "issue_invoice",
              {{"wallet", w.config().name}, {"transport", request.target.transport}, {"stage", "I1"}});
    auto tip = co_await ops::checked_tip(w, *open);
    if (!tip) co_return std::unexpected(tip_failure(tip.error()));
    // Draws the slate id, the offset and two nonces ahead of the store job, so the job itself
    // needs no random source.
    auto material = ops::draw_slate_material(*w.random());
    if (!material) co_return std::unexpected(InvoiceFlowError(IK::Signing, {}, std::string(ops::kNoKeyDrawn)));

    struct Stored {
        TxId tx_id{0};
        tp::SlatePayload payload;
    };
    // Everything is captured by value; open also brings along the keys and proof builders used
    // inside.
    auto job = [open, request, height = tip->tip,
                m = *material](const WalletEnv& env) -> std::expected<Stored, InvoiceFlowError> {
        Failure fail;
        const auto network = env.network;
        // The store step returns only the transaction id, so the encoded payload travels beside it
        // in this object and is handed out only after the step has succeeded.
        auto out = std::make_shared<Stored>();
        auto r =
            db_tasks::write_step(env, [&](store::StoreOps& s, const store::Timestamp& now) -> db_tasks::Result<TxId> {
                const auto& keys = *open->keys;
                auto acc = s.get_account(request.account);
                if (!acc) return std::unexpected(WalletError(acc.error()));
                if (!*acc) return std::unexpected(WalletError::unknown_account(request.account));
                // Taken inside the transaction, together with the output row that uses the key.
                auto id = payments::next_output_key(s, request.account);
                if (!id) return std::unexpected(id.error());
                std::optional<std::uint64_t> cutoff;
                // At height 1000 a time to live of 60 gives cutoff 1060. With the margin of 10,
                // check_expiry refuses the invoice from height 1050 on. A sum that would overflow
                // is an error.
                if (request.time_to_live) {
                    if (height > UINT64_MAX - *request.time_to_live)
                        return std::unexpected(fail(InvoiceFlowError(IK::Arithmetic)));
                    cutoff = height + *request.time_to_live;
                }
                auto built =
                    keychain::proof::create(*open->builders, request.amount, *id, keychain::SwitchType::Regular);
                if (!built) return std::unexpected(fail(InvoiceFlowError(IK::Output, {}, built.error().message())));
                // The same amount, key id and switch type as for the proof above; with other
                // values the key would not open the commitment.
                auto blind = keys.derive_key(request.amount, *id, keychain::SwitchType::Regular);
                if (!blind) return std::unexpected(WalletError::keychain(blind.error().message()));
                // The payee chooses the offset: its excess is its output's key less the offset.
                std::vector<crypto::SecretKey> pos{*blind}, neg{m.offset};
                auto excess = crypto::blind_sum(pos, neg);
                if (!excess) return std::unexpected(fail(InvoiceFlowError(IK::Excess, {}, excess.error().message())));
                auto pub_excess = crypto::public_key_of(*excess);
                auto pub_nonce = crypto::public_key_of(m.nonce);
                if (!pub_excess || !pub_nonce) return std::unexpected(fail(InvoiceFlowError(IK::Excess)));
                // No partial signature yet: the kernel message needs the fee and the signature
                // needs the payer's public keys, and both are known only with I2.
                tp::ParticipantEntry me{*pub_excess, *pub_nonce, std::nullopt, std::nullopt};
                if (request.message) {
                    // The message is signed with a nonce of its own. Using the slate's nonce for
                    // two different messages would give away the excess.
                    auto msg = ops::signed_message(*request.message, *excess, m.message_nonce);
                    if (!msg) return std::unexpected(fail(from_send(msg.error())));
                    me.message = std::move(*msg);
                }
                tp::slate_model::NewSlate values;
                // Marks the initiator as the payee; in a send the initiator is the payer.
                values.flow = tp::SlateFlow::Invoice;
                values.id = m.id;
                values.amount = request.amount;
                values.height = height;
                values.ttl_cutoff_height = cutoff;
                std::copy(m.offset.view().begin(), m.offset.view().end(), values.offset.begin());
                values.outputs = {tp::Output{tp::OutputFeatures::Plain, built->commitment, built->proof}};
                values.initiator = me;
                auto slate = tp::slate_model::new_slate(std::move(values));
                if (!slate) return std::unexpected(fail(InvoiceFlowError(IK::Slate, {}, slate.error().message())));
                // Derived once from the network and height, so the payload handed out and the row
                // stored below use the same header version.
                const auto header = chain::header_version_at(network, height);
                auto codecs = payments::transport_codecs(request.target.transport);
                auto encoded = payments::policy_for(request.target.transport).encode_send(codecs, *slate, header);
                if (!encoded) return std::unexpected(fail(InvoiceFlowError(IK::Encode, {}, encoded.error().message())));
                out->payload = std::move(*encoded);

                store::TxRecord t;
                t.account = request.account;
                t.direction = store::TxDirection::Incoming;
                // Received is the state from which store_finalize completes the invoice.
                t.state = store::TxStatus::Received;
                t.slate_id = slate->id;
                t.transport = request.target.transport;
                t.amount_credited = request.amount;
                t.created_at = now;
                t.updated_at = now;
                auto tx_id = s.create_transaction(t);
                if (!tx_id) return std::unexpected(WalletError(tx_id.error()));
                // A counterparty is recorded only for delivery; an exported invoice has no address
                // to record.
                if (request.target.mode == SlateTarget::Mode::Deliver) {
                    if (auto c = s.set_counterparty(*tx_id, request.target.destination); !c) {
                        return std::unexpected(WalletError(c.error()));
                    }
                }
                store::WalletOutputRecord o;
                o.commitment = built->commitment.bytes();
                o.key_id = *id;
                o.account = request.account;
                o.amount = request.amount;
                o.height = height;
                // The output is recorded now, before anyone has paid, with the status Unconfirmed.
                o.status = store::OutputStatus::Unconfirmed;
                o.tx_id = *tx_id;
                if (auto r = s.insert_output(o); !r) return std::unexpected(WalletError(r.error()));
                // Kept until the payer's answer comes back. Without these two secrets the invoice
                // cannot be finalized.
                auto ctx = invoice::encode_private_context(*excess, m.nonce);
                if (auto r = s.put_private_context(slate->id, labels::kReceiverParticipant, ctx.view()); !r) {
                    return std::unexpected(WalletError(r.error()));
                }
                // This row is what verify_payment later holds the payer's answer against.
                if (auto r = s.put_slate(payments::stored_row(*slate, store::SlateStage::I1, header)); !r) {
                    return std::unexpected(WalletError(r.error()));
                }
                return *tx_id;
            });
        // Swaps the wallet error that rolled the step back for the invoice error behind it, if
        // there is one.
        if (!r) return std::unexpected(fail.result(r.error()));
        out->tx_id = *r;
        return std::move(*out);
    };
    auto stored = co_await run_store_job(open->env, std::move(job));
    if (!stored) co_return std::unexpected(stored.error());
    const auto slate_id = material->id;
    log::record({"tx_id", stored->tx_id});
    log::record({"slate_id", ops::slate_id_text(slate_id)});
    log_event(store::LogLevel::Info, kTarget, "invoice issued",
              {{"tx_id", std::to_string(stored->tx_id)}, {"slate_id", ops::slate_id_text(slate_id)}});
    PreparedSend prepared;
    prepared.slate_id = slate_id;
    prepared.tx_id = stored->tx_id;
    prepared.amount = request.amount;
    prepared.payload = std::move(stored->payload);
    // Delivery follows the commit, so a failed one leaves the invoice stored. The error then names
    // the transaction and the slate, so that the caller can find what was issued.
    if (auto d = co_await deliver_slate(w, prepared, request.target, kTarget); !d) {
        OpFields f;
        f.tx_id = stored->tx_id;
        f.slate_id = ops::slate_id_text(slate_id);
        co_return std::unexpected(InvoiceFlowError(IK::Undelivered, f, d.error().source));
    }
    co_return IssuedInvoice{stored->tx_id, slate_id, request.amount, std::move(prepared.payload)};
}

// -------------------------------------------------------------------- pay

awaitable<std::expected<PaidInvoiceSlate, InvoiceFlowError>> pay_invoice(Wallet& w, PayInvoiceRequest request) {
    SpanGuard span(operation_span(w, "pay_invoice", {{"transport", request.transport}}));
    auto payload = co_await read_source(w, request.transport, request.source);
    if (!payload) co_return std::unexpected(payload.error());
    // request is moved only now, since read_source holds references to its strings while it runs.
    auto r = co_await pay_invoice_payload(w, std::move(request), std::move(*payload));
    co_return r;
}

awaitable<std::expected<PaidInvoiceSlate, InvoiceFlowError>> pay_invoice_payload(Wallet& w, PayInvoiceRequest request,
                                                                                 tp::SlatePayload payload) {
    SpanGuard span(operation_span(w, "pay_invoice", {{"transport", request.transport}}));
    auto decoded = decode_for(w, request.transport, payload);
    if (!decoded) co_return std::unexpected(decoded.error());
    const tp::Slate slate = std::move(*decoded);
    log::record({"slate_id", ops::slate_id_text(slate.id)});
    log::record({"stage", ops::stage_text(slate.stage)});
    log_event(store::LogLevel::Info, kTarget, "pay_invoice",
              {{"wallet", w.config().name},
               {"transport", request.transport},
               {"slate_id", ops::slate_id_text(slate.id)},
               {"stage", ops::stage_text(slate.stage)}});
    auto open_r = w.open_state();
    if (!open_r) co_return std::unexpected(InvoiceFlowError(open_r.error()));
    auto open = *open_r;
    // The receiver is the payee in an invoice; its keys are needed for signing below, so a slate
    // without one is refused here.
    if (slate.stage != tp::SlateStage::I1 || !slate.receiver) co_return std::unexpected(wrong_stage(slate.stage));
    // The amount must be exactly what the user approved; a smaller one is refused as well.
    if (slate.amount != request.approved_amount) {
        OpFields f;
        f.value = slate.amount;
        f.against = request.approved_amount;
        co_return std::unexpected(InvoiceFlowError(IK::AmountMismatch, f));
    }
    if (auto ok = check_messages(slate); !ok) co_return std::unexpected(ok.error());
    // The options and messages are checked before the node is asked, as neither needs the chain.
    if (auto ok = selection::check_send_options(request.params); !ok) co_return std::unexpected(from_send(ok.error()));
    auto tip = co_await ops::checked_tip(w, *open);
    if (!tip) co_return std::unexpected(tip_failure(tip.error()));
    if (auto ok = invoice::check_payable(slate, tip->tip, tip->limit); !ok) co_return std::unexpected(ok.error());
    log_event(store::LogLevel::Debug, kTarget, "slate checked", {{"height", std::to_string(tip->tip)}});
    auto material = ops::draw_slate_material(*w.random());
    if (!material) co_return std::unexpected(InvoiceFlowError(IK::Signing, {}, std::string(ops::kNoKeyDrawn)));
    std::optional<ops::TransportSides> files;
    // The exporting side is looked up before anything is paid, so a transport that cannot write
    // the file stops the payment early.
    if (request.answer_file) {
        auto sides = ops::find_transport(w, SlateTarget::export_to(request.transport, *request.answer_file));
        if (!sides) co_return std::unexpected(from_send(sides.error()));
        files = std::move(*sides);
    }

    struct Paid {
        TxId tx_id{0};
        std::uint64_t fee{0};
        tp::SlatePayload answer;
    };
    auto job = [open, request, slate, files, height = tip->tip,
                m = *material](const WalletEnv& env) -> std::expected<Paid, InvoiceFlowError> {
        Failure fail;
        // Declared outside the step, so that the failure branch after the rollback still knows
        // whether a file has to go.
        bool file_written = false;
        const auto network = env.network;
        auto out = std::make_shared<Paid>();
        const SendParams& p = request.params;
        db_tasks::PayStep step = [&](store::StoreOps& s,
                                     const store::Timestamp& now) -> db_tasks::Result<db_tasks::PaidInvoice> {
            // Looked up in the same transaction that records the payment, so a payment that is
            // already committed is seen and the invoice is not paid twice.
            auto earlier = s.find_transaction_by_slate(slate.id, store::TxDirection::Outgoing);
            if (!earlier) return std::unexpected(WalletError(earlier.error()));
            if (*earlier) {
                OpFields f;
                f.slate_id = ops::slate_id_text(slate.id);
                f.tx_id = (*earlier)->id;
                return std::unexpected(fail(InvoiceFlowError(IK::AlreadyPaid, f)));
            }
            // Covers the invoice amount plus a fee that depends on the plan; the fee it settles on
            // is the one signed and stored below.
            ops::Planner planner = [&](std::span<const store::WalletOutputRecord> sorted) {
                return selection::plan_send(sorted, slate.amount, p.change_outputs, p.max_inputs, p.strategy,
                                            labels::kBaseFee);
            };
            auto plan = ops::plan_spend(s, *open->keys, p, height, planner);
            if (!plan) return std::unexpected(fail(from_send(plan.error())));
            // Gives the keys for the excess along with the inputs, the outputs and the rows to
            // store, all from one plan, so that signature and records agree.
            auto sides = ops::spend_keys(s, *open, *plan, p.account, height);
            if (!sides) return std::unexpected(fail(from_send(sides.error())));
            // The payer's excess: its change less its inputs (the payee set the offset).
            auto excess = crypto::blind_sum(sides->positive, sides->negative);
            if (!excess) return std::unexpected(fail(InvoiceFlowError(IK::Excess, {}, excess.error().message())));
            auto pub_excess = crypto::public_key_of(*excess);
            auto pub_nonce = crypto::public_key_of(m.nonce);
            if (!pub_excess || !pub_nonce) return std::unexpected(fail(InvoiceFlowError(IK::Excess)));
            const auto& payee = *slate.receiver;
            // Both parties' nonces and both excesses go into the sums, because each partial
            // signature commits to the totals. verify_payment builds the same sums from the
            // answer.
            std::vector<crypto::PublicKey> nonces{*pub_nonce, payee.public_nonce};
            std::vector<crypto::PublicKey> excesses{*pub_excess, payee.public_blind_excess};
            auto r_sum = crypto::public_key_sum(nonces);
            auto p_sum = crypto::public_key_sum(excesses);
            if (!r_sum || !p_sum)
                return std::unexpected(fail(InvoiceFlowError(IK::Excess, {}, "public key sum failed")));
            const auto msg = tx::kernel_message(payments::kernel_kind(slate), plan->fee, slate.lock_height);
            // The payer signs first: with the fee settled, all signed values are now fixed, and
            // the payee can add its part without another round.
            auto part = crypto::sign_partial(msg, *excess, m.nonce, *r_sum, *p_sum);
            if (!part) return std::unexpected(fail(InvoiceFlowError(IK::Signing, {}, part.error().message())));
            tp::ParticipantEntry me{*pub_excess, *pub_nonce, *part, std::nullopt};
            if (p.message) {
                auto text = ops::signed_message(*p.message, *excess, m.message_nonce);
                if (!text) return std::unexpected(fail(from_send(text.error())));
                me.message = std::move(*text);
            }
            // Height and cutoff are passed on from the invoice, not taken from the current tip.
            auto i2 = tp::slate_model::pay(slate, me, sides->inputs, sides->outputs, plan->fee, slate.height,
                                           slate.ttl_cutoff_height);
            if (!i2) return std::unexpected(fail(InvoiceFlowError(IK::Slate, {}, i2.error().message())));
            // If the invoice came with versions, the answer keeps its header version; otherwise
            // the version follows from the invoice's own height, which may be behind the tip.
            const auto header = slate.kept_format && slate.kept_format->versions
                                    ? slate.kept_format->versions->block_header_version
                                    : chain::header_version_at(network, slate.height);
            auto codecs = payments::transport_codecs(request.transport);
            auto encoded = payments::policy_for(request.transport).encode_answer(codecs, *i2, header);
            if (!encoded) return std::unexpected(fail(InvoiceFlowError(IK::Encode, {}, encoded.error().message())));
            out->answer = std::move(*encoded);
            out->fee = plan->fee;

            db_tasks::SendPlan record;
            record.account = p.account;
            record.slate_id = slate.id;
            record.inputs = sides->locked;
            record.change = sides->change_rows;
            record.amount = slate.amount;
            record.fee = plan->fee;
            record.transport = request.transport;
            record.slate = payments::stored_row(*i2, store::SlateStage::I2, header);
            // Stores the payment like a send: inputs, change, fee and the I2 slate. The I1 it
            // answers is stored right after it, in the same transaction.
            auto sent = db_tasks::record_send(s, record, now);
            if (!sent) return std::unexpected(sent.error());
            if (auto r = s.put_slate(payments::stored_row(slate, store::SlateStage::I1, header)); !r) {
                return std::unexpected(WalletError(r.error()));
            }
            // The answer's file is written before the payment commits: a
            // file that cannot be written rolls the payment back.
            if (files) {
                const auto text = tp::payload_text(out->answer);
                if (!text) return std::unexpected(fail(InvoiceFlowError(IK::Encode, {}, "the answer is not text")));
                // An existing file is refused, not replaced. file_written then stays false, so the
                // clean-up below does not remove a file this payment did not write.
                auto written = files->exporter->write(*request.answer_file, *text, tp::ExistingFile::Refuse);
                if (!written) {
                    // A file in place whose name could not be made durable
                    // goes with the payment it answers.
                    const auto& file = written.error().file;
                    if (file && file->kind == tp::FileTransportError::Kind::NotDurable) file_written = true;
                    // Nothing is paid: the payment rolls back with its answer.
                    OpFields f;
                    f.field = ops::not_written_reason(written.error(), "the answer file could not be written");
                    return std::unexpected(fail(InvoiceFlowError(IK::NotWritten, f, ops::file_cause(written.error()))));
                }
                file_written = true;
                // The note about the staged file goes in the same transaction: it disappears
                // exactly when the payment is stored.
                if (auto d = staged_files::drop(s, *request.answer_file); !d)
                    return std::unexpected(WalletError(d.error()));
            }
            return db_tasks::PaidInvoice{sent->tx_id, sent->slate};
        };
        // As a send's file: the answer's path is kept in the wallet until the
        // payment is stored, and the next open moves an answer of no payment
        // aside.
        if (files) {
            // Recorded before the step starts, so that the note exists by the time a file can be
            // on disk, even if the process stops before the commit.
            if (auto rec = staged_files::record(env, *request.answer_file); !rec)
                return std::unexpected(InvoiceFlowError(rec.error()));
        }
        auto r = db_tasks::pay_invoice(env, slate.id, request.parked_sender, step);
        if (!r) {
            // The answer of a payment that was not committed answers nothing: it goes.
            if (file_written) {
                std::error_code ec;
                // The overload with an error code does not throw, so a failed removal cannot hide
                // the error that undid the payment.
                std::filesystem::remove(*request.answer_file, ec);
            }
            // The note is forgotten last, after the file is gone. A failure here is ignored, so
            // the caller gets the payment's error.
            if (files) (void)staged_files::forget(env, *request.answer_file);
            return std::unexpected(fail.result(r.error()));
        }
        out->tx_id = r->tx_id;
        return std::move(*out);
    };
    auto paid = co_await run_store_job(open->env, std::move(job));
    if (!paid) co_return std::unexpected(paid.error());
    log::record({"tx_id", paid->tx_id});
    log_event(store::LogLevel::Info, kTarget, "invoice paid", {{"tx_id", std::to_string(paid->tx_id)}});
    co_return PaidInvoiceSlate{paid->tx_id, slate.id, slate.amount, paid->fee, std::move(paid->answer)};
}

// --------------------------------------------------------------- finalize

namespace {

/// Completes the payer's I2 against the issued I1 and the payee's context.
std::expected<std::pair<tp::Slate, tx::Transaction>, InvoiceFlowError> complete_invoice(
    const tp::Slate& issued, const tp::Slate& answer, const crypto::SecretKey& excess, const crypto::SecretKey& nonce) {
    // Nothing is signed before this succeeds. It also guarantees that the sender, its signature
    // and the receiver are present for the dereferences below.
    auto verified = invoice::verify_payment(issued, answer);
    if (!verified) return std::unexpected(verified.error());
    const auto& [r_sum, p_sum, msg] = *verified;
    const auto& payer = *answer.sender;
    const auto& payee = *answer.receiver;
    auto mine = crypto::public_key_of(excess);
    auto my_nonce = crypto::public_key_of(nonce);
    // The stored secrets must belong to the payee keys in the answer, which were just matched with
    // the issued ones. With any others the partial signature would not fit the sums.
    if (!mine || !my_nonce || *mine != payee.public_blind_excess || *my_nonce != payee.public_nonce) {
        return std::unexpected(InvoiceFlowError(IK::Signing));
    }
    auto part = crypto::sign_partial(msg, excess, nonce, r_sum, p_sum);
    if (!part) return std::unexpected(InvoiceFlowError(IK::Signing, {}, part.error().message()));
    // Both partial signatures were made over the same message and sums, so they add up to one
    // signature for the kernel.
    std::vector<crypto::Signature> parts{*part, *payer.part_sig};
    auto sig = crypto::add_signatures(parts, r_sum);
    if (!sig) return std::unexpected(InvoiceFlowError(IK::Slate, {}, sig.error().message()));
    auto kernel = payments::slate_excess(answer);
    if (!kernel) return std::unexpected(InvoiceFlowError(IK::Excess, {}, kernel.error().message()));
    auto final_slate = tp::slate_model::finalize(answer, *part, tp::KernelExcess{*kernel, *sig});
    if (!final_slate) return std::unexpected(InvoiceFlowError(IK::Slate, {}, final_slate.error().message()));
    auto t = payments::transaction_of(*final_slate);
    if (!t) return std::unexpected(InvoiceFlowError(IK::Slate, {}, t.error().message()));
    // The whole transaction is checked before I3 is stored and the secrets are deleted, because
    // after that the invoice cannot be signed again.
    if (auto ok = tx::check_body(t->body, t->offset); !ok) {
        return std::unexpected(InvoiceFlowError(IK::InvalidTransaction, {}, ok.error().message()));
    }
    return std::pair{std::move(*final_slate), std::move(*t)};
}

struct FinalizeStep {
    TxId tx_id{0};
    // Empty when the invoice was finalized before; no event goes out then.
    std::optional<tx_state::StateChange> change;
    store::TxStatus status{store::TxStatus::Received};
    tp::Slate final_slate;
    tx::Transaction transaction;
};

std::expected<FinalizeStep, InvoiceFlowError> store_finalize(const WalletEnv& env, const tp::Slate& answer,
                                                             std::uint64_t tip) {
    Failure fail;
    auto out = std::make_shared<FinalizeStep>();
    auto r = db_tasks::write_step(env, [&](store::StoreOps& s, const store::Timestamp& now) -> db_tasks::Result<TxId> {
        OpFields f;
        f.slate_id = ops::slate_id_text(answer.id);
        // Only the incoming side is looked up, so a payment this wallet made for someone else's
        // invoice is not found.
        auto found = s.find_transaction_by_slate(answer.id, store::TxDirection::Incoming);
        if (!found) return std::unexpected(WalletError(found.error()));
        if (!*found) return std::unexpected(fail(InvoiceFlowError(IK::UnknownSlate, f)));
        const auto txr = **found;
        f.tx_id = txr.id;
        // Loaded before the state is looked at, because the repeat and the first finalize both
        // need its cutoff.
        auto issued = stored_row_slate(s, answer.id, store::SlateStage::I1);
        if (!issued) return std::unexpected(fail(issued.error()));
        if (!*issued) return std::unexpected(fail(InvoiceFlowError(IK::UnknownSlate, f)));
        // The answer may shorten the time but not extend it: 1060 issued and 1040 answered give
        // 1040, which check_expiry refuses from height 1030 on.
        const auto cutoff = earlier_cutoff(answer.ttl_cutoff_height, (*issued)->ttl_cutoff_height);
        switch (txr.state) {
            case store::TxStatus::Finalized:
            case store::TxStatus::Posted: {
                // The secrets are gone by now, so a repeat takes the stored I3 and goes on only if
                // that came from this same answer.
                auto i3 = stored_row_slate(s, answer.id, store::SlateStage::I3);
                if (!i3) return std::unexpected(fail(i3.error()));
                if (!*i3 || !invoice::same_payment(**i3, answer)) {
                    return std::unexpected(fail(InvoiceFlowError(IK::AlreadyFinalized, f)));
                }
                // A Posted invoice has already gone out, so its repeat is not held to the cutoff.
                if (txr.state == store::TxStatus::Finalized) {
                    if (auto e = check_expiry(cutoff, tip); !e) return std::unexpected(fail(e.error()));
                }
                auto t = payments::transaction_of(**i3);
                if (!t) return std::unexpected(fail(InvoiceFlowError(IK::StoredSlate)));
                out->final_slate = std::move(**i3);
                // The format of the incoming answer replaces the stored one, so the returned slate
                // follows the encoding the payer used this time.
                out->final_slate.kept_format = answer.kept_format;
                out->transaction = std::move(*t);
                out->status = txr.state;
                return txr.id;
            }
            case store::TxStatus::Received: break;
            // Any other state, Confirmed included, ends here, and the error names it.
            default: f.state = txr.state; return std::unexpected(fail(InvoiceFlowError(IK::NotFinalizable, f)));
        }
        // Tested before the secrets are read, so an expired answer leaves the invoice as it was.
        if (auto e = check_expiry(cutoff, tip); !e) return std::unexpected(fail(e.error()));
        auto ctx_bytes = s.get_private_context(answer.id, labels::kReceiverParticipant);
        if (!ctx_bytes) return std::unexpected(WalletError(ctx_bytes.error()));
        if (!*ctx_bytes) return std::unexpected(fail(InvoiceFlowError(IK::MissingContext, f)));
        auto ctx = invoice::parse_private_context((*ctx_bytes)->view());
        if (!ctx) return std::unexpected(fail(InvoiceFlowError(IK::MalformedContext)));
        auto done = complete_invoice(**issued, answer, ctx->first, ctx->second);
        if (!done) return std::unexpected(fail(done.error()));
        // From here on all writes belong to one step: if a later one fails, the I3 row goes and
        // the secrets stay.
        if (auto p = s.put_slate(payments::stored_row(done->first, store::SlateStage::I3, env.network)); !p) {
            return std::unexpected(WalletError(p.error()));
        }
        // The nonce has now signed its one message. Signing a second, different message with it
        // would reveal the excess, so both are deleted together with the change to Finalized.
        if (auto d = s.delete_private_context(answer.id, labels::kReceiverParticipant); !d) {
            return std::unexpected(WalletError(d.error()));
        }
        auto change = tx_state::set_state(s, txr.id, store::TxStatus::Finalized, now);
        if (!change) return std::unexpected(change.error());
        auto marks = s.get_tx_marks(txr.id);
        if (!marks) return std::unexpected(WalletError(marks.error()));
        // Only finalized_at is replaced, so the transaction's other marks are written back
        // unchanged.
        auto m = *marks;
        m.finalized_at = static_cast<std::int64_t>(tip);
        if (auto wr = s.put_tx_marks(txr.id, m); !wr) return std::unexpected(WalletError(wr.error()));
        out->change = *change;
        out->status = store::TxStatus::Finalized;
        out->final_slate = std::move(done->first);
        out->transaction = std::move(done->second);
        return txr.id;
    });
    if (!r) return std::unexpected(fail.result(r.error()));
    out->tx_id = *r;
    return std::move(*out);
}

}  // namespace

awaitable<std::expected<FinalizedInvoice, InvoiceFlowError>> finalize_invoice(Wallet& w, FinalizeInvoiceRequest request,
                                                                              bool fluff) {
    SpanGuard span(operation_span(w, "finalize_invoice", {{"transport", request.transport}}));
    auto payload = co_await read_source(w, request.transport, request.source);
    if (!payload) co_return std::unexpected(payload.error());
    // Only the transport name is still needed from request, and the read that referred to it has
    // finished.
    auto r = co_await finalize_invoice_payload(w, std::move(request.transport), std::move(*payload), fluff);
    co_return r;
}

awaitable<std::expected<FinalizedInvoice, InvoiceFlowError>> finalize_invoice_payload(Wallet& w, std::string transport,
                                                                                      tp::SlatePayload payload,
                                                                                      bool fluff) {
    SpanGuard span(operation_span(w, "finalize_invoice", {{"transport", transport}}));
    auto decoded = decode_for(w, transport, payload);
    if (!decoded) co_return std::unexpected(decoded.error());
    const tp::Slate answer = std::move(*decoded);
    log::record({"slate_id", ops::slate_id_text(answer.id)});
    log::record({"stage", ops::stage_text(answer.stage)});
    log_event(store::LogLevel::Info, kTarget, "finalize_invoice",
              {{"wallet", w.config().name},
               {"transport", transport},
               {"slate_id", ops::slate_id_text(answer.id)},
               {"stage", ops::stage_text(answer.stage)}});
    auto open_r = w.open_state();
    if (!open_r) co_return std::unexpected(InvoiceFlowError(open_r.error()));
    auto open = *open_r;
    // Checked before the node is asked for its tip; an I1 that is fed back in, for example, stops
    // here.
    if (answer.stage != tp::SlateStage::I2) co_return std::unexpected(wrong_stage(answer.stage));
    auto tip = co_await ops::checked_tip(w, *open);
    if (!tip) co_return std::unexpected(tip_failure(tip.error()));
    // The job owns its copy of the answer and the height, and store_finalize does all its reads
    // and writes in a single step.
    auto job = [answer, height = tip->tip](const WalletEnv& env) { return store_finalize(env, answer, height); };
    auto step = co_await run_store_job(open->env, std::move(job));
    if (!step) co_return std::unexpected(step.error());
    // The store step has succeeded by now, so the event reports a stored state. It comes before
    // the post, which emits its own event for the change to Posted.
    if (step->change) {
        log_event(store::LogLevel::Info, kTarget, "slate finalized", {{"tx_id", std::to_string(step->tx_id)}});
        w.emit(WalletEvent::changed(step->tx_id, step->change->from, step->change->to));
    } else {
        log_event(store::LogLevel::Debug, kTarget, "slate already finalized", {{"tx_id", std::to_string(step->tx_id)}});
    }
    // A repeated finalize is a repeated post.
    auto posted = co_await post_transaction(w, step->final_slate, step->transaction, step->tx_id, fluff);
    // I3 stays stored when the push fails, so the same I2 given again takes the repeat branch and
    // pushes again.
    if (!posted) {
        const auto& e = posted.error();
        OpFields f;
        f.tx_id = step->tx_id;
        if (e.kind == FinalizeTxError::Kind::InputsSpentElsewhere) {
            co_return std::unexpected(InvoiceFlowError(IK::InputsSpentElsewhere, f, e.source));
        }
        if (e.kind == FinalizeTxError::Kind::Wallet) co_return std::unexpected(InvoiceFlowError(e.wallet));
        // The remaining kinds become NotPosted, with the cause if there is one and otherwise the
        // text of the whole error chain.
        co_return std::unexpected(InvoiceFlowError(IK::NotPosted, f, e.source ? e.source : std::optional(e.chain())));
    }
    co_return FinalizedInvoice{step->tx_id, step->final_slate, true};
}

}  // namespace korvo::wallet
