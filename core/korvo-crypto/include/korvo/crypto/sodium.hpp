#pragma once
// The one start of libsodium for the whole process.

namespace korvo::crypto {

/// Starts libsodium on first use (once, from any thread); false when it
/// cannot start, in which case no libsodium call may be made.
bool sodium_ready() noexcept;

}  // namespace korvo::crypto
