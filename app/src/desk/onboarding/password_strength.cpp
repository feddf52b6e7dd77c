/*
 * Turns a password into a score from 0 to 4 by cutting zxcvbn's entropy estimate into bands.
 */
#include "password_strength.hpp"

#include <zxcvbn.h>

namespace korvo::app::desk::onboarding {

double passwordEntropyBits(const QString& password) {
    QByteArray utf8 = password.toUtf8();
    const double bits = ZxcvbnMatch(utf8.constData(), nullptr, nullptr);
    utf8.fill('\0');
    return bits;
}

int passwordStrength(const QString& password) {
    if (password.isEmpty()) return 0;
    const double bits = passwordEntropyBits(password);
    // Each bound belongs to the higher step: 27.9 bits scores 1, 28 scores 2.
    if (bits < 28) return 1;
    if (bits < 40) return 2;
    if (bits < 60) return 3;
    return 4;
}

}  // namespace korvo::app::desk::onboarding
