#pragma once
// The steps of wallet_app's start that do not need a window: the start line
// of the log, the choice of the first page, the providers of the run (the
// demonstration wallet, or the real facade when the program has one), the
// quit function and the message hook that logs the toolkit's errors.
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "desk_nav.hpp"
#include "desk_start.hpp"
#include "desk_state.hpp"
#include "node_run.hpp"

namespace korvo::app::startup {

/// "desktop start 0.1.0 (abc1234), linux 6.1"
QString desktopStartLine(const QString& version);

/// `unlock` when the list holds a wallet or cannot be read (logged), `welcome` when empty.
QCoro::Task<desk::DeskRoute> startRouteOf(desk::DeskWalletApi& api);
/// The same from the wallet list on disk (before a facade is there).
QCoro::Task<desk::DeskRoute> startRouteFromRegistry(QString dataFolder);

struct DeskRun {
    std::shared_ptr<desk::DeskProviders> providers;
    desk::DeskRoute start{desk::DeskRoute::unlock};
    bool demo{false};
    /// The built-in node of a real run; none in the demonstration.
    std::shared_ptr<NodeRun> node;
    /// The close-down's wallet step of a real run: the facade's dispose (the
    /// open wallet locked, at most 30 s for the calls under way, then the
    /// facade tells the screens nothing more). None in the demonstration.
    std::function<QCoro::Task<void>()> disposeWallet;
};

/// The built-in node of a real run over the application's data folder and
/// secret store, handed to the first setup; resumed in the background when
/// the settings choose it.
/// `mine` tells whether the user marked a node address as their own.
/// Whether the start of the application starts the built-in node (when its
/// settings choose it): not before a fresh installation's first setup chose
/// a node. `chosen` is the stored built-in node choice, none when never
/// written; `start` the first page.
bool startsBuiltInNodeNow(const std::optional<QString>& chosen, desk::DeskRoute start);

/// The network mode, payment methods and experimental features the user
/// saved, put in force on the network gate before the first request of the
/// run (the built-in node's start and the first unlock included).
void holdSavedNetworkRules(const desk::DeskSettings& saved);

std::shared_ptr<NodeRun> startNodeRun(QString dataFolder, core::SecretStorePtr secrets,
                                      std::function<bool(const QString&)> mine = {});

/// A node of the local network that speaks plain HTTP is reached through the
/// loopback relay, by the node client and by the core. Set once, before the
/// first wallet opens (`deskOverrides` does).
void routeLanNodesThroughRelay();

/// The application's assets compiled into the program (the licence texts).
inline const QString kAppAssets = QStringLiteral(":/assets");

/// Registers the licence texts the about page lists: Tor's entry and every
/// other shipped text, read from the assets when the page first asks for it. `deskOverrides` calls it once.
void registerLicenceTexts(const QString& assetsFolder = kAppAssets);

/// Brings back the detailed log level saved in `secrets` ("desk.logs") when
/// it has not run out, before the wallet core starts, so the core logs in
/// detail too; one that ran out is cleared. `deskOverrides` runs it for a
/// real run.
QCoro::Task<void> restoreLogLevel(core::SecretStorePtr secrets, desk::DeskClockPtr clock = desk::systemDeskClock());

/// `deskOverrides`: the providers of this run and its first page. `mine`
/// (the settings pages' own-node marks) goes to the built-in node's access.
QCoro::Task<std::expected<DeskRun, QString>> deskOverrides(desk::DeskBackend backend,
                                                           std::function<bool(const QString&)> mine = {});

/// Logs the toolkit's warnings and errors under the tag "qt" and passes them
/// on to the handler that was installed before.
void installToolkitLogHook();

}  // namespace korvo::app::startup
