#pragma once
// The strength meter of a new password: its guessing entropy by the zxcvbn
// estimate, in four steps.
#include <QObject>
#include <QString>

namespace korvo::app::desk::onboarding {

/// 0 empty, 1 weak, 2 fair, 3 good, 4 strong.
int passwordStrength(const QString& password);
/// The estimate in bits.
double passwordEntropyBits(const QString& password);

class PasswordStrength : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    Q_INVOKABLE int score(const QString& password) const { return passwordStrength(password); }
};

}  // namespace korvo::app::desk::onboarding
