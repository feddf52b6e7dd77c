#pragma once
// The switch that hands the wallet a public node while the built-in node
// syncs: only after the node stayed unsynced for a minute with the user's
// consent, and back at once.
#include <QString>

#include <functional>
#include <optional>

#include "desk_clock.hpp"
#include "local_node_controller.hpp"

namespace korvo::app::desk {

using node::FallbackDecision;

/// Moves the wallet to a public node only after the local node stayed
/// unsynced for a minute with the user's consent, and back at once when it
/// is synced or the consent is withdrawn. The first `useLocal` is always sent.
class FallbackSwitch {
  public:
    static constexpr Millis kDelay{60000};
    FallbackSwitch(DeskClockPtr clock, std::function<void(const FallbackDecision&)> send)
        : clock_(std::move(clock)), send_(std::move(send)) {}
    ~FallbackSwitch() { cancel(); }
    void update(const FallbackDecision& decision);
    void cancel();

  private:
    void deliver(const FallbackDecision& d);
    DeskClockPtr clock_;
    std::function<void(const FallbackDecision&)> send_;
    std::optional<FallbackDecision> lastSent_, pending_;
    int timer_{0};
};

/// "FallbackDecision(" action ", " node ", " phase ")".
QString fallbackDecisionText(const FallbackDecision& d);
}  // namespace korvo::app::desk
