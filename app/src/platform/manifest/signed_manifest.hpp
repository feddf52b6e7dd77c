#pragma once
// Verification of the maker's signed manifests: the signed envelope, the
// bytes that are signed, the keyring, key choice and revocation, expiry, and
// the rollback guard kept between runs. Nothing from the network is trusted:
// an envelope is accepted only when a keyring key that is not revoked signed
// exactly its payload, the payload has not expired, and it is not older than
// the manifest accepted before.
#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvo::app::platform {

struct TesselKey {
    QString keyid;
    std::int64_t rank{1};
    QByteArray publicKey;
};

class Keyring {
  public:
    /// Fails with the keyring's format message ("keyring: bad rank", ...).
    static std::expected<Keyring, QString> parse(const QString& text);
    const std::vector<TesselKey>& keys() const { return keys_; }
    const TesselKey* byKeyid(const QString& keyid) const;

  private:
    std::vector<TesselKey> keys_;
};

struct ManifestState {
    std::int64_t serial{1};
    QString keyid;
    QString digest;
    QSet<QString> revoked;
    nlohmann::ordered_json toJson() const;
    static std::optional<ManifestState> fromJson(const nlohmann::json& j);
    bool operator==(const ManifestState& o) const {
        return serial == o.serial && keyid == o.keyid && digest == o.digest && revoked == o.revoked;
    }
};

enum class RejectReason {
    tooLarge,
    malformed,
    wrongType,
    unknownKey,
    badSignature,
    unsupportedSchema,
    expired,
    rollback
};
QString rejectReasonName(RejectReason r);

/// What a payload parser gives: the serial, expiry and the key ids it revokes.
template <class T>
struct ParsedPayload {
    T value;
    std::int64_t serial{1};
    QDateTime expiresAt;
    std::vector<QString> revokedKeys;
};

/// A payload that breaks a rule, or has a schema other than 1.
struct PayloadFault {
    bool unsupported{false};
};

template <class T>
struct Accepted {
    T payload;
    ManifestState state;
};

template <class T>
using VerifyResult = std::variant<Accepted<T>, RejectReason>;

// Pieces of the verification, shared by both manifests' parsers.
QByteArray pae(const QString& payloadType, const QByteArray& payload);
std::optional<QByteArray> strictBase64(const QString& text);
QString hexOf(const QByteArray& bytes);
/// JSON with no member name twice at any depth (names compared unescaped).
std::optional<nlohmann::json> strictDecode(const std::string& text);
/// Strict UTF-8 without a byte-order mark, strict JSON, an object with "schema" 1.
std::expected<nlohmann::json, PayloadFault> decodeRoot(const QByteArray& payload);
/// "YYYY-MM-DDTHH:MM:SSZ" of a real date, UTC.
std::optional<QDateTime> parseTimestamp(const nlohmann::json& value);
struct ManifestHeader {
    QDateTime expiresAt;
    QDateTime issuedAt;
    std::int64_t serial{1};
};
std::expected<ManifestHeader, PayloadFault> readHeader(const nlohmann::json& root);
std::expected<std::vector<QString>, PayloadFault> readRevokedKeys(const nlohmann::json& root);
bool isManifestUrl(const nlohmann::json& value);
bool isManifestVersion(const nlohmann::json& value);

struct Envelope {
    QString payloadType;
    QByteArray payload;
    std::vector<std::pair<QString, QByteArray>> signatures;
};
std::optional<Envelope> parseEnvelope(const QString& text);
/// The key that signed, or the reason none did.
std::variant<TesselKey, RejectReason> findSigner(const Envelope& envelope, const Keyring& keyring,
                                                 const QSet<QString>& revoked);

/// The steps common to both manifests; `parse` reads the payload.
template <class T>
VerifyResult<T> verifyManifest(
    const QString& envelopeText, const Keyring& keyring, const std::optional<ManifestState>& stored,
    const QDateTime& now, const QString& expectedType,
    const std::function<std::expected<ParsedPayload<T>, PayloadFault>(const QByteArray&)>& parse,
    const QSet<QString>& extraRevoked = {});

/// The non-template part of the verification after the payload was parsed.
std::variant<ManifestState, RejectReason> finishVerify(const Envelope& envelope, const Keyring& keyring,
                                                       const std::optional<ManifestState>& stored, const QDateTime& now,
                                                       const TesselKey& signer, QSet<QString> revoked,
                                                       std::int64_t serial, const QDateTime& expiresAt,
                                                       const std::vector<QString>& revokedByPayload);
std::variant<Envelope, RejectReason> openEnvelope(const QString& envelopeText, const QString& expectedType);

template <class T>
VerifyResult<T> verifyManifest(
    const QString& envelopeText, const Keyring& keyring, const std::optional<ManifestState>& stored,
    const QDateTime& now, const QString& expectedType,
    const std::function<std::expected<ParsedPayload<T>, PayloadFault>(const QByteArray&)>& parse,
    const QSet<QString>& extraRevoked) {
    try {
        auto opened = openEnvelope(envelopeText, expectedType);
        if (auto* r = std::get_if<RejectReason>(&opened)) return *r;
        const Envelope& env = std::get<Envelope>(opened);
        QSet<QString> revoked = extraRevoked;
        if (stored) revoked.unite(stored->revoked);
        auto signer = findSigner(env, keyring, revoked);
        if (auto* r = std::get_if<RejectReason>(&signer)) return *r;
        auto parsed = parse(env.payload);
        if (!parsed) return parsed.error().unsupported ? RejectReason::unsupportedSchema : RejectReason::malformed;
        auto state = finishVerify(env, keyring, stored, now, std::get<TesselKey>(signer), revoked, parsed->serial,
                                  parsed->expiresAt, parsed->revokedKeys);
        if (auto* r = std::get_if<RejectReason>(&state)) return *r;
        return Accepted<T>{std::move(parsed->value), std::get<ManifestState>(state)};
    } catch (...) {
        return RejectReason::malformed;
    }
}

}  // namespace korvo::app::platform
