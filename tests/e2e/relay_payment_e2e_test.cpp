// Payments between two wallets by relay on loopback: both keep their
// mailboxes subscribed on the relay stand-in, the receiver's listener
// answers the payment, the sender's finalizes and posts it, the node
// stand-in mines it, and the receiver learns of the post by a notice.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "korvo/keychain/mnemonic.hpp"
#include "korvo/murabox/wallet_side.hpp"
#include "korvo/node/client.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/peer_support.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/db_tasks/scan.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/invoices.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/relay_inbox.hpp"
#include "korvo/wallet/relay_invoices.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "korvo/wallet/wallet.hpp"
#include "ops_fixture.hpp"
#include "relay_fixture.hpp"
#include "relay_process.hpp"
#include "shared_chain.hpp"
#include "sync_fixture.hpp"

using namespace korvo;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kReward = 6'000'000'000;

/// The running test's name.
std::string this_test() {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(t->test_suite_name()) + "." + t->name();
}

/// A phrase made from a test's name: each test's paying wallet has a relay
/// mailbox of its own, so what one test left in it never reaches another,
/// whatever order they run in.
std::string phrase_for(const std::string& test) {
    std::array<std::uint8_t, 16> entropy{};
    for (std::size_t i = 0; i < test.size(); ++i)
        entropy[i % entropy.size()] =
            static_cast<std::uint8_t>(entropy[i % entropy.size()] * 31 + static_cast<unsigned char>(test[i]));
    return keychain::mnemonic::phrase_string(keychain::mnemonic::entropy_from_bytes(entropy).value());
}

/// The stand-in of the running test, started at its first use (the one of
/// the test before is stopped then); its coinbases pay the test's phrase.
struct Chain : mura_test::SharedChain {
    std::string test;
    std::string phrase;
    Chain(std::string name, const std::string& p) : SharedChain(p), test(std::move(name)), phrase(p) {}
    static Chain& get() {
        static std::unique_ptr<Chain> chain;
        if (const auto name = this_test(); !chain || chain->test != name) {
            chain.reset();
            chain = std::make_unique<Chain>(name, phrase_for(name));
        }
        return *chain;
    }
};

murabox::testing::RelayProcess& relay() { return murabox::testing::relay(); }

/// The system time moved on by a settable offset.
class SkewedClock final : public crypto::Clock {
  public:
    std::atomic<std::int64_t> offset_s{0};
    crypto::TimePoint now() const override {
        const auto t = crypto::SystemClock{}.now();
        return crypto::TimePoint{t.secs + offset_s.load(), t.nanos};
    }
};

/// One wallet with its relay handle, transport and listener.
struct Side {
    std::shared_ptr<wallet::TaskRuntime> runtime;
    wallet::ops_testing::Folder folder;
    std::shared_ptr<murabox::ClientHandle> handle;
    std::shared_ptr<wallet::Wallet> w;
    std::optional<wallet::EventReceiver> events;
    std::shared_ptr<wallet::inbox::ListenerState> stop;
    std::shared_ptr<wallet::inbox::InboxSource> source;
    std::future<wallet::inbox::InboxCounters> listening;
    std::string address;

    /// `node_url` is the node's address when it is not the stand-in's own.
    explicit Side(std::shared_ptr<wallet::TaskRuntime> rt, std::shared_ptr<const crypto::Clock> clock = nullptr,
                  std::string node_url = {})
        : runtime(std::move(rt)) {
        auto tuning = murabox::testing::quick_tuning();
        tuning.reconnect_min = 1s;
        tuning.reconnect_max = 4s;
        auto cfg = murabox::client::new_config(
            transport::address::relay_endpoint("127.0.0.1", relay().plain_port(), true), tuning);
        auto tunnel = murabox::tunnel::new_tunnel(murabox::relay_connect::tls_settings().value(), nullptr, nullptr, {});
        handle = murabox::client::new_handle(cfg, tunnel, true);
        auto registry = std::make_shared<transport::TransportRegistry>();
        registry->register_transport(std::make_shared<transport::FileTransport>());
        registry->register_transport(std::make_shared<murabox::RelayTransport>(handle));
        auto nt =
            node::http::new_transport(node_url.empty() ? Chain::get().process->url() : node_url, {}, nullptr, nullptr);
        wallet::WalletConfig wc;
        wc.name = "relay";
        wc.network = wallet::Network::Zevadev;
        wc.directory = folder.path;
        wc.transports = {"file", "murabox"};
        wc.kdf = wallet::ops_testing::test_kdf();
        wallet::WalletContext ctx;
        ctx.runtime = runtime;
        ctx.transports = registry;
        ctx.random = crypto::os_random();
        ctx.clock = clock ? clock : std::make_shared<crypto::SystemClock>();
        ctx.secrets = std::make_shared<wallet::MemorySecretStorage>();
        ctx.node = std::make_shared<node::NodeClient>(node::ClientSettings{}, *nt);
        ctx.notice_relay = std::make_shared<murabox::RelayNoticePoster>(handle);
        w = *wallet::Wallet::make(wc, ctx);
        events.emplace(w->subscribe());
    }
    ~Side() { stop_listening(); }

    template <class T>
    T run(boost::asio::awaitable<T> aw) {
        return boost::asio::co_spawn(runtime->executor(), std::move(aw), boost::asio::use_future).get();
    }
    void attach() {
        auto id = wallet::murabox_identity(
            *w, wallet::RelayConfig{wallet::Network::Zevadev, "127.0.0.1", relay().plain_port()}, 0);
        ASSERT_TRUE(id) << id.error().message();
        address = transport::address::format_address(id->address());
        murabox::client::attach_identity(*handle, std::move(*id));
    }
    /// Another installation of the test's paying wallet (it knows none of the other's transactions).
    void restore_only() {
        ASSERT_TRUE(run(wallet::restore(*w, korvo::crypto::Secret("pa"), korvo::crypto::Secret(Chain::get().phrase))));
        auto open = w->open_state().value();
        ASSERT_TRUE(wallet::write_transaction(*open->env->store, [&](store::StoreTx& s) {
            return s.delete_setting(wallet::db_tasks::kRestoreScanRequiredKey);
        }));
        attach();
    }
    void fund(const std::vector<std::uint64_t>& heights) {
        ASSERT_TRUE(run(wallet::restore(*w, korvo::crypto::Secret("pa"), korvo::crypto::Secret(Chain::get().phrase))));
        auto open = w->open_state().value();
        auto r = wallet::write_transaction(*open->env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            for (auto h : heights) {
                const auto id = keychain::Identifier::from_path(3, {0, 0, static_cast<std::uint32_t>(h), 0});
                store::WalletOutputRecord o;
                o.commitment = open->keys->commit(kReward, id, keychain::SwitchType::Regular)->bytes();
                o.features = 1;
                o.key_id = id;
                o.account = 0;
                o.amount = kReward;
                o.status = store::OutputStatus::Unspent;
                o.height = h;
                o.lock_height = h + 3;
                if (auto x = s.insert_output(o); !x) return x;
            }
            return s.delete_setting(wallet::db_tasks::kRestoreScanRequiredKey);
        });
        ASSERT_TRUE(r) << r.error().message();
        attach();
    }
    void create() {
        ASSERT_TRUE(run(wallet::create(*w, korvo::crypto::Secret("pb"), wallet::WordCount::Words12)));
        attach();
    }
    /// Listens; a held message is let go of after `max_tries` tries.
    void listen(std::uint32_t max_tries = wallet::inbox::ListenInput{}.max_tries) {
        auto opened = murabox::open_source(handle->current(), runtime->executor(), false);
        ASSERT_TRUE(opened);
        source = *opened;
        stop = wallet::new_listener_state();
        wallet::inbox::ListenInput in;
        in.source = source;
        in.stop = stop;
        in.first_retry = 1s;
        in.retry_ceiling = 4s;
        in.max_tries = max_tries;
        listening =
            boost::asio::co_spawn(runtime->executor(), wallet::inbox::run_listener(*w, in), boost::asio::use_future);
    }
    /// Drains the mailbox once: each waiting message is handled a single time.
    wallet::inbox::InboxCounters drain() {
        auto source = murabox::open_source(handle->current(), runtime->executor(), true);
        EXPECT_TRUE(source);
        wallet::inbox::ListenInput in;
        in.source = *source;
        return run(wallet::inbox::run_listener(*w, in));
    }
    std::optional<wallet::inbox::InboxCounters> stop_listening() {
        if (!stop) return std::nullopt;
        stop->mark_stopped();
        stop.reset();
        if (listening.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "listener did not stop";
            return std::nullopt;
        }
        return listening.get();
    }
    /// Waits until the listener's subscription is up.
    bool wait_subscribed(std::chrono::seconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (source && source->status() == wallet::inbox::WorkerState::Subscribed) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::uint64_t total() {
        auto b = wallet::db_tasks::read_summary(*w->open_state().value()->env);
        std::uint64_t t = 0;
        for (const auto& a : *b) t += a.total;
        return t;
    }
    std::vector<wallet::tx_list::TransactionDetails> transactions() {
        return *wallet::tx_list::read_list(*w->open_state().value()->env, 0);
    }
    void refresh() {
        auto r = run(wallet::refresh::refresh(*w));
        ASSERT_TRUE(r) << r.error().message();
    }
    /// Waits until the first transaction reaches the status.
    bool wait_status(store::TxStatus status, std::chrono::seconds limit = 90s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            auto list = transactions();
            if (!list.empty() && list[0].status == status) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    /// Waits until the transaction reaches the status.
    bool wait_tx_status(std::uint32_t id, store::TxStatus status, std::chrono::seconds limit = 90s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& t : transactions())
                if (t.id == id && t.status == status) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    std::vector<wallet::murabox_invoice::ParkedInvoice> parked() {
        auto r = run(wallet::murabox_invoice::list_parked_invoices(*w));
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : std::vector<wallet::murabox_invoice::ParkedInvoice>{};
    }
    /// Waits until the record of an unknown-slate answer counts a requeue.
    bool wait_requeued(std::chrono::seconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            auto v = wallet::read_transaction(*w->open_state().value()->env->store,
                                              [](store::StoreTx& s) { return s.get_setting("inbox.twin_answers"); });
            if (v && *v) {
                auto j = nlohmann::json::parse(**v, nullptr, false);
                if (j.is_array() && !j.empty() && j[0].value("requeued", 0) >= 1) return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    /// Waits for an event of the kind.
    std::optional<wallet::WalletEvent> wait_event(wallet::WalletEventKind kind, std::chrono::seconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            auto r = events->read(200ms);
            if (auto* e = std::get_if<wallet::WalletEvent>(&r)) {
                if (e->kind == std::variant<wallet::WalletEventKind, wallet::InternalEvent>(kind)) return *e;
            }
        }
        return std::nullopt;
    }
};

wallet::SendParams payment(std::uint64_t amount) {
    wallet::SendParams p;
    p.amount = amount;
    return p;
}

/// A pays B `amount` by relay and both confirm; `before` runs before A
/// sends, `between` after A sent and before B's listener starts.
void pay_and_confirm(
    const std::function<void()>& between, const std::function<void()>& before = [] {},
    std::uint64_t amount = 1'250'000'000) {
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    Side a(runtime), b(runtime);
    a.fund(Chain::get().take_coinbases(2));
    b.create();
    const std::uint64_t funded = a.total();
    a.listen();

    before();
    auto sent = a.run(wallet::send(*a.w, payment(amount), wallet::SlateTarget::deliver("murabox", b.address)));
    ASSERT_TRUE(sent) << sent.error().message();
    {
        auto sends = a.transactions();
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_FALSE(sends[0].delivery_pending) << "the send waits for its answer, not for a delivery";
    }
    between();
    b.listen();

    // B answers, A finalizes and posts: nobody does anything in between.
    ASSERT_TRUE(a.wait_status(store::TxStatus::Posted)) << "the sender's listener did not post";
    auto posted = b.wait_event(wallet::WalletEventKind::PaymentPosted);
    ASSERT_TRUE(posted) << "the receiver got no posted notice";

    Chain::get().mine(2);
    a.refresh();
    b.refresh();
    EXPECT_EQ(b.total(), amount);
    EXPECT_EQ(a.total(), funded - amount - sent->fee);
    auto at = a.transactions();
    auto bt = b.transactions();
    ASSERT_EQ(at.size(), 1u);
    ASSERT_EQ(bt.size(), 1u);
    EXPECT_EQ(at[0].status, store::TxStatus::Confirmed);
    EXPECT_EQ(bt[0].status, store::TxStatus::Confirmed);
    EXPECT_EQ(posted->tx_id, bt[0].id);

    auto ca = a.stop_listening();
    auto cb = b.stop_listening();
    ASSERT_TRUE(ca && cb);
    EXPECT_EQ(ca->c[1], 1u) << "A finalized one answer";
    EXPECT_EQ(cb->c[0], 1u) << "B answered one payment";
    EXPECT_EQ(cb->c[8], 1u) << "B recorded one notice";
}

TEST(RelayPayment, APaysBAndBothListenersFinishThePaymentWithoutAStep) {
    pay_and_confirm([] {});
}

TEST(RelayPayment, ARelayThatDropsTheConnectionMidDeliveryLosesNothing) {
    // B's first subscription is cut right after the payment is delivered;
    // the listener reconnects, and the payment is answered once.
    pay_and_confirm([] { relay().fault("drop-delivery"); });
    relay().fault("clear");
}

/// B's node refuses the tip while it is down: B's listener holds the S1,
/// lets go of it after two tries, and the relay offers it again on the same
/// subscription, until the node is back and B answers it; neither relay
/// connection is dropped meanwhile.
TEST(RelayPayment, AReleasedPaymentIsAnsweredOnceTheNodeIsBackWithTheConnectionKept) {
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    wallet::sync_testing::HidingNode b_node(static_cast<unsigned short>(Chain::get().process->port()));
    Side a(runtime), b(runtime, nullptr, b_node.url());
    a.fund(Chain::get().take_coinbases(2));
    b.create();
    const std::uint64_t funded = a.total();
    a.listen();
    b.listen(2);
    ASSERT_TRUE(a.wait_subscribed() && b.wait_subscribed());
    murabox::testing::EventCapture connecting("murabox connecting");

    b_node.refuse("get_tip");
    b_node.refuse("get_version");
    const auto tips_before = b_node.calls("get_tip");
    constexpr std::uint64_t amount = 800'000'000;
    auto sent = a.run(wallet::send(*a.w, payment(amount), wallet::SlateTarget::deliver("murabox", b.address)));
    ASSERT_TRUE(sent) << sent.error().message();
    // Two tries, a release, and the relay's next offer tried again (at most
    // two tip calls a try).
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (b_node.calls("get_tip") < tips_before + 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    ASSERT_GE(b_node.calls("get_tip"), tips_before + 5) << "B's listener did not try the payment again";
    EXPECT_NE(a.transactions().at(0).status, store::TxStatus::Posted);
    b_node.allow("get_tip");
    b_node.allow("get_version");

    ASSERT_TRUE(a.wait_status(store::TxStatus::Posted)) << "the released payment was not answered";
    auto posted = b.wait_event(wallet::WalletEventKind::PaymentPosted);
    ASSERT_TRUE(posted) << "the receiver got no posted notice";
    EXPECT_EQ(b.source->status(), wallet::inbox::WorkerState::Subscribed);
    EXPECT_TRUE(connecting.events().empty()) << "a relay connection was dropped";

    Chain::get().mine(2);
    a.refresh();
    b.refresh();
    EXPECT_EQ(b.total(), amount);
    EXPECT_EQ(a.total(), funded - amount - sent->fee);
    auto bt = b.transactions();
    ASSERT_EQ(bt.size(), 1u);
    EXPECT_EQ(bt[0].status, store::TxStatus::Confirmed);
    EXPECT_EQ(a.transactions().at(0).status, store::TxStatus::Confirmed);
    EXPECT_EQ(posted->tx_id, bt[0].id);

    auto ca = a.stop_listening();
    auto cb = b.stop_listening();
    ASSERT_TRUE(ca && cb);
    EXPECT_EQ(ca->c[1], 1u) << "A finalized one answer";
    EXPECT_EQ(cb->c[0], 1u) << "B answered the payment once";
    EXPECT_GE(cb->c[wallet::inbox::kUnprocessed], 1u) << "B never let go of the payment";
    EXPECT_EQ(cb->c[8], 1u) << "B recorded one notice";
}

TEST(RelayPayment, AnAnswerTakenByTheOtherInstallationIsRequeuedToTheOneThatSent) {
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    auto skewed = std::make_shared<SkewedClock>();
    Side a1(runtime), a2(runtime, skewed), b(runtime);
    a1.fund(Chain::get().take_coinbases(2));
    a2.restore_only();
    ASSERT_EQ(a1.address, a2.address) << "one wallet, one mailbox";
    b.create();
    b.listen();
    a2.listen();  // only the installation that did not send listens

    auto sent = a1.run(wallet::send(*a1.w, payment(700'000'000), wallet::SlateTarget::deliver("murabox", b.address)));
    ASSERT_TRUE(sent) << sent.error().message();
    // A2 meets an answer for a slate it does not know: it holds it for the
    // other installation first ...
    ASSERT_TRUE(a2.wait_event(wallet::WalletEventKind::UnknownSlate)) << "A2 never saw the answer";
    // ... and once its hold window is over (its clock moved on), the inputs
    // are still unspent, so it posts the answer again to the mailbox.
    skewed->offset_s = 120;
    ASSERT_TRUE(a2.wait_requeued()) << "A2 did not requeue the answer";
    a1.listen();
    ASSERT_TRUE(a1.wait_status(store::TxStatus::Posted)) << "the requeued answer did not reach the sender";

    auto c2 = a2.stop_listening();
    auto c1 = a1.stop_listening();
    ASSERT_TRUE(c1 && c2);
    EXPECT_EQ(c2->c[9], 1u) << "A2 requeued the answer once";
    EXPECT_EQ(c1->c[1], 1u) << "A1 finalized it";
    EXPECT_TRUE(a2.transactions().empty());
}

wallet::InvoiceRequest invoice_to(const Side& payer, std::uint64_t amount) {
    wallet::InvoiceRequest r;
    r.amount = amount;
    r.target = wallet::SlateTarget::deliver("murabox", payer.address);
    return r;
}

/// B issues invoices to A by relay. A's inbox parks each one; A pays the
/// first (the answer goes back by relay, B's listener finalizes and posts,
/// and A learns of the post by a notice), declines the second, and B
/// withdraws the third before A acts on it.
TEST(RelayInvoice, AnInvoiceByRelayIsParkedPaidFinalizedDeclinedAndWithdrawn) {
    using wallet::WalletEventKind;
    namespace mi = wallet::murabox_invoice;
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    Side a(runtime), b(runtime);
    a.fund(Chain::get().take_coinbases(2));
    b.create();
    const std::uint64_t funded = a.total();
    a.listen();
    b.listen();

    constexpr std::uint64_t amount = 900'000'000;
    auto issued = b.run(wallet::issue_invoice(*b.w, invoice_to(a, amount)));
    ASSERT_TRUE(issued) << issued.error().message();
    auto arrived = a.wait_event(WalletEventKind::InvoiceReceived);
    ASSERT_TRUE(arrived) << "A's inbox did not park the invoice";
    EXPECT_EQ(arrived->amount, amount);
    EXPECT_EQ(arrived->slate_id, transport::slate_id_text(issued->slate_id));
    auto waiting = a.parked();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].status, store::PendingInvoiceStatus::Parked);
    EXPECT_EQ(waiting[0].amount, amount);
    EXPECT_EQ(waiting[0].sender, b.address);
    EXPECT_TRUE(a.transactions().empty()) << "nothing is paid before the user agrees";

    // A wrong amount is refused and the invoice stays parked.
    auto wrong = a.run(mi::pay_parked_invoice(*a.w, issued->slate_id, amount + 1, payment(0)));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, wallet::InvoiceFlowError::Kind::AmountMismatch);

    auto paid = a.run(mi::pay_parked_invoice(*a.w, issued->slate_id, amount, payment(0)));
    ASSERT_TRUE(paid) << paid.error().message();
    auto again = a.run(mi::pay_parked_invoice(*a.w, issued->slate_id, amount, payment(0)));
    ASSERT_FALSE(again) << "an invoice is paid once";
    EXPECT_EQ(again.error().kind, wallet::InvoiceFlowError::Kind::NotParked);

    ASSERT_TRUE(b.wait_tx_status(issued->tx_id, store::TxStatus::Posted)) << "B's listener did not finalize and post";
    EXPECT_TRUE(b.wait_event(WalletEventKind::InvoiceFinalized));
    auto posted = a.wait_event(WalletEventKind::InvoicePosted);
    ASSERT_TRUE(posted) << "the payer never learned that its payment was posted";
    EXPECT_EQ(posted->tx_id, paid->tx_id);

    Chain::get().mine(2);
    a.refresh();
    b.refresh();
    EXPECT_EQ(b.total(), amount);
    EXPECT_EQ(a.total(), funded - amount - paid->fee);
    EXPECT_TRUE(a.wait_tx_status(paid->tx_id, store::TxStatus::Confirmed, 1s));
    EXPECT_TRUE(b.wait_tx_status(issued->tx_id, store::TxStatus::Confirmed, 1s));
    EXPECT_EQ(a.parked().at(0).status, store::PendingInvoiceStatus::Paid);

    // Declined: B hears of it by a notice.
    auto second = b.run(wallet::issue_invoice(*b.w, invoice_to(a, 300'000'000)));
    ASSERT_TRUE(second) << second.error().message();
    ASSERT_TRUE(a.wait_event(WalletEventKind::InvoiceReceived));
    ASSERT_TRUE(a.run(mi::decline_parked_invoice(*a.w, second->slate_id)));
    auto declined = b.wait_event(WalletEventKind::InvoiceDeclined);
    ASSERT_TRUE(declined) << "the issuer got no declined notice";
    EXPECT_EQ(declined->tx_id, second->tx_id);
    auto late = a.run(mi::pay_parked_invoice(*a.w, second->slate_id, 300'000'000, payment(0)));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, wallet::InvoiceFlowError::Kind::NotParked);

    // Withdrawn: the issuer cancels, and A's parked copy goes.
    auto third = b.run(wallet::issue_invoice(*b.w, invoice_to(a, 200'000'000)));
    ASSERT_TRUE(third) << third.error().message();
    ASSERT_TRUE(a.wait_event(WalletEventKind::InvoiceReceived));
    ASSERT_TRUE(b.run(wallet::cancel::cancel(*b.w, third->tx_id)));
    ASSERT_TRUE(a.wait_event(WalletEventKind::InvoiceWithdrawn)) << "the payer got no withdrawn notice";
    for (const auto& p : a.parked()) EXPECT_NE(p.slate_id, third->slate_id);

    auto ca = a.stop_listening();
    auto cb = b.stop_listening();
    ASSERT_TRUE(ca && cb);
    EXPECT_EQ(ca->c[0], 3u) << "A parked three invoices";
    EXPECT_EQ(cb->c[1], 1u) << "B finalized one payment";
    EXPECT_EQ(ca->c[8], 2u) << "A recorded the posted and withdrawn notices";
    EXPECT_EQ(cb->c[8], 1u) << "B recorded the declined notice";
}

/// An S1 that expired while the receiver's chain was stale: the receiver
/// refreshes its tip once (the claim lasts a minute) and holds the message
/// until its hold window is over, then refuses it; nothing is received.
TEST(RelayPayment, AnExpiredPaymentIsRefusedAfterOneTipRefresh) {
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    Side a(runtime), b(runtime);
    a.fund(Chain::get().take_coinbases(2));
    b.create();
    // The relay's own send format carries no TTL; another wallet's slate may.
    auto p = payment(100'000'000);
    p.time_to_live = 1;
    const auto file = a.folder.path / "expiring.slate";
    auto sent = a.run(wallet::send(*a.w, p, wallet::SlateTarget::export_to("file", file)));
    ASSERT_TRUE(sent) << sent.error().chain();
    Chain::get().mine(2);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    auto open = b.w->open_state().value();
    ASSERT_FALSE(*wallet::db_tasks::read_last_confirmed_height(*open->env)) << "B's chain is stale";
    wallet::inbox::InboxMessage m{"e1", "e1", a.address, text, true};
    const auto held = [](const wallet::inbox::HandlerResult& r) {
        return std::holds_alternative<wallet::inbox::Held>(r);
    };
    // First try: the tip is refreshed, but the wallet has not yet accepted a
    // chain past the cutoff, so the verdict waits.
    EXPECT_TRUE(held(b.run(wallet::inbox::handle_message(*b.w, m, 1))));
    auto claimed_again = wallet::db_tasks::claim_tip_refresh(*open->env);
    ASSERT_TRUE(claimed_again);
    EXPECT_FALSE(*claimed_again) << "the refresh holds its claim for a minute";
    EXPECT_TRUE(held(b.run(wallet::inbox::handle_message(*b.w, m, 2))));
    // Once its hold window is over it is refused; nothing was received.
    auto r = b.run(wallet::inbox::handle_message(*b.w, m, 3));
    ASSERT_TRUE(std::holds_alternative<wallet::inbox::Rejected>(r));
    EXPECT_TRUE(std::get<wallet::inbox::Rejected>(r).reason.starts_with("slate was not received: slate expired"))
        << std::get<wallet::inbox::Rejected>(r).reason;
    EXPECT_TRUE(b.transactions().empty());
}

/// How the inbox takes I1 messages: parked once, a repeat settles as
/// already settled, the slate id from another sender is refused, a sender
/// that is no relay address is refused, the eleventh invoice of one sender
/// is dropped over the parking cap, and this wallet's own invoice coming
/// back unchanged is an invoice returned unpaid, whose payer takes no
/// invoices (and still runs this wallet).
TEST(RelayInvoice, TheInboxParksAnInvoiceOnceAndWithinItsCaps) {
    using wallet::inbox::Rejected;
    using wallet::inbox::Settled;
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    Side a(runtime), b(runtime), c(runtime);
    a.create();
    b.create();
    c.create();
    std::vector<wallet::IssuedInvoice> issued;
    for (int i = 0; i < 11; ++i) {
        auto r = b.run(wallet::issue_invoice(*b.w, invoice_to(a, 100'000'000 + i)));
        ASSERT_TRUE(r) << r.error().message();
        issued.push_back(std::move(*r));
    }
    auto handle = [&](Side& side, const wallet::IssuedInvoice& inv, std::string sender, std::string id) {
        wallet::inbox::InboxMessage m{id, id, std::move(sender), std::string(*transport::payload_text(inv.slate)),
                                      true};
        return side.run(wallet::inbox::handle_message(*side.w, m, 1));
    };
    auto outcome = [](const wallet::inbox::HandlerResult& r) -> int {
        if (auto* s = std::get_if<Settled>(&r)) return s->outcome;
        return std::holds_alternative<Rejected>(r) ? 3 : -1;
    };
    EXPECT_EQ(outcome(handle(a, issued[0], b.address, "m0")), 0);
    EXPECT_EQ(outcome(handle(a, issued[0], b.address, "m0")), 2) << "a repeat parks nothing twice";
    EXPECT_EQ(outcome(handle(a, issued[0], c.address, "x0")), 3) << "another sender cannot take the slate id";
    EXPECT_EQ(outcome(handle(a, issued[1], "not an address", "x1")), 3);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(outcome(handle(a, issued[i], b.address, "m" + std::to_string(i))), 0) << i;
    auto over = handle(a, issued[10], b.address, "m10");
    ASSERT_TRUE(std::holds_alternative<Rejected>(over));
    EXPECT_EQ(std::get<Rejected>(over).reason, "invoice dropped over the parking cap");
    EXPECT_EQ(a.parked().size(), 10u);
    EXPECT_EQ(outcome(handle(c, issued[10], b.address, "c10")), 0) << "another payer's caps are its own";

    // B learned earlier that A runs this wallet; then its own invoice comes back.
    auto open = b.w->open_state().value();
    const auto a_key = transport::address::format_address(
        transport::address::parse_address(a.address, transport::RelayNetwork::Zevadev).value());
    ASSERT_TRUE(wallet::db_tasks::record_peer_support(*open->env, a_key));
    EXPECT_EQ(outcome(handle(b, issued[3], a.address, "r3")), 4);
    auto bounced = b.wait_event(wallet::WalletEventKind::InvoiceBounced, 5s);
    ASSERT_TRUE(bounced);
    EXPECT_EQ(bounced->tx_id, issued[3].tx_id);
    auto facts = wallet::read_transaction(*open->env->store,
                                          [&](store::StoreTx& s) { return store::extra::peer_capability(s, a_key); });
    ASSERT_TRUE(facts && *facts);
    EXPECT_EQ((*facts)->support, store::extra::kSupportKorvoNoInvoices) << "both facts of the payer are kept";
    // The same slate id from someone else is no returned invoice.
    EXPECT_EQ(outcome(handle(b, issued[4], c.address, "r4")), 3);
}

/// Changes the payer's partial signature of an answer's JSON text in its
/// last hex digit: still a well-formed slate, no longer a signature that
/// verifies.
void spoil_signatures(nlohmann::ordered_json& j) {
    if (j.is_array()) {
        for (auto& e : j) spoil_signatures(e);
        return;
    }
    if (!j.is_object()) return;
    for (auto& [key, value] : j.items()) {
        if ((key == "part" || key == "part_sig") && value.is_string() && !value.get<std::string>().empty()) {
            auto text = value.get<std::string>();
            char& last = text.back();
            last = last == '0' ? '1' : '0';
            value = text;
        } else {
            spoil_signatures(value);
        }
    }
}

/// B withdraws an invoice A has just paid, before A's answer comes in; B
/// does not know yet that A runs this wallet, so no notice goes out then.
/// The answer (marked, so it proves A) earns A the one withdrawn notice,
/// but only the genuine answer: one whose payer signature was changed is
/// refused the same way and leaves the notice owed.
TEST(RelayInvoice, OnlyTheGenuineLateAnswerToAWithdrawnInvoiceGetsTheNotice) {
    using wallet::WalletEventKind;
    using wallet::inbox::Rejected;
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    Side a(runtime), b(runtime);
    a.fund(Chain::get().take_coinbases(2));
    b.create();
    a.listen();
    constexpr std::uint64_t amount = 250'000'000;
    auto issued = b.run(wallet::issue_invoice(*b.w, invoice_to(a, amount)));
    ASSERT_TRUE(issued) << issued.error().message();
    ASSERT_TRUE(a.wait_event(WalletEventKind::InvoiceReceived));
    auto paid = a.run(wallet::murabox_invoice::pay_parked_invoice(*a.w, issued->slate_id, amount, payment(0)));
    ASSERT_TRUE(paid) << paid.error().message();
    ASSERT_TRUE(b.run(wallet::cancel::cancel(*b.w, issued->tx_id)));
    const auto answered = [&] {
        auto m = wallet::read_transaction(*b.w->open_state().value()->env->store,
                                          [&](store::StoreTx& s) { return s.get_tx_marks(issued->tx_id); });
        EXPECT_TRUE(m);
        return m && m->withdrawn_answered;
    };
    ASSERT_FALSE(answered()) << "B knew nothing of A when it cancelled";

    const std::string genuine(*transport::payload_text(paid->answer));
    auto j = nlohmann::ordered_json::parse(genuine);
    spoil_signatures(j);
    const std::string forged = j.dump();
    ASSERT_NE(forged, genuine);
    const auto handle = [&](const std::string& text, std::string id) {
        wallet::inbox::InboxMessage m{id, id, a.address, text, true};
        return b.run(wallet::inbox::handle_message(*b.w, m, 1));
    };
    const auto refused_as_cancelled = [&](const wallet::inbox::HandlerResult& r) {
        auto* rej = std::get_if<Rejected>(&r);
        EXPECT_NE(rej, nullptr);
        return rej && rej->reason.find("is cancelled and cannot be finalized") != std::string::npos;
    };
    EXPECT_TRUE(refused_as_cancelled(handle(forged, "forged")));
    EXPECT_FALSE(answered()) << "a forged answer used up the withdrawn notice";
    EXPECT_TRUE(refused_as_cancelled(handle(genuine, "genuine")));
    EXPECT_TRUE(answered());
    auto told = a.wait_event(WalletEventKind::InvoiceWithdrawn);
    ASSERT_TRUE(told) << "the payer got no withdrawn notice";
    EXPECT_EQ(told->tx_id, paid->tx_id);
}

TEST(RelayPostAnswer, APostTheRelayKeptButAnsweredWithAnErrorIsSentNotUndelivered) {
    // The relay keeps A's slate and answers the post with an unnamed Error:
    // the payment reached B's mailbox, so A tells no certain failure, and B
    // answers it as any other.
    pay_and_confirm([] { relay().fault("clear"); }, [] { relay().fault("error-after-keep"); }, 1'150'000'000);
    relay().fault("clear");
}

TEST(RelayPostAnswer, AnInvoicePaidThroughARelayThatKeptTheAnswerButSaidErrorIsPaidNotUndelivered) {
    // The same answer to the payer's post of a parked invoice's payment: the
    // issuer may hold it, so the payment is no certain failure either.
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    Side a(runtime), b(runtime);
    a.fund(Chain::get().take_coinbases(2));
    b.create();
    a.listen();
    constexpr std::uint64_t amount = 260'000'000;
    auto issued = b.run(wallet::issue_invoice(*b.w, invoice_to(a, amount)));
    ASSERT_TRUE(issued) << issued.error().message();
    ASSERT_TRUE(a.wait_event(wallet::WalletEventKind::InvoiceReceived));
    relay().fault("error-after-keep");
    auto paid = a.run(wallet::murabox_invoice::pay_parked_invoice(*a.w, issued->slate_id, amount, payment(0)));
    relay().fault("clear");
    ASSERT_TRUE(paid) << paid.error().message();
    EXPECT_EQ(a.parked().at(0).status, store::PendingInvoiceStatus::Paid);
}

}  // namespace
