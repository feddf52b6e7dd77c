#pragma once
// Two wallets on one node stand-in, for refresh tests that pay from one to
// the other by file: A restored from the phrase that gets the block
// rewards, B new; and helpers to run a refresh and to catch log events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/scan.hpp"
#include "ops_fixture.hpp"
#include "sync_fixture.hpp"

namespace korvo::wallet::sync_testing {

/// The system clock moved on by a chosen number of seconds.
class ShiftedClock final : public crypto::Clock {
  public:
    crypto::TimePoint now() const override {
        auto t = crypto::SystemClock().now();
        t.secs += shift.load();
        return t;
    }
    std::atomic<std::int64_t> shift{0};
};

/// A refresh that must complete.
inline refresh::Completed completed(ops_testing::Env& env, Wallet& w) {
    auto r = env.run(refresh::refresh(w));
    EXPECT_TRUE(r) << r.error().message();
    if (!r) return {};
    auto* c = std::get_if<refresh::Completed>(&*r);
    EXPECT_NE(c, nullptr);
    return c ? *c : refresh::Completed{};
}

/// The log events `body` causes.
inline std::vector<store::LogEvent> logged(const std::function<void()>& body) {
    std::vector<store::LogEvent> events;
    std::mutex mu;
    store::set_log_sink([&](const store::LogEvent& e) {
        std::lock_guard lock(mu);
        events.push_back(e);
    });
    body();
    store::set_log_sink({});
    return events;
}

inline bool has_event(const std::vector<store::LogEvent>& events, std::string_view message) {
    return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.message == message; });
}

/// Two wallets on one stand-in: A restored from the phrase that gets the
/// block rewards, B new.
struct TwoWallets {
    StandIn node{kPhraseP};
    Keys keys = Keys::of(kPhraseP);
    ops_testing::Env env;
    ops_testing::Folder fa, fb, files;
    std::shared_ptr<Wallet> a, b;
    /// Two plain outputs of A mined at height 5 (A's coinbases mature only
    /// after 30 blocks).
    void fund() { ASSERT_TRUE(node.fund(keys, 2, 400'000'000, 5)); }
    void open(const std::string& a_url, const std::string& b_url) {
        a = env.wallet(fa.path, std::make_shared<MemorySecretStorage>(), node_client(a_url), Network::Zevadev);
        b = env.wallet(fb.path, std::make_shared<MemorySecretStorage>(), node_client(b_url), Network::Zevadev);
        ASSERT_TRUE(env.run(restore(*a, crypto::Secret("pass-word-a"), crypto::Secret(kPhraseP))));
        ASSERT_TRUE(env.run(create(*b, crypto::Secret("pass-word-b"), WordCount::Words12)));
        auto o = scan::default_options(Network::Zevadev);
        o.start = scan::ScanStart::Genesis;
        auto scanned = env.run(scan::scan(*a, o, scan::new_cancel_flag()));
        ASSERT_TRUE(scanned) << scanned.error().message();
    }
    /// The final transaction of A's send, as its stored S3 holds it.
    std::optional<crypto::tx::Transaction> final_transaction(const store::SlateId& slate) {
        auto s3 = db_tasks::read_slate_s3(*a->open_state().value()->env, slate);
        if (!s3 || !*s3) return std::nullopt;
        auto final_slate = payments::decode_row(**s3);
        if (!final_slate) return std::nullopt;
        auto t = payments::transaction_of(*final_slate);
        if (!t) return std::nullopt;
        return *t;
    }
};

}  // namespace korvo::wallet::sync_testing
