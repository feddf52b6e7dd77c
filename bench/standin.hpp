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
