// Send: plan and build the S1 slate in one write transaction, then hand it
// to its transport and record the delivery attempt.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "korvo/crypto/hash.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/contact_notice_slot.hpp"
#include "korvo/wallet/db_tasks/send.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/staged_files.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "ops/builders.hpp"

namespace korvo::wallet {

namespace tp = transport;
using boost::asio::awaitable;

namespace {

std::expected<std::uint64_t, SendError> checked_add(std::uint64_t a, std::uint64_t b) {
    // The sum would wrap exactly when a is greater than UINT64_MAX - b. With b = 5, the largest a
    // that passes is UINT64_MAX - 5.
    if (a > UINT64_MAX - b) return std::unexpected(SendError(SendError::Kind::Arithmetic, {}, "arithmetic overflow"));
    return a + b;
}

}  // namespace

namespace ops {

// Looks a transport up by name and asks it for the one ability the target's mode needs. Only the
// pointer for that mode is set, so a caller must read `deliverer` for a delivery and `exporter`
// for an export.
std::expected<TransportSides, SendError> find_transport(const Wallet& w, const SlateTarget& target) {
    OpFields f;
    f.transport = target.transport;
    // A wallet without a transport registry gets the same answer as an unregistered name.
    auto h = w.context().transports ? w.context().transports->find_by_name(target.transport) : nullptr;
    if (!h) return std::unexpected(SendError(SendError::Kind::UnknownTransport, f));
    TransportSides s;
    s.handle = h;
    if (target.mode == SlateTarget::Mode::Deliver) {
        // The cast gives null when the transport does not have this interface, so a known
        // transport that cannot deliver is told apart from an unknown one.
        s.deliverer = dynamic_cast<SlateDeliverer*>(h.get());
        if (!s.deliverer) return std::unexpected(SendError(SendError::Kind::CannotDeliver, f));
    } else {
        s.exporter = dynamic_cast<const tp::SlateFiles*>(h.get());
        if (!s.exporter) return std::unexpected(SendError(SendError::Kind::CannotExport, f));
    }
    return s;
}

// Gathers the account's outputs, narrows them to the spendable ones, sorts them by value and lets
// the planner choose. Planners such as plan_named therefore get candidates that are already
// filtered and have no need to look at heights or exclusions.
std::expected<SpendPlan, SendError> plan_spend(store::StoreOps& s, const keychain::Keychain& keys,
                                               const SendParams& params, std::uint64_t tip, const Planner& plan) {
    auto acc = s.get_account(params.account);
    if (!acc) return std::unexpected(WalletError(acc.error()));
    // The outer check was for a store error. An empty inner value means that the account does not
    // exist, which gets an error of its own.
    if (!*acc) return std::unexpected(WalletError::unknown_account(params.account));
    auto rows = s.list_outputs(params.account, std::nullopt);
    if (!rows) return std::unexpected(WalletError(rows.error()));
    // Done before the candidates are formed, so a planner cannot pick an output that the caller
    // has excluded.
    selection::drop_excluded(*rows, params.excluded);
    auto minimum = balance::apply_minimum_confirmations(s, params.minimum_confirmations);
    if (!minimum) return std::unexpected(WalletError(minimum.error()));
    // Judged by the minimum that apply_minimum_confirmations returned, not by the one in `params`.
    auto sorted = selection::spendable_candidates(*rows, params.account, tip, *minimum);
    selection::sort_by_value(sorted);
    auto planned = selection::plan_derivable(std::move(sorted), keys, plan);
    if (!planned) return std::unexpected(SendError(planned.error()));
    return std::move(*planned);
}

// Collects what both sides of the sum need. Change goes to `positive`, `outputs` and
// `change_rows`, inputs go to `negative`, `inputs` and `locked`. Two change values and three
// inputs give two entries in each of the first three lists and three in each of the others.
std::expected<SpendKeys, SendError> spend_keys(store::StoreOps& s, const OpenWallet& open, const SpendPlan& plan,
                                               std::uint32_t account, std::uint64_t tip) {
    const auto& keys = *open.keys;
    SpendKeys out;
    // Change outputs under fresh keys.
    for (auto value : plan.change) {
        auto id = payments::next_output_key(s, account);
        if (!id) return std::unexpected(id.error());
        // The proof with its commitment and the blinding key derived next must use the same value,
        // key id and switch type. If they differed, the excess would not match the output placed
        // in the slate.
        auto built = keychain::proof::create(*open.builders, value, *id, keychain::SwitchType::Regular);
        if (!built) return std::unexpected(SendError(SendError::Kind::Proof, {}, built.error().message()));
        auto blind = keys.derive_key(value, *id, keychain::SwitchType::Regular);
        if (!blind) return std::unexpected(WalletError::keychain(blind.error().message()));
        out.positive.push_back(*blind);
        out.outputs.push_back(tp::Output{tp::OutputFeatures::Plain, built->commitment, built->proof});
        store::WalletOutputRecord r;
        r.commitment = built->commitment.bytes();
        r.key_id = *id;
        r.account = account;
        r.amount = value;
        // The height at which the change was planned. The output is not on the chain yet, so this
        // is no confirmation height.
        r.height = tip;
        out.change_rows.push_back(r);
    }
    // Inputs: each key must still derive its stored commitment.
    for (const auto& in : plan.inputs) {
        auto blind = keys.derive_key(in.amount, in.key_id, keychain::SwitchType::Regular);
        auto commit = keys.commit(in.amount, in.key_id, keychain::SwitchType::Regular);
        if (!blind || !commit) return std::unexpected(SendError(SendError::Kind::InputKeyMismatch));
        // A stored row whose amount or key id no longer fits these keys is caught here. Otherwise
        // its blinding key would go into the excess and the transaction would not balance against
        // the input it names.
        if (commit->bytes() != in.commitment) return std::unexpected(SendError(SendError::Kind::InputKeyMismatch));
        out.negative.push_back(*blind);
        out.inputs.push_back(
            tp::Input{in.features == 1 ? tp::OutputFeatures::Coinbase : tp::OutputFeatures::Plain, *commit});
        // These commitments become the plan's `inputs`, which name the outputs that this send
        // takes.
        out.locked.push_back(in.commitment);
    }
    return out;
}

std::expected<tp::ParticipantMessage, SendError> signed_message(std::string_view message,
                                                                const crypto::SecretKey& excess,
                                                                const crypto::SecretKey& message_nonce) {
    // Cut first, so that the hash, the signature and the participant entry all cover the same
    // text. Signing the full text would give a signature that fails against the shortened one.
    const auto text = tp::cut_message(message);
    const auto hash =
        crypto::blake2b_256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    auto msg_pub = crypto::public_key_of(message_nonce);
    if (!msg_pub) return std::unexpected(SendError(SendError::Kind::Crypto));
    // The message has a nonce of its own, apart from material.nonce. Two different signatures made
    // with the same key and the same nonce would give the secret key away.
    auto sig = crypto::sign_single(hash, excess, message_nonce, *msg_pub);
    if (!sig) return std::unexpected(SendError(SendError::Kind::Crypto, {}, sig.error().message()));
    auto m = tp::participant_message(text, *sig);
    if (!m) return std::unexpected(SendError(SendError::Kind::Slate, {}, m.error().message()));
    return std::move(*m);
}

// Returns the role and the reason of the first participant whose message signature does not
// verify, with the sender looked at before the receiver. An empty result means that no participant
// present failed the check.
std::optional<std::pair<std::string, std::string>> unverified_message(const tp::Slate& slate) {
    for (auto role : {tp::ParticipantRole::Sender, tp::ParticipantRole::Receiver}) {
        const auto& p = slate.participant(role);
        // A side that has not joined the slate has no entry, and that counts as no failure.
        if (!p) continue;
        if (auto v = tp::slate_checks::message_signature(*p); !v) {
            return std::pair{std::string(tp::role_text(role)), v.error().message()};
        }
    }
    return std::nullopt;
}

// Splits errors as the build's return type demands: a wallet error goes out as it is, any other is
// kept in `failure` with a Cancelled error standing in for it. `failure` is a pointer, so this
// const method can set it, and prepare_send can read it from its own `build` after handing that to
// SendBuilder.
db_tasks::Result<db_tasks::SendPlan> SendBuild::fail(SendError e) const {
    if (e.kind == SendError::Kind::Wallet) return std::unexpected(e.wallet);
    *failure = std::move(e);
    return std::unexpected(WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::Cancelled}));
}

namespace {

/// The sender's secret excess and its participant entry: public excess and
/// nonce, and the signed message when the send has one.
struct SenderSide {
    crypto::SecretKey excess;
    tp::ParticipantEntry entry;
};

// Works out the excess as the change keys minus the input keys minus the offset. In small numbers,
// a change key of 9, input keys of 4 and 3 and an offset of 1 give 9 - (4 + 3 + 1) = 1. The entry
// carries only the public forms, while the secret is returned beside it for the private context.
std::expected<SenderSide, SendError> sender_side(const SpendKeys& sides, const SlateMaterial& material,
                                                 const std::optional<std::string>& message) {
    auto negative = sides.negative;
    // The offset taken out here is the one SendBuild writes into the slate. Both must come from
    // the same material, or the parts no longer add up.
    negative.push_back(material.offset);
    auto excess = crypto::blind_sum(sides.positive, negative);
    if (!excess) return std::unexpected(SendError(SendError::Kind::Crypto, {}, excess.error().message()));
    auto pub_excess = crypto::public_key_of(*excess);
    auto pub_nonce = crypto::public_key_of(material.nonce);
    if (!pub_excess || !pub_nonce) return std::unexpected(SendError(SendError::Kind::Crypto));

    tp::ParticipantEntry me{*pub_excess, *pub_nonce, std::nullopt, std::nullopt};
    if (message) {
        // Signed with the secret excess, so this has to wait until the excess is known.
        auto m = signed_message(*message, *excess, material.message_nonce);
        if (!m) return std::unexpected(m.error());
        me.message = std::move(*m);
    }
    return SenderSide{*excess, std::move(me)};
}

/// The slate's lock height and TTL cutoff, counted from the tip.
std::expected<void, SendError> set_heights(tp::slate_model::NewSlate& values, const SendParams& params,
                                           std::uint64_t tip) {
    // An option that is not set leaves the slate's field at its default. At tip 1000, a lock
    // offset of 10 gives lock height 1010 and a time to live of 60 gives cutoff 1060.
    if (params.lock_offset) {
        auto lh = checked_add(tip, *params.lock_offset);
        if (!lh) return std::unexpected(lh.error());
        values.lock_height = *lh;
    }
    if (params.time_to_live) {
        auto ttl = checked_add(tip, *params.time_to_live);
        if (!ttl) return std::unexpected(ttl.error());
        values.ttl_cutoff_height = *ttl;
    }
    return {};
}

/// The height past which this wallet gives the send up, when it has one.
std::expected<std::optional<std::int64_t>, SendError> local_cutoff_of(const SendParams& params, std::uint64_t tip) {
    // This limit is not written into the slate. It goes only into the SendPlan, so the slate does
    // not tell the other side about it.
    if (!params.local_expiry) return std::optional<std::int64_t>{};
    auto lc = checked_add(tip, *params.local_expiry);
    if (!lc) return std::unexpected(lc.error());
    // The cutoff is kept as a signed number. A sum above INT64_MAX would turn negative in the cast
    // below and look like a height long past, so it is refused as an overflow.
    if (*lc > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::unexpected(SendError(SendError::Kind::Arithmetic, {}, "arithmetic overflow"));
    }
    return std::optional<std::int64_t>(static_cast<std::int64_t>(*lc));
}

/// The transport's form of the slate.
std::expected<tp::SlatePayload, SendError> encode_for_transport(const SlateTarget& target, const tp::Slate& slate,
                                                                Network network, std::uint64_t tip,
                                                                const std::optional<tp::ReplyKey>& reply_key) {
    // The header version follows from the tip, which is also the height written into the slate.
    // reload_for_resend depends on this when it encodes the stored slate again.
    const auto header = chain::header_version_at(network, tip);
    auto codecs = payments::transport_codecs(target.transport, reply_key);
    auto encoded = payments::policy_for(target.transport).encode_send(codecs, slate, header);
    if (!encoded) {
        OpFields f;
        // An unregistered codec is reported by name, while every other reason is reported as a
        // slate that this transport cannot represent.
        if (encoded.error().kind == tp::PolicyEncodeError::Kind::CodecNotRegistered) {
            f.codec = encoded.error().codec;
            return std::unexpected(SendError(SendError::Kind::CodecNotRegistered, f));
        }
        return std::unexpected(SendError(SendError::Kind::Unrepresentable, {}, encoded.error().message()));
    }
    return std::move(*encoded);
}

}  // namespace

// Runs in the order its data needs: plan, keys, excess, slate, transport form, and last the
// SendPlan for the caller to record. The payload, amounts and shape leave through shared pointers,
// because the return type has no room for them.
db_tasks::Result<db_tasks::SendPlan> SendBuild::operator()(store::StoreOps& s, const store::Timestamp&) const {
    const auto& keys = *open->keys;
    const auto network = open->env->network;
    const auto& p = params;
    // A planner that was set replaces the default one, which is how a self-send brings its own
    // selection. The default holds `params` by reference, which is enough because it is used only
    // within this call.
    Planner plan_of = planner ? planner : Planner([&p](std::span<const store::WalletOutputRecord> c) {
        return selection::plan_send(c, p.amount, p.change_outputs, p.max_inputs, p.strategy, labels::kBaseFee);
    });
    auto plan = plan_spend(s, keys, params, tip, plan_of);
    if (!plan) return fail(plan.error());
    auto sides = spend_keys(s, *open, *plan, params.account, tip);
    if (!sides) return fail(sides.error());
    auto me = sender_side(*sides, *material, params.message);
    if (!me) return fail(me.error());

    tp::slate_model::NewSlate values;
    values.flow = tp::SlateFlow::Standard;
    values.id = material->id;
    values.amount = plan->amount;
    values.fee = plan->fee;
    values.height = tip;
    if (auto h = set_heights(values, params, tip); !h) return fail(h.error());
    auto local_cutoff = local_cutoff_of(params, tip);
    if (!local_cutoff) return fail(local_cutoff.error());
    const auto& offset = material->offset;
    // The same offset that sender_side took out of the excess, now carried in the slate.
    std::copy(offset.view().begin(), offset.view().end(), values.offset.begin());
    values.inputs = sides->inputs;
    values.outputs = sides->outputs;
    values.initiator = me->entry;
    // The receiver's address is parsed before the wallet derives its own, so a bad address is
    // reported as such and no proof address is derived for it.
    if (params.proof_receiver) {
        auto receiver = tp::parse_proof_address(*params.proof_receiver);
        if (!receiver) {
            return fail(SendError(SendError::Kind::ProofAddress, {}, std::string(tp::message(receiver.error()))));
        }
        auto sender = payments::proof_address(keys);
        if (!sender) return std::unexpected(sender.error());
        values.payment_proof = tp::PaymentProof{*sender, *receiver, std::nullopt};
    }
    // `values` is given away here, so everything below reads the finished slate, `plan` and
    // `sides`.
    auto slate = tp::slate_model::new_slate(std::move(values));
    if (!slate) return fail(SendError(SendError::Kind::Slate, {}, slate.error().message()));

    // Encoded before the plan is returned, so a slate that the transport cannot carry fails the
    // build and there is nothing to record.
    auto encoded = encode_for_transport(target, *slate, network, tip, reply_key);
    if (!encoded) return fail(encoded.error());
    *payload = std::move(*encoded);
    *amounts = std::make_pair(plan->amount, plan->fee);
    *shape = std::make_pair(static_cast<std::uint32_t>(plan->inputs.size()),
                            static_cast<std::uint32_t>(plan->change.size()));

    db_tasks::SendPlan out;
    out.account = params.account;
    out.slate_id = slate->id;
    out.inputs = sides->locked;
    out.change = sides->change_rows;
    out.amount = plan->amount;
    out.fee = plan->fee;
    out.transport = target.transport;
    // The path of an exported file is not a destination to record; only a delivery has one.
    if (target.mode == SlateTarget::Mode::Deliver) out.destination = target.destination;
    out.local_cutoff = *local_cutoff;
    out.slate = payments::stored_row(*slate, store::SlateStage::S1, network);
    // Keeps the secret excess and nonce that the sender needs to complete the slate later. The
    // finalize step of a self-send reads this context back from the store.
    out.context = private_context::encode({params.account, me->excess, material->nonce, std::nullopt});
    return out;
}

}  // namespace ops

// Runs the build and the recording of one send, and for an export also the writing of its file.
// After a failure it removes what the attempt left outside the transaction, then picks the most
// telling error to return.
std::expected<PreparedSend, SendError> prepare_send(const Wallet& w, const OpenWallet& open, const SendParams& params,
                                                    const SlateTarget& target, std::uint64_t tip) {
    // send() makes the same check before it asks for the tip. It is repeated here because this
    // function can be called by itself.
    if (auto ok = selection::check_send_options(params); !ok) return std::unexpected(ok.error());
    // Randomness first: nothing is drawn inside the write transaction.
    auto material = ops::draw_slate_material(*w.random());
    if (!material) return std::unexpected(SendError(SendError::Kind::Crypto, {}, std::string(ops::kNoKeyDrawn)));
    // This shared pointer owns nothing: it has an empty owner and merely points at `open`. The
    // caller must therefore keep `open` alive for the whole call, as the job in send() does by
    // holding its own pointer.
    auto shared = std::shared_ptr<const OpenWallet>(std::shared_ptr<const OpenWallet>{}, &open);
    ops::SendBuild build{shared, params, target, tip, std::make_shared<const ops::SlateMaterial>(std::move(*material))};
    if (target.transport == "file")
        if (auto keys = w.reply_key_source())
            build.reply_key = keys->reply_key(open, params.account, build.material->id);
    // One transaction: the transaction, its locks, its slate and (for a
    // delivery) the counterparty its answer must come from. An exported
    // slate's file is written before that transaction commits: a send is
    // never recorded without its file, and a file that cannot be written
    // leaves no send behind.
    std::function<db_tasks::Result<void>(store::StoreOps&, const db_tasks::SendRecord&)> write_file;
    std::optional<tp::TransportError> file_failure;
    // Tells the clean-up below that a file is in place. It is set after a write that succeeded,
    // and also after one whose file exists but is not durable.
    bool file_written = false;
    const tp::SlateFiles* files = nullptr;
    if (target.mode == SlateTarget::Mode::Export) {
        auto sides = ops::find_transport(w, target);
        if (!sides) return std::unexpected(sides.error());
        // Taken here because the file is written later, from inside the store transaction. A
        // transport that cannot export has already been refused on the line above.
        files = sides->exporter;
        // The file's path is kept in the wallet until the send is stored
        // (its record goes with the send's commit): a stop in between
        // leaves a file the next open moves aside.
        if (auto r = staged_files::record(*open.env, target.destination); !r)
            return std::unexpected(SendError(r.error()));
        // Set only for an export. It must run after the build step, since it reads the payload
        // that the step left behind build.payload.
        write_file = [&](store::StoreOps& s, const db_tasks::SendRecord&) -> db_tasks::Result<void> {
            const auto text = tp::payload_text(*build.payload);
            if (!text) {
                file_failure =
                    tp::TransportError{tp::TransportError::Kind::UnsupportedLocation, target.transport, nullptr, {}};
            } else if (auto r = files->write(std::filesystem::path(target.destination), std::string(*text),
                                             tp::ExistingFile::Replace);
                       !r) {
                // A file in place whose name could not be made durable goes
                // with the send it carries.
                if (r.error().file && r.error().file->kind == tp::FileTransportError::Kind::NotDurable)
                    file_written = true;
                // Keeps the transport's own error, because the callback can return only a
                // WalletError. The Cancelled error returned below serves to end the transaction.
                file_failure = r.error();
            } else {
                // Set before the staged record is dropped. If the drop or the commit then fails,
                // the clean-up still knows that there is a file to remove.
                file_written = true;
                return errors::lift(staged_files::drop(s, target.destination));
            }
            return std::unexpected(WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::Cancelled}));
        };
    }
    auto record = db_tasks::build_send(*open.env, db_tasks::SendBuilder(build), write_file);
    if (!record) {
        // The file of a send that was not recorded is no send: it goes.
        if (file_written) {
            std::error_code ec;
            // The overload with an error code does not throw over a file it cannot remove. Its
            // result is left unread, because the error worth reporting is the one that stopped the
            // send.
            std::filesystem::remove(target.destination, ec);
        }
        // The staged path was recorded before the transaction began, so ending the transaction
        // does not take it away and it has to be forgotten separately. write_file is set just when
        // such a record was made.
        if (write_file) (void)staged_files::forget(*open.env, target.destination);
        if (*build.failure) return std::unexpected(std::move(**build.failure));
        if (file_failure) {
            // Nothing was stored: the send is not there to be delivered later.
            OpFields f;
            f.field = ops::not_written_reason(*file_failure, "the slate file could not be written");
            return std::unexpected(SendError(SendError::Kind::NotWritten, f, ops::file_cause(*file_failure)));
        }
        return std::unexpected(SendError(record.error()));
    }
    PreparedSend prepared;
    prepared.outbox = record->outbox_id;
    prepared.slate_id = record->slate.slate_id;
    prepared.tx_id = record->tx_id;
    // The pair holds the amount first and the fee second. The build step sets it once the slate is
    // encoded, so a recorded send has it.
    prepared.amount = build.amounts->first;
    prepared.fee = build.amounts->second;
    prepared.payload = *build.payload;
    // Tells deliver_slate that the file is already written, so that it does not write it a second
    // time.
    prepared.exported = file_written;
    return prepared;
}

// Refuses what it can before the tip is asked for, then creates and records the send in a store
// job, and delivers it only after that. The slate is thus on record before it leaves the wallet.
awaitable<std::expected<SentTx, SendError>> send(Wallet& w, SendParams params, SlateTarget target) {
    SpanGuard span(operation_span(w, "send", {{"transport", target.transport}, {"stage", "S1"}}));
    auto open = w.open_state();
    if (!open) co_return std::unexpected(SendError(open.error()));
    // Only the failure matters here, so that an unusable transport stops the call before anything
    // is built. deliver_slate looks the transport up again for its own use.
    if (auto t = ops::find_transport(w, target); !t) co_return std::unexpected(t.error());
    if (auto ok = selection::check_send_options(params); !ok) co_return std::unexpected(ok.error());
    auto tip = co_await ops::checked_tip(w, **open);
    if (!tip) {
        if (tip.error().node) co_return std::unexpected(SendError(SendError::Kind::Node, {}, tip.error().text));
        co_return std::unexpected(SendError(tip.error().wallet));
    }
    auto shared = *open;
    // Keeps the wallet alive for as long as the job needs it, whatever the caller does with its
    // reference. shared_from_this requires that the wallet is already held by a shared pointer.
    auto self = w.shared_from_this();
    auto job_env1 = shared->env;
    // `params` can be moved because it is not used again, while `target` is copied because the log
    // line and the delivery below still need it.
    auto job1 = [self, shared, params = std::move(params), target, height = tip->tip](const WalletEnv&) {
        return prepare_send(*self, *shared, params, target, height);
    };
    auto made = co_await run_store_job(job_env1, std::move(job1));
    if (!made) co_return std::unexpected(made.error());
    const PreparedSend prepared = std::move(*made);
    span.record({"tx_id", prepared.tx_id});
    span.record({"slate_id", ops::slate_id_text(prepared.slate_id)});
    log_event(store::LogLevel::Info, "korvo_wallet::send", "slate created",
              {{"wallet", w.config().name},
               {"transport", target.transport},
               {"tx_id", std::to_string(prepared.tx_id)},
               {"slate_id", ops::slate_id_text(prepared.slate_id)}});
    // A failure here does not undo the send: its record and slate are stored, and resend can try
    // the delivery again.
    if (auto d = co_await deliver_slate(w, prepared, target); !d) co_return std::unexpected(d.error());
    co_return SentTx{prepared.tx_id, prepared.slate_id, prepared.amount, prepared.fee};
}

namespace {

/// Whether a delivery by `transport` to `destination` reaches the mailbox of
/// `address`: only a relay delivery can, and both must parse as relay
/// addresses of the network naming the same key on the same relay.
bool same_relay_address(Network network, const SlateTarget& target, const std::optional<std::string>& address) {
    // Every condition must hold, so an absent address is no match, and neither is an export. The
    // caller relies on this when it reads the address after a true answer.
    return target.mode == SlateTarget::Mode::Deliver && target.transport == "murabox" && address &&
           tp::address::same_mailbox(target.destination, *address, relay_network(network));
}

/// The pending relay-outbox entry of a delivery: a waiting S1 entry for the
/// same destination is reused; every other delivery gets an entry of its own.
std::expected<std::int64_t, SendError> queue_outbox(store::StoreTx& s, const store::SlateId& slate_id,
                                                    store::SlateStage stage, const std::string& transport,
                                                    const std::string& destination, const store::Timestamp& now) {
    if (stage == store::SlateStage::S1) {
        auto pending = s.list_outbox(false);
        if (!pending) return std::unexpected(SendError(WalletError(pending.error())));
        for (const auto& e : *pending) {
            // All five fields must agree. Resending the same S1 slate to the same destination
            // while its entry is pending gives back that entry's id, while another destination
            // gets a new entry.
            if (e.status == store::OutboxStatus::Pending && e.slate_id == slate_id && e.stage == stage &&
                e.transport == transport && e.destination == destination) {
                return e.id;
            }
        }
    }
    // Reached by an I2 reply without a search, and by an S1 slate that has no matching entry.
    store::OutboxRecord e;
    e.transport = transport;
    e.destination = destination;
    e.slate_id = slate_id;
    e.stage = stage;
    e.status = store::OutboxStatus::Pending;
    e.created_at = now;
    e.updated_at = now;
    auto added = s.add_outbox_entry(e);
    if (!added) return std::unexpected(SendError(WalletError(added.error())));
    return *added;
}

/// The resend's write transaction: the stored S1 slate of a send, or the
/// stored I2 reply of an invoice payment, in its transport form, and the
/// pending outbox entry of the delivery.
std::expected<PreparedSend, SendError> reload_for_resend(const OpenWallet& open, const SlateTarget& target, TxId id) {
    const auto now = open.env->clock->now();
    const auto network = open.env->network;
    const bool deliver = target.mode == SlateTarget::Mode::Deliver;
    return in_store_transaction(*open.env, true, [&](store::StoreTx& s) -> std::expected<PreparedSend, SendError> {
        OpFields f;
        f.tx_id = id;
        const auto not_resendable = [&] { return std::unexpected(SendError(SendError::Kind::NotResendable, f)); };
        auto tx = s.get_transaction(id);
        if (!tx) return std::unexpected(SendError(WalletError(tx.error())));
        if (!*tx) return std::unexpected(SendError(WalletError::unknown_transaction(id)));
        const auto& t = **tx;
        // Only an outgoing transaction still in the Sent state, with a slate to its name, can go
        // out again. One that is already Finalized, for example, is refused.
        if (t.direction != store::TxDirection::Outgoing || t.state != store::TxStatus::Sent || !t.slate_id) {
            return not_resendable();
        }
        const auto slate_id = *t.slate_id;
        // Asked for deliveries only, so the slate of a contact can still be exported.
        if (deliver) {
            // A contact's slate travels sealed through the contact exchange.
            auto contact = store::extra::contact_of_slate(s, slate_id);
            if (!contact) return std::unexpected(SendError(WalletError(contact.error())));
            if (*contact) return not_resendable();
        }
        // The send's S1 slate, else the I2 reply of an invoice payment.
        store::SlateStage stage = store::SlateStage::S1;
        // S1 is tried first, and I2 only when there is no S1 row. `stage` changes along with the
        // row, as the checks, the invoice rule and the outbox entry below depend on it.
        auto row = s.get_slate(slate_id, stage);
        if (!row) return std::unexpected(SendError(WalletError(row.error())));
        if (!*row) {
            stage = store::SlateStage::I2;
            row = s.get_slate(slate_id, stage);
            if (!row) return std::unexpected(SendError(WalletError(row.error())));
            if (!*row) return not_resendable();
        }
        auto slate = payments::decode_row(**row);
        if (!slate) return std::unexpected(SendError(SendError::Kind::StoredSlate));
        // The decoded slate must state the same stage as the row it was filed under, or it is not
        // sent.
        if (slate->stage != ops::slate_stage(stage)) return not_resendable();

        PreparedSend p;
        p.slate_id = slate_id;
        p.tx_id = id;
        p.amount = slate->amount;
        p.fee = slate->fee;
        if (stage == store::SlateStage::I2) {
            // A reply to an invoice taken from a relay sender goes only to
            // that sender's mailbox, which the payment recorded.
            auto invoice = store::extra::pending_invoice_status(s, slate_id);
            if (!invoice) return std::unexpected(SendError(WalletError(invoice.error())));
            // The restriction applies only when a pending invoice is on record for this slate.
            // Without one, the caller's target stands as given.
            if (*invoice) {
                auto allowed = s.transaction_counterparty(id);
                if (!allowed) return std::unexpected(SendError(WalletError(allowed.error())));
                // An export fails this test as well, since same_relay_address accepts only
                // deliveries. The reply to such an invoice therefore cannot be written to a file
                // on this path.
                if (!same_relay_address(network, target, *allowed)) {
                    return std::unexpected(SendError(SendError::Kind::PayeeMismatch, f));
                }
                // The match above could succeed only with an address present, so there is a value
                // to read. The recorded address is used from here on, even when the caller wrote
                // the same mailbox in another way.
                p.destination_override = **allowed;
            }
        }
        // Taken from the slate's own height and not from the current tip. For a send this is the
        // tip it was built at, so it is encoded for the same header version as the first time.
        const auto header = chain::header_version_at(network, slate->height);
        auto codecs = payments::transport_codecs(target.transport);
        auto encoded = payments::policy_for(target.transport).encode_send(codecs, *slate, header);
        if (!encoded)
            return std::unexpected(SendError(SendError::Kind::Unrepresentable, {}, encoded.error().message()));
        p.payload = std::move(*encoded);
        if (deliver) {
            const auto& destination = p.destination_override ? *p.destination_override : target.destination;
            // A destination chosen by the caller becomes the transaction's counterparty. With an
            // override nothing is written, because the address was read from that very record.
            if (!p.destination_override) {
                if (auto r = s.set_counterparty(id, destination); !r)
                    return std::unexpected(SendError(WalletError(r.error())));
            }
            auto entry = queue_outbox(s, slate_id, stage, target.transport, destination, now);
            if (!entry) return std::unexpected(entry.error());
            // Set for deliveries only. Without an outbox id, deliver_slate makes no attempt to
            // record how the transfer went.
            p.outbox = *entry;
        }
        return p;
    });
}

}  // namespace

// Sends a stored slate again without building anything new, so no tip is asked for and no outputs
// are chosen. The job reloads the slate, and deliver_slate then treats it like a first delivery.
awaitable<std::expected<SentTx, SendError>> resend(Wallet& w, SlateTarget target, TxId tx_id) {
    SpanGuard span(operation_span(w, "resend", {{"transport", target.transport}, {"stage", "S1"}, {"tx_id", tx_id}}));
    auto open = w.open_state();
    if (!open) co_return std::unexpected(SendError(open.error()));
    if (auto t = ops::find_transport(w, target); !t) co_return std::unexpected(t.error());
    auto shared = *open;
    auto job_env1 = shared->env;
    auto job1 = [shared, target, tx_id](const WalletEnv&) { return reload_for_resend(*shared, target, tx_id); };
    auto made = co_await run_store_job(job_env1, std::move(job1));
    if (!made) co_return std::unexpected(made.error());
    const PreparedSend prepared = std::move(*made);
    span.record({"slate_id", ops::slate_id_text(prepared.slate_id)});
    // A recorded payee address has to replace the caller's here too, so that the slate goes to the
    // address its outbox entry names.
    const SlateTarget delivery =
        prepared.destination_override ? SlateTarget::deliver(target.transport, *prepared.destination_override) : target;
    if (auto d = co_await deliver_slate(w, prepared, delivery); !d) co_return std::unexpected(d.error());
    co_return SentTx{prepared.tx_id, prepared.slate_id, prepared.amount, prepared.fee};
}

// Delivers or writes the slate, then records the attempt, and only then reports the outcome. An
// Undelivered error therefore comes after the failed attempt has been put on record, where there
// is an outbox entry.
awaitable<std::expected<void, SendError>> deliver_slate(Wallet& w, const PreparedSend& prepared,
                                                        const SlateTarget& target, std::string_view log_target) {
    auto sides = ops::find_transport(w, target);
    if (!sides) co_return std::unexpected(sides.error());
    // Starts out as success, and the branches below only ever replace it with an error. A send
    // whose file was written earlier passes through untouched.
    std::expected<void, tp::TransportError> outcome;
    bool uncertain = false;
    if (prepared.exported) {
        // Written before the send was recorded.
    } else if (target.mode == SlateTarget::Mode::Deliver) {
        // An answer after which the slate may have arrived is no failure:
        // told as "not delivered" it would lead the user to cancel (or send
        // again) a payment the receiver holds. The attempt counts as a
        // delivery, so the payment waits for its answer as any sent one.
        auto reach = co_await sides->deliverer->deliver_reach(target.destination, prepared.payload);
        if (!reach)
            outcome = std::unexpected(std::move(reach.error()));
        else
            uncertain = *reach == SlateDeliverer::Reach::MaybeDelivered;
    } else {
        // Serves an export whose file has not been written yet, as after a resend.
        const auto text = tp::payload_text(prepared.payload);
        if (!text) {
            outcome = std::unexpected(
                tp::TransportError{tp::TransportError::Kind::UnsupportedLocation, target.transport, nullptr, {}});
        } else {
            const std::string body(*text);
            const std::filesystem::path path(target.destination);
            const tp::SlateFiles* files = sides->exporter;
            // Shared by the job and this coroutine, because the job's result type carries a
            // SendError while the transport's own error is wanted here.
            auto failed = std::make_shared<std::optional<tp::TransportError>>();
            auto job_env2 = w.base_env();
            auto job2 = [files, path, body, failed](const WalletEnv&) -> std::expected<void, SendError> {
                if (auto r = files->write(path, body, tp::ExistingFile::Replace); !r) *failed = r.error();
                return {};
            };
            auto written = co_await run_store_job(job_env2, std::move(job2));
            // Looked at first, because the job reports success even when the write failed. An
            // error in `written` means that the job itself did not go through, and it is reported
            // as a backend failure.
            if (*failed) {
                outcome = std::unexpected(**failed);
            } else if (!written) {
                outcome = std::unexpected(tp::TransportError{tp::TransportError::Kind::Backend, target.transport,
                                                             nullptr, written.error().chain()});
            }
        }
    }
    if (prepared.outbox) {
        // A delivery that happened is reported as it went; a lock in the
        // meantime only means the attempt is not recorded.
        auto open = w.open_state();
        // Asked for again because the wallet may have been locked while the delivery was awaited.
        if (!open) {
            log_event(store::LogLevel::Warn, log_target, "delivery attempt not recorded",
                      {{"error", open.error().chain()}});
        } else {
            const auto id = *prepared.outbox;
            // An uncertain delivery left `outcome` as a success, so it is recorded as one too.
            const bool ok = outcome.has_value();
            auto job_env3 = (*open)->env;
            auto job3 = [id, ok](const WalletEnv& env) { return db_tasks::record_delivery_attempt(env, id, ok); };
            auto rec = co_await run_store_job(job_env3, std::move(job3));
            // A failed recording is logged and goes no further; the caller's answer depends on the
            // delivery alone.
            if (!rec) {
                log_event(store::LogLevel::Warn, log_target, "delivery attempt not recorded",
                          {{"error", rec.error().chain()}});
            }
        }
    }
    if (!outcome) {
        OpFields f;
        f.tx_id = prepared.tx_id;
        f.slate_id = ops::slate_id_text(prepared.slate_id);
        auto src = outcome.error().message();
        // Adds the cause only when there is one with text, so that "send failed" with the cause
        // "timed out" reads "send failed: timed out", and no colon is left hanging without it.
        if (auto c = outcome.error().cause_message(); c && !c->empty()) src += ": " + *c;
        co_return std::unexpected(SendError(SendError::Kind::Undelivered, f, src));
    }
    // Returns success like the ordinary case below, but logs a warning in place of "slate sent",
    // so the log does not claim an arrival that nobody confirmed.
    if (uncertain) {
        log_event(store::LogLevel::Warn, log_target, "slate may have been delivered",
                  {{"tx_id", std::to_string(prepared.tx_id)}});
        co_return std::expected<void, SendError>{};
    }
    log_event(store::LogLevel::Info, log_target, "slate sent", {{"tx_id", std::to_string(prepared.tx_id)}});
    co_return std::expected<void, SendError>{};
}

}  // namespace korvo::wallet
