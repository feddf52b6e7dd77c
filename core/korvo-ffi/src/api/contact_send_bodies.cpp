// Bodies of the calls that move slates to and from paired contacts: the
// payment to a contact, the sealing, posting and plain fallback of an
// existing transaction's slate, the outbox and the collection of contact
// mailboxes, and the sealed slates a contact sent.
#include <limits>
#include <variant>

#include "api/bodies.hpp"
#include "api/contact_exchange.hpp"
#include "api/contact_frame.hpp"
#include "api/describe_slate.hpp"
#include "api/errors.hpp"
#include "api/send_request.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/contact_outbox_steps.hpp"
#include "korvo/wallet/contact_sealed.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet_contacts/collect.hpp"
#include "korvo/wallet_contacts/outbox.hpp"
#include "korvo/wallet_contacts/sealed.hpp"
#include "session/slate_files.hpp"

namespace korvo::ffi::glue {

namespace asio = boost::asio;
namespace ac = api::contact;
namespace wc = korvo::wallet_contacts;
using session::Session;
using Kind = bridge::WalletErrorKind;

namespace {

// Moves slates between this wallet and its paired contacts, either through relays or as sealed
// text that the application carries itself. Bodies that use relays take a relay mode and build a
// context from it; sealing, the plain fallback and the sealed text calls work from the exchange
// alone. Sending to a contact is the longest path: it checks the contact, creates the transaction,
// queues its slate, and cancels the transaction again if queueing fails. The sealed text calls
// share one size limit, and paying and receiving also share the steps that open a text and read
// its slate.
template <typename T>
using Result = std::expected<T, bridge::WalletError>;

constexpr std::string_view kTarget = "korvo_ffi::session::contact";
/// The longest sealed text the calls open.
constexpr std::size_t kSealedTextLimit = 4'194'304;
/// The longest slate text sealed to a reply key.
constexpr std::size_t kSlateTextLimit = 4'194'304;
/// At most this many contacts are named for one collection.
constexpr std::size_t kMaxCollectIds = 64;

// Lets a body wrap an awaited library result in one expression: a failure goes through
// from_contacts, a value is moved out.
template <typename T>
Result<T> exchanged(wc::Result<T>&& r) {
    if (!r) return std::unexpected(boundary::from_contacts(r.error()));
    return std::move(*r);
}
// Operations without a value need this overload, since the template above would have nothing to
// move out. The bridge gets a Unit as its sign of success.
Result<b::Unit> exchanged(wc::Result<void>&& r) {
    if (!r) return std::unexpected(boundary::from_contacts(r.error()));
    return b::Unit{};
}

/// Cancels a send that went no further; a failed cancel is only logged.
asio::awaitable<void> cancel_unsent(Session& s, wallet::TxId tx, std::string_view cancelled, std::string_view kept) {
    // The outcome is not returned, so the caller reports the error that led here and not that of
    // the cancel. Both texts are views into the caller's storage and must outlive the await; the
    // callers pass literals.
    auto cancelling = wallet::cancel::cancel(s.wallet(), tx);
    auto c = co_await std::move(cancelling);
    if (c) {
        // An empty text means that a successful cancel goes unlogged, as when a send could not be
        // delivered.
        if (!cancelled.empty())
            wallet::log_event(store::LogLevel::Info, kTarget, cancelled, {{"tx_id", std::to_string(tx)}});
    } else {
        // The transaction still stands in this case, so the warning records its id together with
        // the cause.
        wallet::log_event(store::LogLevel::Warn, kTarget, kept,
                          {{"tx_id", std::to_string(tx)}, {"error", c.error().chain()}});
    }
}

// Converts by number, which holds only while both stage enums list their values in the same order.
b::SlateStage stage_out(store::SlateStage s) noexcept {
    return static_cast<b::SlateStage>(static_cast<std::uint8_t>(s));
}

std::int64_t millis_of(const store::Timestamp& t) noexcept { return ac::millis(crypto::TimePoint{t.secs, t.nanos}); }

// Gives the four sealed text calls the same limit and the same wording of the refusal.
Result<std::string> checked_sealed_text(b::Text text) {
    return ac::check_text_len(std::move(text), kSealedTextLimit, "sealed text");
}

/// A sealed text opened and its slate read: "slate is not text" unless the
/// slate is UTF-8.
asio::awaitable<Result<wc::SealedSlateView>> opened_slate(const wc::ContactsWallet& w, std::string text) {
    // An asio awaitable starts only when awaited, so the text is taken by value and lives in this
    // coroutine. The wallet is held by reference, and the caller must keep its exchange alive
    // until the await is done.
    auto opening = wc::sealed_open_text(w, std::move(text));
    auto opened = exchanged(co_await std::move(opening));
    if (!opened) co_return std::unexpected(opened.error());
    // Tested before the slate is read, so bytes that are not UTF-8 are reported with that reason
    // rather than as a slate that does not parse. The converted text itself is not used.
    if (auto t = ac::slate_as_text(opened->bytes); !t) co_return std::unexpected(t.error());
    co_return exchanged(wc::read_opened(std::move(*opened)));
}

/// A sealed transaction's answer as the bridge carries it.
Result<b::SealedTx> sealed_tx(wc::SealedTxResult&& r) {
    // An unsealed answer is a plain slate the application will handle as text, so it must convert
    // to text. A sealed answer passes without this test.
    if (!r.sealed) {
        auto text = ac::slate_as_text(r.answer);
        if (!text) return std::unexpected(text.error());
    }
    // The sealed flag travels with the answer, and the application needs it to tell the two forms
    // apart.
    return b::SealedTx{r.tx_id, std::move(r.slate_id), r.amount, r.fee, std::move(r.answer), r.sealed};
}

}  // namespace

// ---------------------------------------------------------------- sending to a contact

BodyResult<b::calls::DodiVoviru_contact_send> Body<b::calls::DodiVoviru_contact_send>::run(
    WalletArg w, b::Text contact_id, b::u64 amount, b::u64 min_conf, b::Opt<b::Text> message,
    b::Opt<b::SendOptions> options, b::Opt<b::SlatePurpose> purpose, b::ContactRelayMode mode) {
    // These first checks create nothing, so a bad id, missing context, locked wallet or unsuitable
    // contact returns with no transaction to undo. Anything added here that can fail belongs
    // before the send.
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    auto ctx = boundary::contacts_context(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    // The contact must take a sealed slate before any transaction exists.
    auto checking = ac::blocking_step(*env, [id = *id, network = ac::network_byte(*w)](const wallet::WalletEnv& e) {
        return wallet::db_tasks::read_contact_for_send(e, id, network);
    });
    if (auto ok = co_await std::move(checking); !ok) co_return std::unexpected(boundary::from_contact_step(ok.error()));
    // The send exports its slate to this path, so the object has to live across the await below.
    // The later post names the transaction by its id and does not use the file.
    session::TempSlateFile staged(*w);
    // Bad send options are refused here, still before the wallet is asked to build anything.
    auto params = send_params(amount, min_conf, std::move(message), options);
    if (!params) co_return std::unexpected(params.error());
    auto sending =
        wallet::send(w->wallet(), *params,
                     wallet::SlateTarget::export_to(std::string(transport::kFileTransportName), staged.path()));
    auto sent = co_await std::move(sending);
    if (!sent) {
        // Undelivered is the one failure that carries a transaction id to cancel: the transaction
        // was made but its slate was not written. Other failures return directly. The caller gets
        // the send error either way, even if the cancel fails as well.
        if (sent.error().kind == wallet::SendError::Kind::Undelivered)
            co_await cancel_unsent(*w, sent.error().f.tx_id, {}, "send to a contact not written nor cancelled");
        co_return std::unexpected(boundary::from_send(sent.error()));
    }
    const auto exchange = ac::exchange(*w);
    // Declared outside the block because the result is read after the span inside has closed.
    wc::Result<void> posted;
    {
        // The post runs in its own span, as the post call runs it; the
        // cancel below opens its own.
        wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_post_slate", {{"tx_id", sent->tx_id}}));
        auto posting = wc::contact_post_slate(*ctx, *exchange, *id, sent->tx_id, ac::purpose_in(purpose));
        posted = co_await std::move(posting);
    }
    // Without the cancel, a transaction would stay in the wallet although its slate was never
    // queued for the contact. The posting error is what the application sees, whatever the cancel
    // does.
    if (!posted) {
        co_await cancel_unsent(*w, sent->tx_id, "send to a contact cancelled, it was not queued",
                               "send to a contact not queued nor cancelled");
        co_return std::unexpected(boundary::from_contacts(posted.error()));
    }
    // Amount and fee come from the send, since posting returns no value. Success means the slate
    // was accepted for posting, not that the contact has it.
    co_return b::SentTx{sent->tx_id, transport::slate_id_text(sent->slate_id), sent->amount, sent->fee};
}

// Posts the slate of a transaction that already exists. Unlike the send above, a failure here
// leaves the transaction alone: this call did not create it and does not cancel it.
BodyResult<b::calls::DodiVoviru_contact_post_slate> Body<b::calls::DodiVoviru_contact_post_slate>::run(
    WalletArg w, b::Text contact_id, b::u32 tx_id, b::Opt<b::SlatePurpose> purpose, b::ContactRelayMode mode) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_post_slate", {{"tx_id", tx_id}}));
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    auto ctx = boundary::contacts_context(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    const auto exchange = ac::exchange(*w);
    auto posting = wc::contact_post_slate(*ctx, *exchange, *id, tx_id, ac::purpose_in(purpose));
    co_return exchanged(co_await std::move(posting));
}

// Seals for a contact without posting, so no relay context is needed and the sealed result goes
// back to the application to pass on.
BodyResult<b::calls::DodiVoviru_contact_seal_slate> Body<b::calls::DodiVoviru_contact_seal_slate>::run(
    WalletArg w, b::Text contact_id, b::u32 tx_id, b::Opt<b::SlatePurpose> purpose) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_seal_slate", {{"tx_id", tx_id}}));
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    const auto exchange = ac::exchange(*w);
    auto sealing = wc::contact_seal_slate(*exchange, *id, tx_id, ac::purpose_in(purpose));
    co_return exchanged(co_await std::move(sealing));
}

BodyResult<b::calls::DodiVoviru_contact_plain_fallback> Body<b::calls::DodiVoviru_contact_plain_fallback>::run(
    WalletArg w, b::u32 tx_id) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_plain_fallback", {{"tx_id", tx_id}}));
    const auto exchange = ac::exchange(*w);
    auto writing = wc::contact_plain_fallback(*exchange, tx_id);
    auto plain = exchanged(co_await std::move(writing));
    if (!plain) co_return std::unexpected(plain.error());
    // The library gives bytes, while the bridge result is text. Bytes that are not UTF-8 therefore
    // fail the call here, after the fallback itself has succeeded.
    co_return ac::slate_as_text(*plain);
}

BodyResult<b::calls::DodiVoviru_sealed_answer_to_marker> Body<b::calls::DodiVoviru_sealed_answer_to_marker>::run(
    WalletArg w, b::Text slate, b::Text answer) {
    // Each text is checked on its own, so both may be 4'194'304 bytes long. Both refusals speak of
    // a "slate", so the message does not tell which of the two was too long.
    auto received = ac::check_text_len(std::move(slate), kSlateTextLimit, "slate");
    if (!received) co_return std::unexpected(received.error());
    auto reply = ac::check_text_len(std::move(answer), kSlateTextLimit, "slate");
    if (!reply) co_return std::unexpected(reply.error());
    const auto exchange = ac::exchange(*w);
    // A direct call and not an await, so the encoding runs on the thread that runs this body.
    auto sealed = exchanged(wc::sealed::encode_sealed_slate(*exchange, *received, *reply));
    if (!sealed) co_return std::unexpected(sealed.error());
    co_return b::Opt<b::Text>(std::move(*sealed));
}

// ---------------------------------------------------------------- outbox and collection

BodyResult<b::calls::DodiVoviru_contact_outbox> Body<b::calls::DodiVoviru_contact_outbox>::run(WalletArg w,
                                                                                               b::Text contact_id) {
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    auto reading = ac::blocking_step(
        *env, [id = *id](const wallet::WalletEnv& e) { return wallet::db_tasks::read_contact_outbox(e, id); });
    auto rows = co_await std::move(reading);
    if (!rows) co_return std::unexpected(boundary::from_wallet(rows.error()));
    // Rows come as a variant, and one that holds no OutboxView is logged and passed over. The
    // result can therefore be shorter than the stored outbox, and its length is no count of the
    // rows.
    std::vector<b::OutboxEntryView> out;
    for (const auto& row : *rows) {
        const auto* v = std::get_if<wallet::db_tasks::OutboxView>(&row);
        if (!v) {
            // A row that does not read shows nothing; the others still do.
            wallet::log_event(store::LogLevel::Warn, kTarget, "outbox entry not readable, skipped");
            continue;
        }
        const auto& e = v->entry;
        b::OutboxEntryView view;
        view.id = e.id;
        view.contact_id = ac::contact_id_text(e.contact_id);
        view.slate_id = transport::slate_id_text(e.slate_id);
        view.stage = stage_out(e.stage);
        // The state crosses by number like the stage, so both enums must agree in order.
        view.state = static_cast<b::OutboxState>(static_cast<std::uint8_t>(e.state));
        view.attempts = e.attempts;
        // The seventh field is the time the entry was queued.
        view.next_try_at = millis_of(e.created_at);
        // Left unset for an entry without a recorded delivery, which keeps such an entry apart
        // from one delivered at time zero.
        if (e.delivered_at) view.delivered_at = millis_of(*e.delivered_at);
        view.overdue = v->overdue;
        out.push_back(std::move(view));
    }
    co_return out;
}

// Names an outbox entry by the id that contact_outbox lists, and needs no contact id. Whether the
// entry exists is decided by the library, whose refusal returns as the mapped error.
BodyResult<b::calls::DodiVoviru_contact_outbox_resend> Body<b::calls::DodiVoviru_contact_outbox_resend>::run(
    WalletArg w, b::u64 id, b::ContactRelayMode mode) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_outbox_resend"));
    auto ctx = boundary::contacts_context(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    const auto exchange = ac::exchange(*w);
    auto resending = wc::contact_outbox_resend(*ctx, *exchange, id);
    co_return exchanged(co_await std::move(resending));
}

BodyResult<b::calls::DodiVoviru_contacts_outbox_deliver> Body<b::calls::DodiVoviru_contacts_outbox_deliver>::run(
    WalletArg w, b::ContactRelayMode mode) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contacts_outbox_deliver"));
    auto ctx = boundary::contacts_context(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    const auto exchange = ac::exchange(*w);
    auto delivering = wc::contacts_outbox_deliver(*ctx, *exchange);
    auto run = exchanged(co_await std::move(delivering));
    if (!run) co_return std::unexpected(run.error());
    // A completed run is a success here even if some entries failed or are stuck; the application
    // has to read the counts to learn that.
    co_return b::OutboxReport{ac::narrow_count(run->delivered), ac::narrow_count(run->failed),
                              ac::narrow_count(run->stuck)};
}

BodyResult<b::calls::DodiVoviru_contacts_collect> Body<b::calls::DodiVoviru_contacts_collect>::run(
    WalletArg w, b::CollectTrigger trigger, b::ContactRelayMode mode, b::Opt<b::List<b::Text>> only) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contacts_collect_only"));
    // Absent and empty differ: without a list the library gets no value, while an empty list
    // reaches it as an empty set of contacts.
    std::optional<std::vector<store::ContactId>> ids;
    if (only) {
        // 64 ids pass and 65 are refused. Size and ids are checked before the relay context, and
        // one bad id refuses the whole call, so no part of the list is collected.
        if (only->size() > kMaxCollectIds)
            co_return std::unexpected(
                boundary::wallet_error_static(Kind::invalidArgument, "too many contact ids to collect"));
        ids.emplace();
        for (const auto& text : *only) {
            auto id = ac::parse_contact_id(text);
            if (!id) co_return std::unexpected(id.error());
            ids->push_back(*id);
        }
    }
    auto ctx = boundary::contacts_context(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    const auto exchange = ac::exchange(*w);
    auto collecting = wc::contacts_collect_only(
        *ctx, *exchange, static_cast<wc::CollectTrigger>(static_cast<std::uint8_t>(trigger)), std::move(ids));
    auto report = exchanged(co_await std::move(collecting));
    if (!report) co_return std::unexpected(report.error());
    b::ContactCollectReport out;
    out.mailboxes = ac::narrow_count(report->mailboxes);
    out.messages = ac::narrow_count(report->messages);
    out.pairings = ac::narrow_count(report->pairings);
    // Pairings that failed are reported inside a successful answer. The cause number is translated
    // on the way; for instance, 3 becomes changedOnTheWay.
    for (const auto& f : report->failed_pairings)
        out.failed_pairings.push_back(b::FailedPairing{f.contact_id, ac::pairing_failure_reason(f.reason)});
    out.outbox = ac::narrow_count(report->outbox);
    // A relay that cannot be reached is likewise part of the report and does not by itself make
    // this body fail.
    out.unreachable_relays = report->unreachable_relays;
    co_return out;
}

// ---------------------------------------------------------------- sealed slates received

BodyResult<b::calls::DodiVoviru_sealed_open> Body<b::calls::DodiVoviru_sealed_open>::run(WalletArg w,
                                                                                         b::Text sealed_text) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "sealed_open"));
    auto text = checked_sealed_text(std::move(sealed_text));
    if (!text) co_return std::unexpected(text.error());
    const auto exchange = ac::exchange(*w);
    // The library is given the text by move, and everything below works from the opened result.
    auto opening = wc::sealed_open_text(*exchange, std::move(*text));
    auto opened = exchanged(co_await std::move(opening));
    if (!opened) co_return std::unexpected(opened.error());
    // The slate is read as the slate-text inspection reads it, and refused
    // with its reason.
    auto slate_text = ac::slate_as_text(opened->bytes);
    if (!slate_text) co_return std::unexpected(slate_text.error());
    auto described = api::describe_slate(std::move(*slate_text));
    if (!described) co_return std::unexpected(described.error());
    b::SealedSlateView out;
    // Stays unset when the opened text is tied to no contact, so the application must not expect
    // an id here.
    if (opened->contact) out.contact_id = ac::contact_id_text(*opened->contact);
    // Stage, slate id, amount, fee and messages are read from the slate, while contact, purpose,
    // reference and expiry come from what the seal carried around it.
    out.stage = described->stage;
    out.slate_id = std::move(described->id);
    out.amount = described->amount;
    out.fee = described->fee;
    out.purpose = ac::purpose_out(opened->purpose);
    out.reference = opened->reference;
    out.expires = opened->expiry;
    out.messages = std::move(described->messages);
    co_return out;
}

BodyResult<b::calls::DodiVoviru_sealed_pay> Body<b::calls::DodiVoviru_sealed_pay>::run(WalletArg w, b::Text sealed_text,
                                                                                       b::u64 approved_amount,
                                                                                       b::u64 min_conf,
                                                                                       b::Opt<b::Text> message,
                                                                                       b::Opt<b::SendOptions> options) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "sealed_pay"));
    auto text = checked_sealed_text(std::move(sealed_text));
    if (!text) co_return std::unexpected(text.error());
    // Text length and payment parameters are settled before the seal is opened, so a bad option
    // costs no opening.
    auto params = send_params(approved_amount, min_conf, std::move(message), options);
    if (!params) co_return std::unexpected(params.error());
    const auto exchange = ac::exchange(*w);
    auto opening = opened_slate(*exchange, std::move(*text));
    auto view = co_await std::move(opening);
    if (!view) co_return std::unexpected(view.error());
    // The approved amount goes in beside the opened slate and also sits in the parameters. The
    // body itself does not compare it with the slate's amount; that is left to the library call.
    auto paying = wc::sealed_pay(*exchange, std::move(*view), approved_amount, std::move(*params));
    auto paid = exchanged(co_await std::move(paying));
    if (!paid) co_return std::unexpected(paid.error());
    // The payment has already succeeded at this point, but an unsealed answer that is no text
    // still turns the result into an error. An error from this line thus does not mean that
    // nothing was paid.
    co_return sealed_tx(std::move(*paid));
}

BodyResult<b::calls::DodiVoviru_sealed_receive> Body<b::calls::DodiVoviru_sealed_receive>::run(
    WalletArg w, b::Text sealed_text, b::Opt<b::Text> message) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "sealed_receive"));
    auto text = checked_sealed_text(std::move(sealed_text));
    if (!text) co_return std::unexpected(text.error());
    // The wallet's receive adds no message of the receiver's to the slate.
    (void)message;
    const auto exchange = ac::exchange(*w);
    auto opening = opened_slate(*exchange, std::move(*text));
    auto view = co_await std::move(opening);
    if (!view) co_return std::unexpected(view.error());
    // The opened view is moved into the call and cannot be used afterwards. The answer takes the
    // same way out as a payment's, sealed or plain.
    auto receiving = wc::sealed_receive(*exchange, std::move(*view));
    auto received = exchanged(co_await std::move(receiving));
    if (!received) co_return std::unexpected(received.error());
    co_return sealed_tx(std::move(*received));
}

BodyResult<b::calls::DodiVoviru_sealed_finalize> Body<b::calls::DodiVoviru_sealed_finalize>::run(WalletArg w,
                                                                                                 b::Text sealed_text) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "sealed_finalize"));
    auto text = checked_sealed_text(std::move(sealed_text));
    if (!text) co_return std::unexpected(text.error());
    const auto exchange = ac::exchange(*w);
    // Hands over the text unopened, unlike paying and receiving, so the opening and its errors
    // belong to the library call here. Only the transaction id and slate id come back, as there is
    // no answer left to send.
    auto finalizing = wc::sealed_finalize(*exchange, std::move(*text));
    auto done = exchanged(co_await std::move(finalizing));
    if (!done) co_return std::unexpected(done.error());
    co_return b::FinalizedTx{done->tx_id, std::move(done->slate_id)};
}

}  // namespace korvo::ffi::glue
