/*
 * Keeps one editable server list per kind in step with the host settings. A change of the settings
 * flows through build() into value_; an edit flows the other way, from add() or remove() through
 * set() into setAll(). set() shows the new list before the write has finished and puts the earlier
 * one back when the write fails. The process-wide controllers sit in one map, each made on the
 * first request for its kind.
 */
#include "desk_server_lists.hpp"

#include <map>
#include <variant>

#include "net_gate.hpp"

namespace korvo::app::desk {

// The host is lower-cased first, so two spellings that differ only in case give the same label.
QString relayLabel(const MuraboxServer& relay) { return net::MuraboxRelay{relay.host.toLower(), relay.port}.label(); }

DeskServerSource relaySource(const std::vector<MuraboxServer>& relays) {
    DeskServerSource out;
    for (const auto& r : relays) out << relayLabel(r);
    return out;
}

DeskServerSource nodeSource(const std::vector<NodeServer>& nodes) {
    DeskServerSource out;
    for (const auto& n : nodes)
        if (!n.own) out << n.url;
    return out;
}

QString settingsErrorText(const std::variant<settings::SettingsArgError, settings::SettingsStateError>& e) {
    return std::visit([](const auto& x) { return x.message; }, e);
}

DeskServerListController::DeskServerListController(ServerKind kind,
                                                   std::shared_ptr<settings::HostSettingsNotifier> settings,
                                                   QObject* parent)
    : QObject(parent), kind_(kind), settings_(std::move(settings)) {
    build();
    if (settings_)
        connect(settings_.get(), &settings::HostSettingsNotifier::stateChanged, this, [this] {
            build();
            emit valueChanged();
        });
}

void DeskServerListController::build() {
    if (!settings_) return;
    ServerList built = node::serverListOf(settings_->state(), kind_);
    // The settings hold the servers only; while they agree with the value,
    // its bookkeeping of removed and own entries is kept.
    if (value_ && value_->servers == built.servers) return;
    value_ = std::move(built);
}

DeskServerListController::Result DeskServerListController::add(QString text, std::optional<int> at, bool own) {
    ServerList next = value_.value_or(ServerList{}).add(kind_, text, at, own);
    auto writing = set(std::move(next));
    co_return co_await std::move(writing);
}

QCoro::Task<std::expected<std::optional<int>, DeskNodeError>> DeskServerListController::remove(QString text) {
    auto [position, next] = value_.value_or(ServerList{}).remove(kind_, text);
    // A server that is not listed ends here as a success without a position, which callers can
    // tell from a failed write.
    if (!position) co_return std::optional<int>{};
    auto writing = set(std::move(next));
    auto written = co_await std::move(writing);
    if (!written) co_return std::unexpected(written.error());
    co_return position;
}

DeskServerListController::Result DeskServerListController::set(ServerList next) {
    if (value_ && *value_ == next) co_return std::expected<void, DeskNodeError>{};
    if (!settings_) co_return std::unexpected(nodeSettingsNotRead(QStringLiteral("The settings are not loaded.")));
    const std::optional<ServerList> before = value_;
    value_ = next;
    emit valueChanged();
    QPointer<DeskServerListController> self(this);
    // The coroutine holds its own reference, so the notifier outlives the write even if this
    // controller is deleted meanwhile. After the wait, self tells whether members may still be
    // touched.
    auto settings = settings_;
    auto writing = settings->setAll(node::serverListValues(kind_, next));
    auto written = co_await std::move(writing);
    if (!written) {
        // Nothing reached the file: the list goes back to what it holds.
        if (self) {
            // The earlier value brings its bookkeeping back with it; build() then replaces it only
            // if the settings hold other servers.
            value_ = before;
            self->build();
            emit self->valueChanged();
        }
        co_return std::unexpected(nodeSettingsNotSaved(settingsErrorText(written.error())));
    }
    co_return std::expected<void, DeskNodeError>{};
}

namespace {
std::map<ServerKind, std::unique_ptr<DeskServerListController>>& lists() {
    static std::map<ServerKind, std::unique_ptr<DeskServerListController>> m;
    return m;
}
}  // namespace

DeskServerListController* deskServerList(ServerKind kind) {
    auto& m = lists();
    if (auto it = m.find(kind); it != m.end()) return it->second.get();
    auto notifier = settings::HostSettingsNotifier::create();
    // Nothing is stored on this path, so the next call tries to create the notifier again.
    if (!notifier) return nullptr;
    auto made = std::make_unique<DeskServerListController>(
        kind, std::shared_ptr<settings::HostSettingsNotifier>(std::move(*notifier)));
    return m.emplace(kind, std::move(made)).first->second.get();
}

// Deletes the controllers, so pointers handed out by deskServerList() before this call must not be
// used after it.
void resetDeskServerLists() { lists().clear(); }

}  // namespace korvo::app::desk
