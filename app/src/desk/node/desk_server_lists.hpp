#pragma once
// The user's editable node and relay lists: one controller per kind that
// reads its list from the settings file (an outside change of the file
// rebuilds it) and writes every change back at once, and the texts a server
// list panel starts from while its own list is not loaded.
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_models.hpp"
#include "desk_node.hpp"
#include "server_list.hpp"
#include "settings/settings_providers.hpp"

namespace korvo::app::desk {

using node::ServerKind;
using node::ServerList;

/// The server texts, in order, a panel shows while its own list is not loaded.
using DeskServerSource = QStringList;

/// The relay's host, with ":" and the port unless the port is 443.
QString relayLabel(const MuraboxServer& relay);
/// The label of each relay, in order.
DeskServerSource relaySource(const std::vector<MuraboxServer>& relays);
/// The address of each node that is not one of the user's own entries, in order.
DeskServerSource nodeSource(const std::vector<NodeServer>& nodes);
/// The text of a settings write that failed.
QString settingsErrorText(const std::variant<settings::SettingsArgError, settings::SettingsStateError>& e);

class DeskServerListController : public QObject {
    Q_OBJECT
  public:
    using Result = QCoro::Task<std::expected<void, DeskNodeError>>;

    /// Follows `settings`; its state is read at once.
    DeskServerListController(ServerKind kind, std::shared_ptr<settings::HostSettingsNotifier> settings,
                             QObject* parent = nullptr);

    ServerKind kind() const { return kind_; }
    /// The list now; absent only when the settings could not be read.
    const std::optional<ServerList>& value() const { return value_; }

    /// Inserts the server at `at` (at the end without one), as the user's own
    /// when `own`; a server already listed changes and writes nothing.
    Result add(QString text, std::optional<int> at = std::nullopt, bool own = false);
    /// The removed entry's former position, or none when it was not listed
    /// (then nothing is written).
    QCoro::Task<std::expected<std::optional<int>, DeskNodeError>> remove(QString text);

  signals:
    void valueChanged();

  private:
    void build();
    Result set(ServerList next);

    ServerKind kind_;
    std::shared_ptr<settings::HostSettingsNotifier> settings_;
    std::optional<ServerList> value_;
};

/// The process-wide controllers, one per kind, over the settings of the run;
/// null while the settings are not loaded.
DeskServerListController* deskServerList(ServerKind kind);
/// Forgets the controllers (tests that load other settings).
void resetDeskServerLists();

}  // namespace korvo::app::desk
