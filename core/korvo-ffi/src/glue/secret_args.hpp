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
#include "korvo/bridge/secret_calls.hpp"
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

using bridge::carries_secret;
using bridge::has_secret_result;
using bridge::is_secret_argument;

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
