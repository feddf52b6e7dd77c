/*
 * Reads the status site's JSON document and turns it into relay, node and network records, and
 * downloads server icons. HttpRelayDirectory's relays(), nodes() and network() each get the text
 * from status(), which shares one read per chain for a while and calls fetch() for a new one, then
 * parse it themselves. StatusSiteSwitch can turn the requests off, and its generation tells the
 * directory to forget what it holds. ServerIconCache shares downloads in the same way but keeps
 * only those that succeed. The maps and done flags have no locks, so calls belong on one thread.
 */
#include "status_directory.hpp"

#include <QElapsedTimer>
#include <QUrlQuery>

#include <algorithm>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "log/app_log.hpp"
#include "settings/settings_globals.hpp"
#include "settings/status_site.hpp"
#include "text/json_nesting.hpp"

namespace korvo::app::node {
namespace {

using json = nlohmann::json;

// Thrown by the field readers below and caught in each parser, where it becomes a StatusDocError
// naming the field. It must not leave the parsers.
struct TypeError {
    QString field;
};

// A missing key, a JSON null and a parent that is no object all give nullptr, so null counts as
// absent and not as a wrong type. The pointer reaches into the document and is valid only while
// that lives.
const json* at(const json& o, const char* k) {
    if (!o.is_object()) return nullptr;
    const auto it = o.find(k);
    return it == o.end() || it->is_null() ? nullptr : &*it;
}

/// Text, number or truth value fields: present with another type fails the read.
std::optional<QString> textField(const json& o, const char* k) {
    const json* v = at(o, k);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw TypeError{QLatin1String(k)};
    return QString::fromStdString(v->get<std::string>());
}
// Fractions are cut toward zero, so 12.9 reads as 12. A number that does not fit fails the read
// like a wrong type.
std::optional<std::int64_t> integer(const json& o, const char* k) {
    const json* v = at(o, k);
    if (!v) return std::nullopt;
    if (!v->is_number()) throw TypeError{QLatin1String(k)};
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // Casting a double outside the range of int64, about 9.22e18 either way, is undefined, so
        // the bound lies just inside it: 1e19 throws. Written as a negation, the test also refuses
        // NaN.
        if (!(d > -9.2e18 && d < 9.2e18)) throw TypeError{QLatin1String(k)};
        return static_cast<std::int64_t>(d);
    }
    // The parser keeps large positive numbers as unsigned; above INT64_MAX they would turn
    // negative in the conversion below.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw TypeError{QLatin1String(k)};
    return v->get<std::int64_t>();
}
std::optional<double> real(const json& o, const char* k) {
    const json* v = at(o, k);
    if (!v) return std::nullopt;
    if (!v->is_number()) throw TypeError{QLatin1String(k)};
    return v->get<double>();
}
std::optional<bool> truth(const json& o, const char* k) {
    const json* v = at(o, k);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) throw TypeError{QLatin1String(k)};
    return v->get<bool>();
}

std::expected<json, StatusDocError> document(const QString& text) {
    const std::string bytes = text.toStdString();
    // The site's answer comes from outside: one nested past the limit is refused before a tree is made of it.
    if (text::jsonTooDeepAt(bytes)) return std::unexpected(StatusDocError{QStringLiteral("status: nests too deep")});
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // turns into an error.
    json doc = json::parse(bytes, nullptr, false);
    if (doc.is_discarded()) return std::unexpected(StatusDocError{QStringLiteral("status: not JSON")});
    if (!doc.is_object()) return std::unexpected(StatusDocError{QStringLiteral("status: not an object")});
    return doc;
}

// Lower case, because parseServerIcon compares it with lowered hosts. Without a known site host it
// is empty, and then no icon is accepted.
QString siteHost() { return settings::statusSiteHost().value_or(QString()).toLower(); }

// Zero and negative values count as not set, so a setting cannot bring a time limit or the fresh
// time down to nothing.
std::chrono::seconds configSeconds(const char* key, std::chrono::seconds fallback) {
    const auto s = settings::hostSettings();
    if (!s) return fallback;
    const auto v = s->config().integer(QLatin1String(key));
    return v > 0 ? std::chrono::seconds(v) : fallback;
}

QString directoryUrl() {
    const auto s = settings::hostSettings();
    if (!s) return {};
    return s->config().text(QStringLiteral("status.directory"));
}

}  // namespace

// Relies on the sizes being in ascending order: with 32, 64 and 128 on offer, 40 pixels takes 64,
// and 200 falls back to the largest, 128.
QString ServerIcon::forPixels(double pixels) const {
    for (auto it = urls.begin(); it != urls.end(); ++it)
        if (it.key() >= pixels) return it.value();
    return urls.isEmpty() ? QString() : urls.last();
}

// Drops control characters, zero-width characters, bidirectional marks and the byte order mark,
// which could hide or reorder text on screen. What is left must have 1 to 64 UTF-16 units after
// trimming; a longer name is refused, not cut.
std::optional<QString> cleanOperator(const QString& name) {
    QString out;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u <= 0x1F || (u >= 0x7F && u <= 0x9F) || (u >= 0x200B && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069) || u == 0xFEFF)
            continue;
        out += c;
    }
    out = out.trimmed();
    if (out.isEmpty() || out.size() > 64) return std::nullopt;
    return out;
}

// `host` must be in lower case already. An icon needs a hash and at least one usable URL, else
// there is none, and the server's entry is kept without it.
std::optional<ServerIcon> parseServerIcon(const json& value, const QString& host) {
    if (!value.is_object()) return std::nullopt;
    const json* hash = at(value, "hash");
    const json* urls = at(value, "urls");
    if (!hash || !hash->is_string() || hash->get<std::string>().empty() || !urls || !urls->is_object())
        return std::nullopt;
    if (host.isEmpty()) return std::nullopt;
    ServerIcon icon;
    icon.hash = QString::fromStdString(hash->get<std::string>());
    for (auto it = urls->begin(); it != urls->end(); ++it) {
        bool ok = false;
        const int size = QString::fromStdString(it.key()).toInt(&ok);
        // A bad size or address costs only that one image; the other sizes are still read.
        if (!ok || size < 1 || !it.value().is_string()) continue;
        const QUrl u(QString::fromStdString(it.value().get<std::string>()), QUrl::StrictMode);
        // Images may come only from the status site's own host over https. The match is exact, so
        // a subdomain is refused too.
        if (!u.isValid() || u.scheme().toLower() != QLatin1String("https") || u.host().toLower() != host ||
            !u.userInfo().isEmpty())
            continue;
        icon.urls.insert(size, u.toString());
    }
    if (icon.urls.isEmpty()) return std::nullopt;
    return icon;
}

// Two levels of strictness: an entry without a usable wss endpoint is skipped, but a checked field
// of the wrong type fails the whole document, so the caller gets an error and no partial list.
std::expected<std::vector<RelayStatus>, StatusDocError> parseRelayStatus(const QString& text) {
    auto doc = document(text);
    if (!doc) return std::unexpected(doc.error());
    const json* list = at(*doc, "murabox");
    if (!list || !list->is_array()) return std::unexpected(StatusDocError{QStringLiteral("status: no murabox list")});
    const QString host = siteHost();
    std::vector<RelayStatus> out;
    try {
        for (const json& e : *list) {
            if (!e.is_object()) continue;
            const auto endpoint = textField(e, "endpoint");
            if (!endpoint) continue;
            const QUrl u(*endpoint, QUrl::StrictMode);
            if (!u.isValid() || u.scheme().toLower() != QLatin1String("wss") || u.host().isEmpty()) continue;
            RelayStatus r;
            // A missing port becomes 443 and the host is lowered, so one relay has one form
            // however the site writes it.
            r.relay = net::MuraboxRelay{u.host().toLower(), u.port(443)};
            const json* state = at(e, "state");
            // State and verified are read leniently: a missing value or another type just counts
            // as false and does not fail the read.
            r.healthy = state && state->is_string() && state->get<std::string>() == "healthy";
            const json* verified = at(e, "verified");
            r.verified = verified && verified->is_boolean() && verified->get<bool>();
            r.label = textField(e, "label");
            if (const auto op = textField(e, "operator")) r.operatorName = cleanOperator(*op);
            r.latencyMs = integer(e, "latency_ms");
            if (const json* icon = at(e, "icon")) r.icon = parseServerIcon(*icon, host);
            // The value is not kept; reading it still makes a wrong type fail the document.
            if (const json* up = at(e, "uptime"); up && up->is_object()) (void)real(*up, "24h");
            (void)textField(e, "protocol_version");
            out.push_back(std::move(r));
        }
    } catch (const TypeError& t) {
        return std::unexpected(
            StatusDocError{QStringLiteral("status: ") + t.field + QStringLiteral(" has the wrong type")});
    }
    // Healthy relays come first, then verified ones, then the faster: a healthy unverified relay
    // at 900 ms precedes an unhealthy verified one at 20 ms. Ties keep the site's order.
    std::stable_sort(out.begin(), out.end(), [](const RelayStatus& a, const RelayStatus& b) {
        if (a.healthy != b.healthy) return a.healthy;
        if (a.verified != b.verified) return a.verified;
        // Stands in for a missing latency, so that unmeasured relays sort behind measured ones of
        // the same rank.
        return a.latencyMs.value_or(1073741824) < b.latencyMs.value_or(1073741824);
    });
    return out;
}

// As strict as parseRelayStatus, but the nodes stay in the site's order.
std::expected<std::vector<NodeStatus>, StatusDocError> parseNodeStatus(const QString& text) {
    auto doc = document(text);
    if (!doc) return std::unexpected(doc.error());
    const json* list = at(*doc, "nodes");
    if (!list || !list->is_array()) return std::unexpected(StatusDocError{QStringLiteral("status: no nodes list")});
    const QString host = siteHost();
    std::vector<NodeStatus> out;
    try {
        for (const json& e : *list) {
            if (!e.is_object()) continue;
            // An entry without a kind is taken as a node; any other kind, or one that is not text,
            // is skipped.
            if (const json* kind = at(e, "kind"); kind && !(kind->is_string() && kind->get<std::string>() == "node"))
                continue;
            const auto endpoint = textField(e, "endpoint");
            if (!endpoint) continue;
            const QUrl u(*endpoint, QUrl::StrictMode);
            // Only a bare https origin is accepted, since the URL is rebuilt below from host and
            // port and anything more would be lost.
            if (!u.isValid() || u.scheme().toLower() != QLatin1String("https") || u.host().isEmpty() ||
                !u.userInfo().isEmpty() || u.hasQuery() || (!u.path().isEmpty() && u.path() != QLatin1String("/")))
                continue;
            NodeStatus n;
            n.url = QStringLiteral("https://") + u.host().toLower();
            // Port 443 is left out, so an endpoint with it and one without give the same URL.
            if (u.port() != -1 && u.port() != 443) n.url += QLatin1Char(':') + QString::number(u.port());
            if (const auto op = textField(e, "operator")) n.operatorName = cleanOperator(*op);
            const json* state = at(e, "state");
            const std::string st = state && state->is_string() ? state->get<std::string>() : std::string();
            // A missing state, or a word not listed here, becomes unknown and does not fail the
            // read, so the site may add new states.
            n.state = st == "healthy"    ? NodeHealthState::healthy
                      : st == "degraded" ? NodeHealthState::degraded
                      : st == "down"     ? NodeHealthState::down
                                         : NodeHealthState::unknown;
            n.height = integer(e, "height");
            n.latencyMs = integer(e, "latency_ms");
            n.reason = textField(e, "reason");
            n.nodeVersion = textField(e, "node_version");
            n.tipLag = integer(e, "tip_lag");
            n.peers = integer(e, "peers");
            // An uptime that is no object is passed over, but a figure inside it with a wrong type
            // still fails the document.
            if (const json* up = at(e, "uptime"); up && up->is_object()) {
                n.uptime24h = real(*up, "24h");
                (void)real(*up, "1h");
                (void)real(*up, "30d");
            }
            n.listing = textField(e, "listing");
            if (const json* loc = at(e, "location"); loc && loc->is_object()) n.country = textField(*loc, "country");
            if (const json* icon = at(e, "icon")) n.icon = parseServerIcon(*icon, host);
            if (const json* ns = at(e, "node_status"); ns && ns->is_object()) {
                (void)textField(*ns, "sync_status");
                (void)truth(*ns, "tip_agrees");
            }
            out.push_back(std::move(n));
        }
    } catch (const TypeError& t) {
        return std::unexpected(
            StatusDocError{QStringLiteral("status: ") + t.field + QStringLiteral(" has the wrong type")});
    }
    return out;
}

// Needs the network object, but each field in it is optional: an empty object gives a
// NetworkStatus without values and no error.
std::expected<NetworkStatus, StatusDocError> parseNetworkStatus(const QString& text) {
    auto doc = document(text);
    if (!doc) return std::unexpected(doc.error());
    const json* n = at(*doc, "network");
    if (!n || !n->is_object()) return std::unexpected(StatusDocError{QStringLiteral("status: no network object")});
    NetworkStatus s;
    try {
        s.tipHeight = integer(*n, "tip_height");
        s.tipAgeS = integer(*n, "tip_age_s");
        s.releasedNodeVersion = textField(*n, "released_node_version");
        s.nodesHealthy = integer(*n, "nodes_healthy");
        s.nodesTotal = integer(*n, "nodes_total");
        s.muraboxHealthy = integer(*n, "murabox_healthy");
        s.muraboxTotal = integer(*n, "murabox_total");
        s.forked = truth(*n, "forked");
        (void)textField(*n, "tip_hash");
        (void)textField(*n, "released_wallet_version");
        (void)real(*n, "median_node_latency_ms");
        (void)real(*n, "health_score");
    } catch (const TypeError& t) {
        return std::unexpected(
            StatusDocError{QStringLiteral("status: ") + t.field + QStringLiteral(" has the wrong type")});
    }
    return s;
}

// Unlike nodeKey, the key here includes the scheme, so an http node never takes the status of an
// https one on the same host and port. NODE.example and node.example:443, both under https, do
// match.
std::optional<NodeStatus> nodeStatusFor(const std::vector<NodeStatus>& list, const QString& url) {
    const auto key = [](const QString& u) -> std::optional<QString> {
        const QUrl p(u.trimmed());
        const QString scheme = p.scheme().toLower();
        if (p.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return std::nullopt;
        return scheme + QStringLiteral("://") + p.host().toLower() + QLatin1Char(':') +
               QString::number(p.port(scheme == QLatin1String("https") ? 443 : 80));
    };
    const auto k = key(url);
    // Must come before the search: two missing keys compare equal, so an unreadable URL would
    // otherwise match an unreadable entry.
    if (!k) return std::nullopt;
    for (const NodeStatus& s : list)
        if (key(s.url) == k) return s;
    return std::nullopt;
}

void StatusSiteSwitch::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    // Raised before the signal, so a slot that asks the directory for a new read already finds the
    // old cache out of date. Turning the switch off and on again counts twice and clears the cache
    // as well.
    ++generation_;
    emit changed(on_);
}

StatusSiteSwitch& StatusSiteSwitch::instance() {
    static StatusSiteSwitch s;
    return s;
}

// The URL is taken by value because the coroutine outlives the call; a reference could dangle
// after the first suspension. Each failure, the switch being off included, gives the same empty
// result.
QCoro::Task<std::optional<QByteArray>> fetchServerIcon(QUrl url) {
    if (!StatusSiteSwitch::instance().on()) co_return std::nullopt;
    auto r = co_await net::httpGetBytes(url);
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Checks the PNG signature in the bytes themselves, so an error page sent with status 200 is
    // not taken for an icon.
    if (!r || r->status != 200 || !r->bytes.startsWith(png)) co_return std::nullopt;
    co_return r->bytes;
}

/// One document read that every reader within the fresh time shares.
struct HttpRelayDirectory::Pending : QObject {
    bool done{false};
    std::expected<QString, QString> result;
};

/// One icon download that every reader of its URL shares while it runs.
struct ServerIconCache::Pending {
    bool done{false};
    std::optional<QByteArray> result;
};

namespace {
/// The result of a shared read once its first reader has finished it.
template <typename P>
QCoro::Task<decltype(P::result)> awaitPending(std::shared_ptr<P> p) {
    // Looks at the flag every 5 ms. The shared pointer is held by value, so the entry stays alive
    // even when its map drops it during the wait.
    const std::chrono::milliseconds pause(5);
    while (!p->done) co_await QCoro::sleepFor(pause);
    // Copied, not moved: other readers may be waiting for the same result.
    decltype(P::result) r = p->result;
    co_return r;
}
}  // namespace

QCoro::Task<std::optional<QByteArray>> ServerIconCache::icon(QUrl url) {
    const QString key = url.toString();
    if (const auto kept = kept_.find(key); kept != kept_.end()) {
        QByteArray bytes = kept->second;
        co_return bytes;
    }
    // A download of this URL is under way, so wait for it and take its result, also when it fails.
    if (const auto it = running_.find(key); it != running_.end()) {
        std::shared_ptr<Pending> shared = it->second;
        auto r = co_await awaitPending(shared);
        co_return r;
    }
    auto pending = std::make_shared<Pending>();
    // Entered before the download starts, so a reader that comes while it is suspended finds it
    // and does not start a second one.
    running_[key] = pending;
    auto fetching = fetch_(url);
    std::optional<QByteArray> bytes = co_await std::move(fetching);
    // Erased by key, since the map may have changed during the wait and an iterator from before
    // could be invalid.
    running_.erase(key);
    // Only successes are kept. After a failure the URL is in neither map, so the next call
    // downloads again.
    if (bytes) kept_[key] = *bytes;
    pending->result = bytes;
    // Set after the result, because waiting readers take the result as soon as they see the flag.
    pending->done = true;
    co_return bytes;
}

ServerIconCache& ServerIconCache::instance() {
    static ServerIconCache cache;
    return cache;
}

HttpRelayDirectory& relayDirectory() {
    static HttpRelayDirectory directory;
    return directory;
}

HttpRelayDirectory::HttpRelayDirectory()
    : get([](QUrl url, std::chrono::milliseconds limit) -> QCoro::Task<std::expected<net::HttpReply, net::NetError>> {
          // Documents are bounded: a site cannot make the application hold more.
          net::HttpHeaders noHeaders;
          auto r = co_await net::httpGet(url, std::move(noHeaders), limit, kMaxStatusDocument);
          co_return r;
      }) {}

// Failures are shared like documents: after a failed read, callers get the same error until the
// fresh time is over or the switch has changed.
QCoro::Task<std::expected<QString, QString>> HttpRelayDirectory::status(QString chain) {
    auto& sw = StatusSiteSwitch::instance();
    // The switch has been turned since the last call, so nothing read before then may be served.
    // Reads still running finish for those who wait on them.
    if (sw.generation() != generation_) {
        cache_.clear();
        generation_ = sw.generation();
    }
    const auto now = clock();
    const auto fresh = configSeconds("status.fresh_s", std::chrono::seconds(300));
    const auto it = cache_.find(chain);
    // Age counts from the start of the read, not its end: with 300 s, a call after 299 s shares
    // the result and one after 300 s reads again.
    if (it != cache_.end() && now - it->second.first < fresh) {
        std::shared_ptr<Pending> shared = it->second.second;
        auto r = co_await awaitPending(shared);
        co_return r;
    }
    auto pending = std::make_shared<Pending>();
    // Stored before the first suspension, so calls made during the read share it. It replaces an
    // expired entry for the chain.
    cache_[chain] = {now, pending};
    auto fetched = co_await fetch(chain);
    // Goes through the local pointer, not the map, whose entry may have been cleared or replaced
    // while the read ran.
    pending->result = fetched;
    pending->done = true;
    co_return fetched;
}

QCoro::Task<std::expected<QString, QString>> HttpRelayDirectory::fetch(QString chain) {
    const QString dir = directoryUrl();
    if (dir.isEmpty() || !StatusSiteSwitch::instance().on())
        co_return std::unexpected(QStringLiteral("status site off"));
    QUrl url(dir);
    // Mainnet uses the configured address as it is; another chain is named in the query, as in
    // "chain=testnet". That replaces a query the address already had.
    if (chain != QLatin1String("mainnet")) {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("chain"), chain);
        url.setQuery(q);
    }
    const bool overTor = net::TorNet::torWanted();
    // Connections over Tor are slower to set up, so they get their own, longer default. The limit
    // covers the whole fetch, a second attempt included.
    const std::chrono::milliseconds limit = overTor ? configSeconds("status.tor_timeout_s", std::chrono::seconds(30))
                                                    : configSeconds("status.timeout_s", std::chrono::seconds(10));
    QElapsedTimer watch;
    watch.start();
    ++requests;
    auto r = co_await get(url, limit);
    // One more attempt, only over Tor and only when no reply came. After a timeout the limit is
    // used up, and a reply with another status than 200 is an answer, so neither is tried again.
    if (!r && overTor && r.error().kind != net::NetError::Kind::timeout) {
        // What remains after the first attempt and the pause: with a limit of 30 s and a failure
        // after 12 s, the second attempt gets 18 s less the pause. Under one second it is not
        // worth starting.
        const auto left = limit - std::chrono::milliseconds(watch.elapsed()) - retryPause;
        if (left >= std::chrono::seconds(1)) {
            co_await QCoro::sleepFor(retryPause);
            ++requests;
            r = co_await get(url, left);
        }
    }
    // Doubles as the success flag: it stays empty only for a reply with status 200.
    QString failure;
    if (!r)
        failure = r.error().text();
    else if (r->status != 200)
        failure = QStringLiteral("NetError: status %1").arg(r->status);
    if (!failure.isEmpty()) {
        platform::logInfo(QStringLiteral("status"), QStringLiteral("site not read (%1%2, %3 ms): %4")
                                                        .arg(chain, overTor ? QStringLiteral(", over Tor") : QString())
                                                        .arg(watch.elapsed())
                                                        .arg(failure));
        co_return std::unexpected(failure);
    }
    co_return r->body;
}

QCoro::Task<std::expected<std::vector<RelayStatus>, QString>> HttpRelayDirectory::relays(QString chain) {
    auto doc = co_await status(chain);
    if (!doc) co_return std::unexpected(doc.error());
    // The shared text is parsed anew on each call and stays cached even when it does not parse, so
    // the error repeats until the next read.
    auto parsed = parseRelayStatus(*doc);
    if (!parsed) co_return std::unexpected(parsed.error().message);
    co_return *parsed;
}

// Called within the fresh time of relays() or network() for the same chain, this makes no request
// of its own. The error text may come from the network or from the parser.
QCoro::Task<std::expected<std::vector<NodeStatus>, QString>> HttpRelayDirectory::nodes(QString chain) {
    auto doc = co_await status(chain);
    if (!doc) co_return std::unexpected(doc.error());
    auto parsed = parseNodeStatus(*doc);
    if (!parsed) co_return std::unexpected(parsed.error().message);
    co_return *parsed;
}

QCoro::Task<std::expected<NetworkStatus, QString>> HttpRelayDirectory::network(QString chain) {
    auto doc = co_await status(chain);
    if (!doc) co_return std::unexpected(doc.error());
    // Looks only at the network object, so a fault in the relay or node list does not keep the
    // network figures from being read.
    auto parsed = parseNetworkStatus(*doc);
    if (!parsed) co_return std::unexpected(parsed.error().message);
    co_return *parsed;
}

}  // namespace korvo::app::node
