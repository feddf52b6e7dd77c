/*
 * Feeds the rail and the now slot through closures that answer from per-address caches and start a
 * background coroutine on a miss. When an answer arrives later it is stored and rebuild() makes
 * both views ask again, this time finding it. The asking_ flag marks the time in which a fetch is
 * being started, so an answer that comes at once is stored without a nested rebuild. Beside that,
 * the choice of the built-in node is read into the preferences under a counter that discards
 * outdated reads, and the update action runs from the download through the wallet's lock to the
 * quit.
 */
#include "shell_sources.hpp"

#include <QDesktopServices>

#include "desk_controller.hpp"
#include "local_node_controller.hpp"
#include "log/app_log.hpp"
#include "net_views.hpp"
#include "node_api.hpp"
#include "own_node_access.hpp"
#include "process/child_descriptors.hpp"

namespace korvo::app::desk {

DeskShellSources::DeskShellSources(DeskController* controller, DeskShellViews* views, Parts parts, QObject* parent)
    : QObject(parent), controller_(controller), views_(views), parts_(std::move(parts)) {
    if (controller_) node_ = controller_->api().node;
    if (node_) {
        connect(node_, &DeskNodeApi::stateChanged, this, &DeskShellSources::followNode);
        // Primed from the present state, so that a first signal with the same phase does not count
        // as a move and read the choice again.
        if (const auto s = node_->state()) phase_ = s->phase;
    }
    if (parts_.failover)
        connect(parts_.failover, &DeskFailoverWatch::failoverChanged, this, &DeskShellSources::rebuild);
    if (parts_.invoices) connect(parts_.invoices, &DeskInvoices::bookChanged, this, &DeskShellSources::rebuild);
    if (parts_.updates) connect(parts_.updates, &DeskUpdateController::stateChanged, this, &DeskShellSources::rebuild);
    if (controller_) {
        connect(controller_, &DeskController::stateChanged, this, &DeskShellSources::followState);
        const auto& status = controller_->state().status;
        if (status) walletNode_ = status->node.url;
    }
    // Without views the connections above stay, but rebuild() and readChoice() return early.
    if (!views_) return;

    // Both views get copies of these closures, which look at the guarded pointers on each call
    // because the sources behind them may be gone by then.
    auto localNode = [this]() -> std::optional<node::LocalNodeState> { return node_ ? node_->state() : std::nullopt; };
    auto failover = [this]() -> std::optional<node::NodeFailover> {
        return parts_.failover ? parts_.failover->failover() : std::nullopt;
    };
    auto info = [this](const QString& url) { return nodeInfo(url); };

    DeskRail::Sources rail;
    rail.localNode = localNode;
    rail.failover = failover;
    rail.nodeInfo = info;
    rail.dropNodeInfo = [this](const QString& url) { dropNodeInfo(url); };
    views_->rail()->setSources(std::move(rail));

    DeskNowSlot::Sources now;
    now.localNode = localNode;
    now.failover = failover;
    now.nodeInfo = info;
    now.invoiceBadge = [this] { return parts_.invoices ? parts_.invoices->badge() : 0; };
    if (parts_.secrets) {
        now.ownerSecret = [this](const QString& url) { return ownerSecret(url); };
        now.ownSync = [this](std::optional<std::int64_t> tip, const QString& url) { return ownSync(tip, url); };
    }
    if (parts_.updates) {
        now.update = [this]() -> std::optional<DeskUpdateState> {
            if (!parts_.updates) return std::nullopt;
            return parts_.updates->state();
        };
        now.updateAct = [this] { actOnUpdate(); };
    }
    views_->now()->setSources(std::move(now));

    // The first read; later ones follow from a changed phase or a changed wallet node.
    readChoice();
}

DeskShellSources::~DeskShellSources() {
    // The views may outlive this object: they must not call back into it.
    if (views_) {
        views_->rail()->setSources({});
        views_->now()->setSources({});
    }
}

void DeskShellSources::actOnUpdate() {
    if (!parts_.updates) return;
    const DeskUpdateState& s = parts_.updates->state();
    // An offered update without a file, or a ready one with a problem, falls through both cases to
    // the release page.
    if (s.phase == DeskUpdatePhase::available && s.file) {
        downloadUpdate();
        return;
    }
    if (s.phase == DeskUpdatePhase::ready && !s.problem) {
        restartToUpdate();
        return;
    }
    // The release page, which the notifier only takes from the allowed places.
    const auto page = parts_.updates->pageToOpen();
    if (!page) return;
    const QUrl url(*page);
    // A browser started for the link keeps none of the wallet's sockets.
    if (!parts_.openUrl) platform::markDescriptorsCloseOnExec();
    const bool opened = parts_.openUrl ? parts_.openUrl(url) : QDesktopServices::openUrl(url);
    // The address is part of the text, so the user can still open the page by hand.
    if (!opened) emit toast(strings().deskSetAboutBrowserNotOpened() + QLatin1Char('\n') + *page, 2);
}

// The task is dropped by its caller and runs on by itself, so this object and the notifier may
// both be gone after the wait; hence the two guarded pointers. The phase is read anew afterwards
// because the download may have ended with a problem.
QCoro::Task<void> DeskShellSources::downloadUpdate() {
    QPointer<DeskShellSources> self = this;
    QPointer<DeskUpdateController> updates = parts_.updates;
    auto downloading = updates->download();
    co_await std::move(downloading);
    if (!self || !updates) co_return;
    const DeskUpdateState& s = updates->state();
    const bool sending = parts_.sending && parts_.sending->value() > 0;
    if (s.phase == DeskUpdatePhase::ready && !s.problem && !sending) emit updateReady();
}

QCoro::Task<void> DeskShellSources::restartToUpdate() {
    if (!parts_.updates || !parts_.quit) co_return;
    // Checked before the installation starts, since a restart would cut off a send under way.
    if (parts_.sending && parts_.sending->value() > 0) {
        const AppLocalizations& l = strings();
        emit toast(l.deskShellNotQuitTitle() + QLatin1Char('\n') + l.deskShellNotQuitBody(), 2);
        co_return;
    }
    QPointer<DeskShellSources> self = this;
    QPointer<DeskUpdateController> updates = parts_.updates;
    auto restarting = updates->restart();
    const bool quit = co_await std::move(restarting);
    if (!self || !quit) co_return;
    auto quitting = quitForUpdate();
    co_await std::move(quitting);
}

QCoro::Task<void> DeskShellSources::quitForUpdate() {
    // The wallet locks first; the quit runs even when that fails.
    bool locked = true;
    if (parts_.lock) {
        // The local copy keeps the function and its captures alive while its coroutine is
        // suspended; the same holds for quit below.
        auto lock = parts_.lock;
        auto locking = lock();
        locked = co_await std::move(locking);
    } else if (controller_) {
        auto locking = controller_->lock();
        locked = bool(co_await std::move(locking));
    }
    if (!locked)
        platform::logWarn(QStringLiteral("update"),
                          QStringLiteral("desktop: the wallet did not lock before the update"));
    auto quit = parts_.quit;
    auto quitting = quit();
    co_await std::move(quitting);
}

void DeskShellSources::rebuild() {
    if (!views_) return;
    views_->rail()->rebuild();
    views_->now()->rebuild();
}

// Gives the kept answer even while a newer one is being fetched. On a miss the second lookup
// matters: a coroutine runs in the caller until it first suspends, so fetch() may already have
// filled the entry.
std::optional<node::NodeInfo> DeskShellSources::nodeInfo(const QString& url) {
    if (url.isEmpty()) return std::nullopt;
    const auto kept = info_.find(url);
    if (kept != info_.end()) return kept->second;
    fetch(url);
    // An answer that came at once is used at once.
    const auto now = info_.find(url);
    return now == info_.end() ? std::nullopt : std::optional<node::NodeInfo>(now->second);
}

// Nothing is erased here: the old entry is overwritten when the new answer comes. An address whose
// fetch is still under way is not asked a second time.
void DeskShellSources::dropNodeInfo(const QString& url) {
    fetch(url);
    // The own node's progress is read again with its information.
    for (const auto& [key, read] : own_)
        if (key.first == url) fetchOwn(key);
}

bool DeskShellSources::ownerSecret(const QString& url) {
    if (url.isEmpty() || !parts_.secrets) return false;
    // Whether a secret is stored does not depend on the tip, so an entry of this address under
    // another tip answers too. Only without one is a read started, under the key that has no tip.
    for (const auto& [key, read] : own_)
        if (key.first == url) return read.secret;
    fetchOwn({url, std::nullopt});
    const auto now = own_.find(OwnKey{url, std::nullopt});
    return now != own_.end() && now->second.secret;
}

std::optional<double> DeskShellSources::ownSync(std::optional<std::int64_t> tip, const QString& url) {
    if (url.isEmpty() || !parts_.secrets) return std::nullopt;
    const OwnKey key{url, tip};
    const auto kept = own_.find(key);
    // A kept entry may hold no fraction, and that is an answer as well: it is returned as none
    // without a new read.
    if (kept != own_.end()) return kept->second.fraction;
    fetchOwn(key);
    const auto now = own_.find(key);
    if (now != own_.end()) return now->second.fraction;
    // Until the read for this tip answers, the last fraction of the address stands.
    for (const auto& [k, read] : own_)
        if (k.first == url && read.fraction) return read.fraction;
    return std::nullopt;
}

void DeskShellSources::fetchOwn(const OwnKey& key) {
    if (!parts_.secrets || ownFetching_.contains(key)) return;
    // The key must be entered before the task starts. A task that finishes at once erases it
    // again; entered afterwards, it would stay in the set and block later reads of that key.
    ownFetching_.insert(key);
    asking_ = true;
    ownTask(key);
    asking_ = false;
}

// The key is taken by value because the coroutine outlives the call, while the caller's reference
// may point to a temporary or into own_.
QCoro::Task<void> DeskShellSources::ownTask(OwnKey key) {
    QPointer<DeskShellSources> self = this;
    const core::SecretStorePtr secrets = parts_.secrets;
    const QString url = key.first;
    const bool mine = views_ && views_->prefs()->prefs().mineNodes.contains(url);
    const bool tor = controller_ && deskNetTor(controller_->state()) != net::TorState::off;
    auto reading = secrets->read(ownerSecretKey(url));
    const auto stored = co_await std::move(reading);
    if (!self) co_return;
    OwnRead read;
    // A failed read, a missing entry and a secret of blanks alone all end as an empty string,
    // which counts as no secret.
    const QString secret = stored && *stored ? (*stored)->trimmed() : QString();
    read.secret = !secret.isEmpty();
    // The secret goes only where it may travel: never to a public node, nor
    // to an own node while Tor carries the wallet's traffic.
    if (read.secret && ownerSecretMayTravel(url, mine, tor)) {
        std::optional<node::NodeStatusInfo> status;
        if (parts_.ownerStatus) {
            auto asking = parts_.ownerStatus(url, secret);
            status = co_await std::move(asking);
        } else {
            const node::NodeApiClient::Secret give = [secret]() -> QCoro::Task<std::optional<QString>> {
                co_return std::optional<QString>(secret);
            };
            node::NodeApiClient client(url, give);
            auto asking = client.status();
            auto answer = co_await std::move(asking);
            if (answer) status = std::move(*answer);
        }
        if (!self) co_return;
        // "no_sync" is a node that is not syncing: it has no progress.
        if (status && status->syncStatus != QLatin1String("no_sync"))
            read.fraction = node::progressOf(*status, key.second).overall;
    }
    ownFetching_.erase(key);
    // Stored even without a secret or a fraction; otherwise each rebuild would miss again, start
    // another read and, on its answer, cause the next rebuild.
    own_[key] = read;
    if (!asking_) rebuild();
}

// The address is marked before the task starts, for the same reason as in fetchOwn(). Without node
// access nothing is marked, and the information stays unknown.
void DeskShellSources::fetch(const QString& url) {
    if (!node_ || fetching_.contains(url)) return;
    fetching_.insert(url);
    const bool mine = views_ && views_->prefs()->prefs().mineNodes.contains(url);
    asking_ = true;
    fetchTask(url, mine);
    asking_ = false;
}

QCoro::Task<void> DeskShellSources::fetchTask(QString url, bool mine) {
    QPointer<DeskShellSources> self = this;
    QPointer<DeskNodeApi> node = node_;
    auto asking = node->nodeInfo(url, mine);
    node::NodeInfo answer = co_await std::move(asking);
    if (!self) co_return;
    fetching_.remove(url);
    info_[url] = std::move(answer);
    // An answer inside the views' own pass is read by that pass.
    if (!asking_) rebuild();
}

QCoro::Task<void> DeskShellSources::readChoice() {
    if (!parts_.builtinChosen || !views_) co_return;
    QPointer<DeskShellSources> self = this;
    // Each read takes a number and counts only while it is the newest. If this read is number 5
    // and choiceStored() raises the counter to 6 during the wait, the answer is dropped below
    // because 5 is not 6.
    const quint64 read = ++choiceReads_;
    auto asking = parts_.builtinChosen();
    const bool chosen = co_await std::move(asking);
    // Only the newest read counts: an older answer may predate a new choice.
    if (!self || read != choiceReads_ || !views_) co_return;
    SettingsPrefs prefs = views_->prefs()->prefs();
    // An unchanged choice is not set again, which spares the views a needless round of change
    // signals.
    if (prefs.builtin == chosen) co_return;
    prefs.builtin = chosen;
    views_->prefs()->set(prefs);
}

void DeskShellSources::choiceStored(bool builtin) {
    // Raised before the check for views and even when the value is unchanged, so that a read under
    // way can't overwrite the choice just stored.
    ++choiceReads_;
    if (!views_) return;
    SettingsPrefs prefs = views_->prefs()->prefs();
    if (prefs.builtin == builtin) return;
    prefs.builtin = builtin;
    views_->prefs()->set(prefs);
}

// Progress within one phase only rebuilds the views; the choice is read again when the phase
// differs from the last one. With no phase known yet, the first state counts as a move.
void DeskShellSources::followNode(const node::LocalNodeState& state) {
    const bool moved = phase_ != state.phase;
    phase_ = state.phase;
    rebuild();
    if (moved) readChoice();
}

void DeskShellSources::followState() {
    if (!controller_) return;
    const auto& status = controller_->state().status;
    // No status is a value of its own here: gaining or losing the status reads the choice again,
    // just as a changed address does.
    const std::optional<QString> now = status ? std::optional<QString>(status->node.url) : std::nullopt;
    if (now == walletNode_) return;
    walletNode_ = now;
    readChoice();
}

}  // namespace korvo::app::desk
