#pragma once
// The state of the reachability notice of the wallet's HTTP receiving
// address: it asks its owner for the reach at start, every 60 s and on
// demand, and names the notice the last answer calls for. The answer comes
// from the owner (the facade's reach check); the notice keeps no address.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <optional>

/// The notice a reach answer gives: Tor carries the traffic (the check needs
/// Tor off), no public address, the port closed, no answer about the port,
/// or open from the internet.
enum class ReachNotice { torOff, noAddress, closed, unknown, open };
QString reachNoticeName(ReachNotice n);  ///< "torOff", ...
/// An answer map: "needsTorOff" (bool), "publicIp" (text), "open" (bool, absent when unknown).
ReachNotice reachNoticeOf(const QVariantMap& reach);

class HttpReachNoticeState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The notice of the last answer: "torOff", "noAddress", "closed",
    /// "unknown", "open"; empty before the first answer.
    Q_PROPERTY(QString result READ result NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    /// Off while the notice is not shown: no reads.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  public:
    static constexpr int kEveryMs = 60000;

    explicit HttpReachNoticeState(QObject* parent = nullptr);

    QString result() const { return last_ ? reachNoticeName(*last_) : QString(); }
    bool checking() const { return checking_; }
    bool active() const { return active_; }
    void setActive(bool on);

    /// Asks for the reach again now.
    Q_INVOKABLE void recheck();
    /// The owner's answer to the last `readReach`.
    Q_INVOKABLE void answer(const QVariantMap& reach);

  signals:
    /// The owner reads the reach and calls `answer`.
    void readReach();
    /// The notice changed from one result to another (not on the first answer).
    void reachChanged(const QString& result);
    void changed();
    void activeChanged();

  private:
    std::optional<ReachNotice> last_;
    bool checking_{true};
    bool active_{true};
    bool started_{false};
    QTimer every_;
};
