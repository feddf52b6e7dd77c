// Slate JSON of both versions: the version 2 and version 3 readers, and the
// writers on whatever they accept, whose output must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "korvo/transport/slate_json.hpp"

using namespace korvo::transport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto payload = SlatePayload::text(std::string(reinterpret_cast<const char*>(data), size));
    (void)slate_v2::sniff(payload);
    (void)slate_v3::sniff(payload);
    if (auto s = slate_v2::decode(kDefaultFeeBase, payload)) {
        if (auto again = slate_v2::encode(*s, 2); again && !slate_v2::decode(kDefaultFeeBase, *again)) std::abort();
    }
    if (auto s = slate_v3::decode(kDefaultFeeBase, payload)) {
        if (!slate_v3::decode(kDefaultFeeBase, slate_v3::encode(*s, 2))) std::abort();
    }
    return 0;
}
