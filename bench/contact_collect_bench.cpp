// One contact collection run on the relay stand-in: a wallet with 200
// paired contacts, five sealed envelopes waiting in each of the mailboxes
// the run drains (a run takes 50 mailboxes); envelopes taken per second.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace bench_contacts {
/// The relay stand-in beside this program's build folder.
inline std::string relay_path() {
    // Reads the Linux link to the running program and goes up two levels: /b/bench/x gives
    // /b/bin/murabox-relay. If the link can't be read, exe stays empty and the result is the
    // relative path bin/murabox-relay.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "bin" / "murabox-relay").string();
}
}  // namespace bench_contacts
// Must come before the include below for that header to see it. The pointer belongs to a temporary
// string and is valid only until the end of the full expression that uses the macro.
#define KORVO_RELAY_BIN bench_contacts::relay_path().c_str()
#include "../core/korvo-murabox/tests/relay_process.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/keys.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/murabox/connection.hpp"
#include "korvo/murabox/tunnel.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"
#include "korvo/wallet_contacts/collect.hpp"
#include "korvo/wallet_contacts/message.hpp"

using namespace korvo;
namespace sc = store::contacts;
namespace wc = wallet_contacts;

namespace {

constexpr std::size_t kContacts = 200;
constexpr std::size_t kPerMailbox = 5;
// Has to equal the number of mailboxes one run drains, since the benchmark accepts exactly kPerRun
// * kPerMailbox = 250 messages. With 200 contacts, four rounds go once through the book.
constexpr std::size_t kPerRun = 50;

struct Peer {
    store::ContactId id{};
    // Empty only while add_contacts builds the entry; each stored peer has it set, so
    // fill_next_round dereferences it unchecked.
    std::optional<contact::keys::SlotKeys> keys;
    contact::ContactCard theirs;  // the peer's card
    contact::ContactCard ours;    // the card the wallet gave the peer
};

// Owns the wallet, the relay connection and the simulated peers for all iterations. runtime is
// declared first, so this reference to it is released last, after the wallet built on it.
struct Book {
    std::shared_ptr<wallet::TaskRuntime> runtime = std::make_shared<wallet::TaskRuntime>(4);
    std::filesystem::path dir;
    std::shared_ptr<wallet::Wallet> w;
    std::shared_ptr<wc::ContactsWallet> cw;
    wc::ContactsContext ctx;
    std::vector<Peer> peers;
    std::uint64_t next{0};
    bool ok{false};

    // Runs a coroutine on the runtime's executor and blocks the calling thread until it ends; an
    // exception thrown in it comes out of get(). Call it from outside the runtime's threads, since
    // it would hold one of them.
    template <class T>
    T run(boost::asio::awaitable<T> aw) {
        return boost::asio::co_spawn(runtime->executor(), std::move(aw), boost::asio::use_future).get();
    }

    Book() {
        namespace mt = murabox::testing;
        // The process id keeps benchmarks running side by side in separate folders; what an
        // earlier process with the same id left is deleted first.
        dir = std::filesystem::temp_directory_path() / ("korvo-contact-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const auto live = transport::address::relay_endpoint("127.0.0.1", mt::relay().plain_port(), true);
        auto cfg = murabox::client::new_config(live, mt::quick_tuning());
        auto tunnel = murabox::tunnel::new_tunnel(murabox::relay_connect::tls_settings(mt::relay().root_pem()).value(),
                                                  nullptr, nullptr, {});
        ctx.relays.own = live;
        ctx.relay = std::make_shared<wc::MuraboxMailboxRelay>(cfg, tunnel, crypto::os_random());
        ctx.relay_network = transport::RelayNetwork::Zevadev;

        auto registry = std::make_shared<transport::TransportRegistry>();
        registry->register_transport(std::make_shared<transport::FileTransport>());
        wallet::WalletConfig c;
        c.name = "bench";
        c.network = wallet::Network::Zevadev;
        c.directory = dir;
        c.transports = {"file"};
        c.kdf.memory_kib = 64;
        c.kdf.iterations = 1;
        c.kdf.parallelism = 1;
        c.kdf.allow_weak = true;
        wallet::WalletContext wctx;
        wctx.runtime = runtime;
        wctx.transports = registry;
        wctx.random = crypto::os_random();
        wctx.clock = std::make_shared<crypto::SystemClock>();
        wctx.secrets = std::make_shared<wallet::MemorySecretStorage>();
        w = *wallet::Wallet::make(c, wctx);
        // The wallet has to exist before add_contacts can take its keys and open its store. A
        // failure returns with ok still false, which the benchmark reports.
        if (!run(wallet::create(*w, korvo::crypto::Secret("pass-word"), wallet::WordCount::Words12))) return;
        cw = std::make_shared<wc::ContactsWallet>(w);
        ok = add_contacts();
    }
    ~Book() {
        // The runtime is shut down before its files go. The error_code overload keeps a failed
        // removal from throwing out of the destructor.
        runtime->shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Writes finished pairings straight into the store, making the keys and cards of both sides
    // here instead of exchanging them over the relay.
    bool add_contacts() {
        auto keys = cw->keys();
        if (!keys) return false;
        crypto::OsRandom rng;
        const std::int64_t now = crypto::SystemClock().now().secs;
        auto open = w->open_state().value();
        for (std::size_t i = 0; i < kContacts; ++i) {
            Peer p;
            rng.fill(p.id);
            std::array<std::uint8_t, 16> salt{}, peer_salt{};
            rng.fill(salt);
            rng.fill(peer_salt);
            std::array<std::uint8_t, 32> seed{};
            rng.fill(seed);
            auto root = contact::keys::contact_root(crypto::SecretBytes<32>(seed), keys->network);
            auto peer_keys = contact::keys::slot_keys(root, 1, crypto::SecretBytes<16>(peer_salt));
            const auto slot = static_cast<std::uint32_t>(i + 1);
            auto own_keys = contact::pairing::mailbox_for_slot(*keys, 0, slot, salt);
            if (!peer_keys || !own_keys) return false;
            auto theirs = contact::pairing::own_card(*peer_keys, keys->network, ctx.relays.own, 0, "peer");
            auto ours = contact::pairing::own_card(*own_keys, keys->network, ctx.relays.own, 0, "bench");
            if (!theirs || !ours) return false;
            // One second apart: the run serves contacts in creation order.
            const std::int64_t created = now - static_cast<std::int64_t>(kContacts) + static_cast<std::int64_t>(i);
            // created runs from now - 200 for the first contact to now - 1 for the last, the same
            // order as peers. fill_next_round depends on this to post to the contacts the next run
            // will serve.
            auto record =
                contact::pairing::new_contact_record(p.id, 0, slot, salt, *ours, store::ContactState::Paired, created);
            record.card = contact::pairing::card_record(*theirs);
            record.label = "peer";
            auto put = wallet::write_transaction(*open->env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
                if (auto r = sc::put_contact(s, record); !r) return r;
                if (auto r = sc::bump_slot_counter(s, 0, slot + 1); !r) return r;
                return sc::put_contact_mailboxes(s, sc::MailboxRecord{p.id,
                                                                      theirs->fields.mailbox,
                                                                      ours->fields.mailbox,
                                                                      contact::pairing::endpoint_text(ctx.relays.own),
                                                                      {}});
            });
            if (!put) return false;
            // These moves must stay after the transaction, whose lambda reads theirs and ours by
            // reference.
            p.keys.emplace(std::move(*peer_keys));
            p.theirs = std::move(*theirs);
            p.ours = std::move(*ours);
            peers.push_back(std::move(p));
        }
        return true;
    }

    /// Five sealed notices from each of the next run's 50 contacts, posted
    /// to the wallet's mailboxes for them.
    bool fill_next_round() {
        crypto::OsRandom rng;
        const auto now = static_cast<std::uint64_t>(crypto::SystemClock().now().secs);
        for (std::size_t k = 0; k < kPerRun; ++k) {
            const Peer& p = peers[(next + k) % peers.size()];
            auto from = contact::pairing::mailbox_identity(*p.keys, ctx.relay_network, ctx.relays.own);
            auto to = transport::address::parse_address(p.ours.fields.mailbox, ctx.relay_network);
            if (!from || !to) return false;
            for (std::size_t e = 0; e < kPerMailbox; ++e) {
                wc::ContactMessage m;
                m.kind = wc::ContactMessageKind::Notice;
                m.payload = {'{', '}'};
                auto sealed = contact::envelope::seal(p.ours.network, p.ours.fields.encryption_key,
                                                      contact::SealHint::for_card(p.ours),
                                                      wc::envelope_contents(m, now), &p.keys->signing, nullptr, rng);
                if (!sealed) return false;
                // Waits for each post to succeed, so all 250 envelopes are posted before the timed
                // run.
                if (!run(ctx.relay->post(ctx.relays.own, *from, *to, contact::envelope::armor(*sealed)))) return false;
            }
        }
        // Reached only after a full round; from 150 it goes back to 0.
        next = (next + kPerRun) % peers.size();
        return true;
    }
};

void BM_ContactCollectionRun(benchmark::State& state) {
    // Built on the first call and kept until the program exits, so a repeated call continues with
    // the same book and next.
    static Book book;
    if (!book.ok) {
        state.SkipWithError("contact book not set up");
        return;
    }
    std::uint64_t taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!book.fill_next_round()) {
            state.SkipWithError("envelopes not posted");
            return;
        }
        state.ResumeTiming();
        auto r = book.run(wc::contacts_collect_only(book.ctx, *book.cw, wc::CollectTrigger::Foreground, std::nullopt));
        // A run that takes more or fewer than 250 would distort the rate, so it ends the benchmark
        // with the counts. SkipWithError does not leave the function, hence the return.
        if (!r || r->messages != kPerRun * kPerMailbox) {
            const std::string why = r ? "the run took " + std::to_string(r->messages) + " envelopes from " +
                                            std::to_string(r->mailboxes) + " mailboxes"
                                      : "the run failed: " + r.error().message();
            state.SkipWithError(why.c_str());
            return;
        }
        taken += r->messages;
    }
    state.counters["envelopes/s"] = benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kIsRate);
}
// Wall-clock time, because the work happens on runtime threads and in the relay process while this
// thread waits. Eight iterations visit each contact twice: 2,000 envelopes, and 4 s for them would
// read as 500 per second.
BENCHMARK(BM_ContactCollectionRun)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
