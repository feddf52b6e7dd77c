#pragma once
// A stand-in chain mined once per build folder and copied into each test's
// node folder. Include with MURA_PROGRAM defined (see mura_process.hpp) and
// KORVO_MURA_BIN naming the stand-in program.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "mura_process.hpp"

namespace app_test {

/// A chain of `blocks` blocks mined by the stand-in of configuration `o` (its phrase), kept in the folder
/// KORVO_TEST_CHAIN_CACHE names: mined there once (under a lock, so programs running beside each other mine it
/// once) and copied into `dir` as its chain data. Keyed by the stand-in program, the configuration and the count;
/// a kept chain older than six hours is mined again (blocks mined on top of it would lag its times). False without
/// that folder or when the chain could not be kept: the caller mines its own.
inline bool copyKeptChain(const std::filesystem::path& dir, const mura_test::NodeOptions& o, int blocks) {
    namespace fs = std::filesystem;
    const char* cache = std::getenv("KORVO_TEST_CHAIN_CACHE");
    if (!cache || !*cache) return false;
    std::error_code ec;
    fs::create_directories(cache, ec);
    const fs::path program = KORVO_MURA_BIN;
    const auto programTime = fs::last_write_time(program, ec).time_since_epoch().count();
    const std::string key = mura_test::slurp(dir / "mura-server.toml") + "\n" + o.phrase.value_or("") + "\n" +
                            std::to_string(fs::file_size(program, ec)) + "\n" + std::to_string(programTime);
    const fs::path kept = fs::path(cache) / ("chain-" + o.chain_type + "-" + std::to_string(blocks) + "-" +
                                             std::to_string(std::hash<std::string>{}(key)));
    const int lock = ::open((kept.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        return false;
    }
    if (fs::is_directory(kept, ec) &&
        fs::file_time_type::clock::now() - fs::last_write_time(kept, ec) > std::chrono::hours(6))
        fs::remove_all(kept, ec);
    if (!fs::is_directory(kept, ec)) {
        mura_test::TempDir miner;
        mura_test::write_config(miner.path, o);
        bool made = false;
        {
            mura_test::MuraProcess p(miner.path, o.chain_flag);
            if (p.wait_listening(std::chrono::seconds(60)) != 0) {
                const auto r = mura_test::owner_call(p, "mine_blocks", {blocks});
                made = r.contains("result") && r["result"].contains("Ok") && p.stop() == 0;
            }
        }
        const fs::path part = kept.string() + ".part";
        fs::remove_all(part, ec);
        if (made) fs::copy(miner.path / "chain_data", part, fs::copy_options::recursive, ec);
        if (made && !ec) fs::rename(part, kept, ec);
        if (!made || ec) fs::remove_all(part, ec);
    }
    bool copied = fs::is_directory(kept, ec);
    if (copied) {
        fs::copy(kept, dir / "chain_data", fs::copy_options::recursive, ec);
        copied = !ec;
    }
    ::close(lock);
    return copied;
}

/// The stand-in's tip height as its owner API tells it, -1 when it does not.
inline int standInTip(const mura_test::MuraProcess& p) {
    const auto r = mura_test::owner_call(p, "get_status", nlohmann::json::array());
    const auto* tip = r.contains("result") && r["result"].contains("Ok") && r["result"]["Ok"].contains("tip")
                          ? &r["result"]["Ok"]["tip"]
                          : nullptr;
    return tip && tip->contains("height") ? (*tip)["height"].get<int>() : -1;
}

}  // namespace app_test
