// The client against the relay stand-in on loopback: posting a sealed slate
// and taking it out of the mailbox, offline delivery across a restart, a
// drop during delivery, the greeting against the stand-in's faults, frame
// size limits, TLS, and the refusal of an oversized sealed text.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "korvo/murabox/seal.hpp"
#include "relay_fixture.hpp"

namespace korvo::murabox {
namespace {

using namespace testing;
using K = MuraboxError::Kind;

// What one subscription brought. The two lists need not line up: a slate that can't be opened adds
// an id but no text, and a slate without an id adds an empty string to ids.
struct Mailbox {
    std::vector<std::string> texts;
    std::vector<std::string> ids;
};

/// B subscribes, opens everything delivered and, when asked, acknowledges it.
asio::awaitable<std::expected<Mailbox, MuraboxError>> take_mailbox(const RelayClient& c, bool acknowledge) {
    // The steps build on one another: greet takes over the connection, and subscribe needs the
    // greeted session. A failure at any of them ends the coroutine with that step's error, so a
    // test can check the kind of failure as well as the mailbox.
    auto conn = co_await relay_session::connect(c.tunnel(), c.config().endpoint, c.config().connect_limit);
    if (!conn) co_return std::unexpected(conn.error());
    auto s = co_await relay_session::greet(std::move(*conn), c.config().session(), WalletMode::Listener);
    if (!s) co_return std::unexpected(s.error());
    auto got = co_await relay_session::subscribe(*s, c.identity(), deadline_after(c.config().answer_limit));
    if (!got) co_return std::unexpected(got.error());
    Mailbox box;
    for (const auto& f : *got) {
        // A slate that doesn't open fails the test but doesn't stop the loop, so the slates after
        // it are still opened, recorded and acknowledged.
        auto plain = seal::open_slate(f, c.identity(), tp::RelayNetwork::Zevadev);
        EXPECT_TRUE(plain) << (plain ? "" : plain.error().message());
        if (plain) box.texts.push_back(*plain);
        box.ids.push_back(f.muraboxmsgid.value_or(""));
        // A slate without an id can't be acknowledged and is passed over even when acknowledging
        // was asked for. Each acknowledgement gets a deadline of its own, so a long mailbox
        // doesn't use up one shared limit.
        if (acknowledge && f.muraboxmsgid) {
            auto ack = co_await relay_session::acknowledge(*s, c.identity(), *f.muraboxmsgid,
                                                           deadline_after(c.config().answer_limit));
            if (!ack) co_return std::unexpected(ack.error());
            EXPECT_EQ(*ack, AckOutcome::Acknowledged);
        }
    }
    co_await relay_session::unsubscribe_and_close(*s, c.identity().address());
    co_return box;
}

std::vector<std::string> stored_bodies(const fs::path& db) {
    sqlite3* h = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT body FROM messages", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    // The statement goes before its connection: sqlite3_close refuses to close a connection that
    // still has an unfinalized statement.
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

class RelayExchange : public RelayTest {
  protected:
    tp::RelayIdentity a = identity_on("127.0.0.1", relay().plain_port());
    tp::RelayIdentity b = identity_on("127.0.0.1", relay().plain_port());
    std::shared_ptr<const RelayClient> alice = plain_client(a);
    std::shared_ptr<const RelayClient> bob = plain_client(b);
    std::string to_b() const { return tp::address::format_address(b.address()); }
};

TEST_F(RelayExchange, PostedSlateIsDeliveredOnceOpenedAndAcknowledged) {
    // The amount and the field name version_info serve as markers: both are searched for in the
    // stored bodies below.
    const std::string slate = R"({"version_info":{"version":2},"amount":"2500000000","korvo":{"version":1}})";
    auto posted = run(client::post(*alice, to_b(), slate));
    ASSERT_TRUE(posted) << posted.error().chain();

    // What the relay keeps is sealed: the slate is nowhere in the clear.
    auto bodies = stored_bodies(relay().db_path());
    // Without this check an empty or unreadable store would pass the loop below. The store is
    // shared by the whole binary, so rows left by other tests are searched too.
    ASSERT_FALSE(bodies.empty());
    for (const auto& body : bodies) {
        EXPECT_EQ(body.find("2500000000"), std::string::npos);
        EXPECT_EQ(body.find("version_info"), std::string::npos);
    }

    auto first = run(take_mailbox(*bob, true));
    ASSERT_TRUE(first) << first.error().chain();
    EXPECT_EQ(first->texts, std::vector<std::string>{slate});
    // The first visit acknowledged the slate, so a second subscription must find nothing. This is
    // what shows that the acknowledgement took effect at the relay.
    auto second = run(take_mailbox(*bob, true));
    ASSERT_TRUE(second) << second.error().chain();
    EXPECT_TRUE(second->texts.empty());
}

TEST_F(RelayExchange, OfflineMessageSurvivesARestartAndARepostIsKeptOnce) {
    const std::string text = R"({"note":"while you were away"})";
    ASSERT_TRUE(run(client::post(*alice, to_b(), text)));
    relay().restart();
    auto box = run(take_mailbox(*bob, false));
    ASSERT_TRUE(box) << box.error().chain();
    EXPECT_EQ(box->texts, std::vector<std::string>{text});
    // Not acknowledged: a second subscriber of the same mailbox gets it again.
    auto again = run(take_mailbox(*bob, true));
    ASSERT_TRUE(again) << again.error().chain();
    EXPECT_EQ(again->texts, std::vector<std::string>{text});
    // Equal ids show that the second delivery is the same stored message and not another copy of
    // it. That second visit acknowledges it, which is why the third finds nothing.
    EXPECT_EQ(again->ids, box->ids);
    EXPECT_TRUE(run(take_mailbox(*bob, true))->texts.empty());
}

TEST_F(RelayExchange, DropDuringDeliveryLosesNothingAndHandsNothingTwice) {
    ASSERT_TRUE(run(client::post(*alice, to_b(), "one")));
    ASSERT_TRUE(run(client::post(*alice, to_b(), "two")));
    // The fault is set only after both posts were answered, so it can hit nothing but the
    // delivery. The visit then ends in an error instead of a partly filled Mailbox.
    relay().fault("drop-delivery");
    auto dropped = run(take_mailbox(*bob, true));
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().kind, K::Closed);
    // Duplicate ids from the relay are handed out once.
    relay().fault("dup-ids");
    auto box = run(take_mailbox(*bob, true));
    ASSERT_TRUE(box) << box.error().chain();
    EXPECT_EQ(box->texts, (std::vector<std::string>{"one", "two"}));
    // Had the dropped visit or the duplicated ids left a message unacknowledged, it would turn up
    // again here.
    EXPECT_TRUE(run(take_mailbox(*bob, true))->texts.empty());
}

TEST_F(RelayExchange, MessagesWithoutIdsAreDeliveredAndNothingIsAcknowledged) {
    ASSERT_TRUE(run(client::post(*alice, to_b(), "no id")));
    relay().fault("no-ids");
    auto box = run(take_mailbox(*bob, true));
    ASSERT_TRUE(box) << box.error().chain();
    EXPECT_EQ(box->texts, std::vector<std::string>{"no id"});
    // The single empty string is what take_mailbox records for a missing id. It also proves that
    // one slate was delivered, not none.
    EXPECT_EQ(box->ids, std::vector<std::string>{""});
    relay().fault("clear");
    // The first visit asked for acknowledgement but had no id to send, so the relay still holds
    // the message and delivers it again once the fault is cleared.
    EXPECT_EQ(run(take_mailbox(*bob, true))->texts, std::vector<std::string>{"no id"});
}

/// Runs the context's work until `ready` holds, or fails after a generous limit.
asio::awaitable<bool> until(std::function<bool()> ready) {
    // The timer runs on the caller's own executor. Waiting on it hands the single thread back to
    // the connection's reader; a plain loop would starve the very work that is to make the
    // condition true.
    asio::steady_timer tick(co_await asio::this_coro::executor);
    const auto give_up = SteadyClock::now() + std::chrono::seconds(60);
    // The condition is tested before the clock, so one that holds at the last moment still counts
    // as reached.
    while (!ready()) {
        if (SteadyClock::now() >= give_up) co_return false;
        tick.expires_after(std::chrono::milliseconds(5));
        co_await tick.async_wait(asio::use_awaitable);
    }
    co_return true;
}

TEST_F(RelayExchange, AFloodingRelayFillsItsOwnSocketNotTheWallet) {
    // Nothing is taken while the relay floods: reading pauses at the
    // connection's bound; then every message is taken, and the connection
    // never held more than its bound at once.
    struct Case {
        const char* name;
        std::string flood, size;
        std::size_t paused_at;
    };
    // Each case is meant to meet a different bound first. 6000 messages of size 16 are many but
    // small, so the count stops the reading. With 40 messages of size 1048576, reading is expected
    // to stop after 16 of them, at 16 × 1,048,576 = 16,777,216 bytes of payload.
    const std::vector<Case> cases{{"by count", "6000", "16", kMaxQueuedMessages}, {"by bytes", "40", "1048576", 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relay().fault("flood", c.flood);
        relay().fault("flood-size", c.size);
        relay().fault("flood-no-ok");
        auto flooded = [&]() -> asio::awaitable<bool> {
            const std::chrono::milliseconds limit = std::chrono::seconds(10);
            auto conn = co_await relay_session::connect(bob->tunnel(), bob->config().endpoint, limit);
            // EXPECT with a co_return after it stands in for ASSERT throughout this coroutine: the
            // ASSERT macros use a plain return, which a coroutine may not contain.
            EXPECT_TRUE(conn);
            if (!conn) co_return false;
            const auto settings = bob->config().session();
            // Only this copy of the pointer is moved into greet. The one in conn stays valid, so
            // the connection's counters can still be read below while the session uses it.
            ConnectionPtr handle = *conn;
            auto greeted = co_await relay_session::greet(std::move(handle), settings, WalletMode::Send);
            EXPECT_TRUE(greeted);
            if (!greeted) co_return false;
            auto& s = *greeted;
            // The Subscribe frame is sent by hand because relay_session::subscribe would also
            // collect the answers. Here nothing may take a frame until the reading has paused.
            auto subscribing = frames::subscribe(bob->identity(), s.challenge).value();
            const ClientFrame frame = subscribing;
            const auto by = deadline_after(std::chrono::seconds(10));
            auto sent = co_await relay_session::send_frame(s, frame, by);
            EXPECT_TRUE(sent);
            auto& connection = **conn;
            std::function<bool()> full = [&] { return connection.held().paused; };
            const bool paused = co_await until(full);
            EXPECT_TRUE(paused) << "reading never paused";
            EXPECT_EQ(connection.held().messages, c.paused_at);
            std::size_t slates = 0;
            const auto total = std::stoul(c.flood);
            // Draining makes room, so the connection must resume reading by itself for the rest to
            // arrive. Other kinds of frames are skipped, and a failed receive ends the loop early,
            // which the comparison with the total then reports.
            while (slates < total) {
                const auto within = deadline_after(std::chrono::seconds(30));
                auto f = co_await relay_session::receive_frame(s, within, Awaiting::Answer);
                EXPECT_TRUE(f);
                if (!f) break;
                if (f->kind == RelayFrame::Kind::Slate) ++slates;
            }
            const auto held = connection.held();
            EXPECT_EQ(slates, total);
            // The high-water marks cover the draining as well as the pause. The message count may
            // never pass its bound, while the bytes may overshoot theirs by less than one frame of
            // the largest size.
            EXPECT_EQ(held.most_messages, c.paused_at);
            EXPECT_LT(held.most_bytes, kMaxQueuedBytes + kMaxFrameLen);
            co_await relay_session::close_connection(s);
            co_return true;
        };
        EXPECT_TRUE(run(flooded()));
        // SetUp and TearDown run once for the whole test, so the loop itself has to keep this
        // case's flood out of the next one.
        relay().fault("clear");
    }
}

TEST_F(RelayExchange, PostsThatNeverLeaveTheWallet) {
    // The bytes ff fe are not valid UTF-8, so this can't be sent as text. The length is passed
    // explicitly with the two bytes.
    auto binary = run(client::post(*alice, to_b(), std::string("\xff\xfe", 2)));
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error().kind, K::BinarySlate);
    // A well-formed address in every respect but its network: the key is real and encoded for
    // Mainnet, while these wallets use Zevadev. The expected chain names the outer error first and
    // its cause after the colon.
    auto mainnet = crypto::public_key_of(fresh_key()).value();
    auto other_net = tp::address::key_text(mainnet, tp::RelayNetwork::Mainnet) + "@127.0.0.1";
    auto wrong = run(client::post(*alice, other_net, "{}"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, K::Destination);
    EXPECT_EQ(wrong.error().chain(), "destination is not an murabox address: address is not a Zevadev address");
}

// The sealed text may be at most 4,194,304 bytes: one byte more is refused
// before anything is sent, and nothing reaches the mailbox.
TEST_F(RelayExchange, SealedTextOneByteOverTheLimitIsRefusedAtTheSender) {
    // Measures the JSON around the sealed bytes. Each plaintext byte and each tag byte takes two
    // characters, so a one-byte message accounts for 2 * (1 + kTagLen) of them and the rest is
    // fixed for this destination.
    const auto overhead = [&](const tp::RelayAddress& dest) {
        auto s = client::seal_message("x", dest, a, *crypto::os_random());
        return s->json.size() - 2 * (1 + kTagLen);
    };
    // Pick a destination whose fixed part makes an odd total reachable.
    auto dest = b.address();
    // Sealed bytes add characters in pairs, so the odd total 4194305 can be hit only when the
    // fixed part is odd too. The longer spelling of the domain shifts the fixed part by one
    // character, and the assertion below confirms the parity.
    if ((kMaxMessageJsonLen + 1 - overhead(dest)) % 2 != 0) dest.domain = "127.0.0.01";
    ASSERT_EQ((kMaxMessageJsonLen + 1 - overhead(dest)) % 2, 0u);
    // Solves overhead + 2 * (plain_len + kTagLen) = 4194305 for the plaintext length.
    const auto plain_len = (kMaxMessageJsonLen + 1 - overhead(dest)) / 2 - kTagLen;
    auto over = client::seal_message(std::string(plain_len, 'a'), dest, a, *crypto::os_random());
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().chain(), "message could not be sealed: message has 4194305 bytes, the limit is 4194304");
    auto fits = client::seal_message(std::string(plain_len - 1, 'a'), dest, a, *crypto::os_random());
    ASSERT_TRUE(fits);
    // One plaintext byte less is two characters less: 4194305 becomes 4194303. With this parity
    // the limit of 4194304 itself can't be produced, so this is the largest message that fits.
    EXPECT_EQ(fits->json.size(), kMaxMessageJsonLen - 1);

    // The same refusal through the posting call. The 64 extra bytes add 128 characters, which puts
    // the text over the limit whichever spelling of the domain is used.
    auto posted = run(client::post_message(*alice, b.address(), std::string(plain_len + 64, 'a')));
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error().kind, K::Message);
    EXPECT_TRUE(run(take_mailbox(*bob, true))->texts.empty());
}

// One fault and what the greeting makes of it. An empty error means the greeting must succeed, and
// text is then not looked at.
struct GreetingCase {
    const char* fault;
    const char* value;
    std::optional<K> error;
    std::string text;
};

class Greeting : public RelayTest {};

/// What a greeting kept, read before the session is closed again.
struct Greeted {
    std::string challenge;
    std::optional<ProtocolVersion> relay_version;
};

asio::awaitable<std::expected<Greeted, MuraboxError>> greet_and_close(const RelayClient& c) {
    auto conn = co_await relay_session::connect(c.tunnel(), c.config().endpoint, c.config().connect_limit);
    if (!conn) co_return std::unexpected(conn.error());
    auto s = co_await relay_session::greet(std::move(*conn), c.config().session(), WalletMode::Send);
    if (!s) co_return std::unexpected(s.error());
    Greeted g{s->challenge, s->relay_version};
    co_await relay_session::close_connection(*s);
    co_return g;
}

TEST_F(Greeting, AgainstTheStandInsFaults) {
    // Failures come first, then faults a greeting must survive. The two "big" rows lie on either
    // side of the frame limit: 4259840 passes and 4259841 fails. A relay version that is too old
    // is refused, while one that can't be read, such as 3.0, only leaves the version empty.
    const std::vector<GreetingCase> cases{
        {"version", "2.9.9", K::UnsupportedRelayVersion,
         "relay speaks protocol 2.9.9, older than the supported baseline"},
        {"details-error", "1", K::Relay, "relay answered with error InvalidRequest"},
        {"silent", "1", K::Timeout, "relay sent nothing in time while the client waited for a challenge"},
        {"close", "1000", K::Closed, "relay closed the connection"},
        {"close", "nocode", K::Closed, "relay closed the connection"},
        {"big", "4259841", K::Websocket, "websocket failed"},
        {"version-error", "1", std::nullopt, ""},
        {"version", "3.1.0", std::nullopt, ""},
        {"version", "3.0", std::nullopt, ""},
        {"noise", "1", std::nullopt, ""},
        {"big", "4259840", std::nullopt, ""},
    };
    auto id = identity_on("127.0.0.1", relay().plain_port());
    // A short answer limit only where the limit itself is what is tested.
    auto quick = plain_client(id, std::chrono::milliseconds(700));
    auto patient = plain_client(id);
    for (const auto& tc : cases) {
        // An empty error compares unequal to Timeout, so the rows that must succeed get the
        // patient client as well.
        const auto& c = tc.error == K::Timeout ? quick : patient;
        // Faults can be in force together, as the flood test uses them, so the previous row's
        // fault has to go before the next is set.
        relay().fault("clear");
        relay().fault(tc.fault, tc.value);
        auto greeted = run(greet_and_close(*c));
        const std::string what = std::string(tc.fault) + "=" + tc.value;
        if (tc.error) {
            ASSERT_FALSE(greeted) << what;
            EXPECT_EQ(greeted.error().kind, *tc.error) << what;
            EXPECT_EQ(greeted.error().message(), tc.text) << what;
        } else {
            ASSERT_TRUE(greeted) << what << ": " << greeted.error().chain();
            EXPECT_TRUE(frames::challenge_ok(greeted->challenge)) << what;
            // Both sides would be character pointers without the std::string, and the comparison
            // would be of addresses instead of text.
            if (std::string(tc.value) == "3.1.0") {
                EXPECT_EQ(greeted->relay_version, (ProtocolVersion{3, 1, 0}));
            }
            if (std::string(tc.value) == "3.0") {
                EXPECT_FALSE(greeted->relay_version);
            }
        }
    }
}

// Silence is fatal only where the challenge is awaited. When the version goes unanswered, the
// greeting goes on without it, so the short limit here just keeps the wait brief.
TEST_F(Greeting, SilenceOnTheVersionIsGreetedWithoutOne) {
    relay().fault("version-silent");
    auto c = plain_client(identity_on("127.0.0.1", relay().plain_port()), std::chrono::seconds(2));
    auto greeted = run(greet_and_close(*c));
    ASSERT_TRUE(greeted) << greeted.error().chain();
    EXPECT_FALSE(greeted->relay_version);
}

TEST_F(Greeting, StaleChallengeAndWrongSignatureAreRefusedSubscriptions) {
    auto id = identity_on("127.0.0.1", relay().plain_port());
    auto other = identity_on("127.0.0.1", relay().plain_port());
    auto c = plain_client(id);
    auto subscribe_as = [&](const tp::RelayIdentity& signer) {
        // The closure is a temporary, but it lives until the end of the full expression, and run
        // returns only when the coroutine has finished. Its captured references therefore stay
        // valid across every suspension.
        return run([&]() -> asio::awaitable<std::expected<std::vector<SlateFrame>, MuraboxError>> {
            auto conn = co_await relay_session::connect(c->tunnel(), c->config().endpoint, c->config().connect_limit);
            if (!conn) co_return std::unexpected(conn.error());
            auto s = co_await relay_session::greet(std::move(*conn), c->config().session(), WalletMode::Listener);
            if (!s) co_return std::unexpected(s.error());
            // A Subscribe for this mailbox signed by another key.
            auto f = frames::subscribe(signer, s->challenge).value();
            // The frame was signed with the signer's key; replacing the address afterwards leaves
            // that signature in place. When the signer is the mailbox's owner the address is its
            // own, so only the challenge can be at fault.
            f.address = tp::address::address_key_text(id.address());
            (void)co_await relay_session::send_frame(*s, f, deadline_after(std::chrono::seconds(5)));
            auto answer =
                co_await relay_session::receive_frame(*s, deadline_after(std::chrono::seconds(5)), Awaiting::Answer);
            if (!answer) co_return std::unexpected(answer.error());
            if (answer->kind == RelayFrame::Kind::Error)
                co_return std::unexpected(MuraboxError::relay_error(answer->error));
            // An answer other than an error counts as an accepted subscription. The callers expect
            // a refusal, so this result fails their assertion.
            co_return std::vector<SlateFrame>{};
        }());
    };
    auto wrong = subscribe_as(other);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "relay answered with error InvalidSignature");
    relay().fault("stale-challenge");
    auto stale = subscribe_as(id);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message(), "relay answered with error InvalidChallenge");
}

TEST_F(RelayExchange, TlsRelayWithATestRootAndItsHostNameChecked) {
    auto cfg = client::new_config(tp::address::relay_endpoint("127.0.0.1", relay().tls_port(), false), quick_tuning());
    auto trusted = tunnel::new_tunnel(relay_connect::tls_settings(relay().root_pem()).value(), nullptr, nullptr, {});
    RelayClient tls_alice(cfg, a, trusted, crypto::os_random());
    auto posted = run(client::post(tls_alice, to_b(), "over tls"));
    ASSERT_TRUE(posted) << posted.error().chain();
    // Bob reads over the plain port what was posted over TLS: both ports lead to the same
    // mailboxes.
    EXPECT_EQ(run(take_mailbox(*bob, true))->texts, std::vector<std::string>{"over tls"});

    // Without the test root the system store does not know the relay.
    auto untrusted = tunnel::new_tunnel(relay_connect::tls_settings().value(), nullptr, nullptr, {});
    RelayClient stranger(cfg, a, untrusted, crypto::os_random());
    auto refused = run(client::post(stranger, to_b(), "nope"));
    ASSERT_FALSE(refused);
    // A relay whose certificate isn't accepted counts as one never connected to, so the kind is
    // Connect and not an answer from the relay.
    EXPECT_EQ(refused.error().kind, K::Connect);
    // A name the certificate does not carry fails the host-name check.
    auto other_name = client::for_endpoint(cfg, tp::RelayEndpoint{"127.0.0.2", relay().tls_port(), false});
    RelayClient misnamed(other_name, a, trusted, crypto::os_random());
    auto mismatch = run(client::post(misnamed, to_b(), "nope"));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().kind, K::Connect);
}

// A post that never reached a relay is its caller's to report; one that
// failed on a connection is logged with its elapsed time.
TEST_F(RelayExchange, OnlyAPostThatReachedTheRelayLogsItsFailure) {
    // Collects events with exactly this message from here to the end of the test, so it has to
    // exist before the first post. Its destructor puts the previous log sink back.
    EventCapture failed("murabox post failed");
    // Port 1 on loopback stands for a relay that isn't there: the post fails while connecting,
    // before any session exists.
    auto cfg = client::new_config(tp::address::relay_endpoint("127.0.0.1", 1, true), quick_tuning());
    auto unreachable = std::make_shared<const RelayClient>(cfg, a, alice->tunnel_handle(), crypto::os_random());
    auto r = run(client::post(*unreachable, to_b(), "nowhere"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::Connect);
    EXPECT_TRUE(failed.events().empty());

    relay().fault("delay", "3000");
    auto slow = plain_client(a, std::chrono::milliseconds(300));
    ASSERT_FALSE(run(client::post(*slow, to_b(), "late")));
    // Exactly one event after two failed posts: the unreachable one added nothing, and the late
    // one was logged once.
    ASSERT_EQ(failed.events().size(), 1u);
    EXPECT_EQ(failed.events()[0].level, korvo::log::Level::Warn);
}

TEST_F(RelayExchange, RelayThatNeverAnswersThePostTimesOut) {
    relay().fault("delay", "3000");
    auto slow = plain_client(a, std::chrono::milliseconds(300));
    auto r = run(client::post(*slow, to_b(), "late"));
    ASSERT_FALSE(r);
    // The greeting's first answer already comes too late.
    EXPECT_EQ(r.error().kind, K::Timeout);
    // The wording tells how far the session got: the challenge had arrived, unlike in the "silent"
    // row of the greeting table, which waits for a challenge.
    EXPECT_EQ(r.error().message(), "relay sent nothing in time while the client waited for an answer");
    // The same error is classified by the caller's deadline. With an hour left it is a lost
    // mailbox connection; with a deadline of now, already reached when it is compared, it becomes
    // DeadlineReached.
    auto cls = client::classify_failure(r.error(), SteadyClock::now() + std::chrono::hours(1));
    ASSERT_TRUE(std::holds_alternative<MailboxError>(cls));
    EXPECT_EQ(std::get<MailboxError>(cls).kind, MailboxError::Kind::Lost);
    EXPECT_TRUE(std::holds_alternative<DeadlineReached>(client::classify_failure(r.error(), SteadyClock::now())));
}

}  // namespace
}  // namespace korvo::murabox
