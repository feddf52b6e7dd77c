/*
 * Assembles a feedback report, renders it as JSON or readable text, and packs it into an encrypted
 * bundle. buildFeedbackReport cleans the description, platform, node, relay, sync state and log,
 * and the last five share one placeholder numbering so the app fields can be matched with log
 * lines. buildSupportBundle then turns the report into JSON, compresses it and seals it for the
 * holder of a public key, leaving out files from the end until the result fits. Errors come back
 * as SupportError values, and a failed cleaning step yields no report at all.
 */
#include "support/support_report.hpp"

#include <QCryptographicHash>

#include <memory>

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

namespace korvo::app::platform {
namespace {

using Json = nlohmann::ordered_json;

// Drops control characters but keeps tab, line feed and carriage return, so the result may still
// have several lines. The limit applies after trimming and counts UTF-16 units.
QString oneLine(const QString& text, qsizetype limit) {
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = (u <= 0x08) || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
        if (!control) out += c;
    }
    return out.trimmed().left(limit);
}

QString isoMillis(const QDateTime& t) {
    // The conversion to UTC is what makes the appended Z true.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::string u8(const QString& s) { return s.toStdString(); }

SupportError argument(const char* message) {
    return SupportError{SupportError::Kind::argument, QString::fromLatin1(message)};
}

// These deleters let unique_ptr own the OpenSSL objects, so each early return in sealSupport
// releases what was created up to then.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};

}  // namespace

QByteArray SupportReport::toJson(const QStringList& dropped) const {
    // The ordered JSON type writes keys in the order of insertion, so the order of these
    // assignments is the order in the output.
    Json j = Json::object();
    j["v"] = 1;
    j["created"] = u8(isoMillis(created));
    Json appMap = Json::object();
    for (const auto& [k, v] : app) appMap[u8(k)] = u8(v);
    j["app"] = appMap;
    j["description"] = u8(description);
    j["contact"] = u8(contact);
    Json files_ = Json::array();
    for (const SupportFile& f : files) {
        Json o = Json::object();
        o["name"] = u8(f.name);
        o["bytes"] = f.bytes();
        o["text"] = u8(f.text);
        o["cut"] = f.cut;
        files_.push_back(o);
    }
    j["files"] = files_;
    Json d = Json::array();
    // Names of files that buildSupportBundle had to leave out, so the reader of the report can
    // tell that they existed.
    for (const QString& name : dropped) d.push_back(u8(name));
    j["dropped"] = d;
    // Writes one compact line. The replace handler substitutes invalid UTF-8, where the default
    // would throw.
    const std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString SupportReport::text() const {
    QStringList lines;
    lines << QStringLiteral("Created: ") + isoMillis(created);
    lines << QStringLiteral("Contact: ") + (contact.isEmpty() ? QStringLiteral("none") : contact);
    lines << QString();
    for (const auto& [k, v] : app) lines << k + QStringLiteral(": ") + v;
    lines << QString() << QStringLiteral("Description:") << description;
    QString out = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (files.empty()) return out + QStringLiteral("\nLogs: none attached\n");
    for (const SupportFile& f : files) {
        out += QStringLiteral("\n== ") + f.name + QStringLiteral(" ==\n") + f.text;
        if (!f.text.endsWith(QLatin1Char('\n'))) out += QLatin1Char('\n');
    }
    return out;
}

SupportFile tailFile(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The limit counts UTF-8 bytes, not characters, so the text is measured after encoding.
    if (bytes.size() <= kTailBytes) return SupportFile{QStringLiteral("app/qvk.log"), text, false};
    QString kept = QString::fromUtf8(bytes.right(kTailBytes));
    const qsizetype nl = kept.indexOf(QLatin1Char('\n'));
    // The cut can fall inside a line, so the partial first line is dropped. If the only newline is
    // the very last character, dropping up to it would leave nothing, and the partial line is
    // kept.
    if (nl >= 0 && nl < kept.size() - 1) kept = kept.mid(nl + 1);
    while (kept.startsWith(QChar(0xFFFD))) kept.remove(0, 1);
    return SupportFile{QStringLiteral("app/qvk.log"),
                       QStringLiteral("[") + QChar(0x2026) + QStringLiteral(" earlier lines left out ") +
                           QChar(0x2026) + QStringLiteral("]\n") + kept,
                       true};
}

std::expected<SupportReport, SupportError> buildFeedbackReport(const QDateTime& created, const CleanContext& context,
                                                               const FeedbackDetails& details, const QString& contact,
                                                               const std::optional<QString>& log,
                                                               const QString& description) {
    CleanIds shared;
    auto fail = [](const settings::SettingsStateError& e) {
        return std::unexpected(SupportError{SupportError::Kind::state, e.message});
    };
    auto desc = cleanForReport(description.trimmed(), context);
    if (!desc) return fail(desc.error());
    SupportReport r;
    r.created = created;
    r.description = oneLine(*desc, 2000);
    // The contact does not go through cleanForReport, so it appears as typed apart from control
    // characters, outer spaces and length. The version, network and log level are also taken over
    // unchanged.
    r.contact = oneLine(contact.trimmed(), 100);
    auto platform = cleanForReport(details.platform, context, &shared);
    if (!platform) return fail(platform.error());
    r.app.emplace_back(QStringLiteral("version"), details.version);
    r.app.emplace_back(QStringLiteral("ui"), QStringLiteral("desktop"));
    r.app.emplace_back(QStringLiteral("platform"), *platform);
    // The network is listed only when it differs from mainnet, in whatever case that is written.
    if (details.network.toLower() != QLatin1String("mainnet"))
        r.app.emplace_back(QStringLiteral("network"), details.network);
    // The numbering follows the order of these calls: if the platform text held no host, an
    // unknown node becomes <host-1>, and log lines naming it show <host-1> too.
    auto node = cleanHost(details.node, shared);
    if (!node) return fail(node.error());
    r.app.emplace_back(QStringLiteral("node"), *node);
    auto relay = cleanHost(details.relay, shared);
    if (!relay) return fail(relay.error());
    r.app.emplace_back(QStringLiteral("murabox"), *relay);
    auto sync = cleanForReport(details.sync, context, &shared);
    if (!sync) return fail(sync.error());
    r.app.emplace_back(QStringLiteral("sync"), *sync);
    r.app.emplace_back(QStringLiteral("log level"), details.logLevel);
    if (log) {
        // The whole log is cleaned before tailFile cuts it. Cutting first could remove an opening
        // marker or a setting name that a cleaning rule needs to recognise the value behind it.
        auto cleaned = cleanForReport(*log, context, &shared);
        if (!cleaned) return fail(cleaned.error());
        r.files.push_back(tailFile(*cleaned));
    }
    return r;
}

// Compresses in a single call and returns an empty array on failure. Empty input still gives a
// valid, non-empty gzip stream.
QByteArray gzip(const QByteArray& bytes) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
    // format.
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // The bound is the worst case for this input, so one call with Z_FINISH has room to complete.
    // Any result other than Z_STREAM_END is treated as a failure.
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(bytes.size())) + 32), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const qsizetype produced = static_cast<qsizetype>(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return {};
    out.resize(produced);
    return out;
}

// Hashes the raw key bytes, not their base64 form; the first 8 bytes of the digest name the key in
// the sealed header.
QByteArray supportKeyIdOf(const QByteArray& publicKey) {
    return QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).left(8);
}

// Makes a one-time X25519 key pair, derives an AES-256 key from the shared secret and encrypts
// with GCM. The output is an 8-byte mark, 8-byte key id, 32-byte one-time public key, 12-byte
// nonce, the ciphertext and a 16-byte tag, so it is 76 bytes longer than the input. The holder of
// the matching private key can repeat the derivation from the header.
std::expected<QByteArray, SupportError> sealSupport(const QByteArray& plain, const SupportSealKey& key) {
    // Strict decoding gives an empty array for malformed base64, which the length check then
    // rejects.
    const QByteArray maker = QByteArray::fromBase64(key.publicKeyBase64, QByteArray::AbortOnBase64DecodingErrors);
    if (maker.size() != 32) return std::unexpected(argument("An X25519 public key is 32 bytes."));
    std::unique_ptr<EVP_PKEY, PkeyFree> peer(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(maker.constData()), 32));
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> gen(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!peer || !gen || EVP_PKEY_keygen_init(gen.get()) <= 0 || EVP_PKEY_keygen(gen.get(), &raw) <= 0)
        return std::unexpected(argument("Bad public key."));
    // Takes ownership of the raw pointer, which is set only once key generation has succeeded.
    std::unique_ptr<EVP_PKEY, PkeyFree> mine(raw);
    unsigned char pub[32];
    size_t publen = sizeof pub;
    EVP_PKEY_get_raw_public_key(mine.get(), pub, &publen);

    unsigned char shared[32];
    size_t sharedLen = sizeof shared;
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> derive(EVP_PKEY_CTX_new(mine.get(), nullptr));
    if (!derive || EVP_PKEY_derive_init(derive.get()) <= 0 || EVP_PKEY_derive_set_peer(derive.get(), peer.get()) <= 0 ||
        EVP_PKEY_derive(derive.get(), shared, &sharedLen) <= 0) {
        return std::unexpected(argument("Bad public key."));
    }
    // Certain low-order public keys lead to an all-zero secret whatever the private key is, so
    // such a result is refused.
    bool allZero = true;
    for (unsigned char b : shared) allZero = allZero && b == 0;
    if (allZero) return std::unexpected(argument("Bad public key."));

    // The salt is the one-time public key followed by the recipient's key, 64 bytes in all.
    // Opening needs the same order and the same label, or a different key comes out.
    QByteArray salt(reinterpret_cast<const char*>(pub), 32);
    salt += maker;
    unsigned char aesKey[32];
    size_t aesLen = sizeof aesKey;
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> hkdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    if (!hkdf || EVP_PKEY_derive_init(hkdf.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(hkdf.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_salt(hkdf.get(), reinterpret_cast<const unsigned char*>(salt.constData()), 64) <= 0 ||
        EVP_PKEY_CTX_set1_hkdf_key(hkdf.get(), shared, 32) <= 0 ||
        EVP_PKEY_CTX_add1_hkdf_info(hkdf.get(), reinterpret_cast<const unsigned char*>(key.label.constData()),
                                    static_cast<int>(key.label.size())) <= 0 ||
        EVP_PKEY_derive(hkdf.get(), aesKey, &aesLen) <= 0) {
        return std::unexpected(argument("Bad public key."));
    }
    OPENSSL_cleanse(shared, sizeof shared);

    unsigned char nonce[12];
    RAND_bytes(nonce, sizeof nonce);
    QByteArray out = QByteArrayLiteral("ZEDORED1");
    out += supportKeyIdOf(maker);
    out += QByteArray(reinterpret_cast<const char*>(pub), 32);
    out += QByteArray(reinterpret_cast<const char*>(nonce), 12);

    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> c(EVP_CIPHER_CTX_new());
    int len = 0;
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    unsigned char tag[16];
    // The order is fixed by GCM: key and nonce, then the header as authenticated data, then the
    // plaintext, and the tag only after the final step. The 60 is the header length, 8 + 8 + 32 +
    // 12, and must change with the layout; a header altered later fails the tag check.
    const bool ok =
        c && EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, aesKey, nonce) > 0 &&
        EVP_EncryptUpdate(c.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(out.constData()), 60) > 0 &&
        EVP_EncryptUpdate(c.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<int>(plain.size())) > 0 &&
        EVP_EncryptFinal_ex(c.get(), nullptr, &len) > 0 &&
        EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) > 0;
    // Wiped before the result is checked, so the key is cleared on success and on failure alike.
    OPENSSL_cleanse(aesKey, sizeof aesKey);
    if (!ok) return std::unexpected(argument("Bad public key."));
    out += cipher;
    out += QByteArray(reinterpret_cast<const char*>(tag), 16);
    return out;
}

std::expected<QByteArray, SupportError> buildSupportBundle(const SupportReport& report, const SupportSealKey& key) {
    // Files are removed from this copy; the caller's report stays complete.
    SupportReport current = report;
    QStringList dropped;
    while (true) {
        // The final size is known only after compression, so each round builds, compresses and
        // seals the whole report again, with the updated list of dropped names.
        auto sealed = sealSupport(gzip(current.toJson(dropped)), key);
        if (!sealed) return sealed;
        if (sealed->size() <= kBundleLimit) return sealed;
        if (current.files.empty())
            return std::unexpected(SupportError{SupportError::Kind::state, QStringLiteral("Report too big.")});
        // Files go from the back, and prepending keeps their original order: of a, b and c,
        // dropping c and then b gives the list b, c. Each round removes one file, so the loop ends
        // at the latest when none is left.
        dropped.prepend(current.files.back().name);
        current.files.pop_back();
    }
}

}  // namespace korvo::app::platform
