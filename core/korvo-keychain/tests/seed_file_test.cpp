/*
 * Checks reading an encrypted wallet seed file in two steps: parse_wallet_seed turns the JSON into
 * ciphertext, salt and nonce, and decrypt_wallet_seed opens the result with a password. The
 * fixture encrypts known entropy independently with OpenSSL and libsodium, so a successful opening
 * proves agreement on the format and not just with korvo's own code. Other tests feed malformed,
 * damaged or oversized documents and compare the exact error texts.
 */
#include "korvo/keychain/seed_file.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <string>

namespace korvo::keychain {
namespace {

using crypto::Bytes;

// The view borrows the string's bytes. A temporary string passed here lives until the end of the
// full expression, which covers the parse call around it.
crypto::ByteView view(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Encrypts `plain` the way older wallets write their seed file.
struct Fixture {
    // Kept as hex because that is how the document stores all three values.
    std::string encrypted_hex, salt_hex, nonce_hex;

    // Derives a 32-byte key with PBKDF2-HMAC-SHA512, 100 rounds over the 8-byte salt, then seals
    // with ChaCha20-Poly1305 and no associated data. Salt and nonce are constants, so the same
    // plaintext and password give the same document. A change to any of these parameters makes the
    // decryption tests fail.
    static Fixture make(const Bytes& plain, std::string_view password) {
        const Bytes salt{1, 2, 3, 4, 5, 6, 7, 8};
        const Bytes nonce{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
        std::uint8_t key[32];
        EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), 8, 100,
                                    EVP_sha512(), 32, key),
                  1);
        // The extra 16 bytes hold the authentication tag: a 32-byte seed becomes 48 bytes, a
        // 16-byte one 32.
        Bytes sealed(plain.size() + 16);
        unsigned long long clen = 0;
        // sodium_init returns 1 when the library is already initialised, which happens once make
        // has run before in the process, so any value from 0 up is success.
        EXPECT_EQ(sodium_init() >= 0, true);
        EXPECT_EQ(crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &clen, plain.data(), plain.size(), nullptr,
                                                            0, nullptr, nonce.data(), key),
                  0);
        return {crypto::to_hex(sealed), crypto::to_hex(salt), crypto::to_hex(nonce)};
    }
    std::string object() const {
        return R"({"encrypted_seed":")" + encrypted_hex + R"(","salt":")" + salt_hex + R"(","nonce":")" + nonce_hex +
               R"("})";
    }
    // Without member names the position decides the meaning: ciphertext, salt, nonce.
    std::string array() const { return "[\"" + encrypted_hex + "\",\"" + salt_hex + "\",\"" + nonce_hex + "\"]"; }
};

Bytes entropy(std::size_t n) {
    Bytes e(n);
    // Gives 3, 10, 17 and so on, so shifted or swapped bytes would show. For 32 bytes the last
    // value is 31 * 7 + 3 = 220, which still fits a byte.
    for (std::size_t i = 0; i < n; ++i) e[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return e;
}

TEST(SeedFile, ObjectAndArrayFormsOpenWithTheirPassword) {
    const auto fx = Fixture::make(entropy(32), "old wallet pw");
    // The third document has its members in another order and adds an unknown one; neither may
    // matter.
    for (const std::string& doc : {fx.object(), fx.array(),
                                   R"({"version":"3","nonce":")" + fx.nonce_hex + R"(","salt":")" + fx.salt_hex +
                                       R"(","encrypted_seed":")" + fx.encrypted_hex + R"("})"}) {
        auto parsed = parse_wallet_seed(view(doc));
        ASSERT_TRUE(parsed.has_value()) << doc << ": " << parsed.error();
        auto seed = decrypt_wallet_seed(*parsed, crypto::Secret("old wallet pw"));
        ASSERT_TRUE(seed.has_value()) << seed.error();
        EXPECT_EQ(Bytes(seed->view().begin(), seed->view().end()), entropy(32));
    }
    // Shorter seeds give ciphertexts of 32, 36, 40 and 44 bytes, so the parser must not insist on
    // 48.
    for (std::size_t n : {16u, 20u, 24u, 28u}) {
        auto parsed = parse_wallet_seed(view(Fixture::make(entropy(n), "pw").object()));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(decrypt_wallet_seed(*parsed, crypto::Secret("pw"))->size(), n);
    }
}

TEST(SeedFile, WrongPasswordDamageAndBadSeedLengthGiveTheirTexts) {
    const auto fx = Fixture::make(entropy(16), "right");
    auto parsed = parse_wallet_seed(view(fx.object()));
    ASSERT_TRUE(parsed.has_value());
    auto wrong = decrypt_wallet_seed(*parsed, crypto::Secret("wrong"));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message(), "wallet.seed did not decrypt with this password");

    auto damaged = *parsed;
    // One flipped bit makes the authentication tag mismatch, so damage is reported as the same
    // kind of error as a wrong password would suggest.
    damaged.encrypted_seed[3] ^= 1;
    EXPECT_EQ(decrypt_wallet_seed(damaged, crypto::Secret("right")).error().kind, WalletSeedError::Kind::Decryption);

    // 17 bytes of entropy seal to 33, which the parser accepts and the right password opens. The
    // length is refused after decryption, hence a kind of its own.
    auto odd = parse_wallet_seed(view(Fixture::make(entropy(17), "right").object()));
    ASSERT_TRUE(odd.has_value());
    auto unusable = decrypt_wallet_seed(*odd, crypto::Secret("right"));
    ASSERT_FALSE(unusable.has_value());
    EXPECT_EQ(unusable.error().kind, WalletSeedError::Kind::UnusableSeed);
    EXPECT_EQ(unusable.error().message(), "wallet.seed holds a seed korvo cannot use");
}

TEST(SeedFile, DocumentChecks) {
    // Two hex digits make a byte, so these stand for 48, 8 and 12 bytes, the lengths named in the
    // error texts.
    const std::string enc48(96, 'a');
    const std::string salt(16, '0');
    const std::string nonce(24, '0');
    auto obj = [](const std::string& e, const std::string& s, const std::string& n) {
        return R"({"encrypted_seed":")" + e + R"(","salt":")" + s + R"(","nonce":")" + n + R"("})";
    };
    struct Row {
        const char* what;
        std::string doc;
        const char* text;  // nullptr: parses
    };
    // Ciphertexts of 17 and 48 bytes parse, while 16 and 49 do not: 16 is a bare tag with no seed.
    // An odd digit count is reported as not hex, not as a wrong length. Rows using substr(1) drop
    // the opening brace to put another member in front.
    const Row rows[] = {
        {"48-byte ciphertext", obj(enc48, salt, nonce), nullptr},
        {"17-byte ciphertext", obj(std::string(34, 'f'), salt, nonce), nullptr},
        {"upper-case hex", obj(std::string(34, 'F'), salt, nonce), nullptr},
        {"16-byte ciphertext", obj(std::string(32, 'a'), salt, nonce),
         "wallet.seed field EncryptedSeed has 16 bytes, expected 48"},
        {"49-byte ciphertext", obj(std::string(98, 'a'), salt, nonce),
         "wallet.seed field EncryptedSeed has 49 bytes, expected 48"},
        {"salt of 9 bytes", obj(enc48, std::string(18, '0'), nonce), "wallet.seed field Salt has 9 bytes, expected 8"},
        {"nonce of 11 bytes", obj(enc48, salt, std::string(22, '0')),
         "wallet.seed field Nonce has 11 bytes, expected 12"},
        {"ciphertext not hex", obj("zz" + enc48.substr(2), salt, nonce), "wallet.seed field EncryptedSeed is not hex"},
        {"odd digits", obj(enc48 + "a", salt, nonce), "wallet.seed field EncryptedSeed is not hex"},
        {"salt not hex", obj(enc48, "g" + salt.substr(1), nonce), "wallet.seed field Salt is not hex"},
        {"nonce not hex", obj(enc48, salt, nonce.substr(1) + "-"), "wallet.seed field Nonce is not hex"},
        {"missing member", R"({"encrypted_seed":")" + enc48 + R"(","salt":")" + salt + R"("})",
         "wallet.seed is not the expected json"},
        {"member twice", R"({"salt":")" + salt + R"(",)" + obj(enc48, salt, nonce).substr(1),
         "wallet.seed is not the expected json"},
        {"not a string", R"({"encrypted_seed":")" + enc48 + R"(","salt":")" + salt + R"(","nonce":12})",
         "wallet.seed is not the expected json"},
        {"array of two", "[\"" + enc48 + "\",\"" + salt + "\"]", "wallet.seed is not the expected json"},
        {"array of four", "[\"" + enc48 + "\",\"" + salt + "\",\"" + nonce + "\",\"x\"]",
         "wallet.seed is not the expected json"},
        {"number", "12", "wallet.seed is not the expected json"},
        {"broken json", obj(enc48, salt, nonce).substr(3), "wallet.seed is not the expected json"},
        {"empty file", "", "wallet.seed is not the expected json"},
    };
    for (const auto& row : rows) {
        auto r = parse_wallet_seed(view(row.doc));
        if (row.text == nullptr) {
            // GoogleTest evaluates the streamed part on failure alone, so error() is not called on
            // a successful result.
            EXPECT_TRUE(r.has_value()) << row.what << ": " << r.error();
        } else {
            ASSERT_FALSE(r.has_value()) << row.what;
            EXPECT_EQ(r.error().message(), row.text) << row.what;
        }
    }
    // An unknown member given twice is ignored like any other unknown member.
    EXPECT_TRUE(parse_wallet_seed(view(R"({"v":1,"v":2,)" + obj(enc48, salt, nonce).substr(1))).has_value());
}

TEST(SeedFile, OversizedFileIsRefusedBeforeParsing) {
    // Spaces alone are not valid JSON either, so getting the size text shows that the limit is
    // checked first.
    const std::string big(4097, ' ');
    auto r = parse_wallet_seed(view(big));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "wallet.seed has 4097 bytes, the limit is 4096");
    // 4096 bytes of a valid document padded with spaces still parse.
    std::string padded = Fixture::make(entropy(16), "pw").object();
    // The document is far shorter than 4096 bytes, so resize pads and does not cut. JSON allows
    // trailing spaces, and success shows that the limit is inclusive.
    padded.resize(4096, ' ');
    EXPECT_TRUE(parse_wallet_seed(view(padded)).has_value());
}

}  // namespace
}  // namespace korvo::keychain
