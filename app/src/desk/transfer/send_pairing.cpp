/*
 * Answers what the send page and the contact picker need to know about a contact's pairing.
 * sendPairingOf supplies the shared DeskPairing, which the two contact lookups read; badge,
 * readout and usability are then worked out from the PairingRecord alone. pairingUsable is the
 * common test behind sealed sending and the readout. The link and error helpers stand apart and
 * keep no state.
 */
#include "send_pairing.hpp"

#include <QPointer>

#include "contact_picker.hpp"
#include "desk_controller.hpp"
#include "l10n/app_localizations.h"
#include "pairing_link.hpp"
#include "pairing_notices.hpp"

namespace korvo::app::desk::transfer {

using core::PairingState;
using core::SealMode;

DeskPairing* sendPairingOf(DeskController* controller) {
    if (!controller) return nullptr;
    static const QString kName = QStringLiteral("send-pairing");
    // The object name is the lookup key, so it must match the one set below; otherwise each call
    // would add another child.
    if (auto* kept = controller->findChild<DeskPairing*>(kName, Qt::FindDirectChildrenOnly)) return kept;
    // The callback holds a guarded pointer and gives no API once the controller is gone, instead
    // of using a dangling one.
    QPointer<DeskController> c(controller);
    auto* pairing = new DeskPairing(
        [c](const DeskState&) -> std::shared_ptr<PairingApi> { return c ? c->api().pairing() : nullptr; }, controller);
    pairing->setObjectName(kName);
    pairing->watch(controller);
    return pairing;
}

bool pairingUsable(const PairingRecord& record) {
    return (record.state == PairingState::paired || record.state == PairingState::verified) && !record.removedByPeer;
}

std::optional<PairingRecord> contactPairingOnly(const DeskPairing* pairing, const Contact& contact) {
    // One saved address of any kind is enough to end the lookup here.
    if (!contact.kinds().empty() || !pairing || !pairing->pairs()) return std::nullopt;
    return pairing->contactPairing(contact.id);
}

std::optional<PairingRecord> contactSealedPairing(const DeskPairing* pairing, const Contact& contact,
                                                  const PaymentPrefs& prefs) {
    if (!pairing || !pairing->pairs()) return std::nullopt;
    auto record = pairing->contactPairing(contact.id);
    // Sealing switched off counts like having no pairing, even when the record is verified.
    if (!record || !pairingUsable(*record) || record->seal == SealMode::off) return std::nullopt;
    // The address picked under the current preferences decides: if it is paid by another method,
    // the payment is not sealed.
    if (contactMethod(contact, contactAddress(contact, prefs)) != TxMethod::murabox) return std::nullopt;
    return record;
}

QVariantMap trustBadge(const AppLocalizations& l, const PairingRecord& record, bool compact) {
    const auto badge = [](const QString& label, const char* icon, const char* tone) {
        return QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("tone"), QString::fromLatin1(tone)}};
    };
    // Keys changed counts as live here though pairingUsable rejects it, so a removal is still
    // shown for it. A pending record removed by the peer gets no badge.
    const bool live = record.state == PairingState::paired || record.state == PairingState::verified ||
                      record.state == PairingState::keysChanged;
    if (record.removedByPeer && live) {
        // A label that is set but empty falls back to the name, and without either the short text
        // is used.
        const QString name = record.label && !record.label->isEmpty() ? *record.label : record.name.value_or(QString());
        return badge(!compact && !name.isEmpty() ? l.trustRemovedBy(name) : l.trustRemovedShort(), "warning", "risk");
    }
    switch (record.state) {
        case PairingState::verified: return badge(l.trustVerified(), "check-circle", "ok");
        case PairingState::paired: return badge(compact ? l.trustPairedShort() : l.trustPaired(), "check", "warn");
        case PairingState::keysChanged: return badge(l.trustKeysChanged(), "warning", "risk");
        default: return {};
    }
}

PairingReadout pairingReadout(const PairingRecord& record, DeskPairNet net) {
    // Usable records are settled first, so a changed key or a removal never reads as paused.
    // Changed keys together with a removal end as noSealed, since verifying again would not bring
    // the other side back.
    if (pairingUsable(record)) return net == DeskPairNet::muraboxOff ? PairingReadout::paused : PairingReadout::mailbox;
    if (record.state == PairingState::keysChanged && !record.removedByPeer) return PairingReadout::keysChanged;
    return PairingReadout::noSealed;
}

std::optional<PairingLinkKind> pairingLinkKind(const QString& text) {
    const auto link = pairingLinkIn(text);
    if (!link) return std::nullopt;
    const QString kind = link->mid(link->indexOf(QStringLiteral("://")) + 3).section(QLatin1Char('/'), 0, 0).toLower();
    if (kind == QLatin1String("pair")) return PairingLinkKind::invite;
    if (kind == QLatin1String("pair-reply")) return PairingLinkKind::reply;
    if (kind == QLatin1String("pair-confirm")) return PairingLinkKind::confirm;
    if (kind == QLatin1String("contact")) return PairingLinkKind::card;
    return std::nullopt;
}

QString pairingErrorText(const AppLocalizations& l, const core::AppError& error) {
    // Only errors that carry a pairing failure get a catalogue text; others keep their own.
    if (const auto failure = core::pairingFailureOf(error)) return pairingFailureText(l, *failure);
    return error.text();
}

}  // namespace korvo::app::desk::transfer
