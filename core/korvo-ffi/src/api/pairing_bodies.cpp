// Bodies of the pairing calls: invitations made, previewed, accepted and
// cancelled, the pairings in progress and the private pairings, pasted reply
// and confirm links, pairing words, cards shown and scanned in person, and
// the verdict on the short authentication words.
#include <algorithm>
#include <variant>

#include "api/bodies.hpp"
#include "api/contact_exchange.hpp"
#include "api/contact_frame.hpp"
#include "api/errors.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/contact/pairing_store.hpp"
#include "korvo/wallet_contacts/manage.hpp"

namespace korvo::ffi::glue {

namespace asio = boost::asio;
namespace ac = api::contact;
namespace kc = korvo::contact;
namespace wc = korvo::wallet_contacts;
namespace sc = store::contacts;
using session::Session;
using Tag = kc::PairingError::Tag;
using Kind = bridge::WalletErrorKind;

namespace {

// Errors reach the caller as bridge::WalletError, whichever layer they began in. The pairing calls
// fail with a PairingError, which from_op converts directly. Store steps fail with a
// ContactStepError, which lift builds inside the step and mapped converts after it. A body
// therefore tests one result type and passes its error on unchanged.
template <typename T>
using Result = std::expected<T, bridge::WalletError>;

/// A call's answer: nothing travels as the bridge's unit.
template <typename T>
using Answer = Result<std::conditional_t<std::is_void_v<T>, b::Unit, T>>;

// Takes the result by rvalue and moves the value out, so the caller must not read the original
// afterwards. The bodies wrap the awaited pairing call in it directly, which leaves no unconverted
// result behind.
template <typename T>
Answer<T> from_op(std::expected<T, kc::PairingError>&& r) {
    if (!r) return std::unexpected(boundary::from_contact(r.error()));
    // A void result has no value to move. The branch has to be chosen at compile time, because the
    // other one would not compile for void.
    if constexpr (std::is_void_v<T>)
        return b::Unit{};
    else
        return std::move(*r);
}

// Used inside a store step, whose callback must answer with a StepResult. The pairing error is
// kept whole as a ContactStepError here and becomes a bridge error only when mapped sees the
// finished step.
template <typename T>
ac::StepResult<T> lift(std::expected<T, kc::PairingError>&& r) {
    if (!r) return std::unexpected(wallet::ContactStepError(std::move(r.error())));
    return std::move(*r);
}

// The second half of lift, applied outside the step once it has been awaited. Whatever error the
// step carries goes through this one conversion, whether or not lift put it there.
template <typename T>
Result<T> mapped(ac::StepResult<T>&& r) {
    if (!r) return std::unexpected(boundary::from_contact_step(r.error()));
    return std::move(*r);
}

// An absent relay passes, and so does a text of exactly kRelayTextLimit; only a longer one is
// refused. Nothing but the length is looked at, so an empty or malformed text is left to the
// pairing call.
std::expected<void, bridge::WalletError> check_home_relay(const b::Opt<b::Text>& home) {
    if (home && home->size() > ac::kRelayTextLimit)
        return std::unexpected(boundary::wallet_error_static(Kind::invalidArgument, "home relay too long"));
    return {};
}

// Shared by the preview of a pasted link and by the word search, so one invitation shows the same
// way whichever path found it. No clock is read: an expiry already past is shown as it stands.
b::InvitePreview preview_of(const kc::InviteBody& invite) {
    b::InvitePreview p;
    p.name = invite.fields.name;
    // The invitation format names no contact kind and carries no request
    // to send invoices: every invitation previews as a person's without one.
    p.kind = b::ContactKind::person;
    // The invitation counts its expiry in seconds and the preview in milliseconds, so 90 becomes
    // 90000.
    p.expires_at = ac::millis_of_secs(invite.fields.expires_at);
    p.relay = invite.fields.relay;
    p.requests_invoices = false;
    p.pairing_class = invite.private_flag() ? b::PairingClass::privatePairing : b::PairingClass::contact;
    return p;
}

/// The pairings in progress of ordinary contacts, oldest start first.
asio::awaitable<Result<std::vector<kc::reads::PendingPairingView>>> pending(Session& s) {
    // The environment stays in this coroutine's frame until the step has finished. The network
    // byte is read before the step is built and captured by value, so the callback needs nothing
    // from the session when it runs.
    auto env = ac::open_env(s);
    if (!env) co_return std::unexpected(env.error());
    const auto network = ac::network_byte(s);
    // Reading steps pass false here, while the removal in pairing_cancel passes true. Only
    // pairings of this wallet's network are asked for.
    auto step = ac::store_step<std::vector<kc::reads::PendingPairingView>>(
        *env, false, [network](store::StoreTx& tx) { return lift(kc::reads::read_pending_pairings(tx, network)); });
    co_return mapped(co_await std::move(step));
}

}  // namespace

// ---------------------------------------------------------------- invitations

BodyResult<b::calls::DodiVoviru_pairing_invite> Body<b::calls::DodiVoviru_pairing_invite>::run(
    WalletArg w, b::Text name, b::ContactKind kind, b::InviteExpiry expiry, bool offer_words, b::ContactRelayMode mode,
    b::List<b::Text> meeting_relays, b::Opt<b::Text> home_relay, b::PairingClass pairing_class) {
    // The guard lives in the coroutine's frame, so the span stays open across every suspension and
    // closes on each way out, errors included.
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "pairing_invite"));
    // Refused before a relay context is made, so an overlong text costs no further work.
    if (auto h = check_home_relay(home_relay); !h) co_return std::unexpected(h.error());
    // Meeting relays matter only to an invitation offered under words.
    auto ctx =
        offer_words ? boundary::contact_relay_for(*w, mode, meeting_relays) : boundary::contact_session(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    kc::pairing::InviteArgs args;
    args.name = std::move(name);
    args.kind = static_cast<std::uint8_t>(kind);
    // The expiry crosses over by number, not by name. Both enumerations must give the same value
    // to the same choice; reordering one of them would silently pick another expiry.
    args.expiry = static_cast<kc::pairing::InviteExpiry>(static_cast<std::uint8_t>(expiry));
    args.words = offer_words;
    args.home_relay = std::move(home_relay);
    // Two classes become one flag: privatePairing gives true and any other value gives false.
    args.private_class = pairing_class == b::PairingClass::privatePairing;
    const auto pw = ac::pairing_wallet(*w);
    // The arguments are moved in and are spent after this line. pw and *ctx remain in this frame
    // until the awaited call ends, so neither may be narrowed to a smaller scope.
    auto inviting = kc::pairing::pairing_invite(pw, *ctx, std::move(args));
    auto made = from_op(co_await std::move(inviting));
    if (!made) co_return std::unexpected(made.error());
    // The expiry is handed over unconverted, because the pairing call already answers in
    // milliseconds; preview_of has to scale its own.
    co_return b::PairingInvite{made->contact_id, made->link, made->expires_ms, ac::sas_entries(made->words)};
}

BodyResult<b::calls::DodiVoviru_pairing_preview> Body<b::calls::DodiVoviru_pairing_preview>::run(WalletArg w,
                                                                                                 b::Text link) {
    // The length is checked before anything tries to open the text. From here on only *checked
    // holds the link, since the argument was moved from.
    auto checked = ac::check_text_len(std::move(link), ac::kLinkLimit, "link");
    if (!checked) co_return std::unexpected(checked.error());
    // Opened inside the wallet: no relay, no store, no open-state check.
    const auto pw = ac::pairing_wallet(*w);
    auto invite = from_op(kc::pairing::open_invite_text(pw, *checked));
    if (!invite) co_return std::unexpected(invite.error());
    co_return preview_of(*invite);
}

BodyResult<b::calls::DodiVoviru_pairing_accept> Body<b::calls::DodiVoviru_pairing_accept>::run(
    WalletArg w, b::Text link, b::Text name, bool reply_by_hand, b::ContactRelayMode mode,
    b::PairingClass pairing_class) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "pairing_accept"));
    // A link that is too long is refused before the contact session is made, so this failure does
    // not depend on the relay mode.
    auto checked = ac::check_text_len(std::move(link), ac::kLinkLimit, "link");
    if (!checked) co_return std::unexpected(checked.error());
    auto ctx = boundary::contact_session(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    const auto pw = ac::pairing_wallet(*w);
    // Only an online wallet posts the reply; otherwise it goes by hand.
    const bool no_post = reply_by_hand || mode != b::ContactRelayMode::online;
    // no_post covers two cases. With reply_by_hand false and the mode offline it is true, and the
    // warning below is logged. With reply_by_hand true it is true in every mode, and no warning
    // follows because nothing was refused.
    auto accepting = kc::pairing::pairing_accept(pw, *ctx, std::move(*checked), std::move(name), no_post,
                                                 pairing_class == b::PairingClass::privatePairing);
    auto answered = from_op(co_await std::move(accepting));
    if (!answered) co_return std::unexpected(answered.error());
    // Reached only after the acceptance has succeeded. The unposted reply is logged but does not
    // fail the call. The text for a switched-off relay covers each mode that is neither online nor
    // offline.
    if (!reply_by_hand && mode != b::ContactRelayMode::online) {
        // The reply was asked to go by the relay, which the mode refused.
        wallet::log_event(
            store::LogLevel::Warn, "korvo_ffi::contact", "pairing reply not posted",
            {{"error", mode == b::ContactRelayMode::offline ? "the wallet is offline" : "murabox is switched off"}});
    }
    // The reply link goes back whether or not it was posted, and posted tells which. The
    // application can then offer the link by hand when the relay did not carry it.
    co_return b::PairingAnswer{answered->contact_id, answered->reply_link, answered->posted};
}

BodyResult<b::calls::DodiVoviru_pairing_cancel> Body<b::calls::DodiVoviru_pairing_cancel>::run(WalletArg w,
                                                                                               b::Text contact_id) {
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    // The list decides what may be cancelled and also supplies the pairing id, which the caller's
    // contact id alone does not give. An id that parses but is not listed ends as pairingNotFound.
    auto listed = co_await pending(*w);
    if (!listed) co_return std::unexpected(listed.error());
    // The iterator points into *listed, so the list must stay alive and unchanged until the ids
    // have been copied into the step below.
    const auto it = std::find_if(listed->begin(), listed->end(),
                                 [&](const auto& p) { return kc::pairing::same_id(p.contact_id, *id); });
    // Completed contacts and private pairings are never in the list.
    if (it == listed->end())
        co_return std::unexpected(boundary::wallet_error_static(Kind::pairingNotFound, "no such pairing in progress"));
    // The environment that pending used ended with its coroutine, so the writing step opens its
    // own.
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    // Both ids are captured by value, which frees the step from the list. There is nothing to
    // return, so monostate stands for success. The true marks the step that changes the store,
    // unlike the reading steps.
    auto step = ac::store_step<std::monostate>(
        *env, true,
        [pairing = it->pairing_id, contact = it->contact_id](store::StoreTx& tx) -> ac::StepResult<std::monostate> {
            // A failed removal is returned as the step's error, so the log line and the successful
            // answer below are not reached.
            if (auto a = kc::pairing::abandon_pairing(tx, pairing, contact); !a)
                return std::unexpected(wallet::ContactStepError(std::move(a.error())));
            return std::monostate{};
        });
    auto removed = mapped(co_await std::move(step));
    if (!removed) co_return std::unexpected(removed.error());
    // Written only after the step has succeeded. The line carries neither the contact's id nor its
    // name.
    wallet::log_event(store::LogLevel::Info, "korvo_ffi::contact", "pairing removed");
    co_return b::Unit{};
}

BodyResult<b::calls::DodiVoviru_pairings_pending> Body<b::calls::DodiVoviru_pairings_pending>::run(WalletArg w) {
    // The order of the stored list is kept. With nothing in progress the answer is an empty list,
    // not an error.
    auto listed = co_await pending(*w);
    if (!listed) co_return std::unexpected(listed.error());
    std::vector<b::PendingPairingView> out;
    out.reserve(listed->size());
    for (const auto& p : *listed) {
        b::PendingPairingView v;
        // Despite the field's name this is the contact id, not p.pairing_id. pairing_cancel looks
        // its argument up among the contact ids, so the text given out here is the one it accepts.
        v.pairing_id = ac::contact_id_text(p.contact_id);
        // Only the Inviter role gives true; any other role reads as an invitation from the other
        // side.
        v.invited_by_us = p.role == store::PairingRole::Inviter;
        v.name = p.name;
        v.label = p.label;
        v.created_at = ac::millis(p.created_at);
        v.expires_at = ac::millis(p.expires_at);
        // Host and port are joined by a colon, so a host "h" with port 443 shows as "h:443".
        v.relay = p.host + ":" + std::to_string(p.port);
        out.push_back(std::move(v));
    }
    co_return out;
}

BodyResult<b::calls::DodiVoviru_private_pairings> Body<b::calls::DodiVoviru_private_pairings>::run(WalletArg w) {
    auto env = ac::open_env(*w);
    if (!env) co_return std::unexpected(env.error());
    // The time is read once, before the step, and captured by value, so all rows of one answer are
    // judged against the same moment.
    const auto now = (*env)->clock->now();
    auto step = ac::store_step<std::vector<kc::reads::ContactView>>(
        *env, false, [now](store::StoreTx& tx) { return lift(kc::reads::read_private_pairings(tx, now)); });
    auto listed = mapped(co_await std::move(step));
    if (!listed) co_return std::unexpected(listed.error());
    co_return ac::contact_views_from(*listed);
}

// ---------------------------------------------------------------- links, words, cards

BodyResult<b::calls::DodiVoviru_pairing_enter_link> Body<b::calls::DodiVoviru_pairing_enter_link>::run(
    WalletArg w, b::Text link, b::ContactRelayMode mode) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "pairing_enter_link"));
    auto checked = ac::check_text_len(std::move(link), ac::kLinkLimit, "link");
    if (!checked) co_return std::unexpected(checked.error());
    auto ctx = boundary::contact_session(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    const auto pw = ac::pairing_wallet(*w);
    // One entry point takes both reply and confirm links. The pairing call works out which kind it
    // was given and reports what came of it through the outcome, not through an error.
    auto entering = kc::pairing::pairing_enter_link(pw, *ctx, std::move(*checked));
    auto entered = from_op(co_await std::move(entering));
    if (!entered) co_return std::unexpected(entered.error());
    using O = kc::pairing::LinkResult::Outcome;
    // Starts from its defaults, and each case fills only what its outcome has. An ignored link
    // thus goes back with no contact id or link set here.
    b::PairingLinkResult out;
    // first is the contact id in both cases that read it. second is read only for Confirm, where
    // it is the link the user has to pass on; Paired needs no further link.
    switch (entered->outcome) {
        case O::Confirm:
            out.outcome = b::PairingLinkOutcome::confirm;
            out.contact_id = entered->first;
            out.link = entered->second;
            break;
        case O::Paired:
            out.outcome = b::PairingLinkOutcome::paired;
            out.contact_id = entered->first;
            break;
        case O::Ignored: out.outcome = b::PairingLinkOutcome::ignored; break;
    }
    co_return out;
}

BodyResult<b::calls::DodiVoviru_pairing_find_words> Body<b::calls::DodiVoviru_pairing_find_words>::run(
    WalletArg w, b::List<b::Text> words, b::ContactRelayMode mode, b::List<b::Text> meeting_relays) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "pairing_find_words"));
    // The count is tested first, so the scan never runs over more than kMaxPairingWords entries.
    // The link limit serves as a coarse bound for a single word. An empty list passes and is left
    // to the search.
    if (words.size() > ac::kMaxPairingWords ||
        std::any_of(words.begin(), words.end(), [](const auto& word) { return word.size() > ac::kLinkLimit; }))
        co_return std::unexpected(
            boundary::wallet_error_static(Kind::invalidPairingWords, "too many or too long pairing words"));
    // Words are looked up at a meeting relay, so this call takes the same context as an invitation
    // offered under words, not the plain contact session used for links.
    auto ctx = boundary::contact_relay_for(*w, mode, meeting_relays);
    if (!ctx) co_return std::unexpected(ctx.error());
    // Neither the search nor the opening reads wallet data but its network.
    const auto pw = ac::pairing_wallet(*w);
    auto finding = kc::pairing::pairing_find_words(pw, *ctx, std::move(words));
    auto link = from_op(co_await std::move(finding));
    if (!link) co_return std::unexpected(link.error());
    // What the search returns is opened just as a pasted link is. If it does not open, the call
    // fails and the link is not handed out.
    auto invite = from_op(kc::pairing::open_invite_text(pw, *link));
    if (!invite) co_return std::unexpected(invite.error());
    // Finding does not accept. The link goes back beside the preview because pairing_accept is a
    // separate call and takes a link.
    co_return b::FoundInvite{*link, preview_of(*invite)};
}

BodyResult<b::calls::DodiVoviru_pairing_sas> Body<b::calls::DodiVoviru_pairing_sas>::run(WalletArg w,
                                                                                         b::Text contact_id,
                                                                                         b::SasDecision decision,
                                                                                         b::ContactRelayMode mode) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "pairing_sas"));
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    // Both contexts are obtained before anything is posted or recorded. If either is refused, the
    // verdict has been neither told nor stored, and the call can be repeated.
    auto ctx = boundary::contact_session(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    auto mail = boundary::contacts_context(*w, mode);
    if (!mail) co_return std::unexpected(mail.error());
    const auto exchange = ac::exchange(*w);
    // The other side hears the verdict through the contact's own mailbox,
    // whichever way the two paired: a mismatch before the contact goes, a
    // match once it is recorded. Its wallet verifies the pairing only when
    // both said the words match, and removes it when this side says not.
    if (decision == b::SasDecision::mismatch) {
        // The notice must go first, because recording a mismatch removes the contact whose mailbox
        // it needs. No result of the notice is examined, so one that was not delivered does not
        // hold up the recording.
        auto telling = wc::post_words_notice(*mail, *exchange, *id, false);
        co_await std::move(telling);
    }
    const auto pw = ac::pairing_wallet(*w);
    // The decision is carried over by number, so both SasDecision enumerations must keep the same
    // values.
    const auto d = static_cast<kc::pairing::SasDecision>(static_cast<std::uint8_t>(decision));
    auto recording = kc::pairing::pairing_sas(pw, *ctx, *id, d);
    auto recorded = from_op(co_await std::move(recording));
    // Traced by decision: a mismatch was told above and returns here, so it is told once. A match
    // goes on only if recording succeeded. Any other decision returns without a notice at all.
    if (!recorded || decision != b::SasDecision::match) co_return recorded;
    auto telling = wc::post_words_notice(*mail, *exchange, *id, true);
    co_await std::move(telling);
    // The answer is the outcome of the recording alone; the match notice does not alter it.
    co_return recorded;
}

BodyResult<b::calls::DodiVoviru_pairing_scan_card> Body<b::calls::DodiVoviru_pairing_scan_card>::run(
    WalletArg w, b::Text contact_id, b::Text card, b::ContactRelayMode mode) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "pairing_scan_card"));
    auto id = ac::parse_contact_id(contact_id);
    if (!id) co_return std::unexpected(id.error());
    // A card is held to the same limit as a link, and a card that is too long is reported under
    // the word "link".
    auto checked = ac::check_text_len(std::move(card), ac::kLinkLimit, "link");
    if (!checked) co_return std::unexpected(checked.error());
    auto ctx = boundary::contact_session(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    const auto pw = ac::pairing_wallet(*w);
    auto scanning = kc::pairing::pairing_scan_card(pw, *ctx, *id, std::move(*checked));
    auto paired = from_op(co_await std::move(scanning));
    if (!paired) co_return std::unexpected(paired.error());
    // The view with the mailbox the pairing stored.
    auto env = ac::open_env(*w);
    // The pairing has already succeeded by now. An error from here on means that the contact's
    // view could not be read, not that the pairing was refused.
    if (!env) co_return std::unexpected(env.error());
    const auto now = (*env)->clock->now();
    // The id and the time are copied into the step. The time is read after the pairing, so the
    // view describes the contact as it stands once paired.
    auto step = ac::store_step<kc::reads::ContactView>(
        *env, false, [id = *id, now](store::StoreTx& tx) { return lift(kc::reads::read_contact_view(tx, id, now)); });
    auto view = mapped(co_await std::move(step));
    if (!view) co_return std::unexpected(view.error());
    co_return ac::contact_view_from(*view);
}

BodyResult<b::calls::DodiVoviru_pairing_show_card> Body<b::calls::DodiVoviru_pairing_show_card>::run(
    WalletArg w, b::Text name, b::ContactKind kind, b::ContactRelayMode mode, b::Opt<b::Text> home_relay) {
    wallet::SpanGuard span(wallet::operation_span(w->wallet(), "pairing_show_card"));
    // Same order as in pairing_invite: the relay text is judged before a contact session is made.
    if (auto h = check_home_relay(home_relay); !h) co_return std::unexpected(h.error());
    auto ctx = boundary::contact_session(*w, mode);
    if (!ctx) co_return std::unexpected(ctx.error());
    const auto pw = ac::pairing_wallet(*w);
    // The kind is passed as its bare number, so the values of b::ContactKind are part of the
    // agreement with the pairing module.
    auto showing = kc::pairing::pairing_show_card(pw, *ctx, std::move(name), static_cast<std::uint8_t>(kind),
                                                  std::move(home_relay));
    auto shown = from_op(co_await std::move(showing));
    if (!shown) co_return std::unexpected(shown.error());
    // The id leaves as text, the form that the calls taking a contact id parse again.
    co_return b::PairingCard{ac::contact_id_text(shown->contact_id), shown->link};
}

}  // namespace korvo::ffi::glue
