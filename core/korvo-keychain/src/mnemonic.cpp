// BIP39 English phrases over the wallet's entropy. Only the entropy matters:
// there is no passphrase and no PBKDF2 stretching anywhere.
#include "korvo/keychain/mnemonic.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/crypto/utf8.hpp"

namespace korvo::keychain {

struct SeedAccess {
    static Seed make(crypto::ByteView bytes) noexcept {
        Seed s;
        std::copy(bytes.begin(), bytes.end(), s.bytes_.data());
        s.len_ = bytes.size();
        return s;
    }
};

namespace {

constexpr std::string_view kWords[] = {
#include "bip39_english.inc"
};
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
static_assert(kWordCount == 2048, "the English list has 2048 words");
static_assert(std::is_sorted(std::begin(kWords), std::end(kWords)), "lookups need a sorted list");

constexpr std::array<std::size_t, 5> kEntropyLengths = {16, 20, 24, 28, 32};
constexpr std::size_t kMaxWords = 24;

bool is_entropy_length(std::size_t n) noexcept {
    return std::find(kEntropyLengths.begin(), kEntropyLengths.end(), n) != kEntropyLengths.end();
}

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/// Index of `w` in the (sorted) list, or kWordCount when absent.
std::size_t index_of(std::string_view w) noexcept {
    const auto* end = kWords + kWordCount;
    const auto* it = std::lower_bound(kWords, end, w);
    if (it == end || *it != w) return kWordCount;
    return static_cast<std::size_t>(it - kWords);
}

/// Reads bit `i` (0 = most significant bit of byte 0).
bool bit_at(const std::uint8_t* data, std::size_t i) noexcept { return (data[i / 8] >> (7 - i % 8)) & 1U; }

/// Word indices of the entropy followed by its checksum bits. Returns the
/// number of words written to `out`.
std::size_t word_indices(crypto::ByteView entropy, std::array<std::uint16_t, kMaxWords>& out) noexcept {
    // Entropy plus one checksum byte (only its first len/4 bits are used).
    crypto::SecretBytes<33> buf;
    std::copy(entropy.begin(), entropy.end(), buf.data());
    auto digest = crypto::sha256(entropy);
    buf.data()[entropy.size()] = digest[0];
    crypto::wipe(digest.data(), digest.size());

    const std::size_t bits = entropy.size() * 8 + entropy.size() / 4;
    const std::size_t words = bits / 11;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint16_t v = 0;
        for (std::size_t b = 0; b < 11; ++b) v = static_cast<std::uint16_t>((v << 1) | bit_at(buf.data(), w * 11 + b));
        out[w] = v;
    }
    return words;
}

/// The character at `text[i]` and its length in bytes; a byte that starts no
/// well-formed character stands for itself.
std::pair<char32_t, std::size_t> char_at(std::string_view text, std::size_t i) noexcept {
    const auto step = crypto::utf8_step(text, i);
    const auto lead = static_cast<unsigned char>(text[i]);
    if (step.outcome != crypto::Utf8Step::Outcome::Ok || step.read == 1) return {lead, 1};
    char32_t c = lead & (0x7f >> step.read);
    for (std::size_t k = 1; k < step.read; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    return {c, step.read};
}

/// A typed phrase as the word list reads it: split at Unicode white space,
/// empty pieces dropped, each word lowercased character by character, joined
/// by single spaces; written straight into a secret of its own. The word list
/// is ASCII, so of the lowercase forms only those that are ASCII matter:
/// A to Z, U+0130 (to "i") and U+212A (to "k"); every other character stays
/// as typed, and a word holding one is no word of the list either way.
crypto::Secret normalised_phrase(const crypto::Secret& phrase) {
    const std::string_view text = phrase.view();
    return crypto::Secret::filled(text.size(), [&](std::span<char> out) {
        std::size_t n = 0;
        bool in_word = false;
        for (std::size_t i = 0; i < text.size();) {
            const auto [c, len] = char_at(text, i);
            if (crypto::is_unicode_space(c)) {
                in_word = false;
                i += len;
                continue;
            }
            if (!in_word && n > 0) out[n++] = ' ';
            in_word = true;
            if (c >= 'A' && c <= 'Z')
                out[n++] = static_cast<char>(c + 32);
            else if (c == 0x130)
                out[n++] = 'i';
            else if (c == 0x212a)
                out[n++] = 'k';
            else
                for (std::size_t k = 0; k < len; ++k) out[n++] = text[i + k];
            i += len;
        }
        return n;
    });
}

}  // namespace

std::string MnemonicError::message() const {
    switch (kind) {
        case Kind::WordCount: return "mnemonic has " + std::to_string(value) + " words, expected 12, 15, 18, 21 or 24";
        case Kind::UnknownWord: return "mnemonic word " + std::to_string(value) + " is not in the english word list";
        case Kind::Checksum: return "mnemonic checksum does not match";
        case Kind::EntropyLength:
            return "entropy has " + std::to_string(value) + " bytes, expected 16, 20, 24, 28 or 32";
    }
    return "mnemonic checksum does not match";
}

namespace mnemonic {

std::expected<Seed, MnemonicError> entropy_from_bytes(crypto::ByteView bytes) {
    if (!is_entropy_length(bytes.size()))
        return std::unexpected(MnemonicError{MnemonicError::Kind::EntropyLength, bytes.size()});
    return SeedAccess::make(bytes);
}

std::expected<Seed, MnemonicError> parse_typed_phrase(const crypto::Secret& typed) {
    return parse_phrase(normalised_phrase(typed));
}

std::expected<Seed, MnemonicError> parse_phrase(const crypto::Secret& phrase) {
    const std::string_view text = phrase.view();
    // Split on whitespace, counting every word but keeping only the first
    // kMaxWords (a longer phrase is refused on its count anyway).
    std::array<std::string_view, kMaxWords> words{};
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        if (i >= text.size()) break;
        std::size_t j = i;
        while (j < text.size() && !is_space(text[j])) ++j;
        if (count < kMaxWords) words[count] = text.substr(i, j - i);
        ++count;
        i = j;
    }
    if (count % 3 != 0 || count < 12 || count > kMaxWords)
        return std::unexpected(MnemonicError{MnemonicError::Kind::WordCount, count});

    std::array<std::uint16_t, kMaxWords> idx{};
    for (std::size_t w = 0; w < count; ++w) {
        const std::size_t k = index_of(words[w]);
        if (k == kWordCount) {
            crypto::wipe(idx.data(), sizeof idx);
            return std::unexpected(MnemonicError{MnemonicError::Kind::UnknownWord, w});
        }
        idx[w] = static_cast<std::uint16_t>(k);
    }

    // count × 11 bits = entropy bits + entropy bits / 32 checksum bits.
    const std::size_t total_bits = count * 11;
    const std::size_t ent_bits = total_bits * 32 / 33;
    const std::size_t cs_bits = total_bits - ent_bits;
    crypto::SecretBytes<33> buf;  // a BIP39 parse yields at most 33 bytes
    for (std::size_t b = 0; b < total_bits; ++b) {
        const bool bit = (idx[b / 11] >> (10 - b % 11)) & 1U;
        if (bit) buf.data()[b / 8] = static_cast<std::uint8_t>(buf.data()[b / 8] | (0x80U >> (b % 8)));
    }
    crypto::wipe(idx.data(), sizeof idx);
    if (ent_bits % 32 != 0)  // cannot happen for the counts above; kept as a guard
        return std::unexpected(MnemonicError{MnemonicError::Kind::EntropyLength, ent_bits / 8});
    const std::size_t ent_len = ent_bits / 8;

    auto digest = crypto::sha256(crypto::ByteView(buf.data(), ent_len));
    const std::uint8_t mask = static_cast<std::uint8_t>(0xFFU << (8 - cs_bits));
    const bool ok = (digest[0] & mask) == (buf.data()[ent_len] & mask);
    crypto::wipe(digest.data(), digest.size());
    if (!ok) return std::unexpected(MnemonicError{MnemonicError::Kind::Checksum, 0});
    return entropy_from_bytes(crypto::ByteView(buf.data(), ent_len));
}

crypto::SecretVec phrase_of(const Seed& seed) {
    std::array<std::uint16_t, kMaxWords> idx{};
    const std::size_t n = word_indices(seed.view(), idx);
    // Reserve the largest possible size first so no reallocation leaves a
    // copy of the phrase behind.
    crypto::Bytes out;
    out.reserve(kMaxWords * 9);
    for (std::size_t w = 0; w < n; ++w) {
        if (w) out.push_back(' ');
        const auto word = kWords[idx[w]];
        out.insert(out.end(), word.begin(), word.end());
    }
    crypto::wipe(idx.data(), sizeof idx);
    return crypto::SecretVec(std::move(out));
}

std::string phrase_string(const Seed& seed) {
    auto p = phrase_of(seed);
    return std::string(reinterpret_cast<const char*>(p.data()), p.size());
}

std::string_view word(std::size_t index) noexcept { return index < kWordCount ? kWords[index] : std::string_view{}; }

}  // namespace mnemonic
}  // namespace korvo::keychain
