#include "korvo/crypto/utf8.hpp"

namespace korvo::crypto {

std::string cut_at_char(std::string text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text;
}

}  // namespace korvo::crypto
