#pragma once
// Pairing links in pasted or scanned text: "ravideri://" with the pairing
// kinds' path words (pair, pair-reply, pair-confirm, contact), the one rule
// the screens and both backends find them by.
#include <QString>

#include <optional>

namespace korvo::app::desk {

/// The first pairing link in a text (any case of the scheme and path word).
std::optional<QString> pairingLinkIn(const QString& text);

}  // namespace korvo::app::desk
