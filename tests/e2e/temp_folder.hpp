#pragma once
// Temporary folders and whole-file reads for the tests that start the
// stand-in programs.
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace mura_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// A fresh folder under the system's temporary folder, removed at the end;
/// or a given folder, created when missing and kept.
struct TempDir {
    fs::path path;
    bool kept{false};
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "mura-e2e-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw fs::filesystem_error("no temporary folder", tmpl, std::error_code(errno, std::generic_category()));
        path = tmpl;
    }
    explicit TempDir(fs::path keep) : path(std::move(keep)), kept(true) { fs::create_directories(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        if (kept) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace mura_test
