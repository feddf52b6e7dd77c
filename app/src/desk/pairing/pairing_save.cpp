/*
 * Finds the pairing that is meant, proposes a contact for it and attaches it to one. The pairing
 * comes from an id set directly, else from the chosen payment, else from a lookup of that
 * payment's slate, whose answer arrives later. Records and contacts are looked up afresh on each
 * read; only the ids, the slate's answer and two flags are kept. The three ways to save all end in
 * one coroutine, which first stores a contact that has no id yet and then attaches the pairing.
 */
#include "pairing_save.hpp"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

#include "transfer/send_pairing.hpp"

namespace korvo::app::desk::pairing {

namespace {
constexpr int kToneOk = 1;
constexpr int kToneRisk = 3;

// The states that count as a completed pairing; one whose keys changed still does.
bool made(core::PairingState s) {
    return s == core::PairingState::paired || s == core::PairingState::verified || s == core::PairingState::keysChanged;
}
}  // namespace

// For example "  Anna   Maria " and "anna maria" both give "anna maria".
QString pairingNameKey(const QString& name) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return name.trimmed().toLower().replace(blanks, QStringLiteral(" "));
}

std::optional<Contact> sameNamedContact(const PairingRecord& record, const std::vector<Contact>& candidates,
                                        const std::function<bool(const Contact&)>& preferred) {
    QStringList keys;
    for (const auto& n : {record.label, record.name})
        if (n && !pairingNameKey(*n).isEmpty()) keys << pairingNameKey(*n);
    if (keys.isEmpty()) return std::nullopt;
    // The pointers refer into `candidates`, and the chosen contact is copied out on return. With
    // two contacts named "Anna", one of them preferred, that one is returned; with both or neither
    // preferred the choice is ambiguous and there is none.
    std::vector<const Contact*> same;
    for (const Contact& c : candidates)
        if (keys.contains(pairingNameKey(c.name))) same.push_back(&c);
    std::vector<const Contact*> liked;
    for (const Contact* c : same)
        if (preferred && preferred(*c)) liked.push_back(c);
    if (liked.size() == 1) return *liked.front();
    if (liked.empty() && same.size() == 1) return *same.front();
    return std::nullopt;
}

bool pairingInContacts(const PairingRecord& record, const std::optional<std::vector<Contact>>& contacts) {
    // Having a contact id is not enough: an id that no contact in the book carries counts as not
    // being in it.
    return record.contactId && contacts &&
           std::any_of(contacts->begin(), contacts->end(), [&](const Contact& c) { return c.id == *record.contactId; });
}

std::optional<Contact> deskSuggestedContact(const PairingRecord& record,
                                            const std::optional<std::vector<Contact>>& contacts,
                                            const std::vector<PairingRecord>& pairings) {
    // pairingInContacts is false for a missing book too, so the book is tested by itself before it
    // is dereferenced below.
    if (!contacts || pairingInContacts(record, contacts)) return std::nullopt;
    return sameNamedContact(record, *contacts, [&](const Contact& c) {
        return std::any_of(pairings.begin(), pairings.end(), [&](const PairingRecord& p) {
            // The record itself is skipped, so only other pairings can make a contact preferred. A
            // pairing without a contact id equals no contact's id.
            return p.id != record.id && made(p.state) && p.contactId == c.id;
        });
    });
}

QString PairingSaveModel::pairingId() const {
    if (!id_.isEmpty()) return id_;
    if (const Tx* t = tx(); t && t->pairingId && !t->pairingId->isEmpty()) return *t->pairingId;
    return slatePairing_;
}

void PairingSaveModel::setPairingId(const QString& id) {
    if (id == id_) return;
    id_ = id;
    // Starts over for the new pairing, so that `gone` does not carry over from the one before.
    seen_ = known();
    emit changed();
}

void PairingSaveModel::setTxId(qint64 id) {
    if (id == txId_) return;
    txId_ = id;
    // The old slate's answer must go before known() is asked, because pairingId() falls back to it
    // and would still find the previous payment's pairing.
    slateAsked_.clear();
    slatePairing_.clear();
    seen_ = known();
    askSlate();
    emit changed();
}

void PairingSaveModel::rebuild() {
    askSlate();
    // Only ever set here, never cleared: once the record has been seen, its later absence is what
    // `gone` reports.
    if (known()) seen_ = true;
    emit changed();
}

const Tx* PairingSaveModel::tx() const {
    const DeskState* s = state();
    if (!s || !s->txs || txId_ < 0) return nullptr;
    for (const Tx& t : *s->txs)
        if (t.fallbackId == txId_) return &t;
    return nullptr;
}

void PairingSaveModel::askSlate() {
    // A received payment that names no pairing of its own may have come
    // through one: its slate tells which.
    const Tx* t = tx();
    // Rebuilds come here again and again; the remembered slate id keeps them from repeating a
    // lookup already started.
    if (!t || t->pairingId || t->slateId.isEmpty() || t->slateId == slateAsked_) return;
    if (t->direction != TxDirection::received || t->flow != TxFlow::payment) return;
    DeskPairing* p = pairing();
    // Leaves before the slate is marked as asked, so a later rebuild can still ask once the
    // pairing service is ready.
    if (!p || !p->pairs()) return;
    slateAsked_ = t->slateId;
    QPointer self(this);
    const QString asked = slateAsked_;
    p->slateOf(asked).then([self, asked](AppResult<std::optional<PairingSlate>> r) {
        // The answer may come after the model is destroyed or another payment was chosen. If slate
        // A was asked for and the model has moved on to B, A's answer is dropped.
        if (!self || self->slateAsked_ != asked || !r || !*r) return;
        // The slate lookup keeps the pairing's id in its contact field.
        self->slatePairing_ = (*r)->contactId;
        self->refresh();
    });
}

std::optional<PairingRecord> PairingSaveModel::record() const {
    const DeskPairing* p = pairing();
    const QString id = pairingId();
    return p && !id.isEmpty() ? p->byId(id) : std::nullopt;
}

bool PairingSaveModel::offered() const {
    const auto r = record();
    return r && made(r->state) && !pairingInContacts(*r, state() ? state()->contacts : std::nullopt);
}

QString PairingSaveModel::name() const {
    const DeskPairing* p = pairing();
    return p ? p->name(pairingId()) : QString();
}

QString PairingSaveModel::contactName() const {
    const auto r = record();
    if (!r) return {};
    // A label of blanks only counts as none, so the name the other side chose is used.
    if (r->label && !r->label->trimmed().isEmpty()) return *r->label;
    return r->name.value_or(QString());
}

QString PairingSaveModel::address() const {
    const auto r = record();
    return r ? r->paymentsAddress.value_or(QString()) : QString();
}

std::optional<Contact> PairingSaveModel::suggestion() const {
    const auto r = record();
    const DeskPairing* p = pairing();
    if (!r || !p || !state()) return std::nullopt;
    return deskSuggestedContact(*r, state()->contacts, p->records());
}

QString PairingSaveModel::suggestionId() const {
    const auto c = suggestion();
    return c ? c->id : QString();
}

QString PairingSaveModel::suggestionName() const {
    const auto c = suggestion();
    return c ? c->name : QString();
}

void PairingSaveModel::attachSuggested() {
    if (auto c = suggestion()) put(*c, c->name);
}

void PairingSaveModel::attachTo(const QString& contactId) {
    if (!state() || !state()->contacts) return;
    for (const Contact& c : *state()->contacts)
        if (c.id == contactId) {
            // Passes a copy, so the coroutine does not depend on the book's list staying as it is
            // while it waits.
            put(c, c.name);
            return;
        }
}

void PairingSaveModel::saveNew(const QString& name) {
    const QString shown = name.trimmed();
    const auto r = record();
    if (shown.isEmpty() || !r) return;
    Contact::Fields fields;
    fields.murabox = r->paymentsAddress;
    // The empty id tells put() to store the contact before attaching.
    put(Contact::make(QString(), shown, fields), shown);
}

QCoro::Task<void> PairingSaveModel::put(Contact contact, QString shown) {
    // Read once before any wait: if another pairing is selected while the contact is being saved,
    // the attach still goes to the one the user acted on.
    const QString id = pairingId();
    QPointer<DeskPairing> paired(pairing());
    QPointer<DeskController> controller(this->controller());
    if (busy_ || id.isEmpty() || !paired || !controller) co_return;
    // Set before the first wait, so a second call made meanwhile returns at the check above. Each
    // later exit on a living model clears it again.
    busy_ = true;
    emit changed();
    QPointer self(this);
    QString contactId = contact.id;
    if (contactId.isEmpty()) {
        auto saving = controller->saveContact(std::move(contact));
        auto saved = co_await saving;
        // The model can be destroyed during a wait, so members are reached only through `self`
        // after it is checked.
        if (!self) co_return;
        if (!saved) {
            self->busy_ = false;
            emit self->changed();
            emit self->toast(kToneRisk, saved.error().text(self->texts()), QString());
            co_return;
        }
        contactId = *saved;
    }
    std::function<QCoro::Task<AppResult<PairingRecord>>(PairingApi&)> attach = [id, contactId](PairingApi& api) {
        return api.attach(id, contactId);
    };
    // The pairing service may have gone away while the contact was being saved.
    if (!paired) {
        self->busy_ = false;
        emit self->changed();
        co_return;
    }
    auto attaching = paired->call(attach);
    auto attached = co_await attaching;
    if (!self) co_return;
    // Cleared before the toast and `saved` are emitted, so a handler of either can start another
    // save.
    self->busy_ = false;
    emit self->changed();
    if (!attached) {
        emit self->toast(kToneRisk, transfer::pairingErrorText(self->texts(), attached.error()), QString());
        co_return;
    }
    emit self->toast(kToneOk, self->texts().pairSavedAs(shown), QString());
    emit self->saved(contactId);
}

}  // namespace korvo::app::desk::pairing
