#pragma once
// Signing keys made in the tests, keyrings of them and signed envelopes.
#include <QCryptographicHash>

#include <openssl/evp.h>

#include "manifest/signed_manifest.hpp"

namespace korvo::app::platform {

struct SigningKey {
    EVP_PKEY* key{nullptr};
    QByteArray pub;
    QString keyid;
    SigningKey() {
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(c);
        EVP_PKEY_keygen(c, &key);
        EVP_PKEY_CTX_free(c);
        unsigned char raw[32];
        size_t n = 32;
        EVP_PKEY_get_raw_public_key(key, raw, &n);
        pub = QByteArray(reinterpret_cast<char*>(raw), 32);
        keyid = hexOf(QCryptographicHash::hash(pub, QCryptographicHash::Sha256)).left(16);
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    QByteArray sign(const QByteArray& msg) const {
        EVP_MD_CTX* c = EVP_MD_CTX_new();
        EVP_DigestSignInit(c, nullptr, nullptr, nullptr, key);
        unsigned char sig[64];
        size_t n = 64;
        EVP_DigestSign(c, sig, &n, reinterpret_cast<const unsigned char*>(msg.constData()), msg.size());
        EVP_MD_CTX_free(c);
        return QByteArray(reinterpret_cast<char*>(sig), 64);
    }
};

inline Keyring keyringOf(std::vector<std::pair<const SigningKey*, int>> keys) {
    nlohmann::json list = nlohmann::json::array();
    int n = 0;
    for (auto [k, rank] : keys) {
        list.push_back({{"keyid", k->keyid.toStdString()},
                        {"rank", rank},
                        {"public_key", k->pub.toBase64().toStdString()},
                        {"label", "maker-2026-" + std::string(1, char('a' + n++))}});
    }
    return *Keyring::parse(QString::fromStdString(nlohmann::json{{"keys", list}}.dump()));
}

inline QString signedEnvelope(const std::string& payloadText, std::vector<const SigningKey*> signers, const QString& type) {
    const QByteArray p = QByteArray::fromStdString(payloadText);
    nlohmann::json sigs = nlohmann::json::array();
    for (const SigningKey* s : signers)
        sigs.push_back({{"keyid", s->keyid.toStdString()}, {"sig", s->sign(pae(type, p)).toBase64().toStdString()}});
    return QString::fromStdString(
        nlohmann::json{{"payloadType", type.toStdString()}, {"payload", p.toBase64().toStdString()}, {"signatures", sigs}}.dump());
}

}  // namespace korvo::app::platform
