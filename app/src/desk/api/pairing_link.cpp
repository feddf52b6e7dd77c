/*
 * Searches unanchored, so text around a link is skipped and the match ends at the first character
 * outside the listed set.
 */
#include "pairing_link.hpp"

#include <QRegularExpression>

namespace korvo::app::desk {

std::optional<QString> pairingLinkIn(const QString& text) {
    static const QRegularExpression link(
        QStringLiteral("ravideri://(?:pair|pair-reply|pair-confirm|contact)/[A-Za-z0-9_\\-/=]+"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = link.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(0);
}

}  // namespace korvo::app::desk
