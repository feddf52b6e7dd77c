// The session's Tor without a Tor network: the events a status gives, the
// onion address check, the route table, the expectation and its marker
// file, a start whose Tor program is missing, the checks that come before
// any Tor is asked, and a lock that never lets Tor-bound traffic go direct.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <stdlib.h>

#include "api/bodies.hpp"
#include "session/tor.hpp"
#include "tuning_values.hpp"
#include "wallet_fixture.hpp"

namespace korvo::ffi {
namespace {

using namespace testing;
namespace b = korvo::bridge;
namespace c = korvo::bridge::calls;
namespace fs = std::filesystem;
using glue::Body;
using EK = b::TorEventKind;
using V = tor::RouteState::Value;
using SessionPtr = std::shared_ptr<session::Session>;

// A valid v3 address: any public key has one.
const std::string kOnion = tor::OnionAddress::from_public_key(std::array<std::uint8_t, 32>{1, 2, 3}).service_id();

// ---------------------------------------------------------------- events of a status

std::vector<EK> kinds(const std::vector<b::TorEvent>& events) {
    // Keeps the kinds alone, in order, so that a whole sequence can be compared at once.
    std::vector<EK> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
}

TEST(TorEventsFor, CatchUpEventsComeBeforeAStatusThatSkippedPhases) {
    const auto published = tor::PhasePublished{tor::OnionAddress::from_public_key({1, 2, 3})};
    struct Row {
        const char* name;
        std::vector<tor::TorPhase> statuses;
        std::vector<EK> events;
    };
    // Phase and event names are shifted against each other: PhaseReady gives bootstrapped, and
    // only the published phase gives ready. In the second row one published status therefore
    // yields three events: bootstrapped, publishing and ready. PhaseStopped yields none here, as
    // the last row shows.
    const Row rows[] = {
        {"one step at a time",
         {tor::PhaseBootstrapping{"x", 10}, tor::PhaseReady{}, tor::PhasePublishing{}, published},
         {EK::starting, EK::bootstrapped, EK::publishing, EK::ready}},
        {"bootstrapping straight to ready",
         {tor::PhaseBootstrapping{"x", 50}, published},
         {EK::starting, EK::bootstrapped, EK::publishing, EK::ready}},
        {"bootstrapped to ready", {tor::PhaseReady{}, published}, {EK::bootstrapped, EK::publishing, EK::ready}},
        {"a fall back and a later bootstrapped without catch-up",
         {tor::PhasePublishing{}, tor::PhaseBootstrapping{"x", 80}, tor::PhaseReady{}},
         {EK::bootstrapped, EK::publishing, EK::starting, EK::bootstrapped}},
        {"failed and off",
         {tor::PhaseFailed{tor::TorFailure{tor::TorFailureKind::Network, "x"}}, tor::PhaseStopped{}},
         {EK::failed}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Carried from one status to the next and updated by each call; it is how the function
        // knows which events were already given. It starts at 0 for each row, so a row that begins
        // at PhaseReady still gets its bootstrapped event.
        std::uint8_t highest = 0;
        std::vector<b::TorEvent> all;
        for (const auto& s : row.statuses) {
            auto e = session::tor_events_for(s, highest);
            all.insert(all.end(), e.begin(), e.end());
        }
        EXPECT_EQ(kinds(all), row.events);
    }
    std::uint8_t h = 0;
    auto boot = session::tor_events_for(tor::PhaseBootstrapping{"x", 42}, h);
    EXPECT_EQ(boot.at(0).progress, b::Opt<std::uint8_t>(42));
    auto ready = session::tor_events_for(published, h);
    // The address is read from the last event, because catch-up events for the skipped phases come
    // before it in the same result.
    EXPECT_EQ(ready.back().onion_address, b::Opt<b::Text>(published.service.text()));
    auto fail = session::tor_events_for(tor::PhaseFailed{tor::TorFailure{tor::TorFailureKind::Clock, "x"}}, h);
    EXPECT_EQ(fail.at(0).failure, b::Opt<b::TorFailureKind>(b::TorFailureKind::clock));
}

TEST(ValidateOnionAddress, AcceptsTheFormsOfOneV3AddressOnly) {
    std::string typo = kOnion;
    // Swaps one character for another that is also allowed, so length and alphabet stay right and
    // only the checksum inside a v3 address can tell. The condition makes sure the character
    // really changes.
    typo[10] = typo[10] == 'a' ? 'b' : 'a';
    // Surrounding spaces, a scheme in either case, a port from 1 to 65535 and a path are all
    // accepted around the address. The row padded to 513 characters holds a valid address and only
    // trailing spaces, yet it is refused, so the length limit counts the text before trimming.
    const std::pair<std::string, bool> rows[] = {
        {kOnion, true},
        {kOnion + ".onion", true},
        {"  HTTP://" + kOnion + ".onion:8080/v2/foreign  ", true},
        {"https://" + kOnion + ".ONION", true},
        {kOnion + ".onion:65535", true},
        {"", false},
        {"   ", false},
        {kOnion + ".onion:0", false},
        {kOnion + ".onion:65536", false},
        {kOnion.substr(1), false},
        {typo, false},
        {kOnion + std::string(513 - kOnion.size(), ' '), false},
        {"example.com", false},
    };
    // A bad address is an ordinary false, not an error, which is why value() is taken for every
    // row.
    for (const auto& [text, valid] : rows) EXPECT_EQ(Body<c::validate_onion_address>::run(text).value(), valid) << text;
}

// ---------------------------------------------------------------- a session's Tor

struct TempDir {
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so it needs a string that can be
        // modified.
        std::string t = (fs::temp_directory_path() / "korvo-tor-session-XXXXXX").string();
        path_ = ::mkdtemp(t.data());
    }
    ~TempDir() {
        // The overload with an error code does not report a failed removal by throwing, which must
        // not happen in a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

/// The events of one start's stream, and its end.
struct Stream {
    std::mutex mu;
    std::condition_variable cv;
    // Guarded by mu while the stream is open. The tests read it without the lock only after
    // wait_end has returned true: by then the last copy of the sink is gone and nothing can append
    // any more.
    std::vector<b::TorEvent> events;
    bool ended{false};

    // The stream ends when the last reference to the returned sink is dropped, not by an explicit
    // call. The callback and its closer hold plain pointers to this Stream, so it must outlive
    // every holder of the sink.
    session::TorSink sink() {
        // Made in place: a copied closer would end the stream when its
        // temporary goes.
        struct Closer {
            explicit Closer(Stream* stream) : s(stream) {}
            Closer(const Closer&) = delete;
            Closer& operator=(const Closer&) = delete;
            ~Closer() {
                // Notifying with the lock held keeps a waiter from returning, and perhaps
                // destroying the Stream, before notify_all is done with cv.
                std::lock_guard l(s->mu);
                s->ended = true;
                s->cv.notify_all();
            }
            Stream* s;
        };
        // std::function needs a callable that can be copied and Closer cannot be, so the callback
        // shares one Closer through a pointer. Its destructor then runs once, after the last copy.
        auto closer = std::make_shared<Closer>(this);
        return std::make_shared<const std::function<void(const b::TorEvent&)>>([this, closer](const b::TorEvent& e) {
            std::lock_guard l(mu);
            events.push_back(e);
            cv.notify_all();
        });
    }
    // Returns false if the limit passes first. The predicate also covers a stream that ended
    // before the wait began.
    bool wait_end(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock l(mu);
        return cv.wait_for(l, limit, [&] { return ended; });
    }
};

// The order of the members matters, as they are destroyed from last to first. The fixture lets go
// of the session first, then of the store, then of the memory that the store's callbacks point
// into, then of the runtime and at last of the directory.
struct TorFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<api::RuntimeObject> rt = *api::RuntimeObject::create(b::LogLevel::warn);
    MemoryStore mem;
    std::shared_ptr<AppSecretStore> store = std::make_shared<AppSecretStore>(mem.port());
    SessionPtr s;

    // Done in the constructor so that the parameters are in place before SetUp creates the wallet.
    TorFixture() { rt->unlock().kdf_params = weak_params(); }
    void SetUp() override {
        auto made = run(Body<c::DodiVoviru_create>::run({nullptr, 0, rt}, config(), {nullptr, 0, store}, std::nullopt,
                                                        crypto::Secret("correct horse")));
        ASSERT_TRUE(made.has_value()) << made.error();
        s = *made;
    }
    // Gives the same data directory on every call, so a test can open again the wallet that SetUp
    // created.
    b::WalletConfig config() const {
        b::WalletConfig cfg;
        cfg.data_dir = (dir.path() / "w").string();
        cfg.chain = b::Chain::zevadev;
        cfg.node_url = "http://127.0.0.1:9";
        cfg.net = harness::usual_tuning();
        return cfg;
    }
    glue::WalletArg arg() { return {nullptr, 0, s}; }
    template <typename T>
    T run(boost::asio::awaitable<T> a) {
        // Blocks the test thread while the runtime's executor drives the coroutine, so it must not
        // be called from a coroutine on that executor. get() also throws again whatever the
        // coroutine threw.
        return boost::asio::co_spawn(rt->tasks().executor(), std::move(a), boost::asio::use_future).get();
    }
    // Must stay in step with data_dir in config(), since the marker lies inside the wallet's
    // directory.
    fs::path marker() const { return dir.path() / "w" / "tor-expected"; }
    V node_value() { return s->network().routes->node_route()->state().value; }
    V relay_value() { return s->network().routes->relay_route()->state().value; }
};

using SessionTorTest = TorFixture;

TEST_F(SessionTorTest, ANewSessionHasNoTorAndBothSwitchesOn) {
    auto st = Body<c::DodiVoviru_tor_status>::run(arg()).value();
    // Having no Tor is reported as a default-made status, not as an error.
    EXPECT_EQ(st, b::TorStatus{});
    EXPECT_TRUE(Body<c::DodiVoviru_node_over_tor>::run(arg()).value());
    EXPECT_TRUE(Body<c::DodiVoviru_murabox_over_tor>::run(arg()).value());
    ASSERT_TRUE(Body<c::DodiVoviru_set_node_over_tor>::run(arg(), false).has_value());
    EXPECT_FALSE(Body<c::DodiVoviru_node_over_tor>::run(arg()).value());
    EXPECT_TRUE(Body<c::DodiVoviru_murabox_over_tor>::run(arg()).value()) << "the switches are apart";
    EXPECT_EQ(node_value(), V::Off);
    EXPECT_EQ(Body<c::DodiVoviru_http_listener_status>::run(arg()).value(), b::Opt<b::HttpListenerStatus>{});
}

TEST_F(SessionTorTest, ExpectThenStopKeepsTheMarkerAndWaitingStopAloneForgetsBoth) {
    ASSERT_TRUE(Body<c::DodiVoviru_expect_tor>::run(arg()).has_value());
    EXPECT_TRUE(fs::exists(marker()));
    EXPECT_EQ(node_value(), V::Waiting);
    EXPECT_EQ(relay_value(), V::Waiting);
    Body<c::DodiVoviru_stop_tor>::run(arg());
    EXPECT_TRUE(fs::exists(marker())) << "the expectation kept it";
    EXPECT_EQ(node_value(), V::Waiting);
    // The same call now has another result: one expect_tor outlasts one stop. With no new
    // expectation in between, this second stop removes the marker and turns both routes off.
    Body<c::DodiVoviru_stop_tor>::run(arg());
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(node_value(), V::Off);
    EXPECT_EQ(relay_value(), V::Off);
    Body<c::DodiVoviru_stop_tor>::run(arg());  // nothing runs, nothing to remove: still fine
}

TEST_F(SessionTorTest, AMarkerFromAnEarlierSessionKeepsTrafficWaitingUntilStopped) {
    ASSERT_TRUE(Body<c::DodiVoviru_expect_tor>::run(arg()).has_value());
    // Drops the fixture's session before the same directory is opened again. The new session never
    // gets an expect_tor call, so its Waiting state can only come from the marker file.
    s.reset();
    auto again = run(Body<c::DodiVoviru_open>::run({nullptr, 0, rt}, config(), {nullptr, 0, store},
                                                   crypto::Secret("correct horse")));
    ASSERT_TRUE(again.has_value()) << again.error();
    s = *again;
    EXPECT_EQ(node_value(), V::Waiting);
    EXPECT_EQ(relay_value(), V::Waiting);
    // One stop is enough here, unlike in the test above, because the expectation was made on the
    // earlier session and not on this one.
    Body<c::DodiVoviru_stop_tor>::run(arg());
    EXPECT_EQ(node_value(), V::Off);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(SessionTorTest, LockingKeepsTorBoundTrafficWaitingAndTheMarker) {
    ASSERT_TRUE(Body<c::DodiVoviru_expect_tor>::run(arg()).has_value());
    Body<c::DodiVoviru_lock>::run(arg());
    EXPECT_EQ(node_value(), V::Waiting) << "a lock never sends Tor-bound traffic direct";
    EXPECT_EQ(relay_value(), V::Waiting);
    EXPECT_TRUE(fs::exists(marker()));
    auto locked = Body<c::DodiVoviru_expect_tor>::run(arg());
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error().kind, bridge::WalletErrorKind::locked);
    Stream stream;
    // The program path does not exist either, but the error is locked, so the lock is checked
    // before the program is looked for.
    auto start = run(s->network().tor->start("/nonexistent/tor", std::nullopt, stream.sink()));
    ASSERT_FALSE(start.has_value());
    EXPECT_EQ(start.error().kind, bridge::WalletErrorKind::locked);
    // A refused start must still let go of the sink. The stream then ends without a single event,
    // and the reason is found only in the returned error.
    EXPECT_TRUE(stream.wait_end());
    EXPECT_TRUE(stream.events.empty());
    auto onion = run(Body<c::DodiVoviru_onion_address>::run(arg()));
    ASSERT_FALSE(onion.has_value());
    EXPECT_EQ(onion.error().kind, bridge::WalletErrorKind::locked);
}

TEST_F(SessionTorTest, AMissingTorProgramFailsOnTheStreamThenStopsAndTrafficKeepsWaiting) {
    // The address is available before any Tor has been started; the later comparison shows that a
    // failed start does not change it.
    auto before = run(Body<c::DodiVoviru_onion_address>::run(arg()));
    ASSERT_TRUE(before.has_value()) << before.error();
    EXPECT_TRUE(before->ends_with(".onion"));
    EXPECT_TRUE(Body<c::validate_onion_address>::run(*before).value());

    Stream stream;
    auto started = run(s->network().tor->start((dir.path() / "no-tor-here").string(), std::nullopt, stream.sink()));
    // A missing program is not an error of start itself: the call succeeds and the failure arrives
    // on the stream.
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(stream.wait_end());
    auto got = kinds(stream.events);
    // Failed and stopped are certain, while a starting event may or may not come first. The checks
    // below therefore count from the end: with three events failed is at index 1, with two it is
    // at index 0.
    ASSERT_GE(got.size(), 2u);
    if (got.size() == 3) {
        EXPECT_EQ(got[0], EK::starting);
    }
    EXPECT_EQ(got[got.size() - 2], EK::failed);
    EXPECT_EQ(stream.events[got.size() - 2].failure, b::Opt<b::TorFailureKind>(b::TorFailureKind::missing));
    EXPECT_EQ(got.back(), EK::stopped);
    EXPECT_EQ(node_value(), V::Waiting) << "a Tor that failed by itself leaves traffic waiting";
    // The status goes back to off although the routes still wait, so off here does not mean that
    // traffic goes direct.
    EXPECT_EQ(Body<c::DodiVoviru_tor_status>::run(arg()).value().state, b::TorStatusKind::off);
    EXPECT_EQ(run(Body<c::DodiVoviru_onion_address>::run(arg())), before) << "the same address before and after";

    // A second start works once the first is down.
    Stream next;
    ASSERT_TRUE(
        run(s->network().tor->start((dir.path() / "no-tor-here").string(), std::nullopt, next.sink())).has_value());
    ASSERT_TRUE(next.wait_end());
    EXPECT_EQ(kinds(next.events).back(), EK::stopped);
}

TEST_F(SessionTorTest, ChecksBeforeAnyTorIsAsked) {
    auto refresh = run(Body<c::DodiVoviru_refresh_tor>::run(arg(), true));
    ASSERT_FALSE(refresh.has_value());
    EXPECT_EQ(refresh.error().kind, bridge::WalletErrorKind::torNotRunning);
    EXPECT_EQ(refresh.error().message, "tor is not running or not connected to the tor network");
    // Reporting a lost network is accepted with no Tor running, whereas the refresh above is
    // refused.
    EXPECT_TRUE(run(Body<c::DodiVoviru_tor_network_lost>::run(arg())).has_value());

    struct Row {
        const char* name;
        std::string onion;
        b::Opt<b::SendOptions> options;
        bridge::WalletErrorKind kind;
    };
    b::SendOptions bad_change;
    bad_change.change_outputs = 11;
    // Each row removes the fault that stopped the one before, which fixes the order of the checks.
    // The first has a bad change count and a bad address and reports the count; the second has
    // only the bad address; the third has neither and fails because no Tor runs.
    const Row rows[] = {
        {"the request first", "not an onion", bad_change, bridge::WalletErrorKind::invalidArgument},
        {"then the address, Tor or not", "not an onion", std::nullopt, bridge::WalletErrorKind::onionAddressInvalid},
        {"then a ready Tor", kOnion, std::nullopt, bridge::WalletErrorKind::torNotRunning},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = run(Body<c::DodiVoviru_send_tor>::run(arg(), 1000, 1, row.onion, std::nullopt, row.options));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, row.kind) << r.error().message;
    }
    // Neither argument fits anything in this new wallet, so the kind of error shows which one is
    // looked at first.
    auto resend = run(Body<c::DodiVoviru_resend_tor>::run(arg(), 424242, "nope"));
    ASSERT_FALSE(resend.has_value());
    EXPECT_EQ(resend.error().kind, bridge::WalletErrorKind::onionAddressInvalid)
        << "the address before the transaction";
}

TEST_F(SessionTorTest, TheOnionRouteTableIsReplacedWholeOrNotAtAll) {
    auto route = [](std::string host, std::uint16_t port, std::string onion, std::uint16_t onion_port) {
        return b::OnionRoute{std::move(host), port, std::move(onion), onion_port};
    };
    // A reference to the session's own table, so the checks below see what each call left behind.
    auto& table = *s->network().onion_routes;
    // 256 is the largest count accepted. The routes are all equal, and the size check after the
    // call shows that duplicates are kept and not merged.
    std::vector<b::OnionRoute> full(256, route("node.example", 443, kOnion, 443));
    ASSERT_TRUE(Body<c::DodiVoviru_set_onion_routes>::run(arg(), full).has_value());
    EXPECT_EQ(table.list().size(), 256u);
    // The route was given the bare address, and the table stores it with .onion added.
    EXPECT_EQ(table.list()[0].onion_host, kOnion + ".onion");

    struct Row {
        std::vector<b::OnionRoute> routes;
        const char* text;
    };
    auto too_many = full;
    too_many.push_back(full[0]);
    // In the second row the first route is good and only the second is bad, which would reveal a
    // table filled route by route. A zero port gives the same text on either side of the route.
    const Row rows[] = {
        {too_many, "too many onion routes"},
        {{route("ok.example", 1, kOnion, 1), route("bad host", 1, kOnion, 1)}, "onion route host is not a host name"},
        {{route("ok.example", 1, kOnion.substr(2), 1)}, "onion route onion is not an onion v3 address"},
        {{route("ok.example", 0, kOnion, 1)}, "onion route port is 0"},
        {{route("ok.example", 1, kOnion, 0)}, "onion route port is 0"},
    };
    for (const auto& row : rows) {
        auto r = Body<c::DodiVoviru_set_onion_routes>::run(arg(), row.routes);
        ASSERT_FALSE(r.has_value()) << row.text;
        EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::invalidArgument);
        EXPECT_EQ(r.error().message, row.text);
        // The lists with a bad route hold one or two entries, so applying any of them would show
        // as a different size.
        EXPECT_EQ(table.list().size(), 256u) << "the table stays as it was";
    }
    // An empty list is valid and clears the table.
    ASSERT_TRUE(Body<c::DodiVoviru_set_onion_routes>::run(arg(), {}).has_value());
    EXPECT_TRUE(table.list().empty());
}

}  // namespace
}  // namespace korvo::ffi
