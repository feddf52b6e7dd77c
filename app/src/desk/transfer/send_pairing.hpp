#pragma once
// Paired contacts on the send page and in the contact picker: the pairing
// state of the open wallet (one per controller, shared by both), whether a
// contact is reached only through its pairing, what the pairing card says
// about a pairing, and the pairing links a user brings to the page.
#include <QString>
#include <QVariantMap>

#include <optional>

#include "desk_models.hpp"
#include "desk_pairing.hpp"

class AppLocalizations;

namespace korvo::app::desk {
class DeskController;
}

namespace korvo::app::desk::transfer {

/// The pairing state that follows `controller`, made at the first call and
/// kept as the controller's child; none without a controller.
DeskPairing* sendPairingOf(DeskController* controller);

/// Paired or verified, and not removed by the other side: payments may go through it.
bool pairingUsable(const PairingRecord& record);

/// The contact's pairing when the contact has no address at all and a live
/// pairing (paired, verified or keys changed) while pairing is available.
std::optional<PairingRecord> contactPairingOnly(const DeskPairing* pairing, const Contact& contact);

/// The contact's usable pairing that seals its payments (sealing on or
/// asking) when the contact is paid at its relay address: a saved public
/// address does not end sealed sending. None otherwise.
std::optional<PairingRecord> contactSealedPairing(const DeskPairing* pairing, const Contact& contact,
                                                  const PaymentPrefs& prefs);

/// The trust badge of a pairing: "label", "icon" and "tone" ("ok", "warn",
/// "risk"). Removed by the other side comes first ("Removed by …" unless
/// compact or nameless), then verified, paired ("Paired" when compact,
/// "Paired, not verified" otherwise) and keys changed. A pending pairing
/// has no badge: an empty map.
QVariantMap trustBadge(const AppLocalizations& l, const PairingRecord& record, bool compact);

/// What the pairing card's readout row says about sending through a pairing.
enum class PairingReadout {
    mailbox,      ///< usable, the pairing mailboxes run
    paused,       ///< usable, paused while relay receiving is off
    keysChanged,  ///< verify the contact before sending
    noSealed,     ///< the other wallet takes no payments through the pairing
};
PairingReadout pairingReadout(const PairingRecord& record, DeskPairNet net);

/// What a pairing link carries, by the word after its scheme: an invite
/// ("pair"), the answer to one of this wallet's invites ("pair-reply"), the
/// finish link of such an answer ("pair-confirm") or a contact card ("contact").
enum class PairingLinkKind { invite, reply, confirm, card };
/// The kind of the first pairing link in the text; none without one.
std::optional<PairingLinkKind> pairingLinkKind(const QString& text);

/// A failed pairing call in the user's words: the title of its pairing
/// failure, else the failure's own text.
QString pairingErrorText(const AppLocalizations& l, const core::AppError& error);

/// The longest name the other side may be shown, in UTF-8 bytes.
inline constexpr qsizetype kSeenAsBytes = 48;

}  // namespace korvo::app::desk::transfer
