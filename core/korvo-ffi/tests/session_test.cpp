// Wallet sessions in process: creation, opening and locking through the
// vault items of the secret store, the counted attempts of every password and
// PIN check, password and PIN changes interrupted after every store call.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/bodies.hpp"
#include "api/send_request.hpp"
#include "fake_node.hpp"
#include "glue/dispatch_calls.hpp"
#include "glue/post.hpp"
#include "korvo/wallet/chain_constants.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "own_process.hpp"
#include "session/tuning.hpp"
#include "sync_wallets_fixture.hpp"
#include "tuning_values.hpp"
#include "wallet_fixture.hpp"

namespace korvo::ffi {
namespace {

using namespace testing;
namespace b = korvo::bridge;
namespace c = korvo::bridge::calls;
namespace fs = std::filesystem;
using glue::Body;
using std::chrono::seconds;
using Waits = std::vector<seconds>;
using SessionPtr = std::shared_ptr<session::Session>;
using harness::usual_tuning;

constexpr const char* kPassword = "correct horse";
constexpr const char* kNewPassword = "battery staple";

/// A folder of its own, removed afterwards.
struct TempDir {
    TempDir() {
        std::string t = (fs::temp_directory_path() / "korvo-session-XXXXXX").string();
        path_ = ::mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct Fixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<api::RuntimeObject> rt = *api::RuntimeObject::create(b::LogLevel::warn);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<VirtualSleeper> sleeper = std::make_shared<VirtualSleeper>(clock);
    MemoryStore mem;
    std::shared_ptr<AppSecretStore> store = std::make_shared<AppSecretStore>(mem.port());

    Fixture() {
        rt->unlock().kdf_params = weak_params();
        rt->unlock().set_sleeper(sleeper);
    }

    b::WalletConfig config(const std::string& name = "w") const {
        b::WalletConfig cfg;
        cfg.data_dir = (dir.path() / name).string();
        cfg.chain = b::Chain::zevadev;
        cfg.node_url = "http://127.0.0.1:9";
        cfg.net = usual_tuning();
        return cfg;
    }
    glue::RuntimeArg runtime_arg() { return {nullptr, 0, rt}; }
    glue::StoreArg store_arg() { return {nullptr, 0, store}; }
    static glue::WalletArg arg(const SessionPtr& s) { return {nullptr, 0, s}; }

    template <typename T>
    T run(boost::asio::awaitable<T> a) {
        return boost::asio::co_spawn(rt->tasks().executor(), std::move(a), boost::asio::use_future).get();
    }

    glue::Outcome<c::DodiVoviru_create> create(std::string password = kPassword,
                                               b::Opt<b::Text> phrase = std::nullopt) {
        std::optional<crypto::Secret> typed;
        if (phrase) typed.emplace(*phrase);
        return run(Body<c::DodiVoviru_create>::run(runtime_arg(), config(), store_arg(), std::move(typed),
                                                   crypto::Secret(password)));
    }
    glue::Outcome<c::DodiVoviru_open> open(std::string password) {
        return run(Body<c::DodiVoviru_open>::run(runtime_arg(), config(), store_arg(), crypto::Secret(password)));
    }
    std::expected<std::string, bridge::WalletError> phrase(const SessionPtr& s, std::string password = kPassword) {
        auto words = run(Body<c::DodiVoviru_mnemonic>::run(arg(s), crypto::Secret(password)));
        if (!words) return std::unexpected(words.error());
        return std::string(words->view().begin(), words->view().end());
    }
    std::string counter() { return mem.has("korvo.pin-failures") ? mem.items["korvo.pin-failures"] : "absent"; }
    /// A wallet of the phrase the sync stand-in funds, reading the chain at
    /// `node_url`, scanned from the genesis block.
    glue::Outcome<c::DodiVoviru_create> scanned_at(const std::string& node_url) {
        auto cfg = config();
        cfg.node_url = node_url;
        auto created = run(Body<c::DodiVoviru_create>::run(runtime_arg(), cfg, store_arg(),
                                                           crypto::Secret(wallet::sync_testing::kPhraseP),
                                                           crypto::Secret(kPassword)));
        if (!created) return created;
        auto o = wallet::scan::default_options(wallet::Network::Zevadev);
        o.start = wallet::scan::ScanStart::Genesis;
        EXPECT_TRUE(run(wallet::scan::scan((*created)->wallet(), o, wallet::scan::new_cancel_flag())));
        return created;
    }
};

using Session = Fixture;

TEST_F(Session, PasswordWalletLifecycleWithTheBackOffTable) {
    auto created = create();
    ASSERT_TRUE(created.has_value()) << created.error();
    EXPECT_TRUE(mem.has("korvo.vault"));
    EXPECT_TRUE(fs::exists(dir.path() / "w" / "wallet.sqlite3"));
    auto words = phrase(*created);
    ASSERT_TRUE(words.has_value()) << words.error();
    EXPECT_EQ(std::count(words->begin(), words->end(), ' '), 23);

    // A second session on the folder is refused while the first lives.
    auto busy = open(kPassword);
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error().kind, bridge::WalletErrorKind::walletBusy);
    EXPECT_EQ(counter(), "absent") << "a refused session counts nothing";

    Body<c::DodiVoviru_lock>::run(arg(*created));
    EXPECT_EQ(phrase(*created).error().kind, bridge::WalletErrorKind::locked);
    created->reset();

    const std::pair<const char*, seconds> rows[] = {
        {"wrong one", seconds(0)},   {"wrong two", seconds(0)},   {"wrong three", seconds(0)},
        {"wrong four", seconds(30)}, {"wrong five", seconds(60)},
    };
    int n = 0;
    for (auto [password, wait] : rows) {
        SCOPED_TRACE(password);
        auto r = open(password);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::wrongPassword);
        EXPECT_EQ(sleeper->take(), wait.count() ? Waits{wait} : Waits{});
        EXPECT_EQ(counter(), std::to_string(++n));
    }
    auto right = open(kPassword);
    ASSERT_TRUE(right.has_value()) << right.error();
    EXPECT_EQ(sleeper->take(), Waits{seconds(120)});
    EXPECT_EQ(counter(), "absent");
    EXPECT_EQ(phrase(*right), words);

    // The password check answers false for a wrong password and counts it.
    EXPECT_EQ(run(Body<c::DodiVoviru_check_password>::run(arg(*right), crypto::Secret("nope nope"))), true == false);
    EXPECT_EQ(counter(), "1");
    EXPECT_EQ(run(Body<c::DodiVoviru_check_password>::run(arg(*right), crypto::Secret(kPassword))), true);
    EXPECT_EQ(counter(), "absent");
}

// The folder's lock file is the owner's alone, as every other file of the
// wallet, whatever the process's file mode mask; one an older version left
// readable to others is narrowed when a session takes the folder again.
TEST_F(Session, TheFolderLockFileIsOwnerOnly) {
    const auto mask = ::umask(022);
    const auto lock_file = dir.path() / "w" / ".korvo.lock";
    auto mode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(lock_file.c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    auto created = create();
    ::umask(mask);
    ASSERT_TRUE(created.has_value()) << created.error();
    EXPECT_EQ(mode(), 0600u);
    Body<c::DodiVoviru_lock>::run(arg(*created));
    created->reset();

    ASSERT_EQ(::chmod(lock_file.c_str(), 0644), 0);
    auto opened = open(kPassword);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(mode(), 0600u);
}

// A new wallet folder is the owner's alone from the start, and the folders
// made on the way to it let nobody else write, even under an empty mask; a
// folder that exists keeps its mode.
TEST_F(Session, ANewWalletFolderAndItsNewParentsLetNobodyElseIn) {
    auto mode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 0777;
    };
    ASSERT_EQ(::mkdir((dir.path() / "shared").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((dir.path() / "shared").c_str(), 0775), 0);
    const auto mask = ::umask(0);
    auto created = run(Body<c::DodiVoviru_create>::run(runtime_arg(), config("shared/a/b/w"), store_arg(), std::nullopt,
                                                       crypto::Secret(kPassword)));
    ::umask(mask);
    ASSERT_TRUE(created.has_value()) << created.error();
    EXPECT_EQ(mode(dir.path() / "shared/a/b/w"), 0700u);
    EXPECT_EQ(mode(dir.path() / "shared/a") & 022, 0u);
    EXPECT_EQ(mode(dir.path() / "shared/a/b") & 022, 0u);
    EXPECT_EQ(mode(dir.path() / "shared"), 0775u);
}

// A node whose answers leave out the wallet's confirmed outputs: the
// refresh call answers that the node's answers look wrong rather than "up
// to date", and the summary keeps the last balance; an honest answer after
// it is up to date again.
TEST_F(Session, ARefreshOnAnswersLeavingOutTheFundsSaysTheyLookWrong) {
    namespace st = wallet::sync_testing;
    st::StandIn node{st::kPhraseP};
    ASSERT_TRUE(node.fund(st::Keys::of(st::kPhraseP), 2, 400'000'000, 5));
    node.mine(40);
    st::HidingNode front(node.process->port());
    auto created = scanned_at(front.url());
    ASSERT_TRUE(created.has_value()) << created.error();
    auto& w = (*created)->wallet();
    auto refresh = [&] {
        return run(Body<c::DodiVoviru_refresh>::run(arg(*created), std::make_shared<glue::StreamSink>(0)));
    };
    auto total = [&] { return run(Body<c::DodiVoviru_summary>::run(arg(*created), false)).value().total; };
    ASSERT_TRUE(refresh().has_value());
    const auto before = total();
    ASSERT_GT(before, 0u);

    auto outputs = wallet::db_tasks::read_outputs(*w.open_state().value()->env, 0);
    ASSERT_TRUE(outputs);
    for (const auto& out : *outputs)
        front.hide(crypto::to_hex(crypto::ByteView(out.output.commitment.data(), out.output.commitment.size())));
    auto doubted = refresh();
    ASSERT_FALSE(doubted.has_value());
    EXPECT_EQ(doubted.error().kind, bridge::WalletErrorKind::other);
    EXPECT_TRUE(doubted.error().message.starts_with("the node's answers look wrong")) << doubted.error().message;
    EXPECT_EQ(total(), before);

    front.show_all();
    EXPECT_TRUE(refresh().has_value());
    EXPECT_EQ(total(), before);
    Body<c::DodiVoviru_lock>::run(arg(*created));
}

// A node below the tip the wallet saw. An honest node 10 blocks behind a
// chain whose last blocks pay the wallet: the refresh keeps the wallet's tip
// and its balance as they were and says the node is below the tip the wallet
// holds, at each refresh while the node stays below it, never "up to date";
// once the node reaches that tip again, the refresh is up to date. A node
// that once claimed a tip a reorg's depth above the chain and then answers
// honestly: the claim held no block of the wallet, so the wallet follows the
// node down and is up to date at once.
TEST_F(Session, ARefreshOnANodeBelowTheWalletsTipIsNeverUpToDate) {
    namespace st = wallet::sync_testing;
    st::StandIn node{st::kPhraseP};
    ASSERT_TRUE(node.fund(st::Keys::of(st::kPhraseP), 2, 400'000'000, 5));
    node.mine(40);
    st::HidingNode front(node.process->port());
    auto created = scanned_at(front.url());
    ASSERT_TRUE(created.has_value()) << created.error();
    auto refresh = [&] {
        return run(Body<c::DodiVoviru_refresh>::run(arg(*created), std::make_shared<glue::StreamSink>(0)));
    };
    auto stored = [&] { return run(Body<c::DodiVoviru_summary>::run(arg(*created), false)).value(); };
    // The wallet's outputs lie more than 10 blocks below the tip, as an
    // honest node 10 blocks behind still has them all.
    const std::uint64_t tip = node.mine(20);
    auto told_below = [&](const char* what) {
        SCOPED_TRACE(what);
        auto r = refresh();
        ASSERT_FALSE(r.has_value()) << "up to date below the tip the wallet saw";
        EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::other);
        EXPECT_TRUE(r.error().message.starts_with("the node's tip is below")) << r.error().message;
    };
    ASSERT_TRUE(refresh().has_value());
    const auto before = stored().total;
    ASSERT_GT(before, 0u);
    const auto depth = static_cast<std::int64_t>(wallet::chain_constants::final_depth(wallet::Network::Zevadev));

    // An honest node 10 blocks behind: the rewards of its missing blocks are not on its chain yet.
    auto& w = (*created)->wallet();
    auto outputs = wallet::db_tasks::read_outputs(*w.open_state().value()->env, 0);
    ASSERT_TRUE(outputs);
    for (const auto& out : *outputs)
        if (out.output.height + 10 > tip)
            front.hide(crypto::to_hex(crypto::ByteView(out.output.commitment.data(), out.output.commitment.size())));
    const auto spendable = stored().spendable;
    front.tip_offset(-10);
    told_below("the first refresh against the lower node");
    EXPECT_EQ(stored().tip_height, tip);
    EXPECT_EQ(stored().spendable, spendable) << "the last balance is not the one kept";
    told_below("the node still below");
    front.tip_offset(-1);
    told_below("the node one block below");
    EXPECT_EQ(stored().total, before);
    EXPECT_EQ(stored().spendable, spendable);
    front.tip_offset(0);
    front.show_all();
    auto caught_up = refresh();
    ASSERT_TRUE(caught_up.has_value()) << caught_up.error().message;
    EXPECT_EQ(stored().tip_height, tip);
    ASSERT_TRUE(refresh().has_value()) << "the node that reached the tip again is up to date";

    // A tip a reorg's depth above the chain, then the honest node.
    front.tip_offset(depth);
    ASSERT_TRUE(refresh().has_value());
    ASSERT_EQ(stored().tip_height, tip + depth);
    front.tip_offset(0);
    auto after_claim = refresh();
    ASSERT_TRUE(after_claim.has_value()) << "one claim outlived itself: " << after_claim.error().message;
    EXPECT_EQ(stored().tip_height, tip);
    EXPECT_EQ(stored().total, before);
    ASSERT_TRUE(refresh().has_value());

    // The node falls further behind before the refresh asks it again.
    front.tip_offset(-3);
    front.before_call("get_tip", 2, [&] { front.tip_offset(-5); });
    told_below("the node falling further behind");
    EXPECT_EQ(stored().total, before);
    EXPECT_EQ(stored().tip_height, tip);
    Body<c::DodiVoviru_lock>::run(arg(*created));
}

// The summary call with its refresh flag refreshes against the node first
// and says so; without it, it reads what the wallet stored.
TEST_F(Session, ASummaryAskedToRefreshReadsTheNodeFirstAndSaysSo) {
    namespace st = wallet::sync_testing;
    st::StandIn node{st::kPhraseP};
    ASSERT_TRUE(node.fund(st::Keys::of(st::kPhraseP), 2, 400'000'000, 5));
    node.mine(40);
    auto cfg = config();
    cfg.node_url = node.process->url();
    auto created = run(Body<c::DodiVoviru_create>::run(runtime_arg(), cfg, store_arg(), crypto::Secret(st::kPhraseP),
                                                       crypto::Secret(kPassword)));
    ASSERT_TRUE(created.has_value()) << created.error();
    auto summary = [&](bool refresh) { return run(Body<c::DodiVoviru_summary>::run(arg(*created), refresh)); };
    ASSERT_TRUE(run(Body<c::DodiVoviru_refresh>::run(arg(*created), std::make_shared<glue::StreamSink>(0))));
    const auto stored = summary(false);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_FALSE(stored->refreshed);

    const auto tip = node.mine(7);
    const auto unrefreshed = summary(false);
    ASSERT_TRUE(unrefreshed.has_value());
    EXPECT_LT(unrefreshed->tip_height, tip) << "a plain summary asked the node";
    const auto refreshed = summary(true);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
    EXPECT_TRUE(refreshed->refreshed);
    EXPECT_EQ(refreshed->tip_height, tip);
    EXPECT_EQ(refreshed->total, stored->total);
    const auto after = summary(false);
    ASSERT_TRUE(after.has_value());
    EXPECT_FALSE(after->refreshed);
    EXPECT_EQ(after->tip_height, refreshed->tip_height);
    Body<c::DodiVoviru_lock>::run(arg(*created));
}

// A lock whose step fails still drops the keys (its first step) and runs
// the rest, and the call answers the failure instead of success.
TEST_F(Session, ALockWhoseStepFailsDropsTheKeysAndReportsIt) {
    auto created = create();
    ASSERT_TRUE(created.has_value()) << created.error();
    auto& ops = (*created)->operations();
    auto strand = boost::asio::make_strand(rt->tasks().executor());
    int answered = 0;
    // Two registered operations: answering the first as cancelled fails.
    ops.begin({std::make_shared<boost::asio::cancellation_signal>(), strand,
               [] { throw std::runtime_error("the reply could not be posted"); }});
    ops.begin({std::make_shared<boost::asio::cancellation_signal>(), strand, [&] { ++answered; }});

    auto out = Body<c::DodiVoviru_lock>::run(arg(*created));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, bridge::WalletErrorKind::panic);
    EXPECT_EQ(out.error().message, "lock failed inside korvo");
    EXPECT_FALSE((*created)->wallet().is_open()) << "the keys stay in memory";
    EXPECT_EQ(phrase(*created).error().kind, bridge::WalletErrorKind::locked);
    EXPECT_EQ(answered, 1) << "the steps after the failed one did not run";
    // On the wire the failure is an error reply, not the empty success.
    const auto reply = glue::detail::reply_of<c::DodiVoviru_lock>(std::move(out), nullptr, true);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], KORVO_TAG_ERROR);

    // A lock without a failing step answers success.
    EXPECT_TRUE(Body<c::DodiVoviru_lock>::run(arg(*created)).has_value());
}

TEST_F(Session, PhraseFingerprintIsTheWalletsOwnForAnyTypingOfThePhrase) {
    auto created = create();
    ASSERT_TRUE(created.has_value()) << created.error();
    auto words = phrase(*created);
    ASSERT_TRUE(words.has_value()) << words.error();
    auto own = run(Body<c::DodiVoviru_fingerprint>::run(arg(*created)));
    ASSERT_TRUE(own.has_value()) << own.error();
    ASSERT_EQ(own->size(), 8u);
    EXPECT_EQ(own->find_first_not_of("0123456789abcdef"), std::string::npos) << *own;

    // The phrase as a user may type it: capitals, tabs, line breaks, runs of spaces.
    std::string messy = "  \t";
    for (char ch : *words)
        messy += ch == ' ' ? std::string(" \n\t ") : std::string(1, static_cast<char>(std::toupper(ch)));
    messy += "\r\n";
    // The wallet was made on the test chain; the application asks with mainnet.
    for (b::Chain chain : {b::Chain::mainnet, b::Chain::zevadev})
        for (const std::string& typed : {*words, messy}) {
            auto fp = Body<c::wallet_fingerprint>::run(crypto::Secret(typed), chain);
            ASSERT_TRUE(fp.has_value()) << fp.error();
            EXPECT_EQ(*fp, *own);
        }
    // Unicode white space between the words (no-break, ideographic, line
    // separator spaces) and capitals whose lowercase is a letter of the word
    // list (U+0130 for "i", the Kelvin sign for "k"), in both calls.
    std::string unicode;
    const char* spaces[] = {"\u00a0", "\u3000", "\u2028", "\u2003\u0085"};
    std::size_t gap = 0;
    for (char ch : *words) {
        if (ch == ' ')
            unicode += spaces[gap++ % 4];
        else if (ch == 'i')
            unicode += "\u0130";
        else if (ch == 'k')
            unicode += "\u212a";
        else
            unicode += static_cast<char>(std::toupper(ch));
    }
    auto unicode_fp = Body<c::wallet_fingerprint>::run(crypto::Secret(unicode), b::Chain::zevadev);
    ASSERT_TRUE(unicode_fp.has_value()) << unicode_fp.error();
    EXPECT_EQ(*unicode_fp, *own);
    EXPECT_TRUE(Body<c::validate_mnemonic>::run(crypto::Secret(unicode)).value());
    // A full-width capital is no letter of the word list.
    std::string wide = *words;
    wide.replace(0, 1, "\uff21");
    EXPECT_FALSE(Body<c::validate_mnemonic>::run(crypto::Secret(wide)).value());
    EXPECT_EQ(Body<c::wallet_fingerprint>::run(crypto::Secret(wide), b::Chain::zevadev).error().kind,
              bridge::WalletErrorKind::invalidMnemonic);

    // Another seed, another fingerprint.
    std::string zeros;
    for (int i = 0; i < 23; ++i) zeros += "abandon ";
    auto theirs = Body<c::wallet_fingerprint>::run(crypto::Secret(zeros + "art"), b::Chain::mainnet);
    ASSERT_TRUE(theirs.has_value()) << theirs.error();
    EXPECT_NE(*theirs, *own);

    const std::pair<std::string, std::string> refused[] = {
        {"not a phrase", "recovery phrase rejected: mnemonic has 3 words, expected 12, 15, 18, 21 or 24"},
        {"", "recovery phrase rejected: mnemonic has 0 words, expected 12, 15, 18, 21 or 24"},
        {*words + " zzzz", "recovery phrase rejected: mnemonic has 25 words, expected 12, 15, 18, 21 or 24"},
        {"zzzz" + words->substr(words->find(' ')),
         "recovery phrase rejected: mnemonic word 0 is not in the english word list"},
        {zeros + "abandon", "recovery phrase rejected: mnemonic checksum does not match"},
    };
    for (const auto& [typed, message] : refused) {
        SCOPED_TRACE(message);
        auto fp = Body<c::wallet_fingerprint>::run(crypto::Secret(typed), b::Chain::mainnet);
        ASSERT_FALSE(fp.has_value());
        EXPECT_EQ(fp.error().kind, bridge::WalletErrorKind::invalidMnemonic);
        EXPECT_EQ(fp.error().message, message);
    }
}

TEST_F(Session, LengthRulesCountCharactersNotBytes) {
    const std::string seven = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // 7 × "é", 14 bytes
    auto short_one = create(seven);
    ASSERT_FALSE(short_one.has_value());
    EXPECT_EQ(short_one.error().message, "password has fewer than 8 characters");
    EXPECT_FALSE(mem.has("korvo.vault"));
    auto short_pin = run(Body<c::DodiVoviru_create_with_pin>::run(runtime_arg(), config(), store_arg(), std::nullopt,
                                                                  crypto::Secret("12345")));
    ASSERT_FALSE(short_pin.has_value());
    EXPECT_EQ(short_pin.error().message, "pin has fewer than 6 characters");
    auto eight = create(seven + "\xc3\xa9");
    EXPECT_TRUE(eight.has_value()) << eight.error();
}

// A store that still holds a pending vault (an interrupted change or
// delete) holds a wallet: no creation may seal a new seed beside it.
/// A node address that takes connections and never answers: the kernel
/// accepts them into the backlog of a socket nobody reads.
struct SilentNode {
    int fd{-1};
    int port{0};
    SilentNode() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~SilentNode() {
        if (fd >= 0) ::close(fd);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// A wallet of a new phrase keeps the tip of the node it was made on as its
// creation height; on a node that takes the request and never answers it is
// made all the same, marked new without that height (its first scan reads
// the whole chain), and nothing of it is lost.
TEST_F(Session, ANewWalletKeepsItsCreationTipOnlyFromANodeThatAnswers) {
    namespace st = wallet::sync_testing;
    st::StandIn node{st::kPhraseP};
    ASSERT_EQ(node.mine(40), 40u);
    SilentNode silent;
    ASSERT_NE(silent.port, 0);
    const struct {
        const char* what;
        std::string url;
        std::optional<std::string> made_at;
    } cases[] = {
        {"a node that answers", node.process->url(), "40"},
        {"a node that never answers", silent.url(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mem.items.clear();
        auto cfg = config(std::string("w-") + std::to_string(&c - cases));
        cfg.node_url = c.url;
        auto created = run(
            Body<c::DodiVoviru_create>::run(runtime_arg(), cfg, store_arg(), std::nullopt, crypto::Secret(kPassword)));
        ASSERT_TRUE(created.has_value()) << created.error();
        EXPECT_TRUE(mem.has("korvo.vault"));
        auto& db = *(*created)->wallet().open_state().value()->env->store;
        auto read = [&](std::string_view key) {
            return wallet::read_transaction(db, [&](korvo::store::StoreTx& tx) { return tx.get_setting(key); });
        };
        auto made_new = read(wallet::chain::kMadeNewKey);
        ASSERT_TRUE(made_new);
        EXPECT_EQ(*made_new, std::optional<std::string>("1"));
        auto made_at = read(wallet::chain::kMadeAtHeightKey);
        ASSERT_TRUE(made_at);
        EXPECT_EQ(*made_at, c.made_at);
        Body<c::DodiVoviru_lock>::run(arg(*created));
    }
}

TEST_F(Session, CreationRefusesAStoreHoldingAPendingVault) {
    store_wallet(mem, "some other");
    mem.items["korvo.vault-next"] = mem.items["korvo.vault"];
    mem.items.erase("korvo.vault");
    const auto before = mem.items;
    auto with_password = create();
    ASSERT_FALSE(with_password.has_value());
    EXPECT_EQ(with_password.error().kind, bridge::WalletErrorKind::walletAlreadyExists);
    auto with_pin = run(Body<c::DodiVoviru_create_with_pin>::run(runtime_arg(), config(), store_arg(), std::nullopt,
                                                                 crypto::Secret("123456")));
    ASSERT_FALSE(with_pin.has_value());
    EXPECT_EQ(with_pin.error().message, "the app's store holds a wallet");
    EXPECT_EQ(mem.items, before);
}

TEST_F(Session, FailedVaultWriteTakesAwayOnlyTheDatabaseItMade) {
    mem.fail_set.insert("korvo.vault");
    LogCapture log;
    auto r = create();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::secretStore);
    EXPECT_FALSE(fs::exists(dir.path() / "w" / "wallet.sqlite3"));
    EXPECT_FALSE(log.contains("wallet created")) << "a wallet whose vault was not stored was not made";

    // A database that was there before stays: restoring the same seed into
    // its folder fails at the vault write and leaves the database alone.
    mem.fail_set.clear();
    std::string words;
    {
        auto first = create();
        ASSERT_TRUE(first.has_value());
        words = *phrase(*first);
    }
    mem.items.clear();
    mem.fail_set.insert("korvo.vault");
    auto again = create(kPassword, words);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, bridge::WalletErrorKind::secretStore);
    EXPECT_TRUE(fs::exists(dir.path() / "w" / "wallet.sqlite3"));
}

/// The core's log events, whole (level and fields), while it lives.
class EventCapture {
  public:
    EventCapture()
        : previous_(korvo::log::set_sink([this](const korvo::log::Event& e) {
              std::lock_guard lock(mu_);
              events_.push_back(e);
          })) {}
    ~EventCapture() { korvo::log::set_sink(std::move(previous_)); }
    EventCapture(const EventCapture&) = delete;
    EventCapture& operator=(const EventCapture&) = delete;
    /// The first event with this message, if one came.
    std::optional<korvo::log::Event> find(std::string_view message) const {
        std::lock_guard lock(mu_);
        for (const auto& e : events_)
            if (e.message == message) return e;
        return std::nullopt;
    }
    static std::optional<std::string> field(const korvo::log::Event& e, std::string_view name) {
        for (const auto& f : e.fields)
            if (f.name == name) return f.value;
        return std::nullopt;
    }

  private:
    mutable std::mutex mu_;
    std::vector<korvo::log::Event> events_;
    korvo::log::Sink previous_;
};

// A creation that fails takes its new database away; when that removal
// fails too, the caller still hears the creation's own failure and the log
// tells what stayed behind.
TEST_F(Session, AFailedCreationWhoseDatabaseStaysSaysSo) {
    const auto folder = dir.path() / "w";
    // The vault write comes once the database is made: a directory with
    // something in it, in the place of one of the database's files, cannot
    // be removed (not even by root).
    mem.on_set = [&](const std::string& name) {
        if (name == "korvo.vault") fs::create_directories(folder / "wallet.sqlite3-journal" / "held");
    };
    mem.lie_set.insert("korvo.vault");
    EventCapture log;
    auto r = create();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::secretStore) << r.error();
    auto stayed = log.find("wallet database not removed");
    ASSERT_TRUE(stayed.has_value()) << "a database left behind is not told";
    EXPECT_EQ(stayed->level, korvo::log::Level::Warn);
    auto error = EventCapture::field(*stayed, "error");
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->starts_with("deleting the wallet database: ")) << *error;
    EXPECT_FALSE(fs::exists(folder / "wallet.sqlite3")) << "the files before the one that stays are removed";
}

// The tip of a node that answers its tip and version but neither the tip's
// header nor whether it takes transactions: both are left out, and each
// failed ask is logged with its error.
TEST_F(Session, ANodeTipWithoutItsHeaderOrReadinessTellsWhy) {
    namespace nt = korvo::node::test;
    nt::FakeNode node([](const nt::SeenRequest& r, int) {
        const std::string method = nlohmann::json::parse(r.body).at("method");
        auto ok = [](const std::string& record) {
            return nt::Reply{.body = R"({"id":1,"jsonrpc":"2.0","result":{"Ok":)" + record + "}}"};
        };
        if (method == "get_tip")
            return ok(R"({"height":12,"last_block_pushed":")" + std::string(64, 'a') + R"(","total_difficulty":1})");
        if (method == "get_version") return ok(R"({"node_version":"3.0.0","block_header_version":2})");
        return nt::Reply{.body = R"({"id":1,"jsonrpc":"2.0","error":{"code":-32000,"message":"no such thing"}})"};
    });
    auto cfg = config();
    cfg.node_url = node.url();
    EventCapture log;
    auto tip = run(Body<c::node_tip>::run(runtime_arg(), cfg));
    ASSERT_TRUE(tip.has_value()) << tip.error();
    EXPECT_EQ(tip->height, 12u);
    EXPECT_EQ(tip->node_version, "3.0.0");
    EXPECT_FALSE(tip->tip_time.has_value());
    EXPECT_FALSE(tip->ready_for_txs.has_value());
    for (const char* message : {"tip header unanswered", "ready_for_txs unanswered"}) {
        SCOPED_TRACE(message);
        auto e = log.find(message);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->level, korvo::log::Level::Debug);
        auto error = EventCapture::field(*e, "error");
        ASSERT_TRUE(error.has_value()) << "the ask's error is not told";
        EXPECT_FALSE(error->empty());
    }
}

// A switch of servers is told under the session's servers module, with the
// node it switched to.
TEST_F(Session, ASwitchOfTheNodeIsLoggedByTheSessionsServers) {
    auto created = create();
    ASSERT_TRUE(created.has_value()) << created.error();
    auto cfg = config();
    cfg.node_url = "http://127.0.0.1:10";
    LogCapture log;
    auto switched = run(Body<c::DodiVoviru_set_servers>::run(arg(*created), cfg));
    ASSERT_TRUE(switched.has_value()) << switched.error();
    bool told = false;
    for (const auto& l : log.lines())
        if (l.find("node switched") != std::string::npos) {
            told = true;
            EXPECT_TRUE(l.starts_with("korvo_ffi::session::servers: ")) << l;
            EXPECT_NE(l.find("node="), std::string::npos) << l;
        }
    EXPECT_TRUE(told);
    Body<c::DodiVoviru_lock>::run(arg(*created));
}

// The acceptance rule of a password change: whatever store call fails
// first, the next unlock with one of the two passwords opens the same seed.
TEST_F(Session, PasswordChangeInterruptedAfterEveryStoreCallNeverLosesTheSeed) {
    std::string words;
    {
        auto s = create();
        ASSERT_TRUE(s.has_value());
        words = *phrase(*s);
    }
    for (int calls = 0;; ++calls) {
        SCOPED_TRACE(::testing::Message() << "store fails after " << calls << " calls");
        const auto saved = mem.items;
        auto s = open(kPassword);
        ASSERT_TRUE(s.has_value()) << s.error();
        mem.crash_after = calls;
        auto changed = run(
            Body<c::DodiVoviru_change_password>::run(arg(*s), crypto::Secret(kPassword), crypto::Secret(kNewPassword)));
        mem.crash_after.reset();
        s->reset();
        // Whichever password took, it opens the seed; the other is refused.
        auto with_new = open(kNewPassword);
        auto opened = with_new ? std::move(with_new) : open(kPassword);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(phrase(*opened, with_new ? kNewPassword : kPassword), words);
        EXPECT_FALSE(mem.has("korvo.vault-next"));
        if (changed) {
            EXPECT_TRUE(with_new.has_value());
            break;
        }
        opened->reset();
        mem.items = saved;
        mem.items.erase("korvo.pin-failures");
        ASSERT_LT(calls, 20);
    }
}

TEST_F(Session, PinWalletLifecycle) {
    auto created = run(Body<c::DodiVoviru_create_with_pin>::run(runtime_arg(), config(), store_arg(), std::nullopt,
                                                                crypto::Secret("123456")));
    ASSERT_TRUE(created.has_value()) << created.error();
    EXPECT_EQ(mem.items["korvo.pin-key"].size(), 44u);
    EXPECT_FALSE(mem.has("korvo.pin-failures"));
    EXPECT_FALSE(mem.has("korvo.pin-key-pending"));
    const std::string sealed = created->sealed_pin;
    auto pw_change = run(Body<c::DodiVoviru_change_password>::run(arg(created->wallet), crypto::Secret("anything"),
                                                                  crypto::Secret(kNewPassword)));
    ASSERT_FALSE(pw_change.has_value());
    EXPECT_EQ(pw_change.error().kind, bridge::WalletErrorKind::unsupported);
    auto words =
        run(Body<c::DodiVoviru_mnemonic_with_pin>::run(arg(created->wallet), crypto::Secret("123456"), sealed));
    ASSERT_TRUE(words.has_value()) << words.error();
    EXPECT_EQ(run(Body<c::DodiVoviru_mnemonic_with_pin>::run(arg(created->wallet), crypto::Secret("654321"), sealed))
                  .error()
                  .kind,
              bridge::WalletErrorKind::wrongPassword);
    EXPECT_EQ(counter(), "1");

    auto next = run(Body<c::DodiVoviru_change_pin>::run(arg(created->wallet), sealed, crypto::Secret("123456"),
                                                        crypto::Secret("24680")));
    EXPECT_EQ(next.error().message, "pin has fewer than 6 characters");
    next = run(Body<c::DodiVoviru_change_pin>::run(arg(created->wallet), sealed, crypto::Secret("123456"),
                                                   crypto::Secret("246802")));
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_NE(*next, sealed);
    EXPECT_EQ(counter(), "absent");
    Body<c::DodiVoviru_lock>::run(arg(created->wallet));
    created->wallet.reset();

    const auto open_pin = [&](const char* pin, const std::string& text) {
        return run(
            Body<c::DodiVoviru_open_with_pin>::run(runtime_arg(), config(), store_arg(), crypto::Secret(pin), text));
    };
    // Before confirmation both texts open, each with its own PIN.
    for (auto [pin, text] : {std::pair{"123456", sealed}, std::pair{"246802", *next}}) {
        auto s = open_pin(pin, text);
        ASSERT_TRUE(s.has_value()) << s.error();
        EXPECT_EQ(phrase(*s, "unused").error().kind, bridge::WalletErrorKind::wrongPassword)
            << "a PIN wallet has no password";
        mem.items.erase("korvo.pin-failures");
    }
    {
        auto s = open_pin("246802", *next);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(run(Body<c::DodiVoviru_confirm_pin_change>::run(arg(*s), sealed)).error().message,
                  "sealed text is not the text of the pending pin change");
        ASSERT_TRUE(run(Body<c::DodiVoviru_confirm_pin_change>::run(arg(*s), *next)).has_value());
        EXPECT_EQ(run(Body<c::DodiVoviru_mnemonic_with_pin>::run(arg(*s), crypto::Secret("246802"), *next)), words);
    }
    EXPECT_EQ(open_pin("123456", sealed).error().kind, bridge::WalletErrorKind::wrongPassword);
}

// The same rule for a PIN change and its confirmation: whatever store call
// fails first, the text the application keeps opens the same seed with its
// PIN; once the change is confirmed the old text opens nothing.
TEST_F(Session, PinChangeInterruptedAfterEveryStoreCallNeverLosesTheSeed) {
    auto created = run(Body<c::DodiVoviru_create_with_pin>::run(runtime_arg(), config(), store_arg(), std::nullopt,
                                                                crypto::Secret("123456")));
    ASSERT_TRUE(created.has_value()) << created.error();
    const std::string sealed = created->sealed_pin;
    const auto words =
        run(Body<c::DodiVoviru_mnemonic_with_pin>::run(arg(created->wallet), crypto::Secret("123456"), sealed));
    ASSERT_TRUE(words.has_value()) << words.error();
    Body<c::DodiVoviru_lock>::run(arg(created->wallet));
    created->wallet.reset();
    const auto open_pin = [&](const char* pin, const std::string& text) {
        return run(
            Body<c::DodiVoviru_open_with_pin>::run(runtime_arg(), config(), store_arg(), crypto::Secret(pin), text));
    };
    const auto close = [&](SessionPtr& s) {
        Body<c::DodiVoviru_lock>::run(arg(s));
        s.reset();
        mem.items.erase("korvo.pin-failures");
    };
    const auto saved = mem.items;
    for (int calls = 0;; ++calls) {
        SCOPED_TRACE(::testing::Message() << "store fails after " << calls << " calls");
        mem.items = saved;
        auto s = open_pin("123456", sealed);
        ASSERT_TRUE(s.has_value()) << s.error();
        mem.crash_after = calls;
        auto next = run(
            Body<c::DodiVoviru_change_pin>::run(arg(*s), sealed, crypto::Secret("123456"), crypto::Secret("246802")));
        const bool confirmed = next && run(Body<c::DodiVoviru_confirm_pin_change>::run(arg(*s), *next)).has_value();
        mem.crash_after.reset();
        close(*s);

        // The application keeps the new text once the change handed it over.
        const std::string kept = next ? *next : sealed;
        const char* pin = next ? "246802" : "123456";
        auto again = open_pin(pin, kept);
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(run(Body<c::DodiVoviru_mnemonic_with_pin>::run(arg(*again), crypto::Secret(pin), kept)), words);
        close(*again);
        if (confirmed) {
            auto old = open_pin("123456", sealed);
            ASSERT_FALSE(old.has_value());
            EXPECT_EQ(old.error().kind, bridge::WalletErrorKind::wrongPassword);
            EXPECT_FALSE(mem.has("korvo.pin-key-pending"));
            break;
        }
        ASSERT_LT(calls, 30);
    }
}

/// Threads of this process whose name starts with "korvo" (the runtime's).
/// `ending_too`: a listed thread whose name can no longer be read is one
/// that is ending and is counted as well.
std::size_t runtime_threads(bool ending_too = false) {
    std::size_t n = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // The names the runtime gives its threads (any other thread keeps the program's name).
        if (std::getline(comm, name) ? name == "korvo" || name == "korvo-blocking" : ending_too) ++n;
    }
    return n;
}

// A wallet's seed file as an older wallet writes it: the entropy sealed
// under a key stretched from the file's password.
std::string seed_file_of(const crypto::Bytes& entropy, std::string_view password) {
    const crypto::Bytes salt{1, 2, 3, 4, 5, 6, 7, 8};
    const crypto::Bytes nonce{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    std::uint8_t key[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), 8, 100, EVP_sha512(),
                                32, key),
              1);
    crypto::Bytes sealed(entropy.size() + 16);
    unsigned long long len = 0;
    EXPECT_GE(sodium_init(), 0);
    EXPECT_EQ(crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &len, entropy.data(), entropy.size(), nullptr, 0,
                                                        nullptr, nonce.data(), key),
              0);
    return R"({"encrypted_seed":")" + crypto::to_hex(sealed) + R"(","salt":")" + crypto::to_hex(salt) +
           R"(","nonce":")" + crypto::to_hex(nonce) + R"("})";
}

// Each way into a wallet (a new phrase, a typed phrase, an older wallet's
// seed file, the password of one that exists) runs in a span named after
// it, and its last line says which of them it was.
TEST_F(Session, EachWayIntoAWalletLogsInASpanOfItsOwn) {
    LogCapture log;
    auto line_with = [&](std::string_view message) {
        for (const auto& l : log.lines())
            if (l.find(message) != std::string::npos) return l;
        return std::string("(no line \"") + std::string(message) + "\")";
    };
    auto has = [](const std::string& line, std::string_view part) { return line.find(part) != std::string::npos; };

    auto created = create();
    ASSERT_TRUE(created.has_value()) << created.error();
    auto words = phrase(*created);
    ASSERT_TRUE(words.has_value());
    EXPECT_TRUE(has(line_with("wallet created"), "create{wallet=wallet}")) << line_with("wallet created");
    EXPECT_TRUE(has(line_with("secret storage created"), "create{wallet=wallet}"))
        << line_with("secret storage created");
    Body<c::DodiVoviru_lock>::run(arg(*created));
    created->reset();

    auto opened = open(kPassword);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_TRUE(has(line_with("wallet opened"), "open{wallet=wallet}")) << line_with("wallet opened");
    EXPECT_TRUE(has(line_with("secret storage unlocked"), "open{wallet=wallet}"))
        << line_with("secret storage unlocked");
    Body<c::DodiVoviru_lock>::run(arg(*opened));
    opened->reset();

    mem.items.clear();
    auto restored = run(Body<c::DodiVoviru_create>::run(runtime_arg(), config("r"), store_arg(), crypto::Secret(*words),
                                                        crypto::Secret(kPassword)));
    ASSERT_TRUE(restored.has_value()) << restored.error();
    EXPECT_TRUE(has(line_with("wallet restored"), "restore{wallet=wallet}")) << line_with("wallet restored");
    Body<c::DodiVoviru_lock>::run(arg(*restored));
    restored->reset();

    mem.items.clear();
    crypto::Bytes entropy(16);
    for (std::size_t i = 0; i < entropy.size(); ++i) entropy[i] = static_cast<std::uint8_t>(i * 7 + 3);
    auto imported = run(Body<c::DodiVoviru_import_wallet_seed>::run(
        runtime_arg(), config("i"), store_arg(), seed_file_of(entropy, "old password"), crypto::Secret("old password"),
        crypto::Secret(kPassword)));
    ASSERT_TRUE(imported.has_value()) << imported.error();
    EXPECT_TRUE(has(line_with("wallet imported"), "import_wallet_seed{wallet=wallet}")) << line_with("wallet imported");
    EXPECT_TRUE(has(line_with("wallet.seed decrypted"), "import_wallet_seed{wallet=wallet}"))
        << line_with("wallet.seed decrypted");
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return has(l, "wallet restored"); }), 1);
}

// An open reads the tip the wallet stored last in a step of its own: what
// that read says is told inside it, within the open.
TEST_F(Session, AnOpenReadsTheStoredTipInItsOwnStep) {
    auto created = create();
    ASSERT_TRUE(created.has_value()) << created.error();
    auto& db = *(*created)->wallet().open_state().value()->env->store;
    ASSERT_TRUE(wallet::write_transaction(
        db, [](korvo::store::StoreTx& tx) { return tx.set_setting(wallet::chain::kReferenceKey, "not a point"); }));
    Body<c::DodiVoviru_lock>::run(arg(*created));
    created->reset();

    LogCapture log;
    auto opened = open(kPassword);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("open{wallet=wallet}:confirmed_tip{wallet=wallet}") != std::string::npos &&
               l.find("chain reference unreadable") != std::string::npos;
    })) << ::testing::PrintToString(lines);
    Body<c::DodiVoviru_lock>::run(arg(*opened));
}

// Released by its last holder outside it, the runtime's threads have ended
// when the release returns: none of them may still be running when the
// process exits. Released from a job of its own, the release returns and
// its threads end soon after.
TEST(Runtime, ItsThreadsEndWithTheLastRelease) {
    const auto before = runtime_threads();
    {
        auto rt = api::RuntimeObject::create(b::LogLevel::warn);
        ASSERT_TRUE(rt.has_value());
        EXPECT_GT(runtime_threads(), before);
    }
    EXPECT_LE(runtime_threads(), before) << "the release returned before the runtime's threads ended";

    auto rt = *api::RuntimeObject::create(b::LogLevel::warn);
    // A job of the blocking pool: its executor holds nothing of the pool.
    auto ex = rt->tasks().blocking_executor();
    std::promise<void> released;
    boost::asio::post(ex, [held = std::move(rt), &released]() mutable {
        held.reset();
        released.set_value();
    });
    ASSERT_EQ(released.get_future().wait_for(seconds(10)), std::future_status::ready);
    // A look at the thread list while threads end can miss some (those that
    // can no longer be read are counted; a walk of the list can also skip an
    // entry when another leaves it under the walk): the threads have ended
    // once two looks in a row find none.
    bool ended = false;
    for (int i = 0, quiet = 0; i < 1000 && !ended; ++i) {
        quiet = runtime_threads(true) <= before ? quiet + 1 : 0;
        ended = quiet == 2;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << runtime_threads(true) << " threads of the runtime still run";
}

// The application shuts the core down and then exits while it still holds
// its runtimes (the exit handlers release them last): once the shutdown
// returns, no thread of any runtime runs, and what the application does
// with a runtime afterwards (a job posted, its last release) is harmless.
void shutdown_ends_runtime_threads() {
    const auto before = runtime_threads();
    auto first = *api::RuntimeObject::create(b::LogLevel::warn);
    auto second = *api::RuntimeObject::create(b::LogLevel::warn);
    // A listener's wait, as an open wallet keeps one on the workers.
    auto listening = std::make_unique<boost::asio::steady_timer>(first->tasks().executor(), std::chrono::hours(1));
    listening->async_wait([](boost::system::error_code) {});
    EXPECT_GT(runtime_threads(), before);

    glue::create_shutdown_callback()();
    EXPECT_LE(runtime_threads(), before) << "the shutdown returned while runtime threads still ran";

    std::atomic<int> ran{0};
    boost::asio::post(second->tasks().blocking_executor(), [&ran] { ++ran; });
    const std::weak_ptr<wallet::TaskRuntime> contexts = first->shared_tasks();
    first.reset();
    second.reset();
    // The listener goes after the runtime objects, as an application's
    // wallet may: its context is still there (stopped) to let go of it.
    EXPECT_FALSE(contexts.expired()) << "a runtime's contexts went before what was opened on them";
    listening.reset();
    EXPECT_EQ(ran.load(), 0) << "a job posted after the shutdown ran";
    EXPECT_LE(runtime_threads(), before);
}

// The shutdown ends the bridge for the rest of the process: in a process of its own.
TEST(Runtime, TheCoresShutdownEndsEveryHeldRuntimesThreads) {
    korvo::ffi::tests::in_own_process(shutdown_ends_runtime_threads);
}

// A runtime job that does not end keeps the stopping no longer than its
// limit: the application still exits; the runtime stops once the job ends.
TEST(Runtime, StoppingEveryRuntimeEndsAtItsLimitWhileAJobRunsOn) {
    auto body = [] {
        auto rt = *api::RuntimeObject::create(b::LogLevel::warn);
        std::promise<void> go;
        auto released = go.get_future().share();
        std::promise<void> started;
        boost::asio::post(rt->tasks().blocking_executor(), [&started, released] {
            started.set_value();
            released.wait();
        });
        started.get_future().wait();
        EXPECT_FALSE(api::stop_all_runtimes(std::chrono::milliseconds(50)))
            << "the stopping returned as done while a job still ran";
        go.set_value();
        EXPECT_TRUE(api::stop_all_runtimes(std::chrono::minutes(1))) << "the runtime did not stop once the job ended";
    };
    korvo::ffi::tests::in_own_process(body);
}

TEST(Tuning, EveryValueMustBeSetAndPairsOrdered) {
    struct Row {
        const char* what;
        std::function<void(b::NetTuning&)> change;
        const char* refused_key;  // nullptr: accepted
    };
    const Row rows[] = {
        {"usual values", [](b::NetTuning&) {}, nullptr},
        {"zero attempts", [](b::NetTuning& t) { t.node.retry_attempts = 0; }, "node.retry_attempts"},
        {"one attempt", [](b::NetTuning& t) { t.node.retry_attempts = 1; }, nullptr},
        {"zero idle", [](b::NetTuning& t) { t.node.idle_timeout_s = 0; }, "node.idle_timeout_s"},
        {"back-off reversed",
         [](b::NetTuning& t) {
             t.node.retry_backoff_min_ms = 1500;
             t.node.retry_backoff_max_ms = 1000;
         },
         "node.retry_backoff_min_ms"},
        {"back-off equal", [](b::NetTuning& t) { t.node.retry_backoff_min_ms = t.node.retry_backoff_max_ms = 1000; },
         nullptr},
        {"reconnect reversed", [](b::NetTuning& t) { t.murabox.reconnect_min_s = t.murabox.reconnect_max_s + 1; },
         "murabox.reconnect_min_s"},
        {"first in order wins",
         [](b::NetTuning& t) {
             t.tor.request_timeout_s = 0;
             t.node.retry_attempts = 0;
         },
         "node.retry_attempts"},
        {"zero tor request", [](b::NetTuning& t) { t.tor.request_timeout_s = 0; }, "tor.request_timeout_s"},
        {"largest everywhere",
         [](b::NetTuning& t) {
             t.node = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
             t.murabox = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX,
                          UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
             t.http = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX,
                       UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
             t.tor = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
         },
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto t = usual_tuning();
        row.change(t);
        auto checked = session::check_tuning(t);
        if (!row.refused_key) {
            ASSERT_TRUE(checked.has_value()) << checked.error();
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().kind, bridge::WalletErrorKind::invalidArgument);
        EXPECT_EQ(checked.error().message, std::string("tuning ") + row.refused_key + " is out of range");
    }
    auto largest = usual_tuning();
    largest.tor.connect_timeout_s = UINT32_MAX;
    EXPECT_EQ(session::check_tuning(largest)->tor.connect_timeout, std::chrono::seconds(4294967295LL));
    EXPECT_EQ(session::check_tuning(usual_tuning())->http.answer_limit, 8454144u);
}

// A payment by slate texts between two wallets: the answer is finalized and
// posted once, fluffed; the same answer given again, by text or file, once the
// payment is posted and once it is confirmed, posts nothing more and answers
// the payment as it stands. The repost and an invoice's finalize are fluffed
// too.
TEST_F(Session, FinalizingAnAnswerAgainPostsNothingMore) {
    namespace st = wallet::sync_testing;
    st::StandIn node{st::kPhraseP};
    ASSERT_TRUE(node.fund(st::Keys::of(st::kPhraseP), 2, 400'000'000, 5));
    node.mine(40);
    st::HidingNode front(node.process->port());
    auto payer = scanned_at(front.url());
    ASSERT_TRUE(payer.has_value()) << payer.error();
    ASSERT_TRUE(run(Body<c::DodiVoviru_refresh>::run(arg(*payer), std::make_shared<glue::StreamSink>(0))));

    MemoryStore payee_mem;
    auto payee_store = std::make_shared<AppSecretStore>(payee_mem.port());
    auto payee_cfg = config("payee");
    payee_cfg.node_url = front.url();
    auto payee = run(Body<c::DodiVoviru_create>::run(runtime_arg(), payee_cfg, glue::StoreArg{nullptr, 0, payee_store},
                                                     std::nullopt, crypto::Secret(kPassword)));
    ASSERT_TRUE(payee.has_value()) << payee.error();

    auto s1 = run(Body<c::DodiVoviru_create_send_slate>::run(arg(*payer), 100'000'000, 1, std::nullopt, std::nullopt));
    ASSERT_TRUE(s1.has_value()) << s1.error();
    auto s2 = run(Body<c::DodiVoviru_receive_slate>::run(arg(*payee), s1->slate));
    ASSERT_TRUE(s2.has_value()) << s2.error();
    const auto answer_file = dir.path() / "answer.slate";
    {
        std::ofstream out(answer_file);
        out << s2->reply;
    }
    auto finalize_text = [&] { return run(Body<c::DodiVoviru_finalize_and_post>::run(arg(*payer), s2->reply)); };
    auto finalize_file = [&] { return run(Body<c::DodiVoviru_finalize_file>::run(arg(*payer), answer_file.string())); };
    auto status = [&] { return run(Body<c::DodiVoviru_transaction>::run(arg(*payer), s1->tx_id)).value().status; };

    auto first = finalize_text();
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->tx_id, s1->tx_id);
    EXPECT_EQ(status(), b::TxStatus::posted);
    EXPECT_EQ(front.fluffs(), std::vector<bool>{true});

    for (const char* stage : {"posted", "confirmed"}) {
        SCOPED_TRACE(stage);
        if (std::string(stage) == "confirmed") {
            node.mine(3);
            ASSERT_TRUE(run(Body<c::DodiVoviru_refresh>::run(arg(*payer), std::make_shared<glue::StreamSink>(0))));
            ASSERT_EQ(status(), b::TxStatus::confirmed);
        }
        for (auto again : {finalize_text(), finalize_file()}) {
            ASSERT_TRUE(again.has_value()) << again.error();
            EXPECT_EQ(again->tx_id, s1->tx_id);
            EXPECT_EQ(again->slate_id, first->slate_id);
        }
        EXPECT_EQ(front.calls("push_transaction"), 1u) << "the answer given again was pushed again";
    }

    // A repost of a posted payment is fluffed as well.
    auto s1b = run(Body<c::DodiVoviru_create_send_slate>::run(arg(*payer), 50'000'000, 1, std::nullopt, std::nullopt));
    ASSERT_TRUE(s1b.has_value()) << s1b.error();
    auto s2b = run(Body<c::DodiVoviru_receive_slate>::run(arg(*payee), s1b->slate));
    ASSERT_TRUE(s2b.has_value()) << s2b.error();
    ASSERT_TRUE(run(Body<c::DodiVoviru_finalize_and_post>::run(arg(*payer), s2b->reply)).has_value());
    ASSERT_TRUE(run(Body<c::DodiVoviru_repost_transaction>::run(arg(*payer), s1b->tx_id)).has_value());
    EXPECT_EQ(front.fluffs(), (std::vector<bool>{true, true, true}));

    // So is the issuer's finalize of a paid invoice.
    auto invoice = run(Body<c::DodiVoviru_issue_invoice_slate>::run(arg(*payee), 20'000'000, std::nullopt));
    ASSERT_TRUE(invoice.has_value()) << invoice.error();
    auto paid = run(Body<c::DodiVoviru_pay_invoice_slate>::run(arg(*payer), invoice->slate, 20'000'000, 1, std::nullopt,
                                                               std::nullopt));
    ASSERT_TRUE(paid.has_value()) << paid.error();
    auto collected = run(Body<c::DodiVoviru_finalize_and_post>::run(arg(*payee), paid->reply));
    ASSERT_TRUE(collected.has_value()) << collected.error();
    EXPECT_EQ(collected->tx_id, invoice->tx_id);
    EXPECT_EQ(front.fluffs(), (std::vector<bool>{true, true, true, true}));
    Body<c::DodiVoviru_lock>::run(arg(*payee));
    Body<c::DodiVoviru_lock>::run(arg(*payer));
}

// The transaction call answers for the first account only: a transaction of
// another account is told as one that does not exist.
TEST_F(Session, ATransactionOfAnotherAccountDoesNotExistForTheCalls) {
    auto created = create();
    ASSERT_TRUE(created.has_value()) << created.error();
    auto& store = *(*created)->wallet().open_state().value()->env->store;
    auto ids = wallet::write_transaction(
        store, [](store::StoreTx& s) -> store::StoreResult<std::pair<std::uint32_t, std::uint32_t>> {
            if (auto a = s.save_account(store::AccountRecord{1, "second", 0}); !a) return std::unexpected(a.error());
            store::TxRecord t;
            t.direction = store::TxDirection::Incoming;
            t.state = store::TxStatus::Received;
            t.amount_credited = 5;
            auto first = s.create_transaction(t);
            if (!first) return std::unexpected(first.error());
            t.account = 1;
            auto second = s.create_transaction(t);
            if (!second) return std::unexpected(second.error());
            return std::pair{*first, *second};
        });
    ASSERT_TRUE(ids.has_value());
    auto mine = run(Body<c::DodiVoviru_transaction>::run(arg(*created), ids->first));
    ASSERT_TRUE(mine.has_value()) << mine.error();
    EXPECT_EQ(mine->tx_id, ids->first);
    auto other = run(Body<c::DodiVoviru_transaction>::run(arg(*created), ids->second));
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().kind, b::WalletErrorKind::invalidArgument);
    EXPECT_EQ(other.error().message, "transaction " + std::to_string(ids->second) + " does not exist");
    auto list = run(Body<c::DodiVoviru_transactions>::run(arg(*created)));
    ASSERT_TRUE(list.has_value()) << list.error();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().tx_id, ids->first);
    Body<c::DodiVoviru_lock>::run(arg(*created));
}

// A cancel makes the wallet's relay identity current before it asks the node,
// so the notices it sends go out under it.
TEST_F(Session, ACancelMakesTheRelayIdentityCurrentFirst) {
    auto cfg = config();
    cfg.murabox_domain = "relay.example";
    cfg.murabox_port = 443;
    auto created =
        run(Body<c::DodiVoviru_create>::run(runtime_arg(), cfg, store_arg(), std::nullopt, crypto::Secret(kPassword)));
    ASSERT_TRUE(created.has_value()) << created.error();
    ASSERT_TRUE((*created)->relay());
    EXPECT_FALSE((*created)->relay()->handle()->current()) << "nothing has made it current yet";
    // No node answers: the cancel fails there, after the identity step.
    auto r = run(Body<c::DodiVoviru_cancel_transaction>::run(arg(*created), 7));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE((*created)->relay()->handle()->current());
    Body<c::DodiVoviru_lock>::run(arg(*created));
}

// A send by slate text is given up by this wallet a day of blocks after the
// tip it was made at, should its answer never come.
TEST_F(Session, ASendIsGivenUpADayOfBlocksAfterItsTip) {
    namespace st = wallet::sync_testing;
    st::StandIn node{st::kPhraseP};
    ASSERT_TRUE(node.fund(st::Keys::of(st::kPhraseP), 2, 400'000'000, 5));
    node.mine(40);
    auto payer = scanned_at(node.process->url());
    ASSERT_TRUE(payer.has_value()) << payer.error();
    ASSERT_TRUE(run(Body<c::DodiVoviru_refresh>::run(arg(*payer), std::make_shared<glue::StreamSink>(0))));
    auto summary = run(Body<c::DodiVoviru_summary>::run(arg(*payer), false));
    ASSERT_TRUE(summary.has_value()) << summary.error();
    auto sent =
        run(Body<c::DodiVoviru_create_send_slate>::run(arg(*payer), 100'000'000, 1, std::nullopt, std::nullopt));
    ASSERT_TRUE(sent.has_value()) << sent.error();
    auto marks = wallet::read_transaction(*(*payer)->wallet().open_state().value()->env->store,
                                          [&](store::StoreTx& s) { return s.get_tx_marks(sent->tx_id); });
    ASSERT_TRUE(marks.has_value());
    EXPECT_EQ(marks->local_cutoff, std::optional<std::int64_t>(static_cast<std::int64_t>(summary->tip_height + 1440)));
    Body<c::DodiVoviru_lock>::run(arg(*payer));
}

// The outputs a send leaves out are read as commitments: hex digits of either
// case that are a point of the curve, refused with the rule's own words.
TEST_F(Session, ExcludedOutputsAreCommitmentsOfEitherCase) {
    namespace st = wallet::sync_testing;
    st::StandIn node{st::kPhraseP};
    ASSERT_TRUE(node.fund(st::Keys::of(st::kPhraseP), 2, 400'000'000, 5));
    node.mine(40);
    auto created = scanned_at(node.process->url());
    ASSERT_TRUE(created.has_value()) << created.error();
    auto outputs = run(Body<c::DodiVoviru_outputs>::run(arg(*created)));
    ASSERT_TRUE(outputs.has_value() && !outputs->empty());
    const std::string lower = outputs->front().commitment;
    std::string upper = lower;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const auto& text : {lower, upper}) {
        auto p = glue::send_params(1000, 1, std::nullopt, b::SendOptions{b::SelectionStrategy::smallest, 1, {text}});
        ASSERT_TRUE(p.has_value()) << text << ": " << p.error().message;
        ASSERT_EQ(p->excluded.size(), 1u);
        EXPECT_EQ(crypto::to_hex(crypto::ByteView(p->excluded[0].data(), p->excluded[0].size())), lower);
    }
    std::string off_curve = "08" + std::string(64, 'f');
    for (const auto& bad : {std::string("zz"), std::string(66, '0'), off_curve, lower.substr(2)}) {
        auto p = glue::send_params(1000, 1, std::nullopt, b::SendOptions{b::SelectionStrategy::smallest, 1, {bad}});
        ASSERT_FALSE(p.has_value()) << bad;
        EXPECT_EQ(p.error().kind, bridge::WalletErrorKind::invalidArgument);
        EXPECT_EQ(p.error().message, "an excluded output is not a commitment");
    }
    Body<c::DodiVoviru_lock>::run(arg(*created));
}

// A locked wallet answers so before a slate is looked at: a text that is no
// slate, a file that is not there.
TEST_F(Session, ReceivingOnALockedWalletSaysLockedFirst) {
    auto created = create();
    ASSERT_TRUE(created.has_value()) << created.error();
    Body<c::DodiVoviru_lock>::run(arg(*created));
    auto text = run(Body<c::DodiVoviru_receive_slate>::run(arg(*created), "not a slate"));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().kind, bridge::WalletErrorKind::locked) << text.error().message;
    auto file = run(Body<c::DodiVoviru_receive_file>::run(arg(*created), (dir.path() / "missing.slate").string()));
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().kind, bridge::WalletErrorKind::locked) << file.error().message;
}

// The node client of a wallet just opened weighs the first tip a node
// reports against the tip the wallet stored: a tip far above it is refused.
TEST_F(Session, TheNodeClientStartsFromTheTipTheWalletStored) {
    namespace st = wallet::sync_testing;
    st::StandIn node{st::kPhraseP};
    node.mine(20);
    st::HidingNode front(node.process->port());
    auto cfg = config();
    cfg.node_url = front.url();
    auto created = run(Body<c::DodiVoviru_create>::run(runtime_arg(), cfg, store_arg(), crypto::Secret(st::kPhraseP),
                                                       crypto::Secret(kPassword)));
    ASSERT_TRUE(created.has_value()) << created.error();
    // Two answers that agree make the tip the wallet keeps.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(run(Body<c::DodiVoviru_refresh>::run(arg(*created), std::make_shared<glue::StreamSink>(0))));
    Body<c::DodiVoviru_lock>::run(arg(*created));
    created->reset();

    front.tip_offset(100'000);
    auto opened = run(Body<c::DodiVoviru_open>::run(runtime_arg(), cfg, store_arg(), crypto::Secret(kPassword)));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    auto tip = run(node::client::get_tip(*(*opened)->wallet().context().node));
    ASSERT_FALSE(tip.has_value()) << "a first tip of " << tip->height << " was taken";
    EXPECT_NE(tip.error().chain().find("node reported tip 100020, implausibly far above tip 20"), std::string::npos)
        << tip.error().chain();
    // The tip check's client of its own (made at its first question) weighs it the same.
    auto checked = run(Body<c::DodiVoviru_node_tip_for>::run(arg(*opened), cfg));
    ASSERT_FALSE(checked.has_value()) << "the tip check took the jump as its first tip";
    EXPECT_NE(checked.error().message.find("implausibly far above tip 20"), std::string::npos)
        << checked.error().message;
    front.tip_offset(0);
    EXPECT_TRUE(run(node::client::get_tip(*(*opened)->wallet().context().node)).has_value());
    EXPECT_TRUE(run(Body<c::DodiVoviru_node_tip_for>::run(arg(*opened), cfg)).has_value());
    Body<c::DodiVoviru_lock>::run(arg(*opened));
}

// Setting the minimum confirmations: the range first, also on a locked
// wallet; then the balances under the new number, one event per account,
// also when the number stays the same.
TEST_F(Session, MinimumConfirmationsAnnouncesTheBalances) {
    auto created = create();
    ASSERT_TRUE(created.has_value()) << created.error();
    auto set = [&](std::uint64_t n) {
        return run(Body<c::DodiVoviru_set_minimum_confirmations>::run(arg(*created), n));
    };
    auto events = (*created)->wallet().subscribe();
    for (std::uint64_t n : {3u, 3u, 30u}) {
        ASSERT_TRUE(set(n).has_value()) << n;
        std::vector<wallet::WalletEvent> balances;
        for (;;) {
            auto e = events.try_read();
            auto* ev = std::get_if<wallet::WalletEvent>(&e);
            if (!ev) break;
            const auto* kind = std::get_if<wallet::WalletEventKind>(&ev->kind);
            if (kind && *kind == wallet::WalletEventKind::Balance) balances.push_back(*ev);
        }
        ASSERT_EQ(balances.size(), 1u) << n;
        ASSERT_TRUE(balances[0].summary);
        EXPECT_EQ(balances[0].summary->amounts[1], n);
    }
    Body<c::DodiVoviru_lock>::run(arg(*created));
    for (std::uint64_t n : {0u, 31u}) {
        auto r = set(n);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::invalidArgument) << n;
        EXPECT_EQ(r.error().message, "minimum confirmations must be between 1 and 30");
    }
    EXPECT_EQ(set(5).error().kind, bridge::WalletErrorKind::locked);
}

// Deleting a wallet takes its database files first: one that cannot be
// removed stops the deletion with the vault still there, so the wallet still
// exists and the deletion runs again; then a new wallet can be made there.
TEST_F(Session, DeletingAWalletKeepsItUntilItsDatabaseIsGone) {
    auto created = create();
    ASSERT_TRUE(created.has_value()) << created.error();
    Body<c::DodiVoviru_lock>::run(arg(*created));
    created->reset();
    const auto folder = dir.path() / "w";
    const auto wal = folder / "wallet.sqlite3-wal";
    std::error_code ec;
    fs::remove(wal, ec);
    fs::create_directories(wal / "held");  // a directory with something in it is not removed
    auto exists = [&] { return run(Body<c::wallet_exists>::run(runtime_arg(), store_arg())).value(); };
    auto remove = [&] { return run(Body<c::delete_wallet>::run(runtime_arg(), config(), store_arg())); };

    auto stopped = remove();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind, bridge::WalletErrorKind::io);
    EXPECT_TRUE(stopped.error().message.starts_with("deleting the wallet database: ")) << stopped.error().message;
    EXPECT_TRUE(mem.has("korvo.vault"));
    EXPECT_TRUE(exists()) << "a wallet whose database stays is gone from the store";

    fs::remove_all(wal);
    ASSERT_TRUE(remove().has_value());
    EXPECT_FALSE(exists());
    EXPECT_FALSE(fs::exists(folder / "wallet.sqlite3"));
    auto again = create();
    ASSERT_TRUE(again.has_value()) << again.error();
    Body<c::DodiVoviru_lock>::run(arg(*again));
}

// A refused tuning locks nothing: the folder is not even made.
TEST_F(Session, BadTuningRefusesBeforeTheFolderIsTouched) {
    auto cfg = config("never");
    cfg.net.http.max_connections = 0;
    auto r =
        run(Body<c::DodiVoviru_create>::run(runtime_arg(), cfg, store_arg(), std::nullopt, crypto::Secret(kPassword)));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "tuning http.max_connections is out of range");
    EXPECT_FALSE(fs::exists(dir.path() / "never"));
    EXPECT_TRUE(mem.calls.empty());
}

}  // namespace
}  // namespace korvo::ffi
