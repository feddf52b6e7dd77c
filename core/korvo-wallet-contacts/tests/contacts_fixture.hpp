/*
 * A test builds one ContactsEnv, asks it for wallets and runs each coroutine to its result through
 * run. Traffic between wallets goes through the MemoryRelay held in ctx: a posted text waits in
 * its mailbox until a drain hands it to a handler, and goes back if the handler returns false.
 * TestWallet reads and writes the wallet's store directly, so a test can check what an exchange
 * left behind. Setup mixes EXPECT checks, which record a failure and carry on, with value() calls,
 * which throw when there is no result.
 */
#pragma once
// Wallets for the contact exchange tests: each a real wallet on its own
// folder with a clock the test moves, on one task runtime, optionally on
// the node stand-in; a relay kept in memory whose relays can be taken down;
// and pairing two wallets through it, verified on both sides.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "korvo/contact/pairing_ops.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/wallet_contacts/context.hpp"
#include "ops_fixture.hpp"

namespace korvo::wallet_contacts::testing {

namespace sc = store::contacts;
namespace fs = std::filesystem;

class MovableClock final : public crypto::Clock {
  public:
    explicit MovableClock(std::int64_t secs) : secs_(secs) {}
    crypto::TimePoint now() const override { return {secs_.load(), 0}; }
    void set(std::int64_t s) { secs_ = s; }
    void advance(std::int64_t d) { secs_ += d; }
    std::int64_t secs() const { return secs_.load(); }

  private:
    // Atomic because the test moves the time while coroutines on the runtime may be reading it.
    std::atomic<std::int64_t> secs_;
};

/// Mailboxes by their key; relays by host:port that are down (every post
/// and drain fails as unreachable). Counts posts and the size of each drain.
class MemoryRelay final : public MailboxRelay {
  public:
    asio::awaitable<std::expected<void, std::string>> post(const transport::RelayEndpoint& relay,
                                                           const transport::RelayIdentity&,
                                                           const transport::RelayAddress& to,
                                                           std::string text) override {
        std::lock_guard l(mu_);
        // Counted before the down check, so a post to a relay that is down still shows in posts
        // and posted_to.
        ++posts;
        posted_to.push_back(key_of(relay));
        if (down.count(key_of(relay))) co_return std::unexpected(std::string("relay is not answering"));
        boxes_[box_key(to)].push_back(std::move(text));
        co_return std::expected<void, std::string>{};
    }
    asio::awaitable<std::expected<void, std::string>> take(const transport::RelayEndpoint& relay,
                                                           std::vector<transport::RelayIdentity> boxes, Handler handle,
                                                           Limit limit = std::nullopt) override {
        // Goes through drain, so a take also fires on_drain and is counted in drains, limits and
        // drained. Only the text of a failure survives; the flag that tells unreachable from
        // refused is dropped.
        auto r = co_await drain(relay, std::move(boxes), std::move(handle), limit);
        if (!r) co_return std::unexpected(r.error().text);
        co_return std::expected<void, std::string>{};
    }
    asio::awaitable<std::expected<void, RelayFailure>> drain(const transport::RelayEndpoint& relay,
                                                             std::vector<transport::RelayIdentity> boxes,
                                                             Handler handle, Limit limit = std::nullopt) override {
        // Runs before the lock is taken, so the callback may call put, clear or held, which lock
        // the same non-recursive mutex. A change it makes to down already applies to this drain.
        if (on_drain) on_drain(key_of(relay));
        {
            std::lock_guard l(mu_);
            // Recorded ahead of both refusals, so failed drains count too. drains and limits grow
            // together: entry n of each describes the same call. The limit is only recorded and
            // does not shorten the drain.
            drains.push_back({key_of(relay), boxes.size()});
            limits.push_back(limit);
            for (const auto& b : boxes) ++drained[box_key(b.address())];
            // 50 mailboxes pass and 51 are refused. This is tested before down, so an oversized
            // request gets the false flag even when the relay is down; true is kept for a relay
            // that cannot be reached.
            if (boxes.size() > 50) co_return std::unexpected(RelayFailure{false, "too many mailboxes"});
            if (down.count(key_of(relay))) co_return std::unexpected(RelayFailure{true, "relay is not answering"});
        }
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            std::vector<std::string> texts;
            {
                std::lock_guard l(mu_);
                // Takes the whole mailbox out and releases the lock before any handler is awaited.
                // A handler can therefore post to this relay without deadlock, and no mutex is
                // held across a suspension.
                texts.swap(boxes_[box_key(boxes[i].address())]);
            }
            std::vector<std::string> kept;
            for (auto& t : texts) {
                auto run = handle(i, t);
                // The handler gets the mailbox's position in boxes, and its result decides the
                // text's fate: true consumes it, false keeps it for a later drain.
                if (!co_await std::move(run)) kept.push_back(t);
            }
            std::lock_guard l(mu_);
            auto& box = boxes_[box_key(boxes[i].address())];
            // Kept texts go in front of those that arrived meanwhile, so the oldest stay first.
            // With A, B, C in the box, B kept and D posted during handling, the box ends as B, D.
            box.insert(box.begin(), kept.begin(), kept.end());
        }
        co_return std::expected<void, RelayFailure>{};
    }
    /// Puts a text straight into a mailbox (as another sender would).
    void put(const std::string& address_text, transport::RelayNetwork net, std::string text) {
        // An address that does not parse throws here. The text skips posts and posted_to, and
        // arrives even if relays are down.
        auto a = transport::address::parse_address(address_text, net).value();
        std::lock_guard l(mu_);
        boxes_[box_key(a)].push_back(std::move(text));
    }
    /// Loses everything the mailboxes hold.
    void clear() {
        std::lock_guard l(mu_);
        boxes_.clear();
    }
    // Texts waiting in all mailboxes; those a running drain has taken out are not included.
    std::size_t held() {
        std::lock_guard l(mu_);
        std::size_t n = 0;
        for (auto& [k, v] : boxes_) n += v.size();
        return n;
    }
    static std::string key_of(const transport::RelayEndpoint& e) { return e.host + ":" + std::to_string(e.port); }

    // Entries have the form key_of gives, such as "relay.example:443". The public fields are not
    // locked for the test, so change or read them between runs or from on_drain.
    std::set<std::string> down;
    std::size_t posts{0};
    /// The relay ("host:port") of each post.
    std::vector<std::string> posted_to;
    std::vector<std::pair<std::string, std::size_t>> drains;
    /// The limit each drain was given.
    std::vector<Limit> limits;
    /// Called as a drain starts, with its relay (a test's slow relay moves the clock).
    std::function<void(const std::string&)> on_drain;
    /// How often each mailbox (by its key) was asked for.
    std::map<std::string, std::size_t> drained;

  private:
    // Uses the address key alone, not the relay, so a text posted through one relay can be drained
    // through another.
    static std::string box_key(const transport::RelayAddress& a) { return crypto::to_hex(a.key.bytes()); }
    std::mutex mu_;
    std::map<std::string, std::vector<std::string>> boxes_;
};

// Fixed start in seconds, so times in the tests do not depend on the machine's clock.
inline constexpr std::int64_t kStart = 1'800'000'000;
inline constexpr const char* kRelayHost = "relay.example";

/// A wallet on its own folder with the shared test clock.
struct TestWallet {
    // Declared first and so destroyed last, after this struct has let go of the wallet that uses
    // the folder.
    wallet::ops_testing::Folder folder;
    std::shared_ptr<wallet::Wallet> w;
    std::shared_ptr<ContactsWallet> cw;
    std::optional<wallet::EventReceiver> events;

    std::vector<wallet::WalletEvent> take_events() { return wallet::ops_testing::drain(*events); }
    // Empties the queue while counting, so other kinds are lost: with two events of kind A and one
    // of B, count(A) gives 2 and a following count(B) gives 0. To check several kinds, call
    // take_events once and look through the result.
    std::size_t count(wallet::WalletEventKind k) {
        std::size_t n = 0;
        for (const auto& e : take_events())
            if (e.kind == decltype(e.kind)(k)) ++n;
        return n;
    }
    // Needs an open wallet; value() throws otherwise. read and write depend on it too.
    const wallet::WalletEnv& env() const { return *w->open_state().value()->env; }
    template <typename F>
    auto read(F&& f) {
        return wallet::read_transaction(*env().store, std::forward<F>(f));
    }
    template <typename F>
    auto write(F&& f) {
        return wallet::write_transaction(*env().store, std::forward<F>(f));
    }
    std::vector<sc::ContactRecord> contacts() {
        return read([](store::StoreTx& s) { return sc::list_readable_contacts(s); }).value();
    }
    sc::ContactRecord only_contact() {
        auto all = contacts();
        // With no contact, the check fails and at(0) then throws. With two, the test is marked
        // failed but the first is still returned.
        EXPECT_EQ(all.size(), 1u);
        return all.at(0);
    }
    std::optional<std::string> setting(const std::string& key) {
        return read([&](store::StoreTx& s) { return s.get_setting(key); }).value();
    }
};

struct ContactsEnv {
    wallet::ops_testing::Env env;
    std::shared_ptr<MovableClock> clock = std::make_shared<MovableClock>(kStart);
    std::shared_ptr<MemoryRelay> relay = std::make_shared<MemoryRelay>();
    // Must stay below relay, because members are initialized in order and the lambda copies that
    // pointer.
    ContactsContext ctx = [this] {
        ContactsContext c;
        c.relays.own = transport::address::relay_endpoint(kRelayHost, 443, false);
        c.relay = relay;
        c.relay_network = transport::RelayNetwork::Zevadev;
        return c;
    }();

    // Stops the runtime in the destructor body, while the relay, clock and context members still
    // exist for any work in progress.
    ~ContactsEnv() { env.runtime->shutdown(); }

    template <typename T>
    T run(boost::asio::awaitable<T> aw) {
        return env.run(std::move(aw));
    }

    /// A new wallet (its own phrase unless one is given), optionally on a node.
    std::unique_ptr<TestWallet> wallet(std::shared_ptr<node::NodeClient> node = nullptr,
                                       std::optional<std::string> phrase = std::nullopt,
                                       std::shared_ptr<const crypto::Clock> clk = nullptr) {
        auto t = std::make_unique<TestWallet>();
        wallet::WalletConfig cfg;
        cfg.name = "test";
        cfg.network = wallet::Network::Zevadev;
        cfg.directory = t->folder.path;
        cfg.transports = {"file"};
        cfg.kdf = wallet::ops_testing::test_kdf();
        wallet::WalletContext wc;
        wc.runtime = env.runtime;
        wc.transports = env.registry;
        wc.random = crypto::os_random();
        // A clock of its own lets one wallet's time differ from the other's; otherwise moving the
        // shared clock moves every wallet.
        wc.clock = clk ? clk : clock;
        wc.secrets = std::make_shared<wallet::MemorySecretStorage>();
        wc.node = std::move(node);
        t->w = wallet::Wallet::make(std::move(cfg), std::move(wc)).value();
        if (phrase) {
            EXPECT_TRUE(run(wallet::restore(*t->w, crypto::Secret("pass-word"), crypto::Secret(*phrase))));
        } else {
            EXPECT_TRUE(run(wallet::create(*t->w, crypto::Secret("pass-word"), wallet::WordCount::Words12)));
        }
        t->cw = std::make_shared<ContactsWallet>(t->w);
        // Subscribed after create or restore, so a test does not see events sent during setup.
        t->events.emplace(t->w->subscribe());
        return t;
    }

    /// Pairs the two through the relay by link; both sides verify the words
    /// unless told otherwise. Each side's contact for the other.
    std::pair<sc::ContactRecord, sc::ContactRecord> pair(TestWallet& a, TestWallet& b, bool verify = true,
                                                         bool private_class = false) {
        auto pctx = ctx.pairing();
        auto pa = a.cw->pairing().value();
        auto pb = b.cw->pairing().value();
        // Ids held by either wallet before pairing. fresh returns the first contact outside this
        // set, so wallets that already have contacts can be paired again with others.
        std::set<store::ContactId> known;
        for (auto* t : {&a, &b})
            for (const auto& c : t->contacts()) known.insert(c.id);
        auto fresh = [&](TestWallet& t) {
            for (const auto& c : t.contacts())
                if (!known.count(c.id)) return c;
            ADD_FAILURE() << "no new contact";
            return sc::ContactRecord{};
        };
        contact::pairing::InviteArgs args;
        args.name = "Alice";
        args.private_class = private_class;
        auto invite = run(contact::pairing::pairing_invite(pa, pctx, args));
        EXPECT_TRUE(invite) << invite.error();
        auto answer = run(contact::pairing::pairing_accept(pb, pctx, invite->link, "Bob", false, private_class));
        EXPECT_TRUE(answer) << answer.error();
        // The inviter collects first because the answer is meant for it; the other side then
        // collects what came back. Both contacts must exist before fresh looks for them.
        EXPECT_TRUE(run(contact::pairing::collect_pairing_mail(pa, pctx)));
        EXPECT_TRUE(run(contact::pairing::collect_pairing_mail(pb, pctx)));
        auto ca = fresh(a);
        auto cb = fresh(b);
        if (verify) {
            EXPECT_TRUE(run(contact::pairing::pairing_sas(pa, pctx, ca.id, contact::pairing::SasDecision::Match)));
            EXPECT_TRUE(run(contact::pairing::pairing_sas(pb, pctx, cb.id, contact::pairing::SasDecision::Match)));
            // Skipped for the private class, where only the two Match decisions above are made.
            if (!private_class) {
                // Each side takes the other's "matched" as its notice would
                // bring it, with nothing else in the mailboxes the tests read.
                for (auto [t, id] : {std::pair{&a, ca.id}, std::pair{&b, cb.id}}) {
                    auto told = wallet::write_transaction(*t->env().store, [id](store::StoreTx& s) {
                        return contact::pairing::record_peer_words(s, id, true, kStart);
                    });
                    EXPECT_EQ(told.value(), contact::pairing::PeerWords::Verified);
                }
            }
            auto again = [&](TestWallet& t, const store::ContactId& id) {
                return t.read([&](store::StoreTx& s) { return sc::get_contact(s, id); }).value().value();
            };
            // ca and cb are copies made before verification, so they are read again to return the
            // verified state.
            ca = again(a, ca.id);
            cb = again(b, cb.id);
        }
        // Clears the pairing's events so later counts start from zero, along with anything the
        // test had not yet read. The relay's counters are not reset; compare against their values
        // after pairing.
        a.take_events();
        b.take_events();
        return {ca, cb};
    }
};

}  // namespace korvo::wallet_contacts::testing
