// Random argument buffers for every call's decoder: the first byte picks the
// call, the rest is its argument buffer. No decoder may crash, read out of
// bounds or reserve more than the buffer can fill.
#include <cstddef>
#include <cstdint>

#include "korvo/bridge/abi.h"
#include "korvo/bridge/calls.hpp"
#include "korvo/ffi/bridge_decode.hpp"

namespace {
// Stream sinks decoded here post their close message when dropped: take it quietly.
bool take_message(std::int64_t, KorvoMessage* m) {
    if (m->kind == KORVO_MSG_EXTERNAL_TYPED_DATA)
        m->value.as_external_typed_data.release(nullptr, m->value.as_external_typed_data.context);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (bridge_store_post_message(&take_message), true);
    (void)ready;
    if (size == 0) return 0;
    const std::int32_t id = 1 + data[0] % korvo::bridge::kLastCallId;
    (void)korvo::ffi::decode_call_arguments(id, data + 1, size - 1);
    return 0;
}
