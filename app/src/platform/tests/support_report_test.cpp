// Problem reports: the log tail, the plain text, and the sealed bundle,
// opened here with the service's private key.
#include <QTest>

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"
#include "support/support_report.hpp"

using namespace korvo::app::platform;
using namespace korvo::app::settings;

namespace {

// Builds problem reports and sealed bundles, then opens the bundles again with OpenSSL and zlib
// calls of its own. ServiceKey plays the receiver: seal gives the public half to the code under
// test, and open turns a bundle back into the report's JSON. Both sides must agree on a 60-byte
// header, the ciphertext and a 16-byte tag, so a change of format has to be made in open too. The
// global settings are loaded once, before any report is built.
const QByteArray kLabel = "korvo-support-seal1";

// Makes a fresh X25519 pair for each object and owns the private key, which the destructor frees,
// so it must not be copied.
struct ServiceKey {
    EVP_PKEY* key{nullptr};
    QByteArray publicKey;
    ServiceKey() {
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
        EVP_PKEY_keygen_init(c);
        EVP_PKEY_keygen(c, &key);
        EVP_PKEY_CTX_free(c);
        unsigned char pub[32];
        size_t n = 32;
        EVP_PKEY_get_raw_public_key(key, pub, &n);
        publicKey = QByteArray(reinterpret_cast<char*>(pub), 32);
    }
    ~ServiceKey() { EVP_PKEY_free(key); }
    // The label must be the one open passes to HKDF. Any other gives a different key, and the tag
    // check then fails.
    SupportSealKey seal() const { return SupportSealKey{publicKey.toBase64(), kLabel}; }

    /// What the service does: derive, decrypt, inflate.
    QByteArray open(const QByteArray& bundle) const {
        // The header is 8 bytes of magic, 8 of key id, the sender's 32-byte public key and a
        // 12-byte nonce: 8 + 8 + 32 + 12 = 60.
        const QByteArray header = bundle.left(60);
        EVP_PKEY* sender = EVP_PKEY_new_raw_public_key(
            EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(header.constData() + 16), 32);
        EVP_PKEY_CTX* d = EVP_PKEY_CTX_new(key, nullptr);
        unsigned char shared[32];
        size_t sl = 32;
        // The service's private key and the sender's public key give the same shared secret as the
        // sender's private key and the service's public one, so no secret travels in the bundle.
        EVP_PKEY_derive_init(d);
        EVP_PKEY_derive_set_peer(d, sender);
        EVP_PKEY_derive(d, shared, &sl);
        EVP_PKEY_CTX_free(d);
        EVP_PKEY_free(sender);
        // Sender key first, then service key, 64 bytes in all. Swapping them would derive another
        // key.
        const QByteArray salt = header.mid(16, 32) + publicKey;
        unsigned char k[32];
        size_t kl = 32;
        EVP_PKEY_CTX* h = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
        // HKDF with SHA-256 turns the shared secret into the 32 bytes that AES-256 needs. The
        // digest, salt, secret and label must all be set before the derive call.
        EVP_PKEY_derive_init(h);
        EVP_PKEY_CTX_set_hkdf_md(h, EVP_sha256());
        EVP_PKEY_CTX_set1_hkdf_salt(h, reinterpret_cast<const unsigned char*>(salt.constData()), 64);
        EVP_PKEY_CTX_set1_hkdf_key(h, shared, 32);
        EVP_PKEY_CTX_add1_hkdf_info(h, reinterpret_cast<const unsigned char*>(kLabel.constData()), kLabel.size());
        EVP_PKEY_derive(h, k, &kl);
        EVP_PKEY_CTX_free(h);
        // 76 is the 60-byte header plus the 16-byte tag, so a bundle of 176 bytes holds 100 bytes
        // of ciphertext.
        const QByteArray cipher = bundle.mid(60, bundle.size() - 76);
        QByteArray tag = bundle.right(16);
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        int len = 0;
        QByteArray plain(cipher.size(), Qt::Uninitialized);
        EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, k,
                           reinterpret_cast<const unsigned char*>(header.constData() + 48));
        // A null output buffer passes the header as additional data: it is authenticated but not
        // encrypted, so altering any byte of it fails the tag. This has to come before the
        // ciphertext.
        EVP_DecryptUpdate(c, nullptr, &len, reinterpret_cast<const unsigned char*>(header.constData()), 60);
        EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(plain.data()), &len,
                          reinterpret_cast<const unsigned char*>(cipher.constData()), cipher.size());
        // The tag must be set before the final call, which compares it. Until that succeeds the
        // decrypted bytes prove nothing, so a mismatch returns an empty array instead of them.
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
        const bool ok = EVP_DecryptFinal_ex(c, nullptr, &len) > 0;
        EVP_CIPHER_CTX_free(c);
        if (!ok) return {};
        return gunzip(plain);
    }
    static QByteArray gunzip(const QByteArray& in) {
        z_stream zs{};
        // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer.
        inflateInit2(&zs, 15 + 16);
        QByteArray out;
        char buf[65536];
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        zs.avail_in = in.size();
        int rc;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            rc = inflate(&zs, Z_NO_FLUSH);
            // Appends what this round produced: with 1000 bytes of the buffer left unused, 64536
            // are added. The loop ends at the end of the stream or on an error, and then returns
            // what it has so far.
            out.append(buf, sizeof buf - zs.avail_out);
        } while (rc == Z_OK);
        inflateEnd(&zs);
        return out;
    }
};

// A fixed seed gives the same text on every run. The letters follow no pattern gzip can use, so
// the text stays large when compressed. Line breaks come on top of the requested length, one after
// every 60 letters: 120 letters give 122 characters.
QString randomText(int bytes) {
    QString out;
    quint32 x = 12345;
    for (int i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        out += QChar(u'a' + (x >> 16) % 26);
        if (i % 60 == 59) out += QLatin1Char('\n');
    }
    return out;
}

}  // namespace

class SupportReportTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        const auto config = AppConfig::fromText(shippedAsset("app-config.toml"));
        const auto settings = HostSettings::fromText(shippedAsset("settings.default.toml"), *config);
        setHostSettings(*settings);
        setShippedHostSettings(*settings);
    }

    void tailIsCutAtALineStart() {
        // Exactly kTailBytes long, so this is the longest text that is kept whole.
        const QString exact = QString("x").repeated(kTailBytes - 1) + "\n";
        const SupportFile whole = tailFile(exact);
        QVERIFY(!whole.cut);
        QCOMPARE(whole.text, exact);
        // Two characters over the limit. The long line of x is dropped whole rather than cut in
        // the middle, so after the notice the text goes on at y.
        const SupportFile cut = tailFile("A\n" + exact.mid(1) + "y");
        QVERIFY(cut.cut);
        QVERIFY(
            cut.text.startsWith(QString("[") + QChar(0x2026) + " earlier lines left out " + QChar(0x2026) + "]\ny"));
    }

    void reportTextAndApp() {
        FeedbackDetails d{"1.0.0",  "Linux", "Mainnet", "http://127.0.0.1:7413", "murabox.murarazo.example",
                          "synced", "info"};
        auto r = buildFeedbackReport(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7, 42), Qt::UTC), {}, d, " me\x01 ",
                                     std::nullopt, "  it broke  ");
        QVERIFY(r.has_value());
        // The control character and the spaces around the contact are both removed.
        QCOMPARE(r->contact, QString("me"));
        // Mainnet counts as the usual case and is not listed; the other network set further down
        // is.
        QVERIFY(std::none_of(r->app.begin(), r->app.end(), [](const auto& e) { return e.first == "network"; }));
        const QString text = r->text();
        // The milliseconds are padded to three digits, so 42 is written as .042.
        QVERIFY(text.startsWith("Created: 2026-03-01T09:05:07.042Z\nContact: me\n\nversion: 1.0.0\nui: desktop\n"));
        QVERIFY(text.endsWith("Description:\nit broke\n\nLogs: none attached\n"));
        d.network = "zevadev";
        d.node = "https://mine.example";
        auto z = buildFeedbackReport(QDateTime::currentDateTime(), {}, d, "", QString("log line\n"), "x");
        QVERIFY(std::any_of(z->app.begin(), z->app.end(), [](const auto& e) { return e.first == "network"; }));
        QVERIFY(std::any_of(z->app.begin(), z->app.end(),
                            [](const auto& e) { return e.second == "<ip-1>"; }));  // a URL holds ":"
        // The log text becomes one attached file, where nullopt above gave none.
        QCOMPARE(z->files.size(), std::size_t{1});
    }

    void bundleOpensWithTheServiceKey() {
        ServiceKey service;
        FeedbackDetails d{"1.0.0", "Linux", "Mainnet", "", "", "", "info"};
        auto r = buildFeedbackReport(QDateTime::currentDateTime(), {}, d, "", QString("a line\n"), "hello");
        const QByteArray compressed = gzip(r->toJson());
        auto sealed = sealSupport(compressed, service.seal());
        QVERIFY(sealed.has_value());
        // Sealing adds the header and the tag and no padding, as GCM keeps the length of its
        // input.
        QCOMPARE(sealed->size(), compressed.size() + 76);
        QCOMPARE(sealed->left(8), QByteArray("ZEDORED1"));
        QCOMPARE(sealed->mid(8, 8), supportKeyIdOf(service.publicKey));
        const auto doc = nlohmann::json::parse(service.open(*sealed).toStdString());
        QCOMPARE(QString::fromStdString(doc["description"].get<std::string>()), QString("hello"));
        QCOMPARE(doc["v"].get<int>(), 1);
    }

    void tooBigBundlesDropFilesFromTheEnd() {
        ServiceKey service;
        SupportReport r;
        r.created = QDateTime::currentDateTime();
        // Random letters carry about 4.7 bits each, so 4 MiB of them stay above 2 MiB after gzip,
        // and the file has to be dropped to meet the limit.
        r.files.push_back(SupportFile{"app/qvk.log", randomText(4 * 1024 * 1024), false});
        auto sealed = buildSupportBundle(r, service.seal());
        QVERIFY(sealed.has_value());
        QVERIFY(sealed->size() <= kBundleLimit);
        const auto doc = nlohmann::json::parse(service.open(*sealed).toStdString());
        QCOMPARE(doc["files"].size(), std::size_t{0});
        // The dropped file's name stays in the report, so the reader can tell that a log is
        // missing.
        QCOMPARE(QString::fromStdString(doc["dropped"][0].get<std::string>()), QString("app/qvk.log"));
    }

    void badKeys() {
        // Valid base64, but for 3 bytes, so it is the length check that refuses it.
        QCOMPARE(sealSupport("x", SupportSealKey{"AAAA", kLabel}).error().message,
                 QString("An X25519 public key is 32 bytes."));
        const QByteArray zero(32, '\0');
        QCOMPARE(sealSupport("x", SupportSealKey{zero.toBase64(), kLabel}).error().message, QString("Bad public key."));
    }
};

QTEST_GUILESS_MAIN(SupportReportTest)
#include "support_report_test.moc"
