#include "korvo/ffi/wallet_error.hpp"

#include "korvo/crypto/text.hpp"

#include <vector>

namespace korvo::ffi {

namespace {
// Decodes one UTF-8 sequence at `i`; invalid bytes come back as U+FFFD, one byte long.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b >> 6) != 2) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}

bool is_break(char32_t cp) { return cp == 0x09 || cp == 0x0A || cp == 0x0D || cp == 0x2028 || cp == 0x2029; }

bool dropped(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return true;  // control characters
    if (cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) || cp == 0x2060 || cp == 0xFEFF) return true;
    if (cp >= 0x202A && cp <= 0x202E) return true;  // bidirectional embeddings
    if (cp >= 0x2066 && cp <= 0x2069) return true;  // bidirectional isolates
    return false;
}

}  // namespace

namespace boundary {

std::string clean_message(std::string_view text, std::size_t limit) {
    // A run of breaks becomes one space; control and invisible formatting
    // characters go; at the limit the last kept character gives way to "…".
    std::vector<char32_t> kept;
    kept.reserve(std::min(text.size(), limit + 1));
    bool in_breaks = false;
    for (std::size_t i = 0; i < text.size() && kept.size() <= limit;) {
        const char32_t cp = next_code_point(text, i);
        if (is_break(cp)) {
            if (!in_breaks) kept.push_back(U' ');
            in_breaks = true;
            continue;
        }
        if (dropped(cp)) continue;
        kept.push_back(cp);
        in_breaks = false;
    }
    if (kept.size() > limit && limit > 0) {
        kept.resize(limit);
        kept.back() = U'\u2026';
    }
    std::string out;
    out.reserve(kept.size());
    for (char32_t cp : kept) crypto::append_utf8(out, cp);
    return out;
}

bridge::WalletError wallet_error_static(bridge::WalletErrorKind kind, std::string_view text) {
    return bridge::WalletError{kind, bridge::wallet_error_code(kind), clean_message(text)};
}

bridge::WalletError wallet_error_new(bridge::WalletErrorKind kind, std::string text) {
    return bridge::WalletError{kind, bridge::wallet_error_code(kind), clean_message(text)};
}

}  // namespace boundary
}  // namespace korvo::ffi
