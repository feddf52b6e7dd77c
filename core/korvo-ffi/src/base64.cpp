#include "base64.hpp"

#include <sodium.h>

#include "korvo/crypto/sodium.hpp"

namespace korvo::ffi::b64 {

std::string encode(crypto::ByteView bytes) {
    if (!korvo::crypto::sodium_ready()) return {};
    const std::size_t len = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(len, '\0');
    sodium_bin2base64(out.data(), len, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(len - 1);  // the terminating zero
    return out;
}

std::optional<crypto::Bytes> decode(std::string_view text) {
    if (!korvo::crypto::sodium_ready()) return std::nullopt;
    crypto::Bytes out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        crypto::wipe(std::span(out));
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

}  // namespace korvo::ffi::b64
