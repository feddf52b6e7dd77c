#pragma once
// The state of the password-strength hint under a new password: how many
// characters were typed, at once, and roughly how long guessing it would
// take, estimated once typing has paused for 150 ms. The estimate itself is
// the application's password estimator, made when the first hint is shown
// (its word lists take tens of megabytes, which a window that never asks for
// a new password does not need); without one the hint shows the count alone,
// and hints on screen estimate again once it arrives.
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
    ~PasswordHintState() override;

    /// The estimator every hint uses from now on; the hints on screen take
    /// it at once.
    static void setEstimator(std::shared_ptr<const PasswordHintEstimator> estimator);
    /// What makes the estimator (and hands it to `setEstimator`): called
    /// once, when the first hint is made, or at once when one exists already.
    static void setEstimatorSource(std::function<void()> make);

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
    void estimatorChanged();

    QString password_;
    int count_{0};
    QString lastEstimated_;
    std::optional<QString> result_;
    QTimer timer_;
};
