#pragma once
// The user's choices for the built-in node, one secret-store entry each
// under "node.<chain>.<name>": the chain-data folder, preferred peers, peer
// limits, where the chain data came from, whether the node starts with the
// application, and the answer about using a public node while it syncs.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "chain_data.hpp"
#include "node_config.hpp"
#include "secrets/secret_store.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::node {

/// "node.builtin.mainnet": "true" while the wallet uses the built-in node.
inline const QString builtInNodeSettingKey = QStringLiteral("node.builtin.mainnet");

QString fallbackConsentName(FallbackConsent c);  ///< "FallbackConsent.accepted"

/// Whether an address names the built-in node itself: this computer at the
/// built-in node's API port.
bool namesBuiltInNode(const QString& url, int apiPort);

/// The fallback node of the settings file: the second configured node when
/// there are two or more, else the first, else empty. The built-in node never
/// stands in for itself: an entry naming it is passed over for the next one.
std::expected<QString, settings::SettingsStateError> defaultFallbackNodeUrl();

class NodeSettings {
  public:
    NodeSettings(core::SecretStorePtr store, Chain chain) : store_(std::move(store)), chain_(chain) {}

    QString key(const QString& name) const;

    QCoro::Task<std::optional<QString>> chainDataPath() const;
    QCoro::Task<core::SecretResult<void>> setChainDataPath(std::optional<QString> path) const;
    QCoro::Task<QStringList> preferredPeers() const;
    QCoro::Task<core::SecretResult<void>> setPreferredPeers(QStringList peers) const;
    QCoro::Task<std::optional<int>> maxInbound() const;
    QCoro::Task<std::optional<int>> maxOutbound() const;
    QCoro::Task<core::SecretResult<void>> setMaxInbound(std::optional<int> n) const;
    QCoro::Task<core::SecretResult<void>> setMaxOutbound(std::optional<int> n) const;
    QCoro::Task<ChainDataOrigin> chainDataOrigin() const;
    QCoro::Task<core::SecretResult<void>> setChainDataOrigin(ChainDataOrigin origin) const;
    QCoro::Task<bool> startWithApp() const;
    QCoro::Task<core::SecretResult<void>> setStartWithApp(bool on) const;
    QCoro::Task<FallbackChoice> fallbackChoice() const;
    QCoro::Task<std::expected<void, QString>> setFallbackChoice(FallbackChoice choice) const;

    QCoro::Task<NodeTomlOptions> toOptions() const;
    QCoro::Task<core::SecretResult<void>> saveOptions(NodeTomlOptions options) const;

  private:
    /// The stored text, none when absent or the store fails.
    QCoro::Task<std::optional<QString>> text(QString name) const;
    QCoro::Task<core::SecretResult<void>> writeOrDelete(QString name, std::optional<QString> value) const;
    QCoro::Task<std::optional<int>> count(QString name) const;

    core::SecretStorePtr store_;
    Chain chain_;
};

QString chainDataOriginName(ChainDataOrigin origin);  ///< "own", "moved", "pointed"

}  // namespace korvo::app::node
