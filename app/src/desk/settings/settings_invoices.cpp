#include "settings_invoices.hpp"

#include "invoices_card_model.hpp"
#include "send_pairing.hpp"

namespace korvo::app::desk {

namespace {

constexpr int kToneInfo = 4;
constexpr int kToneRisk = 3;

}  // namespace

QVariantMap invoiceSettingsRow(const AppLocalizations& t, const PairingRecord& record,
                               const std::optional<std::vector<Contact>>& contacts, bool relayOff) {
    // A pairing the other side removed takes no invoices and is told as
    // removed, as its contact's page tells it.
    const bool removed = record.removedByPeer;
    const bool verified = !removed && record.state == core::PairingState::verified;
    const bool keysChanged = !removed && record.state == core::PairingState::keysChanged;
    bool noContact = !record.contactId;
    if (record.contactId) {
        noContact = true;
        if (contacts)
            for (const Contact& c : *contacts)
                if (c.id == *record.contactId) noContact = false;
    }
    const QString name = deskPairingName(record, contacts);
    QString status = removed                ? t.trustRemovedBy(name)
                     : keysChanged          ? t.contactKeysChangedStatus()
                     : !verified            ? t.invSetRowCheckFirst()
                     : record.allowInvoices ? t.invSetRowAllowed()
                                            : t.invSetRowOff();
    if (noContact) status += QStringLiteral(" · ") + t.pairNotInContacts();
    return {
        {QStringLiteral("id"), record.id},
        {QStringLiteral("name"), name},
        {QStringLiteral("status"), status},
        {QStringLiteral("verified"), verified},
        {QStringLiteral("keysChanged"), keysChanged},
        // Only a verified pairing shows its stored choice; any other is off.
        {QStringLiteral("allowed"), verified && record.allowInvoices},
        {QStringLiteral("switchable"), verified && !relayOff},
        // A removed pairing has no invoices to allow: no switch offers them.
        {QStringLiteral("offered"), !removed},
        {QStringLiteral("noContact"), noContact},
        // The check words: a first check while only paired, a re-check once the keys changed.
        {QStringLiteral("verify"), keysChanged || (!removed && record.state == core::PairingState::paired)},
        {QStringLiteral("recheck"), keysChanged},
        {QStringLiteral("info"), t.contactAllowInfoDesktop(name)},
        {QStringLiteral("allowLabel"), t.invSetAllowFor(name)},
        // The compact trust badge stands on the row only when the keys changed.
        {QStringLiteral("trust"), keysChanged ? transfer::trustBadge(t, record, true) : QVariantMap()},
    };
}

SettingsInvoicesModel::SettingsInvoicesModel(QObject* parent) : WalletViewModel(parent) {
    setInvoices(wallet::InvoicesCardModel::defaultInvoices());
}

void SettingsInvoicesModel::setInvoices(DeskInvoices* invoices) {
    disconnect(bookConn_);
    invoices_ = invoices;
    if (invoices) bookConn_ = connect(invoices, &DeskInvoices::bookChanged, this, [this] { emit changed(); });
    emit changed();
}

QVariantList SettingsInvoicesModel::rows() const {
    QVariantList out;
    const DeskPairing* p = pairing();
    const DeskState* s = state();
    if (!p || !s) return out;
    const bool off = relayOff();
    const std::vector<PairingRecord> records = p->paired();
    for (const PairingRecord& r : records) {
        // A contact is listed once, by the pairing the contact page shows for
        // it: one the other side removed gives way to the contact's new one.
        if (r.contactId) {
            const auto shown = core::contactPairingOf(records, *r.contactId);
            if (shown && shown->id != r.id) continue;
        }
        out.append(invoiceSettingsRow(texts(), r, s->contacts, off));
    }
    return out;
}

bool SettingsInvoicesModel::relayOff() const {
    const DeskPairing* p = pairing();
    return p && p->pairNet() == DeskPairNet::muraboxOff;
}

bool SettingsInvoicesModel::expiryShown() const { return invoices_ && invoices_->book().has_value(); }

int SettingsInvoicesModel::expiryHours() const {
    if (!expiryShown()) return 0;
    return int(std::chrono::duration_cast<std::chrono::hours>(invoices_->book()->expiry).count());
}

void SettingsInvoicesModel::pickExpiryHours(int hours) {
    if (!invoices_ || hours <= 0) return;
    // A failure is logged by the book's wrapper, which reads the stored value again.
    invoices_->setExpiry(std::chrono::hours(hours)).then([](const DeskResult<void>&) {});
}

void SettingsInvoicesModel::setAllow(const QString& id, bool allow) {
    allowTask(id, allow).then([] {});
}

QCoro::Task<void> SettingsInvoicesModel::allowTask(QString id, bool allow) {
    DeskPairing* p = pairing();
    if (!p || busy_) co_return;
    const auto record = p->byId(id);
    if (!record || record->state != core::PairingState::verified || record->removedByPeer || relayOff()) co_return;
    const QString name = deskPairingName(*record, state() ? state()->contacts : std::nullopt);
    busy_ = true;
    emit changed();
    QPointer<SettingsInvoicesModel> self(this);
    auto switching = p->call<int>([id, allow](PairingApi& api) { return api.setAllowInvoices(id, allow); });
    const AppResult<int> declined = co_await std::move(switching);
    if (!self) co_return;
    busy_ = false;
    emit changed();
    const AppLocalizations& t = texts();
    if (!declined) {
        emit toast(kToneRisk, transfer::pairingErrorText(t, declined.error()), QString());
        co_return;
    }
    if (!allow)
        emit toast(kToneInfo, t.invSetSwitchedOff(name), *declined > 0 ? t.invSetDeclinedCount(*declined) : QString());
}

}  // namespace korvo::app::desk
