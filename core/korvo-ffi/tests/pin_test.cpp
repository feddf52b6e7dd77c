/*
 * Checks unlocking by PIN: sealing a wallet password under a PIN and a stored key, opening it
 * again, and slowing down repeated guesses. Every attempt goes through one counting wrapper, which
 * takes the wallet's gate, raises the failure count in the store, waits as long as the earlier
 * count demands and only then runs the check. The outcome then clears the count, keeps it raised
 * or puts it back. Manual clocks and recording sleepers stand in for time, so the cases assert on
 * requested waits without spending them. Two cases hold attempts in mid-wait on a real event loop
 * to show which wallets block each other.
 */
#include "korvo/ffi/pin.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "api/runtime_object.hpp"
#include "korvo/ffi/attempt.hpp"
#include "korvo/ffi/password.hpp"
#include "wallet_fixture.hpp"

namespace korvo::ffi {
namespace {

using namespace testing;
using std::chrono::seconds;
using Waits = std::vector<seconds>;

std::string text_of(const crypto::SecretVec& v) { return std::string(v.view().begin(), v.view().end()); }

// Wraps one PIN check as the coroutine factory that the counting wrapper runs. The text and the
// PIN are moved into the closure, but the port is held by reference, so it must outlive the
// attempt; this matters when the attempt is spawned on a loop and not run to its end at once.
attempt::Check<pin::PinOpened> pin_check(const AppSecretStore& port, std::string sealed, std::string p) {
    return [&port, sealed = std::move(sealed),
            p = std::move(p)]() -> boost::asio::awaitable<std::expected<pin::PinOpened, bridge::WalletError>> {
        co_return pin::check_pin(port, sealed, crypto::Secret(p));
    };
}

// One counted PIN attempt run to its end.
std::expected<pin::PinOpened, bridge::WalletError> counted_pin(UnlockRuntime& rt, const std::string& wallet,
                                                               const AppSecretStore& port, std::string sealed,
                                                               std::string p) {
    return run_coro(
        attempt::counted<pin::PinOpened>(rt, wallet, port, pin_check(port, std::move(sealed), std::move(p))));
}

// A PIN wallet: the key in the store, the sealed text with the "application".
struct PinWallet {
    // The order of the fields matters, as members are initialised in it: the port comes from the
    // store, the sleeper takes the clock and the runtime takes both.
    MemoryStore mem;
    AppSecretStore port = mem.port();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<VirtualSleeper> sleeper = std::make_shared<VirtualSleeper>(clock);
    std::unique_ptr<UnlockRuntime> runtime = std::make_unique<UnlockRuntime>(clock, sleeper);
    std::string sealed;

    PinWallet() {
        // Sealing yields two halves, the text and a key. The key goes into the store and the text
        // stays here, so opening needs both of them and the PIN.
        auto s = pin::seal(crypto::Secret("wallet password"), crypto::Secret("1234"), weak_params());
        EXPECT_TRUE(s.has_value()) << s.error();
        EXPECT_TRUE(pin::store_pin_key(port, items::kPinKey, s->key).has_value());
        sealed = s->sealed_text;
    }
    // An empty text means the wallet's own sealed text, so an empty sealed text cannot be tried
    // through this helper. All attempts use one wallet name and so share one gate.
    std::expected<pin::PinOpened, bridge::WalletError> attempt(std::string_view p, const std::string& text = {}) {
        return counted_pin(*runtime, "w1", port, text.empty() ? sealed : text, std::string(p));
    }
    // Asks whether the item exists before indexing, because indexing a missing item would create
    // it and later checks for absence would fail.
    std::string counter() { return mem.has("korvo.pin-failures") ? mem.items["korvo.pin-failures"] : "absent"; }
};

TEST(PinPolicy, DelayDoublesFromTheFourthAttemptUpToAnHour) {
    const PinPolicy policy;
    // Three failures cost nothing, then the wait is 30 s doubled for each further one: 9 gives 30
    // * 64 = 1920, and 10 would give 3840 but is capped at 3600. The counts 34 and 35 double 31
    // and 32 times, where a 32-bit shift would overflow, and the largest count must still give the
    // cap.
    const std::pair<std::uint32_t, std::int64_t> rows[] = {
        {0, 0},    {1, 0},     {2, 0},     {3, 30},    {4, 60},      {5, 120},           {6, 240},
        {9, 1920}, {10, 3600}, {34, 3600}, {35, 3600}, {1000, 3600}, {UINT32_MAX, 3600},
    };
    for (auto [f, d] : rows) EXPECT_EQ(policy.delay(f).count(), d) << f;
}

TEST(PinPolicy, TheEnvironmentShortensTheBaseButNeverLengthensOrRemovesIt) {
    // Only plain digits with a value from 1 to 30 take effect. Signs, blanks, suffixes, zero, 31
    // and a number too long for the type all fall back to 30, so a bad setting cannot switch the
    // wait off.
    const std::pair<const char*, std::int64_t> rows[] = {
        {nullptr, 30}, {"", 30},   {"1", 1},    {"3", 3},
        {"030", 30},   {"30", 30}, {"31", 30},  {"0", 30},
        {"00", 30},    {"-1", 30}, {"+2", 30},  {" 2", 30},
        {"2 ", 30},    {"2s", 30}, {"1e1", 30}, {"99999999999999999999", 30},
    };
    for (auto [text, base] : rows) EXPECT_EQ(PinPolicy::base_from(text).count(), base) << (text ? text : "(absent)");
    // A shortened base doubles as the shipped one does, up to the same hour.
    const PinPolicy shortened{PinPolicy::base_from("3")};
    EXPECT_EQ(shortened.delay(3).count(), 3);
    EXPECT_EQ(shortened.delay(4).count(), 6);
    EXPECT_EQ(shortened.delay(40).count(), 3600);
}

TEST(PinPolicy, TheRuntimeObjectTakesItsBaseFromTheEnvironmentAtItsStart) {
    const char* before = std::getenv(PinPolicy::kBaseVariable);
    // Copied because setenv and unsetenv may invalidate the pointer getenv returned. After the
    // loop that pointer serves only to tell whether the variable was set.
    const std::string kept = before ? before : "";
    const std::pair<const char*, std::int64_t> rows[] = {{nullptr, 30}, {"2", 2}, {"0", 30}};
    for (auto [text, base] : rows) {
        if (text)
            ::setenv(PinPolicy::kBaseVariable, text, 1);
        else
            ::unsetenv(PinPolicy::kBaseVariable);
        // A new object per row, since the base is read when the object is created; changing the
        // variable later would not reach an existing one.
        auto rt = api::RuntimeObject::create(bridge::LogLevel::warn);
        ASSERT_TRUE(rt.has_value());
        EXPECT_EQ((*rt)->unlock().pin_policy.base.count(), base) << (text ? text : "(absent)");
        EXPECT_EQ((*rt)->unlock().pin_policy.max.count(), 3600);
    }
    // Puts the process environment back, including the absent state, so that cases running later
    // in this process see the base they expect.
    if (before)
        ::setenv(PinPolicy::kBaseVariable, kept.c_str(), 1);
    else
        ::unsetenv(PinPolicy::kBaseVariable);
}

TEST(PinCounter, ParsesDecimalAndTreatsAnythingElseAsDamaged) {
    // Damage reads as the largest count and not as zero, so spoiling the item brings the longest
    // wait instead of a fresh start. A number too large ends at the same value. White space,
    // Unicode spaces included, is trimmed at the ends only: " 3" is 3 but "3 4" is damaged.
    const std::pair<const char*, std::uint32_t> rows[] = {
        {"0", 0},
        {"7", 7},
        {"+12", 12},
        {"4294967295", UINT32_MAX},
        {"4294967296", UINT32_MAX},
        {"", UINT32_MAX},
        {"+", UINT32_MAX},
        {"abc", UINT32_MAX},
        {"-1", UINT32_MAX},
        {" 3", 3},
        {"3\n", 3},
        {"\t+4\r\n", 4},
        {"\u00a05\u3000", 5},
        {" ", UINT32_MAX},
        {"3 4", UINT32_MAX},
        {"- 1", UINT32_MAX},
    };
    for (auto [text, value] : rows) EXPECT_EQ(pin::parse_failures(text), value) << text;
}

TEST(PinUnlock, BackOffWithAVirtualClock) {
    PinWallet w;
    for (int i = 1; i <= 3; ++i) {
        auto r = w.attempt("0000");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::wrongPassword);
        EXPECT_EQ(r.error().message, "pin did not open the sealed text");
        // Attempt n waits for the n - 1 failures stored before it, so the first three see 0, 1 and
        // 2 and do not wait at all. Taking the waits also empties the record for the next attempt.
        EXPECT_EQ(w.sleeper->take(), Waits{}) << "attempt " << i;
    }
    ASSERT_FALSE(w.attempt("0000").has_value());
    EXPECT_EQ(w.sleeper->take(), Waits{seconds(30)});
    EXPECT_EQ(w.counter(), "4");

    // A new runtime object over the same store keeps counting.
    w.runtime = std::make_unique<UnlockRuntime>(w.clock, w.sleeper);
    ASSERT_FALSE(w.attempt("0000").has_value());
    EXPECT_EQ(w.sleeper->take(), Waits{seconds(60)});
    EXPECT_EQ(w.counter(), "5");

    auto right = w.attempt("1234");
    ASSERT_TRUE(right.has_value()) << right.error();
    // The wait comes before the check, so the right PIN waits too, here 120 s for 5 failures. Only
    // then does success remove the counter, and the attempt after it goes through without a wait.
    EXPECT_EQ(w.sleeper->take(), Waits{seconds(120)});
    EXPECT_EQ(text_of(right->password), "wallet password");
    EXPECT_FALSE(right->pending_key);
    EXPECT_EQ(w.counter(), "absent");
    ASSERT_TRUE(w.attempt("1234").has_value());
    EXPECT_EQ(w.sleeper->take(), Waits{});
}

TEST(PinUnlock, DamagedCounterWaitsAnHourAndStaysAtTheTop) {
    PinWallet w;
    w.mem.items["korvo.pin-failures"] = "abc";
    ASSERT_FALSE(w.attempt("9999").has_value());
    EXPECT_EQ(w.sleeper->take(), Waits{seconds(3600)});
    // Adding one to the largest value must stay there. Wrapping round to 0 would turn a damaged
    // counter into free attempts.
    EXPECT_EQ(w.counter(), "4294967295");
    ASSERT_FALSE(w.attempt("9999").has_value());
    EXPECT_EQ(w.sleeper->take(), Waits{seconds(3600)});
    EXPECT_EQ(w.counter(), "4294967295");
}

TEST(PinUnlock, KeyItemsAndTextDamage) {
    {
        PinWallet w;
        w.mem.items.erase("korvo.pin-key");
        auto r = w.attempt("1234");
        EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::secretStore);
        EXPECT_EQ(r.error().message, "the app's store holds no pin key");
        // The count was raised before the key was looked up, and a store error leaves it raised.
        // Otherwise a store that fails at will would give uncounted attempts.
        EXPECT_EQ(w.counter(), "1") << "a failing store counts";
    }
    {
        PinWallet w;
        w.mem.items["korvo.pin-key"] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";  // 31 bytes
        auto r = w.attempt("1234");
        EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::secretStore);
        EXPECT_EQ(r.error().message, "the pin key in the app's store is damaged");
        EXPECT_EQ(w.counter(), "1");
    }
    {
        PinWallet w;
        // Starting at 2 tells apart the ways to settle: success would remove the item and a wrong
        // PIN would leave 3, whereas a damaged text must put back 2. It also stays below the first
        // count that waits.
        w.mem.items["korvo.pin-failures"] = "2";
        // Three kinds of damage: text that is not base64, a sealed text cut short, and valid
        // base64 that decodes to just three bytes.
        for (std::string text : {std::string("not base64"), w.sealed.substr(0, 40), std::string("AAAA")}) {
            auto r = w.attempt("1234", text);
            EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::invalidArgument);
            EXPECT_EQ(r.error().message, "sealed text is damaged");
            EXPECT_EQ(w.counter(), "2") << "a damaged text does not count";
        }
    }
}

// The text as a copy or a file hands it back opens; what it holds must be
// the text of a password.
TEST(PinUnlock, SurroundingWhiteSpaceOpensAndAPasswordThatIsNoTextIsDamage) {
    {
        PinWallet w;
        for (const std::string& text : {"\n" + w.sealed, w.sealed + "\r\n", " \t" + w.sealed + " "}) {
            auto r = w.attempt("1234", text);
            ASSERT_TRUE(r.has_value()) << r.error().message;
            EXPECT_EQ(text_of(r->password), "wallet password");
        }
        EXPECT_EQ(w.counter(), "absent");
    }
    {
        PinWallet w;
        // The bytes 0xff and 0xfe never occur in UTF-8. Sealing accepts them, so the refusal has
        // to come from the opening side, after the PIN and the key have already fitted.
        auto s = pin::seal(crypto::Secret(std::string("pass\xff\xfeword")), crypto::Secret("1234"), weak_params());
        ASSERT_TRUE(s.has_value()) << s.error();
        // Replaces the key the fixture stored, since each sealing comes with its own key and the
        // new text would not open with the earlier one.
        ASSERT_TRUE(pin::store_pin_key(w.port, items::kPinKey, s->key).has_value());
        auto r = w.attempt("1234", s->sealed_text);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::invalidArgument);
        EXPECT_EQ(r.error().message, "sealed text is damaged");
    }
}

TEST(PinUnlock, FailingCounterStopsTheAttemptBeforeAnyKeyIsRead) {
    PinWallet w;
    // If an attempt could go on without its count being written, a store refusing writes would
    // allow unlimited guesses. Reading the key must therefore wait until the raised count is
    // stored.
    w.mem.fail_set.insert("korvo.pin-failures");
    // Drops the calls made by the fixture, so the count below covers this attempt alone.
    w.mem.calls.clear();
    auto r = w.attempt("1234");
    EXPECT_EQ(r.error().message, "app secret store failed");
    EXPECT_EQ(w.mem.count("get korvo.pin-key"), 0);
}

TEST(PinUnlock, PendingKeyOfAnUnconfirmedChangeOpens) {
    PinWallet w;
    auto next = pin::seal(crypto::Secret("wallet password"), crypto::Secret("5678"), weak_params());
    ASSERT_TRUE(next.has_value());
    // Between sealing under a new PIN and confirming it, the store holds both keys. Whichever text
    // the application managed to save, old or new, can still be opened.
    ASSERT_TRUE(pin::write_pending_pin_key(w.port, next->key, next->sealed_text).has_value());
    // A reference into the store's item, valid only while the item exists; it must not be read
    // after the confirmation below has removed the pending key.
    const auto& record = w.mem.items["korvo.pin-key-pending"];
    // The record is two base64 fields of 44 characters, the length 32 bytes encode to, with a dot
    // between them: 44 + 1 + 44 = 89.
    EXPECT_EQ(record.size(), 89u);
    EXPECT_EQ(record[44], '.');

    auto r = w.attempt("5678", next->sealed_text);
    ASSERT_TRUE(r.has_value()) << r.error();
    // Set when the pending key did the opening, which tells the caller that the change is still
    // unconfirmed. An opening with the regular key leaves it empty.
    EXPECT_TRUE(r->pending_key.has_value());
    EXPECT_EQ(text_of(r->password), "wallet password");
    // The old text still opens with the old key until the change is confirmed.
    EXPECT_FALSE(w.attempt("1234")->pending_key);

    // Confirming replaces the old key, so it demands the text that belongs to the pending one.
    // Confirming with the old text would otherwise leave a saved text that no key opens.
    auto refused = pin::confirm_pin_change(w.port, w.sealed);
    EXPECT_EQ(refused.error().message, "sealed text is not the text of the pending pin change");
    EXPECT_TRUE(w.mem.has("korvo.pin-key-pending"));
    // Surrounding white space is not part of the text.
    ASSERT_TRUE(pin::confirm_pin_change(w.port, "  " + next->sealed_text + "\n").has_value());
    EXPECT_FALSE(w.mem.has("korvo.pin-key-pending"));
    // The pending key has become the regular one, so the new text opens without the pending mark.
    // The old text has lost its key and fails like a wrong PIN.
    EXPECT_FALSE(w.attempt("5678", next->sealed_text)->pending_key);
    EXPECT_EQ(w.attempt("1234").error().kind, bridge::WalletErrorKind::wrongPassword);
    // Nothing pending: a confirmation changes nothing.
    const auto key = w.mem.items["korvo.pin-key"];
    EXPECT_TRUE(pin::confirm_pin_change(w.port, w.sealed).has_value());
    EXPECT_EQ(w.mem.items["korvo.pin-key"], key);
}

TEST(PinUnlock, DamagedPendingRecordIsAStoreError) {
    PinWallet w;
    // No separator, two fields that are too short, and nothing at all. An empty record is damage
    // too and must not pass for the absence of a pending change.
    for (const char* record : {"no dot here", "AAAA.AAAA", ""}) {
        w.mem.items["korvo.pin-key-pending"] = record;
        auto r = pin::read_pending_pin_key(w.port);
        ASSERT_FALSE(r.has_value()) << record;
        EXPECT_EQ(r.error().message, "the pin key in the app's store is damaged");
    }
}

TEST(PinUnlock, SealingRefusesParametersThatCouldNeverOpen) {
    // The refusal comes at sealing time, while the user still has the password; a text sealed with
    // such parameters could not be opened later. Unlike in a password change, the error is an
    // invalid argument and its message has no prefix.
    for (const keychain::KdfParams& p : {keychain::KdfParams{8, 5, 1, true}, keychain::KdfParams{131073, 1, 1, true},
                                         keychain::KdfParams{64, 1, 9, true}}) {
        auto s = pin::seal(crypto::Secret("pw"), crypto::Secret("1234"), p);
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error().kind, bridge::WalletErrorKind::invalidArgument);
        EXPECT_EQ(s.error().message, "vault key derivation parameters are invalid");
    }
}

TEST(PinUnlock, ForgetRemovesEveryPinItem) {
    PinWallet w;
    // A bare key is not a well-formed pending record, yet removal succeeds, so forgetting the PIN
    // does not depend on the items being readable.
    w.mem.items["korvo.pin-key-pending"] = w.mem.items["korvo.pin-key"];
    w.mem.items["korvo.pin-failures"] = "2";
    ASSERT_TRUE(pin::forget_pin(w.port).has_value());
    EXPECT_FALSE(w.mem.has("korvo.pin-key"));
    EXPECT_FALSE(w.mem.has("korvo.pin-key-pending"));
    EXPECT_FALSE(w.mem.has("korvo.pin-failures"));
}

// A sleeper that holds every caller until released, recording what each one
// asked for, to catch attempts in the middle of their wait. It waits on a
// timer of the loop, as the real one does, so no thread is held.
class HoldingSleeper final : public Sleeper {
  public:
    // The request is recorded and announced before the first suspension, so a test that waits for
    // sleepers knows the attempt has reached its wait. The lock ends with its block, since a mutex
    // must not be held across a co_await that hands the thread to other coroutines.
    boost::asio::awaitable<void> sleep_for(std::chrono::nanoseconds d) override {
        {
            std::lock_guard lock(mu_);
            asked_.push_back(std::chrono::duration_cast<seconds>(d));
            cv_.notify_all();
        }
        auto ex = co_await boost::asio::this_coro::executor;
        while (!released_) {
            // Looks at the flag again every millisecond. During the timer's wait the coroutine is
            // suspended and the loop thread is free to run other attempts.
            boost::asio::steady_timer t(ex, std::chrono::milliseconds(1));
            co_await t.async_wait(boost::asio::use_awaitable);
        }
    }
    // Counts requests made since the sleeper was created, not callers still asleep, because
    // recorded entries are never removed.
    void wait_for_sleepers(std::size_t n) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return asked_.size() >= n; });
    }
    // Releases for good: the flag is never set back, so a later sleep is still recorded but
    // returns at once.
    void release() { released_ = true; }
    Waits asked() {
        std::lock_guard lock(mu_);
        return asked_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    Waits asked_;
    // Atomic because the test's thread sets it while the loop's thread reads it without taking the
    // lock.
    std::atomic<bool> released_{false};
};

// While wallet A waits out its back-off (holding no thread: one loop thread
// runs both), wallet B opens at once.
TEST(PinUnlock, OneWalletsBackOffDoesNotStallOtherWallets) {
    auto clock = std::make_shared<ManualClock>();
    auto sleeper = std::make_shared<HoldingSleeper>();
    UnlockRuntime runtime(clock, sleeper);

    MemoryStore a_mem, b_mem;
    auto a = a_mem.port();
    auto b = b_mem.port();
    auto a_pin = pin::seal(crypto::Secret("a password"), crypto::Secret("1111"), weak_params());
    auto b_pin = pin::seal(crypto::Secret("b password"), crypto::Secret("2222"), weak_params());
    ASSERT_TRUE(pin::store_pin_key(a, items::kPinKey, a_pin->key).has_value());
    ASSERT_TRUE(pin::store_pin_key(b, items::kPinKey, b_pin->key).has_value());
    // Three stored failures make the very next attempt wait 30 s, which spares the test three
    // failing attempts.
    a_mem.items["korvo.pin-failures"] = "3";
    store_wallet(b_mem, "b password");

    // Declared after the runtime, stores and ports, and so destroyed before them; the attempts
    // running on it hold references to the ports.
    Loop loop;
    auto a_attempt = loop.spawn(
        attempt::counted<pin::PinOpened>(runtime, "/wallets/a", a, pin_check(a, a_pin->sealed_text, "0000")));
    sleeper->wait_for_sleepers(1);  // wallet A is now waiting out its 30 s

    // Blocks until wallet B is done, while A is still held. If both shared a gate or the wait
    // occupied the loop's only thread, this would never return, since the release comes later.
    auto b_open =
        loop.spawn(attempt::counted<pin::PinOpened>(runtime, "/wallets/b", b, pin_check(b, b_pin->sealed_text, "2222")))
            .get();
    ASSERT_TRUE(b_open.has_value()) << b_open.error();
    auto slot = std::make_shared<keychain::SharedSlot>();
    EXPECT_TRUE(session::open_vault(b, slot, crypto::Secret(text_of(b_open->password))).has_value());

    // Must come before the result of A is fetched, as that attempt cannot end while it is held.
    sleeper->release();
    EXPECT_EQ(a_attempt.get().error().kind, bridge::WalletErrorKind::wrongPassword);
    EXPECT_EQ(a_mem.items["korvo.pin-failures"], "4");
    // One entry only: B had no failures stored and never asked the sleeper for a wait.
    EXPECT_EQ(sleeper->asked(), Waits{seconds(30)});
}

// An attempt that arrives while an earlier one of the same wallet waits is
// queued at the wallet's gate: it is counted once the earlier one ended, and
// then waits for the count the earlier one left.
TEST(PinUnlock, AttemptsOfOneWalletQueueBehindTheOneBefore) {
    auto clock = std::make_shared<ManualClock>();
    auto sleeper = std::make_shared<HoldingSleeper>();
    UnlockRuntime runtime(clock, sleeper);
    MemoryStore mem;
    auto port = mem.port();
    auto sealed = pin::seal(crypto::Secret("pw"), crypto::Secret("1234"), weak_params());
    ASSERT_TRUE(pin::store_pin_key(port, items::kPinKey, sealed->key).has_value());
    mem.items["korvo.pin-failures"] = "3";

    Loop loop;
    auto first =
        loop.spawn(attempt::counted<pin::PinOpened>(runtime, "w", port, pin_check(port, sealed->sealed_text, "0000")));
    sleeper->wait_for_sleepers(1);
    auto second =
        loop.spawn(attempt::counted<pin::PinOpened>(runtime, "w", port, pin_check(port, sealed->sealed_text, "0000")));
    // The first attempt raised 3 to 4 before it began to wait. A second one past the gate would
    // have made it 5 already.
    EXPECT_EQ(mem.items["korvo.pin-failures"], "4") << "the second attempt waits at the gate, uncounted";
    sleeper->release();
    (void)first.get();
    (void)second.get();
    EXPECT_EQ(mem.items["korvo.pin-failures"], "5");
    // The second wait shows the order: it was computed from the 4 the first attempt left. Had both
    // read the stored 3, the waits would be 30 and 30 and the counter would end at 4.
    EXPECT_EQ(sleeper->asked(), (Waits{seconds(30), seconds(60)}));
}

// The counter rules of every counted attempt, by the check's outcome.
TEST(CountedAttempt, CounterSettlesByTheKindOfTheOutcome) {
    struct Row {
        const char* stored;  // nullptr: absent
        std::optional<bridge::WalletErrorKind> fails;
        const char* after;  // nullptr: absent
        seconds waited;
    };
    // A wrong password or a failing store leaves the count one higher, other errors put the
    // earlier state back, including absence, and success removes the item. A kept count is
    // rewritten in plain form: "+5" is read as 5, waits 120 s and becomes "6".
    const Row rows[] = {
        {nullptr, std::nullopt, nullptr, seconds(0)},
        {"2", std::nullopt, nullptr, seconds(0)},
        {"2", bridge::WalletErrorKind::wrongPassword, "3", seconds(0)},
        {"3", bridge::WalletErrorKind::wrongPassword, "4", seconds(30)},
        {"9", bridge::WalletErrorKind::wrongPassword, "10", seconds(1920)},
        {"10", bridge::WalletErrorKind::wrongPassword, "11", seconds(3600)},
        {"+5", bridge::WalletErrorKind::wrongPassword, "6", seconds(120)},
        {"-1", bridge::WalletErrorKind::wrongPassword, "4294967295", seconds(3600)},
        {"2", bridge::WalletErrorKind::secretStore, "3", seconds(0)},
        {"2", bridge::WalletErrorKind::damagedDatabase, "2", seconds(0)},
        {nullptr, bridge::WalletErrorKind::walletNotFound, nullptr, seconds(0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << (row.stored ? row.stored : "absent") << " "
                                          << (row.fails ? bridge::enum_name(*row.fails) : "success"));
        auto clock = std::make_shared<ManualClock>();
        auto sleeper = std::make_shared<VirtualSleeper>(clock);
        UnlockRuntime rt(clock, sleeper);
        MemoryStore mem;
        if (row.stored) mem.items["korvo.pin-failures"] = row.stored;
        auto port = mem.port();
        // Taken inside the check, while the attempt is under way. The final state cannot show that
        // the count was raised, because success and uncounted errors undo it.
        std::optional<std::string> seen;
        // The closure refers to locals of this loop pass, which is fine because the coroutine is
        // run to its end before the statement finishes.
        auto out = run_coro(attempt::counted<int>(
            rt, "w", port, [&]() -> boost::asio::awaitable<std::expected<int, bridge::WalletError>> {
                seen = mem.has("korvo.pin-failures") ? mem.items["korvo.pin-failures"] : "absent";
                if (row.fails) co_return std::unexpected(boundary::wallet_error_static(*row.fails, "no"));
                co_return 7;
            }));
        EXPECT_EQ(out.has_value(), !row.fails);
        EXPECT_NE(seen, std::optional<std::string>(row.stored ? row.stored : "absent")) << "raised before the check";
        EXPECT_EQ(
            mem.has("korvo.pin-failures") ? std::optional<std::string>(mem.items["korvo.pin-failures"]) : std::nullopt,
            row.after ? std::optional<std::string>(row.after) : std::nullopt);
        // A wait of zero must not reach the sleeper at all, so the expected record is empty and
        // does not hold an entry of 0 s.
        EXPECT_EQ(sleeper->take(), (row.waited.count() ? Waits{row.waited} : Waits{}));
    }
}

// A counter that cannot be cleared after a right secret fails the attempt.
TEST(CountedAttempt, FailingCounterWriteAfterSuccessIsTheOutcome) {
    auto clock = std::make_shared<ManualClock>();
    UnlockRuntime rt(clock, std::make_shared<VirtualSleeper>(clock));
    MemoryStore mem;
    mem.items["korvo.pin-failures"] = "1";
    // Success clears the counter by deleting the item, so a failing delete is enough to hit that
    // step. The check's value is then withheld, as returning it would hide that old failures still
    // count against the user.
    mem.fail_delete.insert("korvo.pin-failures");
    auto port = mem.port();
    auto out = run_coro(attempt::counted<int>(
        rt, "w", port, []() -> boost::asio::awaitable<std::expected<int, bridge::WalletError>> { co_return 1; }));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "app secret store failed");
}

}  // namespace
}  // namespace korvo::ffi
