#pragma once
// The ordered close-down when the user quits, each step with a time limit,
// and the names of payment methods as transactions record them.
#include <QString>

#include <chrono>
#include <expected>
#include <functional>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"

namespace korvo::app::desk {

/// One step's work: succeeds, or fails with the kind of failure for the log.
using CloseAction = std::function<QCoro::Task<std::expected<void, QString>>()>;

inline constexpr std::chrono::seconds kCloseWalletLimit{40};
inline constexpr std::chrono::seconds kCloseNodesLimit{25};
/// The window's place is saved first on the way out: a secret store that
/// does not answer must not hold the close-down.
inline constexpr std::chrono::seconds kCloseWindowLimit{3};

/// Runs `action` and waits for it at most `limit`. Never fails: a step still
/// busy at its limit, or one that failed, is logged and left behind.
QCoro::Task<void> runCloseStep(DeskClock& clock, QString step, std::chrono::seconds limit, const CloseAction& action);

/// Closes the wallet (40 s at most), then stops every built-in node (25 s at
/// most), logging "closing" and "closed after … ms".
QCoro::Task<void> deskCloseDown(DeskClockPtr clock, CloseAction closeWallet, CloseAction stopAllBuiltInNodes);

}  // namespace korvo::app::desk
