#pragma once
// One read of the status site's document for the node list and the relay
// list, held to the node check's time limit.
#include <QString>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "korvo_desk_wallet_parts.hpp"
#include "status_directory.hpp"

namespace korvo::app::desk::facade {

/// How long the status site's statuses are kept before they are read again.
inline constexpr Millis kNodeDirectoryEvery{300'000};

/// One read of the status site against its time limit: whichever ends
/// first opens `done`; an answer after the limit is dropped.
template <typename Status>
struct DirectoryRead {
    std::shared_ptr<Gate> done{std::make_shared<Gate>()};
    std::optional<std::expected<std::vector<Status>, QString>> answer;
};

QCoro::Task<void> askDirectory(std::shared_ptr<node::HttpRelayDirectory> directory,
                               std::shared_ptr<DirectoryRead<node::NodeStatus>> read);
QCoro::Task<void> askRelays(std::shared_ptr<node::HttpRelayDirectory> directory,
                            std::shared_ptr<DirectoryRead<node::RelayStatus>> read);
/// The kind of a failed read, for the log: the directory's failures are texts led by their kind.
QString directoryFailureKind(const QString& text);
/// The node check's time limit of the settings (8 s unless set).
Millis directoryTimeLimit();

}  // namespace korvo::app::desk::facade
