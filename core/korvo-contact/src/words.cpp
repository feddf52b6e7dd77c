/*
 * Turns five bytes into words and emojis people can pass on, reads them back, and seals an invite
 * under a key derived from them. The bytes go through Argon2id with a salt made of a label, the
 * network byte and a time window. The stretched result then yields two separate values by HMAC,
 * the invite key and the mailbox id. Both sides must therefore agree on words, network and window
 * before the sealed text can be found or opened. Sealed text is base64url of nonce, ciphertext and
 * tag, and opening it answers NoInvite for each way it can fail.
 */
#include "korvo/contact/words.hpp"

#include <sodium.h>

#include <cctype>
#include <cstring>

#include "argon2.hpp"
#include "korvo/contact/labels.hpp"
#include "korvo/contact/text.hpp"
#include "korvo/contact/words_table.hpp"
#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/text.hpp"

namespace korvo::contact::words {
namespace {

std::string utf8_of(char32_t c) {
    std::string s;
    crypto::append_utf8(s, c);
    return s;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Lower-cases the way the word lookup asks: the fixed folds of sharp s, long
// s and the Latin ligatures, ASCII and Latin-1/Latin Extended-A letters. Every
// table word is ASCII, so a text with any other character can only match by
// its emoji, which is compared unchanged.
std::optional<std::string> lowered(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        // The cast matters where char is signed: a byte above 0x7F would be negative, pass the
        // ASCII test and reach std::tolower outside its valid range.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(std::tolower(c)));
            ++i;
            continue;
        }
        // Two- and three-byte sequences of the fixed replacements.
        auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
        struct Fold {
            std::string_view from, to;
        };
        // No sequence here is the start of another, so the order of the rows does not matter. A
        // sharp s adds two letters: "Straße" comes out as "strasse".
        static constexpr Fold folds[] = {
            {"\xC3\x9F", "ss"},     {"\xE1\xBA\x9E", "ss"}, {"\xC5\xBF", "s"},       {"\xEF\xAC\x80", "ff"},
            {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "ffi"}, {"\xEF\xAC\x84", "ffl"},
            {"\xEF\xAC\x85", "st"}, {"\xEF\xAC\x86", "st"}, {"\xE2\x84\xAA", "k"},  // KELVIN SIGN lowers to k
        };
        bool folded = false;
        for (const auto& f : folds)
            if (is(f.from)) {
                out += f.to;
                i += f.from.size();
                folded = true;
                break;
            }
        // An emoji ends up here. The empty result tells index_of to skip the word comparison and
        // rely on the emoji alone.
        if (!folded) return std::nullopt;
    }
    return out;
}

}  // namespace

// There is no bounds check: each byte value is used directly as a row number, so the table needs a
// row for all 256 of them.
WordRow word_at(std::uint8_t index) { return WordRow{utf8_of(kRows[index].emoji), kRows[index].word}; }

std::optional<std::uint8_t> index_of(std::string_view input) {
    const std::string_view t = text::trim_space(input);
    const auto low = lowered(t);
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if ((low && *low == kRows[i].word) || t == utf8_of(kRows[i].emoji)) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

std::array<WordRow, 5> five_words(const WordBytes& bytes) {
    std::array<WordRow, 5> rows;
    for (std::size_t i = 0; i < 5; ++i) rows[i] = word_at(bytes.data()[i]);
    return rows;
}

// Any run of whitespace and commas counts as one separator, so "one, two" gives two entries and no
// empty one between them. Exactly five entries must remain, and a single unknown one fails the
// whole text.
std::expected<WordBytes, WordsError> parse_words(std::string_view text) {
    std::vector<std::string_view> entries;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (space(text[i]) || text[i] == ',')) ++i;
        std::size_t j = i;
        while (j < text.size() && !space(text[j]) && text[j] != ',') ++j;
        if (j > i) entries.push_back(text.substr(i, j - i));
        i = j;
    }
    if (entries.size() != 5) return std::unexpected(WordsError::NotInTable);
    WordBytes out;
    for (std::size_t k = 0; k < 5; ++k) {
        auto idx = index_of(entries[k]);
        if (!idx) return std::unexpected(WordsError::NotInTable);
        out.data()[k] = *idx;
    }
    return out;
}

// Lists the current window first, then the one before it, so words made shortly before a boundary
// can still be tried. At exactly kWindowSeconds the result is {1, 0}; below that it is {0}, since
// subtracting one would wrap around.
std::vector<std::uint64_t> windows(std::uint64_t now) {
    std::vector<std::uint64_t> w{now / kWindowSeconds};
    if (now >= kWindowSeconds) w.push_back(now / kWindowSeconds - 1);
    return w;
}

std::expected<crypto::SecretBytes<32>, WordsError> stretch_words(const WordBytes& bytes, std::uint8_t network,
                                                                 std::uint64_t window) {
    crypto::Bytes salt(labels::kPairingWords.begin(), labels::kPairingWords.end());
    salt.push_back(network);
    // The resize has to come before the pointer is taken, as it may move the buffer. The window
    // then fills the last eight bytes in big-endian order.
    salt.resize(salt.size() + 8);
    crypto::put_u64_be(salt.data() + salt.size() - 8, window);
    crypto::SecretBytes<32> out;
    if (!argon2::argon2id(bytes.view(), salt, {}, {}, argon2::Params{kStretchMemoryKib, kStretchPasses, 1}, out.mut()))
        return std::unexpected(WordsError::Stretching);
    return out;
}

namespace {
// The message is the label followed by 0x01, the form of the first HKDF-Expand block. Different
// labels keep the invite key and the mailbox id independent.
crypto::SecretBytes<32> sub_key(const crypto::SecretBytes<32>& k, std::string_view sub) {
    crypto::Bytes m(sub.begin(), sub.end());
    m.push_back(0x01);
    return crypto::hmac_sha256(k.view(), m);
}
}  // namespace

crypto::SecretBytes<32> invite_key(const crypto::SecretBytes<32>& stretched) {
    return sub_key(stretched, labels::kWordsInvite);
}

std::array<std::uint8_t, 16> rendezvous_mailbox_id(const crypto::SecretBytes<32>& stretched) {
    auto k = sub_key(stretched, labels::kWordsMailbox);
    std::array<std::uint8_t, 16> id{};
    std::memcpy(id.data(), k.data(), 16);
    return id;
}

// Sealing and opening must build identical bytes here, or the tag check fails.
crypto::Bytes invite_aad(std::uint8_t network) {
    crypto::Bytes aad(labels::kPairingWords.begin(), labels::kPairingWords.end());
    aad.push_back(network);
    return aad;
}

std::expected<std::string, WordsError> seal_invite(const InviteBody& body, const crypto::SecretBytes<32>& stretched,
                                                   crypto::RandomSource& random) {
    auto key = invite_key(stretched);
    crypto::Bytes out(12 + body.bytes.size() + 16);
    // The nonce must be in place before encryption, which reads it from this same buffer. It is
    // fresh for each call because the key repeats for the same stretched value. A 100-byte body
    // gives 12 + 100 + 16 = 128 bytes before encoding.
    random.fill(std::span<std::uint8_t>(out.data(), 12));
    const auto aad = invite_aad(body.network);
    unsigned long long len = 0;
    if (crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + 12, &len, body.bytes.data(), body.bytes.size(),
                                                  aad.data(), aad.size(), nullptr, out.data(), key.data()) != 0)
        return std::unexpected(WordsError::Sealing);
    return text::encode_base64url(out);
}

std::expected<crypto::Bytes, WordsError> open_invite(const crypto::SecretBytes<32>& stretched, std::uint8_t network,
                                                     std::string_view input) {
    const auto t = text::trim_space(input);
    if (t.size() > limits::kSealedInviteText) return std::unexpected(WordsError::NoInvite);
    auto raw = text::decode_base64url(t);
    // 28 is the 12-byte nonce plus the 16-byte tag. Without this check the size subtraction below
    // would wrap; exactly 28 bytes means an empty plaintext.
    if (!raw || raw->size() < 28) return std::unexpected(WordsError::NoInvite);
    auto key = invite_key(stretched);
    const auto aad = invite_aad(network);
    crypto::Bytes plain(raw->size() - 28);
    unsigned long long len = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &len, nullptr, raw->data() + 12, raw->size() - 12,
                                                  aad.data(), aad.size(), raw->data(), key.data()) != 0)
        return std::unexpected(WordsError::NoInvite);
    return plain;
}

}  // namespace korvo::contact::words
