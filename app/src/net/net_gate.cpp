/*
 * Holds the process-wide network mode and decides from it whether an action may start and by which
 * route a request leaves. The checks of NetGate answer for an action before it begins, while
 * TorNet::configure answers for one HTTP client before its first request. The stored route is
 * computed from the gate's mode inside TorNet::follow, so follow has to run again after the mode
 * changes. Until it does, TorNet::mode reports a stored direct route as waiting in Tor-only mode,
 * which keeps targets other than loopback from being reached directly.
 */
#include "net_gate.hpp"

#include <QHash>
#include <QRegularExpression>

#include <map>

#include "settings/settings_globals.hpp"

namespace korvo::app::net {
namespace {

// Keyed by a growing id, so walking the map visits the listeners in the order they were added.
std::map<int, std::function<void(NetworkMode)>>& listeners() {
    static std::map<int, std::function<void(NetworkMode)>> all;
    return all;
}
// NetGate::reset leaves this counter alone, so an id handed out before a reset cannot remove a
// listener added after it.
int nextListener = 1;

}  // namespace

QString methodKindName(MethodKind m) {
    switch (m) {
        case MethodKind::murabox: return QStringLiteral("murabox");
        case MethodKind::linkHttp: return QStringLiteral("linkHttp");
        case MethodKind::linkTor: return QStringLiteral("linkTor");
        case MethodKind::directQr: return QStringLiteral("directQr");
        case MethodKind::directFile: return QStringLiteral("directFile");
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn when a new kind is not handled.
    return QString();
}

QString NetBlocked::text() const {
    if (method) return QStringLiteral("NetBlocked(%1 off): %2").arg(methodKindName(*method), action);
    return QStringLiteral("NetBlocked(%1): %2").arg(platform::networkModeName(mode), action);
}

void NetGate::set(NetworkMode mode) {
    const NetworkMode m = (mode == NetworkMode::torOnly || mode == NetworkMode::offline) ? mode : NetworkMode::standard;
    if (m == mode_) return;
    // Stored before the listeners run, so a listener that calls mode() or check already sees the
    // new mode.
    mode_ = m;
    // A copy, so a listener may add or remove listeners.
    const auto now = listeners();
    // A listener that an earlier one removes during this round is still called, because the loop
    // walks the copy.
    for (const auto& [id, f] : now) f(m);
}

void NetGate::setExperimental(const platform::AdvancedPrefs& prefs) {
    pairingOn = prefs.pairingOn();
    invoicesOn = prefs.invoicesOn();
    linkedDevicesOn = prefs.linkedDevicesOn();
}

std::expected<void, NetBlocked> NetGate::check(const QString& action, bool local) {
    if (mode_ != NetworkMode::offline || local) return {};
    return std::unexpected(NetBlocked{NetworkMode::offline, action, false, false, std::nullopt});
}

std::expected<void, NetBlocked> NetGate::checkMurabox(const QString& action) {
    // The mode is judged first, so offline is reported as the reason even when the relay switch is
    // off too.
    if (auto ok = check(action); !ok) return ok;
    if (murabox()) return {};
    return std::unexpected(NetBlocked{mode_, action, false, true, MethodKind::murabox});
}

// A machine of the local network that is not this computer (local true, loopback false) passes
// offline but is refused in Tor-only mode. The offline test reads only `local`, so a loopback
// target needs both flags set.
std::expected<void, NetBlocked> NetGate::checkDirect(const QString& action, bool local, bool loopback) {
    if (auto ok = check(action, local); !ok) return ok;
    if (mode_ != NetworkMode::torOnly || loopback) return {};
    return std::unexpected(NetBlocked{NetworkMode::torOnly, action, false, false, std::nullopt});
}

int NetGate::listen(std::function<void(NetworkMode)> listener) {
    const int id = nextListener++;
    listeners().emplace(id, std::move(listener));
    return id;
}

void NetGate::unlisten(int id) { listeners().erase(id); }

void NetGate::reset() {
    mode_ = NetworkMode::standard;
    payments_ = PaymentPrefs{};
    pairingOn = invoicesOn = linkedDevicesOn = false;
    listeners().clear();
}

std::expected<void, NetBlocked> checkTorReady() {
    if (!torOnlyWaiting()) return {};
    return std::unexpected(
        NetBlocked{NetworkMode::torOnly, QStringLiteral("pairing words"), false, false, std::nullopt});
}

bool torOnlyWaiting() { return NetGate::torOnly() && !TorNet::connected(); }

// The order picks the one reason shown when several hold: Tor-only with Tor still starting and the
// relay switch off gives waitingForTor. Offline with a local node returns none before either
// payment switch is looked at.
NetBlock netBlockFor(NetworkMode mode, TorState tor, bool muraboxOn, bool nodeLocal, bool methodOn) {
    if (mode == NetworkMode::offline) return nodeLocal ? NetBlock::none : NetBlock::offline;
    if (mode == NetworkMode::torOnly && tor != TorState::on) return NetBlock::waitingForTor;
    if (!muraboxOn) return NetBlock::muraboxOff;
    if (!methodOn) return NetBlock::methodOff;
    return NetBlock::none;
}

bool offlineUsesNode(NetworkMode mode, bool nodeLocal) { return mode == NetworkMode::offline && !nodeLocal; }

TorNetMode TorNet::mode() {
    if (NetGate::torOnly() && mode_ == TorNetMode::direct) return TorNetMode::waiting;
    return mode_;
}

void TorNet::follow(TorState tor, std::optional<SocksProxy> proxy) {
    torWanted_ = tor != TorState::off || NetGate::torOnly();
    // Offline is passed on as standard; the route chosen then is not used while offline, since
    // configure decides such requests before it looks at the route.
    const NetworkMode m = NetGate::offline() ? NetworkMode::standard : NetGate::mode();
    const platform::TorWay way = platform::torWayIn(tor, m);
    if (way == platform::TorWay::clearnet) {
        useDirect();
        return;
    }
    // Without a proxy endpoint this falls through to waiting, so the tor mode is not entered with
    // nothing to connect to.
    if (way == platform::TorWay::overTor && proxy) {
        useTor(*proxy);
        return;
    }
    mode_ = TorNetMode::waiting;
    connected_ = false;
    proxy_.reset();
}

void TorNet::useTor(SocksProxy proxy) {
    mode_ = TorNetMode::tor;
    connected_ = true;
    proxy_ = std::move(proxy);
}

void TorNet::useDirect() {
    mode_ = TorNetMode::direct;
    connected_ = false;
    proxy_.reset();
}

QCoro::Task<> TorNet::untilConnected() { co_return; }

std::expected<void, NetError> TorNet::configure(ClientRoute& client, bool local, bool loopback) {
    // Cleared first, so a client configured again does not keep the connector of an earlier proxy.
    client.viaTor.reset();
    if (loopback) return {};
    if (NetGate::offline()) {
        if (local) return {};
        return std::unexpected(NetError::blocked(QStringLiteral("Offline mode")));
    }
    switch (mode()) {
        case TorNetMode::direct: return {};
        case TorNetMode::waiting: return std::unexpected(NetError::blocked(QStringLiteral("Tor not connected")));
        // proxy_ holds a value here because useTor sets it together with the tor mode, and leaving
        // that mode clears it. The connector takes copies, so a later route change does not reach
        // a client already configured.
        case TorNetMode::tor: client.viaTor = socksConnectionFactory(*proxy_, onionOf); return {};
    }
    return {};
}

void TorNet::reset() {
    useDirect();
    torWanted_ = false;
    onionOf = nullptr;
}

bool isLoopbackUrl(const QUrl& url) {
    const QString h = url.host().toLower();
    return h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1") ||
           h == QLatin1String("[::1]");
}

std::optional<MuraboxRelay> MuraboxRelay::parse(const QString& text) {
    // "Relay.Example:8443" gives relay.example and 8443, and a name alone gets 443. At most five
    // digits match, so toInt cannot overflow, and the range test then refuses 0 and 70000.
    static const QRegularExpression form(QStringLiteral("^([a-zA-Z0-9.-]+)(?::(\\d{1,5}))?$"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int port = m.captured(2).isEmpty() ? 443 : m.captured(2).toInt();
    if (port < 1 || port > 65535) return std::nullopt;
    return MuraboxRelay{m.captured(1).toLower(), port};
}

QString MuraboxRelay::label() const { return port == 443 ? host : host + QLatin1Char(':') + QString::number(port); }

std::size_t qHash(const MuraboxRelay& r, std::size_t seed) noexcept { return qHashMulti(seed, r.host, r.port); }

std::expected<QString, settings::SettingsStateError> NetworkPreset::nodeUrl() {
    const auto s = settings::hostSettings();
    if (!s) return std::unexpected(s.error());
    const auto servers = s->nodeServers();
    return servers.empty() ? QString() : servers.front().url;
}

std::expected<QString, settings::SettingsStateError> defaultMuraboxHost() {
    const auto s = settings::hostSettings();
    if (!s) return std::unexpected(s.error());
    return s->config().text(QStringLiteral("murabox.address_default"));
}

}  // namespace korvo::app::net
