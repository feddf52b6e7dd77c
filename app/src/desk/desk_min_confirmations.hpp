#pragma once
// The open wallet's minimum confirmations as the settings show them: read
// from the wallet when the open wallet or the balance's count changes, shown
// at once when set, and the old count back when setting it fails. Start-up
// makes the one of the run; the advanced page finds it.
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include "desk_controller.hpp"

namespace korvo::app::desk {

class DeskMinConfirmationsSetting : public QObject {
    Q_OBJECT
  public:
    /// The one made last is the one the screens find.
    explicit DeskMinConfirmationsSetting(DeskController* controller, QObject* parent = nullptr);
    /// The setting of this run; none before start-up made it.
    static DeskMinConfirmationsSetting* installed();

    /// None until the first read answered (or while no wallet is open).
    std::optional<int> value() const { return value_; }
    /// Reads the count again; a failed read keeps the value shown.
    QCoro::Task<void> load();
    /// Shows `count` at once, then sets it through the controller.
    DeskTask<void> set(int count);

  signals:
    void changed();

  private:
    void follow();
    void show(std::optional<int> count);

    QPointer<DeskController> controller_;
    std::optional<int> value_;
    /// What the value was read for: the open wallet and the balance's count.
    std::optional<std::pair<std::optional<QString>, std::optional<std::int64_t>>> source_;
    std::uint64_t generation_{0};
};

}  // namespace korvo::app::desk
