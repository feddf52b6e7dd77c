#pragma once
// Shared pieces of the contact store steps: the transaction frame with the
// contact steps' error, and small conversions of store results.
#include <utility>

#include "korvo/store/codec.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/wallet/contact_step_error.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::db_tasks::contact_detail {

using contact::PairingError;
using Tag = contact::PairingError::Tag;

// The same transaction frame as every other store step.
using detail::read;
using detail::write;

/// A store result as a contact step result.
template <typename T, typename E>
ContactResult<T> lift(std::expected<T, E> r) {
    if (r) {
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*r);
        }
    }
    return std::unexpected(ContactStepError(std::move(r.error())));
}

#define KORVO_CONTACT_TRY(var, expr)                                  \
    auto var = ::korvo::wallet::db_tasks::contact_detail::lift(expr); \
    if (!var) return std::unexpected(std::move(var).error())

/// `s` + `t` seconds, or nothing when it overflows.
inline std::optional<store::Timestamp> add_secs(const store::Timestamp& s, std::int64_t t) {
    std::int64_t out;
    if (__builtin_add_overflow(s.secs, t, &out)) return std::nullopt;
    return store::Timestamp{out, s.nanos};
}

}  // namespace korvo::wallet::db_tasks::contact_detail
