/*
 * Runs owner calls against a node with a secret from the store and turns their failures into typed
 * results. status(), peers(), ban() and unban() share one path: ready() checks that a secret
 * exists and may travel, a client sends the request, and failed() or succeeded() records the
 * outcome. The client reads the secret anew for each request through the getter built in
 * clientFor(), so passing ready() does not fix what is sent later. The maps of refusal times and
 * peer services are keyed by ownerSecretKey(); add() and remove() clear an address's entries in
 * both.
 */
#include "own_node.hpp"

#include "local_address.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk {

namespace {

const QString kTag = QStringLiteral("node");

// Gives add() a word for its log line, so that the class of the address is logged and not the
// address itself.
QString nodeClassName(const QString& address, bool mine) {
    auto cls = net::nodeClassOf(address.trimmed(), mine, mine);
    if (!cls) return QStringLiteral("unknown");
    switch (*cls) {
        case net::NodeClass::thisComputer: return QStringLiteral("thisComputer");
        case net::NodeClass::homeNetwork: return QStringLiteral("homeNetwork");
        case net::NodeClass::vpn: return QStringLiteral("vpn");
        case net::NodeClass::ownServer: return QStringLiteral("ownServer");
        case net::NodeClass::publicNode: return QStringLiteral("publicNode");
    }
    return QStringLiteral("unknown");
}

// The time is passed only for a refusal; a missing or withheld secret has none.
OwnerFailure unavailable(OwnerOff reason, std::optional<qint64> at = std::nullopt) {
    OwnerFailure f;
    f.unavailable = OwnerUnavailable{reason, at};
    return f;
}

OwnerFailure nodeFailure(const node::NodeRpcException& e) {
    OwnerFailure f;
    f.node = e;
    return f;
}

}  // namespace

QString ownerCheckName(OwnerCheck check) {
    switch (check) {
        case OwnerCheck::ok: return QStringLiteral("ok");
        case OwnerCheck::refused: return QStringLiteral("refused");
        case OwnerCheck::noAnswer: return QStringLiteral("noAnswer");
    }
    return QString();
}

// The order matters: an unavailable access wins over a node error, and the plain message, used for
// store failures, comes last.
QString OwnerFailure::text() const {
    if (unavailable) return unavailable->text();
    if (node) return node->text();
    return message;
}

/// What the secret getters of the clients read at each request; it outlives
/// the access object when a request is still on its way.
struct OwnNodeAccess::Shared {
    core::SecretStorePtr store;
    // Called at every check and not cached, so a change of the Tor state counts from the next
    // check on.
    std::function<bool()> torInUse;
    std::function<bool(const QString&)> mine;
    ClientFactory client;

    /// The stored secret; a failing store is logged and counts as none.
    QCoro::Task<std::optional<QString>> read(QString address) {
        if (!store) co_return std::nullopt;
        auto reading = store->read(ownerSecretKey(address));
        auto r = co_await std::move(reading);
        if (!r) {
            platform::logWarn(kTag, QStringLiteral("owner secret not read: SecretStoreError"));
            co_return std::nullopt;
        }
        // Two layers are unwrapped here: the read succeeded, but may have found nothing. An empty
        // stored string also counts as no secret.
        if (!*r || (*r)->isEmpty()) co_return std::nullopt;
        co_return QString(**r);
    }
    bool mayTravel(const QString& address) const { return ownerSecretMayTravel(address, mine(address), torInUse()); }

    /// A client whose every request carries `explicitSecret`, else the stored
    /// secret while it may travel, else none.
    node::NodeApiClient clientFor(const QString& address, std::optional<QString> explicitSecret,
                                  const std::shared_ptr<Shared>& self) const {
        // The getter does not keep Shared alive by itself: once its owners are gone, a later
        // request gets no stored secret. The captures live in the closure and not in the
        // coroutine's frame, so the closure must outlive the task it returns.
        std::weak_ptr<Shared> weak = self;
        node::NodeApiClient::Secret secret = [weak, address, explicitSecret]() -> QCoro::Task<std::optional<QString>> {
            // A secret under test skips both the store and the travel check; add() asks
            // mayTravel() before it builds such a client.
            if (explicitSecret) co_return QString(*explicitSecret);
            auto s = weak.lock();
            // Checked before the read as well, so a secret that may not travel is not even fetched
            // from the store.
            if (!s || !s->mayTravel(address)) co_return std::nullopt;
            auto reading = s->read(address);
            auto stored = co_await std::move(reading);
            // Asked again after the read: the Tor state may have changed meanwhile.
            if (!stored || !s->mayTravel(address)) co_return std::nullopt;
            co_return stored;
        };
        // A supplied factory receives the address as it was passed; only the default client gets
        // it trimmed.
        if (client) return client(address, std::move(secret));
        return node::NodeApiClient(address.trimmed(), std::move(secret), std::chrono::seconds(5));
    }
};

OwnNodeAccess::OwnNodeAccess(Parts parts) : shared_(std::make_shared<Shared>()), clock_(std::move(parts.clock)) {
    shared_->store = std::move(parts.store);
    // Parts has defaults, but a caller can still set an empty function, and calling one would
    // throw. The fallbacks here and below also cover a null clock, which failed() dereferences.
    shared_->torInUse = parts.torInUse ? std::move(parts.torInUse) : std::function<bool()>(torInUseNow);
    shared_->mine = parts.mine ? std::move(parts.mine) : [](const QString&) { return false; };
    shared_->client = std::move(parts.client);
    if (!clock_) clock_ = systemDeskClock();
}

bool OwnNodeAccess::torInUseNow() { return net::TorNet::torWanted() || net::NetGate::torOnly(); }

// Tells only whether a secret is stored; it can be true while ready() fails with torOn.
QCoro::Task<bool> OwnNodeAccess::has(QString address) {
    auto reading = shared_->read(address);
    auto secret = co_await std::move(reading);
    co_return secret.has_value();
}

QCoro::Task<OwnerResult<OwnerCheck>> OwnNodeAccess::add(QString address, QString text) {
    const QString secret = ownerSecretOf(text);
    // Both cases answer refused without any request, and a secret stored earlier stays as it is.
    if (secret.isEmpty() || !shared_->mayTravel(address)) co_return OwnerCheck::refused;
    auto shared = shared_;
    if (!shared->store) {
        // Nowhere to keep it: the secret is not even tested.
        OwnerFailure f;
        f.message = QStringLiteral("no secret store");
        co_return std::unexpected(f);
    }
    const node::NodeApiClient client = shared->clientFor(address, secret, shared);
    // The peer list serves only as a test of the secret: its content is dropped and just the kind
    // of error counts.
    auto asking = client.connectedPeers();
    auto answer = co_await std::move(asking);
    OwnerCheck check = OwnerCheck::ok;
    if (!answer) {
        const auto kind = answer.error().kind;
        if (kind == node::NodeRpcError::unauthorized || kind == node::NodeRpcError::invalidArgument)
            co_return OwnerCheck::refused;
        // Any other error, such as a node that cannot be reached, says nothing about the secret,
        // so it is stored all the same and the caller learns that it is unconfirmed.
        check = OwnerCheck::noAnswer;
    }
    auto writing = shared->store->write(ownerSecretKey(address), secret);
    auto written = co_await std::move(writing);
    if (!written) {
        // Never report a secret as added that was not kept.
        OwnerFailure f;
        f.message = QStringLiteral("owner secret not stored: SecretStoreError");
        co_return std::unexpected(f);
    }
    const QString key = ownerSecretKey(address);
    // Done only after the write succeeded: the old refusal time belonged to the previous secret.
    // Dropping the service also makes the peer history start afresh.
    refusedAt_.erase(key);
    services_.erase(key);
    platform::logInfo(kTag, QStringLiteral("owner access added for an own node (") +
                                nodeClassName(address, shared->mine(address)) + QStringLiteral("), check ") +
                                ownerCheckName(check));
    co_return check;
}

QCoro::Task<OwnerResult<void>> OwnNodeAccess::remove(QString address) {
    const QString key = ownerSecretKey(address);
    // Forgotten before the store is asked, so a failed removal still clears the refusal and the
    // history while the secret may remain stored.
    refusedAt_.erase(key);
    services_.erase(key);
    if (!shared_->store) co_return OwnerResult<void>();
    auto removing = shared_->store->remove(key);
    auto removed = co_await std::move(removing);
    if (!removed) {
        OwnerFailure f;
        f.message = QStringLiteral("owner secret not removed: SecretStoreError");
        co_return std::unexpected(f);
    }
    co_return OwnerResult<void>();
}

QCoro::Task<OwnerResult<void>> OwnNodeAccess::ready(QString address) {
    auto reading = shared_->read(address);
    auto secret = co_await std::move(reading);
    // The missing secret is reported first: with no secret and Tor on, the caller sees notSet, not
    // torOn.
    if (!secret) co_return std::unexpected(unavailable(OwnerOff::notSet));
    if (!shared_->mayTravel(address)) co_return std::unexpected(unavailable(OwnerOff::torOn));
    co_return OwnerResult<void>();
}

OwnerFailure OwnNodeAccess::failed(const QString& address, const node::NodeRpcException& e) {
    // Only unauthorized counts as a refusal here; invalidArgument, which add() also treats as one,
    // is passed on as a node error.
    if (e.kind != node::NodeRpcError::unauthorized) return nodeFailure(e);
    const QString key = ownerSecretKey(address);
    auto it = refusedAt_.find(key);
    // Refusals at 1000 ms and 5000 ms both report 1000. After a success clears the entry, one at
    // 9000 ms reports 9000.
    if (it == refusedAt_.end()) it = refusedAt_.emplace(key, clock_->now().toMSecsSinceEpoch()).first;
    return unavailable(OwnerOff::refused, it->second);
}

std::shared_ptr<node::PeerService> OwnNodeAccess::peerService(const QString& address) {
    const QString key = ownerSecretKey(address);
    auto it = services_.find(key);
    if (it == services_.end()) {
        auto service = std::make_shared<node::PeerService>(shared_->clientFor(address, std::nullopt, shared_));
        // Captures the clock and not this, so a service still held by a running call does not
        // reach back into the access object for the time.
        service->now = [clock = clock_] { return clock->now(); };
        it = services_.emplace(key, std::move(service)).first;
    }
    return it->second;
}

QCoro::Task<OwnerResult<OwnNodeStatus>> OwnNodeAccess::status(QString address, std::optional<std::int64_t> tip) {
    auto checking = ready(address);
    auto ok = co_await std::move(checking);
    if (!ok) co_return std::unexpected(ok.error());
    const node::NodeApiClient client = shared_->clientFor(address, std::nullopt, shared_);
    auto asking = client.status();
    auto st = co_await std::move(asking);
    if (!st) co_return std::unexpected(failed(address, st.error()));
    // The peers are asked too: a refusal there is a refusal like any other.
    auto askingPeers = client.connectedPeers();
    auto peers = co_await std::move(askingPeers);
    if (!peers) co_return std::unexpected(failed(address, peers.error()));
    // Reached only when both questions were answered; a success of the first alone leaves the
    // refusal time in place.
    succeeded(address);
    OwnNodeStatus out;
    out.word = st->syncStatus;
    // For no_sync the progress keeps its default, and the tip is not used.
    if (out.word != QLatin1String("no_sync")) out.progress = node::progressOf(*st, tip);
    out.peers = st->connections;
    co_return out;
}

QCoro::Task<OwnerResult<node::PeerSnapshot>> OwnNodeAccess::peers(QString address) {
    auto checking = ready(address);
    auto ok = co_await std::move(checking);
    // Failures of ready() bypass failed(), so they neither record nor clear a refusal time. No
    // peer service is created for them either.
    if (!ok) co_return std::unexpected(ok.error());
    // Held for the call: a removal meanwhile must not free it under the request.
    const auto service = peerService(address);
    auto refreshing = service->refresh();
    auto snap = co_await std::move(refreshing);
    if (!snap) co_return std::unexpected(failed(address, snap.error()));
    succeeded(address);
    co_return node::PeerSnapshot(*snap);
}

QCoro::Task<OwnerResult<void>> OwnNodeAccess::ban(QString address, QString peer) {
    auto checking = ready(address);
    auto ok = co_await std::move(checking);
    if (!ok) co_return std::unexpected(ok.error());
    // Held for the call: a removal meanwhile must not free it under the request.
    const auto service = peerService(address);
    auto banning = service->ban(std::move(peer));
    auto done = co_await std::move(banning);
    if (!done) co_return std::unexpected(failed(address, done.error()));
    succeeded(address);
    co_return OwnerResult<void>();
}

QCoro::Task<OwnerResult<void>> OwnNodeAccess::unban(QString address, QString peer) {
    auto checking = ready(address);
    auto ok = co_await std::move(checking);
    if (!ok) co_return std::unexpected(ok.error());
    // Held for the call: a removal meanwhile must not free it under the request.
    const auto service = peerService(address);
    auto unbanning = service->unban(std::move(peer));
    auto done = co_await std::move(unbanning);
    if (!done) co_return std::unexpected(failed(address, done.error()));
    succeeded(address);
    co_return OwnerResult<void>();
}

std::vector<node::PeerCountSample> OwnNodeAccess::peerHistory(const QString& address) const {
    // Looks up without creating: an address with no service yet, or one just added or removed,
    // gives an empty list.
    auto it = services_.find(ownerSecretKey(address));
    return it == services_.end() ? std::vector<node::PeerCountSample>{} : it->second->history();
}

// A node error survives only as text; the unavailable reason stays typed, with its time.
DeskNodeError deskNodeErrorOf(const OwnerFailure& failure) {
    return DeskNodeError{failure.text(), failure.unavailable};
}

}  // namespace korvo::app::desk
