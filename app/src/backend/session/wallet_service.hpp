#pragma once
// The application's one entry to wallets that are not open yet: it owns the
// core runtime, builds each wallet's core configuration and secret-store
// slice, and opens, creates, deletes and password-resets wallets.
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "bridge/call.hpp"
#include "records/models.hpp"
#include "records/wallet_error.hpp"
#include "secrets/secret_store.hpp"
#include "session/contact_store.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::core {

class ContactStore;
class KorvoWalletSession;
using SessionPtr = bridge::Shared<KorvoWalletSession>;

class WalletService {
  public:
    virtual ~WalletService() = default;
    virtual QCoro::Task<AppResult<SessionPtr>> open(WalletConfig config, QString password) = 0;
    virtual QCoro::Task<AppResult<SessionPtr>> create(WalletConfig config, QString password,
                                                      std::optional<QString> mnemonic = {}) = 0;
    virtual QCoro::Task<AppResult<void>> deleteWallet(WalletConfig config) = 0;
    virtual QCoro::Task<AppResult<void>> resetPassword(WalletConfig config, QString mnemonic, QString newPassword) = 0;
    virtual QCoro::Task<AppResult<bool>> walletExists(WalletConfig config) = 0;
};

class KorvoWalletService : public WalletService {
  public:
    /// The folder of the files every wallet shares (the application data folder).
    using RegistryRoot = std::function<QCoro::Task<QString>()>;
    /// `store` is the application's secret store, shared by every wallet;
    /// `registryRoot` gives the data folder (`appDataDirectory` when not given).
    explicit KorvoWalletService(SecretStorePtr store, RegistryRoot registryRoot = {});

    static inline const QString storePrefixKey = QStringLiteral("korvo:mainnet:storePrefix");
    /// The node URL the core is given for a node on the local network (the
    /// loopback relay of a plain-HTTP node once it exists); unchanged by default.
    static inline std::function<QCoro::Task<QString>(QString)> lanNodeUrl;

    QCoro::Task<AppResult<SessionPtr>> open(WalletConfig config, QString password) override;
    QCoro::Task<AppResult<SessionPtr>> create(WalletConfig config, QString password,
                                              std::optional<QString> mnemonic = {}) override;
    QCoro::Task<AppResult<SessionPtr>> importWalletSeed(WalletConfig config, QString password, QString seedText,
                                                        QString seedPassword);
    QCoro::Task<AppResult<void>> deleteWallet(WalletConfig config) override;
    QCoro::Task<AppResult<void>> resetPassword(WalletConfig config, QString mnemonic, QString newPassword) override;
    QCoro::Task<AppResult<bool>> walletExists(WalletConfig config) override;
    AppResult<QString> walletFingerprint(const QString& mnemonic);
    QCoro::Task<AppResult<NodeTip>> nodeTip(WalletConfig config);
    QCoro::Task<AppResult<SlateInfo>> inspectSlate(QString slate);
    bool validateMuraboxAddress(const QString& address);
    /// The same check for the other chain (zevadev): tells an address of the
    /// wrong network from a wrong address.
    bool muraboxAddressOtherChain(const QString& address);

    /// The core configuration of a wallet folder: its "korvo" folder (made
    /// owner-only) for `inner`, else the folder itself.
    static QCoro::Task<AppResult<korvo::bridge::WalletConfig>> korvoConfig(WalletConfig config, bool inner = true);
    static korvo::bridge::NetTuning netTuningOf(const settings::AppConfig& config);
    /// The secret-store prefix of a wallet (see the prefix rules in docs/decisions.md).
    QCoro::Task<AppResult<QString>> storePrefix(WalletConfig config, bool creating);

    /// The address book every wallet shares, in the registry root; none,
    /// with a warning, when it cannot be opened (a session then keeps its
    /// contacts in the wallet's history file).
    QCoro::Task<ContactStore*> sharedContacts();
    /// The same book, or why it could not be opened.
    QCoro::Task<ContactResult<OpenedContacts>> openSharedContacts();

    /// The process's core runtime, made on first use.
    AppResult<bridge::RuntimeRef> runtime();

  private:
    /// What every operation on one wallet's folder needs first.
    struct Prepared {
        bridge::RuntimeRef runtime;
        korvo::bridge::WalletConfig config;
        bridge::StoreRef store;
    };
    QCoro::Task<AppResult<Prepared>> prepare(WalletConfig config, bool creating);
    QCoro::Task<AppResult<bridge::StoreRef>> storeFor(WalletConfig config, bool creating);
    QCoro::Task<AppResult<bool>> existsUnder(bridge::RuntimeRef rt, QString prefix);
    QCoro::Task<AppResult<SessionPtr>> session(bridge::WalletRef wallet, WalletConfig config);

    SecretStorePtr store_;
    RegistryRoot registryRoot_;
    std::optional<QString> pinnedPrefix_;
};

/// "korvo:mainnet:id-<id>:".
QString idPrefix(const QString& id);
/// "korvo:mainnet:<folder>:".
QString folderPrefix(const QString& folder);
/// A relay address completed with the default relay when it is a bare key.
QString korvoMuraboxAddress(const QString& address);

}  // namespace korvo::app::core
