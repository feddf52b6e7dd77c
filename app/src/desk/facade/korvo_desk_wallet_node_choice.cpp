// The fallback while the built-in node syncs: the node access decides
// whether the wallet uses a public node until the built-in node is synced,
// and sends each new decision here. Only the newest decision is applied, and
// only once no operation of the facade runs; it moves the open wallet
// between that public node and the built-in node, and only while the
// built-in node is the wallet's chosen node.
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk::facade {

DeskTask<void> KorvoDeskWallet::applyNodeFallback(std::optional<QString> url, bool on) {
    fallback_ = FallbackChoice{std::move(url), on};
    auto applying = applyFallback(++fallbackCount_);
    co_return co_await applying;
}

DeskTask<void> KorvoDeskWallet::followBuiltInNode() {
    // Without a decision yet the wallet follows the built-in node itself.
    if (!fallback_) fallback_ = FallbackChoice{};
    auto applying = applyFallback(++fallbackCount_);
    co_return co_await applying;
}

DeskTask<void> KorvoDeskWallet::applyFallback(int number) {
    const std::weak_ptr<int> life = life_;
    for (;;) {
        auto idle = whenIdle();
        co_await Gate::wait(idle);
        if (life.expired() || number != fallbackCount_ || !fallback_) co_return DeskResult<void>{};
        auto asking = builtInOn();
        const bool on = co_await asking;
        if (life.expired() || number != fallbackCount_ || !fallback_ || !on) co_return DeskResult<void>{};
        auto making = theNode();
        node::BuiltInNode* n = co_await making;
        if (life.expired() || number != fallbackCount_ || !fallback_ || !n) co_return DeskResult<void>{};
        const FallbackChoice choice = *fallback_;
        const QString target = choice.on && choice.url ? *choice.url : n->url();
        if (!session_ || !openConfig_ || openConfig_->nodeUrl == target) co_return DeskResult<void>{};
        // An operation started meanwhile: wait for it to end, then decide again.
        if (busyCount_ > 0) continue;
        platform::logInfo(QStringLiteral("desk"),
                          choice.on ? QStringLiteral("node fallback on") : QStringLiteral("node fallback off"));
        auto switching = switchTo(target, std::nullopt);
        auto switched = co_await switching;
        if (!switched && !life.expired())
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("node fallback: DeskError"));
        co_return DeskResult<void>{};
    }
}

}  // namespace korvo::app::desk::facade
