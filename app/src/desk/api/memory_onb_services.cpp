/*
 * Keeps setup marks, the failure count and the start choices in members that last as long as the
 * object, and passes node questions to the port's node access. The port may be null, so each path
 * through it tests first and ends in its own way: an error for a reset, an empty optional for node
 * facts, plain success for the fallback answer. `setBuiltIn` switches the port number, the
 * fallback address and the stored choice over to the node it is given.
 */
#include "memory_onb_services.hpp"

#include "l10n/app_localizations.h"

namespace korvo::app::desk {

DeskTask<void> MemoryOnbServices::setSetupPending(QString walletId, bool pending) {
    // Both branches can be repeated: marking twice keeps one entry, and clearing an id that was
    // never marked does nothing.
    if (pending)
        pending_.insert(walletId);
    else
        pending_.remove(walletId);
    co_return DeskResult<void>();
}

DeskTask<bool> MemoryOnbServices::setupPending(QString walletId) { co_return pending_.contains(walletId); }

DeskTask<void> MemoryOnbServices::setSetupRestored(QString walletId) {
    restored_.insert(walletId);
    co_return DeskResult<void>();
}

DeskTask<bool> MemoryOnbServices::setupRestored(QString walletId) { co_return restored_.contains(walletId); }

DeskTask<RememberedUnlock> MemoryOnbServices::unlockRemembered() { co_return RememberedUnlock::notRemembered; }

DeskTask<void> MemoryOnbServices::resetPassword(QString walletId, QString password, QStringList words) {
    // Works on a local copy of the pointer through the whole coroutine, so a `setPort` during the
    // wait cannot switch the reset to another port halfway.
    DeskApiPointer api = api_;
    if (!api) co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletLocked));
    // The phrase is checked by itself first, so a mistyped one is reported without asking about
    // the wallet.
    if (!api->wallets.checkPhrase(words))
        co_return std::unexpected(
            DeskError::keyed(DeskErrorKind::wrongPhrase, &AppLocalizations::deskErrPhraseInvalid));
    // The answer has three layers: an error is passed on as it is, an empty optional means the
    // phrase could not be compared, and only a contained true lets the reset through. The port is
    // tested again because it may have gone during the wait.
    auto of = co_await api->wallets.phraseIsOf(walletId, words);
    if (!api) co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletLocked));
    if (!of) co_return std::unexpected(of.error());
    if (!of->has_value())
        co_return std::unexpected(
            DeskError::keyed(DeskErrorKind::resetUnverifiable, &AppLocalizations::deskErrResetUnverifiable));
    if (!**of)
        co_return std::unexpected(DeskError::l10n(DeskErrorKind::wrongPhrase, [](const AppLocalizations& c) {
            return c.deskOnbForgotOtherWallet(c.deskOnbUnlockThisWallet());
        }));
    // Success says only that the phrase belongs to this wallet; the new password is not stored
    // here.
    Q_UNUSED(password);
    co_return DeskResult<void>{};
}

QCoro::Task<NodeProbe> MemoryOnbServices::probe(std::optional<QString> url) {
    if (auto* node = nodeApi()) {
        const node::LocalNodeProbe n = co_await node->probe(url);
        // The fields are filled by position, so their order must follow `NodeProbe`: `readyForTxs`
        // lands in `synced` and `ours` in `own`.
        co_return NodeProbe{n.url, n.reachable, n.version, n.height, n.readyForTxs, n.ours};
    }
    NodeProbe p;
    p.url = url.value_or(QStringLiteral("http://127.0.0.1:%1").arg(localApiPort()));
    co_return p;
}

DeskTask<void> MemoryOnbServices::setBuiltinChosen(bool on) {
    // The choice is stored before the member changes, so after a failed store `builtinChosen`
    // still gives the old answer. Without a store function only the member changes.
    if (builtIn_ && builtIn_->storeChoice) {
        auto storing = builtIn_->storeChoice(on);
        auto stored = co_await std::move(storing);
        if (!stored) co_return std::unexpected(stored.error());
    }
    builtin_ = on;
    co_return DeskResult<void>();
}

DeskTask<void> storeFallbackConsent(DeskNodeApi* node, bool accepted, QDateTime at) {
    // No node access counts as success, so callers need not ask beforehand whether there is one.
    if (!node) co_return DeskResult<void>();
    FallbackChoice choice;
    choice.consent = accepted ? node::FallbackConsent::accepted : node::FallbackConsent::declined;
    choice.at = at;
    auto storing = node->setFallbackChoice(choice);
    auto stored = co_await std::move(storing);
    if (!stored) co_return std::unexpected(settingsNotSaved(stored.error().logText()));  // not shown: the log text
    co_return DeskResult<void>();
}

QCoro::Task<std::optional<node::LocalNodeFacts>> MemoryOnbServices::nodeFacts() {
    auto* node = nodeApi();
    if (!node) co_return std::nullopt;
    auto asking = node->facts();
    node::LocalNodeFacts facts = co_await std::move(asking);
    co_return facts;
}

DeskTask<void> MemoryOnbServices::setFallbackConsent(bool accepted, QDateTime at) {
    auto storing = storeFallbackConsent(nodeApi(), accepted, at);
    co_return co_await std::move(storing);
}

DeskTask<BuiltInNodeMove> MemoryOnbServices::useBuiltInNode() {
    auto* node = nodeApi();
    // The empty move tells the caller to use the wallet's own switch; nothing is started on this
    // path.
    if (!builtIn_ || !node) co_return BuiltInNodeMove{};
    // Copied before the wait, because `setBuiltIn` could replace `builtIn_` while the node starts.
    const QString url = builtIn_->url;
    auto starting = node->start();
    auto started = co_await std::move(starting);
    if (!started) {
        // The user gets the general message that the node did not start, while the launch error's
        // own text goes to the log only.
        DeskError e = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskSetLnodeDidNotStart);
        e.setLogText(started.error().logText());
        co_return std::unexpected(std::move(e));
    }
    co_return BuiltInNodeMove{url};
}

void MemoryOnbServices::setBuiltIn(OnbBuiltInNode builtIn) {
    // `chosen` is read before the struct is moved from.
    builtin_ = builtIn.chosen;
    builtIn_ = std::move(builtIn);
}

DeskTask<void> MemoryOnbServices::setRelayOnStart(bool on) {
    relayOnStart_ = on;
    co_return DeskResult<void>();
}

QCoro::Task<std::expected<bool, net::ProbeNotRun>> probeRelay(net::MuraboxRelay relay) {
    // The probe lives in the coroutine's frame, so it stays alive until the awaited check has
    // finished.
    const net::WebSocketRelayProbe probe;
    auto probing = probe.reachable(std::move(relay));
    co_return co_await std::move(probing);
}

QCoro::Task<std::optional<node::NodeInfo>> checkNodeThrough(const OnbServices& services, QString url) {
    // `services` is used only before the wait, so the reference need not stay valid while the node
    // answers.
    auto* node = services.nodeApi();
    if (!node) co_return std::nullopt;
    auto asking = node->nodeInfo(std::move(url), true);
    node::NodeInfo info = co_await std::move(asking);
    co_return info;
}

QCoro::Task<std::expected<bool, net::ProbeNotRun>> MemoryOnbServices::relayReachable(net::MuraboxRelay relay) {
    return probeRelay(std::move(relay));
}

QCoro::Task<std::optional<node::NodeInfo>> MemoryOnbServices::checkNode(QString url) {
    return checkNodeThrough(*this, std::move(url));
}

QCoro::Task<std::uint32_t> MemoryOnbServices::unlockFailures(QString walletId) {
    co_return unlockFailures_.value(walletId, 0u);
}

QCoro::Task<void> MemoryOnbServices::setUnlockFailures(QString walletId, std::uint32_t count) {
    // A count of 0 is kept as no entry at all, which `unlockFailures` reads back as its default 0.
    if (count == 0)
        unlockFailures_.remove(walletId);
    else
        unlockFailures_.insert(walletId, count);
    co_return;
}

}  // namespace korvo::app::desk
