#include "korvo/ffi/pin.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "korvo/ffi/password.hpp"
#include "wallet_fixture.hpp"

namespace korvo::ffi {
namespace {

using namespace testing;
using std::chrono::seconds;
using Waits = std::vector<seconds>;

std::string text_of(const crypto::SecretVec& v) { return std::string(v.view().begin(), v.view().end()); }

// A PIN wallet: the key in the store, the sealed text with the "application".
struct PinWallet {
    MemoryStore mem;
    AppSecretStore port = mem.port();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<VirtualSleeper> sleeper = std::make_shared<VirtualSleeper>(clock);
    std::unique_ptr<UnlockRuntime> runtime = std::make_unique<UnlockRuntime>(clock, sleeper);
    std::string sealed;

    PinWallet() {
        auto s = pin::seal("wallet password", "1234", weak_params());
        EXPECT_TRUE(s.has_value()) << s.error();
        EXPECT_TRUE(pin::store_pin_key(port, items::kPinKey, s->key).has_value());
        sealed = s->sealed_text;
    }
    std::expected<pin::PinOpened, WalletError> attempt(std::string_view p, const std::string& wallet = "w1") {
        return pin::open_with_pin(*runtime, wallet, port, sealed, p);
    }
    std::string counter() { return mem.has("korvo.pin-failures") ? mem.items["korvo.pin-failures"] : "absent"; }
};

TEST(PinPolicy, DelayDoublesFromTheFourthAttemptUpToAnHour) {
    const PinPolicy policy;
    const std::pair<std::uint32_t, std::int64_t> rows[] = {
        {0, 0},    {1, 0},    {2, 0},    {3, 30},   {4, 60},   {5, 120},         {6, 240},
        {9, 1920}, {10, 3600}, {34, 3600}, {35, 3600}, {1000, 3600}, {UINT32_MAX, 3600},
    };
    for (auto [f, d] : rows) EXPECT_EQ(policy.delay(f).count(), d) << f;
}

TEST(PinCounter, ParsesDecimalAndTreatsAnythingElseAsDamaged) {
    const std::pair<const char*, std::uint32_t> rows[] = {
        {"0", 0},     {"7", 7},           {"+12", 12},      {"4294967295", UINT32_MAX}, {"4294967296", UINT32_MAX},
        {"", UINT32_MAX}, {"+", UINT32_MAX}, {"abc", UINT32_MAX}, {"-1", UINT32_MAX},     {" 3", UINT32_MAX},
        {"3 ", UINT32_MAX},
    };
    for (auto [text, value] : rows) EXPECT_EQ(pin::parse_failures(text), value) << text;
}

TEST(PinUnlock, BackOffWithAVirtualClock) {
    PinWallet w;
    for (int i = 1; i <= 3; ++i) {
        auto r = w.attempt("0000");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, WalletErrorKind::wrongPassword);
        EXPECT_EQ(r.error().message, "pin did not open the sealed text");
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
    EXPECT_EQ(w.sleeper->take(), Waits{seconds(120)});
    EXPECT_EQ(text_of(right->password), "wallet password");
    EXPECT_FALSE(right->pending_key_used);
    EXPECT_EQ(w.counter(), "absent");
    ASSERT_TRUE(w.attempt("1234").has_value());
    EXPECT_EQ(w.sleeper->take(), Waits{});
}

TEST(PinUnlock, DamagedCounterWaitsAnHourAndStaysAtTheTop) {
    PinWallet w;
    w.mem.items["korvo.pin-failures"] = "abc";
    ASSERT_FALSE(w.attempt("9999").has_value());
    EXPECT_EQ(w.sleeper->take(), Waits{seconds(3600)});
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
        EXPECT_EQ(r.error().kind, WalletErrorKind::secretStore);
        EXPECT_EQ(r.error().message, "the app's store holds no pin key");
        EXPECT_EQ(w.counter(), "1") << "a failing store counts";
    }
    {
        PinWallet w;
        w.mem.items["korvo.pin-key"] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";  // 31 bytes
        auto r = w.attempt("1234");
        EXPECT_EQ(r.error().kind, WalletErrorKind::secretStore);
        EXPECT_EQ(r.error().message, "the pin key in the app's store is damaged");
        EXPECT_EQ(w.counter(), "1");
    }
    {
        PinWallet w;
        w.mem.items["korvo.pin-failures"] = "2";
        for (std::string text : {std::string("not base64"), w.sealed.substr(0, 40), std::string("AAAA")}) {
            auto r = pin::open_with_pin(*w.runtime, "w1", w.port, text, "1234");
            EXPECT_EQ(r.error().kind, WalletErrorKind::invalidArgument);
            EXPECT_EQ(r.error().message, "sealed text is damaged");
            EXPECT_EQ(w.counter(), "2") << "a damaged text does not count";
        }
    }
}

TEST(PinUnlock, FailingCounterStopsTheAttemptBeforeAnyKeyIsRead) {
    PinWallet w;
    w.mem.fail_set.insert("korvo.pin-failures");
    w.mem.calls.clear();
    auto r = w.attempt("1234");
    EXPECT_EQ(r.error().message, "app secret store failed");
    EXPECT_EQ(w.mem.count("get korvo.pin-key"), 0);
}

TEST(PinUnlock, PendingKeyOfAnUnconfirmedChangeOpens) {
    PinWallet w;
    auto next = pin::seal("wallet password", "5678", weak_params());
    ASSERT_TRUE(next.has_value());
    ASSERT_TRUE(pin::store_pin_key(w.port, items::kPinKeyPending, next->key).has_value());

    auto r = pin::open_with_pin(*w.runtime, "w1", w.port, next->sealed_text, "5678");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->pending_key_used);
    EXPECT_EQ(text_of(r->password), "wallet password");
    // The old text still opens with the old key until the change is confirmed.
    EXPECT_FALSE(w.attempt("1234")->pending_key_used);

    auto refused = pin::confirm_pin_change(w.port, w.sealed, "1234");
    EXPECT_EQ(refused.error().message, "sealed text is not the text of the pending pin change");
    ASSERT_TRUE(pin::confirm_pin_change(w.port, next->sealed_text, "5678").has_value());
    EXPECT_FALSE(w.mem.has("korvo.pin-key-pending"));
    EXPECT_FALSE(pin::open_with_pin(*w.runtime, "w1", w.port, next->sealed_text, "5678")->pending_key_used);
    EXPECT_EQ(w.attempt("1234").error().kind, WalletErrorKind::wrongPassword);
}

TEST(PinUnlock, SealingRefusesParametersThatCouldNeverOpen) {
    for (const keychain::KdfParams& p : {keychain::KdfParams{8, 5, 1, true}, keychain::KdfParams{131073, 1, 1, true},
                                         keychain::KdfParams{64, 1, 9, true}}) {
        auto s = pin::seal("pw", "1234", p);
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error().kind, WalletErrorKind::invalidArgument);
        EXPECT_EQ(s.error().message, "vault key derivation parameters are invalid");
    }
}

TEST(PinUnlock, ForgetRemovesEveryPinItem) {
    PinWallet w;
    w.mem.items["korvo.pin-key-pending"] = w.mem.items["korvo.pin-key"];
    w.mem.items["korvo.pin-failures"] = "2";
    ASSERT_TRUE(pin::forget_pin(w.port).has_value());
    EXPECT_FALSE(w.mem.has("korvo.pin-key"));
    EXPECT_FALSE(w.mem.has("korvo.pin-key-pending"));
    EXPECT_FALSE(w.mem.has("korvo.pin-failures"));
}

// A sleeper that holds every caller until released, recording what each one
// asked for, to catch attempts in the middle of their wait.
class HoldingSleeper final : public Sleeper {
public:
    explicit HoldingSleeper(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
    void sleep_for(std::chrono::nanoseconds d) override {
        std::unique_lock lock(mu_);
        asked_.push_back(std::chrono::duration_cast<seconds>(d));
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
        clock_->ns += d.count();
    }
    void wait_for_sleepers(std::size_t n) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return asked_.size() >= n; });
    }
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        cv_.notify_all();
    }
    Waits asked() {
        std::lock_guard lock(mu_);
        return asked_;
    }

private:
    std::shared_ptr<ManualClock> clock_;
    std::mutex mu_;
    std::condition_variable cv_;
    Waits asked_;
    bool released_{false};
};

TEST(PinUnlock, OneWalletsBackOffDoesNotStallOtherWallets) {
    auto clock = std::make_shared<ManualClock>();
    auto sleeper = std::make_shared<HoldingSleeper>(clock);
    UnlockRuntime runtime(clock, sleeper);

    MemoryStore a_mem, b_mem;
    auto a = a_mem.port();
    auto b = b_mem.port();
    auto a_pin = pin::seal("a password", "1111", weak_params());
    auto b_pin = pin::seal("b password", "2222", weak_params());
    ASSERT_TRUE(pin::store_pin_key(a, items::kPinKey, a_pin->key).has_value());
    ASSERT_TRUE(pin::store_pin_key(b, items::kPinKey, b_pin->key).has_value());
    a_mem.items["korvo.pin-failures"] = "3";
    store_wallet(b_mem, "b password");

    std::thread a_attempt([&] { (void)pin::open_with_pin(runtime, "wallet-a", a, a_pin->sealed_text, "0000"); });
    sleeper->wait_for_sleepers(1);  // wallet A is now waiting out its 30 s

    auto b_open = pin::open_with_pin(runtime, "wallet-b", b, b_pin->sealed_text, "2222");
    ASSERT_TRUE(b_open.has_value()) << b_open.error();
    auto slot = std::make_shared<keychain::SharedSlot>();
    auto b_vault = session::open_vault(b, slot, text_of(b_open->password));
    EXPECT_TRUE(b_vault.has_value());

    sleeper->release();
    a_attempt.join();
    EXPECT_EQ(a_mem.items["korvo.pin-failures"], "4");
    EXPECT_EQ(sleeper->asked(), Waits{seconds(30)});
}

// An attempt that arrives while an earlier one of the same wallet waits is
// counted at once and placed after it: it waits the earlier one's 30 s and
// then its own 60 s, without any lock held meanwhile.
TEST(PinUnlock, AttemptsOfOneWalletQueueBehindTheOneBefore) {
    auto clock = std::make_shared<ManualClock>();
    auto sleeper = std::make_shared<HoldingSleeper>(clock);
    UnlockRuntime runtime(clock, sleeper);
    MemoryStore mem;
    auto port = mem.port();
    auto sealed = pin::seal("pw", "1234", weak_params());
    ASSERT_TRUE(pin::store_pin_key(port, items::kPinKey, sealed->key).has_value());
    mem.items["korvo.pin-failures"] = "3";

    std::thread first([&] { (void)pin::open_with_pin(runtime, "w", port, sealed->sealed_text, "0000"); });
    sleeper->wait_for_sleepers(1);
    std::thread second([&] { (void)pin::open_with_pin(runtime, "w", port, sealed->sealed_text, "0000"); });
    sleeper->wait_for_sleepers(2);
    EXPECT_EQ(mem.items["korvo.pin-failures"], "5");
    EXPECT_EQ(sleeper->asked(), (Waits{seconds(30), seconds(90)}));
    sleeper->release();
    first.join();
    second.join();
    EXPECT_EQ(mem.items["korvo.pin-failures"], "5");
}

}  // namespace
}  // namespace korvo::ffi
