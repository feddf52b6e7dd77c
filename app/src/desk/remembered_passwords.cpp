/*
 * Saves a wallet's password as a sealed record, reads it back, counts wrong attempts and drops it.
 * remember seals the password under a new key, stores the key and then writes the record; recall
 * loads both and opens the box with the same associated data. failed and succeeded rewrite the
 * fail counter without touching the key. Record reads go through readRecord, so a malformed file
 * counts as no record. A key or box that turns out unusable leads to forget, while a key store
 * that cannot be read leaves the record for a later try.
 */
#include "remembered_passwords.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "files/owner_files.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk {
namespace {

// Label of the log lines; kTag16 below is unrelated, the length of the cipher's authentication tag
// in bytes.
const QString kTag = QStringLiteral("remember");
// Fixed for every record of every wallet: the record kind and its version.
constexpr char kLabel[] = "korvo-remember1";
// Counts the label without its terminating zero. The label goes into the associated data, so
// changing it makes existing boxes fail authentication.
static_assert(sizeof kLabel - 1 == 15);
// The nonce and tag lengths fix the layout of a box, so seal and open must agree on them.
constexpr int kNonce = 12;
constexpr int kTag16 = 16;

// Owns one cipher context for a single seal or open. The pointer is null when allocation fails, so
// both callers test it first; freeing null does nothing.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx{EVP_CIPHER_CTX_new()};
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

/// Wipes a byte array when it goes out of scope.
struct Wiped {
    // Held by reference: declare the wrapper after its array, so that it is destroyed first and
    // the bytes still exist when they are wiped.
    QByteArray& bytes;
    ~Wiped() {
        // OPENSSL_cleanse is used because a plain memset just before the memory is released may be
        // optimised away.
        if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    }
};

// Builds the text that is authenticated but not encrypted. Wallet "w1" valid until 1000 gives
// "korvo-remember1|w1|1000". The label holds no bar and the last field is a number, so two
// different pairs cannot give the same text, even if a wallet id contains a bar.
QByteArray associatedData(const QString& wallet, qint64 until) {
    return QByteArray(kLabel) + '|' + wallet.toUtf8() + '|' + QByteArray::number(until);
}

// Returns nonce, ciphertext and tag in one array, the layout open takes apart. GCM ciphertext is
// as long as its plaintext, so a 10-byte password gives 12 + 10 + 16 = 38 bytes. The key length is
// not checked here; remember does that before the call.
std::expected<QByteArray, QString> seal(const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
                                        const QByteArray& plain) {
    CipherCtx c;
    if (!c.ctx) return std::unexpected(QStringLiteral("cipher unavailable"));
    int len = 0;
    QByteArray out(plain.size() + kTag16, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded. The update with a null output feeds the associated data, which must come
    // before the text.
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                          int(aad.size())) != 1 ||
        EVP_EncryptUpdate(c.ctx, o, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) != 1)
        return std::unexpected(QStringLiteral("encryption failed"));
    int total = len;
    // The tag can be fetched only after the final step. GCM adds no padding, so the final step
    // writes no bytes and the tag goes directly behind the ciphertext.
    if (EVP_EncryptFinal_ex(c.ctx, o + total, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTag16, o + plain.size()) != 1)
        return std::unexpected(QStringLiteral("encryption failed"));
    return nonce + out;
}

std::expected<QByteArray, QString> open(const QByteArray& key, const QByteArray& box, const QByteArray& aad) {
    // An empty plaintext still makes a 28-byte box, so exactly 28 is accepted and anything shorter
    // cannot hold both nonce and tag.
    if (box.size() < kNonce + kTag16) return std::unexpected(QStringLiteral("record too short"));
    // OpenSSL takes the key as a bare pointer and reads 32 bytes for AES-256, so a shorter array
    // would be read past its end.
    if (key.size() != 32) return std::unexpected(QStringLiteral("key has the wrong size"));
    const QByteArray nonce = box.left(kNonce);
    const QByteArray cipher = box.mid(kNonce, box.size() - kNonce - kTag16);
    QByteArray tag = box.right(kTag16);
    CipherCtx c;
    if (!c.ctx) return std::unexpected(QStringLiteral("cipher unavailable"));
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    int len = 0;
    auto* p = reinterpret_cast<unsigned char*>(plain.data());
    // Steps stop at the first failure. DecryptUpdate already writes plaintext before anything is
    // verified; the comparison with the tag happens in DecryptFinal, so the tag has to be set
    // before it.
    const bool ok = EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
                    EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                       reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
                    EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                                      int(aad.size())) == 1 &&
                    EVP_DecryptUpdate(c.ctx, p, &len, reinterpret_cast<const unsigned char*>(cipher.constData()),
                                      int(cipher.size())) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTag16, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(c.ctx, p + len, &len) == 1;
    if (!ok) {
        // These bytes did not pass authentication, so they are wiped and not handed out.
        OPENSSL_cleanse(plain.data(), std::size_t(plain.size()));
        return std::unexpected(QStringLiteral("authentication failed"));
    }
    return plain;
}

// Gives nothing both for a missing member and for one of another type, so a value such as "5" or
// 5.0 is not taken as an integer.
std::optional<qint64> integerMember(const nlohmann::ordered_json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

}  // namespace

RememberedPasswords::RememberedPasswords(core::SecretStorePtr store, std::function<QString()> folder,
                                         DeskClockPtr clock, RandomBytes random)
    : store_(std::move(store)), folder_(std::move(folder)), clock_(std::move(clock)), random_(std::move(random)) {}

// Hashing gives a name of plain hex digits whatever characters the wallet id holds, and the same
// id leads to the same file. The 24 digits keep 96 bits of the digest.
QString RememberedPasswords::fileNameOf(const QString& wallet) {
    const QByteArray digest = QCryptographicHash::hash(wallet.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest.left(24)) + QStringLiteral(".json");
}

// The folder is asked for on each call, so a changed answer takes effect at once.
QString RememberedPasswords::recordPath(const QString& wallet) const {
    return QDir(folder_()).filePath(fileNameOf(wallet));
}

std::optional<nlohmann::ordered_json> RememberedPasswords::readRecord(const QString& wallet) const {
    QFile f(recordPath(wallet));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // Parsing without exceptions turns broken JSON into a discarded value, which the object test
    // rejects. At most 64 KiB is read.
    auto j = nlohmann::ordered_json::parse(f.read(64 * 1024).toStdString(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    // A missing "v" compares unequal to 1 and is refused like any other version. Callers
    // dereference "until" and read "box" as a string without testing again, so these checks must
    // stay.
    if (integerMember(j, "v") != 1 || !integerMember(j, "until")) return std::nullopt;
    if (auto box = j.find("box"); box == j.end() || !box->is_string()) return std::nullopt;
    return j;
}

std::expected<void, QString> RememberedPasswords::writeRecord(const QString& wallet,
                                                              const nlohmann::ordered_json& record) const {
    // Readers see the old record or the new one, never a part of one.
    return platform::writeFileAtomically(recordPath(wallet), QByteArray::fromStdString(record.dump()));
}

// The end itself is already expired: with until at 1000, 999 counts as remembered and 1000 does
// not, matching recall.
bool RememberedPasswords::isRemembered(const QString& wallet) const {
    auto r = readRecord(wallet);
    return r && *integerMember(*r, "until") > clock_->now().toMSecsSinceEpoch();
}

QCoro::Task<bool> RememberedPasswords::remember(QString wallet, QString password) {
    // Any failure also drops what was remembered earlier, because the store may by then hold a new
    // key that does not open the old record.
    auto fail = [&](const QString& why) -> QCoro::Task<bool> {
        platform::logWarn(kTag, QStringLiteral("not remembered: ") + why);
        co_await forget(wallet, true);
        co_return false;
    };
    QByteArray key = random_(32);
    Wiped wipeKey{key};
    if (key.size() != 32) {
        const QString why = QStringLiteral("no random key");
        co_return co_await fail(why);
    }
    const qint64 now = clock_->now().toMSecsSinceEpoch();
    qint64 until = now + kValidForMs;
    // Remembering again does not extend a period still running: saved on day 0 and again on day
    // 10, the password still ends on day 30. Only an expired or absent record starts a new period.
    if (auto old = readRecord(wallet); old && *integerMember(*old, "until") > now)
        until = *integerMember(*old, "until");
    QByteArray plain = password.toUtf8();
    Wiped wipePlain{plain};
    // Key and nonce are both drawn anew for each call, since GCM must not use the same pair twice.
    auto box = seal(key, random_(kNonce), associatedData(wallet, until), plain);
    if (!box) {
        const QString& why = box.error();
        co_return co_await fail(why);
    }
    if (auto made = platform::makeOwnerFolder(folder_()); !made) {
        const QString& why = made.error();
        co_return co_await fail(why);
    }
    // The store takes text, so the key travels as Base64, which is plain ASCII and survives the
    // Latin-1 conversion.
    QByteArray keyText = key.toBase64();
    Wiped wipeKeyText{keyText};
    const QString keyName = keyOf(wallet);
    const QString keyLatin1 = QString::fromLatin1(keyText);
    // The key goes in before the record. If the program stops between the two, a first-time wallet
    // has no record and recall finds nothing; an older record fails authentication and is
    // forgotten.
    if (auto w = co_await store_->write(keyName, keyLatin1); !w) {
        const QString& why = w.error().message;
        co_return co_await fail(why);
    }
    // "until" must be the value that was sealed in, as recall rebuilds the associated data from
    // it. "fails" is not part of that data, so it can be updated without the key.
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["v"] = 1;
    record["until"] = until;
    record["fails"] = 0;
    record["box"] = box->toBase64().toStdString();
    if (auto w = writeRecord(wallet, record); !w) {
        const QString& why = w.error();
        co_return co_await fail(why);
    }
    platform::logInfo(kTag, QStringLiteral("wallet remembered on this computer"));
    co_return true;
}

// Has three outcomes: the password, an empty optional when there is nothing to use, and an error
// when the key store cannot be read.
QCoro::Task<std::expected<std::optional<QString>, RememberUnavailable>> RememberedPasswords::recall(QString wallet) {
    using Result = std::expected<std::optional<QString>, RememberUnavailable>;
    auto record = readRecord(wallet);
    if (!record) co_return Result(std::nullopt);
    const qint64 until = *integerMember(*record, "until");
    // Expiry is tested before the key store is touched, and an expired pair is removed on the
    // spot.
    if (until <= clock_->now().toMSecsSinceEpoch()) {
        platform::logInfo(kTag, QStringLiteral("remembered password expired"));
        co_await forget(wallet, true);
        co_return Result(std::nullopt);
    }
    const QString keyName = keyOf(wallet);
    auto keyText = co_await store_->read(keyName);
    // Nothing is forgotten here: the key may still be there once the store can be read again.
    if (!keyText) {
        platform::logWarn(kTag, QStringLiteral("key store unavailable: ") + keyText.error().message);
        co_return std::unexpected(RememberUnavailable{});
    }
    auto unreadable = [&](const QString& why) -> QCoro::Task<Result> {
        platform::logWarn(kTag, QStringLiteral("remembered password unreadable: ") + why);
        co_await forget(wallet, true);
        co_return Result(std::nullopt);
    };
    // The store answered but holds no key, so the box can no longer be opened and the record is
    // dropped.
    if (!*keyText) {
        const QString why = QStringLiteral("no key");
        co_return co_await unreadable(why);
    }
    QByteArray keyBytes = (*keyText)->toLatin1();
    Wiped wipeKeyBytes{keyBytes};
    // Strict decoding: by default Qt skips invalid characters, which would turn damaged text into
    // a different key.
    auto key = QByteArray::fromBase64Encoding(keyBytes, QByteArray::AbortOnBase64DecodingErrors);
    Wiped wipeKey{key.decoded};
    auto box = QByteArray::fromBase64Encoding(QByteArray::fromStdString((*record)["box"].get<std::string>()),
                                              QByteArray::AbortOnBase64DecodingErrors);
    if (!key) {
        const QString why = QStringLiteral("key is not Base64");
        co_return co_await unreadable(why);
    }
    if (!box) {
        const QString why = QStringLiteral("record is not Base64");
        co_return co_await unreadable(why);
    }
    // Succeeds only with the wallet and end time used for sealing. A record whose "until" was
    // edited from 1000 to 9000, or that was copied to another wallet's file name, fails
    // authentication and is forgotten.
    auto plain = open(key.decoded, box.decoded, associatedData(wallet, until));
    if (!plain) {
        const QString& why = plain.error();
        co_return co_await unreadable(why);
    }
    Wiped wipePlain{*plain};
    co_return Result(QString::fromUtf8(*plain));
}

// Counts wrong passwords since the last success or remembering. Counts 1 to 4 are saved in the
// record; the fifth reaches kForgetAfterFails and drops key and file. A missing count starts from
// 0.
QCoro::Task<void> RememberedPasswords::failed(QString wallet) {
    auto record = readRecord(wallet);
    if (!record) co_return;
    const int count = int(integerMember(*record, "fails").value_or(0)) + 1;
    if (count >= kForgetAfterFails) {
        platform::logInfo(kTag, QStringLiteral("forgotten after %1 wrong passwords").arg(count));
        co_await forget(wallet, true);
        co_return;
    }
    (*record)["fails"] = count;
    if (auto w = writeRecord(wallet, *record); !w)
        platform::logWarn(kTag, QStringLiteral("fail count not saved: ") + w.error());
}

// A count already at zero needs no write, so an ordinary unlock leaves the file alone.
QCoro::Task<void> RememberedPasswords::succeeded(QString wallet) {
    auto record = readRecord(wallet);
    if (!record || integerMember(*record, "fails").value_or(0) == 0) co_return;
    (*record)["fails"] = 0;
    if (auto w = writeRecord(wallet, *record); !w)
        platform::logWarn(kTag, QStringLiteral("fail count not saved: ") + w.error());
}

// Key and file are removed independently: a failure of one is logged and the other is still tried.
// The quiet flag drops only the closing info line, not the warnings.
QCoro::Task<void> RememberedPasswords::forget(QString wallet, bool quiet) {
    const QString keyName = keyOf(wallet);
    if (auto r = co_await store_->remove(keyName); !r)
        platform::logWarn(kTag, QStringLiteral("key not deleted: ") + r.error().message);
    const QString path = recordPath(wallet);
    // A file that does not exist is no failure, as after a remember that stopped before writing
    // its record.
    if (QFile::exists(path) && !QFile::remove(path))
        platform::logWarn(kTag, QStringLiteral("file not deleted: ") + QFile(path).errorString());
    if (!quiet) platform::logInfo(kTag, QStringLiteral("wallet forgotten on this computer"));
}

}  // namespace korvo::app::desk
