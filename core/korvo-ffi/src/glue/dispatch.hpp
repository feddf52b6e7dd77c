#pragma once
// The two dispatchers: decode a call's arguments on the calling thread,
// then run its body on the bridge's task runtime, its thread pool or the
// calling thread, and answer one framed reply.
#include <chrono>
#include <cstdint>
#include <vector>

#include "korvo/bridge/abi.h"

namespace korvo::ffi::glue {

void dispatch_primary(std::int32_t id, std::int64_t port, std::uint8_t* ptr, std::int32_t len, std::int32_t data_len);
KorvoSyncResult dispatch_sync(std::int32_t id, std::uint8_t* ptr, std::int32_t len, std::int32_t data_len);

std::uint8_t* vec_new(std::int32_t len);
std::uint8_t* vec_resize(std::uint8_t* ptr, std::int32_t old_len, std::int32_t new_len);
void vec_free(std::uint8_t* ptr, std::int32_t len);

/// Holds the bridge's own threads once they ended what they ran (see
/// `BridgeHandler::park`), waiting at most `limit`; the last step of the
/// core's shutdown.
bool park_bridge_threads(std::chrono::milliseconds limit);

}  // namespace korvo::ffi::glue
