#pragma once
// The words a pairing event gives the user, and the screens that already
// show an event so that the shell gives no toast for it.
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "l10n/app_localizations.h"
#include "pairing_failure_text.hpp"
#include "records/pairing_models.hpp"

namespace korvo::app::desk {

/// The level of a pairing notice; its toast takes the matching tone.
enum class PairingNoticeLevel { info, success, warning };
struct PairingNotice {
    PairingNoticeLevel level{PairingNoticeLevel::info};
    QString text;
    /// The pairing whose check words the toast offers to open ("Verify");
    /// empty for a toast without that action.
    QString checkWordsId;
    bool operator==(const PairingNotice&) const = default;
};

/// The notice of a pairing event, or none for the events the user need not
/// hear about. `amountText` writes an amount in MURA (none: plain digits);
/// an event without an amount gives an empty amount text. A "no answer"
/// failure is told once per pairing in a run of the program, and never
/// without a name.
std::optional<PairingNotice> pairingNoticeOf(const AppLocalizations& l, const core::PairingEvent& event,
                                             const std::function<QString(std::int64_t)>& amountText = {});

/// Screens and dialogs that show a pairing's progress say so while they are
/// open: each adds a predicate under its own address when it opens and
/// removes it when it closes. Used from the UI thread only.
using PairingEventFilter = std::function<bool(const core::PairingEvent&)>;
void addPairingWordsOnScreen(const void* owner, PairingEventFilter accepts);
void removePairingWordsOnScreen(const void* owner);
/// True for a "replied" or "confirmed" event that an open screen accepts;
/// false for every other kind.
bool pairingEventOnScreen(const core::PairingEvent& event);

}  // namespace korvo::app::desk
