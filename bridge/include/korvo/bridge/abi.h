/* The C interface of libkorvo_ffi: what the core exports, and the small
 * interface of the application runtime that the core uses (posting a message
 * object to a port, persistent handles to application objects, the current
 * execution context). Plain C, usable from C and C++ on both sides. */
#ifndef KORVO_BRIDGE_ABI_H
#define KORVO_BRIDGE_ABI_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KORVO_FFI_BUILDING)
#define KORVO_EXPORT __attribute__((visibility("default")))
#else
#define KORVO_EXPORT
#endif

/* ---- application runtime messages ---------------------------------------- */

/* Kind codes of a message object. */
enum {
    KORVO_MSG_NULL = 0,
    KORVO_MSG_BOOL = 1,
    KORVO_MSG_INT32 = 2,
    KORVO_MSG_INT64 = 3,
    KORVO_MSG_STRING = 5,
    KORVO_MSG_LIST = 6,
    KORVO_MSG_TYPED_DATA = 7,
    KORVO_MSG_EXTERNAL_TYPED_DATA = 8,
};
/* Element type of typed data: unsigned bytes. */
enum { KORVO_TYPED_UINT8 = 2 };

typedef void (*KorvoReleaseFn)(void* callback_data, void* context);

typedef struct KorvoMessage KorvoMessage;
struct KorvoMessage {
    int32_t kind;
    union {
        bool as_bool;
        int32_t as_int32;
        int64_t as_int64;
        const char* as_string; /* UTF-8, NUL-terminated */
        struct {
            intptr_t length;
            KorvoMessage** values;
        } as_list;
        struct {
            int32_t type;
            intptr_t length;
            const uint8_t* values;
        } as_typed_data;
        struct {
            int32_t type;
            intptr_t length;
            uint8_t* data;
            void* context;          /* handed to the release callback */
            KorvoReleaseFn release; /* called once the runtime no longer needs the bytes */
        } as_external_typed_data;
    } value;
};

/* Posts a message object to a port; true when the runtime took it. The
 * runtime copies everything but external typed data, whose bytes it owns
 * after a successful post. */
typedef bool (*KorvoPostMessageFn)(int64_t port, KorvoMessage* message);

/* The application runtime's native interface table, major version 2. */
#define KORVO_NATIVE_API_MAJOR 2
typedef struct {
    const char* name;
    void (*function)(void);
} KorvoNativeApiEntry;
typedef struct {
    int32_t major;
    int32_t minor;
    const KorvoNativeApiEntry* functions; /* ends with an entry whose name is NULL */
} KorvoNativeApi;

/* Entry names and their function types. */
#define KORVO_API_POST_MESSAGE "post_message"
#define KORVO_API_NEW_PERSISTENT_HANDLE "new_persistent_handle"
#define KORVO_API_HANDLE_FROM_PERSISTENT "handle_from_persistent"
#define KORVO_API_DELETE_PERSISTENT_HANDLE "delete_persistent_handle"
#define KORVO_API_CURRENT_CONTEXT "current_context"
typedef void* KorvoAppHandle;        /* an application object in the current scope */
typedef void* KorvoPersistentHandle; /* an application object kept across scopes */
typedef KorvoPersistentHandle (*KorvoNewPersistentHandleFn)(KorvoAppHandle object);
typedef KorvoAppHandle (*KorvoHandleFromPersistentFn)(KorvoPersistentHandle handle);
typedef void (*KorvoDeletePersistentHandleFn)(KorvoPersistentHandle handle);
typedef void* (*KorvoCurrentContextFn)(void);

/* ---- exports ---------------------------------------------------------------- */

typedef struct {
    uint8_t* ptr;
    int32_t len;
} KorvoSyncResult;

/* Reply tags: the first byte of every reply, stream item, synchronous result
 * and callback output. */
enum { KORVO_TAG_SUCCESS = 0, KORVO_TAG_ERROR = 1, KORVO_TAG_CLOSE_STREAM = 2, KORVO_TAG_PANIC = 3 };

KORVO_EXPORT void bridge_dispatch_primary(int32_t func_id, int64_t port, uint8_t* ptr, int32_t buf_len,
                                          int32_t data_len);
KORVO_EXPORT KorvoSyncResult bridge_dispatch_sync(int32_t func_id, uint8_t* ptr, int32_t buf_len, int32_t data_len);
KORVO_EXPORT int32_t bridge_content_hash(void);

KORVO_EXPORT uint8_t* bridge_vec_u8_new(int32_t len);
KORVO_EXPORT uint8_t* bridge_vec_u8_resize(uint8_t* ptr, int32_t old_len, int32_t new_len);
KORVO_EXPORT void bridge_vec_u8_free(uint8_t* ptr, int32_t len);
KORVO_EXPORT void bridge_free_sync_result(uint8_t* ptr, int32_t len);
KORVO_EXPORT void bridge_free_sync_result_object(KorvoMessage message);

KORVO_EXPORT void bridge_release_buffer_u8(void* callback_data, void* context);
KORVO_EXPORT void bridge_release_buffer_i8(void* callback_data, void* context);
KORVO_EXPORT void bridge_release_buffer_u16(void* callback_data, void* context);
KORVO_EXPORT void bridge_release_buffer_i16(void* callback_data, void* context);
KORVO_EXPORT void bridge_release_buffer_u32(void* callback_data, void* context);
KORVO_EXPORT void bridge_release_buffer_i32(void* callback_data, void* context);
KORVO_EXPORT void bridge_release_buffer_u64(void* callback_data, void* context);
KORVO_EXPORT void bridge_release_buffer_i64(void* callback_data, void* context);
KORVO_EXPORT void bridge_release_buffer_float32(void* callback_data, void* context);
KORVO_EXPORT void bridge_release_buffer_float64(void* callback_data, void* context);

#define KORVO_HANDLE_COUNT_PAIR(T)                                        \
    KORVO_EXPORT void bridge_increment_strong_count_##T(const void* ptr); \
    KORVO_EXPORT void bridge_decrement_strong_count_##T(const void* ptr);
KORVO_HANDLE_COUNT_PAIR(KorvoRuntime)
KORVO_HANDLE_COUNT_PAIR(DodiVoviru)
KORVO_HANDLE_COUNT_PAIR(AppSecretStore)
KORVO_HANDLE_COUNT_PAIR(MockChain)
KORVO_HANDLE_COUNT_PAIR(MockRelay)
KORVO_HANDLE_COUNT_PAIR(MockStockPeer)
#undef KORVO_HANDLE_COUNT_PAIR

KORVO_EXPORT intptr_t bridge_init_native_api(void* data);
KORVO_EXPORT void bridge_store_post_message(KorvoPostMessageFn post);
typedef void (*KorvoShutdownFn)(void);
KORVO_EXPORT KorvoShutdownFn bridge_create_shutdown_callback(void);

KORVO_EXPORT const void* bridge_app_handle_encode(KorvoAppHandle handle, int64_t port);
KORVO_EXPORT KorvoAppHandle bridge_app_handle_decode(const void* ptr);
KORVO_EXPORT void bridge_app_handle_drop(const void* ptr);
KORVO_EXPORT void bridge_deliver_callback_output(int32_t call_id, uint8_t* ptr, int32_t buf_len, int32_t data_len);

#ifdef __cplusplus
}
#endif
#endif
