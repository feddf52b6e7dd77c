/*
 * Builds a fresh P-256 key and a certificate signed with that same key, all in the constructor,
 * and keeps only their PEM texts.
 */
#pragma once
// A self-signed certificate for a relay stand-in's TLS listener.
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <string>
#include <utility>

namespace relay_test {

/// A self-signed certificate made at test time, by default for 127.0.0.1,
/// localhost and relay.test; `san` is an OpenSSL name list ("DNS:a,IP:b").
struct TestCertificate {
    std::string cert_pem, key_pem;
    explicit TestCertificate(const std::string& san = "IP:127.0.0.1,DNS:localhost,DNS:relay.test",
                             const char* common_name = "murabox test relay") {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
        // Offsets are seconds from now: valid from an hour ago until a day ahead, 25 hours in all.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        auto* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                                   -1, 0);
        // Copies the subject name, so it must follow the CN entry; equal names make the
        // certificate self-issued.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        for (auto [nid, value] :
             {std::pair{NID_subject_alt_name, san.c_str()}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(cert, ext, -1);
            // X509_add_ext stored a copy, so this one is still ours to free.
            X509_EXTENSION_free(ext);
        }
        // The signature covers the fields and extensions set above, so it comes after them.
        X509_sign(cert, key, EVP_sha256());
        auto pem = [](auto write) {
            BIO* b = BIO_new(BIO_s_mem());
            write(b);
            char* data = nullptr;
            long n = BIO_get_mem_data(b, &data);
            // The bytes belong to the BIO, so they are copied out before BIO_free.
            std::string out(data, static_cast<std::size_t>(n));
            BIO_free(b);
            return out;
        };
        cert_pem = pem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
        // A null cipher writes the key unencrypted, so loading it needs no passphrase.
        key_pem = pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

}  // namespace relay_test
