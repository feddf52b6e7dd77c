#pragma once
// The calls that carry a secret (a password, a PIN, a recovery phrase)
// across the bridge, in their arguments or their result. Both sides hold
// the bytes of such a call only in WipedBytes, each written once at its size.
#include <cstddef>
#include <cstdint>

#include "korvo/bridge/calls.hpp"

namespace korvo::bridge {

/// Whether argument `index` (wire order) of call `id` is a secret.
constexpr bool is_secret_argument(std::int32_t id, std::size_t index) noexcept {
    namespace c = calls;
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

/// Whether the result of call `id` is a secret: the recovery phrase.
constexpr bool has_secret_result(std::int32_t id) noexcept {
    return id == calls::DodiVoviru_mnemonic::id || id == calls::DodiVoviru_mnemonic_with_pin::id;
}

/// Whether call `id` carries a secret argument at all.
constexpr bool carries_secret(std::int32_t id) noexcept {
    for (std::size_t i = 0; i < 8; ++i)
        if (is_secret_argument(id, i)) return true;
    return false;
}

}  // namespace korvo::bridge
