#pragma once
// Whether the application may use the network at all, and how its own
// traffic travels: directly, through the SOCKS port of the core's Tor
// client, or not at all. Process-wide state of the UI thread.
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net_errors.hpp"
#include "prefs/advanced_prefs.hpp"
#include "settings/settings_read.hpp"
#include "socks_client.hpp"

namespace korvo::app::net {

using platform::NetworkMode;
using platform::TorState;

enum class Chain { mainnet, zevadev, daridoz };
enum class MethodKind { murabox, linkHttp, linkTor, directQr, directFile };
QString methodKindName(MethodKind m);

/// Which payment methods the user switched on, and the default one.
struct PaymentPrefs {
    bool murabox{true};
    bool linkHttp{false};
    bool linkTor{false};
    bool directQr{false};
    bool directFile{true};
    MethodKind defaultMethod{MethodKind::murabox};
    bool operator==(const PaymentPrefs&) const = default;
};

/// An action refused by the network mode or the payment settings.
struct NetBlocked {
    NetworkMode mode{NetworkMode::offline};
    QString action;
    bool localOnly{false};
    bool methodOff{false};
    std::optional<MethodKind> method;
    /// "NetBlocked(offline): refresh", or "NetBlocked(murabox off): send".
    QString text() const;
    bool operator==(const NetBlocked&) const = default;
};

enum class NetBlock { none, offline, waitingForTor, muraboxOff, methodOff };

class NetGate {
  public:
    /// torOnly and offline stay, anything else is standard; announces a real change only.
    static void set(NetworkMode mode);
    static NetworkMode mode() { return mode_; }
    static void setPayments(const PaymentPrefs& p) { payments_ = p; }
    static const PaymentPrefs& payments() { return payments_; }
    static void setExperimental(const platform::AdvancedPrefs& prefs);
    static bool offline() { return mode_ == NetworkMode::offline; }
    static bool torOnly() { return mode_ == NetworkMode::torOnly; }
    static bool murabox() { return payments_.murabox; }
    static bool muraboxOff() { return offline() || !murabox(); }
    /// Passes unless the mode is offline and the target is not local.
    static std::expected<void, NetBlocked> check(const QString& action, bool local = false);
    /// check, then the relay payments switch.
    static std::expected<void, NetBlocked> checkMurabox(const QString& action);
    /// A connection that leaves directly (a payment to a web address): check,
    /// and in Tor-only mode refused unless its target is this computer.
    static std::expected<void, NetBlocked> checkDirect(const QString& action, bool local, bool loopback);

    /// Listeners run inside `set`, in the order they were added.
    static int listen(std::function<void(NetworkMode)> listener);
    static void unlisten(int id);

    static inline bool pairingOn{false};
    static inline bool invoicesOn{false};
    static inline bool linkedDevicesOn{false};

    /// Back to the start state, listeners included (tests).
    static void reset();

  private:
    static inline NetworkMode mode_{NetworkMode::standard};
    static inline PaymentPrefs payments_{};
};

std::expected<void, NetBlocked> checkTorReady();
bool torOnlyWaiting();
NetBlock netBlockFor(NetworkMode mode, TorState tor, bool muraboxOn, bool nodeLocal, bool methodOn);
bool offlineUsesNode(NetworkMode mode, bool nodeLocal);

enum class TorNetMode { direct, tor, waiting };

/// How one HTTP client of the application connects: directly (the default)
/// or through the Tor connector that `TorNet::configure` installed.
struct ClientRoute {
    std::optional<SocksConnector> viaTor;
};

class TorNet {
  public:
    /// `waiting` while the gate is Tor-only and no route was chosen yet.
    static TorNetMode mode();
    /// The facade's one entry: the route for the core's Tor state and the gate's mode.
    static void follow(TorState tor, std::optional<SocksProxy> proxy);
    static void useTor(SocksProxy proxy);
    static void useDirect();
    /// Completes at once: requests are never held for Tor; they fail in configure instead.
    static QCoro::Task<> untilConnected();
    /// Prepares a client before its first request: loopback targets stay
    /// direct; offline allows local targets only; Tor routing installs the
    /// SOCKS connector. "Offline mode" or "Tor not connected" otherwise.
    static std::expected<void, NetError> configure(ClientRoute& client, bool local = false, bool loopback = false);

    static const std::optional<SocksProxy>& proxy() { return proxy_; }
    static bool connected() { return connected_; }
    static bool torWanted() { return torWanted_; }
    /// Replaceable onion routes; the configured ones serve while none is installed.
    static inline OnionOf onionOf;

    static void reset();

  private:
    static inline TorNetMode mode_{TorNetMode::direct};
    static inline std::optional<SocksProxy> proxy_;
    static inline bool connected_{false};
    static inline bool torWanted_{false};
};

/// The host is "localhost", "127.0.0.1", "::1" or "[::1]", nothing else.
bool isLoopbackUrl(const QUrl& url);

/// A relay mailbox server.
struct MuraboxRelay {
    QString host;  ///< lower case
    int port{443};
    static std::optional<MuraboxRelay> parse(const QString& text);
    /// The host alone on port 443, else host:port.
    QString label() const;
    bool operator==(const MuraboxRelay&) const = default;
};
std::size_t qHash(const MuraboxRelay& r, std::size_t seed = 0) noexcept;

struct NetworkPreset {
    Chain chain{Chain::mainnet};
    /// The first "node.servers" entry, or the empty text.
    static std::expected<QString, settings::SettingsStateError> nodeUrl();
};
/// The shipped default relay domain ("murabox.address_default" of app-config.toml).
std::expected<QString, settings::SettingsStateError> defaultMuraboxHost();

}  // namespace korvo::app::net
