#pragma once
// What the onboarding pages (and the node settings that share their steps)
// need of the wallet beyond the other capabilities: the pending-setup mark
// of a new wallet, unlocking with the remembered password, resetting a
// forgotten password from the phrase, probing a node on this computer, the
// built-in node's start choice and fallback answer, and the unlock page's
// count of wrong passwords.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <optional>

#include <qcoro/qcorotask.h>

#include "desk_node_api.hpp"
#include "desk_records.hpp"
#include "http_client.hpp"
#include "records/node_info_records.hpp"
#include "records/node_records.hpp"

namespace korvo::app::desk {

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

/// How the wallet goes to the built-in node once the services made it ready:
/// without an address through the wallet's own switch (`NodesApi::useBuiltInNode`),
/// else to the address of the node the services started. The caller applies it.
struct BuiltInNodeMove {
    std::optional<QString> address;
    bool operator==(const BuiltInNodeMove&) const = default;
};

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
    /// Makes the built-in node ready (started, where these services run one
    /// of their own) and says how the wallet moves to it.
    virtual DeskTask<BuiltInNodeMove> useBuiltInNode() = 0;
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

}  // namespace korvo::app::desk
