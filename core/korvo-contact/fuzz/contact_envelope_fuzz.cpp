// Arriving envelopes: the bytes as an envelope (header checks, then opening
// with a fixed key, which reaches the body reader for bodies sealed to it),
// and as armour text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvo/contact/envelope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvo;
    static const crypto::SecretBytes<32> own = [] {
        crypto::SecretBytes<32> k;
        for (std::size_t i = 0; i < 32; ++i) k.data()[i] = static_cast<std::uint8_t>(i + 1);
        return k;
    }();
    const crypto::ByteView bytes(data, size);
    for (std::uint8_t network : {contact::kMainNetwork, contact::kTestNetwork}) {
        if (auto h = contact::envelope::parse_header(bytes, network)) {
            (void)contact::envelope::open_base(*h, own);
            (void)contact::envelope::open_reply(*h, own);
        }
    }
    auto text = std::string_view(reinterpret_cast<const char*>(data), size);
    (void)contact::envelope::armor_start(text);
    if (auto e = contact::envelope::unarmor(text)) (void)contact::envelope::parse_header(*e, 0);
    return 0;
}
