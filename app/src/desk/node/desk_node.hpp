#pragma once
// The node area's helpers over the built-in node's interface (the port's
// DeskNodeApi): the user's fallback answer as the views hold it, and the host
// of a node address for display.
#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_node_api.hpp"
#include "local_node.hpp"
#include "local_node_controller.hpp"
#include "node_api.hpp"
#include "node_info.hpp"
#include "node_maintenance.hpp"
#include "node_settings.hpp"

namespace korvo::app::desk {

/// The host of a node address for display; the text itself when it has none.
QString nodeHost(const QString& address);

/// The user's fallback answer as the views hold it.
class DeskFallback : public QObject {
    Q_OBJECT
  public:
    explicit DeskFallback(DeskNodeApi& node, DeskClockPtr clock, QObject* parent = nullptr)
        : QObject(parent), node_(node), clock_(std::move(clock)) {}
    const std::optional<FallbackChoice>& value() const { return value_; }
    QCoro::Task<void> load();
    /// Takes the choice at once, then saves it; a failed save reaches the caller.
    /// A read of the stored answer still under way is let finish first, so
    /// it cannot put the older answer back over this one.
    NodeTask<void> set(FallbackChoice choice);
    /// Yes or no to the current (or the settings' fallback) node, now.
    NodeTask<void> answer(bool yes);
    /// Another node, keeping the consent and its time.
    NodeTask<void> node(QString address);
  signals:
    void valueChanged();
    /// A read of the stored answer has ended.
    void loaded();

  private:
    DeskNodeApi& node_;
    int loading_{0};
    DeskClockPtr clock_;
    std::optional<FallbackChoice> value_;
};

}  // namespace korvo::app::desk
