#pragma once
// The state of the password-strength hint under a new password: how many
// characters were typed, at once, and roughly how long guessing it would
// take, estimated once typing has paused for 150 ms. The estimate itself is
// the application's password estimator, handed in once at start; without
// one the hint shows the count alone.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

struct PasswordHintEstimator {
    /// "1 character", "12 characters".
    std::function<QString(int count)> count;
    /// "about 3 hours to crack".
    std::function<QString(const QString& password)> crackTime;
};

class PasswordHintState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    /// The crack time of the last estimate; empty while none is shown.
    Q_PROPERTY(QString estimate READ estimate NOTIFY changed)
    /// A change waits for its estimate.
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    Q_PROPERTY(QString infoText READ infoText CONSTANT)
  public:
    static constexpr int kDelayMs = 150;

    explicit PasswordHintState(QObject* parent = nullptr);

    /// The estimator every hint uses from now on (the application sets it once).
    static void setEstimator(std::shared_ptr<const PasswordHintEstimator> estimator);

    QString password() const { return password_; }
    void setPassword(const QString& password);
    int count() const { return count_; }
    QString countText() const;
    QString estimate() const { return result_.value_or(QString()); }
    bool pending() const { return timer_.isActive(); }
    static QString infoText();

  signals:
    void passwordChanged();
    void changed();

  private:
    void runEstimate();

    QString password_;
    int count_{0};
    QString lastEstimated_;
    std::optional<QString> result_;
    QTimer timer_;
};
