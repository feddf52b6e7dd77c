/*
 * Builds the signed input that the manifest tests feed to verification. Key pairs made at run time
 * go into a keyring by way of its JSON parser, and the same pairs sign the envelopes, so a
 * signature's keyid can be found in the keyring. A payload starts as a JSON object that a test may
 * edit, is dumped to text and is then signed inside its envelope, so edits have to come before the
 * signing. Keys are passed by pointer and must outlive the call.
 */
#pragma once
// Signing keys made in the tests, keyrings of them and signed envelopes.
#include <QCryptographicHash>

#include <openssl/evp.h>

#include "manifest/signed_manifest.hpp"

namespace korvo::app::platform {

// Owns one Ed25519 pair for the life of the object. The helpers below take it by pointer because
// the destructor releases the key, which must happen once.
struct SigningKey {
    EVP_PKEY* key{nullptr};
    QByteArray pub;
    QString keyid;
    SigningKey() {
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(c);
        // key is still null here, so OpenSSL allocates the pair and this object becomes its owner.
        EVP_PKEY_keygen(c, &key);
        EVP_PKEY_CTX_free(c);
        unsigned char raw[32];
        // In and out value: the room in raw going in, the bytes written coming out. A raw Ed25519
        // public key is 32 bytes.
        size_t n = 32;
        EVP_PKEY_get_raw_public_key(key, raw, &n);
        pub = QByteArray(reinterpret_cast<char*>(raw), 32);
        // Keyring entries and signatures both name the key by this text, the first 16 characters
        // of its hash, so the two must come from the same member.
        keyid = hexOf(QCryptographicHash::hash(pub, QCryptographicHash::Sha256)).left(16);
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    QByteArray sign(const QByteArray& msg) const {
        EVP_MD_CTX* c = EVP_MD_CTX_new();
        // No digest is named because Ed25519 does its own hashing. It also has no update and final
        // steps in OpenSSL, hence the single EVP_DigestSign call below.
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
    // Numbers the labels in the order of the pairs: the first ends in a, the second in b.
    int n = 0;
    for (auto [k, rank] : keys) {
        list.push_back({{"keyid", k->keyid.toStdString()},
                        {"rank", rank},
                        {"public_key", k->pub.toBase64().toStdString()},
                        {"label", "maker-2026-" + std::string(1, char('a' + n++))}});
    }
    // Going through the parser means that a test keyring meets the same checks as any parsed one.
    // The result is used at once, so the keys and ranks passed in must form a valid keyring.
    return *Keyring::parse(QString::fromStdString(nlohmann::json{{"keys", list}}.dump()));
}

inline QString signedEnvelope(const std::string& payloadText, std::vector<const SigningKey*> signers,
                              const QString& type) {
    const QByteArray p = QByteArray::fromStdString(payloadText);
    nlohmann::json sigs = nlohmann::json::array();
    // The signature covers pae(type, p), not the payload bytes alone, so the type is bound to it
    // as well. Without signers the array stays empty.
    for (const SigningKey* s : signers)
        sigs.push_back({{"keyid", s->keyid.toStdString()}, {"sig", s->sign(pae(type, p)).toBase64().toStdString()}});
    return QString::fromStdString(nlohmann::json{
        {"payloadType", type.toStdString()},
        {"payload", p.toBase64().toStdString()},
        {"signatures", sigs}}.dump());
}

/// An onion route entry of a public manifest for `host`.
inline nlohmann::json onionEntry(const char* host, int port = 443,
                                 const std::string& onion = std::string(56, 'a') + ".onion") {
    // The id is r1 in every entry, so tests that add several routes tell them apart by host and
    // port.
    return {{"tls", true},  {"onion", onion}, {"id", "r1"},       {"service", "murabox"},
            {"host", host}, {"port", port},   {"onion_port", 443}};
}

/// A public manifest's payload with every section, valid from May to September 2026.
inline nlohmann::json publicPayload() {
    using Json = nlohmann::json;
    // The two donations differ in network, mainnet and zevadev, so that a test can see one chosen.
    // Json::array is spelled out because a bare braced list of pairs would turn into an object.
    return Json{
        {"schema", 1},
        {"serial", 1},
        {"issued_at", "2026-05-01T00:00:00Z"},
        {"expires_at", "2026-09-01T00:00:00Z"},
        {"publisher", {{"name", "Maker"}, {"legal_name", "Maker Ltd"}, {"website", "https://maker.example"}}},
        {"donations", Json::array({{{"id", "d1"},
                                    {"coin", "mura"},
                                    {"network", "mainnet"},
                                    {"method", "murabox"},
                                    {"address", "es1abc@relay.murarazo.example"},
                                    {"name", "Gifts"},
                                    {"note", "Thanks"}},
                                   {{"id", "d2"},
                                    {"coin", "mura"},
                                    {"network", "zevadev"},
                                    {"method", "murabox"},
                                    {"address", "es1def"},
                                    {"name", "Test"},
                                    {"note", "n"}}})},
        {"links",
         Json::array({{{"id", "web"}, {"kind", "website"}, {"label", "Site"}, {"url", "https://maker.example"}}})},
        {"infrastructure",
         {{"nodes",
           Json::array(
               {{{"id", "n1"}, {"chain", "mainnet"}, {"url", "https://node.maker.example"}, {"operator", "Maker"}}})},
          {"murabox_relays", Json::array({{{"chain", "mainnet"}, {"host", "relay.maker.example"}, {"operator", "M"}},
                                          {{"chain", "mainnet"}, {"host", "relay.maker.example"}, {"operator", "M"}}})},
          {"services", Json::array()},
          {"onions", Json::array({onionEntry("relay.murarazo.example")})}}}};
}

}  // namespace korvo::app::platform
