/*
 * Feeds the detail view of one wallet transaction and carries out its cancel, send again and post
 * again. The free functions turn a Tx and its TxPairing into actions, timeline, notice and
 * headline without touching the model. The model's getters look the transaction up by id when they
 * are called, derive its pairing and pass both on, so what they return follows the current wallet
 * state. The model itself keeps little: the chosen id, the last slate answer, a busy flag, the
 * last refused cancel and a one-minute tick. Slate lookups, ticks and actions finish later; their
 * callbacks check that the model still exists, update those fields and call refresh().
 */
#include "tx_detail_model.hpp"
#include "tx_details_model.hpp"

#include "activity_model.hpp"
#include "invoices_card_model.hpp"
#include "pairing_failure_text.hpp"
#include "settings/settings_globals.hpp"
#include "transfer/recipient.hpp"
#include "tx_label_editing.hpp"

namespace korvo::app::desk::wallet {
namespace {

// 60 000 ms is one minute, the unit in which holdLine() counts down.
constexpr Millis kTickEvery{60'000};

// The state alone is not enough: a payment can be in the posted state while its notPosted flag
// says the network does not have it. Such a payment may still be cancelled or posted again, see
// txActionsOf.
bool notOnNetwork(const Tx& tx) { return tx.state == TxState::posted && tx.notPosted; }

// Missing, empty and whitespace-only text all count as blank.
bool blank(const std::optional<QString>& s) { return !s || s->trimmed().isEmpty(); }

/// A sent payment without an address or a pairing of its own: the pairing
/// slate of its slate id may name the paired contact it went to.
bool mailboxBySlate(const Tx& tx) {
    // Tested both before asking for the slate (askSlate) and before using the answer (pairingOf),
    // so the two agree on which payments qualify. An empty slate id leaves nothing to look up.
    return tx.direction == TxDirection::sent && tx.flow == TxFlow::payment && !tx.fromBackup && !tx.pairingId &&
           (!tx.counterparty || tx.counterparty->isEmpty()) && !tx.slateId.isEmpty();
}

// These four keys are in each row. The keys helper, address and copy are inserted later, only on
// rows that need them, so a reader has to cope with their absence.
QVariantMap fact(const QString& label, const QString& value, bool mono = false, bool manual = false) {
    return {{QStringLiteral("label"), label},
            {QStringLiteral("value"), value},
            {QStringLiteral("mono"), mono},
            {QStringLiteral("manual"), manual}};
}

/// A fact whose value has a copy button: the text copied, its label and object name.
QVariantMap withCopy(QVariantMap f, const QString& text, const QString& label, const QString& key) {
    // The row was taken by value, so only the returned map carries the copy keys; the caller's own
    // map stays as it was.
    f.insert(QStringLiteral("copy"), text);
    f.insert(QStringLiteral("copyLabel"), label);
    f.insert(QStringLiteral("copyKey"), key);
    return f;
}

}  // namespace

// Direction tells which side this wallet is on, messageFromSender who wrote the text. Sent with
// messageFromSender is our own message to the recipient; received without it is our own message to
// the sender.
QString messageHintOf(const AppLocalizations& t, const Tx& tx) {
    if (tx.direction == TxDirection::sent)
        return tx.messageFromSender ? t.txDetailsMessageHintToRecipient() : t.txDetailsMessageHintFromRecipient();
    return tx.messageFromSender ? t.txDetailsMessageHintFromSender() : t.txDetailsMessageHintToSender();
}

// Decides from the payment's data and the given time alone which actions are offered. refusedId is
// the payment whose cancel was refused before, if there is one. The hold has to be worked out
// before cancel, because an incoming cancel depends on it.
TxActions txActionsOf(const Tx& tx, const QDateTime& now, std::optional<std::int64_t> refusedId) {
    TxActions a;
    // A payment the linked installation made or took is finished, cancelled
    // or posted there, which holds its slate; here it is only shown.
    if (tx.deviceName) return a;
    const bool incoming = tx.direction == TxDirection::received;
    const bool invoice = tx.flow == TxFlow::invoice;
    const bool waiting = tx.state == TxState::waitingRecipient;
    if (incoming && waiting && !tx.fromBackup && !invoice && txOpen(tx)) {
        // Without a creation time the hold counts from the payment's own time. holdRunning means
        // that time alone can still change the answer: it is false once the cancel is offered or
        // the sender reported posting, and armTick() then stops ticking.
        a.hold = incomingCancelAt(now, tx.senderCancelled, tx.senderPosted, tx.createdAt.value_or(tx.time));
        a.holdRunning = !a.hold->offered() && !tx.senderPosted;
    }
    if (!tx.fromBackup && !invoice) {
        // An incoming payment with a hold can be cancelled only once the hold offers it; without
        // one, being open is enough. An empty refusedId equals no id, so it blocks nothing. An
        // outgoing payment can be cancelled while open and waiting, or when it never reached the
        // network.
        if (incoming)
            a.cancel = txOpen(tx) && tx.state != TxState::cancelled && tx.state != TxState::confirmed &&
                       (!a.hold || a.hold->offered()) && refusedId != tx.fallbackId;
        else
            a.cancel = (txOpen(tx) && waiting) || notOnNetwork(tx);
    }
    a.sendAgain = !incoming && waiting && tx.undelivered && !tx.fromBackup;
    // For a sent payment this can be on together with cancel: one that is not on the network may
    // be tried again or given up.
    a.postAgain = !tx.fromBackup && !invoice && notOnNetwork(tx);
    a.finalize = !tx.fromBackup && !incoming && !invoice && tx.method == TxMethod::file && waiting;
    return a;
}

// The first match wins: paid invoice, then withdrawal, then mailbox, then the plain timeline. A
// received payment gets the plain one even when its mailbox has a name, since the mailbox steps
// are for sending. The relay is empty when there is no pairing record or the record names none.
std::vector<TimelineStep> detailTimelineOf(const AppLocalizations& t, const Tx& tx, const TxPairing& pairing) {
    if (pairing.paidInvoice) return paidTimelineOf(t, tx, *pairing.paidInvoice, pairing.counterpart);
    if (pairing.withdrawal) return withdrawalTimelineOf(t, tx, pairing.counterpart);
    if (!pairing.mailbox.name || tx.direction == TxDirection::received) return timelineOf(t, tx);
    const QString relay = pairing.record ? pairing.record->homeRelay.value_or(QString()) : QString();
    return mailboxTimelineOf(t, tx, *pairing.mailbox.name, relay, pairing.mailbox.relayOff);
}

// Applies only while a sent payment still waits for its recipient; later the state of the
// contact's mailbox no longer holds it up.
std::optional<TxNotice> mailboxNoticeOf(const AppLocalizations& t, const Tx& tx, const TxPairing& pairing) {
    if (!pairing.mailbox.name || !pairing.record || tx.direction != TxDirection::sent ||
        tx.state != TxState::waitingRecipient)
        return std::nullopt;
    const QString& name = *pairing.mailbox.name;
    // Only one notice is shown, so changed keys win when the relay is down as well.
    if (pairing.record->state == core::PairingState::keysChanged)
        return TxNotice{t.contactKeysChangedTitle(name), t.contactKeysChangedBody()};
    if (pairing.record->relayDown) return TxNotice{relayDownTitle(t, name), t.contactRelayDownBody()};
    return std::nullopt;
}

// Splits the headline into the words before the party, the party and the words after it. The early
// returns are complete phrases without a party, so everything stands in before.
TxHeadWho headWhoOf(const AppLocalizations& l, const Tx& t, const TxPairing& p) {
    if (t.fromOtherWallet || t.deviceName) return {.before = whoOf(l, t), .party = {}, .after = {}};
    // A found payment that has been given a contact name goes on below and is shown with that name
    // as its party.
    if (txFound(t) && blank(t.contactName))
        return {.before = t.foundDuring == FoundDuring::restore ? l.deskTxHeadRestored() : l.deskTxHeadFoundOnChain(),
                .party = {},
                .after = {}};
    if (t.fromBackup && blank(t.counterparty)) return {.before = l.deskTxHeadBackup(), .party = {}, .after = {}};
    // The most specific name wins: the withdrawal's counterpart, the mailbox contact, the file
    // name, and last the general text of whoOf. A withdrawal whose counterpart has no name falls
    // through to the next choices.
    TxHeadWho out;
    if (p.withdrawal && !p.counterpart.isEmpty())
        out.party = p.counterpart;
    else if (p.mailbox.name)
        out.party = *p.mailbox.name;
    else if (const auto file = fileNameOf(t))
        out.party = *file;
    else {
        out.party = whoOf(l, t);
        // True only when no contact name, own transfer, mining reward or file accounts for the
        // party, which leaves the bare address.
        out.address =
            blank(t.contactName) && !t.selfSend && !t.coinbase && !blank(t.counterparty) && t.method != TxMethod::file;
    }
    // The sentence is asked with a mark for the party, so that each language
    // puts the party where its grammar wants it.
    const QString mark(QChar(0x0001));
    const QString line = t.direction == TxDirection::received ? l.deskTxHeadFrom(mark) : l.deskTxHeadTo(mark);
    // If a language gives "To ", the mark and " now", the mark is at 3: before becomes "To " and
    // after " now", with the mark itself dropped. If a text lacks the mark, the whole line goes
    // into before and after stays empty.
    const qsizetype at = line.indexOf(mark);
    out.before = at < 0 ? line : line.left(at);
    out.after = at < 0 ? QString() : line.mid(at + 1);
    return out;
}

TxDetailModel::TxDetailModel(QObject* parent) : WalletViewModel(parent) {
    // A paid invoice's state moves on by itself, not only with the wallet's state.
    if (DeskInvoices* invoices = InvoicesCardModel::defaultInvoices())
        bookConn_ = connect(invoices, &DeskInvoices::bookChanged, this, [this] { refresh(); });
    // The editing object is shared, so a commit may belong to another place or another payment.
    // Both the place and the key must match, or the text would be saved on whichever payment this
    // detail shows now.
    connect(TxLabelEditing::instance(), &TxLabelEditing::committed, this,
            [this](const QString& key, const QString& place, const QString& text) {
                const Tx* t = tx();
                if (t && place == QLatin1String("detail") && t->key() == key) saveLabel(text);
            });
}

TxDetailModel::~TxDetailModel() {
    // 0 means that no tick is pending, so there is nothing to cancel.
    if (tick_) clock()->cancel(tick_);
}

// The slate answer and the refused cancel of the previous payment are left in place. Both are
// compared with the payment's own id before use, so they cannot leak into the new one.
void TxDetailModel::setTxId(qint64 id) {
    if (id == id_) return;
    id_ = id;
    refresh();
}

// The pointer leads into the wallet state's own list, so it is good only for the current call.
// Code that goes on after an asynchronous step copies the fields it needs, as cancel() does.
const Tx* TxDetailModel::tx() const {
    const DeskState* s = state();
    // -1 stands for nothing chosen. Other negative ids are searched for like the rest, because
    // rows without a transaction in the core have them.
    if (!s || !s->txs || id_ == -1) return nullptr;
    for (const Tx& t : *s->txs)
        if (t.fallbackId == id_) return &t;
    return nullptr;
}

// Evaluated with the current time on each call, so the result can change while the wallet state
// does not; the tick exists for that case.
TxActions TxDetailModel::actions() const {
    const Tx* t = tx();
    return t ? txActionsOf(*t, now(), refused_) : TxActions{};
}

void TxDetailModel::rebuild() {
    armTick();
    askSlate();
}

// Asks once per slate id: slateAsked_ remembers the id and slateStale_ forces another lookup. A
// failed lookup also counts as asked and is not repeated for the same id until slateStale_ is set.
void TxDetailModel::askSlate() {
    // An incoming payment's slate can be a withdrawal answered through a
    // pairing; an outgoing one without an address can have gone to a
    // paired contact's mailbox.
    const Tx* t = tx();
    if (!t || t->flow != TxFlow::payment || t->slateId.isEmpty()) return;
    if (t->direction == TxDirection::sent && !mailboxBySlate(*t)) return;
    if (t->slateId == slateAsked_ && !slateStale_) return;
    DeskPairing* p = pairing();
    // Leaves before slateAsked_ is set, so a later rebuild asks again once pairing is available.
    if (!p || !p->pairs()) return;
    // Asked again after a pairing event, the slate known so far stays shown
    // until the answer is in.
    if (t->slateId != slateAsked_) slate_.reset();
    // Both marks are set before the call goes out, so a rebuild that comes while the answer is
    // pending does not send a second lookup.
    slateStale_ = false;
    slateAsked_ = t->slateId;
    // The model may be destroyed before the answer arrives; the QPointer is null then and the
    // callback stops.
    QPointer self(this);
    const QString asked = slateAsked_;
    p->slateOf(asked).then([self, asked](AppResult<std::optional<PairingSlate>> r) {
        // An answer for a payment no longer shown is dropped, as is one that tells nothing new.
        if (!self || self->slateAsked_ != asked || !r || *r == self->slate_) return;
        self->slate_ = *r;
        self->refresh();
    });
}

// Gathers what is known of the payment's pairing from three sources: its own mailbox data, the
// slate answer and the invoice book. Nothing is stored, so an answer that arrives later shows up
// on the next call.
TxPairing TxDetailModel::pairingOf(const Tx& t) const {
    TxPairing out;
    out.mailbox = mailboxOf(t);
    const DeskPairing* p = pairing();
    // The pairing id the slate lookup gives is kept in the slate's contact field.
    const bool slateKnown = slate_ && slateAsked_ == t.slateId && !t.slateId.isEmpty();
    // A payment that names no pairing of its own: the pairing its slate went through.
    if (!out.mailbox.name && slateKnown && p && p->pairs() && mailboxBySlate(t) &&
        slate_->purpose == core::PairingSlatePurpose::payment)
        if (const QString name = p->name(slate_->contactId); !name.isEmpty()) {
            out.mailbox.name = name;
            out.mailbox.relayOff = p->pairNet() == DeskPairNet::muraboxOff;
        }
    if (p && out.mailbox.name) {
        // The payment's own pairing id wins; the slate's contact is used only when there is none.
        // With neither, the name stays but no record is attached, so no mailbox notice appears.
        const std::optional<QString> id = t.pairingId  ? t.pairingId
                                          : slateKnown ? std::optional<QString>(slate_->contactId)
                                                       : std::nullopt;
        if (id) out.record = p->byId(*id);
    }
    if (t.direction == TxDirection::sent) {
        const DeskInvoices* invoices = InvoicesCardModel::defaultInvoices();
        if (invoices && invoices->book())
            if (const auto paid = invoices->book()->invoiceOfTx(t.fallbackId); paid && paid->pairingId) {
                out.paidInvoice = paid->state;
                if (p) out.counterpart = p->name(*paid->pairingId);
            }
    }
    // A withdrawal shows up here as an ordinary received payment; only the purpose of its slate
    // tells it apart, so it is known no sooner than the lookup's answer.
    if (t.direction == TxDirection::received && t.flow == TxFlow::payment && slateKnown &&
        slate_->purpose == core::PairingSlatePurpose::withdrawal) {
        out.withdrawal = true;
        if (out.counterpart.isEmpty() && p) out.counterpart = p->name(slate_->contactId);
    }
    return out;
}

// The exact counterpart of withdrawalNotice(): until a withdrawal is confirming or confirmed the
// notice stands in for the status, afterwards the status returns. Change the two conditions
// together, or both or neither will show.
bool TxDetailModel::showStatus() const {
    const Tx* t = tx();
    if (!t) return false;
    const bool settling = t->state == TxState::confirming || t->state == TxState::confirmed;
    return !pairingOf(*t).withdrawal || settling;
}

QString TxDetailModel::mailboxNoticeTitle() const {
    const Tx* t = tx();
    const auto n = t ? mailboxNoticeOf(texts(), *t, pairingOf(*t)) : std::nullopt;
    return n ? n->title : QString();
}

QString TxDetailModel::mailboxNoticeText() const {
    const Tx* t = tx();
    const auto n = t ? mailboxNoticeOf(texts(), *t, pairingOf(*t)) : std::nullopt;
    return n ? n->text : QString();
}

QString TxDetailModel::withdrawalNotice() const {
    const Tx* t = tx();
    if (!t || t->state == TxState::confirming || t->state == TxState::confirmed) return QString();
    const TxPairing p = pairingOf(*t);
    return p.withdrawal ? texts().reqReceivedWaiting(p.counterpart) : QString();
}

// Keeps at most one tick pending, and only while a hold is running. Calling it again is harmless,
// since it acts only when the need and the pending tick disagree.
void TxDetailModel::armTick() {
    const bool running = actions().holdRunning;
    if (running && !tick_) {
        QPointer self(this);
        tick_ = clock()->callAfter(kTickEvery, [self] {
            if (!self) return;
            // The timer has fired and its id is spent. It must be cleared before refresh(), or
            // armTick() would take it for a pending one and the countdown would stop after a
            // single minute.
            self->tick_ = 0;
            self->refresh();
        });
    } else if (!running && tick_) {
        clock()->cancel(tick_);
        tick_ = 0;
    }
}

QVariantMap TxDetailModel::row() const {
    const Tx* t = tx();
    return t ? txRowMap(texts(), *t, now(), hideAmounts(), pairingOf(*t).mailbox, runInvoiceBook()) : QVariantMap{};
}

QString TxDetailModel::fallbackTitle() const {
    const Tx* t = tx();
    if (!t) return QString();
    if (t->flow == TxFlow::invoice) return texts().deskInvActBlock();
    return t->direction == TxDirection::received ? texts().deskActDetailReceived() : texts().deskActDetailSent();
}

QString TxDetailModel::whoLine() const {
    const Tx* t = tx();
    return t ? headWhoOf(texts(), *t, pairingOf(*t)).text() : QString();
}

// The same parts whoLine() joins into one text. All four keys are present even when no payment is
// found, with the defaults of an empty TxHeadWho.
QVariantMap TxDetailModel::whoParts() const {
    const Tx* t = tx();
    const TxHeadWho who = t ? headWhoOf(texts(), *t, pairingOf(*t)) : TxHeadWho{};
    return {{QStringLiteral("before"), who.before},
            {QStringLiteral("party"), who.party},
            {QStringLiteral("after"), who.after},
            {QStringLiteral("address"), who.address}};
}

QString TxDetailModel::whoTip() const {
    const Tx* t = tx();
    // An imported payment without an address says so in its who line already.
    if (!t || (t->fromBackup && blank(t->counterparty))) return QString();
    return whoTipOf(texts(), *t).value_or(QString());
}

QString TxDetailModel::unpaidCaption() const {
    const Tx* t = tx();
    return t && txAsked(*t) && t->state == TxState::waitingRecipient ? texts().deskInvUnpaid() : QString();
}

QString TxDetailModel::nowText() const {
    const Tx* t = tx();
    if (!t) return QString();
    // An undelivered payment is left to the general text, because it is not yet the contact who is
    // being waited for.
    if (t->direction == TxDirection::sent && t->state == TxState::waitingRecipient && !t->undelivered)
        if (const auto name = pairingOf(*t).mailbox.name) return texts().deskTxStatusWaitingFor(*name);
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function.
    return wallet::nowText(texts(), *t);
}

// For an incoming payment still waiting only. When the sender both posted and cancelled, the
// cancellation is what is shown.
QString TxDetailModel::badge() const {
    const Tx* t = tx();
    if (!t || t->direction != TxDirection::received || t->state != TxState::waitingRecipient) return QString();
    if (t->senderCancelled) return texts().txStatusSenderCancelled();
    if (t->senderPosted) return texts().deskTxStatusSenderPosted();
    return QString();
}

// Goes with badge(): neutral for a cancelled sender, info otherwise, which includes the case of an
// empty badge.
int TxDetailModel::badgeTone() const {
    const Tx* t = tx();
    return int(t && t->senderCancelled ? Tone::neutral : Tone::info);
}

// A cancelled sender ends the hold, so there is no line. A sender who reported posting gets a
// fixed text without a countdown. Otherwise the line gives the time since acceptance, followed by
// either the offer or the minutes left.
QString TxDetailModel::holdLine() const {
    const Tx* t = tx();
    const TxActions a = actions();
    if (!t || !a.hold || t->senderCancelled) return QString();
    const AppLocalizations& l = texts();
    if (t->senderPosted) return l.txDetailsCancelWhileReported();
    const QString ago = acceptedAgoText(l, a.hold->sinceSeconds);
    if (a.hold->offered()) return ago + QLatin1Char(' ') + l.txDetailsCancelOffered();
    return ago + QLatin1Char(' ') + l.txDetailsCancelHold(a.hold->minutesLeft());
}

bool TxDetailModel::showTimeline() const {
    const Tx* t = tx();
    if (!t) return false;
    // An invoice has steps only as a payment of ours through a pairing, where detailTimelineOf can
    // follow the invoice's own state.
    if (t->flow == TxFlow::invoice) return pairingOf(*t).paidInvoice && t->state != TxState::cancelled;
    return t->state != TxState::cancelled && !t->senderCancelled && !t->fromBackup && !t->fromOtherWallet;
}

QVariantList TxDetailModel::steps() const {
    QVariantList out;
    const Tx* t = tx();
    if (!t) return out;
    for (const TimelineStep& s : detailTimelineOf(texts(), *t, pairingOf(*t)))
        out << QVariantMap{{QStringLiteral("title"), s.title},
                           {QStringLiteral("state"), int(s.state)},
                           {QStringLiteral("time"), s.time},
                           {QStringLiteral("note"), s.note.value_or(QString())}};
    return out;
}

// Builds the rows in the order in which they are listed. The pairing is worked out once and shared
// by the party row and the method row, so the two cannot contradict each other.
QVariantList TxDetailModel::facts() const {
    QVariantList out;
    const Tx* t = tx();
    if (!t) return out;
    const AppLocalizations& l = texts();
    const bool incoming = t->direction == TxDirection::received;
    auto money = [&](std::int64_t v) {
        // The mask has a fixed length, so it does not give away how large the amount is.
        return hideAmounts() ? QStringLiteral("••••••") : formatMuraL(l, v, 8) + QStringLiteral(" MURA");
    };
    out << fact(l.deskTxFactDate(), dateTimeOf(l, t->time));
    const TxPairing paired = pairingOf(*t);
    // Only the first matching branch adds the party row, running from the most specific source to
    // the least. The paired contact comes before the address, as a payment through a mailbox is
    // recognised by its contact.
    if (paired.withdrawal) {
        out << fact(l.deskTxFactFrom(), paired.counterpart);
    } else if (paired.mailbox.name) {
        QVariantMap f = fact(incoming ? l.deskTxFactFrom() : l.deskTxFactTo(), *paired.mailbox.name);
        f.insert(QStringLiteral("helper"), l.sendRecipientPairing(*paired.mailbox.name));
        out << f;
    } else if (t->pairingId && t->contactName && (!t->counterparty || t->counterparty->isEmpty()) &&
               !(pairing() && pairing()->byId(*t->pairingId))) {
        // Through a pairing since ended: the contact it was attached to, not "no address".
        QVariantMap f = fact(incoming ? l.deskTxFactFrom() : l.deskTxFactTo(), *t->contactName);
        f.insert(QStringLiteral("helper"), l.sendRecipientPairing(*t->contactName));
        out << f;
    } else if (t->counterparty && !t->counterparty->isEmpty()) {
        // Files and transfers to oneself get the neutral from and to labels, since their party is
        // not an address that was received from or sent to.
        const bool fromTo = t->method == TxMethod::file || t->selfSend;
        const QString label = incoming ? (fromTo ? l.deskTxFactFrom() : l.txDetailsReceivedFrom())
                                       : (fromTo ? l.deskTxFactTo() : l.txDetailsSentTo());
        const auto file = fileNameOf(*t);
        QVariantMap f =
            fact(label, file.value_or(*t->counterparty), true, t->manualFields.contains(ManualField::counterparty));
        // A file's name is not an address: only an address is shown whole, for
        // checking by eye, and offered for copying.
        if (!file) {
            f = withCopy(f, *t->counterparty, l.deskTxCopyAddress(), QStringLiteral("tx-copy-address"));
            f.insert(QStringLiteral("address"), true);
        }
        out << f;
    } else if (!(t->coinbase || t->fromOtherWallet || t->selfSend || txFound(*t) || t->fromBackup || t->deviceName)) {
        // Reached only by ordinary payments. Kinds that have no address by nature, such as mining
        // rewards, found or imported payments, get no row here instead of a remark that one is
        // absent.
        out << fact(incoming ? l.txDetailsReceivedFrom() : l.txDetailsSentTo(),
                    incoming ? l.txDetailsNoAddress() : l.txDetailsNoAddressSent());
    }
    if (!t->fromOtherWallet) {
        // A found payment has no method the wallet saw itself, so the label comes from its
        // transport text, which may have been entered by hand. Text that gives no label is shown
        // as a dash.
        if (txFound(*t)) {
            const QString word = t->transport ? t->transport->trimmed() : QString();
            const QString label = methodLabelOfTransport(l, word);
            out << fact(l.deskTxFactMethod(), label.isEmpty() ? QStringLiteral("–") : label, false,
                        t->manualFields.contains(ManualField::transport));
        } else {
            // A known mailbox contact overrides the stored method, also when the contact was only
            // learned through the slate.
            out << fact(l.deskTxFactMethod(), methodLabel(l, paired.mailbox.name ? TxMethod::murabox : t->method));
        }
    }
    out << fact(l.deskTxFactAmount(), money(t->amount));
    if (!incoming) {
        // Another wallet's spend: the amount that left holds its fee, which
        // this wallet cannot tell apart (the explanation above says so).
        if (!t->fromOtherWallet) {
            out << fact(l.deskTxFactFee(), money(t->fee));
            // The amount excludes the fee: 500 units sent with a fee of 20 give a total of 520,
            // the same sum techFacts() shows as debited.
            out << fact(l.deskTxFactTotal(), money(t->amount + t->fee));
        }
    }
    // Trimming only decides whether there is a message; the text itself is shown with its spaces
    // as stored.
    if (t->message && !t->message->trimmed().isEmpty()) {
        QVariantMap f = fact(l.deskTxFactMessage(), *t->message);
        f.insert(QStringLiteral("helper"), messageHintOf(l, *t));
        out << f;
    }
    if (t->note && !t->note->trimmed().isEmpty()) {
        QVariantMap f = fact(l.deskTxDetailsNote(), *t->note, false, t->manualFields.contains(ManualField::note));
        f.insert(QStringLiteral("helper"), l.txDetailsNoteHelper());
        out << f;
    }
    return out;
}

QString TxDetailModel::explorerLink() const {
    const Tx* t = tx();
    // The height is checked for being negative before the cast to unsigned, which would turn -1
    // into 18446744073709551615 and link to a block that does not exist.
    if (!t || t->state != TxState::confirmed || !t->height || *t->height < 0) return QString();
    auto host = settings::hostSettings();
    if (!host) return QString();
    return host->config().explorerBlock(std::uint64_t(*t->height)).value_or(QString());
}

QVariantList TxDetailModel::techFacts() const {
    QVariantList out;
    const Tx* t = tx();
    if (!t) return out;
    const AppLocalizations& l = texts();
    const QString dash = QStringLiteral("-");
    // Decides which side of the ledger is filled. Receiving 500 units gives credited 500 and
    // debited 0; sending 500 with a fee of 20 gives credited 0 and debited 520.
    const bool incoming = t->direction == TxDirection::received;
    auto money = [&](std::int64_t v) { return hideAmounts() ? QStringLiteral("••••••") : formatMuraL(l, v, 8); };
    // A row the core holds no transaction of has no id a user could look up.
    out << fact(l.deskTxTechId(), t->fallbackId >= 0 ? QString::number(t->fallbackId) : dash, true)
        << (t->slateId.isEmpty() ? fact(l.deskTxTechSlate(), dash, true)
                                 : withCopy(fact(l.deskTxTechSlate(), t->slateId, true), t->slateId,
                                            l.deskTxCopySlate(), QStringLiteral("tx-copy-slate")))
        << fact(l.deskTxTechHeight(), t->height ? QString::number(*t->height) : dash, true)
        << fact(l.deskTxTechKernel(), t->kernel ? *t->kernel : dash, true)
        << fact(l.deskTxTechConfirmed(), t->confirmedAt ? dateTimeOf(l, *t->confirmedAt) : dash)
        << fact(l.deskTxTechCredited(), money(incoming ? t->amount : 0), true)
        << fact(l.deskTxTechDebited(), money(incoming ? 0 : t->amount + t->fee), true)
        // The status and type in words of the catalogue, as the list says them (the core's names meant nothing).
        << fact(l.deskTxTechState(), statusOf(l, *t).text)
        << fact(l.deskTxTechType(), t->coinbase ? l.deskTxMiningReward()
                                    : incoming  ? l.deskTxReceived()
                                                : l.deskTxSent());
    return out;
}

bool TxDetailModel::techFoldOut() const {
    const DeskState* s = state();
    return s && s->settings.advanced.has(platform::AdvancedFeature::technicalDetails);
}

// Offers to save the address as a contact only if it has no name yet, has the shape of a recipient
// and is not in a contact already. A file payment is left out because its counterparty is shown as
// a file name.
bool txContactOffered(const Tx& tx, const std::vector<Contact>& contacts) {
    if (!tx.counterparty || tx.counterparty->trimmed().isEmpty()) return false;
    if (tx.contactName || tx.selfSend || tx.coinbase || tx.method == TxMethod::file) return false;
    const Recipient r = parseRecipient(*tx.counterparty);
    if (!transfer::recipientShaped(r)) return false;
    for (const Contact& c : contacts)
        for (const QString& a : c.addresses()) {
            // Both sides go through the same parser and are compared by kind and text, not by the
            // raw strings, so a spelling the parser evens out still counts as known.
            const Recipient known = parseRecipient(a);
            if (known.kind == r.kind && known.text == r.text) return false;
        }
    return true;
}

bool TxDetailModel::contactOffered() const {
    const Tx* t = tx();
    // Stands in while no contacts are loaded. Being static and const, it lets the conditional
    // below yield a reference in both cases, without copying the contact list.
    static const std::vector<Contact> none;
    const DeskState* s = state();
    return t && s && txContactOffered(*t, s->contacts ? *s->contacts : none);
}

QVariantMap TxDetailModel::contactArgs() const {
    const Tx* t = tx();
    if (!t || !t->counterparty) return {};
    // The cast gives the variant the same integer type that setTxId() takes.
    return {{QStringLiteral("adding"), true},
            {QStringLiteral("address"), *t->counterparty},
            {QStringLiteral("txId"), qint64(t->fallbackId)}};
}

bool TxDetailModel::otherWalletOffer() const {
    const Tx* t = tx();
    // A copy already linked has nothing to link: the offer is for the first link.
    return t && controller() && t->fromOtherWallet && !t->otherWalletName && deskLinkOffersOn(*controller()) &&
           !controller()->devicesLinked();
}

QString TxDetailModel::deviceNote() const {
    const Tx* t = tx();
    return t && t->deviceName ? texts().txDeviceMadeOn(*t->deviceName) : QString();
}

// Explains why txActionsOf offers nothing for a payment of the linked installation, and only while
// there is still something open to act on.
QString TxDetailModel::deviceHeld() const {
    const Tx* t = tx();
    if (!t || !t->deviceName) return QString();
    const bool open =
        t->state == TxState::waitingRecipient || t->state == TxState::posted || t->state == TxState::confirming;
    return open ? texts().txDeviceHeld() : QString();
}

bool TxDetailModel::cancelDanger() const {
    const Tx* t = tx();
    // True for each sent payment, and for a received one only after its sender cancelled. A
    // received payment whose sender has not cancelled gives false.
    return t && !(t->direction == TxDirection::received && !t->senderCancelled);
}

QString TxDetailModel::cancelNote() const {
    const Tx* t = tx();
    const TxActions a = actions();
    if (!t || !a.cancel) return QString();
    const bool incoming = t->direction == TxDirection::received;
    // An incoming payment with a hold has the same words at the end of holdLine() already; a note
    // would repeat them.
    if (incoming && a.hold) return QString();  // the hold line says it
    if (incoming) return texts().txDetailsCancelOffered();
    return notOnNetwork(*t) ? texts().cancelNoteNotPosted() : texts().cancelNoteSendWaiting();
}

QString TxDetailModel::cancelQuestion() const {
    const Tx* t = tx();
    if (!t) return QString();
    const AppLocalizations& l = texts();
    if (t->direction == TxDirection::received) return l.txDetailsCancelReceiveBody();
    const QString amount = formatMuraL(l, t->amount, 4);
    // Splits on the same test as cancelNote(), so the note and the question always describe the
    // same case.
    return notOnNetwork(*t) ? l.deskTxCancelNotPostedBody(amount, whoOf(l, *t))
                            : l.deskTxCancelOutgoingBody(amount, whoOf(l, *t));
}

bool TxDetailModel::labelEditable() const {
    const Tx* t = tx();
    return t && !t->deviceName;
}

void TxDetailModel::cancel() {
    const Tx* t = tx();
    DeskController* c = controller();
    if (!t || !c || busy_) return;
    // The id and direction are copied before changed() is emitted and the request starts, as the
    // pointer from tx() need not outlive either.
    const std::int64_t id = t->fallbackId;
    const bool incoming = t->direction == TxDirection::received;
    // Shared by cancel(), sendAgain() and postAgain(): while one runs the others return at once.
    // Each answer must clear it again, or no action could be started in this detail any more.
    busy_ = true;
    emit changed();
    QPointer self(this);
    c->cancelTx(id).then([self, id, incoming](DeskResult<void> r) {
        if (!self) return;
        self->busy_ = false;
        const AppLocalizations& l = self->texts();
        if (r) {
            emit self->toast(1, l.deskTxCancelled(), QString());
        } else if (incoming && r.error().kind == DeskErrorKind::cancelRefused) {
            // The network has it: it completes by itself, so no cancel is
            // offered for it again while this detail lives.
            self->refused_ = id;
            emit self->toast(4, l.txDetailsCancelRefusedOnNetwork(), QString());
            // The wallet state is fetched again, because the refusal shows that the network knows
            // more than the local copy. The result of that fetch is ignored on purpose: the toast
            // has already told the outcome.
            if (self->controller()) self->controller()->refresh().then([](DeskResult<void>) {});
        } else {
            emit self->toast(3, l.deskTxNotCancelled(), r.error().text(l));
        }
        self->refresh();
    });
}

// The common ending of sendAgain() and postAgain(). The caller must have checked busy_ itself,
// since the task exists already when it is handed over. The titles are captured by value because
// they are needed after the caller has returned; the error text is only formed when the answer is
// in.
void TxDetailModel::run(DeskTask<void> task, QString okTitle, QString okText, QString failTitle) {
    busy_ = true;
    emit changed();
    QPointer self(this);
    std::move(task).then([self, okTitle, okText, failTitle](DeskResult<void> r) {
        if (!self) return;
        self->busy_ = false;
        if (r)
            emit self->toast(1, okTitle, okText);
        else
            emit self->toast(3, failTitle, r.error().text(self->texts()));
        self->refresh();
    });
}

void TxDetailModel::sendAgain() {
    const Tx* t = tx();
    if (!t || !controller() || busy_) return;
    const AppLocalizations& l = texts();
    // The payment's id is read while the arguments are built, before run() emits changed(), so the
    // pointer is not used after the state may have moved on.
    run(controller()->resendTx(t->fallbackId), l.deskTxSentAgain(), l.deskTxSentAgainText(), l.deskTxNotSent());
}

void TxDetailModel::postAgain() {
    const Tx* t = tx();
    if (!t || !controller() || busy_) return;
    const AppLocalizations& l = texts();
    run(controller()->repostTx(t->fallbackId), l.deskTxBroadcastDone(), QString(), l.deskTxNotSent());
}

bool TxDetailModel::detailsHad() const { return tx() && txHasDetails(*tx()); }

// Also reached from the shared label editor through the connection made in the constructor. If the
// payment has left the list in the meantime, the text is dropped.
void TxDetailModel::saveLabel(const QString& text) {
    if (const Tx* t = tx()) saveTxLabel(*this, *t, text);
}

}  // namespace korvo::app::desk::wallet
