// How the end of Tor's process is told: its exit status, its signal, or the
// failed wait when its end was taken by another wait.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "child.hpp"
#include "helpers.hpp"

namespace korvo::tor {
namespace {

using namespace std::chrono_literals;

TEST(Child, EndIsToldByStatusOrByTheFailedWait) {
    test::Loop loop;
    struct Row {
        const char* script;
        bool reaped_elsewhere;
        std::string text;
    };
    for (const Row& row : {Row{"exit 3", false, "exit status: 3"}, Row{"kill -9 $$", false, "signal: 9 (SIGKILL)"},
                           Row{"exit 0", true, "No child processes"}}) {
        auto child = Child::spawn("/bin/sh", {"-c", row.script}, std::nullopt);
        ASSERT_TRUE(child) << row.script;
        if (row.reaped_elsewhere) {
            int st = 0;
            ASSERT_EQ(::waitpid((*child)->pid(), &st, 0), (*child)->pid());
        }
        auto end = loop.run((*child)->wait_until(std::chrono::steady_clock::now() + 60s));
        ASSERT_TRUE(end) << row.script;
        EXPECT_EQ(end->text(), row.text) << row.script;
    }
}

}  // namespace
}  // namespace korvo::tor
