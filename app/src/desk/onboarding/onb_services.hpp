#pragma once
// What the onboarding pages need of the wallet beyond DeskWalletApi: the
// pending-setup mark of a new wallet, unlocking with the remembered password,
// resetting a forgotten password from the phrase, and probing a node on this
// computer. The application hands in the implementation over its facade with
// setOnbServices(); without one the pages use MemoryOnbServices, which keeps
// the marks for the run and answers from DeskWalletApi alone (the
// demonstration wallet and the tests).
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "desk_api_pointer.hpp"
#include "desk_node.hpp"
#include "desk_wallet_api.hpp"
#include "http_client.hpp"

namespace korvo::app::desk {
class DeskController;
}

namespace korvo::app::desk::onboarding {

/// The answer of a node probe.
struct NodeProbe {
    QString url;
    bool answered{false};
    std::optional<QString> version;
    std::optional<std::int64_t> height;
    std::optional<bool> synced;
    /// The answering node is this application's own built-in node.
    bool own{false};
};

/// What the remembered-password store said on a remembered unlock.
enum class RememberedUnlock { opened, notRemembered, unavailable };

class OnbServices {
  public:
    virtual ~OnbServices() = default;
    virtual DeskTask<void> setSetupPending(QString walletId, bool pending) = 0;
    virtual DeskTask<bool> setupPending(QString walletId) = 0;
    virtual DeskTask<void> setSetupRestored(QString walletId) = 0;
    virtual DeskTask<bool> setupRestored(QString walletId) = 0;
    /// Opens the selected wallet with its remembered password.
    virtual DeskTask<RememberedUnlock> unlockRemembered() = 0;
    /// The last unlock with "remember" could not remember the password.
    virtual bool notRemembered() const = 0;
    virtual DeskTask<void> resetPassword(QString walletId, QString password, QStringList words) = 0;
    /// Without an address: the built-in node's API address on this computer.
    virtual QCoro::Task<NodeProbe> probe(std::optional<QString> url) = 0;
    /// The application's default API port of the built-in node.
    virtual int localApiPort() const = 0;
    /// The fallback node's address while the built-in node syncs, empty for none.
    virtual QString nodeFallback() const = 0;
    /// Whether the built-in node is the chosen node now.
    virtual bool builtinChosen() const = 0;
    /// Stores the choice of the built-in node (the remembered preference).
    virtual DeskTask<void> setBuiltinChosen(bool on) = 0;
    /// Stores whether receiving through the relay starts with the wallet.
    virtual DeskTask<void> setRelayOnStart(bool on) = 0;
    /// Moves the wallet to the built-in node; the wallet's own switch unless
    /// the application runs a built-in node of its own.
    virtual DeskTask<void> useBuiltInNode(DeskController& controller) = 0;
    /// Stores the answer to "a public node while the built-in node syncs?"
    /// (no node of its own: the settings' fallback node), taken at `at`.
    /// Services without a built-in node have no such question to store.
    virtual DeskTask<void> setFallbackConsent(bool accepted, QDateTime at) = 0;
    /// What running the built-in node here takes (chain size, free space); none without a built-in node.
    virtual QCoro::Task<std::optional<node::LocalNodeFacts>> nodeFacts() = 0;
    /// The port's access to the built-in node (its chain-data folders, ports); none without one.
    virtual DeskNodeApi* nodeApi() const = 0;
    /// Whether a typed relay answers (its WebSocket opens in time).
    virtual QCoro::Task<std::expected<bool, net::ProbeNotRun>> relayReachable(net::MuraboxRelay relay) = 0;
    /// What a typed node answers; none when nothing can ask it.
    virtual QCoro::Task<std::optional<node::NodeInfo>> checkNode(QString url) = 0;
    /// The wrong passwords in a row the unlock page counted for the wallet,
    /// kept across runs as the wallet core keeps its own count; 0 when none
    /// is kept (or it cannot be read).
    virtual QCoro::Task<std::uint32_t> unlockFailures(QString walletId) = 0;
    /// Keeps the count (0 drops it); a failure to keep it is silent.
    virtual QCoro::Task<void> setUnlockFailures(QString walletId, std::uint32_t count) = 0;
};

/// Moves the wallet to the built-in node through the wallet's own switch.
DeskTask<void> walletBuiltInNode(DeskController& controller);
/// Whether a typed relay answers: its WebSocket opens in time.
QCoro::Task<std::expected<bool, net::ProbeNotRun>> probeRelay(net::MuraboxRelay relay);
/// What a typed node answers through the built-in node's access of
/// `services` (`nodeApi`); none without one.
QCoro::Task<std::optional<node::NodeInfo>> checkNodeThrough(const OnbServices& services, QString url);

/// Stores the fallback answer through the node access; none stores nothing.
DeskTask<void> storeFallbackConsent(DeskNodeApi* node, bool accepted, QDateTime at);

/// The application's own built-in node as the first setup uses it in a real run.
/// The node itself is the port's (`DeskWalletApi::node`).
struct OnbBuiltInNode {
    /// The built-in node's API address.
    QString url;
    int apiPort{0};
    /// The settings' fallback node while the built-in node syncs, empty for none.
    QString fallback;
    /// The stored choice of the built-in node at start.
    bool chosen{false};
    /// Stores the choice of the built-in node.
    std::function<DeskTask<void>(bool on)> storeChoice;
};

/// Over DeskWalletApi alone: marks held in memory for this run, no
/// remembered unlock, a reset that needs the phrase to be the wallet's.
class MemoryOnbServices : public OnbServices {
  public:
    explicit MemoryOnbServices(DeskWalletApi* api) : api_(api) {}
    DeskTask<void> setSetupPending(QString walletId, bool pending) override;
    DeskTask<bool> setupPending(QString walletId) override;
    DeskTask<void> setSetupRestored(QString walletId) override;
    DeskTask<bool> setupRestored(QString walletId) override;
    DeskTask<RememberedUnlock> unlockRemembered() override;
    bool notRemembered() const override { return false; }
    DeskTask<void> resetPassword(QString walletId, QString password, QStringList words) override;
    QCoro::Task<NodeProbe> probe(std::optional<QString> url) override;
    int localApiPort() const override { return builtIn_ ? builtIn_->apiPort : 3413; }
    QString nodeFallback() const override { return builtIn_ ? builtIn_->fallback : fallback_; }
    bool builtinChosen() const override { return builtin_; }
    DeskTask<void> setBuiltinChosen(bool on) override;
    DeskTask<void> setRelayOnStart(bool on) override;
    /// With the application's built-in node: starts it (a failed launch is
    /// the error) and moves the wallet to its address.
    DeskTask<void> useBuiltInNode(DeskController& controller) override;
    DeskTask<void> setFallbackConsent(bool accepted, QDateTime at) override;
    QCoro::Task<std::optional<node::LocalNodeFacts>> nodeFacts() override;
    DeskNodeApi* nodeApi() const override { return api_ ? api_->node : nullptr; }
    QCoro::Task<std::expected<bool, net::ProbeNotRun>> relayReachable(net::MuraboxRelay relay) override;
    QCoro::Task<std::optional<node::NodeInfo>> checkNode(QString url) override;
    /// Kept in this object, so across pages and models that share it.
    QCoro::Task<std::uint32_t> unlockFailures(QString walletId) override;
    QCoro::Task<void> setUnlockFailures(QString walletId, std::uint32_t count) override;
    void setBuiltIn(OnbBuiltInNode builtIn);

    // Test hooks
    void setFallback(QString url) { fallback_ = std::move(url); }
    bool relayOnStart() const { return relayOnStart_; }

  private:
    DeskApiPointer api_;
    QSet<QString> pending_;
    QSet<QString> restored_;
    QHash<QString, std::uint32_t> unlockFailures_;
    QString fallback_;
    std::optional<OnbBuiltInNode> builtIn_;
    bool builtin_{false};
    bool relayOnStart_{true};
};

/// The services of this run; made over the controller's wallet on first use
/// when the application handed in none.
std::shared_ptr<OnbServices> onbServices(DeskWalletApi* api);
void setOnbServices(std::shared_ptr<OnbServices> services);
/// The application's own built-in node (a real run).
void setOnbBuiltInNode(OnbBuiltInNode builtIn);

}  // namespace korvo::app::desk::onboarding
