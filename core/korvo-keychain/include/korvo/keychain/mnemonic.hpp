#pragma once
// The wallet's seed (BIP39 entropy, 16 to 32 bytes) and its recovery phrase.
#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/secret.hpp"

namespace korvo::keychain {

/// The entropy of one wallet. Wiped when dropped; never printed.
class Seed {
  public:
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return len_; }
    crypto::ByteView view() const noexcept { return {bytes_.data(), len_}; }
    bool operator==(const Seed& o) const noexcept { return len_ == o.len_ && bytes_ == o.bytes_; }

  private:
    friend struct SeedAccess;
    crypto::SecretBytes<32> bytes_;
    std::size_t len_{0};
};

struct MnemonicError {
    enum class Kind : std::uint8_t { WordCount, UnknownWord, Checksum, EntropyLength };
    Kind kind{Kind::Checksum};
    std::size_t value{0};  // actual word count | position | actual byte count
    std::string message() const;
    bool operator==(const MnemonicError&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const MnemonicError& e) { return os << e.message(); }

namespace mnemonic {

/// Exactly 16, 20, 24, 28 or 32 bytes.
std::expected<Seed, MnemonicError> entropy_from_bytes(crypto::ByteView bytes);
/// An English BIP39 phrase (words of the list, separated by whitespace) to its entropy.
std::expected<Seed, MnemonicError> parse_phrase(const crypto::Secret& phrase);
/// A phrase as the user typed it: split at Unicode white space, each word
/// lowercased character by character, then parsed. Every reader of a typed
/// phrase (validation, fingerprint, create, restore, the phrase check) takes
/// it so.
std::expected<Seed, MnemonicError> parse_typed_phrase(const crypto::Secret& typed);
/// The phrase of the seed, words separated by single spaces. Wipe it after use.
crypto::SecretVec phrase_of(const Seed& seed);
std::string phrase_string(const Seed& seed);
/// The 2048 words of the English list.
std::string_view word(std::size_t index) noexcept;

}  // namespace mnemonic
}  // namespace korvo::keychain
