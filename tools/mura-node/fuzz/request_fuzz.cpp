// The stand-in's request reader: an HTTP request's method, target and body
// handed to the API as the server does, on an empty chain. The first byte
// picks the method and target, the rest is the body.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <spdlog/spdlog.h>

#include "api.hpp"
#include "chain.hpp"
#include "config.hpp"

namespace {

struct Node {
    std::unique_ptr<mura::Chain> chain;
    mura::ServerConfig config;
    std::unique_ptr<mura::Api> api;
};

Node& node() {
    static Node n = [] {
        spdlog::set_level(spdlog::level::off);
        static char dir[] = "/tmp/mura-fuzz-XXXXXX";
        if (!::mkdtemp(dir)) std::abort();
        // Registered before the node is made, so it runs after the node is
        // closed: a run leaves no folder behind.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        mura::ChainParams params;
        params.chain_name = "Zevadev";
        params.coinbase_maturity = 30;
        auto opened = mura::Chain::open(std::string(dir) + "/data.mdb", params, mura::CoinbaseWallet{});
        if (!opened) std::abort();
        Node out;
        out.chain = std::move(*opened);
        // No owner secret: the owner API refuses, so no input mines blocks.
        out.api = std::make_unique<mura::Api>(*out.chain, out.config, std::nullopt);
        return out;
    }();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr const char* kVerbs[] = {"POST", "GET", "PUT"};
    static constexpr const char* kTargets[] = {"/v2/foreign", "/v2/owner",       "/v1/status",
                                               "/v1/version", "/v2/foreign?x=1", "/"};
    const auto verb = kVerbs[(data[0] >> 4) % 3];
    const auto target = kTargets[(data[0] & 0x0F) % 6];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    auto& n = node();
    (void)n.api->handle(verb, target, "", body);
    return 0;
}
