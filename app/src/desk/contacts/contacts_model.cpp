/*
 * Drives the contacts page: it turns the wallet's contacts, payments, invoices and pairings into
 * maps for the view, and runs the star, delete, export and import actions. Every state change ends
 * in the changed signal, on which the row model is filled again from rows(). The actions that
 * write, and the planning of an import, are coroutines started by a plain method that checks the
 * preconditions; they share busy_, so one runs at a time, and each looks whether the model still
 * lives after a wait. An import takes two steps: planImport leaves a plan in plan_, which
 * confirmImport carries out or dropImport discards.
 */
#include "contacts_model.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <variant>

#include <qcoro/qcorofuture.h>

#include "activity_model.hpp"
#include "contact_pairing_model.hpp"
#include "file_chip.hpp"
#include "files/owner_files.hpp"
#include "invoices_card_model.hpp"
#include "logs/desk_files.hpp"
#include "send_pairing.hpp"
#include "session/worker_task.hpp"
#include "tx_invoice_words.hpp"

namespace korvo::app::desk::contacts {

namespace {

QString pathOf(const QVariant& target) {
    const QUrl url = target.toUrl();
    return url.isValid() && url.isLocalFile() ? url.toLocalFile() : target.toString();
}

// Carries the id, the name, the addresses and the note of an imported record; a star or a last use
// is not passed on.
Contact contactOf(const history::ContactRec& r) {
    Contact::Fields f;
    f.murabox = r.murabox;
    f.http = r.http;
    f.tor = r.tor;
    f.note = r.note;
    return Contact::make(r.id, r.name, f);
}

// The design's tones (E.ToneOk, E.ToneRisk) of the toast signal.
constexpr int kToneOk = 1;
constexpr int kToneWarn = 2;
constexpr int kToneRisk = 3;

/// The reason a contacts file is refused, in the shown language.
QString problemText(const AppLocalizations& t, core::ContactsFileProblem problem) {
    // Without a default case, a compiler that checks switches can point out a new enumerator; the
    // return below catches a value outside the enum.
    switch (problem) {
        case core::ContactsFileProblem::notFile: return t.contactsImportNotFile();
        case core::ContactsFileProblem::damaged: return t.contactsImportDamaged();
        case core::ContactsFileProblem::newer: return t.contactsImportNewer();
        case core::ContactsFileProblem::empty: return t.contactsImportEmpty();
        case core::ContactsFileProblem::otherNetwork: return t.contactsImportAllOtherNet();
    }
    return t.contactsImportNotFile();
}

// Unset, empty and whitespace-only addresses count alike, so an address stored as "  " is one an
// import can fill.
bool blank(const std::optional<QString>& v) { return !v || v->trimmed().isEmpty(); }

/// Why a delete did not go through: the pairing could not be ended, or the
/// book did not delete the contact.
struct DeleteFailure {
    // The two steps of a delete fail with different error types; text() finds the wording that
    // fits whichever is held.
    std::variant<core::AppError, DeskError> error;
    QString text(const AppLocalizations& t) const {
        if (const auto* pairingError = std::get_if<core::AppError>(&error))
            return transfer::pairingErrorText(t, *pairingError);
        return std::get<DeskError>(error).text(t);
    }
};

/// Deletes the contact `id`, ending its pairing `pairingId` first when it has
/// one, telling the other side, so that nothing sealed keeps arriving from a
/// wallet the book no longer holds; a pairing that cannot be ended keeps the
/// contact. It holds nothing of the page, which may go while it waits.
QCoro::Task<std::optional<DeleteFailure>> deleteContactRun(QPointer<DeskController> controller,
                                                           QPointer<DeskPairing> pairing, QString id,
                                                           std::optional<QString> pairingId) {
    // The wallet closed meanwhile: its book and pairings are not there to change.
    const auto closed = [] {
        return DeleteFailure{DeskError::of(DeskErrorKind::locked, QStringLiteral("the wallet closed"))};
    };
    // The pairing goes first and its failure returns early, before the book is touched. When the
    // delete after it fails, the contact stays but its pairing has already ended.
    if (pairingId) {
        if (!pairing) co_return closed();
        const QString ending = *pairingId;
        auto removing = pairing->call<bool>([ending](PairingApi& api) -> QCoro::Task<AppResult<bool>> {
            auto asking = api.removePairing(ending);
            auto removed = co_await asking;
            if (!removed) co_return std::unexpected(removed.error());
            co_return true;
        });
        auto removed = co_await removing;
        if (!removed) co_return DeleteFailure{removed.error()};
    }
    // Asked again here because the controller may have gone while the pairing was being ended.
    if (!controller) co_return closed();
    auto deleting = controller->deleteContact(id);
    auto deleted = co_await deleting;
    if (!deleted) co_return DeleteFailure{deleted.error()};
    co_return std::nullopt;
}

}  // namespace

// Looks at all records of the contact, not just the one contactPairing picks, so a new invitation
// is found beside an older pairing that the other side removed.
bool pairingInFlight(const std::vector<PairingRecord>& records, const QString& contactId) {
    return std::any_of(records.begin(), records.end(), [&](const PairingRecord& r) {
        return r.contactId && *r.contactId == contactId &&
               (r.state == core::PairingState::pendingInvite || r.state == core::PairingState::pendingReply);
    });
}

// Makes a copy that shares nothing with the model's list, so runPlan can hand it to a worker. Star
// and last use are left out.
std::vector<core::ContactFields> contactFieldsOf(const std::vector<Contact>& contacts) {
    std::vector<core::ContactFields> out;
    for (const Contact& c : contacts) {
        core::ContactFields f;
        f.id = c.id;
        f.name = c.name;
        f.murabox = c.murabox;
        f.http = c.http;
        f.tor = c.tor;
        f.note = c.note;
        out.push_back(std::move(f));
    }
    return out;
}

// The row model is a child of this object and is deleted with it. Qt calls slots in the order they
// were connected, which is why this connection has to stay in the constructor.
ContactsModel::ContactsModel(QObject* parent) : WalletViewModel(parent), rowModel_(new ContactRowsModel(this)) {
    // Made before any binding of the page listens, so the rows are new when they read them.
    connect(this, &WalletViewModel::changed, this, [this] { rowModel_->show(rows()); });
    setInvoices(wallet::InvoicesCardModel::defaultInvoices());
}

void ContactsModel::setInvoices(DeskInvoices* invoices) {
    if (invoices == invoices_) return;
    // The old watch is cut before the pointer changes; otherwise the former source would go on
    // refreshing this page. Null is accepted and leaves no watch.
    disconnect(bookWatch_);
    invoices_ = invoices;
    // An invoice row's word follows its invoice, whose book changes on its own.
    if (invoices_) bookWatch_ = connect(invoices_, &DeskInvoices::bookChanged, this, [this] { emit changed(); });
    emit changed();
}

void ContactsModel::openPayment(const QString& key) {
    if (!desk_ || !desk_->nav() || !state() || !state()->txs) return;
    const auto& txs = *state()->txs;
    // The row hands back the key of the payment, which is looked up in the current list; a payment
    // that has left the list meanwhile opens nothing.
    const auto tx = std::ranges::find_if(txs, [&](const Tx& t) { return t.key() == key; });
    if (tx == txs.end()) return;
    // A payment without a local number opens the list, where it still shows.
    desk_->nav()->go(DeskRoute::activity,
                     tx->fallbackId >= 0 ? QVariant::fromValue<qint64>(tx->fallbackId) : QVariant());
}

QUrl ContactsModel::startFolder() { return QUrl::fromLocalFile(QDir::homePath()); }

// The pointer leads into the list of contacts(), so it must not be kept across a wait or a reload;
// the coroutines take a copy of the contact instead. An id whose contact is gone gives null, as
// does no selection.
const Contact* ContactsModel::selected() const {
    if (selected_.isEmpty() || !contacts()) return nullptr;
    for (const Contact& c : *contacts())
        if (c.id == selected_) return &c;
    return nullptr;
}

void ContactsModel::setDesk(QObject* desk) {
    // An object of another type casts to null and so clears the desk, after which openPayment does
    // nothing.
    auto* next = qobject_cast<DeskQml*>(desk);
    if (next == desk_) return;
    desk_ = next;
    emit deskChanged();
}

// Being empty needs a loaded list, so the page does not claim it while loading. Paired wallets
// without a contact also count as something to show.
bool ContactsModel::empty() const {
    // A typed search keeps the list and its field, even when nothing is left to show.
    return loaded() && total() == 0 && !adding_ && query_.isEmpty() && !(pairs() && !pairing()->orphans().empty());
}

void ContactsModel::setQuery(const QString& q) {
    if (q == query_) return;
    query_ = q;
    emit changed();
}

void ContactsModel::setSort(int s) {
    // 1 sorts by recent use; any other number falls back to the name.
    const ContactSort next = s == 1 ? ContactSort::recent : ContactSort::name;
    if (next == sort_) return;
    sort_ = next;
    emit changed();
}

QVariantList ContactsModel::rows() const {
    QVariantList out;
    if (!contacts()) return out;
    // While a new contact is being added, or with the pane hidden, no row is marked as selected.
    const Contact* chosen = paneShown() && !adding_ ? selected() : nullptr;
    for (const Contact& c : shownContacts(*contacts(), query_, sort_)) {
        out << QVariantMap{{QStringLiteral("id"), c.id},
                           {QStringLiteral("name"), c.name},
                           {QStringLiteral("address"), mainAddress(c)},
                           {QStringLiteral("addresses"), c.addresses()},
                           {QStringLiteral("note"), c.note.value_or(QString())},
                           {QStringLiteral("favourite"), c.favourite},
                           {QStringLiteral("selected"), chosen && chosen->id == c.id},
                           {QStringLiteral("trust"), trustOf(c.id)},
                           {QStringLiteral("inviting"), inviting(c.id)}};
    }
    return out;
}

bool ContactsModel::pairs() const {
    const DeskPairing* p = pairing();
    return p && p->pairs();
}

// An empty map means no mark: pairings are not available, or the contact has none that
// contactPairing returns.
QVariantMap ContactsModel::trustOf(const QString& contactId) const {
    if (!pairs()) return {};
    const auto record = pairing()->contactPairing(contactId);
    return record ? transfer::trustBadge(texts(), *record, true) : QVariantMap();
}

// Finds the payments of a pairing that pairingIdsOf can no longer name. The match is by exact
// contact name: a payment with a pairing id, the name "Ada" and no counterparty goes to the
// contact "Ada" once byId finds no record.
bool ContactsModel::endedFor(const Tx& tx, const Contact& c) const {
    // A pairing since ended has no record: its payments are named after the
    // contact it was attached to, and carry no address of their own.
    if (!tx.pairingId || !tx.contactName || *tx.contactName != c.name) return false;
    // A payment that has a counterparty address is left to the address comparison in detail().
    if (tx.counterparty && !tx.counterparty->isEmpty()) return false;
    // With no pairings to ask, no record can be found either, so the pairing is taken as ended.
    return !pairs() || !pairing()->byId(*tx.pairingId);
}

// Needs that the contact has no pairing yet, while trustOf needs one, so a row does not show both
// a trust mark and a pending invitation.
bool ContactsModel::inviting(const QString& contactId) const {
    return pairs() && !pairing()->contactPairing(contactId) && pairingInFlight(pairing()->records(), contactId);
}

// Collects every record of the contact, whatever its state, so that payments made through an
// earlier pairing are still listed with it.
QSet<QString> ContactsModel::pairingIdsOf(const QString& contactId) const {
    QSet<QString> out;
    if (!pairs()) return out;
    for (const PairingRecord& r : pairing()->records())
        if (r.contactId && *r.contactId == contactId) out.insert(r.id);
    return out;
}

// The search of the list applies here too, but to the label alone; a pairing with an empty label
// drops out as soon as something is typed.
QVariantList ContactsModel::orphans() const {
    QVariantList out;
    if (!pairs()) return out;
    const QString q = query_.trimmed().toLower();
    for (const PairingRecord& r : pairing()->orphans())
        if (q.isEmpty() || pairingLabel(r).toLower().contains(q)) out << orphanRow(texts(), r);
    return out;
}

QString ContactsModel::countLine() const {
    if (!contacts()) return QString();
    // A query of spaces is no search for this line, although empty() treats it as typed text.
    const bool searching = !query_.trimmed().isEmpty();
    const int shown = int(shownContacts(*contacts(), query_, sort_).size());
    return contactsCountLine(texts(), total(), shown, searching);
}

QString ContactsModel::paneTitle() const {
    // Adding is asked first because it has no contact behind it; the name of the selected contact
    // is the last choice.
    if (adding_) return texts().deskConNewTitle();
    if (editing()) return texts().deskConEditTitle();
    const Contact* c = selected();
    return c ? c->name : QString();
}

QVariantMap ContactsModel::detail() const {
    const Contact* c = selected();
    if (!c) return {};
    const AppLocalizations& t = texts();
    QVariantList addresses;
    const auto kinds = c->kinds();
    const auto values = c->addresses();
    // Kinds and addresses are matched by position, so both lists must keep the same order; the
    // double bound stops at the shorter one.
    for (std::size_t i = 0; i < kinds.size() && i < std::size_t(values.size()); ++i) {
        const QString word = kindWord(t, kinds[i]);
        addresses << QVariantMap{{QStringLiteral("kind"), int(kinds[i])},
                                 {QStringLiteral("word"), word},
                                 {QStringLiteral("address"), values[qsizetype(i)]},
                                 {QStringLiteral("copyTip"), t.contactCopyAddress(word)}};
    }
    // Payments belong to the contact by its main address, or by a pairing it has or had.
    const QString main = mainAddress(*c);
    const QSet<QString> pairingIds = pairingIdsOf(c->id);
    QVariantList payments;
    // Points into the invoices object and is used within this call only; null when there is no
    // book to look up.
    const InvoiceBook* book = invoices_ && invoices_->book() ? &*invoices_->book() : nullptr;
    int count = 0;
    std::optional<QDateTime> last;
    if (state() && state()->txs) {
        for (const Tx& tx : *state()->txs) {
            // The check for an empty main address keeps a contact without addresses from claiming
            // payments whose counterparty is empty.
            const bool byAddress = !main.isEmpty() && tx.counterparty && *tx.counterparty == main;
            const bool byPairing = tx.pairingId && (pairingIds.contains(*tx.pairingId) || endedFor(tx, *c));
            if (!byAddress && !byPairing) continue;
            // An invoice this wallet issued and was not paid by moved nothing: it is said by its state.
            const bool asked = wallet::txAsked(tx);
            // Comes before the cut at five rows: if the first five matches are unpaid invoices and
            // the sixth is a payment, the sixth still gives the date. The first match is taken, so
            // the date is the latest one only while the list runs from new to old.
            if (!last && !asked) last = tx.time;
            // Counts every match but makes rows for the first five: seven matches leave count at 7
            // and five rows.
            if (++count > 5) continue;
            QString title;
            QString sign;
            // An unpaid invoice gets no sign, since no money moved. When no status word is found,
            // the payment's own state decides between cancelled and unpaid.
            if (asked) {
                const auto word = wallet::invoiceStatusOf(t, tx, book);
                title = word ? word->text
                             : (tx.state == TxState::cancelled ? t.deskTxStatusCancelled() : t.deskInvUnpaid());
            } else if (tx.direction == TxDirection::received) {
                title = t.deskTxReceived();
                sign = QStringLiteral("+");
            } else {
                title = t.deskTxSent();
                sign = QStringLiteral("−");
            }
            // The payment row of the recent payments, titled by what the payment did.
            QVariantMap row = wallet::txRowMap(t, tx, now(), hideAmounts(), {}, book);
            // These three entries replace what txRowMap put there. With amounts hidden the sign
            // goes as well, so the dots do not tell a received payment from a sent one.
            row.insert(QStringLiteral("title"), title);
            row.insert(QStringLiteral("when"), wallet::whenText(t, tx.time, now()));
            row.insert(QStringLiteral("amount"),
                       hideAmounts() ? QStringLiteral("•••") : sign + wallet::formatMuraL(t, tx.amount));
            payments << row;
        }
    }
    // With no payment in the list that moved money, the last use kept with the contact stands in;
    // without that the line stays empty.
    if (!last) last = c->lastUsed;
    // The pairing the header, the action row and the delete speak of.
    const std::optional<PairingRecord> record = pairs() ? pairing()->contactPairing(c->id) : std::nullopt;
    // A pairing can exist and still not be usable for sending, for instance after its keys
    // changed, so the two are kept apart below.
    const bool usable = record && transfer::pairingUsable(*record);
    const bool noAddress = c->kinds().empty();
    QString pairLabel;
    const bool inFlight = pairs() && pairingInFlight(pairing()->records(), c->id);
    // A label is offered when there is no pairing or the other side removed it; a live pairing
    // leaves it empty, which also keeps pairBusy false.
    if (pairs() && (!record || record->removedByPeer)) pairLabel = inFlight ? t.pairBadgePending() : t.pairTitle();
    QString sendReason;
    // Gives a reason where sending is off although a pairing exists. A contact with neither
    // address nor pairing cannot be sent to either, but gets no reason here.
    if (noAddress && record && !usable)
        sendReason = record->state == core::PairingState::keysChanged ? t.contactSendKeysChanged()
                                                                      : t.contactSendNoSealed(c->name);
    return QVariantMap{
        {QStringLiteral("id"), c->id},
        {QStringLiteral("name"), c->name},
        {QStringLiteral("favourite"), c->favourite},
        {QStringLiteral("note"), c->note.value_or(QString())},
        {QStringLiteral("lastPayment"), last ? t.deskConLastTx(wallet::whenText(t, *last, now())) : QString()},
        {QStringLiteral("canSend"), !noAddress || usable},
        {QStringLiteral("trust"), record ? transfer::trustBadge(t, *record, false) : QVariantMap()},
        {QStringLiteral("pairLabel"), pairLabel},
        {QStringLiteral("pairBusy"), !pairLabel.isEmpty() && inFlight},
        {QStringLiteral("pairTip"), inFlight ? t.pairBadgePendingTip() : t.pairWithName(c->name)},
        {QStringLiteral("viaPairing"), noAddress && record.has_value()},
        {QStringLiteral("sendReason"), sendReason},
        {QStringLiteral("paired"), record.has_value()},
        {QStringLiteral("deleteText"),
         record ? t.deskConDeleteBody() + QStringLiteral("\n\n") + t.contactDeletePaired(c->name)
                : t.deskConDeleteBody()},
        {QStringLiteral("addresses"), addresses},
        {QStringLiteral("payments"), payments},
        {QStringLiteral("morePayments"), count > 0},
        {QStringLiteral("pairing"), pairs() ? contactPairingBlock(t, *pairing(), *state(), *c, false) : QVariantMap()}};
}

// Asks the same filter that runExport uses, so a list whose contacts are all filtered out offers
// no export.
bool ContactsModel::canExport() const {
    if (!contacts()) return false;
    return !core::exportableContacts(contactFieldsOf(*contacts())).empty();
}

QString ContactsModel::exportFileName() const { return core::contactsExportFileName(now()); }

// Describes the pending plan as lines of icon and text, with an empty list when there is no plan.
// Lines about rows that change nothing in the book are muted.
QVariantList ContactsModel::importLines() const {
    QVariantList out;
    if (!plan_) return out;
    const AppLocalizations& t = texts();
    const auto line = [&](const char* icon, const QString& text, bool muted) {
        out << QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("muted"), muted}};
    };
    const core::ContactsImportPlan& p = *plan_;
    if (p.added() > 0) line("person-add", t.contactsImportNew(p.added()), false);
    if (p.changed() > 0) line("edit", t.contactsImportMerged(p.changed()), false);
    // The addresses each updated contact gains: the kinds its stored form lacks.
    for (const history::ContactRec& u : p.merge.updates) {
        const Contact* stored = nullptr;
        if (contacts())
            for (const Contact& c : *contacts())
                if (c.id == u.id) stored = &c;
        // The plan was made from an earlier copy of the book, so a contact it updates may be gone;
        // its lines are then skipped.
        if (!stored) continue;
        const std::pair<const std::optional<QString>*, RecipientKind> kinds[] = {
            {&u.murabox, RecipientKind::murabox}, {&u.http, RecipientKind::http}, {&u.tor, RecipientKind::tor}};
        // Must keep the order of the kinds above, as both are read with one index. A contact with
        // an http address whose update holds http and tor gets one line, for tor.
        const std::optional<QString>* mine[] = {&stored->murabox, &stored->http, &stored->tor};
        for (int i = 0; i < 3; ++i)
            if (blank(*mine[i]) && !blank(*kinds[i].first))
                line("address-added",
                     t.contactsImportAddsAddress(stored->name, kindWord(t, kinds[i].second),
                                                 kinds[i].first->value().trimmed()),
                     false);
    }
    if (p.same() > 0) line("check", t.contactsImportSame(p.same()), true);
    if (p.leftOut > 0) line("close", t.contactsImportLeftOut(p.leftOut), true);
    if (p.otherNetworkRows > 0) line("close", t.contactsImportOtherNet(p.otherNetworkRows), true);
    return out;
}

// Picking a contact leaves both forms, and an unsaved form does not stop it. Adding and editing
// are not set together by any of these methods.
void ContactsModel::select(const QString& id) {
    selected_ = id;
    editing_ = false;
    adding_ = false;
    emit changed();
}

void ContactsModel::add() {
    adding_ = true;
    editing_ = false;
    // Clearing the selection means a form given up later has no earlier contact to fall back to.
    selected_.clear();
    emit changed();
}

void ContactsModel::edit() {
    // Editing needs a contact that is still in the list; a stale id is ignored.
    if (!selected()) return;
    editing_ = true;
    emit changed();
}

void ContactsModel::back() {
    adding_ = false;
    editing_ = false;
    selected_.clear();
    emit changed();
}

void ContactsModel::formDone(const QString& id) {
    adding_ = false;
    editing_ = false;
    // An empty id keeps the selection: a cancelled edit returns to its contact, and a cancelled
    // add, which cleared the selection, to none.
    if (!id.isEmpty()) selected_ = id;
    emit changed();
}

void ContactsModel::toggleStar() {
    const Contact* c = selected();
    if (!c || !controller() || busy_) return;
    // The changed contact is a new value handed to the coroutine, so a reload of the list during
    // the save cannot pull it away.
    auto running = runStar(c->withFavourite(!c->favourite));
    std::move(running).then([] {});
}

QCoro::Task<void> ContactsModel::runStar(Contact next) {
    QPointer self(this);
    // A QCoro task runs at once up to its first wait, so busy_ is set before toggleStar returns
    // and a second click is refused.
    busy_ = true;
    emit changed();
    auto saving = controller()->saveContact(std::move(next));
    auto saved = co_await saving;
    // Nothing of the model may be touched before this check, as the page can close during the
    // save.
    if (!self) co_return;
    busy_ = false;
    if (!saved) emit toast(kToneRisk, saved.error().text(texts()), QString());
    emit changed();
}

void ContactsModel::deleteSelected() {
    const Contact* c = selected();
    if (!c || !controller() || busy_) return;
    auto running = runDelete(*c);
    std::move(running).then([] {});
}

QCoro::Task<void> ContactsModel::runDelete(Contact contact) {
    QPointer self(this);
    // Taken now: the page, and this model with it, may be gone when the delete ends.
    QPointer<DeskQml> window(desk_);
    QPointer<AppLocalizations> shown(textsObject());
    busy_ = true;
    emit changed();
    // The pairing is looked up before the wait and passed on as an id, so the run needs nothing
    // from this model afterwards.
    const std::optional<PairingRecord> record = pairs() ? pairing()->contactPairing(contact.id) : std::nullopt;
    auto deleting = deleteContactRun(controller(), pairing(), contact.id,
                                     record ? std::optional<QString>(record->id) : std::nullopt);
    const std::optional<DeleteFailure> failed = co_await deleting;
    // The texts may be gone together with the page; English then stands in, so the result can
    // still be told.
    const AppLocalizations& t = shown ? *shown : AppLocalizations::english();
    const int tone = failed ? kToneRisk : kToneOk;
    const QString title = failed ? t.deskConNotDeleted() : t.deskConDeleted(contact.name);
    const QString text = failed ? failed->text(t) : QString();
    if (!self) {
        // The window's toast takes one text, so title and reason are joined with a line break; the
        // model's own signal carries them apart.
        if (window) window->toast(text.isEmpty() ? title : title + QStringLiteral("\n") + text, tone);
        co_return;
    }
    busy_ = false;
    emit toast(tone, title, text);
    // The user may have picked another contact during the wait; that selection is kept.
    if (!failed && selected_ == contact.id) selected_.clear();
    emit changed();
}

void ContactsModel::exportTo(const QVariant& target) {
    const QString path = pathOf(target);
    if (!contacts() || busy_ || path.isEmpty() || !canExport()) return;
    auto running = runExport(path);
    std::move(running).then([] {});
}

QCoro::Task<void> ContactsModel::runExport(QString path) {
    QPointer self(this);
    busy_ = true;
    emit changed();
    auto network = controller() ? controller()->api().wallets.network() : QStringLiteral("mainnet");
    // The contacts are copied and encoded before the first wait, so the file shows the list as it
    // was when the export began.
    const auto exportable = core::exportableContacts(contactFieldsOf(*contacts()));
    const QByteArray bytes = core::encodeContactsFile(exportable, network, now());
    // The worker gets copies of the path and the bytes and no pointer to the model, so the write
    // can finish after the page is gone.
    QFuture<std::expected<void, QString>> writing =
        QtConcurrent::run([path, bytes] { return platform::writeFileAtomically(path, bytes); });
    auto written = co_await writing;
    if (!self) co_return;
    busy_ = false;
    if (!written) {
        // The window speaks the catalogue: the system's reason goes inside its text.
        const QString why = written.error().section(QStringLiteral(": "), -1).trimmed();
        const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
        emit toast(
            kToneRisk, texts().contactsExport(),
            why.isEmpty() ? texts().deskSetBackupWriteFailed() : texts().deskSetBackupWriteFailedIn(folder, why));
    } else {
        emit toast(kToneOk, texts().contactsExported(qint64(exportable.size())), QDir::toNativeSeparators(path));
        emit exported(path);
    }
    emit changed();
}

void ContactsModel::openExportFolder(const QString& path) {
    if (path.isEmpty()) return;
    runOpenFolder(path).then([] {});
}

// Speaks up on failure only, and leaves busy_ alone because nothing of the wallet changes.
QCoro::Task<void> ContactsModel::runOpenFolder(QString path) {
    QPointer self(this);
    auto opening = transfer::openFolder(QFileInfo(path).absolutePath());
    const bool opened = co_await std::move(opening);
    if (!self || opened) co_return;
    emit toast(kToneWarn, texts().deskSetLnodeFolderNotOpened(), QDir::toNativeSeparators(path));
}

void ContactsModel::planImport(const QVariant& target) {
    const QString path = pathOf(target);
    if (!contacts() || !controller() || busy_ || path.isEmpty()) return;
    // An older plan is dropped first, so a file that is then refused leaves nothing behind for
    // confirmImport to carry out.
    plan_.reset();
    auto running = runPlan(path);
    std::move(running).then([] {});
}

namespace {

/// What the worker found in a picked file: the plan, or why there is none.
struct PlannedImport {
    // Each way out of planFile sets exactly one of the three: unread when the file could not be
    // read, refused when its content was turned down, else plan.
    std::optional<core::ContactsImportPlan> plan;
    std::optional<HistoryFileError> unread;
    std::optional<core::ContactsFileProblem> refused;
};

/// Reads the file at `path` and plans its import into `book`; runs on a
/// worker, so only what `receiving` checks synchronously is asked of it.
PlannedImport planFile(const QString& path, const std::vector<core::ContactFields>& book, const QString& network,
                       const ReceivingApi& receiving) {
    PlannedImport out;
    // Refused before a byte is read when over the limit.
    auto file = SystemDeskHistoryFiles::readLimited(path, qint64(core::kContactsFileMaxBytes));
    if (!file) {
        out.unread = std::move(file.error());
        return out;
    }
    // Reading, parsing and planning follow one another, and the first that fails ends the run with
    // its own reason.
    auto read = core::readContactsFile(file->bytes);
    if (!read) {
        out.refused = read.error().problem;
        return out;
    }
    history::AddressChecks checks;
    checks.murabox = [&receiving](const QString& a) { return receiving.isMuraboxAddress(a); };
    checks.onion = [&receiving](const QString& a) { return receiving.isOnionAddress(a); };
    checks.http = [](const QString& a) { return parseDeskAddress(a).kind == AddressKind::http; };
    auto planned = core::planContactsFile(
        *read, book, checks, network, [&receiving](const QString& a) { return receiving.muraboxAddressOtherChain(a); });
    if (!planned)
        out.refused = planned.error().problem;
    else
        out.plan = std::move(*planned);
    return out;
}

}  // namespace

QCoro::Task<void> ContactsModel::runPlan(QString path) {
    QPointer self(this);
    busy_ = true;
    emit changed();
    // The file is read, parsed and planned off the UI thread: a file of tens
    // of thousands of contacts takes a while. The controller's capabilities
    // outlive the page, and this model may be gone when the plan comes back.
    DeskWalletApi& api = controller()->api();
    const ReceivingApi* receiving = &api.receiving;
    // The book and the network are copied into the task here on the UI thread; the worker does not
    // reach back into the model for them.
    auto planning = core::onWorker([path, book = contactFieldsOf(*contacts()), network = api.wallets.network(),
                                    receiving]() { return planFile(path, book, network, *receiving); });
    PlannedImport planned = co_await planning;
    if (!self) co_return;
    busy_ = false;
    // The changed signal goes out before the refusal, so whoever handles the refusal finds the
    // page no longer busy.
    const auto refuse = [&](QString text) {
        emit changed();
        emit importRefused(std::move(text));
    };
    if (planned.unread) {
        const HistoryFileError& e = *planned.unread;
        // A file over the size limit is told as not being a contacts file; other read errors use
        // their own words.
        refuse(e.problem == HistoryFileProblem::tooLarge ? texts().contactsImportNotFile() : e.shown(texts()));
        co_return;
    }
    if (!planned.plan) {
        refuse(problemText(texts(), planned.refused.value_or(core::ContactsFileProblem::damaged)));
        co_return;
    }
    // The plan is stored and announced before importPlanned, so importLines() is filled when the
    // listener asks for it.
    plan_ = std::move(*planned.plan);
    emit changed();
    emit importPlanned();
}

void ContactsModel::dropImport() {
    plan_.reset();
    emit changed();
}

void ContactsModel::confirmImport() {
    // A plan with nothing new and nothing to fill is not run; it stays until it is dropped or
    // another file is planned.
    if (!plan_ || !plan_->hasChanges() || !controller() || busy_) return;
    // The run gets its own copy, so dropImport clearing plan_ in the meantime does not alter an
    // import under way.
    auto running = runImport(*plan_);
    std::move(running).then([] {});
}

QCoro::Task<void> ContactsModel::runImport(core::ContactsImportPlan plan) {
    QPointer self(this);
    busy_ = true;
    emit changed();
    // New contacts and updates of stored ones go to the book as two separate lists, as the plan
    // holds them.
    std::vector<Contact> adds;
    std::vector<Contact> fills;
    for (const auto& r : plan.merge.adds) adds.push_back(contactOf(r));
    for (const auto& r : plan.merge.updates) fills.push_back(contactOf(r));
    DeskController* c = controller();
    auto importing = c->api().contacts.importContacts(std::move(adds), std::move(fills));
    auto done = co_await importing;
    if (!self) co_return;
    // The list is read again, also after a failure: what was saved before it stays.
    auto reloading = self->controller()->saveContacts({});
    co_await reloading;
    if (!self) co_return;
    busy_ = false;
    // The plan is cleared after a failure too, as it no longer matches the reloaded list; the
    // counts below come from the run's own copy.
    plan_.reset();
    const AppLocalizations& t = texts();
    if (!done) {
        emit toast(kToneRisk, t.contactsImport(), done.error().text(t));
    } else {
        // New and updated contacts are told as one number: 3 new, 2 updated and 4 unchanged give 5
        // and 4, and with none unchanged the shorter text names just the 5.
        const int added = plan.added() + plan.changed();
        emit toast(kToneOk, plan.same() > 0 ? t.contactsImported(added, plan.same()) : t.contactsImportedAdded(added),
                   QString());
        emit imported();
    }
    emit changed();
}

}  // namespace korvo::app::desk::contacts
