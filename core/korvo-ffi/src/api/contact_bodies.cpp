// Bodies of the contact book calls (reading, labels, sealing, invoices,
// removing and unpairing), of the links between contacts and the
// application's own contacts and transactions, and of the key checks.

#include <variant>

#include "api/bodies.hpp"
#include "api/contact_exchange.hpp"
#include "api/contact_frame.hpp"
#include "api/errors.hpp"
#include "korvo/contact/keycheck_flow.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/contact/pairing_store.hpp"
#include "korvo/contact/text.hpp"
#include "korvo/wallet/contact_collect.hpp"
#include "korvo/wallet/contact_edits.hpp"
#include "korvo/wallet/contact_invoices.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet_contacts/manage.hpp"
#include "korvo/wallet_contacts/outbox.hpp"

namespace korvo::ffi::glue {

namespace asio = boost::asio;
namespace ac = api::contact;
namespace kc = korvo::contact;
namespace sc = store::contacts;
using session::Session;
namespace wc = korvo::wallet_contacts;
using Tag = kc::PairingError::Tag;

namespace {

// Wraps steps that still work with their own value types; Answer below is the form that leaves a
// body, where void has to become the bridge's unit because the bridge carries a value for each
// success.
template <typename T>
using Result = std::expected<T, bridge::WalletError>;
/// A call's answer: nothing travels as the bridge's unit.
template <typename T>
using Answer = Result<std::conditional_t<std::is_void_v<T>, b::Unit, T>>;

constexpr std::string_view kTarget = "korvo_ffi::contact";
// Builds a refusal decided in this file through the same mapping as the pairing library's own
// errors, so the application sees one kind of error for both.
std::unexpected<bridge::WalletError> refused(Tag t) {
    return std::unexpected(boundary::from_contact(kc::PairingError(t)));
}

// Turns the outcome of a contact step into the call's answer. The error may be a contact refusal
// or a store failure, and from_contact_step sorts that out. The value is moved out, so the result
// passed in is spent afterwards.
template <typename T>
Answer<T> mapped(ac::StepResult<T>&& r) {
    if (!r) return std::unexpected(boundary::from_contact_step(r.error()));
    // The choice is made at compile time because an expected of void has no value to move; the
    // other branch would not compile for it.
    if constexpr (std::is_void_v<T>)
        return b::Unit{};
    else
        return std::move(*r);
}

// The counterpart of mapped for steps that fail with a plain wallet error instead of a contact
// step error. The two transaction lookups below use it, since they have no contact refusal to
// report.
template <typename T>
Answer<T> mapped_wallet(std::expected<T, wallet::errors::WalletError>&& r) {
    if (!r) return std::unexpected(boundary::from_wallet(r.error()));
    if constexpr (std::is_void_v<T>)
        return b::Unit{};
    else
        return std::move(*r);
}

/// A contact refusal of the pairing library inside a store step.
template <typename T>
ac::StepResult<T> lift(std::expected<T, kc::PairingError>&& r) {
    // The pairing error is wrapped, not translated, so it passes through the store step with its
    // tag intact and becomes a bridge error only in mapped.
    if (!r) return std::unexpected(wallet::ContactStepError(std::move(r.error())));
    return std::move(*r);
}

/// The ordinary contacts that hold a card, in creation order.
asio::awaitable<Result<std::vector<kc::reads::ContactView>>> list_contacts(Session& s) {
    // The environment is opened first, so a wallet that cannot give one answers its error before a
    // store step is started.
    auto env = ac::open_env(s);
    if (!env) co_return std::unexpected(env.error());
    // One reading of the clock serves the whole list, so whatever in the views depends on time is
    // judged at the same moment for each contact.
    const auto now = (*env)->clock->now();
    auto step = ac::store_step<std::vector<kc::reads::ContactView>>(
        *env, false, [now](store::StoreTx& tx) { return lift(kc::reads::read_contact_views(tx, now)); });
    co_return mapped(co_await std::move(step));
}

}  // namespace

// ---------------------------------------------------------------- reading

BodyResult<b::calls::DodiVoviru_contact> Body<b::calls::DodiVoviru_contact>::run(WalletArg w, b::Text contact_id) {
    // The id is parsed before the wallet's environment is opened, so a malformed id is refused
    // without touching the store. The other calls that take a contact id parse it ahead of their
    // store or relay work too.
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    const auto now = (*env)->clock->now();
    auto step = ac::store_step<kc::reads::ContactView>(
        *env, false, [id = *id, now](store::StoreTx& tx) -> ac::StepResult<kc::reads::ContactView> {
            // Three cases are kept apart here: a failed read returns the store's error, while a
            // missing row and a row without a card both give NoSuchContact. To the application, a
            // pairing still under way thus looks the same as an unknown id.
            auto c = sc::get_contact(tx, id);
            if (!c) return std::unexpected(wallet::ContactStepError(std::move(c.error())));
            // A pairing that has not reached the contact's card is no contact yet.
            if (!*c || !(*c)->card) return std::unexpected(wallet::ContactStepError(Tag::NoSuchContact));
            // The view is read in the same store transaction as the card test above, so both look
            // at the same state of the contact.
            return lift(kc::reads::read_contact_view(tx, id, now));
        });
    auto view = mapped(co_await std::move(step));
    if (!view) co_return std::unexpected(view.error());
    co_return ac::contact_view_from(*view);
}

// Reads through the same helper as pairings_for_app_contact, so both calls show the same set of
// contacts in the same order. No contacts gives an empty list, not an error.
BodyResult<b::calls::DodiVoviru_contacts> Body<b::calls::DodiVoviru_contacts>::run(WalletArg w) {
    auto listed = co_await list_contacts(*w);
    if (!listed) co_return std::unexpected(listed.error());
    co_return ac::contact_views_from(*listed);
}

// ---------------------------------------------------------------- editing

BodyResult<b::calls::DodiVoviru_contact_set_label> Body<b::calls::DodiVoviru_contact_set_label>::run(WalletArg w,
                                                                                                     b::Text contact_id,
                                                                                                     b::Text label) {
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    // The empty label removes the label and is not checked.
    if (!label.empty() && !kc::text::name_rule(label, ac::kLabelLimit)) co_return refused(Tag::NameNotAllowed);
    // Reached only once both the id and the label have passed; with a bad id and a bad label
    // together, the id's error is the one reported.
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    // The job owns its copies of the id and the label. The label is moved in, so it is empty or
    // unspecified here afterwards and must not be used again.
    auto job = ac::blocking_step(*env, [id = *id, label = std::move(label)](const wallet::WalletEnv& e) {
        return wallet::db_tasks::set_contact_label(e, id, label);
    });
    co_return mapped(co_await std::move(job));
}

BodyResult<b::calls::DodiVoviru_contact_set_seal> Body<b::calls::DodiVoviru_contact_set_seal>::run(WalletArg w,
                                                                                                   b::Text contact_id,
                                                                                                   bool on) {
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    // The flag is written as given, without reading the present state first, and the store step's
    // refusal, if there is one, becomes the call's error through mapped.
    auto job = ac::blocking_step(
        *env, [id = *id, on](const wallet::WalletEnv& e) { return wallet::db_tasks::set_contact_seal(e, id, on); });
    co_return mapped(co_await std::move(job));
}

BodyResult<b::calls::DodiVoviru_contact_set_allow_invoices> Body<b::calls::DodiVoviru_contact_set_allow_invoices>::run(
    WalletArg w, b::Text contact_id, bool allow) {
    // The guard is a local of the coroutine, so the span stays open across the waits below and
    // closes on each way out, including the early return for a malformed id.
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_set_allow_invoices"));
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    // Refusing them declines what waits parked and tells the contact of each.
    const auto exchange = ac::exchange(*w);
    auto switching = wc::contact_set_allow_invoices(*exchange, *id, allow);
    // Only success or failure is used from here on: the call answers the unit, whatever value the
    // switch itself returns.
    auto switched = co_await std::move(switching);
    if (!switched) co_return std::unexpected(boundary::from_contacts(switched.error()));
    co_return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_contact_remove> Body<b::calls::DodiVoviru_contact_remove>::run(WalletArg w,
                                                                                               b::Text contact_id) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_remove"));
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    // The removal of the contact exchange, with its line under its own target.
    const auto exchange = ac::exchange(*w);
    auto removing = wc::contact_remove(*exchange, *id);
    auto removed = co_await std::move(removing);
    if (!removed) co_return std::unexpected(boundary::from_contacts(removed.error()));
    // Unlike the invoice switch above, the outcome of the removal is handed on to the application
    // as the call's answer.
    co_return *removed;
}

// The relay mode given by the caller shapes both the session and the mail context. The
// preparations run in order, and the first that fails ends the call before the unpairing starts,
// so the contact is then left as it was.
BodyResult<b::calls::DodiVoviru_contact_unpair> Body<b::calls::DodiVoviru_contact_unpair>::run(
    WalletArg w, b::Text contact_id, b::ContactRelayMode mode) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_unpair"));
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    auto ctx = boundary::contact_session(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    // Only whether the environment opens matters here: it is dropped at the end of this statement,
    // and the unpairing gets the mail context and the exchange instead.
    if (auto env = ac::open_env(*w); !env) co_return std::unexpected(env.error());
    auto mail = boundary::contacts_context(*w, mode);
    if (!mail) co_return std::unexpected(mail.error());
    // The notice goes sealed for the contact to its mailbox, as every
    // contact's notice does: the other side reads nothing else there. The
    // contact is removed whatever became of the notice; with relays not to be
    // used no notice is tried and none is spoken of.
    const auto exchange = ac::exchange(*w);
    auto unpairing = wc::contact_unpair(*mail, *exchange, *id);
    auto unpaired = co_await std::move(unpairing);
    // An error here is one of the unpairing itself; what became of the notice is part of the
    // successful answer's path, not a reason to fail.
    if (!unpaired) co_return std::unexpected(boundary::from_contacts(unpaired.error()));
    co_return *unpaired;
}

// ---------------------------------------------------------------- app contacts and transactions

BodyResult<b::calls::DodiVoviru_contact_attach> Body<b::calls::DodiVoviru_contact_attach>::run(
    WalletArg w, b::Text contact_id, b::Opt<b::Text> app_contact) {
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    // An absent app contact skips the check and is passed on as absent, while a present one has to
    // pass before the store is touched.
    if (app_contact) {
        if (auto c = ac::check_app_contact(*app_contact); !c) co_return std::unexpected(c.error());
    }
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    // The optional is moved into the job as it is, so absent and present take the same path to one
    // store call.
    auto job = ac::blocking_step(*env, [id = *id, app_contact = std::move(app_contact)](const wallet::WalletEnv& e) {
        return wallet::db_tasks::set_contact_app_contact(e, id, app_contact);
    });
    co_return mapped(co_await std::move(job));
}

BodyResult<b::calls::DodiVoviru_pairings_for_app_contact> Body<b::calls::DodiVoviru_pairings_for_app_contact>::run(
    WalletArg w, b::Text app_contact) {
    // Reads the full list and filters it here, so the cost grows with the number of contacts, not
    // with the number of matches. The text asked for is not checked as it is in contact_attach.
    auto listed = co_await list_contacts(*w);
    if (!listed) co_return std::unexpected(listed.error());
    std::vector<b::ContactView> out;
    // Byte for byte: no trimming, no case folding.
    for (const auto& c : *listed)
        if (c.summary.app_contact && *c.summary.app_contact == app_contact) out.push_back(ac::contact_view_from(c));
    // Several contacts may be linked to the same app contact, and all of them are returned in
    // creation order; no match gives an empty list.
    co_return out;
}

BodyResult<b::calls::DodiVoviru_contact_of_transaction> Body<b::calls::DodiVoviru_contact_of_transaction>::run(
    WalletArg w, b::u32 tx_id) {
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    auto job = ac::blocking_step(
        *env, [tx_id](const wallet::WalletEnv& e) { return wallet::db_tasks::read_contact_of_transaction(e, tx_id); });
    // Two layers come back: the outer one is a failed read, the inner one a transaction with no
    // contact linked to it. Only the first is an error.
    auto linked = mapped_wallet(co_await std::move(job));
    if (!linked) co_return std::unexpected(linked.error());
    if (!*linked) co_return b::Opt<b::Text>{};
    // The first dereference opens the result, the second the optional id inside it; both were
    // tested above.
    co_return b::Opt<b::Text>(ac::contact_id_text(**linked));
}

BodyResult<b::calls::DodiVoviru_contacts_of_transactions> Body<b::calls::DodiVoviru_contacts_of_transactions>::run(
    WalletArg w, b::List<b::u32> tx_ids) {
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    // One step on the store's thread for the whole list, however long.
    auto job = ac::blocking_step(*env, [ids = std::move(tx_ids)](const wallet::WalletEnv& e) {
        return wallet::db_tasks::read_contacts_of_transactions(e, ids);
    });
    auto linked = mapped_wallet(co_await std::move(job));
    if (!linked) co_return std::unexpected(linked.error());
    b::List<b::Opt<b::Text>> out;
    out.reserve(linked->size());
    // Entries without a contact are kept as empty ones so that positions stay aligned with the
    // store's answer: for contact A, none, contact A the list has three entries with the middle
    // one empty. Leaving the empty one out would shift the last.
    for (const auto& c : *linked) out.push_back(c ? b::Opt<b::Text>(ac::contact_id_text(*c)) : b::Opt<b::Text>{});
    co_return out;
}

// ---------------------------------------------------------------- key checks

BodyResult<b::calls::DodiVoviru_contact_key_check> Body<b::calls::DodiVoviru_contact_key_check>::run(
    WalletArg w, b::Text contact_id, b::Text earlier_contact_id, b::ContactRelayMode mode) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_key_check"));
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    // Both ids must parse before the session is opened. They are passed on in this order, the
    // contact first and the earlier contact second, and swapping them would still compile because
    // both have the same type.
    auto earlier = ac::parse_contact_id(earlier_contact_id);
    if (!earlier) co_return std::unexpected(earlier.error());
    auto ctx = boundary::contact_session(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    auto mail = boundary::contacts_context(*w, mode);
    if (!mail) co_return std::unexpected(mail.error());
    const auto pw = ac::pairing_wallet(*w);
    // Starting the check comes before the delivery below, since the delivery runs the outbox and
    // takes no check as an argument of its own.
    auto check = kc::keycheck::send_key_check(pw, *id, *earlier);
    auto started = co_await std::move(check);
    if (!started) co_return std::unexpected(boundary::from_contact(started.error()));
    // Changed keys end the call here with their own answer, so the outbox is not run; that is a
    // success for the bridge, not an error.
    if (*started == kc::keycheck::KeyCheckStart::KeysChanged) co_return b::KeyCheckStart::keysChanged;
    // The check goes to the relay at once; one the relay does not take now
    // stays in the outbox for its retry, and the check is still under way.
    const auto exchange = ac::exchange(*w);
    auto delivering = wc::contacts_outbox_deliver(*mail, *exchange);
    // A failed outbox run is only logged. Returning it as an error would tell the application that
    // the check did not start, although send_key_check has already succeeded.
    if (auto run = co_await std::move(delivering); !run)
        wallet::log_event(store::LogLevel::Warn, kTarget, "contact outbox not run", {{"error", run.error().message()}});
    // This answer means the check was started, not that the relay has taken it: it is also given
    // when the delivery above failed.
    co_return b::KeyCheckStart::sent;
}

BodyResult<b::calls::DodiVoviru_contact_keys_resolve> Body<b::calls::DodiVoviru_contact_keys_resolve>::run(
    WalletArg w, b::Text contact_id, b::KeysDecision decision) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "contact_keys_resolve"));
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    const auto pw = ac::pairing_wallet(*w);
    const auto d =
        decision == b::KeysDecision::useNew ? kc::keycheck::KeysDecision::UseNew : kc::keycheck::KeysDecision::KeepOld;
    // The decision is applied through the pairing wallet alone: there is no relay mode among the
    // arguments, and this body does not run the outbox as the key check does.
    auto resolving = kc::keycheck::resolve(pw, *id, d);
    auto resolved = co_await std::move(resolving);
    if (!resolved) co_return std::unexpected(boundary::from_contact(resolved.error()));
    co_return b::Unit{};
}

}  // namespace korvo::ffi::glue
