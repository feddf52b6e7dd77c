#pragma once
// The state of the password-strength hint under a new password: how many
// characters were typed, at once, and roughly how long guessing it would
// take, estimated once typing has paused for 150 ms. The estimate itself is
// the application's password estimator, made when the first hint is shown
// (its word lists take tens of megabytes, which a window that never asks for
// a new password does not need); without one the hint shows the count alone,
// and hints on screen estimate again once it arrives. Its words come from the
// catalogue it is given (English without one) and follow a language switch;
// nothing is shown while the field is empty.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "l10n/app_localizations.h"

struct PasswordHintEstimator {
    /// The seconds an attacker needs to guess the password.
    std::function<double(const QString& password)> crackSeconds;
};

/// Rounded to one significant digit; at least 1.
long long passwordCrackRoughly(double value);
/// "under a minute to crack" ... "about 3 hours to crack" ... "more than
/// 1,000 years to crack", in the catalogue's language.
QString passwordCrackText(const AppLocalizations& l, double seconds);

class PasswordHintState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    /// The screen's catalogue (L10n.catalogue); English without one.
    Q_PROPERTY(AppLocalizations* catalogue READ catalogue WRITE setCatalogue NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    /// "1 character", "12 characters"; empty while nothing is typed.
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    /// The crack time of the last estimate; empty while none is shown.
    Q_PROPERTY(QString estimate READ estimate NOTIFY changed)
    /// A change waits for its estimate.
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    Q_PROPERTY(QString infoText READ infoText NOTIFY changed)
  public:
    static constexpr int kDelayMs = 150;

    explicit PasswordHintState(QObject* parent = nullptr);
    ~PasswordHintState() override;

    /// The estimator every hint uses from now on; the hints on screen take
    /// it at once.
    static void setEstimator(std::shared_ptr<const PasswordHintEstimator> estimator);
    /// What makes the estimator (and hands it to `setEstimator`): called
    /// once, when the first hint is made, or at once when one exists already.
    static void setEstimatorSource(std::function<void()> make);

    QString password() const { return password_; }
    void setPassword(const QString& password);
    AppLocalizations* catalogue() const { return catalogue_; }
    void setCatalogue(AppLocalizations* catalogue);
    int count() const { return count_; }
    QString countText() const;
    QString estimate() const;
    bool pending() const { return timer_.isActive(); }
    QString infoText() const;

  signals:
    void passwordChanged();
    void changed();

  private:
    void runEstimate();
    void estimatorChanged();
    const AppLocalizations& texts() const;

    QString password_;
    int count_{0};
    QString lastEstimated_;
    std::optional<double> result_;  ///< seconds
    QPointer<AppLocalizations> catalogue_;
    QMetaObject::Connection switched_;
    QTimer timer_;
};
