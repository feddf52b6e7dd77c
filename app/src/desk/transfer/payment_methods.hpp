#pragma once
// Payment methods: which families they form, which one a new payment starts
// with, and which the user may switch off. The preferences record itself and
// its JSON form live with the desktop settings.
#include <QString>

#include <vector>

#include "desk_models.hpp"
#include "desk_settings.hpp"

namespace korvo::app::desk::transfer {

enum class MethodFamily { murabox, link, direct };

MethodFamily familyOf(MethodKind kind);
/// "MethodKind.linkTor".
QString methodKindDebug(MethodKind kind);

bool isOn(const PaymentPrefs& prefs, MethodKind kind);
PaymentPrefs withMethod(PaymentPrefs prefs, MethodKind kind, bool on);
/// The kinds switched on, in the enumeration's order.
std::vector<MethodKind> methodsOn(const PaymentPrefs& prefs);
bool offersFamily(const PaymentPrefs& prefs, MethodFamily family);
/// The default when it is on; else a link kind for a link default; else the
/// first kind on; the relay mailbox when nothing is on.
MethodKind startMethod(const PaymentPrefs& prefs);
/// False only for the last kind that is on.
bool canTurnOff(const PaymentPrefs& prefs, MethodKind kind);
/// "v2,file,noqr|murabox" for the defaults.
QString encodePrefs(const PaymentPrefs& prefs);

/// The preference kind of a send method.
MethodKind kindOf(TxMethod method);
/// Link methods compare as one family: Tor counts as HTTP.
bool sameFamily(TxMethod a, TxMethod b);
/// The send form's first method.
TxMethod startTxMethod(const PaymentPrefs& prefs);
/// The method after the recipient was cleared.
TxMethod nextTxMethod(const PaymentPrefs& prefs);

}  // namespace korvo::app::desk::transfer
