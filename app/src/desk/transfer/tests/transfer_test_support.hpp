#pragma once
// Addresses shared by the transfer tests.
#include <QFile>
#include <QString>

#include <ostream>

/// Test failures show texts as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace korvo::app::desk::transfer::test {

/// A Base58 relay key of 44 characters.
inline const QString kKey = QStringLiteral("es7Xq9ZkLmNpQrStUvWxYz23456789abcdefghijkmno");
inline const QString kRelay = kKey + QStringLiteral("@relay.example.org");
/// 55 base32 characters and the final "d".
inline const QString kOnion = QStringLiteral("abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwd");

#ifdef KORVO_APP_ASSETS
/// A file the application ships (settings defaults and the like).
inline QString asset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}
#endif

}  // namespace korvo::app::desk::transfer::test
