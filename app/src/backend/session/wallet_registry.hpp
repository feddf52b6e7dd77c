/*
 * Declares the wallet list kept in memory, the operations that change it, and the value and error
 * types passed between them. Reads such as list() answer at once, while changes are coroutines
 * whose outcome is a RegistryResult, so a refusal arrives as a value to check. The clock and the
 * random source are passed in, so times and ids need not come from the system. Removing a wallet
 * also takes the wallet service, whose failure travels inside the RegistryError.
 */
#pragma once
// The list of wallets kept on this computer: `wallets.json` in the data
// folder, and one folder per wallet under "wallets/".
#include <QDateTime>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "records/models.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::core {

// A forward declaration is enough, because remove() only takes the service by reference.
class WalletService;

enum class WalletChain { mainnet, zevadev, usernet };
QString walletChainName(WalletChain c);
std::optional<WalletChain> walletChainOf(const QString& name);

struct WalletEntry {
    QString id;
    QString label;
    WalletChain chain{WalletChain::mainnet};
    QString dataDir;
    QDateTime createdAt;
    std::optional<QDateTime> lastOpenedAt;
    std::optional<QString> phraseFingerprint;
    std::optional<QString> walletFingerprint;

    bool isLegacy() const { return id.startsWith(QStringLiteral("legacy-")); }
    // A legacy entry reports no id, so a config filled from this value makes the wallet service
    // look for secrets under the folder's prefix. With id "legacy-x" the result is empty; with id
    // "ab12" it is "ab12".
    std::optional<QString> walletId() const { return isLegacy() ? std::nullopt : std::optional<QString>(id); }
    static std::optional<WalletEntry> tryParse(const nlohmann::ordered_json& value);
    nlohmann::ordered_json toJson() const;
    // Compares all the fields, so two entries with the same id differ once lastOpenedAt or a
    // fingerprint differs.
    bool operator==(const WalletEntry&) const = default;
};

struct RegistryError {
    /// `nameMarks`, `nameLength`: a wallet name refused for its characters or its length.
    enum class Kind { registry, notListed, newerVersion, unsafePath, fileSystem, service, nameMarks, nameLength };
    Kind kind{Kind::registry};
    QString message;
    std::optional<AppError> cause;  ///< the wallet service's failure (delete)
    /// "WalletRegistryException: " and the message.
    QString text() const { return QStringLiteral("WalletRegistryException: ") + message; }
};
template <typename T>
using RegistryResult = std::expected<T, RegistryError>;

/// "2025-03-01T10:20:30.123Z".
QString registryTime(const QDateTime& t);

class WalletRegistry {
  public:
    using Clock = std::function<QDateTime()>;
    using Random = std::function<QByteArray(int)>;
    explicit WalletRegistry(const QString& root, Clock clock = {}, Random random = {});

    static QString normaliseRoot(const QString& root);
    static QString walletDirOf(const QString& root, WalletChain chain, const QString& id);
    static QString firstWalletDir(const QString& root, WalletChain chain);
    static QString rootOf(const QString& walletDir);

    const QString& root() const noexcept { return root_; }
    QString filePath() const { return root_ + QStringLiteral("/wallets.json"); }
    // Returns a copy: it doesn't follow later changes, and iterators from two calls must not be
    // mixed.
    std::vector<WalletEntry> list() const { return entries_; }
    std::optional<WalletEntry> byId(const QString& id) const;
    std::optional<QString> lastUsedId() const;

    // The coroutines take their arguments by value, since a reference to a caller's temporary
    // could dangle once the task suspends.
    QCoro::Task<RegistryResult<void>> load(std::set<WalletChain> unlisted = {});
    QCoro::Task<RegistryResult<WalletEntry>> add(std::optional<QString> label = {});
    QCoro::Task<RegistryResult<WalletEntry>> rename(QString id, QString label);
    QCoro::Task<RegistryResult<WalletEntry>> markOpened(QString id);
    QCoro::Task<RegistryResult<void>> setLastUsed(QString id);
    QCoro::Task<RegistryResult<WalletEntry>> setWalletFingerprint(QString id, QString value);
    QCoro::Task<RegistryResult<WalletEntry>> setPhraseFingerprint(QString id, QString value);
    QCoro::Task<RegistryResult<void>> forget(QString id);
    // The service is held by reference, so it must outlive the task.
    QCoro::Task<RegistryResult<void>> remove(QString id, WalletConfig config, WalletService& service);
    QCoro::Task<RegistryResult<WalletEntry>> restore(WalletEntry entry);
    QCoro::Task<RegistryResult<std::vector<WalletEntry>>> rescan();
    // The probe is itself a coroutine, so the answer for a folder may come after a suspension.
    QCoro::Task<RegistryResult<std::optional<WalletEntry>>> adoptLegacy(
        std::function<QCoro::Task<bool>(QString)> exists);

    /// The label after the rules: trimmed, 1 to 32 code points, no control or direction marks.
    static RegistryResult<QString> checkLabel(const QString& label);

  private:
    RegistryResult<void> writable() const;
    RegistryResult<void> save(const std::vector<WalletEntry>& entries, const std::optional<QString>& lastUsed);
    // A vector iterator dies when its vector is reassigned or grows, so use it before the entries
    // change and don't hold it across a co_await.
    RegistryResult<std::vector<WalletEntry>::const_iterator> find(const QString& id) const;
    QString defaultLabel(const std::vector<WalletEntry>& also = {}) const;
    std::vector<WalletEntry> scan(const std::vector<WalletEntry>& already) const;
    std::optional<WalletEntry> legacyEntry(WalletChain chain, bool exists,
                                           const std::vector<WalletEntry>& listed) const;
    RegistryResult<void> rebuild(const std::set<WalletChain>& unlisted);
    QString newId() const;
    // The key contains the root, so registries on the same root share one key and those on
    // different roots don't.
    QString turnKey() const { return QStringLiteral("wallets.json:") + root_; }

    QString root_;
    Clock clock_;
    Random random_;
    std::vector<WalletEntry> entries_;
    // Raw JSON values rather than parsed entries; ordered_json keeps their keys in the order they
    // were read.
    std::vector<nlohmann::ordered_json> kept_;
    std::optional<std::int64_t> newerVersion_;
    std::optional<QString> lastUsed_;
};

}  // namespace korvo::app::core
