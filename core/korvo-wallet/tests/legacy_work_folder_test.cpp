// The work folder of a history import: its name rule, its owner-only mode,
// and the removal of work folders an earlier import left an hour ago.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "korvo/wallet/legacy_history.hpp"

namespace korvo::wallet::legacy_history {
namespace {

namespace fs = std::filesystem;

// Works on real folders, because mode bits and change times need a file system. Every test gets a
// temporary parent of its own, which the destructor removes with all its content. make_work_folder
// both makes the named folder and clears old ones beside it, so the removal test first plants
// leftovers of a set age with `left` and then makes a new folder to start the clearing.
struct WorkFolder : ::testing::Test {
    fs::path parent = [] {
        // mkdtemp writes the final name over the six X, so it needs a string it may change.
        std::string tmpl = (fs::temp_directory_path() / "korvo-legacy-XXXXXX").string();
        return fs::path(::mkdtemp(tmpl.data()));
    }();
    ~WorkFolder() override { fs::remove_all(parent); }

    /// A folder (or a plain file) in the parent, last changed `age` ago.
    fs::path left(const std::string& name, std::chrono::minutes age, bool folder = true) {
        const auto p = parent / name;
        if (folder) {
            fs::create_directory(p);
            std::ofstream(p / "mura.db") << "x";
        } else {
            std::ofstream(p) << "x";
        }
        // Set last, since creating mura.db in the folder would bring its change time back to now.
        fs::last_write_time(p, fs::file_time_type::clock::now() - age);
        return p;
    }
};

TEST_F(WorkFolder, ANameOfLettersDigitsAndHyphensMakesAnOwnerOnlyFolder) {
    auto made = make_work_folder(parent, "0a1B-ff");
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(*made, parent / "legacy-import-0a1B-ff");
    struct stat st {};
    ASSERT_EQ(::stat(made->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The same name again: it exists.
    EXPECT_FALSE(make_work_folder(parent, "0a1B-ff"));

    // The text becomes part of a path, so a slash must not get through; the last entry shows that
    // letters means ASCII letters.
    for (const char* bad : {"", "a b", "a/b", "..", "a_b", "\xC3\xA9"}) {
        auto r = make_work_folder(parent, bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::make_error_code(std::errc::invalid_argument)) << bad;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 1) << "nothing else was made";
    EXPECT_FALSE(make_work_folder(parent / "missing", "abc")) << "no parent, no folder";
}

TEST_F(WorkFolder, OnlyWorkFoldersAnHourOldOrMoreAreRemoved) {
    using std::chrono::minutes;
    const auto two_hours = left("legacy-import-old", minutes(120));
    // A minute to either side of the hour leaves room for the time the test itself takes.
    const auto past_hour = left("legacy-import-61", minutes(61));
    const auto ten_minutes = left("legacy-import-new", minutes(10));
    const auto almost = left("legacy-import-59", minutes(59));
    const auto file = left("legacy-import-file", minutes(120), false);
    const auto other = left("other-old", minutes(120));
    // This call does the removing; the lines above merely set the scene.
    ASSERT_TRUE(make_work_folder(parent, "fresh"));
    EXPECT_FALSE(fs::exists(two_hours));
    EXPECT_FALSE(fs::exists(past_hour));
    EXPECT_TRUE(fs::exists(ten_minutes));
    EXPECT_TRUE(fs::exists(almost));
    EXPECT_TRUE(fs::exists(file)) << "a plain file of that name is never removed";
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::is_directory(parent / "legacy-import-fresh"));
}

}  // namespace
}  // namespace korvo::wallet::legacy_history
