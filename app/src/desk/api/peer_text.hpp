#pragma once
// Texts that came from another wallet (invoice messages, payee names, pairing
// labels) are cleaned before they are shown or stored: control, invisible
// and direction-changing characters become blanks, blank runs collapse, and
// a long text is cut at a whole user-perceived character.
#include <QString>

#include <optional>

namespace korvo::app::desk {

/// True for the characters a peer's text may not carry.
bool isHiddenOrControl(char32_t c);

/// Cleans `text` (none counts as empty); with `max`, a text of more than
/// `max` grapheme clusters keeps `max` − 1 of them, trimmed, and "…".
QString cleanInvoiceText(const std::optional<QString>& text, std::optional<int> max = std::nullopt);

}  // namespace korvo::app::desk
