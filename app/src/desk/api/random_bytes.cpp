/*
 * Fills an uninitialised buffer through `RAND_bytes`; a failure ends the process before unfilled
 * bytes can be returned.
 */
#include "random_bytes.hpp"

#include <openssl/rand.h>

namespace korvo::app::desk {

QByteArray secureRandomBytes(int count) {
    QByteArray b(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), count) != 1)
        qFatal("the secure random source failed");
    return b;
}

}  // namespace korvo::app::desk
