// The listener's windows and counts: the requests and receives of a minute,
// per peer and in all, the open connections per address, the heads and
// bodies in flight, and the admission of a request against them.
#include "korvo/foreign/server.hpp"

#include <boost/asio/ip/network_v6.hpp>

#include "log.hpp"

namespace korvo::foreign {

using L = store::LogLevel;

// --- windows and counts ------------------------------------------------------

MinuteWindow::MinuteWindow(Clock clock) : clock_(std::move(clock)), started_(clock_()) {}

// Counts in fixed windows: the first take at 60 seconds or later opens a new one. With a limit of
// 2, takes at 0 s and 10 s pass, one at 20 s gets nullopt, and one at 60 s starts again with used_
// at 1. The returned start names the window, and a caller needs it to hand the place back.
std::optional<SteadyClock::time_point> MinuteWindow::take(std::uint32_t limit) {
    const auto now = clock_();
    std::lock_guard lock(mu_);
    if (now - started_ >= std::chrono::seconds(60)) {
        started_ = now;
        used_ = 0;
        returned_ = 0;
    }
    if (used_ >= limit) return std::nullopt;
    ++used_;
    return started_;
}

// A place is returned only to the window it came from. Once a new window has started the times
// differ and nothing changes, so an old request cannot lower the new count.
void MinuteWindow::give_back(SteadyClock::time_point started) {
    std::lock_guard lock(mu_);
    if (started_ == started && used_ > 0) --used_;
}

// Like give_back, but at most `limit` returns count in one window. Past that, refused requests
// keep their places and so use up the window.
void MinuteWindow::return_refused(SteadyClock::time_point started, std::uint32_t limit) {
    std::lock_guard lock(mu_);
    if (started_ != started || returned_ >= limit) return;
    if (used_ > 0) --used_;
    ++returned_;
}

std::uint32_t MinuteWindow::used() const {
    std::lock_guard lock(mu_);
    return used_;
}

// Only looks and reserves nothing: a take that follows may still fail if others took the last
// places in between.
bool MinuteWindow::has_room(std::uint32_t limit) const {
    const auto now = clock_();
    std::lock_guard lock(mu_);
    return now - started_ >= std::chrono::seconds(60) || used_ < limit;
}

bool MinuteWindow::stale() const {
    const auto now = clock_();
    std::lock_guard lock(mu_);
    return now - started_ >= std::chrono::seconds(60);
}

// Gives one IPv4 host the same key whether it arrives as IPv4 or as mapped IPv6. The conversion
// throws for an address that is not mapped, hence the test before it.
asio::ip::address address_key(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a;
}

// An IPv6 peer is reduced to its /64 network, so hosts that share the first 64 bits share one set
// of windows. IPv4 peers are counted one by one.
asio::ip::address peer_key(const asio::ip::address& a) {
    const auto key = address_key(a);
    if (!key.is_v6()) return key;
    return asio::ip::make_network_v6(key.to_v6(), 64).network();
}

ServerShared::ServerShared(ServerConfig c, std::shared_ptr<ForeignHandler> h, MinuteWindow::Clock clk)
    : config(c), handler(std::move(h)), clock(clk), requests(clk), reserve(clk), receives(clk) {}

namespace {
// Past this many peers, the entries whose windows have passed are dropped.
constexpr std::size_t kPeerSweep = 1024;
}  // namespace

// Null for loopback and unspecified peers means no limit of their own; admit then applies only the
// shared windows.
std::shared_ptr<PeerWindows> ServerShared::peer_windows(const asio::ip::address& peer) {
    const auto key = peer_key(peer);
    if (key.is_loopback() || key.is_unspecified()) return nullptr;
    std::lock_guard lock(peers_mu);
    auto it = peers.find(key);
    if (it != peers.end()) return it->second;
    if (peers.size() >= kPeerSweep) {
        std::erase_if(peers, [](const auto& e) {
            // A use count of 1 means only the map holds the entry. One still held by a request
            // stays even when stale, since otherwise its peer would get a second set of windows
            // beside it.
            return e.second.use_count() == 1 && e.second->requests.stale() && e.second->receives.stale();
        });
    }
    auto made = std::make_shared<PeerWindows>(clock);
    peers.emplace(key, made);
    return made;
}

std::uint64_t ServerShared::add_head(asio::ip::address address, std::function<void()> close) {
    const auto now = clock();
    std::lock_guard lock(heads_mu);
    const auto id = next_head++;
    heads.emplace(id, Head{address, std::move(close), now});
    return id;
}

void ServerShared::remove_head(std::uint64_t id) {
    std::lock_guard lock(heads_mu);
    heads.erase(id);
}

// Makes room by closing one connection, from one address when `of` is given. Heads younger than
// head_grace are spared, and false means none could go. `of` must have the same form as the
// address given to add_head, because they are compared as they are.
bool ServerShared::drop_oldest_head(std::optional<asio::ip::address> of) {
    std::function<void()> close;
    {
        std::lock_guard lock(heads_mu);
        const auto now = clock();
        auto it = heads.begin();
        while (it != heads.end() && ((of && it->second.address != *of) || now - it->second.since < config.head_grace))
            ++it;
        if (it == heads.end()) return false;
        close = std::move(it->second.close);
        heads.erase(it);
    }
    // Called after the lock is released, so the callback may call remove_head, which takes
    // heads_mu again. The entry is already gone, and erasing an absent id does nothing.
    close();
    return true;
}

std::uint64_t ServerShared::add_body(asio::ip::address address, std::shared_ptr<BodyProgress> progress,
                                     std::function<void()> close) {
    const auto now = clock();
    std::lock_guard lock(bodies_mu);
    const auto id = next_body++;
    bodies.emplace(id, Body{address, std::move(progress), std::move(close), now});
    return id;
}

void ServerShared::remove_body(std::uint64_t id) {
    std::lock_guard lock(bodies_mu);
    bodies.erase(id);
}

// Picks the body with the lowest average rate since it was added, among those not done, past
// body_grace and under body_min_rate. With a minimum of 500, one that received 4000 in 20 s has a
// rate of 200 and can go; one at exactly 500 stays.
bool ServerShared::drop_slowest_body(std::optional<asio::ip::address> of) {
    std::function<void()> close;
    {
        const auto now = clock();
        std::lock_guard lock(bodies_mu);
        auto slowest = bodies.end();
        double slowest_rate = 0;
        for (auto it = bodies.begin(); it != bodies.end(); ++it) {
            const auto& b = it->second;
            if ((of && b.address != *of) || b.progress->done.load()) continue;
            const auto elapsed = now - b.since;
            // Fresh bodies are skipped before the division below, which also keeps a zero elapsed
            // time out of it.
            if (elapsed <= config.body_grace) continue;
            const double seconds = std::chrono::duration<double>(elapsed).count();
            const double rate = static_cast<double>(b.progress->received.load()) / seconds;
            if (rate >= static_cast<double>(config.body_min_rate)) continue;
            if (slowest == bodies.end() || rate < slowest_rate) {
                slowest = it;
                slowest_rate = rate;
            }
        }
        if (slowest == bodies.end()) return false;
        close = std::move(slowest->second.close);
        bodies.erase(slowest);
    }
    log(L::Debug, kServerTarget, "slow body dropped");
    close();
    return true;
}

// Gives no id once close_all has run; the caller must then not keep the connection open, as
// nothing would close it later.
std::optional<std::uint64_t> ServerShared::add_open(std::function<void()> close) {
    std::lock_guard lock(open_mu);
    if (stopped) return std::nullopt;
    const auto id = next_open++;
    open.emplace(id, std::move(close));
    return id;
}

void ServerShared::remove_open(std::uint64_t id) {
    std::lock_guard lock(open_mu);
    open.erase(id);
}

// Setting stopped and emptying the map under one lock leaves no gap: a connection is either in
// `taken` and closed below, or turned away by add_open.
void ServerShared::close_all() {
    std::map<std::uint64_t, std::function<void()>> taken;
    {
        std::lock_guard lock(open_mu);
        stopped = true;
        taken.swap(open);
    }
    // Run without open_mu held, so a callback may call remove_open.
    for (auto& [id, close] : taken) close();
}

// Gives back the place counted by take_address_slot. The entry goes with the last slot, so the map
// does not keep addresses without connections. It locks addresses_mu, so a slot must not be
// destroyed while that lock is held.
AddressSlot::~AddressSlot() {
    std::lock_guard lock(shared_->addresses_mu);
    auto it = shared_->addresses.find(address_);
    if (it == shared_->addresses.end()) return;
    if (it->second <= 1)
        shared_->addresses.erase(it);
    else
        --it->second;
}

namespace server {

// The peer's own window comes first, so a peer over its limit uses up none of the shared places.
// After that a request is admitted as General while the shared window has room, and as Reserve
// while the reserve has.
std::optional<Admission> admit(ServerShared& shared, const asio::ip::address& peer) {
    if (auto mine = shared.peer_windows(peer); mine && !mine->requests.take(shared.config.peer_requests_per_minute)) {
        log(L::Debug, kServerTarget, "request limit of one peer reached");
        return std::nullopt;
    }
    if (shared.requests.take(shared.config.requests_per_minute)) return Admission{Admission::Kind::General};
    // The reserve's slot is taken once the body reads as a payment: a body
    // still coming (trickled a byte at a time) holds none of its places.
    if (shared.reserve.has_room(shared.config.receives_per_minute)) return Admission{Admission::Kind::Reserve};
    log(L::Debug, kServerTarget, "request limit reached");
    return std::nullopt;
}

// The slot counts one connection until it is destroyed. With beyond_limit the connection is
// admitted over the maximum but still counted, so it weighs on later ones.
std::unique_ptr<AddressSlot> take_address_slot(const std::shared_ptr<ServerShared>& shared,
                                               const asio::ip::address& address, bool beyond_limit) {
    const auto key = address_key(address);
    std::lock_guard lock(shared->addresses_mu);
    auto& count = shared->addresses[key];
    if (count >= shared->config.max_connections_per_address && !beyond_limit) {
        // The lookup above inserts a zero count for a new address; with a maximum of 0 that entry
        // would stay behind, as no slot exists to remove it.
        if (count == 0) shared->addresses.erase(key);
        return nullptr;
    }
    ++count;
    // The slot gets the key and not the address as given, because its destructor looks the entry
    // up by it.
    return std::make_unique<AddressSlot>(shared, key);
}

}  // namespace server
}  // namespace korvo::foreign
