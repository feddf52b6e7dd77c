/*
 * Checks UTF-8 one character at a time and shortens text without splitting a character. The
 * validator steps over ASCII itself and hands other bytes to the step function, which reports how
 * many bytes it read and why it stopped.
 */
#include "korvo/crypto/utf8.hpp"

namespace korvo::crypto {

std::string cut_at_char(std::string text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text;
}

// The index must lie inside the text. Truncated means the text ended while the bytes still fitted
// the pattern.
Utf8Step utf8_step(std::string_view s, std::size_t i) noexcept {
    using O = Utf8Step::Outcome;
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) return {1, O::Ok};
    std::size_t more = 0;
    std::uint32_t cp = 0;
    // C0 and C1 could start only overlong forms, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        cp = lead & 0x07;
    } else {
        return {1, O::Bad};
    }
    for (std::size_t k = 1; k <= more; ++k) {
        if (i + k >= s.size()) return {k, O::Truncated};
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {k + 1, O::Bad};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, and ED
    // A0 80 to D800.
    if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
        return {more + 1, O::Bad};
    return {more + 1, O::Ok};
}

bool valid_utf8(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto step = utf8_step(bytes, i);
        if (step.outcome != Utf8Step::Outcome::Ok) return false;
        i += step.read;
    }
    return true;
}

}  // namespace korvo::crypto
