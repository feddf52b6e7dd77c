#pragma once
// Direct HTTP addresses: what parses, what needs the user's consent and
// which message a bad one gets; this computer's local-network address to
// show for receiving; and whether the listener can be reached from the
// internet, asked of the reachability service the configuration names and
// kept for two minutes.
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_models.hpp"
#include "http_client.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

std::optional<QUrl> parseHttpAddress(const QString& text);
/// The message for an address that cannot be used, none when it can.
std::optional<QString> httpAddressProblem(const QString& text, const AppLocalizations& l = AppLocalizations::english());
/// Plain http to anything but this computer: the user is asked first.
bool plainHttpNeedsConsent(const QString& text);
bool isLoopbackHost(const QString& host);
bool isPrivateLanAddress(const QHostAddress& address);

using InterfaceList = std::function<std::vector<std::pair<QString, std::vector<QHostAddress>>>()>;
/// The system's network interfaces with their addresses.
std::vector<std::pair<QString, std::vector<QHostAddress>>> systemInterfaces();
/// The local-network IPv4 address to show; virtual and VPN interfaces skipped.
std::optional<QString> lanAddress(const InterfaceList& list = systemInterfaces);

/// A check that would need Tor to be off.
struct ReachNeedsTorOff {};

class ReachProbe {
  public:
    virtual ~ReachProbe() = default;
    virtual QCoro::Task<std::expected<std::optional<QString>, ReachNeedsTorOff>> publicIp() = 0;
    virtual QCoro::Task<std::expected<std::optional<bool>, ReachNeedsTorOff>> reachable(int port) = 0;
};

/// The reachability service of the application configuration ("status.ip",
/// "status.reach", "status.reach_timeout_s").
class WebReachProbe : public ReachProbe {
  public:
    using Get = std::function<QCoro::Task<std::expected<net::HttpReply, net::NetError>>(
        QUrl, net::HttpHeaders, std::chrono::milliseconds, std::optional<qint64>)>;
    static bool configured();
    QCoro::Task<std::expected<std::optional<QString>, ReachNeedsTorOff>> publicIp() override;
    QCoro::Task<std::expected<std::optional<bool>, ReachNeedsTorOff>> reachable(int port) override;

    Get get{[](QUrl u, net::HttpHeaders h, std::chrono::milliseconds t, std::optional<qint64> max) {
        return net::httpGet(std::move(u), std::move(h), t, max);
    }};
    std::function<bool()> torInUse;

  private:
    /// The body of a 200 answer, none for any other answer or failure.
    QCoro::Task<std::expected<std::optional<QString>, ReachNeedsTorOff>> fetch(QString url);
};

class HttpReachCache {
  public:
    static constexpr std::chrono::seconds kTtl{120};
    HttpReachCache(std::shared_ptr<ReachProbe> probe, DeskClockPtr clock, InterfaceList interfaces = systemInterfaces)
        : probe_(std::move(probe)), clock_(std::move(clock)), interfaces_(std::move(interfaces)) {}

    QCoro::Task<HttpReach> read(int port, bool recheck = false);
    /// The local address only: no probe, nothing kept.
    HttpReach readLan(int port) const;

  private:
    struct Check;
    QCoro::Task<HttpReach> check(int port, std::optional<QString> lan);

    std::shared_ptr<ReachProbe> probe_;
    DeskClockPtr clock_;
    InterfaceList interfaces_;
    std::optional<HttpReach> last_;
    std::shared_ptr<Check> inFlight_;
};

}  // namespace korvo::app::desk
