/*
 * Judges typed HTTP addresses, picks a local IPv4 address to show, and finds out whether a port is
 * reachable from outside. A read of the cache first looks up the local address, then answers from
 * the last result, joins a running check for the same port, or starts a check of its own. A check
 * asks the probe for the public IP and, only if there is one, whether the port is open. Unusable
 * answers travel up as empty optionals, while the need to turn Tor off travels as the error value.
 */
#include "http_reach.hpp"

#include <QNetworkInterface>
#include <QObject>
#include <QRegularExpression>

#include <algorithm>

#include <qcoro/qcorosignal.h>
#include <nlohmann/json.hpp>

#include "net_gate.hpp"
#include "settings/settings_globals.hpp"
#include "text/json_nesting.hpp"

namespace korvo::app::desk {

// One running check, shared by the read that started it and the reads that joined it. It is a
// QObject so that joiners can await its signal; the result has to be filled in before that signal
// goes out.
struct HttpReachCache::Check : QObject {
    Q_OBJECT
  public:
    int port{0};
    bool finished{false};
    HttpReach result;
  signals:
    void done();
};

namespace {

constexpr qint64 kMaxProbeBody = 4096;

// Gives nothing both when there are no host settings and when the key has no text, so callers
// treat the two alike.
std::optional<QString> configText(const char* key) {
    auto host = settings::hostSettings();
    if (!host) return std::nullopt;
    auto t = host->config().optionalText(QString::fromLatin1(key));
    return t;
}

/// The probe's answer as JSON, or a discarded value: one nested past the limit is refused before a tree is made of
/// it (its members are copied out, and a copy of a deep tree runs the stack out).
nlohmann::json outsideJson(const QString& body) {
    const std::string bytes = body.toStdString();
    if (text::jsonTooDeepAt(bytes)) return nlohmann::json(nlohmann::json::value_t::discarded);
    // With exceptions turned off, malformed text gives a discarded value, which the is_object
    // tests of the callers reject.
    return nlohmann::json::parse(bytes, nullptr, false);
}

/// A refusal whose "error" text names Tor.
bool namesTor(const QString& body) {
    auto j = outsideJson(body);
    if (!j.is_object()) return false;
    auto e = j.find("error");
    return e != j.end() && e->is_string() && e->get<std::string>().find("Tor") != std::string::npos;
}

/// The member of a JSON object answer, or null.
nlohmann::json memberOf(const QString& body, const char* name) {
    auto j = outsideJson(body);
    if (!j.is_object()) return nullptr;
    auto it = j.find(name);
    return it == j.end() ? nlohmann::json() : *it;
}

}  // namespace

// Accepts http and https with a host, and refuses onion hosts and embedded user names or
// passwords. Blanks around the text are dropped first.
std::optional<QUrl> parseHttpAddress(const QString& text) {
    const QUrl u(text.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.scheme().isEmpty()) return std::nullopt;
    const QString scheme = u.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    if (u.host().isEmpty() || u.host().toLower().endsWith(QLatin1String(".onion")) || !u.userInfo().isEmpty())
        return std::nullopt;
    return u;
}

std::optional<QString> httpAddressProblem(const QString& text, const AppLocalizations& l) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return l.deskDataHttpEnter();
    if (!t.contains(QStringLiteral("://"))) return l.deskDataHttpScheme();
    // QUrl refuses ports above 65535 outright, so the explicit port is read
    // from the text before the address as a whole is judged.
    static const QRegularExpression port(
        QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://(?:[^@/?#]*@)?(?:\\[[^\\]]*\\]|[^/:?#]*):(\\d+)"));
    std::optional<QString> portProblem;
    if (auto m = port.match(t); m.hasMatch()) {
        bool ok = false;
        const qlonglong p = m.captured(1).toLongLong(&ok);
        // A number too long for 64 bits leaves ok false and gets the port message as well.
        if (!ok || p < 1 || p > 65535) portProblem = l.deskDataHttpPort();
    }
    // Parsed in QUrl's default tolerant mode, only to read the host and tell an onion address from
    // other refused ones.
    const QUrl plain(t);
    if (!portProblem && !parseHttpAddress(t)) {
        if (plain.host().toLower().endsWith(QLatin1String(".onion"))) return l.deskDataHttpOnion();
        return l.deskErrNotHttpAddress();
    }
    if (portProblem) {
        const QString scheme = t.left(t.indexOf(QStringLiteral("://"))).toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return l.deskErrNotHttpAddress();
        return portProblem;
    }
    return std::nullopt;
}

bool isLoopbackHost(const QString& host) {
    QString h = host.toLower();
    if (h == QLatin1String("localhost")) return true;
    // An IPv6 host may come with or without its brackets; QHostAddress takes it only without them.
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
    QHostAddress a;
    // Only literal addresses pass here. No name is looked up, so apart from "localhost" a host
    // name counts as remote.
    return a.setAddress(h) && a.isLoopback();
}

// False also comes back for text that does not parse, so it does not mean that the address is
// usable.
bool plainHttpNeedsConsent(const QString& text) {
    auto u = parseHttpAddress(text);
    return u && u->scheme().toLower() == QLatin1String("http") && !isLoopbackHost(u->host());
}

bool isPrivateLanAddress(const QHostAddress& address) {
    bool ok = false;
    const quint32 v = address.toIPv4Address(&ok);
    // The conversion also succeeds for IPv4-mapped IPv6 addresses; the protocol test keeps those
    // out.
    if (!ok || address.protocol() != QAbstractSocket::IPv4Protocol) return false;
    const quint8 a = quint8(v >> 24), b = quint8(v >> 16);
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

std::vector<std::pair<QString, std::vector<QHostAddress>>> systemInterfaces() {
    std::vector<std::pair<QString, std::vector<QHostAddress>>> out;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        std::vector<QHostAddress> addresses;
        for (const QNetworkAddressEntry& e : i.addressEntries()) addresses.push_back(e.ip());
        out.emplace_back(i.name(), std::move(addresses));
    }
    return out;
}

std::optional<QString> lanAddress(const InterfaceList& list) {
    // The first group matches only at the start of an interface name, the remaining words anywhere
    // in it.
    static const QRegularExpression skip(
        QStringLiteral("^(docker|br-|virbr|veth|tun|tap|wg|tailscale|utun|zt|vethernet|vmnet|vboxnet|hamachi)|nordlynx|"
                       "nordvpn|openvpn|wireguard|proton|mullvad|vpn|tunnel|hyper-v|vmware|virtualbox|loopback"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<QHostAddress> found;
    for (const auto& [name, addresses] : list()) {
        if (skip.match(name).hasMatch()) continue;
        for (const QHostAddress& a : addresses) {
            if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback()) continue;
            // Skips 169.254.x.x, the link-local range a system assigns itself when it gets no
            // other address.
            if ((a.toIPv4Address() >> 16) == ((169u << 8) | 254u)) continue;
            found.push_back(a);
        }
    }
    std::vector<QHostAddress> priv;
    for (const auto& a : found)
        if (isPrivateLanAddress(a)) priv.push_back(a);
    auto rank = [](const QHostAddress& a) {
        const quint8 first = quint8(a.toIPv4Address() >> 24);
        return first == 192 ? 0 : first == 172 ? 1 : 2;
    };
    // The sort is stable, so addresses of equal rank keep the order in which the interfaces listed
    // them.
    std::stable_sort(priv.begin(), priv.end(), [&](const auto& x, const auto& y) { return rank(x) < rank(y); });
    if (!priv.empty()) return priv.front().toString();
    // Without a private address, the first other IPv4 address found is shown.
    if (!found.empty()) return found.front().toString();
    return std::nullopt;
}

bool WebReachProbe::configured() {
    auto ip = configText("status.ip");
    auto reach = configText("status.reach");
    return ip && !ip->isEmpty() && reach && !reach->isEmpty();
}

// There are three outcomes: a body, an empty optional, or the Tor error. The URL is taken by value
// so that it lives on in the coroutine while the request is awaited.
QCoro::Task<std::expected<std::optional<QString>, ReachNeedsTorOff>> WebReachProbe::fetch(QString url) {
    auto host = settings::hostSettings();
    const std::int64_t secs = host ? host->config().integer(QStringLiteral("status.reach_timeout_s")) : 10;
    net::HttpHeaders headers{{QStringLiteral("accept"), QStringLiteral("application/json")}};
    auto task = get(QUrl(url), headers, std::chrono::seconds(secs > 0 ? secs : 10), kMaxProbeBody);
    auto reply = co_await std::move(task);
    if (!reply) co_return std::optional<QString>{};
    // This must come before the general status test, which would turn the refusal into an unknown
    // result.
    if (reply->status == 400 && namesTor(reply->body)) co_return std::unexpected(ReachNeedsTorOff{});
    if (reply->status != 200) co_return std::optional<QString>{};
    co_return std::optional<QString>{reply->body};
}

QCoro::Task<std::expected<std::optional<QString>, ReachNeedsTorOff>> WebReachProbe::publicIp() {
    // Decided before the configuration is read or a request is made; a set torInUse replaces the
    // application's own Tor state.
    const bool tor = torInUse ? torInUse() : net::TorNet::torWanted();
    if (tor) co_return std::unexpected(ReachNeedsTorOff{});
    auto url = configText("status.ip");
    if (!url || url->isEmpty()) co_return std::optional<QString>{};
    auto task = fetch(*url);
    auto body = co_await std::move(task);
    if (!body) co_return std::unexpected(body.error());
    if (!*body) co_return std::optional<QString>{};
    const nlohmann::json ip = memberOf(**body, "ip");
    if (!ip.is_string()) co_return std::optional<QString>{};
    QHostAddress a;
    // An IPv6 answer or text that is no address counts as unknown.
    if (!a.setAddress(QString::fromStdString(ip.get<std::string>())) || a.protocol() != QAbstractSocket::IPv4Protocol)
        co_return std::optional<QString>{};
    co_return std::optional<QString>{a.toString()};
}

QCoro::Task<std::expected<std::optional<bool>, ReachNeedsTorOff>> WebReachProbe::reachable(int port) {
    auto host = settings::hostSettings();
    auto url = host ? host->config().statusReach(port) : std::nullopt;
    if (!url) co_return std::optional<bool>{};
    auto task = fetch(*url);
    auto body = co_await std::move(task);
    if (!body) co_return std::unexpected(body.error());
    if (!*body) co_return std::optional<bool>{};
    const nlohmann::json open = memberOf(**body, "open");
    // Only a JSON true or false counts; a string such as "true" leaves the state unknown.
    if (!open.is_boolean()) co_return std::optional<bool>{};
    co_return std::optional<bool>{open.get<bool>()};
}

HttpReach HttpReachCache::readLan(int port) const {
    HttpReach r;
    r.port = port;
    r.lan = desk::lanAddress(interfaces_);
    r.at = clock_->now();
    return r;
}

QCoro::Task<HttpReach> HttpReachCache::check(int port, std::optional<QString> lan) {
    HttpReach r;
    r.port = port;
    r.lan = lan;
    auto ipTask = probe_->publicIp();
    auto ip = co_await std::move(ipTask);
    if (!ip) {
        r.needsTorOff = true;
        r.at = clock_->now();
        co_return r;
    }
    r.publicIp = *ip;
    if (r.publicIp) {
        auto openTask = probe_->reachable(port);
        auto open = co_await std::move(openTask);
        if (!open) {
            // The second request can report Tor although the first did not. The address is dropped
            // then, so a result with needsTorOff carries no public IP.
            r.publicIp.reset();
            r.needsTorOff = true;
        } else {
            r.open = *open;
        }
    }
    r.at = clock_->now();
    co_return r;
}

// The cache must outlive a read in progress, because the coroutine uses its members again after
// waiting.
QCoro::Task<HttpReach> HttpReachCache::read(int port, bool recheck) {
    const std::optional<QString> lan = desk::lanAddress(interfaces_);
    // A kept result serves only the same port and the same local address. Its age counts from the
    // end of its check, and at exactly 120 seconds it is no longer used.
    if (!recheck && last_ && last_->port == port && last_->lan == lan &&
        last_->at.msecsTo(clock_->now()) < std::chrono::milliseconds(kTtl).count())
        co_return HttpReach(*last_);
    if (inFlight_ && inFlight_->port == port) {
        // This copy of the pointer keeps the check alive while waiting, since the member is reset
        // before the signal is sent.
        auto joined = inFlight_;
        Check* const check = joined.get();
        if (!joined->finished) co_await qCoro(check, &Check::done);
        co_return HttpReach(joined->result);
    }
    auto mine = std::make_shared<Check>();
    mine->port = port;
    inFlight_ = mine;
    auto task = check(port, lan);
    HttpReach r = co_await std::move(task);
    last_ = r;
    // A read for another port may have put its own check here in the meantime, and that one must
    // stay.
    if (inFlight_ == mine) inFlight_.reset();
    mine->result = r;
    mine->finished = true;
    // Sent last, because a joined read may resume inside the emit and copies the result straight
    // away.
    emit mine->done();
    co_return r;
}

}  // namespace korvo::app::desk

#include "http_reach.moc"
