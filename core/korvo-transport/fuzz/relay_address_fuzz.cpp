// Relay addresses: the address, key text and domain readers on both
// networks, and the mailbox comparison; an address that reads back from its
// own text must be the same mailbox.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korvo/transport/relay_address.hpp"

using namespace korvo::transport;
using namespace korvo::transport::address;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (auto network : {RelayNetwork::Mainnet, RelayNetwork::Zevadev}) {
        if (auto a = parse_address(text, network)) {
            auto again = parse_address(format_address(*a), network);
            if (!again || !same_mailbox(*a, *again)) std::abort();
        }
        (void)parse_address_owned(text, network);
        (void)decode_key_text(text, network);
        (void)same_mailbox(text, text, network);
    }
    (void)parse_domain(text);
    return 0;
}
