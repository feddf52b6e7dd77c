#pragma once
// The question whether the wallet may use a public node until the built-in
// node is synced: asked at most once per run of the program, when the node's
// fallback decision is to ask, and not after the first setup or the node
// settings page stored an answer in the same run. A dismissed question stores
// nothing and does not come back in this run.
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_controller.hpp"
#include "desk_node.hpp"
#include "desk_node_api.hpp"

namespace korvo::app::desk {

class FallbackQuestionModel : public QObject {
    Q_OBJECT
    /// The page's controller: the built-in node of its port.
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    /// The public node's host the question names; empty while not asked.
    Q_PROPERTY(QString host READ host NOTIFY changed)
  public:
    explicit FallbackQuestionModel(QObject* parent = nullptr);

    /// For tests: the node and the clock, in place of the controller's.
    void setNode(DeskNodeApi* node, DeskClockPtr clock = systemDeskClock());
    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    QString host() const { return host_; }

    /// Looks at the node's state and the stored answer: asks when it is due.
    void consider();
    /// The answer: use the public node (true) or wait for the local node.
    Q_INVOKABLE void answer(bool usePublic);
    QCoro::Task<void> answerNow(bool usePublic);

    /// Whether the question was asked (or answered elsewhere) in this run.
    static bool askedThisRun();
    /// For tests: a new run.
    static void forgetAsked();

  signals:
    void changed();
    /// The page shows the question for `host`.
    void ask(const QString& host);

  private:
    QPointer<DeskController> controller_;
    QPointer<DeskNodeApi> node_;
    std::unique_ptr<DeskFallback> fallback_;
    DeskClockPtr clock_{systemDeskClock()};
    QMetaObject::Connection stateWatch_;
    QString host_;
    QString address_;
};

}  // namespace korvo::app::desk
