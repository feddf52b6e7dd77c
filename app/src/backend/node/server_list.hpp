#pragma once
// The node and relay lists of the settings: comparison keys that tell when
// two texts name one server, the list value the panels edit, the
// normalisation of typed servers, the panel's search, initials and icon
// borrowing, and the conversion to and from the settings values.
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "settings/settings_read.hpp"
#include "status_directory.hpp"

namespace korvo::app::node {

enum class ServerKind { node, relay };

/// The URL's host in lower case, ":" and its port (explicit, else 80 for
/// http, 443 for https, 0 otherwise); none without a host.
std::optional<QString> nodeKey(const QString& url);
/// A node's nodeKey or a relay's label; the text unchanged when it has none.
QString serverKeyOf(ServerKind kind, const QString& text);
bool sameServer(ServerKind kind, const QString& a, const QString& b);

/// One ordered list of servers, first = in use.
struct ServerList {
    QStringList servers;
    QSet<QString> removed;  ///< keys removed since the list was built
    QSet<QString> own;      ///< keys of the user's own servers

    bool has(ServerKind kind, const QString& text) const;
    ServerList add(ServerKind kind, const QString& text, std::optional<int> at = std::nullopt,
                   bool isOwn = false) const;
    std::pair<std::optional<int>, ServerList> remove(ServerKind kind, const QString& text) const;
    bool operator==(const ServerList&) const = default;
};
std::size_t qHash(const ServerList& l, std::size_t seed = 0) noexcept;

std::optional<QString> typedNodeUrl(const QString& text);
std::optional<QString> typedRelayLabel(const QString& text);
std::optional<QString> typedServerValue(ServerKind kind, const QString& text);

bool serverMatches(const QString& query, const QString& shown, const std::optional<QString>& operatorName);
QString serverInitials(const std::optional<QString>& name, const QString& url);

/// What a panel row offers for icon borrowing: its own icon and its operator.
struct ServerIconRow {
    std::optional<ServerIcon> icon;
    std::optional<QString> operatorName;
};
/// The key operators are compared by: lower case, only a to z and 0 to 9.
QString serverOperatorKey(const std::optional<QString>& name);
/// The icon to draw: the server's own, else that of the first row of the
/// same operator that has one, else none.
std::optional<ServerIcon> serverIconFor(const std::optional<ServerIcon>& icon,
                                        const std::optional<QString>& operatorName,
                                        const std::vector<ServerIconRow>& rows);

/// The list of a kind as the settings hold it.
ServerList serverListOf(const settings::HostSettings& s, ServerKind kind);
/// The list as it ships with the application.
std::expected<QStringList, settings::SettingsStateError> shippedServers(ServerKind kind);
/// The settings values that store a list.
settings::SettingsMap serverListValues(ServerKind kind, const ServerList& list);
/// `first`, then every entry whose key differs from its key.
QStringList withFirst(ServerKind kind, const QStringList& list, const QString& first);
/// The values that make a relay, and a node when given, the servers in use.
settings::SettingsMap useServerValues(const settings::HostSettings& s, const QString& relay,
                                      const std::optional<QString>& node = std::nullopt);

}  // namespace korvo::app::node
