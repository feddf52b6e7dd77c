#pragma once
// Pairing words: five rows of a 256-row table of words with emoji, stretched
// with Argon2id per ten-minute window into a key that names a rendezvous
// mailbox and seals the invite posted there. The same table gives the short
// authentication words.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/contact/card.hpp"
#include "korvo/contact/errors.hpp"
#include "korvo/crypto/random.hpp"

namespace korvo::contact::words {

struct WordRow {
    std::string emoji;  // one code point, UTF-8
    std::string_view word;
    bool operator==(const WordRow&) const = default;
};

using WordBytes = crypto::SecretBytes<5>;

inline constexpr std::uint64_t kWindowSeconds = 600;
inline constexpr std::uint32_t kStretchMemoryKib = 65'536;
inline constexpr std::uint32_t kStretchPasses = 3;

WordRow word_at(std::uint8_t index);
/// The row of a word (any case, surrounding white space ignored) or an emoji.
std::optional<std::uint8_t> index_of(std::string_view text);
std::array<WordRow, 5> five_words(const WordBytes& bytes);
/// Five words or emoji separated by white space or commas.
std::expected<WordBytes, WordsError> parse_words(std::string_view text);
/// The windows a finder tries at `now_secs`: the current one, then the one before.
std::vector<std::uint64_t> windows(std::uint64_t now_secs);

/// The stretched key. Needs 64 MiB and much processor time: run it on a blocking worker.
std::expected<crypto::SecretBytes<32>, WordsError> stretch_words(const WordBytes& bytes, std::uint8_t network,
                                                                 std::uint64_t window);
crypto::SecretBytes<32> invite_key(const crypto::SecretBytes<32>& stretched);
std::array<std::uint8_t, 16> rendezvous_mailbox_id(const crypto::SecretBytes<32>& stretched);
crypto::Bytes invite_aad(std::uint8_t network);

std::expected<std::string, WordsError> seal_invite(const InviteBody& body, const crypto::SecretBytes<32>& stretched,
                                                   crypto::RandomSource& random);
std::expected<crypto::Bytes, WordsError> open_invite(const crypto::SecretBytes<32>& stretched, std::uint8_t network,
                                                     std::string_view text);

}  // namespace korvo::contact::words
