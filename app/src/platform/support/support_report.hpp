#pragma once
// A problem report: the user's description and contact, facts about the
// application and the cleaned log, as plain text for the preview and as a
// sealed bundle that only the support service can open.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <utility>
#include <vector>

#include "support/support_clean.hpp"

namespace korvo::app::platform {

struct SupportFile {
    QString name;
    QString text;
    bool cut{false};
    qint64 bytes() const { return text.toUtf8().size(); }
};

struct FeedbackDetails {
    QString version;
    QString platform;
    QString network;
    QString node;
    QString relay;
    QString sync;
    QString logLevel;
};

struct SupportReport {
    QDateTime created;
    QString description;
    QString contact;
    std::vector<std::pair<QString, QString>> app;
    std::vector<SupportFile> files;

    /// The JSON form ("v", "created", "app", "description", "contact", "files", "dropped").
    QByteArray toJson(const QStringList& dropped = {}) const;
    /// The plain-text form for the preview and the saved file.
    QString text() const;
};

/// The key the bundle is sealed to (32 bytes of X25519, Base64) and the
/// 19-byte label both sides derive with.
struct SupportSealKey {
    QByteArray publicKeyBase64;
    QByteArray label;
};

struct SupportError {
    enum class Kind { state, argument };
    Kind kind{Kind::state};
    QString message;
};

inline constexpr qint64 kTailBytes = 262144;
inline constexpr qint64 kBundleLimit = 2097152;

/// The attached log: the last 262,144 bytes from a line start, marked when cut.
SupportFile tailFile(const QString& text);

std::expected<SupportReport, SupportError> buildFeedbackReport(const QDateTime& created, const CleanContext& context,
                                                               const FeedbackDetails& details, const QString& contact,
                                                               const std::optional<QString>& log,
                                                               const QString& description);

/// Seals the report; drops attached files from the end until the bundle fits.
std::expected<QByteArray, SupportError> buildSupportBundle(const SupportReport& report, const SupportSealKey& key);
/// Seals plain bytes: gzip is the caller's; X25519, HKDF-SHA256, AES-256-GCM.
std::expected<QByteArray, SupportError> sealSupport(const QByteArray& plain, const SupportSealKey& key);
/// The first 8 bytes of SHA-256 over the key.
QByteArray supportKeyIdOf(const QByteArray& publicKey);
/// gzip at deflate level 6.
QByteArray gzip(const QByteArray& bytes);

}  // namespace korvo::app::platform
