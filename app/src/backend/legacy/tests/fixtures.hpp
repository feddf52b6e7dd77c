#pragma once
// The fixtures of the readers' tests: the test-data script writes them with
// a real LevelDB into a temporary folder, once per test program, and the
// folder goes when the program ends.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvo::app::legacy::testing {

class FixtureFolder {
  public:
    FixtureFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvo-legacy-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        const std::string command =
            std::string(KORVO_SYSTEM_PYTHON) + " " + KORVO_LEGACY_FIXTURES + " " + (root_ / "out").string();
        ok_ = std::system(command.c_str()) == 0;
    }
    ~FixtureFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    bool ok() const { return ok_; }
    std::filesystem::path out() const { return root_ / "out"; }
    std::filesystem::path scratch() const { return root_; }

  private:
    std::filesystem::path root_;
    bool ok_ = false;
};

inline const FixtureFolder& fixtureFolder() {
    static const FixtureFolder folder;
    return folder;
}

// The written fixture folder NAME; fails the test when the script failed.
inline std::filesystem::path fixture(const std::string& name) {
    const auto& f = fixtureFolder();
    EXPECT_TRUE(f.ok()) << "the test-data script failed";
    return f.out() / name;
}

inline nlohmann::json fixtureJson(const std::string& name) {
    std::ifstream in(fixture(name + ".json"));
    return nlohmann::json::parse(in);
}

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a folder with its bytes and modification time: what a read
// must leave as it was.
inline std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> folderState(
    const std::filesystem::path& folder) {
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> state;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        state[e.path().filename().string()] = {readAll(e.path()), e.last_write_time()};
    return state;
}

// A copy of a fixture folder under the scratch folder, to damage by hand.
inline std::filesystem::path copyOf(const std::string& name, const std::string& as) {
    const auto dst = fixtureFolder().scratch() / as;
    std::filesystem::remove_all(dst);
    std::filesystem::copy(fixture(name), dst, std::filesystem::copy_options::recursive);
    return dst;
}

/// A python program started with `args` (its shown name first), in `folder`
/// when one is given, that writes `word` on a line once it is ready and runs
/// until the test closes its input.
class ChildUntilClosed {
  public:
    ChildUntilClosed(std::vector<std::string> args, const std::string& word, const std::string& folder = {}) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, KORVO_SYSTEM_PYTHON, &actions, nullptr, argv.data(), environ) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        // Wait for the program's word; the line may come in more than one piece.
        std::string line;
        char ch = 0;
        for (;;) {
            const ssize_t n = ::read(out[0], &ch, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || ch == '\n') break;
            line += ch;
        }
        ready_ = line == word;
        ::close(out[0]);
    }
    ChildUntilClosed(const ChildUntilClosed&) = delete;
    ChildUntilClosed& operator=(const ChildUntilClosed&) = delete;
    ~ChildUntilClosed() { stop(); }
    void stop() {
        if (input_ < 0) return;
        ::close(input_);
        input_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = 0;
    int input_ = -1;
    bool ready_ = false;
};

}  // namespace korvo::app::legacy::testing
