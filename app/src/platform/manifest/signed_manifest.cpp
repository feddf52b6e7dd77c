/*
 * Checks a signed envelope in stages: size, shape and type, then the signature, then the payload's
 * content, then expiry and rollback. openEnvelope and findSigner come before the payload's JSON is
 * read, so content without a valid signature is not parsed by verifyManifest. finishVerify comes
 * last and builds the ManifestState that later manifests are compared with. Envelope and payload
 * both pass through strictDecode, while Keyring::parse repeats its checks to give each failure its
 * own message. Rule violations come back as values: none, a PayloadFault or a RejectReason.
 */
#include "manifest/signed_manifest.hpp"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <memory>
#include <set>

#include <openssl/evp.h>

#include "text/json_nesting.hpp"

namespace korvo::app::platform {
namespace {

using Json = nlohmann::json;

// Counted in UTF-8 bytes over the whole envelope text; exactly 65536 still passes.
constexpr qsizetype kEnvelopeLimit = 65536;
constexpr std::int64_t kMaxSerial = 9007199254740991;  // 2^53 - 1
// In seconds, to match what secsTo returns: 400 * 86400.
constexpr std::int64_t kMaxLifetime = 34560000;        // 400 days

bool matches(const char* pattern, const QString& text) {
    return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

// The value must be a string, as get throws on another type; callers test with is_string or isText
// first.
QString q(const Json& j) { return QString::fromStdString(j.get<std::string>()); }

bool isText(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string();
}

/// One pass over valid JSON text: is any member name given twice in one object?
bool hasDuplicateKeys(const std::string& text) {
    // One entry per open container: the names seen so far for an object, none for an array. A set
    // per level lets {"a":{"a":1}} pass while {"a":1,"a":2} is caught.
    std::vector<std::optional<std::set<std::string>>> stack;
    // True only where a string would be a member name, that is after an opening brace or after a
    // comma directly inside an object. String values are thus told from names without tracking
    // colons.
    bool nameNext = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            stack.emplace_back(std::set<std::string>{});
            nameNext = true;
        } else if (c == '[') {
            stack.emplace_back(std::nullopt);
            nameNext = false;
        } else if (c == '}' || c == ']') {
            if (!stack.empty()) stack.pop_back();
            nameNext = false;
        } else if (c == ',') {
            nameNext = !stack.empty() && stack.back().has_value();
        } else if (c == '"') {
            const std::size_t start = i;
            // Moves to the closing quote. A backslash takes the next character with it, so an
            // escaped quote does not end the string, and brackets or commas inside strings are not
            // taken for structure.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
            if (nameNext && !stack.empty() && stack.back()) {
                // Never throws: a name that does not read counts as a repeat, so the text is refused.
                const Json name = Json::parse(text.substr(start, i - start + 1), nullptr, false);
                if (!name.is_string() || !stack.back()->insert(name.get<std::string>()).second) return true;
            }
            nameNext = false;
        }
    }
    return false;
}

std::optional<std::int64_t> integerIn(const Json& v, std::int64_t min, std::int64_t max) {
    // A number written with a fraction or exponent, such as 5.0, is held as floating point and
    // refused here.
    if (!v.is_number_integer()) return std::nullopt;
    // Compared as unsigned first, because a value above the signed range would wrap in the
    // conversion below: 18446744073709551615 would turn into -1. The cast requires `max` not to be
    // negative.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) return std::nullopt;
    const std::int64_t n = v.get<std::int64_t>();
    if (n < min || n > max) return std::nullopt;
    return n;
}

bool verifyEd25519(const QByteArray& key, const QByteArray& message, const QByteArray& signature) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                    static_cast<size_t>(key.size())),
        EVP_PKEY_free);
    // A key of the wrong length gives no key object, so it counts as a failed verification.
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL also wants the whole
    // message in one EVP_DigestVerify call for it.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a valid signature. Other results cover both a mismatch and an error, and errors
    // may be negative, so a plain truth test would accept them.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}

}  // namespace

QString rejectReasonName(RejectReason r) {
    switch (r) {
        case RejectReason::tooLarge: return QStringLiteral("tooLarge");
        case RejectReason::malformed: return QStringLiteral("malformed");
        case RejectReason::wrongType: return QStringLiteral("wrongType");
        case RejectReason::unknownKey: return QStringLiteral("unknownKey");
        case RejectReason::badSignature: return QStringLiteral("badSignature");
        case RejectReason::unsupportedSchema: return QStringLiteral("unsupportedSchema");
        case RejectReason::expired: return QStringLiteral("expired");
        case RejectReason::rollback: return QStringLiteral("rollback");
    }
    // Reached only by a value outside the enumeration, since every reason has a case above.
    return {};
}

// Builds the exact bytes that are signed. Each length stands before its field, so bytes cannot
// move between type and payload unnoticed: type "ab" with payload "xyz" gives "DSSEv1 2 ab 3 xyz".
// Lengths count bytes, which is why the type is converted to UTF-8 first.
QByteArray pae(const QString& payloadType, const QByteArray& payload) {
    const QByteArray type = payloadType.toUtf8();
    return QByteArrayLiteral("DSSEv1 ") + QByteArray::number(type.size()) + ' ' + type + ' ' +
           QByteArray::number(payload.size()) + ' ' + payload;
}

std::optional<QByteArray> strictBase64(const QString& text) {
    if (text.size() % 4 != 0 || !matches("^[A-Za-z0-9+/]*={0,2}$", text)) return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Encoding the result again must give the same text, so each byte string has one accepted
    // spelling. "QR==" stands for the byte 0x41, whose regular form is "QQ==", and is refused.
    if (decoded.decoded.toBase64() != ascii) return std::nullopt;
    return decoded.decoded;
}

QString hexOf(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }

std::optional<Json> strictDecode(const std::string& text) {
    // The JSON reader stops at a NUL byte and would take what precedes it.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    // Signed or not, a text nesting deeper than any manifest is refused
    // before a tree is built of it (the library's trees recurse).
    if (text::jsonTooDeepAt(text)) return std::nullopt;
    Json j = Json::parse(text, nullptr, false);
    // The duplicate scan runs second because it relies on valid JSON. It is needed because the
    // parser quietly keeps a single value for a repeated name.
    if (j.is_discarded() || hasDuplicateKeys(text)) return std::nullopt;
    return j;
}

std::expected<Json, PayloadFault> decodeRoot(const QByteArray& payload) {
    // Tested on the raw bytes, since the decoder drops a leading byte-order mark and it could not
    // be seen afterwards.
    if (payload.startsWith("\xEF\xBB\xBF")) return std::unexpected(PayloadFault{});
    // Stateless makes a sequence cut off at the end an error, instead of holding it back for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(payload);
    if (utf8.hasError()) return std::unexpected(PayloadFault{});
    auto root = strictDecode(text.toStdString());
    if (!root || !root->is_object()) return std::unexpected(PayloadFault{});
    auto schema = root->find("schema");
    if (schema == root->end() || !schema->is_number_integer()) return std::unexpected(PayloadFault{});
    // An integer other than 1 sets the flag that verifyManifest reports as unsupportedSchema; a
    // missing or non-integer schema was refused above as malformed. Testing for unsigned first
    // keeps a negative number from being read as a large positive one.
    if (!(schema->is_number_unsigned() && schema->get<std::uint64_t>() == 1))
        return std::unexpected(PayloadFault{true});
    return *root;
}

std::optional<QDateTime> parseTimestamp(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    static const QRegularExpression ts(QStringLiteral(
        "^([0-9]{4})-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])T([01][0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9])Z$"));
    const auto m = ts.match(q(value));
    if (!m.hasMatch()) return std::nullopt;
    const int year = m.captured(1).toInt();
    if (year == 0) return std::nullopt;
    const QDate date(year, m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern allows day 31 in every month; this refuses dates that do not exist, such as
    // February 30.
    if (!date.isValid()) return std::nullopt;
    return QDateTime(date, QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()), Qt::UTC);
}

std::expected<ManifestHeader, PayloadFault> readHeader(const Json& root) {
    auto serialIt = root.find("serial");
    if (serialIt == root.end()) return std::unexpected(PayloadFault{});
    auto serial = integerIn(*serialIt, 1, kMaxSerial);
    auto issued = root.contains("issued_at") ? parseTimestamp(root.at("issued_at")) : std::nullopt;
    auto expires = root.contains("expires_at") ? parseTimestamp(root.at("expires_at")) : std::nullopt;
    // Each field that is absent, of the wrong type or out of range has become none by now, so one
    // test covers them all.
    if (!serial || !issued || !expires) return std::unexpected(PayloadFault{});
    const qint64 lifetime = issued->secsTo(*expires);
    // The expiry must be later than the issue time: equal times give 0 and fail. A lifetime of
    // exactly 34560000 seconds passes and one second more does not.
    if (lifetime <= 0 || lifetime > kMaxLifetime) return std::unexpected(PayloadFault{});
    return ManifestHeader{*expires, *issued, *serial};
}

std::expected<std::vector<QString>, PayloadFault> readRevokedKeys(const Json& root) {
    std::vector<QString> out;
    auto it = root.find("revoked_keys");
    // Leaving the member out means nothing is revoked and is no fault. Ids are checked for form
    // only; finishVerify decides which of them take effect.
    if (it == root.end()) return out;
    if (!it->is_array() || it->size() > 16) return std::unexpected(PayloadFault{});
    for (const Json& id : *it) {
        if (!id.is_string() || !matches("^[0-9a-f]{16}$", q(id))) return std::unexpected(PayloadFault{});
        out.push_back(q(id));
    }
    return out;
}

// The host must be in lower case, and anything after it has to start with a slash, so a query
// straight after the host is refused. The path takes printable ASCII without spaces.
bool isManifestUrl(const Json& value) {
    return value.is_string() && q(value).size() <= 512 &&
           matches("^https://[a-z0-9.-]+(:[0-9]{1,5})?(/[\\x21-\\x7e]*)?$", q(value));
}

// Three dotted numbers are required: "1.2.3" passes, "1.2" and "1.2.3-beta" do not.
bool isManifestVersion(const Json& value) {
    return value.is_string() && matches("^[0-9]+\\.[0-9]+\\.[0-9]+$", q(value));
}

// One bad entry fails the whole keyring, so a Keyring that comes back holds 1 to 16 keys with
// distinct ids and distinct ranks. findSigner and finishVerify rely on this.
std::expected<Keyring, QString> Keyring::parse(const QString& text) {
    const std::string utf8 = text.toStdString();
    if (text::jsonTooDeepAt(utf8)) return std::unexpected(QStringLiteral("keyring: not JSON"));
    const Json j = Json::parse(utf8, nullptr, false);
    if (j.is_discarded() || utf8.find('\0') != std::string::npos)
        return std::unexpected(QStringLiteral("keyring: not JSON"));
    if (hasDuplicateKeys(utf8)) return std::unexpected(QStringLiteral("keyring: duplicate key"));
    if (!j.is_object()) return std::unexpected(QStringLiteral("keyring: not an object"));
    auto keys = j.find("keys");
    if (keys == j.end() || !keys->is_array() || keys->empty() || keys->size() > 16)
        return std::unexpected(QStringLiteral("keyring: keys must hold 1 to 16 entries"));
    Keyring ring;
    QSet<std::int64_t> ranks;
    for (const Json& e : *keys) {
        if (!e.is_object()) return std::unexpected(QStringLiteral("keyring: entry not an object"));
        if (!isText(e, "keyid") || !matches("^[0-9a-f]{16}$", q(e.at("keyid"))))
            return std::unexpected(QStringLiteral("keyring: bad keyid"));
        auto rank = e.contains("rank") ? integerIn(e.at("rank"), 1, INT64_MAX) : std::nullopt;
        if (!rank) return std::unexpected(QStringLiteral("keyring: bad rank"));
        if (!isText(e, "public_key")) return std::unexpected(QStringLiteral("keyring: bad public_key"));
        if (!isText(e, "label") || !matches("^[a-z0-9][a-z0-9-]{0,31}$", q(e.at("label"))))
            return std::unexpected(QStringLiteral("keyring: bad label"));
        auto key = strictBase64(q(e.at("public_key")));
        if (!key || key->size() != 32) return std::unexpected(QStringLiteral("keyring: public_key must be 32 bytes"));
        const QString keyid = q(e.at("keyid"));
        // A key id is the first 16 hex digits of the SHA-256 of the raw public key, so an id
        // cannot be listed with a different key.
        if (hexOf(QCryptographicHash::hash(*key, QCryptographicHash::Sha256)).left(16) != keyid)
            return std::unexpected(QStringLiteral("keyring: keyid ") + keyid +
                                   QStringLiteral(" does not match its public key"));
        if (ring.byKeyid(keyid)) return std::unexpected(QStringLiteral("keyring: duplicate keyid ") + keyid);
        // Ranks decide which signer is chosen and which keys it may revoke, so two equal ranks
        // would leave that undecided.
        if (ranks.contains(*rank))
            return std::unexpected(QStringLiteral("keyring: duplicate rank ") + QString::number(*rank));
        ranks.insert(*rank);
        ring.keys_.push_back(TesselKey{keyid, *rank, *key});
    }
    return ring;
}

// The pointer leads into this keyring's own list and is valid only while the keyring lives and its
// list stays unchanged.
const TesselKey* Keyring::byKeyid(const QString& keyid) const {
    for (const TesselKey& k : keys_) {
        if (k.keyid == keyid) return &k;
    }
    return nullptr;
}

nlohmann::ordered_json ManifestState::toJson() const {
    QStringList ids(revoked.begin(), revoked.end());
    // A QSet has no fixed order; sorting makes equal states give the same JSON.
    ids.sort();
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["serial"] = serial;
    j["keyid"] = keyid.toStdString();
    j["digest"] = digest.toStdString();
    j["revoked"] = nlohmann::ordered_json::array();
    for (const QString& id : ids) j["revoked"].push_back(id.toStdString());
    return j;
}

std::optional<ManifestState> ManifestState::fromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto serial = j.contains("serial") ? integerIn(j.at("serial"), 1, kMaxSerial) : std::nullopt;
    if (!serial || !isText(j, "keyid") || !isText(j, "digest")) return std::nullopt;
    ManifestState s{*serial, q(j.at("keyid")), q(j.at("digest")), {}};
    if (!matches("^[0-9a-f]{16}$", s.keyid) || !matches("^[0-9a-f]{64}$", s.digest)) return std::nullopt;
    auto revoked = j.find("revoked");
    // Unlike in a manifest, the list is required here, though it may be empty; toJson always
    // writes it. Any bad field discards the whole state.
    if (revoked == j.end() || !revoked->is_array()) return std::nullopt;
    for (const Json& id : *revoked) {
        if (!id.is_string() || !matches("^[0-9a-f]{16}$", q(id))) return std::nullopt;
        s.revoked.insert(q(id));
    }
    return s;
}

std::optional<Envelope> parseEnvelope(const QString& text) {
    auto j = strictDecode(text.toStdString());
    if (!j || !j->is_object() || !isText(*j, "payloadType") || !isText(*j, "payload")) return std::nullopt;
    auto sigs = j->find("signatures");
    if (sigs == j->end() || !sigs->is_array() || sigs->empty() || sigs->size() > 8) return std::nullopt;
    auto payload = strictBase64(q(j->at("payload")));
    if (!payload) return std::nullopt;
    Envelope env{q(j->at("payloadType")), *payload, {}};
    for (const Json& s : *sigs) {
        // One malformed signature refuses the envelope, even if another would verify. A key id
        // that is merely unknown is no fault here and is left to findSigner.
        if (!s.is_object() || !isText(s, "keyid") || !isText(s, "sig")) return std::nullopt;
        auto sig = strictBase64(q(s.at("sig")));
        // An Ed25519 signature is always 64 bytes long.
        if (!sig || sig->size() != 64) return std::nullopt;
        env.signatures.emplace_back(q(s.at("keyid")), *sig);
    }
    return env;
}

std::variant<TesselKey, RejectReason> findSigner(const Envelope& env, const Keyring& keyring,
                                                 const QSet<QString>& revoked) {
    const QByteArray signedBytes = pae(env.payloadType, env.payload);
    const TesselKey* signer = nullptr;
    bool tried = false;
    for (const auto& [keyid, sig] : env.signatures) {
        const TesselKey* key = keyring.byKeyid(keyid);
        // Unknown and revoked keys are passed over before `tried` is set, so an envelope signed
        // only by such keys is reported as unknownKey, not badSignature.
        if (!key || revoked.contains(keyid)) continue;
        tried = true;
        if (!verifyEd25519(key->publicKey, signedBytes, sig)) continue;
        // The highest rank among the valid signatures wins, whatever their order: if keys of rank
        // 1 and 3 both signed, rank 3 is the signer. This widens what the payload may revoke.
        if (!signer || key->rank > signer->rank) signer = key;
    }
    if (signer) return *signer;
    return tried ? RejectReason::badSignature : RejectReason::unknownKey;
}

std::variant<Envelope, RejectReason> openEnvelope(const QString& envelopeText, const QString& expectedType) {
    // Measured before parsing, so an oversized text costs no decoding work.
    if (envelopeText.toUtf8().size() > kEnvelopeLimit) return RejectReason::tooLarge;
    auto env = parseEnvelope(envelopeText);
    if (!env) return RejectReason::malformed;
    if (env->payloadType != expectedType) return RejectReason::wrongType;
    return *env;
}

std::variant<ManifestState, RejectReason> finishVerify(const Envelope& env, const Keyring& keyring,
                                                       const std::optional<ManifestState>& stored, const QDateTime& now,
                                                       const TesselKey& signer, QSet<QString> revoked,
                                                       std::int64_t serial, const QDateTime& expiresAt,
                                                       const std::vector<QString>& revokedByPayload) {
    // A manifest whose expiry equals the current time already counts as expired.
    if (!(expiresAt > now)) return RejectReason::expired;
    for (const QString& id : revokedByPayload) {
        const TesselKey* k = keyring.byKeyid(id);
        // A signer can revoke only keys ranked below its own: rank 2 can revoke rank 1, but not
        // itself or rank 3. Other ids in the list are ignored without failing the manifest.
        if (k && k->rank < signer.rank) revoked.insert(id);
    }
    const QString digest = hexOf(QCryptographicHash::hash(env.payload, QCryptographicHash::Sha256));
    ManifestState next{serial, signer.keyid, digest, revoked};
    // The stored state guards against rollback only while its key is in the keyring and not
    // revoked, so the loop above must run first. If the key behind stored serial 50 is revoked by
    // this payload, serial 3 from a higher key is accepted and numbering starts again from there.
    const bool binds = stored && keyring.byKeyid(stored->keyid) && !revoked.contains(stored->keyid);
    if (binds) {
        if (serial < stored->serial) return RejectReason::rollback;
        if (serial == stored->serial) {
            // The same serial is accepted again only for the identical payload, so two different
            // manifests cannot share a number.
            if (digest != stored->digest) return RejectReason::rollback;
            next.serial = stored->serial;
            // For the same payload seen again, the key id already on record is kept even if
            // another key signed this envelope. The revoked set in `next` still includes what was
            // added above.
            next.keyid = stored->keyid;
            next.digest = stored->digest;
        }
    }
    return next;
}

}  // namespace korvo::app::platform
