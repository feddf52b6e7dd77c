/*
 * Seals bytes into a file tied to one wallet's key tree and opens such files again, with no
 * password involved. Both directions go through derive_keys, which turns a keychain key and the
 * file's salt into an encryption key and a check value by HKDF. The check value sits in clear in
 * the header, so open can tell another wallet's file from a damaged one before it decrypts. The
 * whole header is also associated data of the ChaCha20-Poly1305 tag. No state is kept between
 * calls.
 */
#include "korvo/keychain/app_data.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include "korvo/crypto/sodium.hpp"

#include <fmt/format.h>
#include <algorithm>

namespace korvo::keychain {

std::string AppDataError::message() const {
    switch (kind) {
        case Kind::NotAppData: return "not an app data file";
        case Kind::Unsupported:
            return fmt::format("app data format version {} with key derivation {} is not supported", version, kdf);
        case Kind::AnotherWallet: return "app data file belongs to another wallet";
        case Kind::Damaged: return "app data file is damaged";
        case Kind::TooLarge: return fmt::format("app data of {} bytes exceeds the limit of {} bytes", len, max);
        // The keychain error that derive_keys may attach is left out of this text.
        case Kind::KeyDerivation: return "app data key derivation failed";
        case Kind::Encryption: return "app data encryption failed";
    }
    return "app data file is damaged";
}

namespace app_data {
namespace {

AppDataError err(AppDataError::Kind k) { return AppDataError{.kind = k}; }

// One HKDF-SHA256 step through OpenSSL: extract (salt, ikm) or expand (prk, info).
bool hkdf(int mode, crypto::ByteView key, crypto::ByteView salt_or_info, std::uint8_t* out, std::size_t out_len) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (kdf == nullptr) return false;
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can be dropped on both
    // paths.
    EVP_KDF_free(kdf);
    if (ctx == nullptr) return false;
    // OSSL_PARAM entries store pointers, not copies, so digest and m must outlive the derive call.
    char digest[] = "SHA256";
    int m = mode;
    // Room for mode, digest, key, one of salt or info, and the end marker.
    OSSL_PARAM params[5];
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &m);
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()), key.size());
    if (mode == EVP_KDF_HKDF_MODE_EXTRACT_ONLY)
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt_or_info.data()), salt_or_info.size());
    else
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(salt_or_info.data()), salt_or_info.size());
    params[n] = OSSL_PARAM_construct_end();
    const bool ok = EVP_KDF_derive(ctx, out, out_len, params) == 1;
    EVP_KDF_CTX_free(ctx);
    return ok;
}

crypto::ByteView text_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

}  // namespace

std::expected<AppDataKeys, AppDataError> derive_keys_from_ikm(crypto::ByteView ikm, const Salt& salt) {
    crypto::SecretBytes<32> prk;
    if (!hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, ikm, salt, prk.data(), prk.size()))
        return std::unexpected(err(AppDataError::Kind::KeyDerivation));
    AppDataKeys out;
    // Two labels over the same prk give separate outputs, so storing the check value in the file
    // does not disclose the encryption key.
    if (!hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk.view(), text_bytes(kKeyLabel), out.key.data(), out.key.size()) ||
        !hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk.view(), text_bytes(kCheckLabel), out.check.data(), out.check.size()))
        return std::unexpected(err(AppDataError::Kind::KeyDerivation));
    return out;
}

std::expected<AppDataKeys, AppDataError> derive_keys(const Keychain& keychain, const Salt& salt) {
    // Amount and path are fixed, so the same wallet and salt give the same keys again when the
    // file is opened.
    auto ikm = keychain.derive_key(0, Identifier::root(), SwitchType::Regular);
    if (!ikm) return std::unexpected(AppDataError{.kind = AppDataError::Kind::KeyDerivation, .keychain = ikm.error()});
    return derive_keys_from_ikm(ikm->view(), salt);
}

// The salt fixes the key, so a caller must not repeat a salt and nonce pair for different data.
std::expected<crypto::Bytes, AppDataError> seal(const Keychain& keychain, const Salt& salt, const Nonce& nonce,
                                                crypto::ByteView data) {
    if (data.size() > kMaxDataLen)
        return std::unexpected(
            AppDataError{.kind = AppDataError::Kind::TooLarge, .len = data.size(), .max = kMaxDataLen});
    auto keys = derive_keys(keychain, salt);
    if (!keys) return std::unexpected(keys.error());
    // Sized for the final file at once: 100 bytes of data take kHeaderLen + 100 + kTagLen, and
    // encryption writes in place behind the header.
    crypto::Bytes out(kHeaderLen + data.size() + kTagLen);
    auto* p = out.data();
    p = std::copy(kMagic.begin(), kMagic.end(), p);
    *p++ = kVersion;
    *p++ = kKdf;
    p = std::copy(salt.begin(), salt.end(), p);
    p = std::copy(keys->check.begin(), keys->check.end(), p);
    std::copy(nonce.begin(), nonce.end(), p);
    if (!korvo::crypto::sodium_ready()) return std::unexpected(err(AppDataError::Kind::Encryption));
    unsigned long long clen = 0;
    // The header must be complete by now, since it is authenticated as it stands in the buffer.
    if (crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + kHeaderLen, &clen, data.data(), data.size(), out.data(),
                                                  kHeaderLen, nullptr, nonce.data(), keys->key.data()) != 0 ||
        clen != data.size() + kTagLen)
        return std::unexpected(err(AppDataError::Kind::Encryption));
    return out;
}

std::expected<crypto::Bytes, AppDataError> open(const Keychain& keychain, crypto::ByteView file) {
    if (file.size() > kMaxFileLen)
        return std::unexpected(
            AppDataError{.kind = AppDataError::Kind::TooLarge, .len = file.size(), .max = kMaxFileLen});
    // The length test comes first and keeps the magic comparison and the fixed offsets below
    // inside the file.
    if (file.size() < kHeaderLen || !std::equal(kMagic.begin(), kMagic.end(), file.begin()))
        return std::unexpected(err(AppDataError::Kind::NotAppData));
    if (file[4] != kVersion || file[5] != kKdf)
        return std::unexpected(
            AppDataError{.kind = AppDataError::Kind::Unsupported, .version = file[4], .kdf = file[5]});
    Salt salt{};
    // The salt follows 4 magic bytes, version and kdf; its 16 bytes end where the check value
    // starts, at 22.
    std::copy_n(file.data() + 6, kSaltLen, salt.begin());
    auto keys = derive_keys(keychain, salt);
    if (!keys) return std::unexpected(keys.error());
    // Every byte is compared, so the time does not tell how much matched.
    if (!korvo::crypto::sodium_ready()) return std::unexpected(err(AppDataError::Kind::Damaged));
    // An altered salt also ends here, because it yields a different check value; an altered nonce
    // or ciphertext gets through and fails at the tag.
    if (sodium_memcmp(keys->check.data(), file.data() + 22, kCheckLen) != 0)
        return std::unexpected(err(AppDataError::Kind::AnotherWallet));
    // Without this bound a file cut off after its header would make the size of the output wrap
    // around.
    if (file.size() < kOverhead) return std::unexpected(err(AppDataError::Kind::Damaged));
    const std::size_t sealed_len = file.size() - kHeaderLen;
    crypto::Bytes out(sealed_len - kTagLen);
    unsigned long long plen = 0;
    // The nonce is read at 38, after the 16-byte check value. A failed tag discards the buffer, so
    // no unauthenticated bytes reach the caller.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &plen, nullptr, file.data() + kHeaderLen, sealed_len,
                                                  file.data(), kHeaderLen, file.data() + 38, keys->key.data()) != 0)
        return std::unexpected(err(AppDataError::Kind::Damaged));
    return out;
}

}  // namespace app_data
}  // namespace korvo::keychain
