// The library's exported functions: the C interface of the bridge.
#include "korvo/bridge/abi.h"

#include <cstdlib>
#include <vector>

#include "glue/app_objects.hpp"
#include "glue/dispatch.hpp"
#include "glue/objects.hpp"
#include "glue/post.hpp"

using namespace korvo::ffi;

extern "C" {

void bridge_dispatch_primary(int32_t func_id, int64_t port, uint8_t* ptr, int32_t buf_len, int32_t data_len) {
    glue::dispatch_primary(func_id, port, ptr, buf_len, data_len);
}

KorvoSyncResult bridge_dispatch_sync(int32_t func_id, uint8_t* ptr, int32_t buf_len, int32_t data_len) {
    return glue::dispatch_sync(func_id, ptr, buf_len, data_len);
}

int32_t bridge_content_hash(void) { return korvo::bridge::content_hash(); }

uint8_t* bridge_vec_u8_new(int32_t len) { return glue::vec_new(len); }
uint8_t* bridge_vec_u8_resize(uint8_t* ptr, int32_t old_len, int32_t new_len) {
    return glue::vec_resize(ptr, old_len, new_len);
}
void bridge_vec_u8_free(uint8_t* ptr, int32_t len) { glue::vec_free(ptr, len); }
void bridge_free_sync_result(uint8_t* ptr, int32_t len) {
    if (ptr && len > 0) korvo::bridge::wipe(ptr, static_cast<std::size_t>(len));
    std::free(ptr);
}

void bridge_free_sync_result_object(KorvoMessage message) {
    if (message.kind == KORVO_MSG_EXTERNAL_TYPED_DATA && message.value.as_external_typed_data.release)
        message.value.as_external_typed_data.release(nullptr, message.value.as_external_typed_data.context);
}

#define KORVO_RELEASE(NAME, T) \
    void bridge_release_buffer_##NAME(void*, void* context) { delete static_cast<std::vector<T>*>(context); }
KORVO_RELEASE(i8, int8_t)
KORVO_RELEASE(u16, uint16_t)
KORVO_RELEASE(i16, int16_t)
KORVO_RELEASE(u32, uint32_t)
KORVO_RELEASE(i32, int32_t)
KORVO_RELEASE(u64, uint64_t)
KORVO_RELEASE(i64, int64_t)
KORVO_RELEASE(float32, float)
KORVO_RELEASE(float64, double)
#undef KORVO_RELEASE

#define KORVO_COUNTS(T)                                                                       \
    void bridge_increment_strong_count_##T(const void* ptr) {                                 \
        glue::table<korvo::bridge::T##Object>().raise(reinterpret_cast<std::uintptr_t>(ptr)); \
    }                                                                                         \
    void bridge_decrement_strong_count_##T(const void* ptr) {                                 \
        glue::table<korvo::bridge::T##Object>().lower(reinterpret_cast<std::uintptr_t>(ptr)); \
    }
KORVO_COUNTS(KorvoRuntime)
KORVO_COUNTS(DodiVoviru)
KORVO_COUNTS(AppSecretStore)
KORVO_COUNTS(MockChain)
KORVO_COUNTS(MockRelay)
KORVO_COUNTS(MockStockPeer)
#undef KORVO_COUNTS

intptr_t bridge_init_native_api(void* data) { return glue::init_native_api(data); }
void bridge_store_post_message(KorvoPostMessageFn post) { glue::store_post_message(post); }
KorvoShutdownFn bridge_create_shutdown_callback(void) { return glue::create_shutdown_callback(); }

const void* bridge_app_handle_encode(KorvoAppHandle handle, int64_t port) {
    return glue::app_handle_encode(handle, port);
}
KorvoAppHandle bridge_app_handle_decode(const void* ptr) { return glue::app_handle_decode(ptr); }
void bridge_app_handle_drop(const void* ptr) { glue::app_handle_drop(ptr); }

void bridge_deliver_callback_output(int32_t call_id, uint8_t* ptr, int32_t buf_len, int32_t data_len) {
    // The output may hold a vault text: the application's buffer is wiped
    // once it is copied, the copy by its reader.
    std::vector<uint8_t> out;
    if (ptr && data_len > 0 && data_len <= buf_len) out.assign(ptr, ptr + data_len);
    if (ptr && buf_len > 0) korvo::bridge::wipe(ptr, static_cast<std::size_t>(buf_len));
    glue::vec_free(ptr, buf_len);
    glue::deliver_callback_output(call_id, std::move(out));
}

}  // extern "C"
