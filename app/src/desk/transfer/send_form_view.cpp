/*
 * Turns the send page's current fields, contacts and pairing records into the texts and maps shown
 * around the form. Nothing is cached: each getter computes its answer anew from the SendModel and
 * the controller state, and the model's changed signal, passed on as the view's own, tells
 * bindings to read again. Contact suggestions and their count share one filter, and the pairing
 * texts share one readout of the record. Choosing a suggestion is the one call that goes back into
 * the model.
 */
#include "send_form_view.hpp"

#include "amount.hpp"
#include "contact_picker.hpp"
#include "desk_output_prefs.hpp"
#include "files/data_folder.hpp"
#include "http_reach.hpp"
#include "l10n/app_localizations.h"
#include "local_node.hpp"
#include "log/app_log.hpp"
#include "net_views.hpp"
#include "node/public_servers.hpp"
#include "node_config.hpp"
#include "payment_methods.hpp"
#include "recipient.hpp"
#include "send_model.hpp"
#include "settings_prefs.hpp"
#include "slate_files.hpp"
#include "smart_outputs.hpp"

namespace korvo::app::desk::transfer {

// Both pointers are bound by reference to the page's own members, so a later setController is seen
// here without rewiring. Either can be null, before a controller is set for instance.
SendFormView::SendFormView(SendModel& face)
    : QObject(&face), face_(face), controller_(face.controller_), pairingState_(face.pairingState_) {
    // Everything here is read from the page's fields and the controller's
    // state: the page's changes are the view's.
    connect(&face_, &SendModel::changed, this, &SendFormView::changed);
}

// The method plays no part: a pairing chosen while the method is file still counts as shown.
bool SendFormView::pairingShown() const { return face_.pairing_.has_value(); }
QString SendFormView::pairingId() const { return face_.pairing_.value_or(QString()); }
QString SendFormView::pairingName() const { return face_.pairingName(); }

std::vector<Contact> SendFormView::matches() const {
    const QString q = face_.recipient_.trimmed().toLower();
    // One character gives no list, while "sh" finds both "Shop" and "Fresh". The list also closes
    // once the text equals a stored address, or after a contact was chosen, until the recipient is
    // edited again.
    if (face_.suggestionsHidden_ || face_.method_ == TxMethod::file || face_.pairing_ || q.size() <= 1 ||
        !controller_ || !controller_->state().contacts || face_.matchedContact())
        return {};
    std::vector<Contact> out;
    for (const Contact& c : *controller_->state().contacts) {
        // The cap is tested before the comparison, so with six matching contacts the last two are
        // left out and matchCountText says 4.
        if (out.size() == 4) break;
        if (c.name.toLower().contains(q) || firstAddress(c).toLower().contains(q)) out.push_back(c);
    }
    return out;
}

QVariantList SendFormView::suggestions() const {
    QVariantList out;
    const PaymentPrefs prefs = controller_ ? controller_->state().settings.payments : PaymentPrefs{};
    for (const Contact& c : matches()) {
        const QString address = contactAddress(c, prefs);
        // This covers contacts reached only through a pairing. useContact also looks for a sealed
        // pairing, so a row showing an address can still end as the pairing card.
        const auto paired = contactPairingOnly(pairingState_, c);
        out << QVariantMap{{QStringLiteral("id"), c.id},
                           {QStringLiteral("name"), c.name},
                           {QStringLiteral("address"), paired ? face_.l10n().sendRecipientPairing(c.name) : address},
                           {QStringLiteral("kind"), addressKindTag(address)},
                           {QStringLiteral("pairing"), paired.has_value()},
                           {QStringLiteral("trust"), paired ? trustBadge(face_.l10n(), *paired, true) : QVariantMap()}};
    }
    return out;
}

QString SendFormView::matchCountText() const {
    const auto n = matches().size();
    return n == 0 ? QString() : face_.l10n().deskSendMatchCount(static_cast<int>(n));
}

void SendFormView::useSuggestion(int index) {
    // The filter runs again, so the index refers to the matches of this moment. The local copy
    // also keeps the id alive while useContact changes the recipient.
    const auto m = matches();
    if (index < 0 || index >= static_cast<int>(m.size())) return;
    face_.useContact(m[static_cast<std::size_t>(index)].id);
}

QVariantMap SendFormView::picked() const {
    if (face_.method_ == TxMethod::file || face_.pairing_) return {};
    const Contact* c = face_.matchedContact();
    if (!c) return {};
    // The address that was typed is reported, not the contact's preferred one, so the kind tag
    // fits what is in the field.
    const QString to = face_.recipient_.trimmed();
    return QVariantMap{{QStringLiteral("id"), c->id},
                       {QStringLiteral("name"), c->name},
                       {QStringLiteral("address"), to},
                       {QStringLiteral("kind"), addressKindTag(to)}};
}

QString SendFormView::confirmingText() const {
    if (!controller_ || !controller_->state().balance || controller_->state().balance->awaitingConfirmation <= 0)
        return {};
    // Tested before formatting, so the hidden amount never enters the text.
    if (controller_->state().settings.hideAmounts) return face_.l10n().deskSendConfirmingHidden();
    return face_.l10n().deskSendConfirming(
        localDecimal(displayMura(controller_->state().balance->awaitingConfirmation), face_.l10n()));
}

QString SendFormView::messageError() const {
    return face_.messageTooLong() ? face_.l10n().deskSendMessageTooLong(messageByteLimit) : QString();
}

QString SendFormView::messageCounter() const {
    // Counts UTF-8 bytes, not characters: "é" adds 2. The count can exceed the limit, because
    // setMessage keeps a longer text.
    return face_.l10n().deskSendMessageBytes(face_.messageBytes(), messageByteLimit);
}

QVariantMap SendFormView::pairingTrust() const {
    const auto r = face_.pairingRecord();
    return r ? trustBadge(face_.l10n(), *r, true) : QVariantMap();
}

QString SendFormView::pairingReadoutName() const {
    const auto r = face_.pairingRecord();
    if (!r) return {};
    // pairingRecord yields a record only when pairingState_ is set, so the pointer needs no test
    // of its own here or in the two line getters.
    switch (pairingReadout(*r, pairingState_->pairNet())) {
        case PairingReadout::mailbox: return QStringLiteral("mailbox");
        case PairingReadout::paused: return QStringLiteral("paused");
        case PairingReadout::keysChanged: return QStringLiteral("keysChanged");
        case PairingReadout::noSealed: return QStringLiteral("noSealed");
    }
    return {};
}

QString SendFormView::pairingLine1() const {
    const auto r = face_.pairingRecord();
    if (!r) return {};
    const auto& t = face_.l10n();
    switch (pairingReadout(*r, pairingState_->pairNet())) {
        case PairingReadout::mailbox:
        // Both states share this line; pairingLine2 tells them apart.
        case PairingReadout::paused: return t.sendViaMailbox(face_.pairingName());
        case PairingReadout::keysChanged: return t.contactSendKeysChanged();
        case PairingReadout::noSealed: return t.contactSendNoSealed(face_.pairingName());
    }
    return {};
}

QString SendFormView::pairingLine2() const {
    const auto r = face_.pairingRecord();
    if (!r) return {};
    switch (pairingReadout(*r, pairingState_->pairNet())) {
        case PairingReadout::mailbox: return face_.l10n().sendViaMailboxHint(r->homeRelay.value_or(QString()));
        case PairingReadout::paused: return face_.l10n().contactPausedMuraboxOff();
        // Changed keys and a missing sealed key are fully told by the first line.
        default: return {};
    }
}

}  // namespace korvo::app::desk::transfer
