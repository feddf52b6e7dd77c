/*
 * Makes the pairing classes usable from QML through empty wrapper structs, each of which names a
 * foreign C++ class and the element name it gets. The wrappers carry no state or behaviour, so QML
 * works with the foreign class itself.
 */
#pragma once
// The pairing area's view models as types of Korvo.Screens.Pairing.
#include <QtQml/qqml.h>

#include "check_words_model.hpp"
#include "pair_screen_model.hpp"
#include "pair_waiting_model.hpp"
#include "pairing_clip_watch.hpp"
#include "pairing_opener.hpp"
#include "pairing_outcome.hpp"
#include "pairing_save.hpp"
#include "pending_pairings_model.hpp"

namespace korvo::app::desk::pairing::qml {

struct CheckWordsModelType {
    // The QML macros below store their values as class info, which moc records only for a type
    // with a meta-object.
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::pairing::CheckWordsModel)
    QML_NAMED_ELEMENT(CheckWordsModel)
};

struct PairingOutcomeType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::pairing::PairingOutcome)
    QML_NAMED_ELEMENT(PairingOutcome)
};

struct PairScreenModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::pairing::PairScreenModel)
    QML_NAMED_ELEMENT(PairScreenModel)
};

struct PairingOpenerType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::pairing::PairingOpener)
    QML_NAMED_ELEMENT(PairingOpener)
};

struct PairingClipWatchType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::pairing::PairingClipWatch)
    QML_NAMED_ELEMENT(PairingClipWatch)
};

struct PairingSaveModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::pairing::PairingSaveModel)
    QML_NAMED_ELEMENT(PairingSaveModel)
};

struct PairWaitingModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::pairing::PairWaitingModel)
    QML_NAMED_ELEMENT(PairWaitingModel)
};

// QML documents depend on the name in QML_NAMED_ELEMENT, not on the struct's: renaming
// PendingPairingsModelType leaves them working, changing PendingPairingsModel there breaks them.
struct PendingPairingsModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::pairing::PendingPairingsModel)
    QML_NAMED_ELEMENT(PendingPairingsModel)
};

}  // namespace korvo::app::desk::pairing::qml
