/*
 * Carries out the pairing calls of an open wallet: each operation goes to the core through
 * bridge::callPort, and its answer is turned into the application's records or errors. The core
 * holds the pairings themselves; this object adds what it remembers by pairing id, such as own
 * links, invite words, contacts still to attach and invoices to allow after the check. Operations
 * therefore write that memory first and read the record afterwards, because record and pending
 * merge the two. Two steps, attaching a contact and switching invoices on, can be reached from two
 * sides at once and use a set of busy ids and a signal to take turns. The collect methods drain
 * the mailboxes and then deliver the outbox.
 */
#include "session/korvo_pairing.hpp"

#include <QDateTime>
#include <QJsonValue>

#include <algorithm>

#include <qcoro/qcorosignal.h>

#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "session/contact_convert.hpp"
#include "session/korvo_pairing_texts.hpp"
#include "session/wallet_session.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::core {

namespace b = korvo::bridge;
namespace calls = korvo::bridge::calls;
using CK = b::WalletErrorKind;

namespace {

// The first tag marks the log lines of ordinary pairings, kDevices those of collectPrivate.
const QString& kTag = pairing_texts::tag();
const QString kDevices = QStringLiteral("devices");

// Unwraps an answer of the core: the value is moved out, and a failure becomes an application
// error through pairingFault. `words` is set by the calls that work with invite words, so that
// their failures are told as such.
template <typename T>
AppResult<T> held(bridge::CallResult<T> r, bool words = false) {
    if (!r) return std::unexpected(pairingFault(r.error(), words));
    return std::move(*r);
}
AppResult<void> heldVoid(const bridge::CallResult<b::Unit>& r) {
    if (!r) return std::unexpected(pairingFault(r.error(), false));
    return {};
}
AppError failure(PairingFailure f) { return AppError::of(pairingError(f)); }
std::string trimmed(const QString& s) { return s.trimmed().toStdString(); }
using pairing_texts::q;
std::int64_t nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
std::vector<std::string> texts(const QStringList& l) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(l.size()));
    for (const auto& s : l) out.push_back(s.toStdString());
    return out;
}
using pairing_texts::errorText;

// Takes the link separately because the core's preview does not supply it here; the caller decides
// which form of the link the later accept will use.
PairingInvitePreview previewOf(const QString& link, const b::InvitePreview& p) {
    return PairingInvitePreview{link, q(p.name), p.expires_at, korvoParty(p.kind), p.requests_invoices, q(p.relay)};
}

}  // namespace

KorvoPairing::KorvoPairing(KorvoWalletSession* session, bridge::WalletRef wallet)
    : session_(session), wallet_(std::move(wallet)) {}

// Can be null, so callers test the result before using it. The cast is unchecked: session_ must
// point to a KorvoWalletSession, as the constructor ensures.
KorvoWalletSession* KorvoPairing::session() const { return static_cast<KorvoWalletSession*>(session_.data()); }

void KorvoPairing::setConnectionServers(std::optional<QStringList> servers) { servers_ = std::move(servers); }

// A list set through setConnectionServers wins even when it is empty; the settings are asked only
// when no list was set. Without settings the answer is an empty list.
QStringList KorvoPairing::meetingRelays() const {
    if (servers_) return *servers_;
    if (auto s = settings::hostSettings()) return s->pairingServers();
    return {};
}

// Events stop once the object is closed, so an operation that finishes late tells nobody.
void KorvoPairing::announce(PairingEvent event) {
    if (closed_) return;
    emit pairingEvent(event);
}

// ---------------------------------------------------------------- records

PairingRecord KorvoPairing::record(const b::ContactView& v, std::optional<QString> inviteLink,
                                   std::optional<bool> inviter, std::optional<PairingWay> way) const {
    // An argument that is given overrides this object's memory, as privatePairings does for all
    // three. Without them the way falls back to in person, and the wallet counts as the inviter
    // only if enterLink stored a confirm link for the id.
    PairingRecord r;
    r.id = q(v.contact_id);
    r.state = korvoPairingState(v.state);
    r.way = way ? *way : ways_.value(r.id, PairingWay::inPerson);
    r.inviter = inviter ? *inviter : confirmLinks_.contains(r.id);
    r.createdAtMs = v.created_at;
    r.name = q(v.claimed_name);
    // Set only when there is text, so an empty label stays "no label" instead of a blank one.
    if (!v.label.empty()) r.label = q(v.label);
    r.kind = korvoParty(v.kind.value_or(b::ContactKind::person));
    r.sas = korvoSasWords(v.sas);
    r.verifiedAtMs = v.verified_at;
    r.allowInvoices = v.allow_invoices;
    r.invoicesOnVerify = invoicesAfterCheck_.contains(r.id);
    r.seal = korvoSealMode(v.seal);
    r.homeRelay = v.home_relay ? q(*v.home_relay) : QString();
    r.contactId = q(v.app_contact);
    // The last sealed message received marks the latest activity; before the first one the
    // creation time stands in.
    r.updatedAtMs = v.last_sealed_in.value_or(v.created_at);
    r.inviteLink = std::move(inviteLink);
    r.relayDown = v.home_relay && unreachableRelays_.contains(q(*v.home_relay));
    r.otherDevice = v.imported;
    r.keyCheckPending = keyChecks_.contains(r.id);
    r.removedByPeer = v.unpaired;
    return r;
}

PairingRecord KorvoPairing::pending(const b::PendingPairingView& v) const {
    // The core marks the invites this wallet made; the others it accepted.
    const bool accepted = !v.invited_by_us;
    // The core's view has no link, words, way or contact to attach, so these come from this
    // object's memory. For an id it does not know, the way is link, the words are empty and the
    // link and contact stay absent.
    PairingRecord r;
    r.id = q(v.pairing_id);
    r.state = accepted ? PairingState::pendingReply : PairingState::pendingInvite;
    r.way = ways_.value(r.id, PairingWay::link);
    r.inviter = !accepted;
    r.createdAtMs = v.created_at;
    // The name is filled only for an invite this wallet accepted; for one it made, the record goes
    // without.
    if (accepted) r.name = q(v.name);
    if (!v.label.empty()) r.label = q(v.label);
    r.kind = PairingParty::person;
    r.seal = SealMode::on;
    r.homeRelay = q(v.relay);
    if (pendingAttach_.contains(r.id)) r.contactId = pendingAttach_.value(r.id);
    r.expiresAtMs = v.expires_at;
    if (ownLinks_.contains(r.id)) r.inviteLink = ownLinks_.value(r.id);
    r.words = inviteWords_.value(r.id);
    // Either cause is enough: acceptInvite noted that the reply did not reach the mailbox, or the
    // relay is on the unreachable list.
    r.relayDown = waitingOnRelay_.contains(r.id) || unreachableRelays_.contains(q(v.relay));
    return r;
}

// Lists open invites first, then contacts, each in the reverse of the core's order, with contacts
// under a key check moved to the end. With pending p1, p2 and contacts a, b, c, where b is being
// checked, the result is p2, p1, c, a, b. If either reading fails, the whole call fails and no
// partial list is returned.
QCoro::Task<AppResult<std::vector<PairingRecord>>> KorvoPairing::pairings() {
    auto readingPending = bridge::callPort<calls::DodiVoviru_pairings_pending>(wallet_);
    auto pend = held(co_await readingPending);
    if (!pend) co_return std::unexpected(pend.error());
    auto readingContacts = bridge::callPort<calls::DodiVoviru_contacts>(wallet_);
    auto views = held(co_await readingContacts);
    if (!views) co_return std::unexpected(views.error());
    std::vector<PairingRecord> out;
    for (auto it = pend->rbegin(); it != pend->rend(); ++it) out.push_back(pending(*it));
    std::vector<PairingRecord> checking;
    for (auto it = views->rbegin(); it != views->rend(); ++it) {
        // A superseded contact is left out although the core still has it; collectOrFail forgets
        // such ids once the core drops them.
        if (superseded_.contains(q(it->contact_id))) continue;
        auto r = record(*it);
        (r.keyCheckPending ? checking : out).push_back(std::move(r));
    }
    for (auto& r : checking) out.push_back(std::move(r));
    co_return out;
}

// Searches the full listing, so it finds open invites as well as contacts, but not superseded
// ones. An unknown id is an empty optional, not an error.
QCoro::Task<AppResult<std::optional<PairingRecord>>> KorvoPairing::pairing(QString id) {
    auto listing = pairings();
    auto all = co_await listing;
    if (!all) co_return std::unexpected(all.error());
    for (auto& r : *all)
        if (r.id == id) co_return std::optional<PairingRecord>(std::move(r));
    co_return std::optional<PairingRecord>();
}

// Reads one contact straight from the core, without the listing and its filter; an id the core
// cannot give is an error here, unlike in pairing.
QCoro::Task<AppResult<PairingRecord>> KorvoPairing::contactRecord(QString id) {
    auto reading = bridge::callPort<calls::DodiVoviru_contact>(wallet_, id.toStdString());
    auto v = held(co_await reading);
    if (!v) co_return std::unexpected(v.error());
    co_return record(*v);
}

// ---------------------------------------------------------------- invites

QCoro::Task<AppResult<PairingRecord>> KorvoPairing::makeInvite(std::optional<QString> contactId,
                                                               std::chrono::microseconds duration,
                                                               std::optional<QString> label, QString name, bool words) {
    // Only an invite by words needs Tor, and it is checked before the core is asked, so a refusal
    // leaves no invite behind.
    if (words)
        if (auto ready = net::checkTorReady(); !ready) co_return std::unexpected(AppError::of(ready.error()));
    auto inviting = bridge::callPort<calls::DodiVoviru_pairing_invite>(
        wallet_, trimmed(name), b::ContactKind::person, korvoInviteExpiry(duration), words, korvoRelayMode(),
        texts(meetingRelays()), std::optional<std::string>(), b::PairingClass::contact);
    auto invite = held(co_await inviting, words);
    if (!invite) co_return std::unexpected(invite.error());
    const QString id = q(invite->contact_id);
    const QString link = q(invite->link);
    auto inviteWords = korvoSasWords(invite->sas);
    // Remembered before the pairing is read back below: pending takes the link, words, way and
    // contact from these maps, and a later write would leave them out of the returned record.
    ownLinks_.insert(id, link);
    inviteWords_.insert(id, inviteWords);
    ways_.insert(id, words ? PairingWay::words : PairingWay::link);
    if (contactId) pendingAttach_.insert(id, *contactId);
    if (label && !label->trimmed().isEmpty()) {
        auto labelling =
            bridge::callPort<calls::DodiVoviru_contact_set_label>(wallet_, id.toStdString(), trimmed(*label));
        // The invite already exists at this point, so a label that cannot be kept is logged and
        // the invite is still returned.
        if (auto l = co_await labelling; !l)
            platform::logInfo(kTag, QStringLiteral("invite label not kept: ") + errorText(AppError::of(l.error())));
    }
    auto reading = pairing(id);
    auto listed = co_await reading;
    if (!listed) co_return std::unexpected(listed.error());
    if (*listed) co_return PairingRecord(**listed);
    // Reached when the listing succeeded but does not hold the new invite. The record is then put
    // together from the core's answer and the arguments, with the current time as its creation
    // time, so the caller still gets the link.
    PairingRecord r;
    r.id = id;
    r.state = PairingState::pendingInvite;
    r.way = words ? PairingWay::words : PairingWay::link;
    r.inviter = true;
    r.createdAtMs = nowMs();
    r.label = label;
    r.kind = PairingParty::person;
    r.seal = SealMode::on;
    r.homeRelay = QString();
    r.contactId = contactId;
    r.expiresAtMs = invite->expires_at;
    r.inviteLink = link;
    r.words = std::move(inviteWords);
    co_return r;
}

// Guards against a wallet pairing with itself. The links this object remembers are compared first;
// an invite whose link is not remembered is recognised in the core's pending list by name and
// expiry. If that list cannot be read, the error is returned and the invite is not opened.
QCoro::Task<AppResult<void>> KorvoPairing::refuseOwn(QString link, PairingInvitePreview preview) {
    for (const auto& own : ownLinks_)
        if (own == link) co_return std::unexpected(failure(PairingFailure::ownCard));
    auto reading = bridge::callPort<calls::DodiVoviru_pairings_pending>(wallet_);
    auto pend = held(co_await reading);
    if (!pend) co_return std::unexpected(pend.error());
    // The expiry is compared in whole seconds: 5000250 and 5000900 ms both give 5000 and match,
    // while 5001000 does not.
    for (const auto& p : *pend)
        if (p.invited_by_us && q(p.name) == preview.name && p.expires_at / 1000 == preview.expiresAtMs / 1000)
            co_return std::unexpected(failure(PairingFailure::ownCard));
    co_return AppResult<void>{};
}

QCoro::Task<AppResult<PairingInvitePreview>> KorvoPairing::openInvite(QString link) {
    // The trimmed link is used throughout: it must equal the stored text in refuseOwn, and it goes
    // into the preview, from which acceptInvite can take it without trimming again.
    const QString clean = link.trimmed();
    auto reading = bridge::callPort<calls::DodiVoviru_pairing_preview>(wallet_, clean.toStdString());
    auto p = held(co_await reading);
    if (!p) co_return std::unexpected(p.error());
    auto preview = previewOf(clean, *p);
    auto checking = refuseOwn(clean, preview);
    if (auto own = co_await checking; !own) co_return std::unexpected(own.error());
    co_return preview;
}

// The words lead to a link, and from there the path is that of openInvite, including the refusal
// of an own invite. Tor is checked first because the search depends on it.
QCoro::Task<AppResult<PairingInvitePreview>> KorvoPairing::openWords(QStringList words) {
    if (auto ready = net::checkTorReady(); !ready) co_return std::unexpected(AppError::of(ready.error()));
    auto finding = bridge::callPort<calls::DodiVoviru_pairing_find_words>(wallet_, texts(words), korvoRelayMode(),
                                                                          texts(meetingRelays()));
    auto found = held(co_await finding, true);
    if (!found) co_return std::unexpected(found.error());
    auto preview = previewOf(q(found->link), found->preview);
    auto checking = refuseOwn(preview.link, preview);
    if (auto own = co_await checking; !own) co_return std::unexpected(own.error());
    co_return preview;
}

// Answers an invite and remembers what has to wait: the attach to a contact and the permission for
// invoices are only noted here and carried out by attachPending and allowInvoicesOnceVerified. The
// link is passed on as given, so it should be the trimmed one from a preview.
QCoro::Task<AppResult<PairingRecord>> KorvoPairing::acceptInvite(bool allowInvoices, bool offline,
                                                                 std::optional<QString> contactId, QString name,
                                                                 QString link) {
    auto accepting = bridge::callPort<calls::DodiVoviru_pairing_accept>(
        wallet_, link.toStdString(), trimmed(name), offline, korvoRelayMode(), b::PairingClass::contact);
    auto answer = held(co_await accepting);
    if (!answer) co_return std::unexpected(answer.error());
    const QString id = q(answer->contact_id);
    replyLinks_.insert(id, q(answer->reply_link));
    ways_.insert(id, PairingWay::link);
    if (allowInvoices) invoicesAfterCheck_.insert(id);
    if (contactId) pendingAttach_.insert(id, *contactId);
    // The core answers whether the reply reached the inviter's mailbox.
    if (!answer->posted && !offline) waitingOnRelay_.insert(id);
    auto reading = pairing(id);
    auto listed = co_await reading;
    if (!listed) co_return std::unexpected(listed.error());
    if (*listed) co_return PairingRecord(**listed);
    // Stands in for an accepted invite that the listing does not hold. The inviter's name and the
    // expiry are not known from the answer and stay unset.
    PairingRecord r;
    r.id = id;
    r.state = PairingState::pendingReply;
    r.way = PairingWay::link;
    r.createdAtMs = nowMs();
    r.kind = PairingParty::person;
    r.seal = SealMode::on;
    r.homeRelay = QString();
    r.contactId = contactId;
    r.relayDown = waitingOnRelay_.contains(id);
    co_return r;
}

// Returns the card's id with its link, because scanCard needs that id to join the scanned card to
// the one shown.
QCoro::Task<AppResult<PairingCard>> KorvoPairing::showCard(QString name) {
    auto showing = bridge::callPort<calls::DodiVoviru_pairing_show_card>(
        wallet_, trimmed(name), b::ContactKind::person, korvoRelayMode(), std::optional<std::string>());
    auto card = held(co_await showing);
    if (!card) co_return std::unexpected(card.error());
    ways_.insert(q(card->contact_id), PairingWay::inPerson);
    co_return PairingCard{q(card->contact_id), q(card->link)};
}

QCoro::Task<AppResult<PairingRecord>> KorvoPairing::scanCard(QString cardId, QString scanned) {
    auto scanning = bridge::callPort<calls::DodiVoviru_pairing_scan_card>(wallet_, cardId.toStdString(),
                                                                          trimmed(scanned), korvoRelayMode());
    auto v = held(co_await scanning);
    if (!v) co_return std::unexpected(v.error());
    // Noted before the record is built, since record looks the way up by this id.
    ways_.insert(q(v->contact_id), PairingWay::inPerson);
    co_return record(*v);
}

// Common path for a reply link and a confirm link. An ignored link, an outcome without a contact
// and a contact missing from the listing all end in notFound.
QCoro::Task<AppResult<PairingRecord>> KorvoPairing::enterLink(QString link) {
    auto entering =
        bridge::callPort<calls::DodiVoviru_pairing_enter_link>(wallet_, link.toStdString(), korvoRelayMode());
    auto entered = held(co_await entering);
    if (!entered) co_return std::unexpected(entered.error());
    if (entered->outcome != b::PairingLinkOutcome::ignored && entered->contact_id) {
        const QString id = q(*entered->contact_id);
        // A link in the answer is kept for confirmLink. Its presence is also what makes record
        // show this wallet as the inviter.
        if (entered->link) confirmLinks_.insert(id, q(*entered->link));
        auto attaching = attachPending(id);
        // Awaited before the read below, so the returned record already shows its contact. A
        // failed attach does not fail the link: attachPending logs it and keeps it for later.
        co_await attaching;
        auto reading = pairing(id);
        auto listed = co_await reading;
        if (!listed) co_return std::unexpected(listed.error());
        if (*listed) co_return PairingRecord(**listed);
    }
    co_return std::unexpected(failure(PairingFailure::notFound));
}

// Nothing here checks that the link is a reply, and openConfirm is built the same way: the core's
// answer in enterLink decides what the link did.
QCoro::Task<AppResult<PairingRecord>> KorvoPairing::openReply(QString link) {
    auto entering = enterLink(std::move(link));
    co_return co_await entering;
}

QCoro::Task<AppResult<PairingRecord>> KorvoPairing::openConfirm(QString link) {
    auto entering = enterLink(std::move(link));
    co_return co_await entering;
}

// Known only to this object, from acceptInvite; for an id accepted elsewhere the answer is
// notFound. confirmLink works likewise with what enterLink stored.
AppResult<QString> KorvoPairing::replyLink(const QString& id) const {
    if (!replyLinks_.contains(id)) return std::unexpected(failure(PairingFailure::notFound));
    return replyLinks_.value(id);
}

AppResult<QString> KorvoPairing::confirmLink(const QString& id) const {
    if (!confirmLinks_.contains(id)) return std::unexpected(failure(PairingFailure::notFound));
    return confirmLinks_.value(id);
}

QCoro::Task<AppResult<void>> KorvoPairing::cancelInvite(QString id) {
    auto cancelling = bridge::callPort<calls::DodiVoviru_pairing_cancel>(wallet_, id.toStdString());
    co_return heldVoid(co_await cancelling);
}

// ---------------------------------------------------------------- completed pairings

QCoro::Task<AppResult<std::optional<PairingRecord>>> KorvoPairing::checkWords(QString id, PairingCheck check) {
    auto recording = bridge::callPort<calls::DodiVoviru_pairing_sas>(wallet_, id.toStdString(), korvoSasDecision(check),
                                                                     korvoRelayMode());
    if (auto r = heldVoid(co_await recording); !r) co_return std::unexpected(r.error());
    // The mismatch is recorded in the core by now. Success with an empty optional tells the caller
    // that there is no pairing left to show.
    if (check == PairingCheck::mismatch) co_return std::optional<PairingRecord>();
    if (check == PairingCheck::match) {
        // The pairing is verified once the other side's "matched" is in: it
        // may be waiting in the contact's mailbox already.
        if (korvoRelayMode() == b::ContactRelayMode::online) {
            auto collecting = bridge::callPort<calls::DodiVoviru_contacts_collect>(
                wallet_, b::CollectTrigger::foreground, korvoRelayMode(),
                std::optional<std::vector<std::string>>(std::vector<std::string>{id.toStdString()}));
            if (auto c = co_await collecting; !c)
                platform::logWarn(kTag, QStringLiteral("collect failed: ") + errorText(AppError::of(c.error())));
        }
        // An error from here on does not undo the decision recorded above; the caller gets the
        // error although the words count as compared.
        auto allowing = allowInvoicesOnceVerified(id);
        if (auto a = co_await allowing; !a) co_return std::unexpected(a.error());
    }
    // A private pairing has to be read through privateOf, which adds its own link and the right
    // inviter. An id in ownPrivateLinks_ settles this without a call; one this wallet accepted is
    // found only through the core's list.
    bool privatePairing = ownPrivateLinks_.contains(id);
    if (!privatePairing) {
        auto listing = bridge::callPort<calls::DodiVoviru_private_pairings>(wallet_);
        auto priv = held(co_await listing);
        if (!priv) co_return std::unexpected(priv.error());
        privatePairing =
            std::any_of(priv->begin(), priv->end(), [&](const b::ContactView& v) { return q(v.contact_id) == id; });
    }
    if (privatePairing) {
        auto reading = privateOf(id);
        auto r = co_await reading;
        if (!r) co_return std::unexpected(r.error());
        co_return std::optional<PairingRecord>(std::move(*r));
    }
    auto reading = contactRecord(id);
    auto r = co_await reading;
    if (!r) co_return std::unexpected(r.error());
    co_return std::optional<PairingRecord>(std::move(*r));
}

// Switches invoices on for a pairing accepted with that wish, once the core calls it verified.
// Harmless to call early or twice. The shared pointer taken inside keeps the object alive while
// the coroutine waits.
QCoro::Task<AppResult<void>> KorvoPairing::allowInvoicesOnceVerified(QString id) {
    // The check of the words and the event of the other side's match both
    // come here: the second waits for the first, so the record read after
    // either shows invoices on.
    auto self = shared_from_this();
    while (allowing_.contains(id)) co_await qCoro(this, &KorvoPairing::invoicesSwitchEnded);
    // Tested after the wait: if the first caller succeeded, the id is gone and nothing is left to
    // do; if it failed or came too early, the id is still here and this caller tries for itself.
    if (!invoicesAfterCheck_.contains(id)) co_return AppResult<void>();
    allowing_.insert(id);
    // The object and the id are parameters, not captures: the closure is a temporary that is gone
    // before the coroutine is awaited, while parameters are copied into the coroutine's frame. The
    // inner coroutine also gathers the early returns, so the busy mark is cleared in one place
    // below.
    auto switching = [](KorvoPairing* self, QString id) -> QCoro::Task<AppResult<void>> {
        auto reading = bridge::callPort<calls::DodiVoviru_contact>(self->wallet_, id.toStdString());
        auto v = held(co_await reading);
        if (!v) co_return std::unexpected(v.error());
        // Not verified yet is no failure. The id stays in invoicesAfterCheck_, and the next call
        // tries again.
        if (v->state != b::PairingState::verified) co_return AppResult<void>();
        auto allowing =
            bridge::callPort<calls::DodiVoviru_contact_set_allow_invoices>(self->wallet_, id.toStdString(), true);
        auto done = heldVoid(co_await allowing);
        // Forgotten only after the core accepted the switch, so a failed attempt is repeated by a
        // later call.
        if (done) self->invoicesAfterCheck_.remove(id);
        co_return done;
    }(this, id);
    auto r = co_await switching;
    // The mark goes before the signal. A waiter looks at the set again when it wakes, and would
    // otherwise go back to sleep with no further signal due. The signal fires for any id, which is
    // why the waiters loop.
    allowing_.remove(id);
    emit invoicesSwitchEnded(id);
    co_return r;
}

// Attaches a pairing to the contact chosen when the invite was made or accepted. It returns
// nothing: a failure is logged and the wish kept, so callers go on either way.
QCoro::Task<void> KorvoPairing::attachPending(QString id) {
    // Both the link's own call and the wallet event of the same step come
    // here. Whichever comes second waits for the first attach to end, so a
    // caller that reads the pairing afterwards sees it attached.
    auto self = shared_from_this();
    while (attaching_.contains(id)) co_await qCoro(this, &KorvoPairing::pendingAttachEnded);
    if (!pendingAttach_.contains(id)) co_return;
    const QString contactId = pendingAttach_.value(id);
    // From here until the mark is removed there must be no early return, or later callers for this
    // id would wait forever.
    attaching_.insert(id);
    auto attaching = attach(id, contactId);
    auto r = co_await attaching;
    // A failed attach stays waiting: the pairing's next step tries again.
    if (r) pendingAttach_.remove(id);
    // Removed before the signal for the same reason as in allowInvoicesOnceVerified: woken waiters
    // test this set again.
    attaching_.remove(id);
    emit pendingAttachEnded(id);
    if (!r) platform::logWarn(kTag, QStringLiteral("could not attach a pairing: ") + errorText(r.error()));
}

// Ties a pairing to an application contact and, if that contact already has a usable pairing,
// starts a key check between the two. The contact's pairings are read before the attach, so they
// are the earlier ones. The check is an extra: once the attach itself has succeeded, a check that
// does not start never turns it into an error.
QCoro::Task<AppResult<PairingRecord>> KorvoPairing::attach(QString id, QString contactId) {
    auto reading = bridge::callPort<calls::DodiVoviru_pairings_for_app_contact>(wallet_, contactId.toStdString());
    auto earlier = held(co_await reading);
    if (!earlier) co_return std::unexpected(earlier.error());
    auto attaching = bridge::callPort<calls::DodiVoviru_contact_attach>(
        wallet_, id.toStdString(), std::optional<std::string>(contactId.toStdString()));
    if (auto a = heldVoid(co_await attaching); !a) co_return std::unexpected(a.error());
    // Takes the first earlier pairing that can vouch for the new one: not the same id, not one
    // whose keys changed, and not one the other side has ended.
    const auto older = std::find_if(earlier->begin(), earlier->end(), [&](const b::ContactView& v) {
        return q(v.contact_id) != id && v.state != b::PairingState::keysChanged && !v.unpaired;
    });
    if (older != earlier->end()) {
        const QString olderId = q(older->contact_id);
        auto checking = bridge::callPort<calls::DodiVoviru_contact_key_check>(wallet_, id.toStdString(),
                                                                              olderId.toStdString(), korvoRelayMode());
        auto started = co_await checking;
        if (started && *started == b::KeyCheckStart::sent) {
            // Marks the new pairing as being checked, with the older one as its partner; record
            // then sets keyCheckPending and pairings moves it to the end. A check that started
            // with another outcome than sent leaves no mark.
            keyChecks_.insert(id, olderId);
        } else if (!started) {
            const auto& e = started.error();
            platform::logWarn(kTag, QStringLiteral("key check not started: ") +
                                        (e.isWallet() ? QString::fromStdString(e.wallet.message) : e.message));
            // Only the core's refusal of the check is announced to the user. Other failures end
            // with the log line, and a closed object does not even look up the name.
            if (e.isWallet() && e.wallet.kind == CK::keyCheckRefused && !closed_) {
                auto naming = nameOf(id);
                const QString name = co_await naming;
                announce(PairingEvent{PairingEventKind::keyCheckRefused, id, name, {}, {}, {}, 0});
            }
        }
    }
    // Read last, so that the record holds both the contact just attached and the key check mark.
    auto recorded = contactRecord(id);
    co_return co_await recorded;
}

QCoro::Task<AppResult<void>> KorvoPairing::removePairing(QString id) {
    // The contact it was attached to is kept first: the payments that came
    // through it name that contact once the record is gone.
    auto reading = bridge::callPort<calls::DodiVoviru_contact>(wallet_, id.toStdString());
    auto before = held(co_await reading);
    // A failed read or a pairing without a contact skips the remembering but not the removal. An
    // empty contact id counts as none.
    if (before && before->app_contact && !before->app_contact->empty()) {
        const auto kept = session() ? session()->history() : nullptr;
        if (kept) {
            auto remembering = kept->rememberEndedPairing(id, QString::fromStdString(*before->app_contact));
            auto remembered = co_await remembering;
            // Only logged: the user asked for the pairing to end, and a history that cannot be
            // written must not prevent it.
            if (!remembered) {
                platform::logWarn(kTag, QStringLiteral("ended pairing not remembered: ") + remembered.error().message);
            }
        }
    }
    auto unpairing = bridge::callPort<calls::DodiVoviru_contact_unpair>(wallet_, id.toStdString(), korvoRelayMode());
    auto r = held(co_await unpairing);
    if (!r) co_return std::unexpected(r.error());
    co_return AppResult<void>{};
}

// Records the user's choice after a contact's keys changed and returns the pairing that remains.
// With useNew, the contact's older pairings are removed; otherwise the remaining one is looked up
// through the contact. The decision is made in the core first, so a later error does not take it
// back.
QCoro::Task<AppResult<PairingRecord>> KorvoPairing::resolveKeysChanged(QString id, KeysChoice choice) {
    auto reading = bridge::callPort<calls::DodiVoviru_contact>(wallet_, id.toStdString());
    auto before = held(co_await reading);
    if (!before) co_return std::unexpected(before.error());
    // Read before the decision, because the branch for the old keys finds its pairing by this
    // contact and not by `id`.
    const auto appContact = before->app_contact;
    auto resolving =
        bridge::callPort<calls::DodiVoviru_contact_keys_resolve>(wallet_, id.toStdString(), korvoKeysDecision(choice));
    if (auto r = heldVoid(co_await resolving); !r) co_return std::unexpected(r.error());
    if (choice == KeysChoice::useNew) {
        auto again = bridge::callPort<calls::DodiVoviru_contact>(wallet_, id.toStdString());
        auto now = held(co_await again);
        if (!now) co_return std::unexpected(now.error());
        if (now->app_contact) {
            auto listing = bridge::callPort<calls::DodiVoviru_pairings_for_app_contact>(wallet_, *now->app_contact);
            auto others = held(co_await listing);
            if (!others) co_return std::unexpected(others.error());
            for (const auto& o : *others) {
                // Removes only pairings made strictly earlier. If the new one was created at 500
                // and others at 300, 500 and 700, just the one at 300 goes. An error in the loop
                // leaves those already removed gone.
                if (o.contact_id == now->contact_id || o.created_at >= now->created_at) continue;
                auto removing = bridge::callPort<calls::DodiVoviru_contact_remove>(wallet_, o.contact_id);
                if (auto gone = held(co_await removing); !gone) co_return std::unexpected(gone.error());
            }
        }
        co_return record(*now);
    }
    if (!appContact) co_return std::unexpected(failure(PairingFailure::notFound));
    auto listing = bridge::callPort<calls::DodiVoviru_pairings_for_app_contact>(wallet_, *appContact);
    auto kept = held(co_await listing);
    if (!kept) co_return std::unexpected(kept.error());
    if (kept->empty()) co_return std::unexpected(failure(PairingFailure::notFound));
    // If the contact has several pairings, the last in the core's order is the one returned.
    co_return record(kept->back());
}

QCoro::Task<AppResult<PairingRecord>> KorvoPairing::setSeal(QString id, bool on) {
    auto setting = bridge::callPort<calls::DodiVoviru_contact_set_seal>(wallet_, id.toStdString(), on);
    if (auto r = heldVoid(co_await setting); !r) co_return std::unexpected(r.error());
    auto reading = contactRecord(id);
    co_return co_await reading;
}

// Returns how many of the contact's invoices disappeared through the change. Switching on always
// gives 0 and skips the counting; switching off with 3 invoices before and 1 after gives 2.
QCoro::Task<AppResult<int>> KorvoPairing::setAllowInvoices(QString id, bool allow) {
    // Captures `this` and is itself a coroutine, which is sound because the closure is a named
    // local that outlives both awaits below.
    const auto waitingFrom = [this](QString contact) -> QCoro::Task<AppResult<int>> {
        auto listing = bridge::callPort<calls::DodiVoviru_contact_invoices>(wallet_);
        auto all = held(co_await listing);
        if (!all) co_return std::unexpected(all.error());
        co_return static_cast<int>(std::count_if(
            all->begin(), all->end(), [&](const b::ContactInvoiceView& v) { return q(v.contact_id) == contact; }));
    };
    std::optional<int> before;
    if (!allow) {
        auto counting = waitingFrom(id);
        auto n = co_await counting;
        if (!n) co_return std::unexpected(n.error());
        before = *n;
    }
    auto setting = bridge::callPort<calls::DodiVoviru_contact_set_allow_invoices>(wallet_, id.toStdString(), allow);
    if (auto r = heldVoid(co_await setting); !r) co_return std::unexpected(r.error());
    // No count was taken, so invoices were switched on.
    if (!before) co_return 0;
    auto counting = waitingFrom(id);
    auto after = co_await counting;
    if (!after) co_return std::unexpected(after.error());
    co_return *before - *after;
}

// Finds the contact a slate belongs to: first in this object's memory, then through the wallet's
// transactions. A slate without a transaction, or a transaction without a contact, is an empty
// optional and not an error.
QCoro::Task<AppResult<std::optional<PairingSlate>>> KorvoPairing::slateOf(QString slateId) {
    if (slates_.contains(slateId)) co_return std::optional<PairingSlate>(slates_.value(slateId));
    auto listing = bridge::callPort<calls::DodiVoviru_transactions>(wallet_);
    auto rows = held(co_await listing);
    if (!rows) co_return std::unexpected(rows.error());
    std::optional<std::uint32_t> txId;
    // Several transactions may carry the same slate id; the highest transaction id wins, so of 12
    // and 15 it is 15.
    for (const auto& d : *rows)
        if (d.slate_id && q(*d.slate_id) == slateId && (!txId || d.tx_id > *txId)) txId = d.tx_id;
    if (!txId) co_return std::optional<PairingSlate>();
    auto asking = bridge::callPort<calls::DodiVoviru_contact_of_transaction>(wallet_, *txId);
    auto contact = held(co_await asking);
    if (!contact) co_return std::unexpected(contact.error());
    if (!*contact) co_return std::optional<PairingSlate>();
    co_return std::optional<PairingSlate>(PairingSlate{q(**contact), PairingSlatePurpose::payment, std::nullopt});
}

// Only counts the contacts marked as imported; it changes nothing in the core or in this object.
QCoro::Task<AppResult<int>> KorvoPairing::useImportedPairings() {
    auto listing = bridge::callPort<calls::DodiVoviru_contacts>(wallet_);
    auto views = held(co_await listing);
    if (!views) co_return std::unexpected(views.error());
    co_return static_cast<int>(
        std::count_if(views->begin(), views->end(), [](const b::ContactView& v) { return v.imported; }));
}

// ---------------------------------------------------------------- mailboxes

QCoro::Task<int> KorvoPairing::collect(PairingCollectTrigger trigger) {
    if (!supported() || net::NetGate::offline() || !net::NetGate::murabox()) co_return 0;
    auto collecting = collectOrFail(trigger);
    auto n = co_await collecting;
    if (n) co_return *n;
    platform::logWarn(kTag, QStringLiteral("collect failed: ") + errorText(n.error()));
    co_return 0;
}

QCoro::Task<AppResult<int>> KorvoPairing::collectOrFail(PairingCollectTrigger trigger) {
    // Pairing switched off is a success with nothing collected.
    if (!net::NetGate::pairingOn) co_return 0;
    // Comes before the collect, so the session is already watching when the drained messages cause
    // wallet events.
    if (auto* s = session()) s->watchEvents();
    auto listingBefore = bridge::callPort<calls::DodiVoviru_contacts>(wallet_);
    auto before = held(co_await listingBefore);
    if (!before) co_return std::unexpected(before.error());
    auto collecting = bridge::callPort<calls::DodiVoviru_contacts_collect>(
        wallet_, korvoCollectTrigger(trigger), korvoRelayMode(), std::optional<std::vector<std::string>>());
    auto report = held(co_await collecting);
    if (!report) co_return std::unexpected(report.error());
    // Keeps only relays that were marked before and are still unreachable. The set can shrink here
    // but does not grow: with A and B marked and B and C reported, B remains.
    QSet<QString> stillDown;
    for (const auto& relay : report->unreachable_relays)
        if (unreachableRelays_.contains(q(relay))) stillDown.insert(q(relay));
    unreachableRelays_ = stillDown;
    // Sent after the collect, so messages that the drained ones gave rise to can go out in the
    // same round. A failed delivery is logged and does not spoil the collect.
    auto delivering = bridge::callPort<calls::DodiVoviru_contacts_outbox_deliver>(wallet_, korvoRelayMode());
    if (auto d = co_await delivering; !d)
        platform::logWarn(kTag, QStringLiteral("outbox not delivered: ") + errorText(AppError::of(d.error())));
    auto listingAfter = bridge::callPort<calls::DodiVoviru_contacts>(wallet_);
    auto after = held(co_await listingAfter);
    if (!after) co_return std::unexpected(after.error());
    QSet<QString> ids;
    for (const auto& v : *after) ids.insert(q(v.contact_id));
    // Drops ids the core no longer has, which keeps the set from growing with contacts long gone.
    superseded_.intersect(ids);
    const bool gone = std::any_of(before->begin(), before->end(),
                                  [&](const b::ContactView& v) { return !ids.contains(q(v.contact_id)); });
    // One event covers all contacts that vanished during the collect, so it carries no id or name;
    // a listener has to read the list again.
    if (gone) announce(PairingEvent{PairingEventKind::contactUpdated, QString(), QString(), {}, {}, {}, 0});
    co_return static_cast<int>(report->pairings);
}

// Collects for the named private pairings and returns the number handled. Failures are logged and
// never reach the caller; an empty list of ids, no network or linked devices switched off give 0
// at once.
QCoro::Task<int> KorvoPairing::collectPrivate(QStringList ids) {
    if (net::NetGate::offline() || !net::NetGate::linkedDevicesOn || ids.isEmpty()) co_return 0;
    if (auto* s = session()) s->watchEvents();
    // A collect that names its pairings drains none still in progress, so the
    // answer to a code would wait on its relay: while one of them waits for
    // it, the pairings in progress are drained first (without names).
    auto listing = privatePairings();
    auto listed = co_await listing;
    // A listing that failed counts as "none waiting", so the collect by name below still takes
    // place.
    const bool waiting = listed && std::any_of(listed->begin(), listed->end(), [&](const PairingRecord& r) {
                             return ids.contains(r.id) &&
                                    (r.state == PairingState::pendingInvite || r.state == PairingState::pendingReply);
                         });
    int handled = 0;
    if (waiting) {
        auto draining = bridge::callPort<calls::DodiVoviru_contacts_collect>(
            wallet_, b::CollectTrigger::foreground, korvoRelayMode(), std::optional<std::vector<std::string>>());
        auto drained = held(co_await draining);
        if (drained)
            handled += static_cast<int>(drained->pairings);
        else
            platform::logWarn(kDevices, QStringLiteral("collect failed: ") + errorText(drained.error()));
    }
    auto collecting = bridge::callPort<calls::DodiVoviru_contacts_collect>(
        wallet_, b::CollectTrigger::foreground, korvoRelayMode(), std::optional<std::vector<std::string>>(texts(ids)));
    // Adds to what the first drain handled: 1 from there and 2 from here give 3. If this collect
    // fails, the 1 is still returned, but the outbox is not delivered in this round.
    auto report = held(co_await collecting);
    if (!report) {
        platform::logWarn(kDevices, QStringLiteral("collect failed: ") + errorText(report.error()));
        co_return handled;
    }
    auto delivering = bridge::callPort<calls::DodiVoviru_contacts_outbox_deliver>(wallet_, korvoRelayMode());
    if (auto d = co_await delivering; !d)
        platform::logWarn(kDevices, QStringLiteral("outbox not delivered: ") + errorText(AppError::of(d.error())));
    co_return handled + static_cast<int>(report->pairings);
}

// ---------------------------------------------------------------- payloads and private pairings

QCoro::Task<AppResult<std::vector<PairingPayload>>> KorvoPairing::payloads() {
    auto listing = bridge::callPort<calls::DodiVoviru_contact_payloads>(wallet_);
    auto views = held(co_await listing);
    if (!views) co_return std::unexpected(views.error());
    std::vector<PairingPayload> out;
    for (const auto& v : *views)
        out.push_back(PairingPayload{
            q(v.payload_id), q(v.contact_id),
            QByteArray(reinterpret_cast<const char*>(v.payload.data()), static_cast<qsizetype>(v.payload.size()))});
    co_return out;
}

QCoro::Task<AppResult<void>> KorvoPairing::ackPayloads(QStringList ids) {
    // Without ids there is nothing to acknowledge, and the core is not called.
    if (ids.isEmpty()) co_return AppResult<void>{};
    auto acking = bridge::callPort<calls::DodiVoviru_contact_payloads_ack>(wallet_, texts(ids));
    auto r = held(co_await acking);
    if (!r) co_return std::unexpected(r.error());
    co_return AppResult<void>{};
}

QCoro::Task<AppResult<void>> KorvoPairing::postPayload(QByteArray bytes, QString contactId) {
    auto posting = bridge::callPort<calls::DodiVoviru_contact_post_payload>(
        wallet_, contactId.toStdString(), b::Bytes(bytes.begin(), bytes.end()), korvoRelayMode());
    auto r = held(co_await posting);
    if (!r) co_return std::unexpected(r.error());
    co_return AppResult<void>{};
}

// Like pairings, in the reverse of the core's order. Link and inviter are both decided by
// ownPrivateLinks_: an id found there is an invite made here, while any other is passed an
// explicit false, so record does not fall back to confirmLinks_.
QCoro::Task<AppResult<std::vector<PairingRecord>>> KorvoPairing::privatePairings() {
    auto listing = bridge::callPort<calls::DodiVoviru_private_pairings>(wallet_);
    auto views = held(co_await listing);
    if (!views) co_return std::unexpected(views.error());
    std::vector<PairingRecord> out;
    for (auto it = views->rbegin(); it != views->rend(); ++it) {
        const QString id = q(it->contact_id);
        std::optional<QString> link;
        if (ownPrivateLinks_.contains(id)) link = ownPrivateLinks_.value(id);
        out.push_back(record(*it, link, ownPrivateLinks_.contains(id), PairingWay::link));
    }
    co_return out;
}

// Unlike pairing, a missing id is the error notFound, because callers expect the pairing to exist.
QCoro::Task<AppResult<PairingRecord>> KorvoPairing::privateOf(QString id) {
    auto listing = privatePairings();
    auto all = co_await listing;
    if (!all) co_return std::unexpected(all.error());
    for (auto& r : *all)
        if (r.id == id) co_return PairingRecord(std::move(r));
    co_return std::unexpected(failure(PairingFailure::notFound));
}

// Differs from makeInvite in its fixed terms: one hour, never by words, no meeting relays, and the
// home relay given by the caller.
QCoro::Task<AppResult<PairingRecord>> KorvoPairing::makePrivateInvite(QString homeRelay, QString name) {
    auto inviting = bridge::callPort<calls::DodiVoviru_pairing_invite>(
        wallet_, trimmed(name), b::ContactKind::person, b::InviteExpiry::oneHour, false, korvoRelayMode(),
        std::vector<std::string>(), std::optional<std::string>(homeRelay.toStdString()),
        b::PairingClass::privatePairing);
    auto invite = held(co_await inviting);
    if (!invite) co_return std::unexpected(invite.error());
    ownPrivateLinks_.insert(q(invite->contact_id), q(invite->link));
    auto reading = privateOf(q(invite->contact_id));
    co_return co_await reading;
}

// Trims the link itself, since no preview step needs to come first. The pairing does not go into
// ownPrivateLinks_, so it is listed without a link and with this wallet as the accepting side.
QCoro::Task<AppResult<PairingRecord>> KorvoPairing::acceptPrivateInvite(QString link, QString name) {
    auto accepting = bridge::callPort<calls::DodiVoviru_pairing_accept>(
        wallet_, trimmed(link), trimmed(name), false, korvoRelayMode(), b::PairingClass::privatePairing);
    auto answer = held(co_await accepting);
    if (!answer) co_return std::unexpected(answer.error());
    auto reading = privateOf(q(answer->contact_id));
    co_return co_await reading;
}

// ---------------------------------------------------------------- payments and backups

QCoro::Task<AppResult<TxEntry>> KorvoPairing::sendViaMailbox(Amount amount, QString contactId,
                                                             std::optional<QString> message, std::uint64_t minConf,
                                                             std::optional<SendOptions> options) {
    // The payment itself is the session's work. The session can be gone while this object is still
    // held, and the call then ends in a state error; requestPayment does the same.
    auto* s = session();
    if (!s) co_return std::unexpected(AppError::state(QStringLiteral("the wallet is closed")));
    auto sending = s->sendToContact(amount, std::move(contactId), std::move(message), minConf, std::move(options));
    co_return co_await sending;
}

QCoro::Task<AppResult<IssuedInvoice>> KorvoPairing::requestPayment(Amount amount, QString contactId,
                                                                   std::optional<QString> message,
                                                                   std::chrono::seconds lifetime) {
    auto* s = session();
    if (!s) co_return std::unexpected(AppError::state(QStringLiteral("the wallet is closed")));
    auto issuing = s->issueToContact(amount, std::move(contactId), std::move(message), lifetime);
    co_return co_await issuing;
}

QCoro::Task<AppResult<std::optional<QJsonObject>>> KorvoPairing::exportBackup() {
    auto listing = bridge::callPort<calls::DodiVoviru_contacts>(wallet_);
    auto views = held(co_await listing);
    if (!views) co_return std::unexpected(views.error());
    // A wallet without contacts has nothing to back up, which is an empty optional and not an
    // error.
    if (views->empty()) co_return std::optional<QJsonObject>();
    auto exporting = bridge::callPort<calls::DodiVoviru_contacts_export>(wallet_);
    auto text = held(co_await exporting);
    if (!text) co_return std::unexpected(text.error());
    QJsonObject o;
    // importBackup looks for exactly this key and expects a string under it, so the two must
    // change together.
    o.insert(QStringLiteral("korvo"), q(*text));
    co_return std::optional<QJsonObject>(std::move(o));
}

QCoro::Task<AppResult<int>> KorvoPairing::importBackup(std::optional<QJsonObject> backup) {
    // No backup, a missing key or a value that is not a string all mean nothing to import and give
    // 0; the core is asked only when there is text to hand over.
    if (!backup || !backup->value(QStringLiteral("korvo")).isString()) co_return 0;
    auto importing = bridge::callPort<calls::DodiVoviru_contacts_import>(
        wallet_, backup->value(QStringLiteral("korvo")).toString().toStdString());
    auto summary = held(co_await importing);
    if (!summary) co_return std::unexpected(summary.error());
    co_return static_cast<int>(summary->imported);
}

}  // namespace korvo::app::core
