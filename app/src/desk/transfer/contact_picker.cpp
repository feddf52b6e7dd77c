/*
 * Filters and sorts contacts for a search, and decides which address and method a contact is paid
 * with. The model keeps only the controller, the catalogue and the query; its rows and texts are
 * worked out anew from the controller's state at each read, so nothing has to be kept in step.
 * Changes in the state, the pairings, the language or the query all end in the one `changed`
 * signal, which makes bound views read again.
 */
#include "contact_picker.hpp"

#include "send_pairing.hpp"

#include <algorithm>

#include "l10n/app_localizations.h"

namespace korvo::app::desk::transfer {

namespace {
// A blank entry counts as missing, but one that is present is returned untrimmed.
QString present(const std::optional<QString>& s) { return s && !s->trimmed().isEmpty() ? *s : QString(); }
}  // namespace

QString firstAddress(const Contact& c) { return c.firstAddress(); }

std::vector<Contact> contactMatches(const std::vector<Contact>& contacts, const QString& query) {
    const QString q = query.trimmed().toLower();
    std::vector<Contact> out;
    for (const Contact& c : contacts)
        if (q.isEmpty() || c.name.toLower().contains(q) || firstAddress(c).toLower().contains(q)) out.push_back(c);
    // Stable, so that contacts whose names differ only in case keep their order from the list.
    std::stable_sort(out.begin(), out.end(),
                     [](const Contact& a, const Contact& b) { return a.name.toLower() < b.name.toLower(); });
    return out;
}

// The last step ignores the preferences: a contact with only a Tor address still yields it when
// linkTor is off. The result can therefore be an address whose method is switched off.
QString contactAddress(const Contact& c, const PaymentPrefs& prefs) {
    if (prefs.murabox && !present(c.murabox).isEmpty()) return present(c.murabox);
    if (prefs.linkTor && !present(c.tor).isEmpty()) return present(c.tor);
    if (prefs.linkHttp && !present(c.http).isEmpty()) return present(c.http);
    return firstAddress(c);
}

// The tags are fixed numbers that the view relies on, so they are spelled out here and not cast
// from RecipientKind.
int addressKindTag(const QString& address) {
    if (address.trimmed().isEmpty()) return 3;
    switch (parseRecipient(address).kind) {
        case RecipientKind::murabox: return 0;
        case RecipientKind::http: return 1;
        case RecipientKind::tor: return 2;
    }
    return 3;
}

TxMethod contactMethod(const Contact& c, const std::optional<QString>& address) {
    // Only a missing address falls back to the contact's first one. An address given as "" stays
    // empty and yields the relay method.
    const QString a = address ? *address : firstAddress(c);
    if (a.trimmed().isEmpty()) return TxMethod::murabox;
    switch (parseRecipient(a).kind) {
        case RecipientKind::tor: return TxMethod::tor;
        case RecipientKind::http: return TxMethod::http;
        case RecipientKind::murabox: return TxMethod::murabox;
    }
    return TxMethod::murabox;
}

void ContactPickerModel::setController(DeskController* c) {
    if (controller_ == c) return;
    if (controller_) {
        disconnect(controller_, nullptr, this, nullptr);
        // The old pairing is reached through controller_, so this has to happen before the new
        // controller is stored.
        disconnect(sendPairingOf(controller_), nullptr, this, nullptr);
    }
    controller_ = c;
    // A contact added or changed elsewhere shows at once.
    if (controller_) connect(controller_, &DeskController::stateChanged, this, &ContactPickerModel::changed);
    // Pairing-only contacts show once their pairings are read.
    if (auto* pairing = sendPairingOf(controller_)) {
        connect(pairing, &DeskPairing::recordsChanged, this, &ContactPickerModel::changed);
        connect(pairing, &DeskPairing::apiChanged, this, &ContactPickerModel::changed);
    }
    emit changed();
}

QObject* ContactPickerModel::l10nObject() const { return l10n_; }
void ContactPickerModel::setL10nObject(QObject* catalogue) {
    if (l10n_) disconnect(l10n_, nullptr, this, nullptr);
    // An object of another type becomes null here, and the texts then fall back to English.
    l10n_ = qobject_cast<AppLocalizations*>(catalogue);
    if (l10n_) connect(l10n_, &AppLocalizations::revisionChanged, this, &ContactPickerModel::changed);
    emit changed();
}

void ContactPickerModel::setQuery(const QString& q) {
    if (q == query_) return;
    query_ = q;
    emit changed();
}

// No controller counts as still loading, so the other readers can use the state once this is
// false.
bool ContactPickerModel::loading() const { return !controller_ || !controller_->state().contacts; }
// Looks at the whole list, not at the matches, so that an empty address book can be told from a
// search without result.
bool ContactPickerModel::hasContacts() const { return !loading() && !controller_->state().contacts->empty(); }

std::vector<Contact> ContactPickerModel::matches() const {
    if (loading()) return {};
    return contactMatches(*controller_->state().contacts, query_);
}

QVariantList ContactPickerModel::rows() const {
    QVariantList out;
    const AppLocalizations& t = l10n_ ? *l10n_ : AppLocalizations::english();
    DeskPairing* pairing = sendPairingOf(controller_);
    for (const Contact& c : matches()) {
        // A contact without addresses but with a live pairing is paid through that pairing.
        const auto paired = contactPairingOnly(pairing, c);
        // A contact paid through its pairing has no address to show, so "label" names the pairing
        // in its place and "trust" holds its badge; for others "trust" is an empty map.
        out << QVariantMap{{QStringLiteral("id"), c.id},
                           {QStringLiteral("name"), c.name},
                           {QStringLiteral("address"), firstAddress(c)},
                           {QStringLiteral("kind"), addressKindTag(firstAddress(c))},
                           {QStringLiteral("note"), c.note.value_or(QString())},
                           {QStringLiteral("favourite"), c.favourite},
                           {QStringLiteral("pairing"), paired.has_value()},
                           {QStringLiteral("trust"), paired ? trustBadge(t, *paired, true) : QVariantMap()},
                           {QStringLiteral("label"), c.name + QStringLiteral(", ") +
                                                         (paired ? t.sendRecipientPairing(c.name) : firstAddress(c))}};
    }
    return out;
}

QString ContactPickerModel::noMatchText() const {
    // Stays "" while contacts load or when there are none at all, since the search is not the
    // reason for the empty list then.
    if (!hasContacts() || !matches().empty()) return {};
    const AppLocalizations& t = l10n_ ? *l10n_ : AppLocalizations::english();
    return t.deskSendPickNoMatch(query_.trimmed());
}

// Uses the same sorted matches as rows(), so this is the contact in the first row shown.
QString ContactPickerModel::firstMatch() const {
    const auto m = matches();
    return m.empty() ? QString() : m.front().id;
}

}  // namespace korvo::app::desk::transfer
