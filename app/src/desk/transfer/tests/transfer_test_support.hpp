#pragma once
// Addresses shared by the transfer tests.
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

}  // namespace korvo::app::desk::transfer::test
