/*
 * Test code calls TestWallet::run, which starts an operation on the shared runtime and blocks
 * until it ends. The operation reaches MemoryRelay through the ContactRelayContext: post files a
 * text under the address of its mailbox, and a later take hands it to the handler of whoever
 * drains that mailbox. What the operation did is then read from the wallet's store in a read
 * transaction, from the events its emit callback gathered, or from the relay's public counters.
 * Two kinds of thread therefore touch the same objects, which is why the clock is atomic and the
 * mailboxes and events sit behind mutexes.
 */
#pragma once
// Two wallets for the pairing tests: each its own database file, clock and
// contact keys, on one task runtime; and a relay kept in memory whose
// relays can be made to refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "korvo/contact/pairing_ops.hpp"
#include "korvo/crypto/hash.hpp"
#include "store_test_util.hpp"

namespace korvo::contact::test {

namespace sc = store::contacts;

// Time stands still until a test moves it, so an expiry is crossed only on purpose.
class MovableClock final : public crypto::Clock {
  public:
    explicit MovableClock(std::int64_t secs) : secs_(secs) {}
    crypto::TimePoint now() const override { return {secs_.load(), 0}; }
    void set(std::int64_t s) { secs_ = s; }
    void advance(std::int64_t d) { secs_ += d; }

  private:
    std::atomic<std::int64_t> secs_;
};

/// Mailboxes by address text; relays by host:port that refuse every post.
class MemoryRelay final : public PairingRelay {
  public:
    asio::awaitable<std::expected<void, std::string>> post(const transport::RelayEndpoint& relay,
                                                           const transport::RelayIdentity&,
                                                           const transport::RelayAddress& to,
                                                           std::string text) override {
        // Nothing is awaited while this guard lives, so the mutex is released on the thread that
        // took it.
        std::lock_guard l(mu_);
        // Counted before the refusal check: a refused post counts as well, and posts == 0 means
        // none was tried.
        ++posts;
        if (refusing.count(pairing::endpoint_text(relay)))
            co_return std::unexpected(std::string("relay refused the post"));
        boxes_[transport::address::format_address(to)].push_back(std::move(text));
        co_return std::expected<void, std::string>{};
    }
    // The endpoint and the limit are ignored: a mailbox is found by its address alone, and
    // `refusing` does not affect a drain.
    asio::awaitable<std::expected<void, std::string>> take(const transport::RelayEndpoint&,
                                                           std::vector<transport::RelayIdentity> boxes, Handler handle,
                                                           Limit = std::nullopt) override {
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            std::vector<std::string> texts;
            {
                std::lock_guard l(mu_);
                // The swap empties the mailbox under the lock, and the handlers then run without
                // it, so a handler may itself post to this relay without a deadlock.
                texts.swap(boxes_[transport::address::format_address(boxes[i].address())]);
            }
            std::vector<std::string> kept;
            for (auto& t : texts) {
                auto run = handle(i, t);
                // True from the handler means the text is done with; false keeps it for a later
                // drain.
                if (!co_await std::move(run)) kept.push_back(t);
            }
            std::lock_guard l(mu_);
            auto& box = boxes_[transport::address::format_address(boxes[i].address())];
            // Kept texts go back in front of those posted meanwhile. With a, b, c held, only b
            // kept and d arriving during the handlers, the mailbox ends as b, d.
            box.insert(box.begin(), kept.begin(), kept.end());
        }
        co_return std::expected<void, std::string>{};
    }
    asio::awaitable<bool> relay_name_allowed(const transport::RelayEndpoint& relay) override {
        std::lock_guard l(mu_);
        names_asked.push_back(relay.host);
        co_return !local_names.count(relay.host);
    }
    std::size_t held() {
        std::lock_guard l(mu_);
        std::size_t n = 0;
        for (auto& [k, v] : boxes_) n += v.size();
        return n;
    }
    // Entries must be spelled as pairing::endpoint_text gives them. Change or read the public
    // members only while no operation runs, since tests cannot take the private mutex.
    std::set<std::string> refusing;
    /// Names that answer an address of this computer or a private network.
    std::set<std::string> local_names;
    // Holds every name asked about, the refused ones too, in the order of asking.
    std::vector<std::string> names_asked;
    std::size_t posts{0};

  private:
    std::mutex mu_;
    std::map<std::string, std::vector<std::string>> boxes_;
};

// SHA-256 over the wallet byte and the account in big-endian order: wallet 1, account 0 hashes 01
// 00 00 00 00. The same pair gives the same secret in each run.
inline crypto::SecretBytes<32> account_secret(std::uint8_t wallet, std::uint32_t account) {
    std::uint8_t b[5] = {wallet};
    crypto::put_u32_be(b + 1, account);
    auto h = crypto::sha256(b);
    return crypto::SecretBytes<32>(h);
}

// Must stay at one address, because the emit callback holds `this`. The directory is declared
// first and so is destroyed last, after the members that refer to the store inside it.
struct TestWallet {
    store::testing::TempDir dir;
    std::shared_ptr<MovableClock> clock;
    std::shared_ptr<wallet::WalletEnv> env;
    PairingWallet w;
    std::vector<wallet::WalletEvent> events;
    std::mutex events_mu;

    TestWallet(std::uint8_t seed, std::shared_ptr<wallet::TaskRuntime> runtime, std::int64_t now)
        : clock(std::make_shared<MovableClock>(now)) {
        env = std::make_shared<wallet::WalletEnv>();
        env->runtime = std::move(runtime);
        env->clock = clock;
        env->random = std::make_shared<wallet::LockedRandom>(crypto::os_random());
        env->network = wallet::Network::Zevadev;
        env->store = std::make_shared<store::WalletStore>(store::testing::open_store(dir / "wallet.sqlite3", seed));
        w.env = env;
        w.keys.network = kTestNetwork;
        w.keys.account_secret =
            [seed](std::uint32_t account) -> std::expected<crypto::SecretBytes<32>, keys::DeriveError> {
            return account_secret(seed, account);
        };
        // Operations may emit from a runtime thread while the test thread takes the events, hence
        // the lock.
        w.emit = [this](wallet::WalletEvent e) {
            std::lock_guard l(events_mu);
            events.push_back(std::move(e));
        };
    }

    /// Runs an operation on the runtime and waits for its result.
    template <typename T>
    T run(asio::awaitable<T> op) {
        // An exception thrown inside the operation is rethrown here by get(). Call this from the
        // test thread: a runtime thread blocked here would be one fewer to carry out the
        // operation.
        return asio::co_spawn(env->runtime->executor(), std::move(op), asio::use_future).get();
    }

    template <typename F>
    auto read(F&& f) {
        // Held for as long as f runs, so f must use the transaction it is given and not call read
        // again. The plain auto return type hands the result back by value, so it outlives the
        // transaction.
        auto lock = env->store->lock();
        auto tx = store::StoreTx::begin_read(*lock);
        return f(*tx);
    }
    std::vector<sc::ContactRecord> contacts() {
        // A store error makes value() throw, so it cannot pass for an empty list.
        return read([](store::StoreTx& tx) { return sc::list_readable_contacts(tx).value(); });
    }
    std::optional<sc::ContactRecord> contact(const store::ContactId& id) {
        return read([&](store::StoreTx& tx) { return sc::get_contact(tx, id).value(); });
    }
    std::vector<sc::PairingRecord> pairings() {
        return read([](store::StoreTx& tx) { return sc::list_pairings(tx).value(); });
    }
    std::vector<wallet::WalletEvent> take_events() {
        std::lock_guard l(events_mu);
        // Leaves the list empty, so the next call returns only later events.
        return std::exchange(events, {});
    }
};

/// Invite arguments: a name, and optionally words, an expiry, a home relay and the class.
inline pairing::InviteArgs invite_args(std::string name, bool words = false,
                                       pairing::InviteExpiry expiry = pairing::InviteExpiry::OneHour,
                                       std::optional<std::string> home = std::nullopt, bool private_class = false) {
    pairing::InviteArgs a;
    a.name = std::move(name);
    a.words = words;
    a.expiry = expiry;
    a.home_relay = std::move(home);
    a.private_class = private_class;
    return a;
}

// The text must decode to no more bytes than an id holds, since the copy has no bound of its own;
// a shorter one leaves zeros at the end.
inline store::ContactId id_of(const std::string& hex) {
    store::ContactId id{};
    auto b = crypto::from_hex(hex).value();
    std::copy(b.begin(), b.end(), id.begin());
    return id;
}

/// A relay context over `relay` with relay.example as the wallet's own relay.
inline ContactRelayContext memory_relay_context(std::shared_ptr<PairingRelay> relay) {
    ContactRelayContext c;
    c.relays.own = transport::address::relay_endpoint("relay.example", 443, false);
    c.relay = std::move(relay);
    c.network = transport::RelayNetwork::Zevadev;
    return c;
}

/// Whether an event of this kind (and failure reason, when one is given) is among `events`.
inline bool has_event(const std::vector<wallet::WalletEvent>& events, wallet::WalletEventKind kind,
                      std::optional<std::uint8_t> reason = std::nullopt) {
    for (const auto& e : events)
        if (e.kind == decltype(e.kind)(kind) && (!reason || e.pairing_failure == reason)) return true;
    return false;
}

/// Alice and Bob on one runtime, pairing through a relay kept in memory.
class TwoWallets : public ::testing::Test {
  public:
    static constexpr std::int64_t kPairingStart = 1'800'000'000;

  protected:
    // Declaration order matters: the wallets take the runtime and ctx takes the memory relay in
    // their initialisers.
    std::shared_ptr<wallet::TaskRuntime> runtime = std::make_shared<wallet::TaskRuntime>(2);
    // Seeds 1 and 2 give the wallets different account secrets. Their clocks start at the same
    // second but are separate, so a test can move one alone.
    TestWallet alice{1, runtime, kPairingStart};
    TestWallet bob{2, runtime, kPairingStart};
    std::shared_ptr<MemoryRelay> memory = std::make_shared<MemoryRelay>();
    ContactRelayContext ctx = memory_relay_context(memory);

    // Runs before the members are destroyed, while the wallets and the relay still exist. A
    // derived fixture with its own TearDown must call this one.
    void TearDown() override { runtime->shutdown(); }
};

}  // namespace korvo::contact::test
