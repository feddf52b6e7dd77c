/*
 * Joins the pairing shown for a contact to the calls that change it. The getters look the contact
 * and its record up afresh each time, so nothing from the record is cached here and a changed
 * signal is enough to refresh the page. Changes that need the PairingApi go through run, which
 * lets one through at a time by busy_ and turns a failure into a toast. An orphan id, when set,
 * takes the place of the contact for pairingId and name, but not for block.
 */
#include "contact_pairing_model.hpp"

#include <QPointer>

#include "send_pairing.hpp"

namespace korvo::app::desk::contacts {

namespace {

// The design's tones (E.ToneInfo, E.ToneRisk) of a toast.
constexpr int kToneInfo = 4;
constexpr int kToneRisk = 3;

/// The value of `AppResult<void>` passed on as a flag, so that one runner serves every call.
struct Done {};

}  // namespace

// Gathers what the view needs from the pairing state and the settings. verifiedOn stays empty
// without a record or a check time, and the view then leaves the date out; the day is in local
// time.
QVariantMap contactPairingBlock(const AppLocalizations& t, const DeskPairing& pairing, const DeskState& state,
                                const Contact& contact, bool busy) {
    PairingBlockContext context;
    context.net = pairing.pairNet();
    context.keysBack = pairing.keysBack();
    context.invoicesOn = state.settings.advanced.invoicesOn();
    context.busy = busy;
    const auto record = pairing.contactPairing(contact.id);
    if (record && record->verifiedAtMs)
        context.verifiedOn = wallet::shortDayMonth(t, QDateTime::fromMSecsSinceEpoch(*record->verifiedAtMs));
    return pairingBlock(t, contact.name, record, context);
}

void ContactPairingModel::setContactId(const QString& id) {
    if (id == contactId_) return;
    contactId_ = id;
    emit changed();
}

void ContactPairingModel::setOrphanId(const QString& id) {
    if (id == orphanId_) return;
    orphanId_ = id;
    emit changed();
}

// The pointer leads into the state's own list, so use it at once and do not keep it across a wait.
const Contact* ContactPairingModel::contact() const {
    if (!state() || !state()->contacts) return nullptr;
    for (const Contact& c : *state()->contacts)
        if (c.id == contactId_) return &c;
    return nullptr;
}

QVariantMap ContactPairingModel::block() const {
    const Contact* c = contact();
    DeskPairing* p = pairing();
    if (!c || !p || !p->pairs()) return {};
    return contactPairingBlock(texts(), *p, *state(), *c, busy_);
}

// A set orphan id that is no longer known gives an empty id and does not fall back to the contact.
// The changes below stop on an empty id.
QString ContactPairingModel::pairingId() const {
    DeskPairing* p = pairing();
    if (!p) return {};
    if (!orphanId_.isEmpty()) return p->byId(orphanId_) ? orphanId_ : QString();
    if (contactId_.isEmpty()) return {};
    const auto record = p->contactPairing(contactId_);
    return record ? record->id : QString();
}

QString ContactPairingModel::name() const {
    if (!orphanId_.isEmpty()) {
        const DeskPairing* p = pairing();
        const auto record = p ? p->byId(orphanId_) : std::nullopt;
        return record ? pairingLabel(*record) : QString();
    }
    const Contact* c = contact();
    return c ? c->name : QString();
}

// Does nothing while another change runs or without a pairing state. A caller gets no sign of
// that, nor of the end, other than busy, the toast and done.
template <typename T>
void ContactPairingModel::run(std::function<QCoro::Task<AppResult<T>>(PairingApi&)> action,
                              std::function<void(const T&)> done) {
    QPointer<DeskPairing> state(pairing());
    if (busy_ || !state) return;
    busy_ = true;
    emit changed();
    QPointer<ContactPairingModel> self(this);
    // The lambda captures nothing on purpose: the closure is gone once this statement ends, while
    // parameters are copied into the coroutine and last as long as it does.
    [](QPointer<ContactPairingModel> self, QPointer<DeskPairing> state,
       std::function<QCoro::Task<AppResult<T>>(PairingApi&)> action,
       std::function<void(const T&)> done) -> QCoro::Task<void> {
        auto calling = state->call(action);
        auto answer = co_await calling;
        if (!self) co_return;
        if (!answer)
            emit self->toast(kToneRisk, transfer::pairingErrorText(self->texts(), answer.error()), QString());
        else if (done)
            done(*answer);
        // Checked again because a receiver of the toast, or done itself, may have deleted the
        // model.
        if (!self) co_return;
        self->busy_ = false;
        emit self->changed();
    }(self, state, std::move(action), std::move(done));
}

// The "keysBackOk" answer just closes a notice, so it skips run and works while a change is busy.
// Names not handled here, such as "verify", are ignored.
void ContactPairingModel::act(const QString& action) {
    const QString id = pairingId();
    if (id.isEmpty()) return;
    if (action == QLatin1String("keysBackOk")) {
        if (DeskPairing* p = pairing()) p->closeKeysBack(id);
        return;
    }
    if (action != QLatin1String("keepOld") && action != QLatin1String("useNew")) return;
    const core::KeysChoice choice =
        action == QLatin1String("useNew") ? core::KeysChoice::useNew : core::KeysChoice::keepOld;
    // The id is captured by value, so the answer goes to this pairing even if the page moves to
    // another contact meanwhile.
    run<PairingRecord>([id, choice](PairingApi& api) { return api.resolveKeysChanged(id, choice); });
}

void ContactPairingModel::setSeal(bool on) {
    const QString id = pairingId();
    if (id.isEmpty()) return;
    run<PairingRecord>([id, on](PairingApi& api) { return api.setSeal(id, on); });
}

void ContactPairingModel::setAllowInvoices(bool allow) {
    const QString id = pairingId();
    if (id.isEmpty()) return;
    // Read before the call, so the toast names the contact the switch was for even if another one
    // is shown by then.
    const QString shown = name();
    QPointer<ContactPairingModel> self(this);
    run<int>([id, allow](PairingApi& api) { return api.setAllowInvoices(id, allow); },
             [self, allow, shown](const int& declined) {
                 // Switching on needs no toast. Switching off tells the name, and with 2 declined
                 // invoices their number as well.
                 if (!self || allow) return;
                 const QVariantMap told = invoicesOffToast(self->texts(), shown, declined);
                 emit self->toast(kToneInfo, told.value(QStringLiteral("title")).toString(),
                                  told.value(QStringLiteral("text")).toString());
             });
}

void ContactPairingModel::removePairing() {
    const QString id = pairingId();
    if (id.isEmpty()) return;
    // The API's answer has no value to hand to done, so success is turned into an empty Done; an
    // error passes through unchanged and run shows it.
    run<Done>([id](PairingApi& api) -> QCoro::Task<AppResult<Done>> {
        auto removing = api.removePairing(id);
        auto removed = co_await removing;
        if (!removed) co_return std::unexpected(removed.error());
        co_return Done{};
    });
}

}  // namespace korvo::app::desk::contacts
