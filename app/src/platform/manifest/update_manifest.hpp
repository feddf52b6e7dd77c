#pragma once
// The maker's signed wallet update manifest: the desktop release for this
// system with its page and download file. Files must lie directly under the
// configured download base, pages under a configured page prefix; Android
// packages and the "notor" section are checked in full and dropped.
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

#include "manifest/signed_manifest.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::platform {

inline const QString kWalletUpdateType = QStringLiteral("application/vnd.tessel.wallet-for-mura.update+json");

struct WalletDesktopFile {
    QUrl url;
    QString sha256;
    std::int64_t size{0};
};

struct WalletDesktopEntry {
    QString version;
    std::optional<QString> page;
    std::optional<WalletDesktopFile> file;
};

struct WalletDesktop {
    std::optional<WalletDesktopEntry> common;
    std::vector<std::pair<QString, WalletDesktopEntry>> bySystem;
    /// The "linux" entry when there is one, else the entry for every system.
    std::optional<WalletDesktopEntry> forSystem() const;
};

struct WalletUpdate {
    std::optional<WalletDesktop> desktop;
};

std::expected<ParsedPayload<WalletUpdate>, PayloadFault> parseWalletUpdate(const QByteArray& payload,
                                                                           const settings::AppConfig& config);
VerifyResult<WalletUpdate> verifyWalletUpdate(const QString& envelope, const Keyring& keyring, const QDateTime& now,
                                              const std::optional<ManifestState>& stored,
                                              const settings::AppConfig& config);

}  // namespace korvo::app::platform
