/*
 * Carries the onboarding pages' calls on to the desk wallet, the node behind the port and the
 * desktop store. Calls that need the wallet ask wallet() first and return its failure when the
 * wallet is gone; calls on the node take nodeApi(), which may be null. The wrong-password counts
 * touch only the store. A node choice goes to the node, then to the wallet, and last into
 * builtin_, which builtinChosen() reads.
 */
#include "korvo_onb_services.hpp"

#include "desk_errors.hpp"
#include "memory_onb_services.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::facade {

// The header's default port stays when the settings cannot be read or give a port of 0 or less.
KorvoOnbServices::KorvoOnbServices(KorvoDeskWallet* wallet) : wallet_(wallet) {
    if (auto host = settings::hostSettings())
        if (const int port = host->localNodeApiPort(); port > 0) localApiPort_ = port;
}

// wallet_ is a QPointer and turns null when the wallet object is destroyed, so callers ask here on
// each call instead of keeping the raw pointer, which may dangle after a co_await.
DeskResult<KorvoDeskWallet*> KorvoOnbServices::wallet() const {
    if (!wallet_) return std::unexpected(deskFailure(refusals::somethingWrong));
    return wallet_.data();
}

namespace {

/// One document a wallet: the count as a JSON number.
QString unlockFailuresKey(const QString& walletId) { return QStringLiteral("desk.unlock_failures.") + walletId; }

}  // namespace

// Answers 0 for whatever gives no usable count: no store, an empty id, a failed read, no document,
// or a value that is not an unsigned number, such as -1 or a string.
QCoro::Task<std::uint32_t> KorvoOnbServices::unlockFailures(QString walletId) {
    // The copy keeps this store alive across the co_await, even if setStore puts another in its
    // place.
    auto store = store_;
    if (!store || walletId.isEmpty()) co_return 0u;
    auto reading = store->readJson(unlockFailuresKey(walletId));
    auto read = co_await reading;
    if (!read || !*read) co_return 0u;
    const nlohmann::json& v = (*read)->value;
    if (!v.is_number_unsigned()) co_return 0u;
    const auto n = v.get<std::uint64_t>();
    // Larger stored counts are held at the top instead of wrapping: 4294967296 gives 4294967295,
    // where the bare cast would give 0.
    co_return n > UINT32_MAX ? UINT32_MAX : std::uint32_t(n);
}

QCoro::Task<void> KorvoOnbServices::setUnlockFailures(QString walletId, std::uint32_t count) {
    auto store = store_;
    if (!store || walletId.isEmpty()) co_return;
    const QString key = unlockFailuresKey(walletId);
    // A missing document reads back as 0 in unlockFailures, so a reset removes the key instead of
    // writing a zero.
    if (count == 0) {
        auto removing = store->remove(key);
        auto removed = co_await removing;
        (void)removed;  // a count left behind only holds the next attempt's countdown longer
        co_return;
    }
    auto writing = store->writeJson(key, nlohmann::ordered_json(count));
    auto written = co_await writing;
    (void)written;
}

DeskTask<void> KorvoOnbServices::setSetupPending(QString walletId, bool pending) {
    auto w = wallet();
    if (!w) co_return std::unexpected(w.error());
    auto marking = (*w)->setSetupPending(walletId, pending);
    co_return co_await marking;
}

DeskTask<bool> KorvoOnbServices::setupPending(QString walletId) {
    auto w = wallet();
    if (!w) co_return std::unexpected(w.error());
    auto reading = (*w)->setupPending(walletId);
    co_return co_await reading;
}

DeskTask<void> KorvoOnbServices::setSetupRestored(QString walletId) {
    auto w = wallet();
    if (!w) co_return std::unexpected(w.error());
    auto marking = (*w)->setSetupRestored(walletId);
    co_return co_await marking;
}

DeskTask<bool> KorvoOnbServices::setupRestored(QString walletId) {
    auto w = wallet();
    if (!w) co_return std::unexpected(w.error());
    auto reading = (*w)->setupRestored(walletId);
    co_return co_await reading;
}

DeskTask<RememberedUnlock> KorvoOnbServices::unlockRemembered() {
    auto w = wallet();
    if (!w) co_return std::unexpected(w.error());
    auto unlocking = (*w)->unlockRemembered();
    auto r = co_await unlocking;
    // A remembered-password store that cannot be read is no wallet failure:
    // the page asks for the password. A failure of the unlock itself is told as it is.
    if (!r && r.error().kind == DeskErrorKind::unavailable) co_return RememberedUnlock::unavailable;
    // Comes after the unavailable case, which would otherwise reach the page as an error.
    if (!r) co_return std::unexpected(r.error());
    co_return *r ? RememberedUnlock::opened : RememberedUnlock::notRemembered;
}

bool KorvoOnbServices::notRemembered() const { return wallet_ && wallet_->notRemembered(); }

DeskTask<void> KorvoOnbServices::resetPassword(QString walletId, QString password, QStringList words) {
    auto w = wallet();
    if (!w) co_return std::unexpected(w.error());
    auto resetting = (*w)->resetPassword(walletId, password, words);
    auto r = co_await resetting;
    co_return r;
}

QCoro::Task<NodeProbe> KorvoOnbServices::probe(std::optional<QString> url) {
    if (auto* node = nodeApi()) {
        auto probing = node->probe(url);
        const node::LocalNodeProbe n = co_await probing;
        // Filled by position: the order must stay that of NodeProbe's fields.
        co_return NodeProbe{n.url, n.reachable, n.version, n.height, n.readyForTxs, n.ours};
    }
    NodeProbe p;
    // Nothing is asked here: only the address is filled in, the given one or else loopback at
    // localApiPort_.
    p.url = url.value_or(QStringLiteral("http://127.0.0.1:%1").arg(localApiPort_));
    co_return p;
}

DeskTask<void> KorvoOnbServices::setBuiltinChosen(bool on) {
    if (auto* node = nodeApi()) {
        auto storing = node->setStartWithApp(on);
        auto r = co_await storing;
        // Ends before the choice is kept, so builtinChosen() still answers the old value when the
        // node's setting could not be stored.
        if (!r) co_return std::unexpected(deskFailure(refusals::somethingWrong));
    }
    // The choice itself is kept too: without it a node already running at
    // the built-in node's address would be taken for the built-in node.
    if (auto w = wallet()) {
        auto keeping = (*w)->nodes().setBuiltInOn(on);
        co_await std::move(keeping);
    }
    builtin_ = on;
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoOnbServices::setFallbackConsent(bool accepted, QDateTime at) {
    auto storing = storeFallbackConsent(nodeApi(), accepted, at);
    co_return co_await std::move(storing);
}

QCoro::Task<std::optional<node::LocalNodeFacts>> KorvoOnbServices::nodeFacts() {
    auto* node = nodeApi();
    // Empty tells the caller that there is no node to ask.
    if (!node) co_return std::nullopt;
    auto asking = node->facts();
    node::LocalNodeFacts facts = co_await std::move(asking);
    co_return facts;
}

DeskTask<void> KorvoOnbServices::setRelayOnStart(bool on) {
    auto w = wallet();
    if (!w) co_return std::unexpected(w.error());
    auto storing = (*w)->setRelayOnStart(on);
    co_return co_await storing;
}

DeskTask<BuiltInNodeMove> KorvoOnbServices::useBuiltInNode() { co_return BuiltInNodeMove{}; }

QCoro::Task<std::expected<bool, net::ProbeNotRun>> KorvoOnbServices::relayReachable(net::MuraboxRelay relay) {
    // Not a coroutine: the caller gets probeRelay's own task.
    return probeRelay(std::move(relay));
}

QCoro::Task<std::optional<node::NodeInfo>> KorvoOnbServices::checkNode(QString url) {
    return checkNodeThrough(*this, std::move(url));
}

}  // namespace korvo::app::desk::facade
