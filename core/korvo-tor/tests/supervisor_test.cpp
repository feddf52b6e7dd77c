// The supervisor, driven through a stand-in Tor program (a shell script that
// writes the control port and cookie files of a scripted control port), and
// once with the real tor program (network off).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <sstream>

#include "helpers.hpp"
#include "korvo/store/log.hpp"
#include "korvo/tor/process.hpp"
#include "korvo/tor/socks.hpp"

namespace korvo::tor {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace sys = boost::system;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using test::Loop;
using test::ScriptedControl;
using FK = TorFailureKind;

// A fresh directory for one test. The process id keeps parallel test processes apart and the
// counter keeps folders within a process apart; remove_all first clears what an earlier process
// with the same id may have left. Declare it before the peer and the handle, so that it is
// destroyed after both and the running script keeps its files until then.
struct Folder {
    fs::path path;
    Folder() {
        static int n = 0;
        path = fs::temp_directory_path() / ("korvo-tor-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
};

// A file that cannot be opened gives an empty string and no error, so a missing file shows up as a
// failed comparison in the test.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// A Tor stand-in: prints `output`, exits with `exit_code` when given, else
/// writes the control files for the peer and runs until the file "stop"
/// appears in its folder.
fs::path fake_tor(const fs::path& dir, std::uint16_t port, const crypto::Bytes& cookie, std::string output = "",
                  std::optional<int> exit_code = std::nullopt) {
    // The cookie lies beside the script, not in the Tor folder: that folder may not exist yet, so
    // the script copies the cookie over once it runs.
    auto cookie_file = dir / "cookie.src";
    // The temporary stream closes at the end of this statement, so the cookie is completely
    // written before the script can copy it.
    std::ofstream(cookie_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(cookie.data()), static_cast<std::streamsize>(cookie.size()));
    auto script = dir / "fake-tor";
    std::ofstream s(script);
    // The script takes the folder of its second argument as its working place, so the supervisor's
    // command line must carry a path directly inside the Tor folder there. With "/x/tor/torrc" as
    // second argument, d becomes "/x/tor".
    s << "#!/bin/sh\n"
      << "d=$(dirname \"$2\")\n";
    // The text sits between single quotes in the shell script, so it must not contain one itself.
    // Percent signs and backslashes are printed as they are, because the text is an argument of
    // printf and not its format.
    if (!output.empty()) s << "printf '%s\\n' '" << output << "'\n";
    if (exit_code) {
        s << "exit " << *exit_code << "\n";
    } else {
        // The cookie is copied before the port file is written, so whoever waits for control.txt
        // and then reads the cookie finds it there.
        s << "cp '" << cookie_file.string() << "' \"$d/control.cookie\"\n"
          << "printf 'PORT=127.0.0.1:" << port << "\\n' > \"$d/control.txt\"\n"
          << "while [ ! -e \"$d/stop\" ]; do sleep 0.05; done\n";
    }
    // Closing flushes the script and gives up the write handle before it is started; Linux refuses
    // to execute a file that is still open for writing.
    s.close();
    // A new file has no execute bit; without this the program could not be started.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// Base settings shared by the tests. Deadlines not set here keep the defaults of TorConfig, and a
// test that depends on a particular one overrides it before spawn.
TorConfig config_for(const fs::path& program, const fs::path& folder) {
    TorConfig c;
    c.tor_program = program.string();
    c.tor_folder = folder.string();
    c.deadlines.exit_wait = 2s;
    c.deadlines.listener_check = 1s;
    return c;
}

/// Waits until the phase satisfies `done` (bounded generously).
template <class F>
TorPhase wait_phase(Loop& loop, TorHandle& h, F done, std::chrono::seconds limit = 60s) {
    // The coroutine uses the lambda's captures, and the lambda is a temporary that lives until
    // this full expression ends. That is long enough because loop.run returns with the coroutine's
    // result.
    return loop.run([&]() -> asio::awaitable<TorPhase> {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            // Phase and version are read in one call, and the version goes to changed() below,
            // which ties the wait to the very phase that was just examined.
            auto p_v = h.phase().get();
            auto& p = p_v.first;
            auto v = p_v.second;
            // A time-out or an ended watch also returns the current phase, so a return does not
            // prove that the condition holds; callers have to test the phase again.
            if (done(p) || std::chrono::steady_clock::now() >= deadline || h.phase().ended()) co_return p;
            co_await h.phase().changed(v, deadline);
        }
    }());
}

bool is_failed(const TorPhase& p) { return std::holds_alternative<PhaseFailed>(p); }
// std::get throws when the phase is not PhaseFailed, so tests assert is_failed before they call
// this.
TorFailure failure_of(const TorPhase& p) { return std::get<PhaseFailed>(p).failure; }

struct Started {
    Folder dir;
    std::unique_ptr<ScriptedControl> peer;
    std::shared_ptr<TorHandle> handle;
};

// The peer reports 45 % and nothing further, so the stall deadline has to end the start, and the
// percentage last seen has to appear in the failure.
TEST(Supervisor, StalledBootstrapIsStuckAt45) {
    Loop loop;
    Folder dir;
    ScriptedControl::Options o;
    o.bootstrap_phase = "NOTICE BOOTSTRAP PROGRESS=45 TAG=loading_descriptors SUMMARY=\"Loading\"";
    // The script knows nothing of control commands. This hook turns the peer's shutdown into the
    // "stop" file its loop looks for, so the script exits on its own. The path is captured by
    // value, independent of the local variable.
    o.on_shutdown = [p = dir.path] { std::ofstream(p / "tor" / "stop"); };
    ScriptedControl peer(o);
    // The Tor folder is a subfolder that does not exist yet; script and cookie source stay outside
    // it, so what appears inside comes from the supervisor or the running script.
    auto cfg = config_for(fake_tor(dir.path, peer.port(), o.cookie), dir.path / "tor");
    // Half a second keeps the test short; the 60 s limit of wait_phase leaves ample room for the
    // failure to arrive first.
    cfg.deadlines.cold_stall = 500ms;
    auto h = process::spawn(cfg, loop.ctx.get_executor(), loop.blocking.get_executor());
    auto p = wait_phase(loop, *h, is_failed);
    ASSERT_TRUE(is_failed(p));
    EXPECT_EQ(failure_of(p), (TorFailure{FK::Network, "stuck at 45 %"}));
    // After a failure every command answers the same failure.
    auto r = loop.run(h->refresh(false));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), failure_of(p));
    loop.run(h->stop());
}

// The warning is sent after SETEVENTS, while the phase is still bootstrapping. Its SKEW value goes
// into the failure with its sign: SKEW=-3600 becomes "clock off by -3600 s".
TEST(Supervisor, ClockSkewBeforeBootstrapFailsWithKindClock) {
    Loop loop;
    Folder dir;
    ScriptedControl::Options o;
    o.after_setevents = {"650 STATUS_GENERAL WARN CLOCK_SKEW SKEW=-3600 SOURCE=NETWORKSTATUS:1.2.3.4:80"};
    ScriptedControl peer(o);
    auto h = process::spawn(config_for(fake_tor(dir.path, peer.port(), o.cookie), dir.path / "tor"),
                            loop.ctx.get_executor(), loop.blocking.get_executor());
    auto p = wait_phase(loop, *h, is_failed);
    ASSERT_TRUE(is_failed(p));
    EXPECT_EQ(failure_of(p), (TorFailure{FK::Clock, "clock off by -3600 s"}));
    loop.run(h->stop());
}

TEST(Supervisor, StartSetsUpTheFolderAndRunsTheControlSteps) {
    Loop loop;
    Folder dir;
    ScriptedControl::Options o;
    o.bootstrap_phase = "NOTICE BOOTSTRAP PROGRESS=100 TAG=done SUMMARY=\"Done\"";
    // Nothing listens on this port. The test checks that the handle's SOCKS address comes from the
    // control port's answer, not that the address works.
    o.socks_port = 9150;
    o.on_shutdown = [p = dir.path] { std::ofstream(p / "tor" / "stop"); };
    ScriptedControl peer(o);
    auto folder = dir.path / "tor";
    auto h = process::spawn(config_for(fake_tor(dir.path, peer.port(), o.cookie), folder), loop.ctx.get_executor(),
                            loop.blocking.get_executor());
    // Waiting for anything but bootstrapping ends the wait on a failure too, so the assertion
    // below can print its message without using up the time limit.
    auto p = wait_phase(loop, *h, [](const TorPhase& p) { return !std::holds_alternative<PhaseBootstrapping>(p); });
    ASSERT_TRUE(std::holds_alternative<PhaseReady>(p)) << (is_failed(p) ? failure_of(p).message() : "");
    ASSERT_TRUE(h->socks_address());
    EXPECT_EQ(h->socks_address()->port(), 9150);
    // Both folders must be closed to group and others, as Tor keeps its keys and the control
    // cookie there. The mask 0777 drops the file type bits that st_mode also carries.
    for (const auto& f : {folder, folder / "data"}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    }
    auto torrc = slurp(folder / "torrc");
    // The two port lines are compared from the first byte on, so options put ahead of them in the
    // torrc fail here. With "auto" Tor picks free ports itself, which is why the supervisor has to
    // learn both at run time.
    EXPECT_TRUE(torrc.starts_with("SocksPort auto ExtendedErrors IsolateSOCKSAuth\nControlPort auto\n"));
    // With this option Tor watches the given process and exits when it is gone, so a crashed
    // wallet leaves no Tor behind. It has to name this very process, hence the comparison with
    // getpid.
    EXPECT_NE(torrc.find("__OwningControllerProcess " + std::to_string(::getpid()) + "\n"), std::string::npos);
    // The defaults file must exist and hold no bytes, so it cannot bring in options of its own.
    EXPECT_TRUE(fs::exists(folder / "torrc-defaults"));
    EXPECT_EQ(fs::file_size(folder / "torrc-defaults"), 0u);
    auto got = peer.received();
    std::vector<std::string> heads;
    // Keeps the command word alone: "SETEVENTS STATUS_CLIENT ..." becomes "SETEVENTS". For a
    // command without arguments find returns npos, and substr then gives the whole line.
    for (auto& g : got) heads.push_back(g.substr(0, g.find(' ')));
    // The order matters: authentication opens the connection for other commands, and the events
    // are subscribed before the first GETINFO, so that a bootstrap step between query and
    // subscription cannot be missed.
    std::vector<std::string> want = {"AUTHCHALLENGE", "AUTHENTICATE", "TAKEOWNERSHIP", "RESETCONF",
                                     "SETEVENTS",     "GETINFO",      "GETINFO"};
    // This must stay an ASSERT: the range of seven and got[4] below would reach past the end of a
    // shorter list.
    ASSERT_GE(heads.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(heads.begin(), heads.begin() + 7), want);
    EXPECT_EQ(got[4], "SETEVENTS STATUS_CLIENT STATUS_GENERAL HS_DESC");

    // Network off and refresh.
    EXPECT_TRUE(loop.run(h->network_off()));
    EXPECT_TRUE(loop.run(h->network_off()));  // a second one sends nothing
    EXPECT_TRUE(loop.run(h->refresh(false)));
    auto after = peer.received();
    // Cuts off what was received before the snapshot in `got`, so the comparison covers just the
    // commands caused by the three calls above.
    std::vector<std::string> tail(after.begin() + static_cast<std::ptrdiff_t>(got.size()), after.end());
    // Each of the two network_off calls shows up as its own SETCONF. The refresh switches the
    // network on again and then asks for the SOCKS listener anew, because "auto" may give a
    // reopened listener another port; after that come fresh circuits and the wake-up signal.
    EXPECT_EQ(tail, (std::vector<std::string>{"SETCONF DisableNetwork=1", "SETCONF DisableNetwork=1",
                                              "SETCONF DisableNetwork=0", "GETINFO net/listeners/socks",
                                              "SIGNAL NEWNYM", "SIGNAL ACTIVE"}));
    // After stop() the handle can still be read: the phase is PhaseStopped and the SOCKS address
    // is gone, so no caller can go on using a port that Tor no longer serves.
    loop.run(h->stop());
    EXPECT_TRUE(std::holds_alternative<PhaseStopped>(h->phase().value()));
    EXPECT_TRUE(peer.saw("SIGNAL SHUTDOWN"));
    EXPECT_FALSE(h->socks_address());
}

/// An onion service's key and the listener it leads to.
struct OwnService {
    // The order of the members matters, since their initialisers run in declaration order: the
    // address is derived from the seed, the listener needs the context and the port is read from
    // the bound listener.
    crypto::SecretBytes<32> seed;
    OnionAddress address = OnionAddress::from_public_key(onion::public_key(seed));
    asio::io_context ctx;
    // Port 0 lets the system pick a free port. The context is never run and nothing accepts, yet
    // the system completes incoming connections from the listen queue, which is enough for a check
    // that only connects.
    tcp::acceptor listener{ctx, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    std::uint16_t port = listener.local_endpoint().port();
};

// Three cases: an upload reported after ADD_ONION leads to PhasePublished; one reported before it
// must not count; and a reply naming another service is an error, after which that service is
// deleted.
TEST(Supervisor, PublishedOnlyAfterAnUploadNewerThanTheAddOnionReply) {
    Loop loop;
    OwnService service;
    const auto& own = service.address;

    struct Row {
        bool stale_upload_only;
        std::string answered;
    };
    // The third row lets the peer answer ADD_ONION with 56 times 'b', which differs from the
    // service id derived from the seed.
    for (const Row& row :
         {Row{false, own.service_id()}, Row{true, own.service_id()}, Row{false, std::string(56, 'b')}}) {
        Folder dir;
        ScriptedControl::Options o;
        o.bootstrap_phase = "NOTICE BOOTSTRAP PROGRESS=100 TAG=done";
        o.service_id = row.answered;
        if (row.stale_upload_only) {
            // This event arrives right after SETEVENTS, long before add_onion is called, so it can
            // only speak of an older descriptor of the same service.
            o.after_setevents = {"650 HS_DESC UPLOADED " + own.service_id() + " UNKNOWN $X"};
        } else {
            o.upload_of = own.service_id();
        }
        o.on_shutdown = [p = dir.path] { std::ofstream(p / "tor" / "stop"); };
        ScriptedControl peer(o);
        auto h = process::spawn(config_for(fake_tor(dir.path, peer.port(), o.cookie), dir.path / "tor"),
                                loop.ctx.get_executor(), loop.blocking.get_executor());
        auto ready = wait_phase(loop, *h, [](const TorPhase& p) { return std::holds_alternative<PhaseReady>(p); });
        ASSERT_TRUE(std::holds_alternative<PhaseReady>(ready));
        // The handle gets both the key and the address expected from it, which lets it compare the
        // service id in Tor's reply with its own.
        auto r = loop.run(h->add_onion(onion::expanded_secret_key(service.seed), own, service.port));
        if (row.answered != own.service_id()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), (TorFailure{FK::Keys, "tor published another onion"}));
            EXPECT_TRUE(peer.saw("DEL_ONION " + row.answered));
            // A wrong id fails this one command and not the supervisor: the phase stays ready, so
            // a further add_onion is possible.
            EXPECT_TRUE(std::holds_alternative<PhaseReady>(h->phase().value()));
        } else if (row.stale_upload_only) {
            ASSERT_TRUE(r);
            // The reply to ADD_ONION is in, but the earlier upload event has not moved the phase
            // beyond publishing.
            EXPECT_TRUE(std::holds_alternative<PhasePublishing>(h->phase().value()));
        } else {
            ASSERT_TRUE(r);
            auto p = wait_phase(loop, *h, [](const TorPhase& p) { return std::holds_alternative<PhasePublished>(p); });
            ASSERT_TRUE(std::holds_alternative<PhasePublished>(p));
            EXPECT_EQ(std::get<PhasePublished>(p).service, own);
        }
        loop.run(h->stop());
        // Stopping also withdraws the service. The row with the foreign id is left out, because
        // its own service was never accepted and its DEL_ONION was checked above.
        if (row.answered == own.service_id()) {
            EXPECT_TRUE(peer.saw("DEL_ONION " + own.service_id()));
        }
    }
}

/// The messages the core logs while it lives, for a test that waits on one.
class LoggedMessages {
  public:
    // The sink holds a pointer to this object and may be called from the threads of the loop,
    // hence the lock. The destructor clears whatever sink is set, so two of these objects must not
    // overlap in time.
    LoggedMessages() {
        store::set_log_sink([this](const store::LogEvent& e) {
            std::lock_guard l(mu_);
            messages_.push_back(e.message);
            cv_.notify_all();
        });
    }
    // Runs before the members are destroyed, so the sink is removed while the mutex and the list
    // it uses still exist.
    ~LoggedMessages() { store::set_log_sink({}); }
    /// Waits until `message` was logged (bounded generously).
    bool wait_for(const std::string& message) {
        std::unique_lock l(mu_);
        // The list is searched before the first wait, so a message logged before this call counts
        // as well. Messages are kept, and a second wait for the same text returns at once; the
        // whole text must match. After 60 s without it the result is false.
        return cv_.wait_for(l, 60s, [&] { return std::ranges::find(messages_, message) != messages_.end(); });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> messages_;
};

TEST(Supervisor, EveryRefusedDescriptorUploadIsLogged) {
    // A refusal for a service this Tor does not hold (one left by an earlier
    // publication, say) is told all the same.
    Loop loop;
    Folder dir;
    // Created before spawn, so that no message of the supervisor can slip past the sink, and
    // destroyed after the handle.
    LoggedMessages logged;
    ScriptedControl::Options o;
    o.bootstrap_phase = "NOTICE BOOTSTRAP PROGRESS=100 TAG=done";
    // The id of 56 times 'b' belongs to no service added here; the test never calls add_onion at
    // all.
    o.after_setevents = {"650 HS_DESC FAILED " + std::string(56, 'b') + " NO_AUTH $ABCD REASON=UPLOAD_REJECTED"};
    o.on_shutdown = [p = dir.path] { std::ofstream(p / "tor" / "stop"); };
    ScriptedControl peer(o);
    auto h = process::spawn(config_for(fake_tor(dir.path, peer.port(), o.cookie), dir.path / "tor"),
                            loop.ctx.get_executor(), loop.blocking.get_executor());
    EXPECT_TRUE(logged.wait_for("onion descriptor upload failed at one directory"));
    EXPECT_TRUE(std::holds_alternative<PhaseReady>(h->phase().value()));
    loop.run(h->stop());
}

TEST(OnionUploads, SettledOnceEveryBegunUploadIsAnsweredAndOneStored) {
    // b: Tor began an upload to the directory, s: the directory stored it, r: refused it.
    struct Row {
        std::string steps;
        bool stored;
        bool settled;
    };
    const std::vector<Row> rows = {
        {"bA bB sA", true, false},  // the first stored copy, another on its way
        {"bA bB sA sB", true, true},
        {"bA bB sA rB", true, true},    // a refusal answers its upload too
        {"bA bB rA rB", false, false},  // answered, but stored nowhere
        {"bA bA sA", true, false},      // both descriptors to one directory, one answered
        {"bA bA sA sA", true, true},
        {"sA", true, true},         // an answer whose upload event was not seen
        {"bA sZ", true, false},     // an answer from elsewhere leaves A open
        {"bA sA bB", true, false},  // a later upload opens it again
        {"", false, false},
    };
    // Both answers are read once, after the last step of a row. Settled needs two things together:
    // no upload still open at any directory, and at least one stored copy. Open uploads are
    // counted per directory, so after "bA bA sA" one is left at A.
    for (const auto& row : rows) {
        OnionUploads u;
        std::istringstream steps(row.steps);
        // Splits the row at blanks and turns each word into one call: "bA" into began("$A"), "rB"
        // into answered("$B", false). The empty row makes no call and so tests a fresh object.
        for (std::string step; steps >> step;) {
            auto directory = "$" + step.substr(1);
            if (step[0] == 'b')
                u.began(directory);
            else
                u.answered(directory, step[0] == 's');
        }
        EXPECT_EQ(u.any_stored(), row.stored) << row.steps;
        EXPECT_EQ(u.settled(), row.settled) << row.steps;
    }
}

TEST(Supervisor, PublishedOnceEveryDirectoryAnsweredItsUpload) {
    Loop loop;
    OwnService service;
    const auto& own = service.address;
    // Builds one event line for the own service: event("UPLOADED", "AA") gives "650 HS_DESC
    // UPLOADED <service id> UNKNOWN $AA".
    const auto event = [&](std::string action, std::string directory) {
        return "650 HS_DESC " + action + " " + own.service_id() + " UNKNOWN $" + directory;
    };

    // Tor begins uploads to two directories and the first stores the
    // descriptor at once; the second answers only after the test's Refresh
    // (in the control port's answer to its "SIGNAL ACTIVE"), or never.
    struct Row {
        std::string last;  // the second directory's answer, empty for none
        Duration settle;
    };
    // With a settle time of one hour the timer cannot fire within the 60 s of wait_phase, so in
    // the first two rows only the second directory's answer can publish. In the last row that
    // answer never comes and the 200 ms have to do it.
    for (const Row& row : {Row{"UPLOADED", std::chrono::hours(1)}, Row{"FAILED", std::chrono::hours(1)},
                           Row{"", std::chrono::milliseconds(200)}}) {
        Folder dir;
        ScriptedControl::Options o;
        o.bootstrap_phase = "NOTICE BOOTSTRAP PROGRESS=100 TAG=done";
        o.service_id = own.service_id();
        // The upload events carry one more field after the directory than the answer does, so the
        // two can be matched by the directory alone. After these three lines directory A is
        // answered and B is still open.
        o.after_add_onion = {event("UPLOAD", std::string(40, 'A') + "~relay0 " + std::string(43, 'x')),
                             event("UPLOAD", std::string(40, 'B') + "~relay1 " + std::string(43, 'x')),
                             event("UPLOADED", std::string(40, 'A') + "~relay0")};
        // Replaces the peer's whole answer to this command, line end included. The event is
        // appended behind "250 OK" and so reaches the supervisor together with the reply.
        o.replies["SIGNAL ACTIVE"] = "250 OK\r\n";
        if (!row.last.empty())
            o.replies["SIGNAL ACTIVE"] += event(row.last, std::string(40, 'B') + "~relay1 REASON=x") + "\r\n";
        o.on_shutdown = [p = dir.path] { std::ofstream(p / "tor" / "stop"); };
        ScriptedControl peer(o);
        auto cfg = config_for(fake_tor(dir.path, peer.port(), o.cookie), dir.path / "tor");
        cfg.deadlines.publish_settle = row.settle;
        // Made anew for each row; a list kept over the rows would let wait_for succeed on the
        // message of an earlier one.
        LoggedMessages logged;
        auto h = process::spawn(cfg, loop.ctx.get_executor(), loop.blocking.get_executor());
        auto ready = wait_phase(loop, *h, [](const TorPhase& p) { return std::holds_alternative<PhaseReady>(p); });
        ASSERT_TRUE(std::holds_alternative<PhaseReady>(ready));
        ASSERT_TRUE(loop.run(h->add_onion(onion::expanded_secret_key(service.seed), own, service.port)));
        // The first directory's copy is in; the second is still on its way.
        ASSERT_TRUE(logged.wait_for("onion descriptor stored at a directory"));
        // The row without a second answer is left out, because its 200 ms may already have passed
        // here and the phase may be published.
        if (!row.last.empty()) {
            EXPECT_TRUE(std::holds_alternative<PhasePublishing>(h->phase().value())) << row.last;
        }
        // The refresh sends SIGNAL ACTIVE and thereby releases the second directory's answer.
        // "FAILED" publishes too: nothing is open any more, and A holds a copy.
        ASSERT_TRUE(loop.run(h->refresh(false)));
        auto p = wait_phase(loop, *h, [](const TorPhase& p) { return std::holds_alternative<PhasePublished>(p); });
        ASSERT_TRUE(std::holds_alternative<PhasePublished>(p)) << row.last;
        EXPECT_EQ(std::get<PhasePublished>(p).service, own);
        loop.run(h->stop());
    }
}

TEST(Supervisor, AddOnionWithoutAListenerKeepsTorRunning) {
    Loop loop;
    Folder dir;
    ScriptedControl::Options o;
    o.bootstrap_phase = "NOTICE BOOTSTRAP PROGRESS=100 TAG=done";
    o.on_shutdown = [p = dir.path] { std::ofstream(p / "tor" / "stop"); };
    ScriptedControl peer(o);
    auto h = process::spawn(config_for(fake_tor(dir.path, peer.port(), o.cookie), dir.path / "tor"),
                            loop.ctx.get_executor(), loop.blocking.get_executor());
    wait_phase(loop, *h, [](const TorPhase& p) { return std::holds_alternative<PhaseReady>(p); });
    crypto::SecretBytes<32> seed;
    auto own = OnionAddress::from_public_key(onion::public_key(seed));
    // No listener can be reached at port 0, so the check of the listener fails. It comes before
    // the control command, which is why the peer must not have seen an ADD_ONION.
    auto r = loop.run(h->add_onion(onion::expanded_secret_key(seed), own, 0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (TorFailure{FK::Listener, "the wallet listener does not answer"}));
    EXPECT_FALSE(peer.saw("ADD_ONION"));
    // The wallet's missing listener is an error of this call alone; Tor stays ready for a later
    // attempt.
    EXPECT_TRUE(std::holds_alternative<PhaseReady>(h->phase().value()));
    loop.run(h->stop());
}

TEST(Supervisor, ATorThatIgnoresShutdownIsKilled) {
    Loop loop;
    Folder dir;
    ScriptedControl::Options o;  // never creates the stop file
    ScriptedControl peer(o);
    auto cfg = config_for(fake_tor(dir.path, peer.port(), o.cookie), dir.path / "tor");
    // How long stop() waits for the exit after the shutdown signal. The script's loop never ends
    // by itself here, so this time runs out in full.
    cfg.deadlines.exit_wait = 1s;
    auto h = process::spawn(cfg, loop.ctx.get_executor(), loop.blocking.get_executor());
    wait_phase(
        loop, *h, [](const TorPhase& p) { return std::holds_alternative<PhaseBootstrapping>(p) && true; }, 1s);
    // The address found is not checked. The wait gives the supervisor up to a second to get
    // through its control steps, because the SIGNAL SHUTDOWN expected below needs an open control
    // connection.
    ASSERT_TRUE(loop.run([&]() -> asio::awaitable<bool> {
        auto addr = co_await process::wait_for_socks(*h, std::chrono::steady_clock::now() + 1s);
        co_return true;
    }()));
    loop.run(h->stop());
    // The phase reaches PhaseStopped although the script did not react, so stop() does not depend
    // on Tor's cooperation.
    EXPECT_TRUE(std::holds_alternative<PhaseStopped>(h->phase().value()));
    EXPECT_TRUE(peer.saw("SIGNAL SHUTDOWN"));
}

// When the program ends before its control file appears, the output is the only hint at the cause.
// A [warn] line is reported without time stamp and level; a [notice] is not taken as a cause, and
// the exit status is reported in its place.
TEST(Supervisor, ExitBeforeTheControlFileReportsTheLastWarning) {
    Loop loop;
    struct Row {
        std::string output;
        std::string detail;
    };
    for (const Row& row : {Row{"Dec 17 10:00:00.000 [warn] Could not bind to 127.0.0.1:9050: Address already in use",
                               "Could not bind to 127.0.0.1:9050: Address already in use"},
                           Row{"Dec 17 10:00:00.000 [notice] Tor starting", "tor exited (exit status: 1)"}}) {
        // With an exit code given, the script writes no control files, so port 1 and the cookie
        // passed below are never used.
        Folder dir;
        auto h =
            process::spawn(config_for(fake_tor(dir.path, 1, crypto::Bytes(32, 1), row.output, 1), dir.path / "tor"),
                           loop.ctx.get_executor(), loop.blocking.get_executor());
        auto p = wait_phase(loop, *h, is_failed);
        ASSERT_TRUE(is_failed(p));
        EXPECT_EQ(failure_of(p), (TorFailure{FK::Start, row.detail}));
        loop.run(h->stop());
    }
}

TEST(Supervisor, MissingParentsOfTheTorFolderAreOwnerOnly) {
    Loop loop;
    Folder dir;
    // Gives the existing folder a mode other than 0700; otherwise the last check could not tell an
    // untouched folder from one the supervisor had tightened.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    const auto folder = dir.path / "a" / "b" / "tor";
    // The program exits with 1 at once. That is enough here, since the folders are made before the
    // program is started, and the failure marks the moment when they can be examined.
    auto h = process::spawn(config_for(fake_tor(dir.path, 1, crypto::Bytes(32, 1), "", 1), folder),
                            loop.ctx.get_executor(), loop.blocking.get_executor());
    auto p = wait_phase(loop, *h, is_failed);
    ASSERT_TRUE(is_failed(p));
    loop.run(h->stop());
    for (const auto& f : {dir.path / "a", dir.path / "a" / "b", folder, folder / "data"}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    }
    // A folder that existed before keeps its mode.
    struct stat st {};
    ASSERT_EQ(::stat(dir.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(Supervisor, MissingProgramTouchesNoFile) {
    Loop loop;
    Folder dir;
    // Covers a path that does not exist and one that does but is a directory: mere existence must
    // not pass for a program.
    for (const auto& program : {dir.path / "nothing", dir.path}) {
        auto h = process::spawn(config_for(program, dir.path / "tor"), loop.ctx.get_executor(),
                                loop.blocking.get_executor());
        auto p = wait_phase(loop, *h, is_failed);
        ASSERT_TRUE(is_failed(p));
        EXPECT_EQ(failure_of(p), (TorFailure{FK::Missing, "no tor binary"}));
        EXPECT_EQ(failure_of(p).message(), "tor failed (missing): no tor binary");
        // The program is looked for before anything is created, so a wrong path leaves no
        // half-made Tor folder behind.
        EXPECT_FALSE(fs::exists(dir.path / "tor"));
    }
}

TEST(Supervisor, ATorLeftByAnEarlierRunIsHalted) {
    Loop loop;
    Folder dir;
    ScriptedControl::Options old_options;
    ScriptedControl old_tor(old_options);
    auto folder = dir.path / "tor";
    fs::create_directories(folder);
    // Recreates what a Tor that was not stopped leaves in its folder: a port file and a cookie
    // which lead to a control port that still answers. Both streams close with their statements,
    // so the files are complete before spawn.
    std::ofstream(folder / "control.txt") << "PORT=127.0.0.1:" << old_tor.port() << "\n";
    std::ofstream(folder / "control.cookie", std::ios::binary)
        .write(reinterpret_cast<const char*>(old_options.cookie.data()), 32);

    // The second peer stands for the new Tor. The script overwrites the same two files with its
    // data, so the supervisor must deal with the old port before it starts the program.
    ScriptedControl::Options o;
    o.bootstrap_phase = "NOTICE BOOTSTRAP PROGRESS=100 TAG=done";
    o.on_shutdown = [p = folder] { std::ofstream(p / "stop"); };
    ScriptedControl peer(o);
    auto h = process::spawn(config_for(fake_tor(dir.path, peer.port(), o.cookie), folder), loop.ctx.get_executor(),
                            loop.blocking.get_executor());
    auto p =
        wait_phase(loop, *h, [](const TorPhase& p) { return std::holds_alternative<PhaseReady>(p) || is_failed(p); });
    EXPECT_TRUE(std::holds_alternative<PhaseReady>(p));
    // The old process gets the signal and the new one must not: a mix-up of the old and the new
    // control file would stop the Tor just started.
    EXPECT_TRUE(old_tor.saw("SIGNAL HALT"));
    EXPECT_FALSE(peer.saw("SIGNAL HALT"));
    loop.run(h->stop());
}

TEST(Supervisor, DroppingTheLastHandleStopsTor) {
    Loop loop;
    Folder dir;
    ScriptedControl::Options o;
    o.bootstrap_phase = "NOTICE BOOTSTRAP PROGRESS=100 TAG=done";
    o.on_shutdown = [p = dir.path] { std::ofstream(p / "tor" / "stop"); };
    ScriptedControl peer(o);
    auto h = process::spawn(config_for(fake_tor(dir.path, peer.port(), o.cookie), dir.path / "tor"),
                            loop.ctx.get_executor(), loop.blocking.get_executor());
    wait_phase(loop, *h, [](const TorPhase& p) { return std::holds_alternative<PhaseReady>(p); });
    // The watch is shared and outlives the handle, which makes the end of the supervisor
    // observable after the reset. wait_phase cannot be used for that, as it needs a living handle.
    auto watch = h->phase_watch();
    // No stop() comes before this: giving up the last reference alone has to set off the orderly
    // shutdown.
    h.reset();
    loop.run([&]() -> asio::awaitable<void> {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!watch->ended() && std::chrono::steady_clock::now() < deadline)
            co_await watch->changed(watch->get().second, deadline);
    }());
    EXPECT_TRUE(watch->ended());
    EXPECT_TRUE(peer.saw("SIGNAL SHUTDOWN"));
}

// --- the real tor program, with its network off ---

#ifdef KORVO_TOR_BIN
TEST(RealTor, StartsAuthenticatesAndStopsGracefully) {
    Loop loop;
    Folder dir;
    // The torrc is the product's. Tor's SOCKS port opens only with the network
    // on, so the command line names a directory authority on a closed
    // loopback port: Tor stays on loopback and never bootstraps.
    auto wrapper = dir.path / "tor-loopback";
    // exec replaces the shell by Tor, so the process the supervisor started is Tor itself and its
    // signals and exit status are not caught by a shell in between. "$@" passes the supervisor's
    // own arguments on first, with the test options after them.
    std::ofstream(wrapper) << "#!/bin/sh\nexec '" << KORVO_TOR_BIN << "' \"$@\" --TestingTorNetwork 1 --DirAuthority "
                           << "'nowhere orport=9 no-v2 v3ident=" << std::string(40, 'A') << " 127.0.0.1:9 "
                           << std::string(40, 'B') << "'\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    auto cfg = config_for(wrapper, dir.path / "tor");
    // The real program needs more time to end than the script; the last check of this test
    // measures against the same ten seconds.
    cfg.deadlines.exit_wait = 10s;
    auto h = process::spawn(cfg, loop.ctx.get_executor(), loop.blocking.get_executor());
    // Control steps done: the SOCKS address is known while still bootstrapping.
    auto seen = loop.run([&]() -> asio::awaitable<bool> {
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto p_v = h->phase().get();
            auto& p = p_v.first;
            auto v = p_v.second;
            if (is_failed(p)) co_return false;
            if (h->socks_address()) co_return true;
            // Wakes at least every 100 ms, because the SOCKS address may become known without a
            // change of phase, and waiting for a phase change alone could then last until the
            // deadline.
            co_await h->phase().changed(v, std::min(deadline, std::chrono::steady_clock::now() + 100ms));
        }
        co_return false;
    }());
    ASSERT_TRUE(seen) << (is_failed(h->phase().value()) ? failure_of(h->phase().value()).message()
                                                        : "no socks address");
    // The only directory authority cannot be reached, so the start stays in this phase, and the
    // address is available before the bootstrap is done.
    EXPECT_TRUE(std::holds_alternative<PhaseBootstrapping>(h->phase().value()));
    EXPECT_TRUE(control::is_loopback(h->socks_address()->address()));
    auto control_file = slurp(dir.path / "tor" / "control.txt");
    EXPECT_TRUE(control_file.starts_with("PORT=127.0.0.1:"));
    auto t0 = std::chrono::steady_clock::now();
    loop.run(h->stop());
    EXPECT_TRUE(std::holds_alternative<PhaseStopped>(h->phase().value()));
    // A graceful stop: well before the kill would have come.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}
#endif

}  // namespace
}  // namespace korvo::tor
