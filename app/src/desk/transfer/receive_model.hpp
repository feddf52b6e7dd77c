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
    QCoro::Task<void> load();

signals:
    void changed();

private:
    QPointer<DeskController> controller_;
    QString http_, tor_;
    std::shared_ptr<bool> alive_{std::make_shared<bool>(true)};
};

}  // namespace korvo::app::desk::transfer
