/*
 * Runs a collection round over the contacts' relay mailboxes and takes in the messages found
 * there. contacts_collect_only holds the wallet's collection lock while it tidies stored state,
 * picks a window of mailboxes grouped by relay, drains up to four relays at once and then delivers
 * the outbox. Each text from those drains goes through intake, which drops repeats by their digest
 * and gives the rest to contact_path to open, check and dispatch. The drains share a lock, so one
 * message is taken at a time, while each relay has a RoundContext of its own. Store work runs in
 * run_step closures.
 */
#include "korvo/wallet_contacts/collect.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "korvo/contact/card_updates.hpp"
#include "korvo/contact/contact_rules.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/keycheck_ops.hpp"
#include "korvo/contact/pairing_reads.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/wallet/contact_collect.hpp"
#include "korvo/wallet/contact_edits.hpp"
#include "korvo/wallet_contacts/messages.hpp"
#include "log.hpp"

namespace korvo::wallet_contacts {

namespace sc = store::contacts;
namespace dt = wallet::db_tasks;
namespace sk = store::settings_keys;
using K = ContactsErrorKind;
using detail::kCollect;
using wallet::ContactStepError;
using wallet::WalletEventKind;

namespace collect {

namespace {

/// A contact read for the intake, with the keys its mailbox of this kind
/// was derived from.
struct IntakeContact {
    sc::ContactRecord contact;
    // Equals contact.box_salt unless a Previous mailbox has an older salt set aside. The slot keys
    // are derived from this value, so using box_salt directly would fail for mailboxes that moved
    // in place.
    std::array<std::uint8_t, 16> salt{};
    contact::contacts::PrivateKeysReading secrets;  // a private pairing's keys
};

// Reads a JSON object such as {"salt": "<32 hex digits>"} from the contact's setting and returns
// its 16 bytes. Every obstacle gives none: a failed read, a missing setting, text that is not
// JSON, a wrong type or a wrong length. The callers then fall back to the contact's current salt.
std::optional<std::array<std::uint8_t, 16>> old_salt(store::StoreTx& s, const store::ContactId& id) {
    auto v = s.get_setting(std::string(sk::kContactOldSalt) + id_text(id));
    if (!v || !*v) return std::nullopt;
    // With exceptions turned off, bad text gives a discarded value, which the next line tests for.
    auto doc = nlohmann::json::parse(**v, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto f = doc.find("salt");
    if (f == doc.end() || !f->is_string()) return std::nullopt;
    auto bytes = crypto::from_hex(f->get<std::string>());
    if (!bytes || bytes->size() != 16) return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

/// A store failure met by the contact logic, as the store steps report it.
wallet::errors::WalletError store_failure(const contact::PairingError& e) {
    // A store error is passed on as it is. Any other pairing error is wrapped as a Corrupt store
    // error whose field carries the message, since WalletResult has no place for a PairingError.
    if (e.store) return wallet::errors::WalletError(*e.store);
    store::StoreError unknown;
    unknown.kind = store::StoreErrorKind::Corrupt;
    unknown.field = e.message();
    return wallet::errors::WalletError(std::move(unknown));
}

// Keeps contact_path from emitting SealedUnopenable again for the same contact. The list belongs
// to one relay's round, so a contact with mailboxes on two relays can be reported once for each.
bool reported(const RoundContext& round, const store::ContactId& id) {
    return std::find(round.unopenable.begin(), round.unopenable.end(), id) != round.unopenable.end();
}

/// The kinds a contact's pairing carries: a private pairing only notices
/// and payloads, any other contact everything but payloads.
bool kind_carried(const sc::ContactRecord& c, contact::MessageType type) {
    const bool private_pairing = c.slot >= sc::kSlotLimit;
    if (private_pairing) return type == contact::MessageType::Exchange || type == contact::MessageType::Extended;
    return type != contact::MessageType::Extended;
}

// Acknowledge means the message is finished with, whether it was used or dropped: intake marks it
// as seen and returns true. Keep makes intake return false without marking it, so it can be taken
// again.
enum class Verdict : std::uint8_t { Acknowledge, Keep };

/// Whether a message of this kind may bring the sender's card along: the
/// pairing steps and the key checks do; slates, notices and payloads not.
bool carries_card(ContactMessageKind kind) noexcept {
    return kind == ContactMessageKind::PairingReply || kind == ContactMessageKind::PairingConfirm ||
           kind == ContactMessageKind::KeyCheck || kind == ContactMessageKind::KeyCheckAnswer;
}

// Takes one envelope through its checks: find the contact, open with the keys of the mailbox it
// came from, check signer, kind and send time, then act on the content. A message that is at fault
// is dropped as Acknowledge. An error is returned when this wallet could not do its part, and
// intake then keeps the message. `round` and `entry` are references held across suspensions, so
// their owner must outlive the call.
asio::awaitable<Result<Verdict>> contact_path(const ContactsWallet& w, RoundContext& round, const MailboxEntry& entry,
                                              crypto::Bytes bytes) {
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));
    auto reading =
        run_step(*env, [entry](const wallet::WalletEnv& e) -> dt::WalletResult<std::optional<IntakeContact>> {
            return wallet::in_store_transaction(
                e, false, [&](store::StoreTx& s) -> dt::WalletResult<std::optional<IntakeContact>> {
                    auto c = sc::get_contact(s, entry.contact);
                    if (!c) return std::unexpected(wallet::errors::WalletError(std::move(c.error())));
                    // A contact deleted since the plan was made, or one without a card, has no
                    // signing key to check against; the empty result ends in Acknowledge.
                    if (!*c || !(*c)->card) return std::optional<IntakeContact>{};
                    auto secrets = contact::contacts::load_private_keys(s, **c);
                    if (!secrets) return std::unexpected(store_failure(secrets.error()));
                    IntakeContact out{std::move(**c), {}, std::move(*secrets)};
                    out.salt = out.contact.box_salt;
                    // A mailbox that moved to another relay keeps its salt; one
                    // moved in place got a new salt and kept the old one aside.
                    if (entry.kind == BoxKind::Previous) out.salt = old_salt(s, entry.contact).value_or(out.salt);
                    return std::optional<IntakeContact>(std::move(out));
                });
        });
    auto found = co_await std::move(reading);
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (!*found) co_return Verdict::Acknowledge;
    const sc::ContactRecord& c = (*found)->contact;
    const std::uint8_t chain = w.chain();

    auto header = contact::envelope::parse_header(bytes, chain);
    if (!header) {
        detail::debug(kCollect, "undecodable envelope in a contact mailbox dropped");
        co_return Verdict::Acknowledge;
    }
    // A private pairing's envelopes open with its own slot keys under its channel key.
    const auto& secrets = (*found)->secrets;
    const bool private_pairing = c.slot >= sc::kSlotLimit;
    auto private_failed = []() {
        detail::warn(kCollect, "envelope for a private pairing whose secrets do not open dropped");
        return Verdict::Acknowledge;
    };
    // Must precede the opening below, which dereferences both the keys and their fourth member for
    // a private pairing.
    if (private_pairing && (!secrets.keys || !secrets.keys->fourth)) co_return private_failed();
    auto slot = contact::pairing::slot_mailbox(*keys, c.account, c.slot, (*found)->salt,
                                               secrets.keys ? &*secrets.keys : nullptr);
    // A slot that cannot be derived is no fault of the message, so it becomes an error and the
    // message is kept.
    if (!slot) co_return std::unexpected(ContactsError(slot.error()));
    auto opened = private_pairing ? contact::envelope::open_private_from_contact(
                                        *header, slot->encryption, contact::contacts::copy_key(*secrets.keys->fourth),
                                        c.card->sig_key)
                                  : contact::envelope::open_from_contact(*header, slot->encryption, c.card->sig_key);
    // A private pairing that cannot open its envelope gets a warning in the log and no
    // SealedUnopenable event; other kinds of failure go on to the switch below.
    if (!opened && private_pairing && opened.error().kind == contact::ContactErrorKind::CannotOpen)
        co_return private_failed();
    if (!opened) {
        // Whatever the reason, the envelope is dropped after the switch. Only CannotOpen is told
        // to the user interface through an event, while a changed key or a malformed envelope is
        // merely logged.
        switch (opened.error().kind) {
            case contact::ContactErrorKind::CannotOpen:
                detail::debug(kCollect, "envelope in a contact mailbox did not open");
                if (!reported(round, c.id)) {
                    round.unopenable.push_back(c.id);
                    w.emit(contact_event(WalletEventKind::SealedUnopenable, c.id));
                }
                break;
            case contact::ContactErrorKind::KeyChanged:
                detail::info(kCollect, "envelope signed by another key dropped");
                break;
            default: detail::debug(kCollect, "malformed envelope in a contact mailbox dropped"); break;
        }
        co_return Verdict::Acknowledge;
    }
    if (!opened->signer) {
        detail::debug(kCollect, "anonymous envelope in a contact mailbox dropped");
        co_return Verdict::Acknowledge;
    }
    // The kind is known only once the envelope is open, so this test cannot be moved ahead of the
    // opening.
    if (!kind_carried(c, opened->type)) {
        detail::warn(kCollect, "message of a kind its pairing does not carry dropped");
        co_return Verdict::Acknowledge;
    }

    // Send times: a day ahead at most, thirty days old at most; once a
    // contact stamped one envelope its unstamped ones are refused. An
    // unstamped envelope from a pairing older than the seen-hash memory
    // could be a replay of one whose hash was forgotten: refused as well.
    const store::Timestamp now = w.now();
    std::optional<std::int64_t> send_time;
    if (opened->stamp) {
        // The stamp is unsigned and the check takes a signed number. A stamp of 2^63 would turn
        // negative in a plain cast and look very old; it is held at the largest signed value
        // instead and stays far in the future.
        send_time = *opened->stamp > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                        ? std::numeric_limits<std::int64_t>::max()
                        : static_cast<std::int64_t>(*opened->stamp);
    } else if (now.secs - c.created_at.secs >= dt::kSeenKeptFor) {
        detail::debug(kCollect, "envelope without a send time dropped");
        co_return Verdict::Acknowledge;
    }
    auto stamping =
        run_step(*env,
                 [id = c.id, send_time, secs = now.secs,
                  type = opened->type](const wallet::WalletEnv& e) -> dt::ContactResult<bool> {
                     // The check runs in a write transaction, since what it learns about the
                     // contact's stamping has to be remembered for later envelopes.
                     return wallet::in_store_transaction(e, true, [&](store::StoreTx& s) -> dt::ContactResult<bool> {
                         auto r = contact::reads::check_envelope_stamp(s, id, send_time, secs, type);
                         if (!r) return std::unexpected(ContactStepError(r.error()));
                         return *r;
                     });
                 });
    auto fresh = co_await std::move(stamping);
    if (!fresh) co_return std::unexpected(std::move(fresh.error()));
    // A refused send time ends the message here, before the salt marker, the sealed note or the
    // contact's card are touched.
    if (!*fresh) co_return Verdict::Acknowledge;

    // Only a message that opened under the current salt proves the contact
    // moved to the new mailboxes: then the previous salt is no longer needed.
    if (entry.kind == BoxKind::Current) {
        auto dropping =
            run_step(*env, [id = c.id](const wallet::WalletEnv& e) { return dt::drop_old_salt_marker(e, id); });
        auto dropped = co_await std::move(dropping);
        if (!dropped) co_return std::unexpected(std::move(dropped.error()));
    }
    auto noting = run_step(*env, [id = c.id](const wallet::WalletEnv& e) { return dt::note_contact_sealed(e, id); });
    auto noted = co_await std::move(noting);
    if (!noted) co_return std::unexpected(std::move(noted.error()));

    auto message = message_of(*opened);
    if (message.kind == ContactMessageKind::Card) {
        auto card = contact::card::decode_card(message.payload, chain);
        if (!card) {
            detail::debug(kCollect, "card update that does not read dropped");
            co_return Verdict::Acknowledge;
        }
        // This is the one path that passes the round's relays along, which is what allows a card
        // to move the contact to another mailbox.
        auto applying = take_card_update(w, c, std::move(*card), round.move_relays);
        auto applied = co_await std::move(applying);
        if (!applied) co_return std::unexpected(std::move(applied.error()));
        co_return Verdict::Acknowledge;
    }
    // The card goes in before the message it came with, so the handler finds the contact as the
    // card left it. With std::nullopt for the relays, such a card cannot move the mailbox.
    if (opened->sender_card && carries_card(message.kind)) {
        auto applying = take_card_update(w, c, std::move(*opened->sender_card), std::nullopt);
        auto applied = co_await std::move(applying);
        if (!applied) co_return std::unexpected(std::move(applied.error()));
    }
    // The handler gets the id and not `c`: that copy was read before the steps above changed the
    // stored contact and may be out of date.
    auto handling = handle_contact_message(w, c.id, std::move(message), std::move(bytes));
    auto handled = co_await std::move(handling);
    if (!handled) co_return std::unexpected(std::move(handled.error()));
    co_return *handled == Handled::Keep ? Verdict::Keep : Verdict::Acknowledge;
}

}  // namespace

/// A newer card from a contact: applied within its limits in one write
/// transaction; "contact updated" and `contactUpdated` when it changed the
/// contact. `relays` only for a card that came in a card message: a card
/// attached to another message never moves the contact to another mailbox.
/// A card not signed by the contact's key changes nothing.
asio::awaitable<Result<void>> take_card_update(const ContactsWallet& w, const sc::ContactRecord& c,
                                               contact::ContactCard card,
                                               std::optional<std::vector<transport::RelayEndpoint>> relays) {
    // The card's signing key must equal the one already stored for this contact, so a contact
    // cannot replace that key through a card update. A mismatch is a success without effect, and
    // the caller goes on to acknowledge the message.
    if (!c.card || !crypto::equal_ct(card.fields.signature_key, c.card->sig_key)) {
        detail::debug(kCollect, "card update that does not read dropped");
        co_return Result<void>{};
    }
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));
    contact::collect::CardUpdate update{c.id, std::move(card), std::move(relays)};
    // The update and the keys are moved or copied into the closure, which then depends on nothing
    // in this coroutine's frame.
    auto applying = run_step(
        *env, [update = std::move(update), keys = *keys](const wallet::WalletEnv& e) -> dt::ContactResult<bool> {
            const auto now = e.clock->now();
            return wallet::in_store_transaction(e, true, [&](store::StoreTx& s) -> dt::ContactResult<bool> {
                auto r = e.random->with([&](crypto::RandomSource& random) {
                    return contact::collect::apply_card_update(s, random, keys, update, now.secs);
                });
                if (!r) return std::unexpected(ContactStepError(r.error()));
                return *r;
            });
        });
    auto changed = co_await std::move(applying);
    if (!changed) co_return std::unexpected(std::move(changed.error()));
    // The event follows the finished transaction, so a listener that reads the contact at once
    // sees the new card. A card that changed nothing is not announced.
    if (*changed) {
        detail::info(kCollect, "contact updated");
        w.emit(contact_event(WalletEventKind::ContactUpdated, c.id));
    }
    co_return Result<void>{};
}

// The handler for one drained text; `index` is the mailbox's position in the list given to the
// drain. True says the message is done with, false that it should be kept. Errors do not leave
// this function: they are logged and answered with false, so one bad message does not end the
// drain.
asio::awaitable<bool> intake(const ContactsWallet& w, RoundContext& round, std::size_t index, std::string text) {
    // Counts every text handed over, including those dropped below, and stays at the largest value
    // instead of wrapping to 0.
    if (round.messages != std::numeric_limits<std::uint64_t>::max()) ++round.messages;
    if (index >= round.entries.size()) co_return true;
    if (!contact::envelope::armor_start(text)) {
        detail::debug(kCollect, "plain payload in a pairing or contact mailbox dropped");
        co_return true;
    }
    auto bytes = contact::envelope::unarmor(text);
    if (!bytes) co_return true;
    // Computed before contact_path takes `bytes` over, because the same digest is needed again for
    // the mark at the end.
    const auto digest = contact::collect::envelope_digest(*bytes);
    auto env = w.env();
    if (!env) {
        detail::warn(kCollect, "mailbox message kept for later", {{"error", env.error().message()}});
        co_return false;
    }
    auto checking = run_step(*env, [digest](const wallet::WalletEnv& e) { return dt::read_contact_seen(e, digest); });
    auto seen = co_await std::move(checking);
    if (!seen) {
        detail::warn(kCollect, "mailbox message kept for later", {{"error", seen.error().message()}});
        co_return false;
    }
    // A repeat is acknowledged without being opened again, so its effects do not happen twice.
    if (*seen) co_return true;
    auto routing = contact_path(w, round, round.entries[index], std::move(*bytes));
    auto verdict = co_await std::move(routing);
    if (!verdict) {
        detail::warn(kCollect, "mailbox message kept for later", {{"error", verdict.error().message()}});
        co_return false;
    }
    if (*verdict == Verdict::Keep) co_return false;
    // The mark comes last. Set before the handling, it would make a message whose handling failed
    // look finished the next time, and its content would be lost. If the mark itself fails, false
    // is returned although the message was handled.
    auto marking = run_step(*env, [digest](const wallet::WalletEnv& e) { return dt::mark_contact_seen(e, digest); });
    auto marked = co_await std::move(marking);
    if (!marked) {
        detail::warn(kCollect, "mailbox message kept for later", {{"error", marked.error().message()}});
        co_return false;
    }
    co_return true;
}

}  // namespace collect

namespace {

/// At most this many relays are drained at once in a collection run.
constexpr std::size_t kParallelDrains = 4;

/// A state of the contacts' mailbox drains, the relay's invoices drain; with
/// no state, the internal event that tells why the drain was lost.
wallet::WalletEvent invoices_drain_event(std::optional<wallet::ConnectionState> state) {
    wallet::WalletEvent e;
    e.kind = wallet::WalletEventKind::Transport;
    if (!state) e.kind = wallet::InternalEvent::TransportFailed;
    e.transport = "murabox";
    e.transport_state = state;
    e.transport_connection = wallet::TransportConnection::InvoicesDrain;
    return e;
}

/// One mailbox the plan may drain.
struct Candidate {
    collect::MailboxEntry entry;
    // This exact text is also the key for the backoff table and for the plan, so two spellings of
    // one relay count as two relays.
    std::string relay;  // as the contact's mailbox row names it
};

// `entries` and `boxes` run in parallel: boxes[i] is the identity that drains the mailbox
// described by entries[i]. A drain reports a message by its box number and intake looks up the
// entry by it, so the two must grow together and never be reordered or filtered alone.
struct RelayGroup {
    transport::RelayEndpoint endpoint;
    std::vector<collect::MailboxEntry> entries;
    std::vector<transport::RelayIdentity> boxes;
};

/// The round's plan: relay text to its group, in ascending byte order.
using Plan = std::map<std::string, RelayGroup>;

/// Every contact mailbox this wallet watches, in contact creation order:
/// the current one, then the previous one while it is still watched.
dt::WalletResult<std::vector<Candidate>> candidates(store::StoreTx& s, const store::Timestamp& now,
                                                    const std::optional<std::vector<store::ContactId>>& only) {
    auto contacts = sc::list_readable_contacts(s);
    if (!contacts) return std::unexpected(wallet::errors::WalletError(std::move(contacts.error())));
    std::vector<Candidate> out;
    auto add = [&](const sc::ContactRecord& c) -> dt::WalletResult<void> {
        // A contact in KeysChanged is still watched, along with the paired ones. Pending contacts
        // are passed over: their mailboxes are drained by collect_pairing_mail.
        if (!contact::contacts::is_paired_with_card(c) && c.state != store::ContactState::KeysChanged) return {};
        if (!c.card) return {};
        auto boxes = sc::get_contact_mailboxes(s, c.id);
        if (!boxes) return std::unexpected(wallet::errors::WalletError(std::move(boxes.error())));
        if (!*boxes) return {};
        out.push_back({{collect::BoxKind::Current, c.id}, (*boxes)->home_relay});
        // `until` is exclusive: at that very second the previous mailbox is no longer drained.
        if ((*boxes)->previous && now < (*boxes)->previous->until)
            out.push_back({{collect::BoxKind::Previous, c.id}, (*boxes)->previous->relay});
        return {};
    };
    // Named contacts come in the caller's order, not in the order of the contact list, and an id
    // that matches no readable contact adds nothing.
    if (only) {
        for (const auto& id : *only)
            for (const auto& c : *contacts)
                if (c.id == id) {
                    if (auto r = add(c); !r) return std::unexpected(r.error());
                }
    } else {
        for (const auto& c : *contacts)
            if (auto r = add(c); !r) return std::unexpected(r.error());
    }
    return out;
}

}  // namespace

// One collection run, in a fixed order: settle and tidy the stored state, plan, drain, record how
// each relay did, apply key checks, deliver the outbox. A failed store step ends the run with its
// error, though earlier steps have taken effect and their events are out. Failures of pairing
// mail, of single relays and of the outbox are logged and the run goes on. With `only`, the run is
// limited to the mailboxes of the named contacts, but the housekeeping and the outbox still cover
// the whole wallet.
asio::awaitable<Result<ContactCollectReport>> contacts_collect_only(const ContactsContext& ctx, const ContactsWallet& w,
                                                                    CollectTrigger trigger,
                                                                    std::optional<std::vector<store::ContactId>> only) {
    if (!ctx.relay || ctx.relay_network != w.relay_network())
        co_return std::unexpected(ContactsError(K::NetworkMismatch));
    if (auto on = ctx.require_online(); !on) co_return std::unexpected(std::move(on.error()));
    auto acquiring = w.collection_lock().acquire();
    // The guard lives until the coroutine ends, so a second run waits here and starts only when
    // this one is finished.
    auto guard = co_await std::move(acquiring);
    auto env = w.env();
    if (!env) co_return std::unexpected(std::move(env.error()));
    auto keys = w.keys();
    if (!keys) co_return std::unexpected(std::move(keys.error()));
    ContactCollectReport report;
    // Each relay is listed once, even when both the pairing mail and the contacts' drains fail to
    // reach it.
    auto unreachable = [&report](const std::string& relay_text) {
        auto& list = report.unreachable_relays;
        if (std::find(list.begin(), list.end(), relay_text) == list.end()) list.push_back(relay_text);
    };
    // Every relay drain of this run ends by then.
    const std::int64_t run_end = w.now().secs + ctx.run_limit.count();

    // Runs started by opening or pulling forget earlier relay failures, so relays that were
    // backing off are tried at once. The same flag goes to outbox::deliver_due at the end.
    const bool reset = trigger == CollectTrigger::Open || trigger == CollectTrigger::Pull;
    if (reset) {
        auto resetting = run_step(*env, [](const wallet::WalletEnv& e) { return dt::reset_relay_backoff(e); });
        auto done = co_await std::move(resetting);
        if (!done) co_return std::unexpected(std::move(done.error()));
    }

    // Pairings that can no longer complete, an hour past their deadline.
    auto settling = run_step(
        *env, [](const wallet::WalletEnv& e) -> dt::ContactResult<std::vector<contact::pairing::SettledPairing>> {
            const auto now = e.clock->now();
            return wallet::in_store_transaction(
                e, true, [&](store::StoreTx& s) -> dt::ContactResult<std::vector<contact::pairing::SettledPairing>> {
                    auto r = contact::pairing::sweep_pairings(s, now.secs);
                    if (!r) return std::unexpected(ContactStepError(r.error()));
                    return std::move(*r);
                });
        });
    auto settled = co_await std::move(settling);
    if (!settled) co_return std::unexpected(std::move(settled.error()));
    // The pairings are already settled in the store at this point; the loop tells of them twice,
    // as events and in the report.
    for (const auto& p : *settled) {
        detail::info(kCollect, "pairing ended unfinished", {{"reason", std::to_string(p.cause)}});
        auto e = contact_event(WalletEventKind::PairingFailed, p.contact_id);
        e.pairing_failure = p.cause;
        w.emit(std::move(e));
        report.failed_pairings.push_back({id_text(p.contact_id), p.cause});
    }

    // The pairings in progress drain their own mailboxes (one each). The
    // pairing steps take the wallet's contact lock, which this run holds:
    // they are given a lock of their own.
    if (!only) {
        auto pw = w.pairing();
        if (!pw) co_return std::unexpected(std::move(pw.error()));
        pw->contacts_lock = std::make_shared<wallet::AsyncLock>();
        auto pairing_ctx = ctx.pairing();
        auto draining = contact::pairing::collect_pairing_mail(*pw, pairing_ctx, run_end);
        auto taken = co_await std::move(draining);
        // Failure to collect pairing mail is only logged, so the contacts' mailboxes still get
        // their turn.
        if (taken) {
            report.pairings = taken->handled;
            for (const auto& f : taken->failed) report.failed_pairings.push_back({id_text(f.contact_id), f.cause});
            // A pairing mailbox that could not be drained is named as any
            // other relay that failed; the contacts' mailboxes are drained all
            // the same.
            for (const auto& relay_text : taken->failed_relays) {
                auto e = contact_event(WalletEventKind::HomeRelayUnreachable);
                e.relay = relay_text;
                w.emit(std::move(e));
                // These relays are reported but not entered in the backoff here; only the
                // contacts' drains below do that.
                unreachable(relay_text);
            }
        } else {
            detail::warn(kCollect, "pairing mailboxes not collected", {{"error", taken.error().message()}});
        }
    }

    // Key checks left unanswered past their day.
    auto sweeping = run_step(*env, [](const wallet::WalletEnv& e) -> dt::ContactResult<std::vector<store::ContactId>> {
        const auto now = e.clock->now();
        return wallet::in_store_transaction(e, true,
                                            [&](store::StoreTx& s) -> dt::ContactResult<std::vector<store::ContactId>> {
                                                auto r = contact::keycheck::sweep_unanswered(s, now);
                                                if (!r) return std::unexpected(ContactStepError(r.error()));
                                                return std::move(*r);
                                            });
    });
    auto unanswered = co_await std::move(sweeping);
    if (!unanswered) co_return std::unexpected(std::move(unanswered.error()));
    for (const auto& id : *unanswered) {
        detail::info(detail::kKeycheck, "key check unanswered");
        w.emit(contact_event(WalletEventKind::ContactKeysChanged, id));
    }
    // Duplicates a key check joined go once nothing of theirs waits to be sent.
    auto folding = run_step(*env, [](const wallet::WalletEnv& e) { return dt::sweep_contact_markers(e); });
    auto folded = co_await std::move(folding);
    if (!folded) co_return std::unexpected(std::move(folded.error()));

    auto pruning = outbox::prune(w);
    auto pruned = co_await std::move(pruning);
    if (!pruned) co_return std::unexpected(std::move(pruned.error()));
    if (*pruned) detail::debug(detail::kOutbox, "contact outbox pruned", {{"count", std::to_string(*pruned)}});
    // Together with the age test in contact_path: digests can be forgotten only because unstamped
    // envelopes from older pairings are refused there.
    auto forgetting = run_step(*env, [](const wallet::WalletEnv& e) { return dt::prune_contact_seen(e); });
    auto forgot = co_await std::move(forgetting);
    if (!forgot) co_return std::unexpected(std::move(forgot.error()));

    // Contacts paired in person leave the mailboxes their shown cards named.
    auto moving = run_step(
        *env, [keys = *keys, relays = ctx.relays](const wallet::WalletEnv& e) -> dt::ContactResult<std::uint64_t> {
            // This runs before the plan is made, so the plan already works with the mailboxes as
            // the move left them.
            const auto now = e.clock->now();
            return wallet::in_store_transaction(e, true, [&](store::StoreTx& s) -> dt::ContactResult<std::uint64_t> {
                auto r = e.random->with([&](crypto::RandomSource& random) {
                    return contact::contacts::move_inperson_mailboxes(s, random, keys, relays, now.secs);
                });
                if (!r) return std::unexpected(ContactStepError(r.error()));
                return *r;
            });
        });
    auto moved = co_await std::move(moving);
    if (!moved) co_return std::unexpected(std::move(moved.error()));
    if (*moved) detail::info(kCollect, "in-person mailboxes moved", {{"count", std::to_string(*moved)}});

    // The plan, in one write transaction: at most 50 mailboxes, rotated by
    // the cursor unless the caller named its contacts; relays that back off
    // are left out of this round (their turn comes again with the cursor).
    const store::Timestamp now = w.now();
    auto network = w.relay_network();
    auto planning = run_step(
        *env,
        [only, now, keys = *keys, network, relays = ctx.relays](const wallet::WalletEnv& e) -> dt::WalletResult<Plan> {
            // Everything the drains need is worked out in this one transaction, and no network
            // call happens inside it. `now` was read once outside, so the expiry of previous
            // mailboxes and the relay backoff are judged by the same instant.
            return wallet::in_store_transaction(e, true, [&](store::StoreTx& s) -> dt::WalletResult<Plan> {
                auto backoff = dt::load_backoff(s);
                if (!backoff) return std::unexpected(wallet::errors::WalletError(std::move(backoff.error())));
                auto list = candidates(s, now, only);
                if (!list) return std::unexpected(list.error());
                const std::size_t n = list->size();
                std::uint64_t cursor = 0;
                if (!only) {
                    auto text = s.get_setting(sk::kContactCursor);
                    if (!text) return std::unexpected(wallet::errors::WalletError(std::move(text.error())));
                    // A missing or unreadable cursor starts the rotation at 0.
                    cursor = dt::parse_optional_u64(std::move(*text)).value_or(0);
                }
                const auto win = dt::collect_window(n, 0, cursor);
                // A run for named contacts neither reads nor moves the cursor, so it does not
                // disturb the rotation of the ordinary runs.
                if (!only) {
                    if (auto r = s.set_setting(sk::kContactCursor, std::to_string(win.next_cursor)); !r)
                        return std::unexpected(wallet::errors::WalletError(std::move(r.error())));
                }
                Plan plan;
                for (std::size_t i = 0; i < win.budget; ++i) {
                    // The window wraps round the end of the list: with 120 candidates, a start of
                    // 100 and i = 30, the index is 130 % 120 = 10. An empty list depends on a
                    // budget of 0, as `% n` would otherwise divide by zero.
                    const Candidate& c = (*list)[(win.start + i) % n];
                    auto b = backoff->find(c.relay);
                    // A relay is tried again from the second next_try names. The mailbox passed
                    // over has still used up its place in the window.
                    if (b != backoff->end() && b->second.next_try > now.secs) continue;
                    auto record = sc::get_contact(s, c.entry.contact);
                    if (!record) return std::unexpected(wallet::errors::WalletError(std::move(record.error())));
                    if (!*record) continue;
                    std::array<std::uint8_t, 16> salt = (*record)->box_salt;
                    // The same choice of salt as in contact_path. The two must agree, or the
                    // mailbox would be drained under one key and its envelopes opened with
                    // another.
                    if (c.entry.kind == collect::BoxKind::Previous)
                        salt = collect::old_salt(s, c.entry.contact).value_or(salt);
                    auto slot = contact::pairing::mailbox_for_contact(s, keys, **record, salt);
                    if (!slot) {
                        // A store error gives up the whole plan; any other failure leaves out this
                        // mailbox alone, as do the tests that follow.
                        if (slot.error().store) return std::unexpected(collect::store_failure(slot.error()));
                        continue;
                    }
                    if (!*slot) continue;
                    const auto reach =
                        contact::relay::with_pairing_home(relays, (*record)->slot >= sc::kSlotLimit, c.relay);
                    auto endpoint = contact::relay::endpoint_for(c.relay, reach);
                    if (!endpoint) continue;
                    auto identity = contact::pairing::mailbox_identity(**slot, network, *endpoint);
                    if (!identity) continue;
                    // The group is created only after every test has passed, and the entry and its
                    // identity are added together, which keeps their positions equal.
                    auto& group = plan[c.relay];
                    group.endpoint = *endpoint;
                    group.entries.push_back(c.entry);
                    group.boxes.push_back(std::move(*identity));
                }
                return plan;
            });
        });
    auto plan = co_await std::move(planning);
    if (!plan) co_return std::unexpected(std::move(plan.error()));

    // The relays are drained side by side, a few at a time, so that a slow
    // relay holds up none of the others (each drain keeps its own deadline);
    // the messages they hand over are still taken one at a time. What each
    // drain ended with is recorded afterwards, in the plan's order.
    struct RelayDrain {
        std::string relay_text;
        transport::RelayEndpoint endpoint;
        std::vector<transport::RelayIdentity> boxes;
        collect::RoundContext round;
        // Empty while the drain has not run, which is also how it stays when the run's time is
        // over first. That differs from holding an error, which means the drain was tried and
        // failed.
        std::optional<std::expected<void, RelayFailure>> result;
    };
    // Filled completely before the first drain starts: the workers and their handlers hold
    // references to the elements, which a later push_back could invalidate.
    std::vector<RelayDrain> drains;
    for (auto& [relay_text, group] : *plan) {
        if (group.boxes.empty()) continue;
        RelayDrain d{relay_text, group.endpoint, std::move(group.boxes), {}, std::nullopt};
        d.round.entries = group.entries;
        // The relays a card message may move a contact to: the meeting relays, the wallet's own
        // and the allowed ones.
        d.round.move_relays = ctx.relays.meeting;
        d.round.move_relays.push_back(ctx.relays.own);
        d.round.move_relays.insert(d.round.move_relays.end(), ctx.relays.allowed.begin(), ctx.relays.allowed.end());
        drains.push_back(std::move(d));
    }
    wallet::AsyncLock taking;
    // Shared by the four workers, each of which takes the next relay when it is done with one. No
    // suspension lies between the loop's test and the increment, so workers that run on one thread
    // or strand cannot take the same relay.
    std::size_t next_drain = 0;
    auto drain_relays = [&]() -> asio::awaitable<void> {
        while (next_drain < drains.size()) {
            auto& d = drains[next_drain++];
            // The time left shrinks as relays are worked off: with an end at second 1000 and the
            // clock at 970, this drain gets 30 seconds. At 1000 or later, the remaining relays are
            // passed over and keep an empty result.
            const auto left = run_end - w.now().secs;
            if (left <= 0) {
                detail::info(kCollect, "contact mailboxes left for the next run", {{"peer_relay", d.relay_text}});
                continue;
            }
            contact::PairingRelay::Handler handle = [&w, &d, &taking](std::size_t box,
                                                                      std::string text) -> asio::awaitable<bool> {
                auto acquiring = taking.acquire();
                // The turn is held until intake has finished, because `turn` is destroyed only
                // when this coroutine ends. Two messages from different relays therefore never
                // change the contacts at the same time.
                auto turn = co_await std::move(acquiring);
                auto run = collect::intake(w, d.round, box, std::move(text));
                co_return co_await std::move(run);
            };
            auto draining = ctx.relay->drain(d.endpoint, d.boxes, handle, std::chrono::seconds(left));
            d.result = co_await std::move(draining);
        }
    };
    if (!drains.empty()) w.emit(invoices_drain_event(wallet::ConnectionState::Connecting));
    {
        using namespace boost::asio::experimental::awaitable_operators;
        // The four calls below are written out by hand; the assertion makes a change of the
        // constant fail to compile until they are changed too.
        static_assert(kParallelDrains == 4);
        auto first = drain_relays();
        auto second = drain_relays();
        auto third = drain_relays();
        auto fourth = drain_relays();
        // The && of awaitables completes when all four workers have. With fewer than four relays,
        // the spare workers find nothing left and return at once.
        auto all = std::move(first) && std::move(second) && std::move(third) && std::move(fourth);
        co_await std::move(all);
    }
    // Runs after all drains have ended, one relay after another, so backoff writes and events
    // follow the plan's order and not the order in which the relays happened to finish.
    for (auto& d : drains) {
        const auto& relay_text = d.relay_text;
        if (!d.result) continue;  // its turn comes in the next run
        auto& drained = *d.result;
        // Mailboxes and messages count for failed drains too, since messages may have been taken
        // before the failure.
        report.mailboxes += d.boxes.size();
        report.messages += d.round.messages;
        if (drained) {
            auto clearing = run_step(
                *env, [relay_text](const wallet::WalletEnv& e) { return dt::clear_relay_backoff(e, relay_text); });
            auto cleared = co_await std::move(clearing);
            if (!cleared) co_return std::unexpected(std::move(cleared.error()));
        } else if (drained.error().unreachable) {
            detail::warn(kCollect, "home relay not answering",
                         {{"peer_relay", relay_text}, {"error", drained.error().text}});
            // Only an unreachable relay is put on backoff. A drain that failed in another way is
            // logged in the last branch and the relay stays due for the next run.
            auto recording = run_step(
                *env, [relay_text](const wallet::WalletEnv& e) { return dt::record_relay_failure(e, relay_text); });
            auto recorded = co_await std::move(recording);
            if (!recorded) co_return std::unexpected(std::move(recorded.error()));
            auto e = contact_event(WalletEventKind::HomeRelayUnreachable);
            e.relay = relay_text;
            w.emit(std::move(e));
            unreachable(relay_text);
        } else {
            detail::warn(kCollect, "mailbox drain failed",
                         {{"peer_relay", relay_text}, {"error", drained.error().text}});
        }
    }
    if (!drains.empty()) {
        // The drains as the relay's invoices drain: stopped once every relay
        // was drained, else lost with the first relay's failure.
        const auto failed =
            std::find_if(drains.begin(), drains.end(), [](const RelayDrain& d) { return d.result && !*d.result; });
        // A drain that was never started has no result and does not count as failed, so the run
        // can end as Stopped with relays left for the next one.
        if (failed == drains.end()) {
            w.emit(invoices_drain_event(wallet::ConnectionState::Stopped));
        } else {
            w.emit(invoices_drain_event(wallet::ConnectionState::Disconnected));
            // Two events go out for a loss: first the Disconnected state, then the internal event
            // whose `via` carries the first failure's text.
            auto reason = invoices_drain_event(std::nullopt);
            reason.via = failed->result->error().text;
            w.emit(std::move(reason));
        }
    }
    detail::debug(kCollect, "contact mailboxes collected", {{"count", std::to_string(report.mailboxes)}});

    // Key checks this wallet answered: a contact moves onto the slot it
    // answered for, or a duplicate of the contact that holds it is folded.
    auto applying = run_step(*env, [keys = *keys](const wallet::WalletEnv& e) {
        // Placed after the drains, so it works on the store as this round's messages left it.
        return wallet::in_store_transaction(
            e, true, [&](store::StoreTx& s) -> dt::ContactResult<std::vector<store::ContactId>> {
                auto r = contact::keycheck::apply_restored_key_checks(s, keys, e.clock->now());
                if (!r) return std::unexpected(ContactStepError(r.error()));
                return std::move(*r);
            });
    });
    auto applied = co_await std::move(applying);
    if (!applied) co_return std::unexpected(std::move(applied.error()));
    for (const auto& id : *applied) w.emit(contact_event(WalletEventKind::ContactUpdated, id));

    // The outbox comes last, after the contacts have been brought up to date. If it fails, the run
    // still succeeds, and report.outbox keeps its initial value.
    auto delivering = outbox::deliver_due(ctx, w, reset);
    auto delivered = co_await std::move(delivering);
    if (delivered) {
        report.outbox = delivered->delivered;
    } else {
        detail::warn(kCollect, "contact outbox not run", {{"error", delivered.error().message()}});
    }
    co_return report;
}

}  // namespace korvo::wallet_contacts
