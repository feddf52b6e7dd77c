#pragma once
// Where the application keeps the user's files: one data folder under HOME,
// owner-only, and a cache folder inside it.
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

namespace korvo::app::platform {

/// HOME's ".mura_cash_desktop", or none when HOME is missing or empty.
std::optional<QString> desktopDataFolder(const QProcessEnvironment& env);
/// The data folder (the platform's application-support folder without HOME). Creates nothing.
QString appDataDirectory();
/// "cache" in the data folder (the platform's cache folder without HOME). Creates nothing.
QString appCacheDirectory();
/// Creates the data folder owner-only (0700) and points the local-network
/// node list at it; file-system failures are left to later writers to report.
void settleDataFolder();
/// Restricts an existing folder to its owner (mode 0700).
void ownerOnly(const QString& folder);
/// The file that holds the local-network nodes ("lan_nodes.json" in the data folder).
extern std::function<QString()> lanNodesFile;

}  // namespace korvo::app::platform
