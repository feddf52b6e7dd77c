#include "address_display.hpp"

#include <QRegularExpression>
#include <QStringList>

namespace korvo::app::desk::transfer {

namespace {
QString mid(const QString& t) {
    if (t.size() < 15) return t;
    return t.left(6) + QChar(0x2026) + t.right(6);
}
}  // namespace

QString shortAddress(const QString& address, bool compact) {
    const QString a = address.trimmed();
    const QString lower = a.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) {
        const qsizetype sep = a.indexOf(QLatin1String("://")) + 3;
        const QString scheme = a.left(sep);
        const QString rest = a.mid(sep);
        qsizetype end = rest.size();
        for (QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype i = rest.indexOf(c);
            if (i >= 0 && i < end) end = i;
        }
        const QString authority = rest.left(end);
        const QString tail = rest.mid(end);
        QString host = authority;
        QString port;
        if (!authority.startsWith(QLatin1Char('['))) {
            const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
            if (colon >= 0) {
                host = authority.left(colon);
                port = authority.mid(colon);
            }
        }
        const QString pathMark = (!tail.isEmpty() && tail != QLatin1String("/")) ? QStringLiteral("/") + QChar(0x2026)
                                                                                 : QString();
        if (host.toLower().endsWith(QLatin1String(".onion")))
            host = mid(host.left(host.size() - 6)) + host.right(6);
        else if (host.size() > 32)
            host = mid(host);
        return (compact ? QString() : scheme) + host + port + pathMark;
    }
    if (lower.endsWith(QLatin1String(".onion")))
        return mid(a.left(a.size() - 6)) + (compact ? QString() : QStringLiteral(".onion"));
    const qsizetype at = a.indexOf(QLatin1Char('@'));
    if (at < 0) return mid(a);
    return mid(a.left(at)) + (compact ? QString() : a.mid(at));
}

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
