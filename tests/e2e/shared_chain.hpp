#pragma once
// The node stand-in of one end-to-end test program, started once; its
// coinbases pay the phrase it is given, and tests take coinbases of their
// own so that they never spend each other's.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mura_process.hpp"

namespace mura_test {

struct SharedChain {
    TempDir dir;
    std::unique_ptr<MuraProcess> process;
    std::mutex mu;
    std::uint64_t next_coinbase{1};  // the first coinbase no test has taken yet

    explicit SharedChain(const std::string& phrase) {
        NodeOptions o;
        o.phrase = phrase;
        write_config(dir.path, o);
        process = std::make_unique<MuraProcess>(dir.path, o.chain_flag);
        if (process->wait_listening() == 0) ADD_FAILURE() << process->stderr_text();
    }
    std::uint64_t mine(std::uint64_t n) {
        auto r = owner_call(*process, "mine_blocks", {n});
        return r["result"]["Ok"]["height"].get<std::uint64_t>();
    }
    /// `count` coinbase heights of its own for a test, mined and matured.
    std::vector<std::uint64_t> take_coinbases(std::uint64_t count) {
        std::lock_guard lock(mu);
        std::vector<std::uint64_t> out;
        for (std::uint64_t i = 0; i < count; ++i) out.push_back(next_coinbase++);
        mine(count + 3);
        return out;
    }
};

}  // namespace mura_test
