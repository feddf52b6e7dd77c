/*
 * Turns the bytes of a wallet.seed document and a password into a usable seed, in two separate
 * steps. parse_wallet_seed limits the size, reads three hex strings from the JSON and checks their
 * decoded lengths; no password is involved. decrypt_wallet_seed then stretches the password with
 * the salt into a key, opens the authenticated ciphertext and checks that the plaintext is
 * acceptable entropy. Failures carry a kind, so a malformed document, a failed decryption and an
 * unusable seed can be told apart.
 */
#include "korvo/keychain/seed_file.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include "korvo/crypto/sodium.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

namespace korvo::keychain {

namespace {

std::string_view field_name(WalletSeedError::Field f) {
    switch (f) {
        case WalletSeedError::Field::EncryptedSeed: return "EncryptedSeed";
        case WalletSeedError::Field::Salt: return "Salt";
        case WalletSeedError::Field::Nonce: return "Nonce";
    }
    return "EncryptedSeed";
}

WalletSeedError err(WalletSeedError::Kind k) { return WalletSeedError{.kind = k}; }

// The lengths are counted in decoded bytes, not in hex digits.
WalletSeedError wrong_length(WalletSeedError::Field f, std::size_t expected, std::size_t actual) {
    return WalletSeedError{
        .kind = WalletSeedError::Kind::WrongLength, .field = f, .expected = expected, .actual = actual};
}

// Still the hex text as found in the document; parse_wallet_seed decodes it and checks the
// lengths.
struct Members {
    std::string encrypted_seed;
    std::string salt;
    std::string nonce;
};

// Reads the three members; a missing one, one given twice or one that is not
// a string makes the document unusable. Other members are ignored.
std::optional<Members> read_members(crypto::ByteView bytes) {
    using nlohmann::json;
    // Counts how often each name occurs as a top-level key. The parsed object holds a repeated key
    // just once, so duplicates can be noticed only while parsing.
    int seen[3] = {0, 0, 0};
    static constexpr std::string_view kNames[3] = {"encrypted_seed", "salt", "nonce"};
    json::parser_callback_t track = [&](int depth, json::parse_event_t event, json& parsed) {
        // Depth 1 is the outermost object: a "salt" inside a nested object arrives with a greater
        // depth and is not counted.
        if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto& key = parsed.get_ref<const std::string&>();
            for (int i = 0; i < 3; ++i)
                if (key == kNames[i]) ++seen[i];
        }
        // Returning true keeps the element; the callback observes and filters nothing.
        return true;
    };
    // With exceptions off, a syntax error yields a discarded value, which is tested next.
    json doc = json::parse(bytes.begin(), bytes.end(), track, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return std::nullopt;
    Members m;
    if (doc.is_object()) {
        std::string* out[3] = {&m.encrypted_seed, &m.salt, &m.nonce};
        for (int i = 0; i < 3; ++i) {
            // Zero means missing and two or more means repeated. A document with "salt" twice has
            // seen[1] == 2 and is refused, even if both values are equal.
            if (seen[i] != 1) return std::nullopt;
            auto it = doc.find(std::string(kNames[i]));
            if (it == doc.end() || !it->is_string()) return std::nullopt;
            *out[i] = it->get<std::string>();
        }
        return m;
    }
    // The same three values are also accepted as a plain array. Position replaces the names there,
    // so the order must stay encrypted seed, salt, nonce, with exactly three strings.
    if (doc.is_array()) {
        if (doc.size() != 3) return std::nullopt;
        for (const auto& v : doc)
            if (!v.is_string()) return std::nullopt;
        m.encrypted_seed = doc[0].get<std::string>();
        m.salt = doc[1].get<std::string>();
        m.nonce = doc[2].get<std::string>();
        return m;
    }
    return std::nullopt;
}

}  // namespace

std::string WalletSeedError::message() const {
    switch (kind) {
        case Kind::TooLarge: return fmt::format("wallet.seed has {} bytes, the limit is {}", len, max);
        case Kind::NotJson: return "wallet.seed is not the expected json";
        case Kind::NotHex: return fmt::format("wallet.seed field {} is not hex", field_name(field));
        case Kind::WrongLength:
            return fmt::format("wallet.seed field {} has {} bytes, expected {}", field_name(field), actual, expected);
        case Kind::Decryption: return "wallet.seed did not decrypt with this password";
        case Kind::UnusableSeed: return "wallet.seed holds a seed korvo cannot use";
    }
    return "wallet.seed is not the expected json";
}

// Fields are checked in a fixed order, encrypted seed, salt, nonce, and the first problem is the
// one reported.
std::expected<WalletSeedJson, WalletSeedError> parse_wallet_seed(crypto::ByteView bytes) {
    using Kind = WalletSeedError::Kind;
    using Field = WalletSeedError::Field;
    // Checked before the JSON parser runs, so an oversized input costs no parsing work.
    if (bytes.size() > kWalletSeedMaxFileLen)
        return std::unexpected(
            WalletSeedError{.kind = Kind::TooLarge, .len = bytes.size(), .max = kWalletSeedMaxFileLen});
    auto members = read_members(bytes);
    if (!members) return std::unexpected(err(Kind::NotJson));

    WalletSeedJson out;
    auto enc = crypto::from_hex(members->encrypted_seed);
    if (!enc) return std::unexpected(WalletSeedError{.kind = Kind::NotHex, .field = Field::EncryptedSeed});
    // The data ends with the authentication tag, so a length equal to the tag would leave no
    // ciphertext and is refused as well.
    if (enc->size() <= kWalletSeedTagLen || enc->size() > kWalletSeedMaxEncryptedLen)
        return std::unexpected(wrong_length(Field::EncryptedSeed, kWalletSeedMaxEncryptedLen, enc->size()));
    auto salt = crypto::from_hex(members->salt);
    if (!salt) return std::unexpected(WalletSeedError{.kind = Kind::NotHex, .field = Field::Salt});
    if (salt->size() != kWalletSeedSaltLen)
        return std::unexpected(wrong_length(Field::Salt, kWalletSeedSaltLen, salt->size()));
    auto nonce = crypto::from_hex(members->nonce);
    if (!nonce) return std::unexpected(WalletSeedError{.kind = Kind::NotHex, .field = Field::Nonce});
    if (nonce->size() != kWalletSeedNonceLen)
        return std::unexpected(wrong_length(Field::Nonce, kWalletSeedNonceLen, nonce->size()));
    out.encrypted_seed = std::move(*enc);
    // The exact length checks above are what keep these copies inside the fixed-size arrays.
    std::copy(salt->begin(), salt->end(), out.salt.begin());
    std::copy(nonce->begin(), nonce->end(), out.nonce.begin());
    return out;
}

std::expected<Seed, WalletSeedError> decrypt_wallet_seed(const WalletSeedJson& decoded,
                                                         const crypto::Secret& password) {
    using Kind = WalletSeedError::Kind;
    crypto::SecretBytes<32> key;
    // OpenSSL returns 1 on success. Salt, round count, SHA-512 and key length all shape the key,
    // so changing one of them makes existing files undecryptable.
    if (PKCS5_PBKDF2_HMAC(password.view().data(), static_cast<int>(password.size()), decoded.salt.data(),
                          static_cast<int>(decoded.salt.size()), static_cast<int>(kWalletSeedPbkdf2Rounds),
                          EVP_sha512(), static_cast<int>(key.size()), key.data()) != 1)
        return std::unexpected(err(Kind::Decryption));
    // The struct may have been filled without parse_wallet_seed, and the subtraction below would
    // wrap around for input shorter than the tag.
    if (decoded.encrypted_seed.size() < kWalletSeedTagLen || !korvo::crypto::sodium_ready())
        return std::unexpected(err(Kind::Decryption));

    const crypto::SecretVec sealed(decoded.encrypted_seed);
    const std::size_t clen = sealed.size() - kWalletSeedTagLen;
    crypto::SecretVec plain(crypto::Bytes(clen, 0));
    // The tag sits directly behind the ciphertext: 48 bytes split into 32 of ciphertext and a
    // 16-byte tag. No additional data is authenticated. A wrong password and altered data both end
    // here and cannot be told apart.
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(plain.data(), nullptr, sealed.data(), clen,
                                                           sealed.data() + clen, nullptr, 0, decoded.nonce.data(),
                                                           key.data()) != 0)
        return std::unexpected(err(Kind::Decryption));
    // Reached only after the tag has matched, so a refusal here concerns the seed itself and not
    // the password.
    auto seed = mnemonic::entropy_from_bytes(plain.view());
    if (!seed) return std::unexpected(WalletSeedError{.kind = Kind::UnusableSeed, .mnemonic = seed.error()});
    return std::move(*seed);
}

}  // namespace korvo::keychain
