// Node answers: every answer reader and judge of the node client. The first
// byte picks the answer type, the rest is the answer body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvo/node/client.hpp"
#include "korvo/node/rpc.hpp"

using namespace korvo::node;

// Runs one reader or judge per input and drops its result, so a refusal is an ordinary outcome and
// only crashes or sanitizer reports count as findings.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no selector, and size - 1 below would wrap around. A single
    // byte is enough and gives an empty body.
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    // A first byte of 13 gives 3 and so reads a kernel.
    switch (data[0] % 10) {
        case 0: (void)rpc::read_answer<WireVersion>("get_version", body); break;
        case 1: (void)rpc::read_answer<WireTip>("get_tip", body); break;
        case 2: (void)rpc::read_answer<WireHeader>("get_header", body); break;
        case 3: {
            auto k = rpc::read_answer<WireLocatedKernel>("get_kernel", body);
            // The conversion needs a parsed kernel, so it runs only when reading succeeded.
            if (k) (void)rpc::kernel_from_wire("get_kernel", k->tx_kernel);
            break;
        }
        case 4: {
            auto v = rpc::read_answer<std::vector<WireOutput>>("get_outputs", body);
            if (v) (void)rpc::check_output_entries("get_outputs", {}, *v);
            break;
        }
        case 5:
            (void)rpc::read_answer<WireOutputListing>("get_unspent_outputs", body);
            (void)client::judge_unspent(body, 1, std::nullopt, 1000);
            break;
        case 6: (void)client::judge_unconfirmed(body); break;
        case 7: (void)rpc::read_answer<WireReadyForTxs>("ready_for_txs", body); break;
        case 8: (void)client::judge_push(body); break;
        default: (void)rpc::read_answer<WireOutputListing>("get_pmmr_indices", body); break;
    }
    return 0;
}
