#pragma once
// The text arguments that carry a password, a PIN or a recovery phrase.
// They are decoded from the application's buffer straight into a
// crypto::Secret (no std::string ever holds them) and the buffer is wiped
// before it is freed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/bridge/calls.hpp"
#include "korvo/crypto/secret.hpp"

namespace korvo::bridge {

/// A text on the wire, read into the secret's own pages.
template <>
struct Codec<crypto::Secret> {
    static crypto::Secret read(Reader& r) {
        const auto n = r.count("text");
        if (!r.ok()) return {};
        if (!valid_utf8(r.cursor(), n)) {
            r.fail("text is not well-formed UTF-8");
            return {};
        }
        crypto::Secret s(std::string_view(reinterpret_cast<const char*>(r.cursor()), n));
        r.skip(n);
        return s;
    }
    static std::string name() { return "text"; }
};

}  // namespace korvo::bridge

namespace korvo::ffi::glue {

/// Whether argument `index` (wire order) of call `id` is a secret.
constexpr bool is_secret_argument(std::int32_t id, std::size_t index) noexcept {
    namespace c = bridge::calls;
    switch (id) {
        case c::DodiVoviru_create::id:           // mnemonic, password
        case c::DodiVoviru_create_with_pin::id:  // mnemonic, pin
        case c::reset_password::id:              // phrase, new password
            return index == 3 || index == 4;
        case c::DodiVoviru_import_wallet_seed::id:           // file password, password
        case c::DodiVoviru_import_wallet_seed_with_pin::id:  // file password, pin
            return index == 4 || index == 5;
        case c::DodiVoviru_open::id:           // password
        case c::DodiVoviru_open_with_pin::id:  // pin (then the sealed text)
            return index == 3;
        case c::DodiVoviru_change_password::id:  // old, new password
            return index == 1 || index == 2;
        case c::DodiVoviru_change_pin::id:  // sealed text, current pin, new pin
            return index == 2 || index == 3;
        case c::DodiVoviru_mnemonic::id:           // password
        case c::DodiVoviru_mnemonic_with_pin::id:  // pin (then the sealed text)
        case c::DodiVoviru_check_password::id:     // password
            return index == 1;
        case c::validate_mnemonic::id:   // phrase
        case c::wallet_fingerprint::id:  // phrase
            return index == 0;
        default: return false;
    }
}

/// Whether call `id` carries a secret argument at all.
constexpr bool carries_secret(std::int32_t id) noexcept {
    for (std::size_t i = 0; i < 8; ++i)
        if (is_secret_argument(id, i)) return true;
    return false;
}

/// What a secret argument of wire type W decodes into.
template <typename W>
struct SecretOf {
    static_assert(sizeof(W) == 0, "only texts and optional texts carry secrets");
};
template <>
struct SecretOf<bridge::Text> {
    using type = crypto::Secret;
};
template <>
struct SecretOf<bridge::Opt<bridge::Text>> {
    using type = std::optional<crypto::Secret>;
};

}  // namespace korvo::ffi::glue
