#include "address_display.hpp"

#include <QRegularExpression>
#include <QStringList>

namespace korvo::app::desk::transfer {

QString shownUrl(const QString& url) {
    static const QRegularExpression scheme(QStringLiteral("^[a-z][a-z0-9+.-]*://"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = url;
    out.remove(scheme);
    if (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}

QString railHost(const QString& word, const QString& host) {
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() > 2 && labels.front().toLower() == word.toLower()) return labels.mid(1).join(QLatin1Char('.'));
    return host;
}

}  // namespace korvo::app::desk::transfer
