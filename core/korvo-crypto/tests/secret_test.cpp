// The secret type: its text, copies and moves, pages left out of core
// dumps (and locked where the system allows), and the process-wide end of
// core dumps.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "korvo/crypto/secret.hpp"

namespace korvo::crypto {
namespace {

/// The "VmFlags" of the mapping of this process that holds `address`, empty when none does.
std::string vm_flags_of(const void* address) {
    // In smaps a header line such as "7f00-7f20 rw-p ..." opens a mapping and its attribute lines
    // follow. The scan remembers whether the last header covered the address and returns the flags
    // line found under it.
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        // Attribute names may start with a hex letter, as "AnonHugePages" does, so reading one
        // number is not enough: the dash and the second number must follow too.
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            // The end address is exclusive; it may already be the start of the next mapping.
            inside = a >= from && a < to;
            continue;
        }
        // The cut keeps the space after the colon and one more is added at the end, so a flag can
        // be searched as " dd " wherever it stands, without matching part of another word.
        if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
    }
    return {};
}

TEST(Secret, HoldsItsTextAcrossCopiesAndMoves) {
    const Secret empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.view(), "");
    EXPECT_EQ(empty, Secret(""));

    Secret a("correct horse battery staple");
    EXPECT_EQ(a.view(), "correct horse battery staple");
    EXPECT_EQ(a.size(), 28u);
    Secret copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_NE(copy.data(), a.data()) << "a copy has pages of its own";
    Secret moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from secret is empty
    EXPECT_EQ(moved.view(), a.view());
    // Assigning over a secret that already holds a longer text must leave only the new one: four
    // characters, with nothing of the old passphrase behind them.
    moved = Secret("1234");
    EXPECT_EQ(moved.view(), "1234");
    EXPECT_FALSE(moved == a);
    EXPECT_FALSE(Secret("1235") == Secret("1234"));
    // An assignment that released its own pages before copying from the source would lose the text
    // here.
    a = a;  // NOLINT: assigning a secret to itself keeps it
    EXPECT_EQ(a.view(), "correct horse battery staple");
}

TEST(Secret, ItsPagesStayOutOfCoreDumps) {
    const Secret s(std::string(5000, 'p'));  // more than one page
    const std::string flags = vm_flags_of(s.data());
    ASSERT_FALSE(flags.empty()) << "the secret's pages are a mapping of their own";
    // "dd" is the kernel's mark for a mapping left out of core dumps.
    EXPECT_NE(flags.find(" dd "), std::string::npos) << flags;
    // Locking may be refused, for instance by the limit on locked memory, so "lo" is demanded only
    // when the secret itself reports that it is locked.
    if (s.locked()) {
        EXPECT_NE(flags.find(" lo "), std::string::npos) << flags;
    }
    // With pages of 4096 bytes the last character, at 4999, lies on the second page, so marking
    // just the first page would fail here.
    const std::string last = vm_flags_of(static_cast<const char*>(s.data()) + 4999);
    EXPECT_NE(last.find(" dd "), std::string::npos) << last;
}

TEST(Secret, AFilledSecretHoldsWhatWasWrittenInItsOwnPages) {
    const std::string_view source = "  Word  two ";
    // The first argument is the room offered and the callback's return value is the length kept:
    // 12 characters are offered here, 7 are written and size() is 7.
    const Secret s = Secret::filled(source.size(), [&](std::span<char> out) {
        std::size_t n = 0;
        for (char c : source)
            if (c != ' ') out[n++] = c;
        return n;
    });
    EXPECT_EQ(s.view(), "Wordtwo");
    EXPECT_EQ(s.size(), 7u);
    EXPECT_EQ(s, Secret("Wordtwo"));
    EXPECT_NE(vm_flags_of(s.data()).find(" dd "), std::string::npos);

    EXPECT_TRUE(Secret::filled(0, [](std::span<char>) { return 0; }).empty());
    EXPECT_TRUE(Secret::filled(8, [](std::span<char>) { return 0; }).empty()) << "nothing written is empty";
    EXPECT_EQ(Secret::filled(3,
                             [](std::span<char> out) {
                                 out[0] = out[1] = out[2] = 'x';
                                 return 99;
                             })
                  .view(),
              "xxx")
        << "a fill that claims more than it was given is held to its capacity";
}

TEST(Secret, TheProcessWritesNoCoreDump) {
    ASSERT_TRUE(forbid_core_dumps());
    // The flag belongs to the whole process and nothing here sets it back, so it also holds for
    // tests that run later in the same process.
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0);
    EXPECT_TRUE(forbid_core_dumps()) << "a second call holds as well";
}

}  // namespace
}  // namespace korvo::crypto
