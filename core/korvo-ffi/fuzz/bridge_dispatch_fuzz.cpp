// Random calls through the two dispatchers, as the application makes them:
// the first byte picks the call, the rest is its argument buffer. Every
// synchronous call runs (but the runtime's creation, which starts threads
// and a log folder); of the port calls, those that touch nothing outside the
// process run: slate parts and their decoding, the slate check, the error
// kind codes and the default report. Each answer must be one framed reply.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "korvo/bridge/abi.h"
#include "korvo/bridge/calls.hpp"

namespace b = korvo::bridge;

namespace {

std::mutex g_mu;
std::condition_variable g_cv;
int g_replies = 0;

bool take_message(std::int64_t, KorvoMessage* m) {
    std::uint8_t tag = 0xFF;
    if (m->kind == KORVO_MSG_EXTERNAL_TYPED_DATA) {
        if (m->value.as_external_typed_data.length > 0)
            tag = static_cast<const std::uint8_t*>(m->value.as_external_typed_data.data)[0];
        m->value.as_external_typed_data.release(nullptr, m->value.as_external_typed_data.context);
    }
    if (tag > KORVO_TAG_PANIC) std::abort();  // every reply starts with its tag
    {
        std::lock_guard lk(g_mu);
        ++g_replies;
    }
    g_cv.notify_all();
    return true;
}

std::vector<std::int32_t> callable_ids() {
    std::vector<std::int32_t> ids;
    b::for_each_call([&]<typename C>() {
        if (C::mode == b::Mode::sync && C::id != b::calls::KorvoRuntime_new::id) ids.push_back(C::id);
    });
    for (auto id : {b::calls::decode_ur_slate::id, b::calls::encode_ur_slate::id, b::calls::inbox_report_default::id,
                    b::calls::inspect_slate::id, b::calls::wallet_error_kind_code::id})
        ids.push_back(id);
    return ids;
}

std::uint8_t* copy_in(const std::uint8_t* data, std::size_t size) {
    auto* p = bridge_vec_u8_new(static_cast<std::int32_t>(size));
    if (size) std::memcpy(p, data, size);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (bridge_store_post_message(&take_message), true);
    static const std::vector<std::int32_t> ids = callable_ids();
    (void)ready;
    if (size == 0 || size > (1u << 20)) return 0;
    const auto id = ids[data[0] % ids.size()];
    const auto len = static_cast<std::int32_t>(size - 1);
    bool sync = false;
    b::for_each_call([&]<typename C>() {
        if (C::id == id) sync = C::mode == b::Mode::sync;
    });
    if (sync) {
        auto r = bridge_dispatch_sync(id, copy_in(data + 1, size - 1), len, len);
        if (r.len < 1 || r.ptr[0] > KORVO_TAG_PANIC) std::abort();
        bridge_free_sync_result(r.ptr, r.len);
        return 0;
    }
    std::unique_lock lk(g_mu);
    const int before = g_replies;
    lk.unlock();
    bridge_dispatch_primary(id, 1, copy_in(data + 1, size - 1), len, len);
    lk.lock();
    g_cv.wait(lk, [&] { return g_replies > before; });
    return 0;
}
