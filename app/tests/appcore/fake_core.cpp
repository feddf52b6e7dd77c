// A stand-in core library built with another bridge table: it answers
// another content hash (or, built without it, lacks the export).
#include <cstdint>

extern "C" {
#ifndef KORVO_FAKE_NO_HASH
__attribute__((visibility("default"))) std::int32_t bridge_content_hash(void) { return 123456789; }
#endif
__attribute__((visibility("default"))) int korvo_fake_core_marker(void) { return 1; }
}
