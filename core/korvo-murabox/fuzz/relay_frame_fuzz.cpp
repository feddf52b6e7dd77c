// Relay frames and sealed message bodies from arbitrary bytes: the readers
// must refuse or accept, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvo/murabox/frames.hpp"
#include "korvo/murabox/seal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto f = korvo::murabox::frames::read_relay_frame(text);
    if (f && f->kind == korvo::murabox::RelayFrame::Kind::Slate) (void)korvo::murabox::seal::read_message_json(f->slate.str);
    (void)korvo::murabox::seal::read_message_json(text);
    return 0;
}
