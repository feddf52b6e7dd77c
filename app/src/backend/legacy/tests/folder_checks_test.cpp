// The checks around an import: a folder chosen by hand, the fingerprint of a
// folder tree, wallets found twice, and older programs running on a folder.
#include "legacy/disk_read.hpp"
#include "legacy/legacy_wallets.hpp"

#include "fixtures.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace korvo::app::legacy {
namespace {

namespace fs = std::filesystem;
using testing::fixture;

// Sets the folder alone and leaves the other fields at their defaults, which is enough for the
// process checks below.
LegacyWallet walletAt(const std::string& folder) {
    LegacyWallet w;
    w.folder = folder;
    return w;
}

const char* const kNoWallet = "No wallet in this folder. A wallet folder contains wallet_data/wallet.seed.";

TEST(FolderChecks, AChosenFolderFindsItsWalletOrSaysWhyNot) {
    const std::string picks = fixture("picks").string();
    struct Case {
        std::string chosen;  // below picks
        std::vector<std::string> wallets;
        bool chainData;
        std::optional<std::string> message;
    };
    // The wallet is expected under its own folder, not under the subfolder that was picked:
    // node-wallet/wallet_data and node-wallet/chain_data both lead to node-wallet, and only the
    // second also reports chain data. A message is expected just where no wallet is found.
    const std::vector<Case> cases{
        {"node-wallet/wallet_data", {"node-wallet"}, false, std::nullopt},  // one level up
        {"node-wallet/chain_data", {"node-wallet"}, true, std::nullopt},
        {"node", {}, true, "Blockchain data, not a wallet."},
        // The wallets folder's wallets; deeper/w3 is too far from a known name.
        {"gui61", {"gui61/wallets/w1", "gui61/wallets/w2"}, false, std::nullopt},
        {"gui61/./wallets/../wallets/w2/", {"gui61/wallets/w2"}, false, std::nullopt},
        {"empty", {}, false, kNoWallet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const FolderPick pick = inspectFolder(joinPath(picks, c.chosen));
        std::vector<std::string> got;
        for (const auto& w : pick.wallets) {
            // Drops the picks folder and the slash after it, so that the table can hold short
            // relative paths.
            got.push_back(w.folder.substr(picks.size() + 1));
            EXPECT_EQ(w.source, LegacySource::picked);
        }
        EXPECT_EQ(got, c.wallets);
        EXPECT_EQ(pick.chainData, c.chainData);
        EXPECT_EQ(pick.message(), c.message);
        // The case ending in "w2/" is the one that would fail if the path were kept as typed.
        EXPECT_FALSE(pick.path.ends_with('/'));
    }
}

TEST(FolderChecks, AChosenWalletTellsItsNetworkFromItsTomlAndIsLabelledAsChosen) {
    const FolderPick toml = inspectFolder(fixture("picks/tomlonly").string());
    ASSERT_EQ(toml.wallets.size(), 1u);
    EXPECT_EQ(toml.wallets[0].network, LegacyNetwork::user);
    EXPECT_EQ(toml.wallets[0].name, "tomlonly");
    EXPECT_EQ(toml.wallets[0].account, "");

    // A command-line wallet chosen by hand is not classed as the program's:
    // its account is the folder above its network folder.
    const FolderPick cli = inspectFolder(fixture("search/home/.mura/main").string());
    ASSERT_EQ(cli.wallets.size(), 1u);
    EXPECT_EQ(cli.wallets[0].source, LegacySource::picked);
    EXPECT_EQ(cli.wallets[0].app, "6.x");  // it has a wallet_tor folder
    EXPECT_EQ(cli.wallets[0].account, ".mura");
    // With the name "main" and no account there is nothing to tell the wallet apart by, so a
    // general label is expected instead of the folder's name.
    LegacyWallet named = walletAt("/main");
    named.name = "main";
    named.source = LegacySource::picked;
    EXPECT_EQ(named.displayLabel(), "Wallet (chosen folder)");
}

// An inspected folder whose settings file holds a line of tens of thousands
// of characters is read by hand, without running out of stack.
TEST(FolderChecks, LongLinesInTheTomlFileOfAChosenFolder) {
    struct Case {
        std::string toml;
        LegacyNetwork network;
        std::string app;
    };
    const std::string many(50000, 'a');
    const std::string blanks(50000, ' ');
    // In order: an overlong value without a closing quote leaves the network at main; such a line
    // must not swallow the valid one after it; long blanks around the key and the equals sign are
    // skipped; owner_api_interface alone turns the app into 6.x; the same key with an "x" before
    // it is no key, so the app stays at the older range.
    const Case cases[] = {
        {"chain_type = \"" + many + "\"\n", LegacyNetwork::main,
         "4.x\u2013"
         "5.x"},
        {"chain_type = \"" + many + "\nchain_type = \"Zevadev\"\n", LegacyNetwork::zeva,
         "4.x\u2013"
         "5.x"},
        {blanks + "chain_type" + blanks + "=" + blanks + "\"UserChain\"\n", LegacyNetwork::user,
         "4.x\u2013"
         "5.x"},
        {blanks + "owner_api_interface" + blanks + "= 1\n", LegacyNetwork::main, "6.x"},
        {"x" + blanks + "owner_api_interface = 1\n", LegacyNetwork::main,
         "4.x\u2013"
         "5.x"},
    };
    for (const auto& c : cases) {
        // Cut to 20 characters, or a failure would print the whole 50,000-character line.
        SCOPED_TRACE(c.toml.substr(0, 20));
        // copyOf deletes the earlier copy first, so each case starts from the fixture again
        // although the folder name is reused.
        const auto folder = testing::copyOf("picks/tomlonly", "long-lines");
        std::ofstream(folder / "mura-wallet.toml", std::ios::binary | std::ios::trunc) << c.toml;
        const FolderPick pick = inspectFolder(folder.string());
        ASSERT_EQ(pick.wallets.size(), 1u);
        EXPECT_EQ(pick.wallets[0].network, c.network);
        EXPECT_EQ(pick.wallets[0].app, c.app);
    }
}

TEST(FolderChecks, SameWallets) {
    auto wallet = [](std::string folder, std::string name, std::optional<std::string> hash) {
        LegacyWallet w;
        w.folder = std::move(folder);
        w.name = std::move(name);
        w.seedHash = std::move(hash);
        return w;
    };
    const std::vector<LegacyWallet> wallets{wallet("/a", "first", "h1"),       wallet("/b", "second", "h1"),
                                            wallet("/c", "big", std::nullopt), wallet("/d", "known", "h2"),
                                            wallet("/e", "third", "h1"),       wallet("/f", "known again", "h2")};
    // The second argument maps seed hashes known to the app to their names there. Of the six
    // wallets, "/a" gets no mark as the first with h1, and "/c" gets none because it has no hash
    // to compare, which leaves four.
    const auto same = findSameWallets(wallets, {{"h2", "Savings"}});
    ASSERT_EQ(same.size(), 4u);
    EXPECT_EQ(same.at("/b").text(), "Same wallet as first");
    EXPECT_EQ(same.at("/e").text(), "Same wallet as first");
    EXPECT_EQ(same.at("/d").text(), "Already in the app as Savings");
    // "/f" also repeats "/d", but a match with the app takes precedence over a match within the
    // list.
    EXPECT_EQ(same.at("/f").text(), "Already in the app as Savings");

    // Two copies of one seed found by the search.
    const std::string home = fixture("search/home").string();
    const auto scan = findLegacyWallets(LegacyRoots{home, std::nullopt, std::nullopt});
    const auto marks = findSameWallets(scan.wallets, {});
    ASSERT_TRUE(marks.contains(home + "/.mura/main"));
    // The wallet under copy/ is the one left unmarked and the one under main is called the repeat,
    // the opposite of what the folder names suggest.
    EXPECT_EQ(marks.at(home + "/.mura/main").text(), "Same wallet as copy");
    EXPECT_FALSE(marks.contains(home + "/.mura/copy/main"));
}

TEST(FolderChecks, WithinFollowsLinks) {
    const std::string home = fixture("search/home").string();
    EXPECT_TRUE(isWithin(home + "/gui30-alias/zeva/bob", home + "/gui30"));
    // The two paths order "bob" and "zeva" differently, so comparing their text would say no; the
    // answer is yes only once links are resolved.
    EXPECT_TRUE(isWithin(home + "/gui30/bob/zeva/wallet_data", home + "/gui30/zeva/bob"));
    EXPECT_FALSE(isWithin(home + "/gui30", home + "/gui30/zeva"));
}

// A scratch folder of the test's own, removed afterwards.
class Scratch {
  public:
    Scratch() {
        // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds
        // the real path.
        std::string pattern = (fs::temp_directory_path() / "korvo-checks-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
    }
    ~Scratch() {
        // The overload taking an error code does not throw on a failed removal, which matters in a
        // destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string path(const std::string& rel = "") const {
        // Joining an empty path would add a trailing slash, so the root is returned as it is.
        return rel.empty() ? root_.string() : (root_ / rel).string();
    }
    // Creates missing parent folders, replaces the file's content and then sets a fixed time.
    // Because the default time is the same on every call, rewriting a file with other text of
    // equal length changes nothing but its content, which the fingerprint cases rely on.
    void file(const std::string& rel, const std::string& content, std::int64_t seconds = 1'000'000'000) const {
        fs::create_directories(fs::path(path(rel)).parent_path());
        std::ofstream(path(rel), std::ios::binary) << content;
        setTime(rel, seconds);
    }
    void setTime(const std::string& rel, std::int64_t seconds) const {
        // Sets access and modification time alike. A link gets the time itself instead of passing
        // it on to its target.
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

  private:
    fs::path root_;
};

TEST(FolderChecks, FingerprintLinesOfASmallTree) {
    const Scratch s;
    s.file("wallet_data/wallet.seed", "seed", 1'600'000'000);
    s.file("wallet_data/db/data.mdb", "database", 1'600'000'001);
    s.file("b.txt", "hello", 1'600'000'002);
    fs::create_symlink("nowhere", s.path("a-link"));
    fs::create_symlink("b.txt", s.path("c-link"));
    // Folder times come after all the files, because creating an entry updates the modification
    // time of the folder that holds it.
    s.setTime("wallet_data/db", 1'600'000'003);
    s.setTime("wallet_data", 1'600'000'004);
    // One line per entry, sorted by path, with tabs between the fields and no newline after the
    // last; the root itself has no line. Times are in milliseconds, so 1,600,000,002 seconds
    // becomes 1600000002000. A link is recorded by its target's text, or as vanished when the
    // target does not exist, and data.mdb has "-" where other files have their content hash.
    const std::string lines = std::string("a-link\tvanished\n") + "b.txt\tf\t5\t1600000002000\t" +
                              detail::sha256Hex("hello") + "\n" + "c-link\tl\tb.txt\n" +
                              "wallet_data\td\t1600000004000\n" + "wallet_data/db\td\t1600000003000\n" +
                              "wallet_data/db/data.mdb\tf\t8\t1600000001000\t-\n" +
                              "wallet_data/wallet.seed\tf\t4\t1600000000000\t" + detail::sha256Hex("seed");
    EXPECT_EQ(folderHash(s.path()), detail::sha256Hex(lines));
    // A missing folder still gives a fingerprint, that of a single line with an empty path, and
    // not an error.
    EXPECT_EQ(folderHash(s.path("not-there")), detail::sha256Hex("\tunreadable"));
    // The well-known SHA-256 test value for "abc". The checks above use the same helper on both
    // sides, so they would not notice if it computed something else.
    EXPECT_EQ(detail::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FolderChecks, FingerprintChangesWithTheTreeButNotWithADatabasesContent) {
    const auto make = [](const Scratch& s) {
        s.file("wallet_data/wallet.seed", "seed");
        s.file("wallet_data/db/lmdb/data.mdb", "database");
        // At 70,000 bytes this file is large enough that its content is left out of the
        // fingerprint, as the large-file case below expects.
        s.file("wallet_data/big.bin", std::string(70'000, 'x'));
        s.file("chain_data/blocks", "chain");
        s.file("mura-wallet.toml", "[wallet]\n");
    };
    struct Case {
        const char* what;
        std::function<void(const Scratch&)> change;
        bool changes;
    };
    // The content cases keep both length and time, so only a content hash could tell them apart:
    // "database" and "DATABASE" are both 8 bytes, while "database!" has 9 and is caught by its
    // size.
    const std::vector<Case> cases{
        {"nothing", [](const Scratch&) {}, false},
        {"a file's time", [](const Scratch& s) { s.setTime("mura-wallet.toml", 1'000'000'001); }, true},
        {"a database's size", [](const Scratch& s) { s.file("wallet_data/db/lmdb/data.mdb", "database!"); }, true},
        {"a database's content", [](const Scratch& s) { s.file("wallet_data/db/lmdb/data.mdb", "DATABASE"); }, false},
        {"chain data's content", [](const Scratch& s) { s.file("chain_data/blocks", "CHAIN"); }, false},
        {"a large file's content", [](const Scratch& s) { s.file("wallet_data/big.bin", std::string(70'000, 'y')); },
         false},
        {"a small file's content", [](const Scratch& s) { s.file("mura-wallet.toml", "[WALLET]\n"); }, true},
        {"the seed's content", [](const Scratch& s) { s.file("wallet_data/wallet.seed", "SEED"); }, true},
        {"an empty folder", [](const Scratch& s) { fs::create_directory(s.path("new")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case, so that no change carries over into the next.
        const Scratch s;
        make(s);
        const std::string before = folderHash(s.path());
        // Hashing twice without a change must agree; otherwise the comparison after the change
        // would prove nothing.
        EXPECT_EQ(folderHash(s.path()), before);
        c.change(s);
        EXPECT_EQ(folderHash(s.path()) != before, c.changes);
    }
}

// A process table of the test's own: one folder per process with its command
// line and, when known, its working directory.
class Processes {
  public:
    // Follows the layout of Linux's /proc: `cmdline` holds the arguments, each ended by a zero
    // byte, and `cwd` is a link to the working directory. An empty `argv` gives an empty
    // `cmdline`, as a kernel thread has. Without `cwd` no link is made, which stands for a process
    // whose directory cannot be read.
    void add(const std::vector<std::string>& argv, const std::optional<std::string>& cwd) {
        const std::string folder = root_.path(std::to_string(++pid_));
        fs::create_directories(folder);
        std::string cmdline;
        for (const auto& a : argv) cmdline += a + '\0';
        std::ofstream(folder + "/cmdline", std::ios::binary) << cmdline;
        if (cwd) fs::create_symlink(*cwd, folder + "/cwd");
    }
    std::string root() const { return root_.path(); }

  private:
    Scratch root_;
    // Raised before use, so the first process is 101.
    int pid_ = 100;
};

TEST(FolderChecks, OlderProgramsRunningOnAWallet) {
    const Scratch disk;
    const std::string mura = disk.path(".mura");
    fs::create_directories(mura + "/zeva/wallet_data");
    fs::create_directories(mura + "/main");
    fs::create_directories(disk.path("elsewhere"));
    fs::create_directories(disk.path("configured"));
    // The file is empty: its presence in the working directory is enough to change the answer for
    // a node started there.
    disk.file("configured/mura-wallet.toml", "");
    const std::string zeva = mura + "/zeva";
    const std::string elsewhere = disk.path("elsewhere");
    using Argv = std::vector<std::string>;
    // Each case asks about two wallets against one process table: the zeva one, and the one under
    // main, which shows whether a process is tied to the right network.
    struct Case {
        const char* what;
        std::vector<std::pair<Argv, std::optional<std::string>>> processes;
        InUse zevaAnswer;
        InUse mainAnswer;
    };
    // The program's name is matched without regard to case or an .exe ending, and other programs
    // do not count even inside the wallet. Relative paths start at the process's working
    // directory: from elsewhere, "../.mura/zeva/wallet_data" leads to the zeva wallet. In the case
    // with two processes, the one inside settles zeva as in use despite the unreadable one, while
    // for main the unreadable one leaves the answer unknown, since unknown outweighs free.
    const std::vector<Case> cases{
        // Naming no path, it is also taken for the main network's wallet.
        {"working inside the wallet",
         {{{"/usr/bin/mura-wallet", "listen"}, zeva + "/wallet_data"}},
         InUse::inUse,
         InUse::inUse},
        {"an option, = and a path",
         {{{"MURA-WALLET.EXE", "--top_level_dir=" + zeva + "/x"}, elsewhere}},
         InUse::inUse,
         InUse::free},
        {"an option and then a path",
         {{{"mura-wallet", "-d", "../.mura/zeva/wallet_data"}, elsewhere}},
         InUse::inUse,
         InUse::free},
        {"the node for zevadev with no path",
         {{{"mura", "server", "run", "--ZevaDev"}, elsewhere}},
         InUse::inUse,
         InUse::free},
        {"the node for the main network with no path", {{{"mura", "server"}, elsewhere}}, InUse::free, InUse::inUse},
        {"a node that names a path", {{{"mura", "--zevadev", "--config=/etc/x"}, elsewhere}}, InUse::free, InUse::free},
        // The word after an option counts as a path.
        {"a node whose option is followed by a word",
         {{{"mura", "--zevadev", "server"}, elsewhere}},
         InUse::free,
         InUse::free},
        {"a node working beside its own TOML file",
         {{{"mura", "--zevadev"}, disk.path("configured")}},
         InUse::free,
         InUse::free},
        {"another program inside the wallet", {{{"python3", zeva}, zeva}}, InUse::free, InUse::free},
        {"a wallet of another user", {{{"mura-wallet", "listen"}, std::nullopt}}, InUse::unknown, InUse::unknown},
        {"another user's wallet and one inside",
         {{{"mura-wallet"}, std::nullopt}, {{"mura-wallet", "--config=" + zeva + "/c"}, zeva}},
         InUse::inUse,
         InUse::unknown},
        {"a kernel thread", {{{}, std::nullopt}}, InUse::free, InUse::free},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Processes table;
        for (const auto& [argv, cwd] : c.processes) table.add(argv, cwd);
        EXPECT_EQ(checkInUse(walletAt(zeva), table.root()), c.zevaAnswer);
        EXPECT_EQ(checkInUse(walletAt(mura + "/main"), table.root()), c.mainAnswer);
    }
    // Without a process table to read, the answer is unknown and not free.
    EXPECT_EQ(checkInUse(walletAt(zeva), disk.path("no-proc")), InUse::unknown);
}

// A program named like the older wallet, running in the wallet's folder
// until the test closes its input.
testing::ChildUntilClosed runningWallet(const std::string& folder) {
    // The first argument is the name shown in the process table, although Python is what runs.
    // Output to a pipe is buffered, so without the flush the word would not arrive and the test
    // would wait forever. Reading standard input then blocks until the test closes its end.
    return testing::ChildUntilClosed({"mura-wallet", "-c", "import sys; print('up', flush=True); sys.stdin.read()"},
                                     "up", folder);
}

TEST(FolderChecks, ARunningWalletIsSeenInTheProcessTable) {
    const Scratch disk;
    fs::create_directories(disk.path("w/wallet_data"));
    const LegacyWallet wallet = walletAt(disk.path("w"));
    auto running = runningWallet(disk.path("w/wallet_data"));
    // Once the word has arrived, the child has surely replaced its command line and entered the
    // folder, so the check cannot come too early.
    ASSERT_TRUE(running.ready());
    // No root is passed here, so the machine's real process table is read.
    EXPECT_EQ(checkInUse(wallet), InUse::inUse);
    // Also waits for the child to end, so that its entry is gone before the next check.
    running.stop();
    // Not compared with free, because other processes on the machine may make the answer unknown.
    EXPECT_NE(checkInUse(wallet), InUse::inUse);
}

}  // namespace
}  // namespace korvo::app::legacy
