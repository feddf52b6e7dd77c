#include "address_display.hpp"

#include <QRegularExpression>

namespace korvo::app::desk::transfer {

QString shownUrl(const QString& url) {
    static const QRegularExpression scheme(QStringLiteral("^[a-z][a-z0-9+.-]*://"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = url;
    out.remove(scheme);
    if (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}

}  // namespace korvo::app::desk::transfer
