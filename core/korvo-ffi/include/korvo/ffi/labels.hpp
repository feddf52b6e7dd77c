#pragma once
// Fixed texts of the core's bridge side that outside parties rely on; a
// golden test pins each one.
#include <string_view>

namespace korvo::ffi::labels {

/// The first line of every push registration this wallet signs: what the
/// signature is for, and the version of the signed text.
inline constexpr std::string_view kPushLabel = "korvo-push-1";
static_assert(kPushLabel.size() == 12);

}  // namespace korvo::ffi::labels
