#pragma once
// The node stand-in for benchmarks: the program beside the benchmark's
// build (or KORVO_MURA_BIN), and the chain-sync test fixture around it.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench_standin {
inline std::string mura_path() {
    if (const char* p = std::getenv("KORVO_MURA_BIN")) return p;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "bin" / "mura").string();
}
}  // namespace bench_standin

#define MURA_PROGRAM bench_standin::mura_path().c_str()
#define SYNC_FIXTURE_NO_GTEST
#include "../core/korvo-wallet/tests/sync_fixture.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/wallet.hpp"

namespace bench_standin {
/// A zevadev wallet handle in `dir` with a fast key derivation, the file
/// transport, an in-memory secret store and the given node client.
inline std::shared_ptr<korvo::wallet::Wallet> bench_wallet(const std::filesystem::path& dir,
                                                           std::shared_ptr<korvo::wallet::TaskRuntime> runtime,
                                                           std::shared_ptr<korvo::node::NodeClient> node) {
    using namespace korvo::wallet;
    auto registry = std::make_shared<korvo::transport::TransportRegistry>();
    registry->register_transport(std::make_shared<korvo::transport::FileTransport>());
    WalletConfig cfg;
    cfg.name = "bench";
    cfg.network = Network::Zevadev;
    cfg.directory = dir;
    cfg.transports = {"file"};
    cfg.kdf.memory_kib = 64;
    cfg.kdf.iterations = 1;
    cfg.kdf.parallelism = 1;
    cfg.kdf.allow_weak = true;
    WalletContext ctx;
    ctx.runtime = std::move(runtime);
    ctx.transports = registry;
    ctx.random = korvo::crypto::os_random();
    ctx.clock = std::make_shared<korvo::crypto::SystemClock>();
    ctx.secrets = std::make_shared<MemorySecretStorage>();
    ctx.node = std::move(node);
    auto w = Wallet::make(std::move(cfg), std::move(ctx));
    if (!w) std::abort();
    return *w;
}
}  // namespace bench_standin
