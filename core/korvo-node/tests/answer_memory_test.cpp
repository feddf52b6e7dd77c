// What reading a node answer costs in memory: answers at the size limit,
// shaped to make a reader that builds a tree of parsed values pay the most,
// are read with at most a small multiple of their own size in live
// allocations.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "korvo/node/client.hpp"
#include "korvo/node/rpc.hpp"
#include "peak_allocations.hpp"

namespace korvo::node {
namespace {

using test_alloc::filled;
using test_alloc::kOk;

TEST(AnswerMemory, AnswersAtTheLimitCostASmallMultipleOfTheirSize) {
    struct Case {
        const char* what;
        std::string body;
        std::function<void(const std::string&)> read;
    };
    auto outputs = [](const std::string& b) { (void)rpc::read_answer<std::vector<WireOutput>>("get_outputs", b); };
    auto listing = [](const std::string& b) { (void)rpc::read_answer<WireOutputListing>("get_unspent_outputs", b); };
    auto tip = [](const std::string& b) { (void)rpc::read_answer<WireTip>("get_tip", b); };
    auto pool = [](const std::string& b) { (void)client::judge_unconfirmed(b); };
    const Case cases[] = {
        {"numbers where outputs belong", filled(kOk + "[", "0", "]}}"), outputs},
        {"empty lists where outputs belong", filled(kOk + "[", "[]", "]}}"), outputs},
        {"the smallest outputs that read", filled(kOk + "[", R"(["Coinbase","",false,null,null,0])", "]}}"), outputs},
        {"listed outputs with proofs",
         filled(kOk + R"({"highest_index":9,"last_retrieved_index":9,"outputs":[)",
                R"(["Transaction",")" + std::string(66, 'a') + R"(",false,")" + std::string(1350, 'b') + R"(",1,2])",
                "]}}}"),
         listing},
        {"the smallest pool kernels that read",
         filled(kOk + R"([{"tx":{"body":{"kernels":[)", R"(["Coinbase","",""])", "]}}}]}}"), pool},
        {"unknown members of a record", filled(kOk + R"({"height":1,"last_block_pushed":"ab","x":[)", "{}", "]}}}"),
         tip},
        {"a string in an unknown member",
         kOk + R"({"height":1,"last_block_pushed":"ab","x":")" + std::string(http::kResponseLimit - 120, 'c') + "\"}}}",
         tip},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.body.size(), http::kResponseLimit) << c.what;
        const auto peak = test_alloc::peak_of([&] { c.read(c.body); });
        EXPECT_LE(peak, static_cast<std::int64_t>(6 * c.body.size()))
            << c.what << ": " << peak / (1 << 20) << " MiB for " << c.body.size() / (1 << 20) << " MiB";
    }
}

}  // namespace
}  // namespace korvo::node
