#pragma once
// The desktop's preferences as small JSON documents under "desk." keys of
// the application's secret store. The only reader and writer of those keys:
// a missing or damaged document reads as its defaults and never stops the
// application from starting; failures of the store itself pass on.
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "desk_settings.hpp"
#include "secrets/secret_store.hpp"

namespace korvo::app::desk {

using core::SecretResult;
using core::SecretStorePtr;

/// A stored JSON document. (Kept in a record of its own: the JSON type's
/// catch-all comparisons must not meet the task machinery's.)
struct StoredJson {
    nlohmann::json value;
};
struct StoredObject {
    nlohmann::ordered_json value;
};

/// An optional wallet id; none stands for the older single wallet.
using WalletId = std::optional<QString>;

class DeskStore {
  public:
    explicit DeskStore(SecretStorePtr store) : store_(std::move(store)) {}

    static QString walletKey(const QString& network);
    static QString walletMetaKey(const QString& network, const QString& id);
    static QString favouritesKeyOf(const WalletId& id);
    static QString torKeyOf(const WalletId& id);
    static QString outputsKeyOf(const WalletId& id);
    static QString autostartKeyOf(const WalletId& id);
    static QString httpKeyOf(const QString& id);
    /// The key form a registry id takes: an id beginning "legacy-" is the older single wallet.
    static WalletId keyIdOf(const std::optional<QString>& registryId);

    /// None when absent or not JSON (the latter with a warning naming the key).
    QCoro::Task<SecretResult<std::optional<StoredJson>>> readJson(QString key);
    QCoro::Task<SecretResult<void>> writeJson(QString key, nlohmann::ordered_json value);
    QCoro::Task<SecretResult<void>> remove(QString key);

    QCoro::Task<SecretResult<DeskSettings>> settings();
    /// Keeps the stored public mode and port, and seen flags that are already true.
    QCoro::Task<SecretResult<void>> saveSettings(DeskSettings settings);
    /// The run started without reading the stored settings (it shows the
    /// defaults): a save would put them over the stored ones, so it is refused.
    void settingsNotReadAtStart() { settingsUnread_ = true; }
    QCoro::Task<SecretResult<void>> saveTourSeen();
    QCoro::Task<SecretResult<void>> saveImportWarningSeen();
    /// Writes "desk.prefs", keeping the stored "httpAutostart" of the older single wallet.
    QCoro::Task<SecretResult<void>> savePrefs(nlohmann::ordered_json map);

    QCoro::Task<SecretResult<std::optional<bool>>> torSwitch();
    QCoro::Task<SecretResult<void>> saveTorSwitch(bool on);
    QCoro::Task<SecretResult<bool>> torOn(WalletId id);
    QCoro::Task<SecretResult<void>> saveTorOn(WalletId id, bool on);
    QCoro::Task<SecretResult<OutputPrefs>> outputPrefs(WalletId id);
    QCoro::Task<SecretResult<void>> saveOutputPrefs(WalletId id, OutputPrefs prefs);
    QCoro::Task<SecretResult<HttpPrefs>> httpPrefs(WalletId id);
    QCoro::Task<SecretResult<void>> saveHttpPrefs(WalletId id, HttpPrefs prefs);
    /// Migrates from the older keys on first read and writes the result.
    QCoro::Task<SecretResult<AutostartPrefs>> autostart(WalletId id);
    QCoro::Task<SecretResult<void>> saveAutostart(WalletId id, AutostartPrefs prefs);

    const SecretStorePtr& secretStore() const { return store_; }

  private:
    bool settingsUnread_{false};
    /// The document in stored order; not an object reads as an empty one.
    QCoro::Task<SecretResult<StoredObject>> readObject(QString key);
    QCoro::Task<SecretResult<void>> saveFlag(const char* name);
    SecretStorePtr store_;
};

/// What start-up reads before the first frame.
struct DeskBoot {
    DeskSettings settings;
    std::optional<nlohmann::json> prefs;
    bool operator==(const DeskBoot&) const = delete;

    static QCoro::Task<SecretResult<DeskBoot>> load(DeskStore& store);
};

}  // namespace korvo::app::desk
