// A stand-in core library that answers the content hash of the bridge
// headers it was compiled with and exports nothing else. Built twice: from
// the bridge headers as they stand, and from a copy of them with one
// record changed.
#include <cstdint>

#include "korvo/bridge/calls.hpp"

extern "C" {
__attribute__((visibility("default"))) std::int32_t bridge_content_hash(void) { return korvo::bridge::content_hash(); }
}
