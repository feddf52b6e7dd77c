#pragma once
// Text that reaches the wallet from outside (a paste, a scan, a notice of a
// linked installation) made safe to show: no control characters and none
// that are invisible or turn the direction of what follows.
#include <QString>

#include <optional>

namespace korvo::app::text {

/// Zero-width, direction-changing and line or paragraph separator characters.
bool isInvisibleChar(char32_t c);
/// C0 and C1 control characters and DEL.
bool isControlChar(char32_t c);
/// Line breaks to spaces, control and invisible characters removed, blanks
/// collapsed; none when nothing is left.
std::optional<QString> cleanUntrustedText(const QString& text);

}  // namespace korvo::app::text
