#pragma once
// The fixtures of the readers' tests: the test-data script writes them with
// a real LevelDB into a temporary folder, once per test program, and the
// folder goes when the program ends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace korvo::app::legacy::testing
