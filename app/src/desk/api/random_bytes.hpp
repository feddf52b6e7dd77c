#pragma once
// The desktop layer's random source: secure bytes by default, replaceable
// in tests that need fixed keys and nonces.
#include <QByteArray>

#include <functional>

namespace korvo::app::desk {

using RandomBytes = std::function<QByteArray(int count)>;

/// Bytes from the operating system's secure source; stops the process when it fails.
QByteArray secureRandomBytes(int count);

}  // namespace korvo::app::desk
