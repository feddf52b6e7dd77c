#pragma once
// The open wallet's output preferences as the screens see them: read from
// the wallet when the open wallet changes, shown at once when saved, and
// one change signal for every screen that shows or uses them.
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include "desk_controller.hpp"

namespace korvo::app::desk {

class DeskOutputPrefs : public QObject {
    Q_OBJECT
  public:
    /// The one made last is the one the screens find.
    explicit DeskOutputPrefs(DeskController* controller, QObject* parent = nullptr);
    /// The preferences of this run; none before start-up made them.
    static DeskOutputPrefs* installed();

    /// None until the first read answered (or while no wallet could be read).
    const std::optional<OutputPrefs>& value() const { return value_; }
    /// Reads the preferences again; a failed read keeps the value shown.
    QCoro::Task<void> load();
    /// Shows `prefs` at once, then stores them. When storing fails the value
    /// shown before comes back and the failure reaches the caller.
    DeskTask<void> save(OutputPrefs prefs);

  signals:
    void changed();

  private:
    void followWallet();
    void show(std::optional<OutputPrefs> prefs);

    QPointer<DeskController> controller_;
    std::optional<OutputPrefs> value_;
    /// The open wallet the value belongs to (an absent id is the older single wallet).
    std::optional<std::optional<QString>> wallet_;
    /// Raised by every load and save; an answer of an older one is dropped.
    std::uint64_t generation_{0};
};

}  // namespace korvo::app::desk
