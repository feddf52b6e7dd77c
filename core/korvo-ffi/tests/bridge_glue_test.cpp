// The bridge glue in process: the guard of every mode, secret-store
// invocations, handle tables and the kinds of store failures.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "api/runtime_object.hpp"
#include "glue/dispatch.hpp"
#include "glue/dispatch_calls.hpp"
#include "glue/objects.hpp"
#include "korvo/bridge/calls.hpp"
#include "korvo/ffi/bridge_decode.hpp"
#include "own_process.hpp"

using namespace korvo;
using namespace korvo::ffi;
namespace b = korvo::bridge;
namespace fs = std::filesystem;

namespace {

/// Ports of this process: replies queue up; invocations go to `on_invoke`.
struct Ports {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::int64_t, std::deque<std::vector<std::uint8_t>>> queues;
    std::function<void(std::int32_t call, std::vector<std::string> inputs, std::size_t elements)> on_invoke;
    /// Runs as a reply is posted, on the thread that posts it.
    std::function<void()> on_reply;

    static Ports& get() {
        static Ports p;
        return p;
    }
    static bool post(std::int64_t port, KorvoMessage* m) {
        auto& self = get();
        if (m->kind == KORVO_MSG_LIST) {
            const auto& l = m->value.as_list;
            std::vector<std::string> inputs;
            for (std::intptr_t i = 3; i < l.length; ++i) inputs.emplace_back(l.values[i]->value.as_string);
            if (l.values[0]->value.as_int32 == 1) {
                // The invocation's reference to the callback object is consumed here.
                glue::release_app_object(reinterpret_cast<glue::AppObjectBox*>(l.values[1]->value.as_int64));
                if (self.on_invoke)
                    self.on_invoke(l.values[2]->value.as_int32, inputs, static_cast<std::size_t>(l.length));
            }
            return true;
        }
        if (self.on_reply) self.on_reply();
        std::vector<std::uint8_t> bytes;
        if (m->kind == KORVO_MSG_EXTERNAL_TYPED_DATA) {
            const auto& e = m->value.as_external_typed_data;
            bytes.assign(e.data, e.data + e.length);
            e.release(nullptr, e.context);
        }
        std::lock_guard lk(self.mu);
        self.queues[port].push_back(std::move(bytes));
        self.cv.notify_all();
        return true;
    }
    std::vector<std::uint8_t> next(std::int64_t port) {
        std::unique_lock lk(mu);
        cv.wait_for(lk, std::chrono::seconds(30), [&] { return !queues[port].empty(); });
        if (queues[port].empty()) return {};
        auto m = std::move(queues[port].front());
        queues[port].pop_front();
        return m;
    }
};

std::atomic<std::int64_t> g_next_port{100};

template <typename... A>
std::uint8_t* args_buffer(std::int32_t& len, const A&... a) {
    b::Writer w;
    (b::encode(w, a), ...);
    auto bytes = w.take();
    len = static_cast<std::int32_t>(bytes.size());
    auto* p = glue::vec_new(len);
    std::copy(bytes.begin(), bytes.end(), p);
    return p;
}

template <typename... A>
std::vector<std::uint8_t> port_call(std::int32_t id, const A&... a) {
    const auto port = g_next_port.fetch_add(1);
    std::int32_t len = 0;
    auto* buf = args_buffer(len, a...);
    glue::dispatch_primary(id, port, buf, len, len);
    return Ports::get().next(port);
}

template <typename... A>
std::vector<std::uint8_t> sync_call(std::int32_t id, const A&... a) {
    std::int32_t len = 0;
    auto* buf = args_buffer(len, a...);
    auto r = glue::dispatch_sync(id, buf, len, len);
    std::vector<std::uint8_t> out(r.ptr, r.ptr + r.len);
    std::free(r.ptr);
    return out;
}

template <typename T>
T payload(const std::vector<std::uint8_t>& reply) {
    b::Reader r(reply.data() + 1, reply.size() - 1);
    T v = b::decode<T>(r);
    EXPECT_TRUE(r.finish(reply.size() - 1)) << r.error();
    return v;
}

struct Dir {
    fs::path path;
    Dir() {
        std::string t = (fs::temp_directory_path() / "korvo-glue-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
    }
    ~Dir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

class Glue : public ::testing::Test {
  protected:
    static inline std::uint64_t runtime = 0;
    static inline Dir* ring_dir = nullptr;

    static void SetUpTestSuite() {
        glue::store_post_message(&Ports::post);
        auto rt = sync_call(b::calls::KorvoRuntime_new::id, b::LogLevel::trace);
        ASSERT_EQ(rt[0], KORVO_TAG_SUCCESS);
        runtime = payload<b::NewRuntime>(rt).id;
        ring_dir = new Dir;
        glue::table<b::KorvoRuntimeObject>().raise(runtime);
        auto ring = port_call(b::calls::KorvoRuntime_open_log_ring::id, b::RuntimeH{runtime}, ring_dir->path.string(),
                              b::u64{1 << 20});
        ASSERT_EQ(ring, std::vector<std::uint8_t>{KORVO_TAG_SUCCESS});
    }
    static b::RuntimeH rt() {
        glue::table<b::KorvoRuntimeObject>().raise(runtime);
        return {runtime};
    }
    static std::string ring_text() {
        std::ifstream in(ring_dir->path / "korvo.0.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    static b::AppObject callback(std::uintptr_t tag) {
        return {reinterpret_cast<std::int64_t>(glue::app_handle_encode(reinterpret_cast<KorvoAppHandle>(tag), 7))};
    }
};

}  // namespace

TEST_F(Glue, APanicInsideABodyAnswersKindPanicAndLogsOnce) {
    struct Case {
        std::string operation;
        std::function<std::vector<std::uint8_t>()> call;
    };
    const std::vector<Case> cases = {
        // Task runtime, thread pool and the calling thread.
        {"wallet_exists",
         [&] {
             auto store = payload<b::NewStore>(
                 sync_call(b::calls::AppSecretStore_new::id, callback(1), callback(2), callback(3)));
             glue::table<b::AppSecretStoreObject>().raise(store.id);
             return port_call(b::calls::wallet_exists::id, rt(), b::StoreH{store.id});
         }},
        {"export_support_bundle", [&] { return port_call(b::calls::KorvoRuntime_export_support_bundle::id, rt()); }},
        {"runtime", [&] { return sync_call(b::calls::KorvoRuntime_new::id, b::LogLevel::info); }},
    };
    for (const auto& c : cases) {
        // The field `operation` is not one the ring shows in clear.
        const auto before = count(ring_text(), "operation panicked operation=[redacted]\n");
        glue::testing::force_panic(c.operation);
        ::testing::internal::CaptureStderr();
        const auto reply = c.call();
        const auto printed = ::testing::internal::GetCapturedStderr();
        // One line with the panic's place, never its message.
        EXPECT_TRUE(std::regex_match(printed, std::regex(R"(korvo panicked at dispatch_calls\.hpp:\d+:\d+\n)")))
            << printed;
        ASSERT_FALSE(reply.empty()) << c.operation;
        ASSERT_EQ(reply[0], KORVO_TAG_ERROR) << c.operation;
        const auto e = payload<b::WalletError>(reply);
        EXPECT_EQ(e.kind, b::WalletErrorKind::panic);
        EXPECT_EQ(e.code, 21u);
        EXPECT_EQ(e.message, c.operation + " failed inside korvo");
        // The runtime call runs on no runtime's thread: its record goes nowhere.
        if (c.operation != "runtime") {
            EXPECT_EQ(count(ring_text(), "operation panicked operation=[redacted]\n"), before + 1) << c.operation;
        }
    }
}

// The place a panic prints: a package cache's path from the package on,
// any other path by its last component, a bare name as it is.
TEST(PanicLine, NamesTheSourceFileShortly) {
    const std::pair<std::string_view, std::string> cases[] = {
        {"/home/u/.cargo/registry/src/index-1a2b/pkg-1.0/src/lib.rs", "pkg-1.0/src/lib.rs"},
        {"C:\\cache\\git\\checkouts\\repo-9f\\abc\\src\\x.rs", "abc/src/x.rs"},
        {"/work/core/korvo-ffi/src/api/wallet_bodies.cpp", "wallet_bodies.cpp"},
        {"dir\\file.cpp", "file.cpp"},
        {"alone.cpp", "alone.cpp"},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(boundary::panic_location_line(path, 12, 7), "korvo panicked at " + shown + ":12:7\n") << path;
}

// A call has let go of what it held by the time its reply is posted: the
// application may end the process as soon as it has the reply, and a runtime
// or wallet let go of after it would be freed on a call thread while the exit
// handlers free what it uses.
TEST_F(Glue, ACallHoldsNothingOnceItsReplyIsPosted) {
    const auto held = glue::table<b::KorvoRuntimeObject>().lookup(runtime);
    ASSERT_TRUE(held);
    // Each case starts its call on the given port.
    struct Case {
        std::string what;
        std::function<void(std::int64_t)> start;
    };
    auto start = [](std::int64_t port, std::int32_t id, const auto&... a) {
        std::int32_t len = 0;
        auto* buf = args_buffer(len, a...);
        glue::dispatch_primary(id, port, buf, len, len);
    };
    const std::vector<Case> cases = {
        {"thread pool",
         [&](std::int64_t port) { start(port, b::calls::KorvoRuntime_export_support_bundle::id, rt()); }},
        {"task runtime",
         [&](std::int64_t port) {
             auto store = payload<b::NewStore>(
                 sync_call(b::calls::AppSecretStore_new::id, callback(1), callback(2), callback(3)));
             glue::table<b::AppSecretStoreObject>().raise(store.id);
             glue::testing::force_panic("wallet_exists");
             start(port, b::calls::wallet_exists::id, rt(), b::StoreH{store.id});
         }},
    };
    for (const auto& c : cases) {
        const long before = held.use_count();
        std::atomic<long> at_reply{-1};
        // Counted once the starting thread is out of the dispatch: what it
        // held until then was the caller's, not the call's.
        std::promise<void> out;
        auto started = out.get_future().share();
        Ports::get().on_reply = [&, started] {
            started.wait();
            at_reply = held.use_count();
        };
        const auto port = g_next_port.fetch_add(1);
        c.start(port);
        out.set_value();
        const auto reply = Ports::get().next(port);
        Ports::get().on_reply = nullptr;
        ASSERT_FALSE(reply.empty()) << c.what;
        EXPECT_EQ(at_reply.load(), before) << c.what << ": the call still held the runtime when it replied";
    }
}

TEST_F(Glue, ACallWithoutAnErrorChannelAnswersItsFallback) {
    const auto before = count(ring_text(), "operation panicked");
    glue::testing::force_panic("log_message");
    const auto reply =
        sync_call(b::calls::KorvoRuntime_log_message::id, rt(), b::LogLevel::info, std::string("t"), std::string("m"));
    EXPECT_EQ(reply, std::vector<std::uint8_t>{KORVO_TAG_SUCCESS});
    EXPECT_EQ(count(ring_text(), "operation panicked"), before + 1);
}

// A phrase argument goes from the wire into a secret: the call reads it as
// the text it was (typed with capitals, tabs and runs of spaces), and a
// buffer that is no text fails as any text argument does.
TEST_F(Glue, SecretArgumentsArriveAsTheTextsTheyWere) {
    std::string typed = "  ";
    for (int i = 0; i < 11; ++i) typed += i % 2 ? "abandon \t " : "ABANDON  ";
    typed += "About\r\n";
    const struct {
        std::string phrase;
        bool valid;
    } cases[] = {{typed, true}, {"abandon about", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        const auto reply = sync_call(b::calls::validate_mnemonic::id, c.phrase);
        ASSERT_EQ(reply.at(0), KORVO_TAG_SUCCESS);
        EXPECT_EQ(payload<bool>(reply), c.valid);
    }

    b::Writer not_text;
    not_text.le<std::int32_t>(2);
    not_text.byte(0xC3);
    not_text.byte(0x28);
    const auto bad = not_text.take();
    EXPECT_EQ(decode_call_arguments(b::calls::validate_mnemonic::id, bad.data(), bad.size()),
              "text is not well-formed UTF-8");
    const auto short_text = b::to_bytes(std::string("abandon"));
    EXPECT_EQ(decode_call_arguments(b::calls::validate_mnemonic::id, short_text.data(), short_text.size() - 1),
              "count 7 for text exceeds the 6 bytes left");
    // Both kinds of argument of one call, in wire order: the chain after the phrase.
    b::Writer both;
    b::encode(both, typed);
    b::encode(both, b::Chain::mainnet);
    const auto args = both.take();
    EXPECT_EQ(decode_call_arguments(b::calls::wallet_fingerprint::id, args.data(), args.size()), "");
}

TEST_F(Glue, LogRingLimitsAndTheApplicationsLines) {
    struct Case {
        b::u64 limit;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{{4095, "log ring limit of 4095 bytes is below the minimum of 4096 bytes"},
                                           {16777217, "log ring limit is above 16777216 bytes"}}) {
        Dir d;
        auto reply = port_call(b::calls::KorvoRuntime_open_log_ring::id, rt(), d.path.string(), c.limit);
        ASSERT_EQ(reply[0], KORVO_TAG_ERROR);
        EXPECT_EQ(payload<b::WalletError>(reply).message, c.error);
        EXPECT_EQ(payload<b::WalletError>(reply).kind, b::WalletErrorKind::invalidArgument);
    }
    EXPECT_EQ(api::filter_tag("Send-Screen/1"), "SendScreen1");
    EXPECT_EQ(api::filter_tag(std::string(40, 'a')), std::string(32, 'a'));
    std::string msg(1023, 'm');
    msg += "\xc3\xa4";  // 1,025 bytes, the last character two bytes long
    EXPECT_EQ(api::cut_utf8(msg, 1024).size(), 1023u);
}

TEST_F(Glue, SecretStoreInvocations) {
    auto store =
        payload<b::NewStore>(sync_call(b::calls::AppSecretStore_new::id, callback(1), callback(2), callback(3)));
    auto obj = glue::table<b::AppSecretStoreObject>().lookup(store.id);
    ASSERT_TRUE(obj);
    std::mutex mu;
    std::vector<std::pair<std::int32_t, std::vector<std::string>>> seen;
    std::size_t elements = 0;
    Ports::get().on_invoke = [&](std::int32_t call, std::vector<std::string> inputs, std::size_t n) {
        std::lock_guard lk(mu);
        seen.emplace_back(call, std::move(inputs));
        elements = n;
    };
    auto answer = [](std::int32_t call, b::SecretReply reply) {
        b::Writer w;
        w.byte(KORVO_TAG_SUCCESS);
        b::encode(w, reply);
        glue::deliver_callback_output(call, w.take());
    };
    auto wait_for = [&](std::size_t n) {
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lk(mu);
                if (seen.size() >= n) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    // Two reads answered in the opposite order get their own values.
    std::optional<std::string> first, second;
    std::thread t1([&] { first = *secret_store::read(*obj, "one"); });
    wait_for(1);
    std::thread t2([&] { second = *secret_store::read(*obj, "two"); });
    wait_for(2);
    answer(seen[1].first, {true, std::string("value-two")});
    answer(seen[0].first, {true, std::string("value-one")});
    t1.join();
    t2.join();
    EXPECT_EQ(seen[0].second, std::vector<std::string>{"one"});
    EXPECT_EQ(first, "value-one");
    EXPECT_EQ(second, "value-two");

    // A write holds five elements; a refusal is the store's failure.
    std::expected<void, bridge::WalletError> wrote;
    std::thread t3([&] { wrote = secret_store::write(*obj, "k", "v"); });
    wait_for(3);
    EXPECT_EQ(elements, 5u);
    EXPECT_EQ(seen[2].second, (std::vector<std::string>{"k", "v"}));
    answer(seen[2].first, {false, std::nullopt});
    t3.join();
    ASSERT_FALSE(wrote);
    EXPECT_EQ(wrote.error().kind, bridge::WalletErrorKind::secretStore);
    EXPECT_EQ(wrote.error().message, "app secret store failed");

    // An output for a call that is not pending changes nothing.
    glue::deliver_callback_output(99999, {KORVO_TAG_SUCCESS, 1, 0});
    EXPECT_EQ(glue::pending_invocations(), 0u);

    // A callback that never answers fails with the store's kind once the limit has passed.
    api::set_secret_store_time_limit(std::chrono::milliseconds(100));
    auto silent = secret_store::remove(*obj, "gone");
    api::set_secret_store_time_limit(std::chrono::seconds(30));
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().kind, bridge::WalletErrorKind::secretStore);
    EXPECT_EQ(glue::pending_invocations(), 0u);
    // Its late answer is dropped.
    answer(seen.back().first, {true, std::nullopt});
    Ports::get().on_invoke = nullptr;
}

// The application's callbacks answer every failure of its store as a reply
// with `ok` false; an output outside that framing is a fault of the bridge:
// the call that asked answers kind panic, with the panic's place on standard
// error, never the store's own failure.
TEST_F(Glue, ACallbackOutputOutsideItsFramingIsAPanicOfTheCall) {
    auto store =
        payload<b::NewStore>(sync_call(b::calls::AppSecretStore_new::id, callback(1), callback(2), callback(3)));
    b::Writer failed;
    failed.byte(KORVO_TAG_ERROR);
    b::encode(failed, std::string("the callback threw"));
    b::Writer trailing;
    trailing.byte(KORVO_TAG_SUCCESS);
    b::encode(trailing, b::SecretReply{true, std::nullopt});
    trailing.byte(0);
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"a failure tag", failed.take()},
        {"an unknown tag", {9}},
        {"an empty output", {}},
        {"a reply with a byte left over", trailing.take()},
    };
    for (const auto& [what, output] : cases) {
        SCOPED_TRACE(what);
        Ports::get().on_invoke = [&output](std::int32_t call, std::vector<std::string>, std::size_t) {
            glue::deliver_callback_output(call, output);
        };
        glue::table<b::AppSecretStoreObject>().raise(store.id);
        ::testing::internal::CaptureStderr();
        const auto reply = port_call(b::calls::wallet_exists::id, rt(), b::StoreH{store.id});
        const auto printed = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(reply.empty());
        ASSERT_EQ(reply[0], KORVO_TAG_ERROR);
        const auto e = payload<b::WalletError>(reply);
        EXPECT_EQ(e.kind, b::WalletErrorKind::panic) << e.message;
        EXPECT_EQ(e.message, "wallet_exists failed inside korvo");
        EXPECT_TRUE(std::regex_search(printed, std::regex(R"(korvo panicked at runtime_bodies\.cpp:\d+:\d+\n)")))
            << printed;
    }
    Ports::get().on_invoke = nullptr;
}

// The application shuts the core down on its UI thread while a bridge job
// waits for that thread's answer to a secret-store callback: the wait ends as
// the store's failure at once, the shutdown returns only once the job ended,
// and a callback asked afterwards fails without waiting for its limit.
TEST_F(Glue, TheShutdownEndsWaitingCallbacksAndReturnsOnceTheBridgesJobsEnded) {
    auto body = [this] {
        auto store =
            payload<b::NewStore>(sync_call(b::calls::AppSecretStore_new::id, callback(1), callback(2), callback(3)));
        auto obj = glue::table<b::AppSecretStoreObject>().lookup(store.id);
        ASSERT_TRUE(obj);
        std::promise<void> asked;
        Ports::get().on_invoke = [&](std::int32_t, std::vector<std::string>, std::size_t) { asked.set_value(); };
        api::set_secret_store_time_limit(std::chrono::hours(1));
        std::atomic<bool> ended{false};
        std::optional<bridge::WalletErrorKind> failure;
        boost::asio::post(glue::detail::handler().pool(), [&] {
            auto read = secret_store::read(*obj, "k");
            if (!read) failure = read.error().kind;
            ended = true;
        });
        asked.get_future().wait();
        glue::create_shutdown_callback()();
        Ports::get().on_invoke = nullptr;
        ASSERT_TRUE(ended) << "the shutdown returned while a bridge job still waited for the application";
        EXPECT_EQ(failure, bridge::WalletErrorKind::secretStore);
        auto late = secret_store::read(*obj, "k");
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error().kind, bridge::WalletErrorKind::secretStore);
    };
    // The shutdown ends the bridge for the rest of the process: the case runs
    // in a process of its own, so the program's other cases run after it.
    korvo::ffi::tests::in_own_process(body);
}

// A bridge job that does not end keeps the shutdown no longer than its limit:
// the application still exits, and the busy thread is held once it ends.
TEST_F(Glue, TheShutdownsHoldOfTheBridgeThreadsEndsAtItsLimit) {
    auto body = [] {
        std::promise<void> go;
        auto released = go.get_future().share();
        std::promise<void> started;
        auto ended = std::make_shared<std::atomic<bool>>(false);  // the job may end after this case
        boost::asio::post(glue::detail::handler().pool(), [&started, released, ended] {
            started.set_value();
            released.wait();
            *ended = true;
        });
        started.get_future().wait();
        EXPECT_FALSE(glue::detail::handler().park(std::chrono::milliseconds(50)))
            << "every bridge thread was held while one still ran a job";
        EXPECT_FALSE(*ended);
        go.set_value();
    };
    korvo::ffi::tests::in_own_process(body);
}

TEST(HandleTables, IdsWrapAndALiveIdIsNeverReplaced) {
    glue::HandleTable<int> t;
    t.set_next_id(glue::kLastObjectId);
    auto last = t.create(std::make_shared<int>(1));
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, glue::kLastObjectId);
    auto first = t.create(std::make_shared<int>(2));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 1u);
    t.set_next_id(1);
    auto clash = t.create(std::make_shared<int>(3));
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error(), "object id 1 is still in use");
    EXPECT_EQ(*t.lookup(1), 2);
    // Two borrows of one id work; the count comes back when both end.
    t.raise(1);
    t.raise(1);
    {
        glue::Borrowed<int> a(&t, 1, t.lookup(1)), b2(&t, 1, t.lookup(1));
        EXPECT_EQ(t.count(1), 3);
    }
    EXPECT_EQ(t.count(1), 1);
    t.lower(1);
    EXPECT_FALSE(t.lookup(1));
}

TEST(ErrorKinds, StoreFailuresGetTheirOwnKinds) {
    using K = store::StoreErrorKind;
    struct Case {
        store::StoreError e;
        bridge::WalletErrorKind kind;
    };
    auto of = [](K k) {
        store::StoreError e;
        e.kind = k;
        return e;
    };
    const std::vector<Case> cases = {
        {of(K::Damaged), bridge::WalletErrorKind::damagedDatabase},
        {of(K::DamagedSetAside), bridge::WalletErrorKind::damagedDatabase},
        {of(K::Poisoned), bridge::WalletErrorKind::io},
        {of(K::InvoiceCapReached), bridge::WalletErrorKind::invalidArgument},
        {of(K::ContactCapReached), bridge::WalletErrorKind::invalidArgument},
        {of(K::UnsupportedBackup), bridge::WalletErrorKind::unsupported},
        {of(K::BackupOfOtherNetwork), bridge::WalletErrorKind::foreignWallet},
        {store::StoreError::duplicate(store::RecordKind::Contact), bridge::WalletErrorKind::invalidArgument},
        {store::StoreError::missing(store::RecordKind::Contact), bridge::WalletErrorKind::contactNotFound},
        {store::StoreError::missing(store::RecordKind::PendingInvoice), bridge::WalletErrorKind::invoiceNotFound},
        {store::StoreError::missing(store::RecordKind::Transaction), bridge::WalletErrorKind::invalidArgument},
    };
    for (const auto& c : cases) {
        const auto e = boundary::from_wallet(wallet::errors::WalletError(c.e));
        EXPECT_EQ(e.kind, c.kind) << static_cast<int>(c.e.kind);
        EXPECT_EQ(e.code, bridge::wallet_error_code(c.kind));
    }
    EXPECT_EQ(boundary::from_wallet(wallet::errors::WalletError::locked()).kind, bridge::WalletErrorKind::locked);
}

// Every call of the table has a body: none answers that it is not built
// into this library. The test doubles' calls (Mock…) are the one exception:
// their objects are never made by this library.
TEST(CallBodies, EveryIdOfTheTableHasABody) {
    std::string missing;
    std::size_t calls = 0;
    b::for_each_call([&]<typename C>() {
        ++calls;
        if constexpr (!glue::HasBody<C>) {
            if (!C::name.starts_with("Mock"))
                missing += std::string(missing.empty() ? "" : ", ") + std::string(C::name);
        }
    });
    EXPECT_EQ(calls, static_cast<std::size_t>(b::kLastCallId));
    EXPECT_EQ(missing, "");
}
