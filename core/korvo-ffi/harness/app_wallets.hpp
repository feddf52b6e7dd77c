#pragma once
// The application's side of a wallet, for every program that drives the
// core library as the application does: the library loaded with dlopen and
// checked, the native interface registered, in-memory secret stores answered
// through the callback port, and the usual wallet steps (handles, stores,
// configuration, creation, streams, scan and refresh, summary) as bridge
// calls by function id. The node stand-in pays its coinbases to kPhrase.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_side.hpp"
#ifdef MURA_PROGRAM
#include "mura_process.hpp"
#endif

namespace harness {

namespace fs = std::filesystem;

// A valid 12-word phrase; coinbase outputs of the stand-in's chain mature after 30 blocks.
inline const std::string kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

#ifdef MURA_PROGRAM
/// The node stand-in on a free loopback port, mining on demand to kPhrase;
/// in a folder of its own, or in the one given.
class Node {
  public:
    Node() {
        own_.emplace();
        start(own_->path);
    }
    explicit Node(const fs::path& dir) { start(dir); }
    int port() const { return port_; }
    std::string url() const { return proc_->url(); }
    std::string stderr_text() const { return proc_->stderr_text(); }
    /// How many transactions were pushed to it so far, taken or refused.
    std::size_t pushes() const {
        const auto log = proc_->stdout_text() + proc_->stderr_text();
        std::size_t n = 0;
        for (const std::string_view line : {"transaction accepted into the pool", "transaction refused"})
            for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
    /// Mines n blocks; true when the node answered Ok.
    bool mine(int n) const {
        const auto r = mura_test::owner_call(*proc_, "mine_blocks", {n});
        return r.contains("result") && r["result"].contains("Ok");
    }

  private:
    void start(const fs::path& dir) {
        mura_test::NodeOptions o;
        o.phrase = kPhrase;
        mura_test::write_config(dir, o);
        proc_.emplace(dir, o.chain_flag);
        port_ = proc_->wait_listening(std::chrono::seconds(60));
    }
    std::optional<mura_test::TempDir> own_;  // destroyed after the node stopped
    std::optional<mura_test::MuraProcess> proc_;
    int port_{0};
};
#endif

/// In-memory secret stores answered through the callbacks; the handle of a
/// callback is (store number << 2) | operation (0 read, 1 write, 2 delete).
struct SecretStores {
    std::mutex mu;
    std::map<std::uintptr_t, std::map<std::string, std::string>> items;
    std::set<std::uintptr_t> silent;  // stores whose callbacks never answer

    static SecretStores& get() {
        static SecretStores s;
        return s;
    }
};

/// The library as one program holds it, and the wallet steps every test uses.
class AppWallets {
  public:
    static inline Library* lib = nullptr;
    static inline std::uint64_t runtime = 0;
    static inline std::atomic<int> deleted_handles{0};

    /// Loads the library once: checks its content hash, registers the
    /// posting function and version 2 of the native interface, answers the
    /// secret-store callbacks, runs init_app and makes one runtime.
    static void load() {
        if (lib) return;
        lib = new Library(KORVO_FFI_LIB);
        ASSERT_EQ(lib->content_hash(), b::content_hash());
        lib->store_post_message(&Runtime::post);
        KorvoNativeApi v2{KORVO_NATIVE_API_MAJOR, 0, native_entries()};
        ASSERT_EQ(lib->init_native_api(&v2), 0);
        (void)lib->create_shutdown_callback();
        Runtime::get().answer = &answer_callback;
        ASSERT_EQ(call_port(*lib, b::calls::init_app::id, {}).tag, KORVO_TAG_SUCCESS);
        auto rt = call_sync(*lib, b::calls::KorvoRuntime_new::id, encode_args(b::LogLevel::debug));
        ASSERT_EQ(rt.tag, KORVO_TAG_SUCCESS);
        runtime = rt.value<b::NewRuntime>().id;
    }

    /// The native interface's entries; persistent handles are the objects themselves.
    static const KorvoNativeApiEntry* native_entries() {
        static const KorvoNativeApiEntry entries[] = {
            {KORVO_API_POST_MESSAGE, reinterpret_cast<void (*)(void)>(&Runtime::post)},
            {KORVO_API_NEW_PERSISTENT_HANDLE, reinterpret_cast<void (*)(void)>(&new_persistent)},
            {KORVO_API_HANDLE_FROM_PERSISTENT, reinterpret_cast<void (*)(void)>(&from_persistent)},
            {KORVO_API_DELETE_PERSISTENT_HANDLE, reinterpret_cast<void (*)(void)>(&delete_persistent)},
            {KORVO_API_CURRENT_CONTEXT, reinterpret_cast<void (*)(void)>(&current_context)},
            {nullptr, nullptr}};
        return entries;
    }

    static b::RuntimeH borrow_runtime() {
        lib->raise_runtime(reinterpret_cast<const void*>(runtime));
        return {runtime};
    }
    static b::WalletH borrow_wallet(std::uint64_t id) {
        lib->raise_wallet(reinterpret_cast<const void*>(id));
        return {id};
    }
    static b::StoreH borrow_store(std::uint64_t id) {
        lib->raise_store(reinterpret_cast<const void*>(id));
        return {id};
    }

    /// A new secret store object whose three callbacks answer from store number `n`.
    static std::uint64_t new_store(std::uintptr_t n) {
        auto cb = [&](std::uintptr_t op) {
            return b::AppObject{reinterpret_cast<std::int64_t>(
                lib->app_handle_encode(reinterpret_cast<KorvoAppHandle>((n << 2) | op), Runtime::kCallbackPort))};
        };
        auto r = call_sync(*lib, b::calls::AppSecretStore_new::id, encode_args(cb(0), cb(1), cb(2)));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS);
        return r.value<b::NewStore>().id;
    }

    /// A test-network wallet in `dir` on the node at `node_url`, no relay.
    static b::WalletConfig config(const fs::path& dir, const std::string& node_url) {
        b::WalletConfig c;
        c.data_dir = dir.string();
        c.chain = b::Chain::zevadev;
        c.node_url = node_url;
        c.net = usual_tuning();
        return c;
    }

    /// A created wallet's handle, 0 when the creation failed.
    static std::uint64_t create(const b::WalletConfig& cfg, std::uintptr_t store, b::Opt<b::Text> phrase,
                                const std::string& password) {
        auto r =
            call_port(*lib, b::calls::DodiVoviru_create::id,
                      encode_args(borrow_runtime(), cfg, borrow_store(new_store(store)), std::move(phrase), password));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << text_of(r);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::NewWallet>().id : 0;
    }

    /// Every item of a stream up to its end, as replies.
    static std::vector<Reply> drain(std::int64_t port, std::chrono::seconds limit = std::chrono::seconds(300)) {
        std::vector<Reply> out;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto m = Runtime::get().next(
                port, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
            if (!m) break;
            auto r = split(*m);
            if (r.tag == KORVO_TAG_CLOSE_STREAM) break;
            out.push_back(std::move(r));
        }
        return out;
    }

    /// A restore scan from the start, then a refresh; true when every item of both streams succeeded.
    static bool scan_and_refresh(std::uint64_t w) {
        const auto scan = Runtime::get().open_port();
        if (call_port(*lib, b::calls::DodiVoviru_scan::id,
                      encode_args(borrow_wallet(w), b::Opt<b::u64>{}, false, b::Sink<b::ScanProgress>{scan}))
                .tag != KORVO_TAG_SUCCESS)
            return false;
        bool ok = true;
        for (const auto& r : drain(scan)) ok = ok && r.tag == KORVO_TAG_SUCCESS;
        return refresh(w) && ok;
    }
    static bool refresh(std::uint64_t w) {
        const auto port = Runtime::get().open_port();
        if (call_port(*lib, b::calls::DodiVoviru_refresh::id,
                      encode_args(borrow_wallet(w), b::Sink<b::RefreshProgress>{port}))
                .tag != KORVO_TAG_SUCCESS)
            return false;
        bool ok = true;
        for (const auto& r : drain(port)) ok = ok && r.tag == KORVO_TAG_SUCCESS;
        return ok;
    }
    static b::WalletSummary summary(std::uint64_t w) {
        auto r = call_port(*lib, b::calls::DodiVoviru_summary::id, encode_args(borrow_wallet(w), false));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << text_of(r);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::WalletSummary>() : b::WalletSummary{};
    }
    static b::TransactionDetails transaction(std::uint64_t w, b::u32 id) {
        auto r = call_port(*lib, b::calls::DodiVoviru_transaction::id, encode_args(borrow_wallet(w), id));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << text_of(r);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::TransactionDetails>() : b::TransactionDetails{};
    }
    /// The message of an error or panic reply, empty for any other.
    static std::string text_of(const Reply& r) {
        if (r.tag == KORVO_TAG_ERROR) return r.error().message;
        if (r.tag == KORVO_TAG_PANIC) return r.panic();
        return {};
    }

  private:
    static KorvoPersistentHandle new_persistent(KorvoAppHandle h) { return h; }
    static KorvoAppHandle from_persistent(KorvoPersistentHandle h) { return h; }
    static void delete_persistent(KorvoPersistentHandle) { deleted_handles.fetch_add(1); }
    static void* current_context() {
        static thread_local int marker = 0;
        return &marker;
    }

    static void answer_callback(const Runtime::OwnedList& m) {
        if (m.kind == 0) {  // a handle the core let go of on another thread
            lib->app_handle_drop(reinterpret_cast<const void*>(m.address));
            return;
        }
        const auto tag =
            reinterpret_cast<std::uintptr_t>(lib->app_handle_decode(reinterpret_cast<const void*>(m.address)));
        const auto store = tag >> 2, op = tag & 3;
        b::SecretReply reply{true, std::nullopt};
        {
            auto& stores = SecretStores::get();
            std::lock_guard lk(stores.mu);
            if (stores.silent.contains(store)) return;
            auto& items = stores.items[store];
            if (op == 0) {
                if (auto it = items.find(m.inputs.at(0)); it != items.end()) reply.value = it->second;
            } else if (op == 1) {
                items[m.inputs.at(0)] = m.inputs.at(1);
            } else {
                items.erase(m.inputs.at(0));
            }
        }
        b::Writer w;
        w.byte(KORVO_TAG_SUCCESS);
        b::encode(w, reply);
        auto out = w.take();
        lib->deliver_callback_output(m.call, core_buffer(*lib, out), static_cast<std::int32_t>(out.size()),
                                     static_cast<std::int32_t>(out.size()));
    }
};

}  // namespace harness
