#pragma once
// The receive page's addresses: the relay mailbox address from the desktop
// state, the Link addresses asked of the wallet.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "desk_controller.hpp"

namespace korvo::app::desk::transfer {

class ReceiveModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(QString muraboxAddress READ muraboxAddress NOTIFY changed)
    Q_PROPERTY(QString httpAddress READ httpAddress NOTIFY changed)
    Q_PROPERTY(QString torAddress READ torAddress NOTIFY changed)
    Q_PROPERTY(bool linkOffered READ linkOffered NOTIFY changed)
    Q_PROPERTY(bool fileOffered READ fileOffered NOTIFY changed)
    Q_PROPERTY(bool muraboxDown READ muraboxDown NOTIFY changed)
    Q_PROPERTY(bool muraboxOn READ muraboxOn NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool torBusy READ torBusy NOTIFY changed)
public:
    explicit ReceiveModel(QObject* parent = nullptr) : QObject(parent) {}
    ~ReceiveModel() override { *alive_ = false; }
    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    QString muraboxAddress() const;
    QString httpAddress() const { return http_; }
    QString torAddress() const { return tor_; }
    bool linkOffered() const;
    /// Payment by file is on, or a file payment still waits for its response.
    bool fileOffered() const;
    /// The relay server in use is down or blocked (the relay-down notice shows).
    bool muraboxDown() const;
    /// Receiving through the relay is on in the payment preferences.
    bool muraboxOn() const;
    /// The one notice at the top of the page: "offline" or "waitingForTor"
    /// while the network blocks receiving; else "torFailed" or "torStarting"
    /// while the Tor address shows; else "torOff" while Link · Tor is on and
    /// Tor is off; else empty.
    QString notice() const;
    bool torBusy() const { return torBusy_; }
    /// Turns Tor on or off from the page's notices; nothing while a switch runs.
    Q_INVOKABLE void setTor(bool on) { setTorTask(on).then([] {}); }
    QCoro::Task<void> setTorTask(bool on);
    QCoro::Task<void> load();

signals:
    void changed();

private:
    QPointer<DeskController> controller_;
    QString http_, tor_;
    bool torBusy_{false};
    std::shared_ptr<bool> alive_{std::make_shared<bool>(true)};
};

}  // namespace korvo::app::desk::transfer
