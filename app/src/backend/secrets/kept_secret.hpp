#pragma once
// A password the application keeps for a while (the open wallet's, to open
// it again with other servers) is kept as its UTF-8 bytes in the bridge's
// wiping buffer, never in a QString: a QString shares its buffer with every
// copy, so no one copy can wipe it, and it is let go unwiped when replaced.
#include <QByteArray>
#include <QString>
#include <cstring>
#include <utility>

#include "korvo/bridge/codec.hpp"

namespace korvo::app::core {

/// The UTF-8 bytes of `text` in one buffer made at its final size; the
/// conversion's own buffer is wiped before it is let go.
inline ::korvo::bridge::WipedBytes keptSecret(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    ::korvo::bridge::Bytes bytes(static_cast<std::size_t>(utf8.size()));
    if (!bytes.empty()) std::memcpy(bytes.data(), utf8.constData(), bytes.size());
    ::korvo::bridge::wipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return ::korvo::bridge::WipedBytes(std::move(bytes));
}

/// The kept secret as text for the one call that needs it.
inline QString keptText(const ::korvo::bridge::WipedBytes& kept) {
    return QString::fromUtf8(reinterpret_cast<const char*>(kept.data()), static_cast<qsizetype>(kept.size()));
}

}  // namespace korvo::app::core
