// Fuzzes every reader of outside bytes of the foreign API: the listener's
// request reading and the client's answer readers, with the destination
// parser and the slate id probe. The first byte picks the reader; the rest
// is the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvo/foreign/client.hpp"
#include "korvo/foreign/server.hpp"
#include "korvo/foreign/transport.hpp"

using namespace korvo::foreign;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 6) {
        case 0: {
            auto call = server::parse_call(text);
            // What is read back is echoed into an answer; it must stay one JSON value.
            if (call.kind == server::ParsedCall::Kind::ReceiveTx) {
                (void)server::plausible_payment(call.slate);
                if (!server::embeddable_reply(server::received_answer(call.id, call.slate))) __builtin_trap();
            }
            break;
        }
        case 1: (void)client::read_envelope(text); break;
        case 2: (void)client::read_version_answer(text); break;
        case 3: {
            auto reply = client::read_receive_answer(text);
            if (reply) (void)transport_ops::slate_id_of(*reply);
            break;
        }
        case 4: {
            auto d = client::parse_destination(text, (size & 1) != 0);
            if (d) {
                // A recorded destination reads back to the same endpoint.
                auto again = client::parse_destination(client::destination_text(*d), true);
                if (!again || *again != *d) __builtin_trap();
            }
            break;
        }
        default: (void)server::embeddable_reply(text); break;
    }
    return 0;
}
