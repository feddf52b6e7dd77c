// Slates as they arrive: the entry points of slate files and slate texts (by
// declared version) and of relay payloads (by sniffing), over the default
// codecs, as text and as bytes; then the version 2 and version 3 writers on
// whatever the readers accept, whose output must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "korvo/transport/codecs.hpp"
#include "korvo/transport/slate_json.hpp"

using namespace korvo::transport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SlateCodecList codecs = default_codecs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto payload = SlatePayload::text(text);
    const auto bytes = SlatePayload::bytes(std::vector<std::uint8_t>(data, data + size));
    (void)inspect_by_version(codecs, payload);
    (void)inspect_by_sniffing(codecs, payload);
    (void)inspect_by_version(codecs, bytes);
    (void)inspect_by_sniffing(codecs, bytes);
    if (auto s = slate_v2::decode(kDefaultFeeBase, payload)) {
        if (auto again = slate_v2::encode(*s, 2); again && !slate_v2::decode(kDefaultFeeBase, *again)) std::abort();
    }
    if (auto s = slate_v3::decode(kDefaultFeeBase, payload)) {
        if (!slate_v3::decode(kDefaultFeeBase, slate_v3::encode(*s, 2))) std::abort();
    }
    return 0;
}
