// The search for old wallets under a home written by the test-data script,
// the environment it reads, and the path rules it uses.
#include "legacy/legacy_wallets.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvo::app::legacy {
namespace {

using testing::fixture;

// Compares the folder string exactly, with no path clean-up, and returns a copy of the first
// match. A wallet that is absent comes back as nullopt, so callers assert on the result before
// reading its fields.
std::optional<LegacyWallet> found(const std::vector<LegacyWallet>& wallets, const std::string& folder) {
    for (const auto& w : wallets) {
        if (w.folder == folder) return w;
    }
    return std::nullopt;
}

TEST(LegacySearch, FindsEachWalletOfTheHomeOnceWithWhatItIs) {
    const std::string home = fixture("search/home").string();
    // Hashed before the scan; the same hash at the end of the test shows that the search left the
    // folder as it was.
    const std::string before = folderHash(home);
    const LegacyScan scan = findLegacyWallets(LegacyRoots{home, std::nullopt, std::nullopt});
    // One expected wallet. The test derives the seed path and the full folder from `folder`, so a
    // row does not repeat them.
    struct Case {
        std::string folder;  // below home
        LegacyNetwork network;
        std::string name;
        LegacySource source;
        std::string app;
        std::string account;
        std::optional<LegacyRefusal> refusal;
        std::string label;
    };
    using N = LegacyNetwork;
    using S = LegacySource;
    // The rows stand in the order the search must return them, so moving a row makes the order
    // check below fail.
    const std::vector<Case> cases{
        // The account list comes first; its second layout is a link to the
        // first and its second entry reaches the same home through a link.
        {"gui30/zeva/bob", N::zeva, "bob", S::gui, "3.0.x", "bob", std::nullopt, "bob"},
        {"gui30/main", N::main, "main", S::gui, "3.0.x", "default", std::nullopt, "Wallet (older Mura Wallet)"},
        {".mura/big/main", N::main, "big", S::gui,
         "4.x\u2013"
         "5.x",
         "big", LegacyRefusal::seedTooLarge, "big"},
        {".mura/copy/main", N::main, "copy", S::gui,
         "4.x\u2013"
         "5.x",
         "copy", std::nullopt, "copy"},
        {".mura/datalink/main", N::main, "datalink", S::gui,
         "4.x\u2013"
         "5.x",
         "datalink", LegacyRefusal::links, "datalink"},
        {".mura/exact/user", N::user, "exact", S::gui, "6.x", "exact", std::nullopt, "exact"},
        {".mura/linked/main", N::main, "linked", S::gui,
         "4.x\u2013"
         "5.x",
         "linked", LegacyRefusal::links, "linked"},
        {".mura/main", N::main, "main", S::cli, "CLI", "default", std::nullopt, "Wallet (mura program)"},
        {".mura/work/main", N::main, "work", S::gui, "6.x", "work", std::nullopt, "work"},
        {".mura/zeva/alice", N::zeva, "alice", S::gui, "3.0.x", "alice", std::nullopt, "alice"},
    };
    // Comparing the full list of folders first catches an extra, missing, repeated or misplaced
    // wallet. The loop after it looks wallets up by folder and would not notice an additional one.
    std::vector<std::string> order;
    for (const auto& w : scan.wallets) order.push_back(w.folder);
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(joinPath(home, c.folder));
    EXPECT_EQ(order, expected);  // the empty seed of .mura/work/zeva makes no wallet
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto w = found(scan.wallets, joinPath(home, c.folder));
        // A missing wallet ends the test here, because the lines below dereference `w`.
        ASSERT_TRUE(w);
        EXPECT_EQ(w->seedPath, joinPath(home, c.folder) + "/wallet_data/wallet.seed");
        EXPECT_EQ(w->network, c.network);
        EXPECT_EQ(w->name, c.name);
        EXPECT_EQ(w->source, c.source);
        EXPECT_EQ(w->app, c.app);
        EXPECT_EQ(w->account, c.account);
        EXPECT_EQ(w->refusal(), c.refusal);
        // In these rows the label is the account name, except where the account is "default":
        // there it is "Wallet" with the program in brackets.
        EXPECT_EQ(w->displayLabel(), c.label);
    }
    // Nothing under the home was changed by looking.
    EXPECT_EQ(folderHash(home), before);
}

TEST(LegacySearch, SizesTimesAndSeedFingerprints) {
    const std::string home = fixture("search/home").string();
    const LegacyScan scan = findLegacyWallets(LegacyRoots{home, std::nullopt, std::nullopt});
    const auto main = found(scan.wallets, home + "/.mura/main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->bytes, 12 + 100 + 10);  // the seed, the database and the tor key
    // The newest file under wallet_data; the newer tor key does not count.
    ASSERT_TRUE(main->lastChange);
    // The time is compared in milliseconds since the epoch: 1,700,000,000.5 seconds. A search that
    // cut times to whole seconds would give a number ending in 000 and fail.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(main->lastChange->time_since_epoch()).count(),
              1'700'000'000'500);
    EXPECT_EQ(main->seedHash, "7173149f1a341207e47f904071af6ac8b317028c6ac1328654297da07a309af4");
    EXPECT_EQ(main->seedSize, 12);
    EXPECT_FALSE(main->links);

    const auto exact = found(scan.wallets, home + "/.mura/exact/user");
    ASSERT_TRUE(exact);
    // 4096 bytes is the largest seed that is still accepted, and it is hashed. The 5000-byte seed
    // below keeps its true size but has no hash.
    EXPECT_EQ(exact->seedSize, 4096);
    EXPECT_TRUE(exact->seedHash);
    const auto big = found(scan.wallets, home + "/.mura/big/main");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->seedSize, 5000);
    EXPECT_EQ(big->seedHash, std::nullopt);
    // The link is not followed into the folder it names.
    const auto datalink = found(scan.wallets, home + "/.mura/datalink/main");
    ASSERT_TRUE(datalink);
    EXPECT_EQ(datalink->bytes, 0);
    EXPECT_EQ(datalink->lastChange, std::nullopt);
}

// When several reasons apply, refusal() gives one of them: links come before incomplete, and
// incomplete before the seed size.
TEST(LegacySearch, RefusalsInTheirOrder) {
    struct Case {
        bool links;
        bool incomplete;
        std::int64_t seedSize;
        std::optional<LegacyRefusal> refusal;
    };
    // The first row has all three reasons and each later row drops the one that won before it. The
    // last two rows stand on either side of the limit: 4097 bytes is refused and 4096 is not.
    const std::vector<Case> cases{
        {true, true, 5000, LegacyRefusal::links},
        {false, true, 5000, LegacyRefusal::incomplete},
        {false, false, 4097, LegacyRefusal::seedTooLarge},
        {false, false, 4096, std::nullopt},
    };
    for (const Case& c : cases) {
        // Built by hand with the other fields at their defaults, so the answer comes from the
        // three values set here and no folder is needed.
        LegacyWallet w;
        w.links = c.links;
        w.incomplete = c.incomplete;
        w.seedSize = c.seedSize;
        // The three inputs are printed on a failure, since the loop has no trace to tell which row
        // it was.
        EXPECT_EQ(w.refusal(), c.refusal) << c.seedSize << c.links << c.incomplete;
    }
}

// Roots with nothing filled in are a normal input that gives an empty list, not an error.
TEST(LegacySearch, NoHomeFindsNothing) { EXPECT_TRUE(findLegacyWallets(LegacyRoots{}).wallets.empty()); }

// Gives a test a known environment for as long as the object lives, then puts the old one back.
// The environment belongs to the whole process, so two of these should be nested, not interleaved,
// and no other thread should read it meanwhile.
class Environment {
  public:
    // Clears the four variables before setting the given ones, so a value from the developer's
    // shell cannot leak into a case. `values` should name only these four, because no others are
    // saved for the destructor.
    explicit Environment(const std::vector<std::pair<const char*, const char*>>& values) {
        for (const char* name : {"HOME", "USERPROFILE", "XDG_CONFIG_HOME", "MURA_GUI_HOME"}) {
            const char* v = std::getenv(name);
            // The value is copied into a string before unsetenv, which may invalidate the pointer
            // getenv returned.
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) ::setenv(name, value, 1);
    }
    // A variable that was set but empty is set to empty again, while one that was not set is
    // removed; the roots test below shows that the two differ.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

  private:
    // nullopt marks a variable that was not set. The names are kept as bare pointers, which works
    // because they are string literals.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The rules the rows pin down: USERPROFILE counts only when HOME is unset, so an empty HOME still
// wins; a relative XDG_CONFIG_HOME is ignored in favour of .config below the home; MURA_GUI_HOME
// is taken as it stands, even when relative; and a trailing slash on HOME is kept.
TEST(LegacySearch, RootsFromTheEnvironment) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        std::string home;
        std::string configHome;
        std::optional<std::string> guiHome;
    };
    const std::vector<Case> cases{
        {{}, "", "/.config", std::nullopt},
        {{{"USERPROFILE", "/u"}}, "/u", "/u/.config", std::nullopt},
        {{{"HOME", ""}, {"USERPROFILE", "/u"}}, "", "/.config", std::nullopt},
        {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "relative/conf"}}, "/h", "/h/.config", std::nullopt},
        {{{"HOME", "/h/"}, {"XDG_CONFIG_HOME", "/conf"}, {"MURA_GUI_HOME", "gui"}}, "/h/", "/conf", "gui"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Made anew in each pass, so the old environment is back before the next case saves it.
        const Environment env(cases[i].env);
        const LegacyRoots roots = LegacyRoots::current();
        EXPECT_EQ(roots.home, cases[i].home);
        EXPECT_EQ(roots.configHome, cases[i].configHome);
        EXPECT_EQ(roots.guiHome, cases[i].guiHome);
    }
}

// The chain type is matched after trimming spaces and without regard to case, while names from the
// GUI and from folders must match exactly. An unknown name gives nullopt, not a default network.
TEST(LegacySearch, NetworkNames) {
    EXPECT_EQ(networkFromChainType(" UserChain "), LegacyNetwork::user);
    EXPECT_EQ(networkFromChainType("DARIDOZ"), LegacyNetwork::user);
    EXPECT_EQ(networkFromChainType("ZevaDev"), LegacyNetwork::zeva);
    EXPECT_EQ(networkFromChainType("Mainnet"), LegacyNetwork::main);
    EXPECT_EQ(networkFromChainType("floonet"), std::nullopt);
    EXPECT_EQ(networkFromGui("zevadev"), LegacyNetwork::zeva);
    EXPECT_EQ(networkFromGui("Zevadev"), std::nullopt);  // the GUI's names are exact
    EXPECT_EQ(networkFromGui(std::nullopt), std::nullopt);
    EXPECT_EQ(networkFromFolder("user"), LegacyNetwork::user);
    EXPECT_EQ(networkFromFolder("User"), std::nullopt);
}

TEST(LegacySearch, PathRules) {
    EXPECT_EQ(dirnamePath("/a"), "/");
    EXPECT_EQ(dirnamePath("a"), ".");
    // A trailing slash does not count as an empty last part: the parent of "/a/b/" is "/a" and its
    // base name is "b".
    EXPECT_EQ(dirnamePath("/a/b/"), "/a");
    EXPECT_EQ(basePath("/a/b/"), "b");
    EXPECT_EQ(basePath("/"), "");
    EXPECT_EQ(joinPath("", "x"), "/x");
    EXPECT_EQ(joinPath("a/", "b", "c"), "a/b/c");
    EXPECT_EQ(normalizePath("/a/./b/../c//"), "/a/c");
    // Going up from the root stays at the root.
    EXPECT_EQ(normalizePath("/../.."), "/");
    EXPECT_EQ(normalizePath("x/.."), normalizePath("."));
    // A relative path is made absolute, so the test can only check how it ends, as the start
    // depends on where the test runs.
    EXPECT_TRUE(normalizePath("x").ends_with("/x"));
    EXPECT_TRUE(isAbsolutePath(normalizePath("x")));
    // "/a/bc" begins with the text "/a/b" but is a sibling of it; the comparison has to respect
    // whole path parts. A folder also counts as within itself, as the check two lines down shows.
    EXPECT_FALSE(isWithinPath("/a/bc", "/a/b"));
    EXPECT_TRUE(isWithinPath("/a/b/c", "/a/b/"));
    EXPECT_TRUE(isWithinPath("/a/b", "/a/b"));
    EXPECT_TRUE(isWithinPath("/a", "/"));
}

}  // namespace
}  // namespace korvo::app::legacy
