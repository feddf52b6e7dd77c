// Relay frames, sealed message bodies, discovery answers and documents, and payload
// markers from arbitrary bytes: the readers must refuse or accept, never
// crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvo/murabox/frames.hpp"
#include "korvo/murabox/markers.hpp"
#include "korvo/murabox/seal.hpp"
#include "korvo/murabox/tunnel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto f = korvo::murabox::frames::read_relay_frame(text);
    if (f && f->kind == korvo::murabox::RelayFrame::Kind::Slate)
        (void)korvo::murabox::seal::read_message_json(f->slate.str);
    (void)korvo::murabox::seal::read_message_json(text);
    (void)korvo::murabox::tunnel::read_document(text);
    // The relay's discovery answer: an HTTP answer whose body is the document.
    if (auto body = korvo::murabox::tunnel::answer_body(text)) (void)korvo::murabox::tunnel::read_document(*body);
    const auto payload = korvo::transport::SlatePayload::text(std::string(text));
    (void)korvo::murabox::client::payload_has_marker(payload);
    (void)korvo::murabox::client::payload_reply_key(payload);
    return 0;
}
