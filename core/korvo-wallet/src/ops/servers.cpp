// The node URL check.
#include "korvo/wallet/servers.hpp"

#include <cstdint>
#include <optional>

#include "korvo/crypto/text.hpp"

namespace korvo::wallet::servers {

namespace {

/// The next code point of UTF-8 text at `i` (advancing `i`); none for a byte
/// that starts no valid sequence (it is skipped).
std::optional<char32_t> next_code_point(std::string_view t, std::size_t& i) {
    const auto c = static_cast<unsigned char>(t[i]);
    // The lead byte's high bits give the sequence length: 0xE3 >> 4 is 14, so 3 bytes. A
    // continuation byte such as 0x80 matches no case and gives 0.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > t.size()) {
        ++i;
        return std::nullopt;
    }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(t[i + k]);
        if ((b >> 6) != 2) {
            // Only the lead byte is skipped, so the byte that broke the sequence is read again as
            // a possible start.
            ++i;
            return std::nullopt;
        }
        // E3 80 80 starts at 3 and becomes 0xC0, then 0x3000.
        cp = (cp << 6) | (b & 0x3F);
    }
    i += n;
    return cp;
}

}  // namespace

std::expected<NodeUrl, NodeUrlError> normalize_node_url(std::string_view text) {
    std::size_t start = 0;
    if (text.starts_with("http://"))
        start = 7;
    else if (text.starts_with("https://"))
        start = 8;
    else
        return std::unexpected(NodeUrlError::Scheme);
    const auto end = text.find_first_of("/?#", start);
    const auto authority = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::size_t host_end = 0;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::unexpected(NodeUrlError::UnclosedBracket);
        host_end = close + 1;
    } else {
        // Without a colon find gives npos, the largest value, so min picks the authority's full
        // length.
        host_end = std::min(authority.find(':'), authority.size());
        if (host_end == 0) return std::unexpected(NodeUrlError::EmptyHost);
    }
    if (authority.find('@') != std::string_view::npos) return std::unexpected(NodeUrlError::UserInfo);
    // White space is looked for in the whole text, path and query included.
    for (std::size_t i = 0; i < text.size();) {
        if (auto cp = next_code_point(text, i); cp && crypto::is_unicode_space(*cp))
            return std::unexpected(NodeUrlError::WhiteSpace);
    }
    return NodeUrl{std::string(text), start, start + host_end};
}

}  // namespace korvo::wallet::servers
