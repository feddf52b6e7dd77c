/*
 * Checks a phrase's words and checksum, and derives a keyed fingerprint from its normalised form.
 * The word check works on a bit string built from list positions. The fingerprint needs the salt
 * that `installationPhraseSalt` reads or creates, and the same salt must be used each time, or the
 * same phrase gives another fingerprint.
 */
#include "phrase_check.hpp"

#include <QHash>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <vector>

namespace korvo::app::desk {
namespace {

const char* const kWords[] = {
#include "bip39_english.inc"
};
// An index must fit exactly 11 bits, and the loop in `wordIndex` reads 2048 entries, so a list of
// another length must not build.
static_assert(sizeof kWords / sizeof kWords[0] == 2048);

// 34 bytes, the last a line feed; fixed for the life of an installation's data.
constexpr char kFingerprintLabel[] = "Korvo desk phrase fingerprint v02\n";
static_assert(sizeof kFingerprintLabel - 1 == 34);

const QHash<QString, int>& wordIndex() {
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        h.reserve(2048);
        for (int i = 0; i < 2048; ++i) h.insert(QString::fromLatin1(kWords[i]), i);
        return h;
    }();
    return index;
}

}  // namespace

bool bip39PhraseValid(const QStringList& words) {
    const int n = int(words.size());
    if (n < 12 || n > 24 || n % 3 != 0) return false;
    std::vector<bool> bits;
    bits.reserve(std::size_t(n) * 11);
    for (const QString& w : words) {
        auto it = wordIndex().constFind(w.trimmed().toLower());
        if (it == wordIndex().constEnd()) return false;
        // Highest bit first, as the checksum is taken over this order: index 3 adds nine zeros and
        // then two ones.
        for (int b = 10; b >= 0; --b) bits.push_back((*it >> b) & 1);
    }
    // One checksum bit per three words: 12 words give 132 bits, 4 of checksum and 128 of entropy
    // (16 bytes); 24 words give 8 and 256.
    const int checksumBits = n / 3;
    const int entropyBits = n * 11 - checksumBits;
    std::vector<unsigned char> entropy(std::size_t(entropyBits / 8), 0);
    for (int i = 0; i < entropyBits; ++i)
        if (bits[std::size_t(i)]) entropy[std::size_t(i / 8)] |= static_cast<unsigned char>(0x80 >> (i % 8));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(entropy.data(), entropy.size(), digest);
    for (int i = 0; i < checksumBits; ++i) {
        const bool want = (digest[i / 8] >> (7 - i % 8)) & 1;
        if (bits[std::size_t(entropyBits + i)] != want) return false;
    }
    return true;
}

QString normalisePhrase(const QString& phrase) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return phrase.trimmed().toLower().split(blanks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

QString phraseFingerprint(const QString& phrase, const QByteArray& installationSalt) {
    // The length leaves out the terminating zero, which would otherwise enter the HMAC and change
    // the fingerprints.
    QByteArray message(kFingerprintLabel, sizeof kFingerprintLabel - 1);
    message += normalisePhrase(phrase).toUtf8();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), installationSalt.constData(), int(installationSalt.size()),
         reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()), mac, &len);
    OPENSSL_cleanse(message.data(), std::size_t(message.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(mac), int(len)).toHex());
}

QCoro::Task<core::SecretResult<PhraseSalt>> installationPhraseSalt(core::SecretStore& store, RandomBytes random) {
    const QString key = QString::fromLatin1(kPhraseSaltKey);
    auto stored = co_await store.read(key);
    // A failed read ends here; going on would overwrite a salt that may still be there.
    if (!stored) co_return std::unexpected(stored.error());
    if (*stored) {
        const auto decoded =
            QByteArray::fromBase64Encoding((*stored)->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == 32) co_return PhraseSalt{decoded.decoded};
        // A damaged salt cannot be mended: it is kept aside, and a new one only
        // means that older fingerprints are no longer recognised.
        const QString asideKey = key + QStringLiteral(".damaged");
        const QString& damaged = **stored;
        // The copy must be stored before the main key is overwritten below; if that fails, the
        // damaged value stays where it was.
        if (auto aside = co_await store.write(asideKey, damaged); !aside) co_return std::unexpected(aside.error());
    }
    const QByteArray salt = random(32);
    const QString saltText = QString::fromLatin1(salt.toBase64());
    // The salt is handed out only once stored, since fingerprints made with an unsaved one could
    // not be matched later.
    if (auto w = co_await store.write(key, saltText); !w) co_return std::unexpected(w.error());
    co_return PhraseSalt{salt};
}

}  // namespace korvo::app::desk
