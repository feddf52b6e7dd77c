#pragma once
// Wallets driven as the application drives them: the core library opened
// with dlopen, its secret stores answered through the callback port, and
// every step a bridge call by function id. The node stand-in pays its
// coinbases to kPhrase.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "app_side.hpp"
#include "mura_process.hpp"

namespace bridge_e2e {

using namespace harness;
namespace fs = std::filesystem;

// A valid 12-word phrase; coinbase outputs of this chain mature after 30 blocks.
inline const std::string kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

/// The node stand-in on a free loopback port.
class Node {
public:
    Node() {
        mura_test::NodeOptions o;
        o.phrase = kPhrase;
        mura_test::write_config(dir_.path, o);
        proc_.emplace(dir_.path, o.chain_flag);
        port_ = proc_->wait_listening(std::chrono::seconds(60));
    }
    int port() const { return port_; }
    std::string url() const { return proc_->url(); }
    bool mine(int n) const {
        const auto r = mura_test::owner_call(*proc_, "mine_blocks", {n});
        return r.contains("result") && r["result"].contains("Ok");
    }

private:
    mura_test::TempDir dir_;
    std::optional<mura_test::MuraProcess> proc_;
    int port_{0};
};

class BridgeWallets : public ::testing::Test {
protected:
    static inline Library* lib = nullptr;
    static inline std::uint64_t runtime = 0;
    static inline mura_test::TempDir* dirs = nullptr;

    static void SetUpTestSuite() {
        if (lib) return;
        lib = new Library(KORVO_FFI_LIB);
        dirs = new mura_test::TempDir;
        ASSERT_EQ(lib->content_hash(), b::kContentHash);
        lib->store_post_message(&Runtime::post);
        static const KorvoNativeApiEntry entries[] = {
            {KORVO_API_POST_MESSAGE, reinterpret_cast<void (*)(void)>(&Runtime::post)},
            {KORVO_API_NEW_PERSISTENT_HANDLE, reinterpret_cast<void (*)(void)>(&same_handle)},
            {KORVO_API_HANDLE_FROM_PERSISTENT, reinterpret_cast<void (*)(void)>(&same_handle)},
            {KORVO_API_DELETE_PERSISTENT_HANDLE, reinterpret_cast<void (*)(void)>(&drop_handle)},
            {KORVO_API_CURRENT_CONTEXT, reinterpret_cast<void (*)(void)>(&current_context)},
            {nullptr, nullptr}};
        KorvoNativeApi v2{2, 0, entries};
        ASSERT_EQ(lib->init_native_api(&v2), 0);
        (void)lib->create_shutdown_callback();
        Runtime::get().answer = &answer_callback;
        ASSERT_EQ(call_port(*lib, b::calls::init_app::id, {}).tag, KORVO_TAG_SUCCESS);
        auto rt = call_sync(*lib, b::calls::KorvoRuntime_new::id, encode_args(b::LogLevel::debug));
        ASSERT_EQ(rt.tag, KORVO_TAG_SUCCESS);
        runtime = rt.value<b::NewRuntime>().id;
    }

    static b::RuntimeH borrow_runtime() {
        lib->raise_runtime(reinterpret_cast<const void*>(runtime));
        return {runtime};
    }
    static b::WalletH wallet(std::uint64_t id) {
        lib->raise_wallet(reinterpret_cast<const void*>(id));
        return {id};
    }
    static b::StoreH borrow_store(std::uint64_t id) {
        lib->raise_store(reinterpret_cast<const void*>(id));
        return {id};
    }

    /// A new secret store object answered from the in-memory store number `n`.
    static std::uint64_t new_store(std::uintptr_t n) {
        auto cb = [&](std::uintptr_t op) {
            return b::AppObject{reinterpret_cast<std::int64_t>(
                lib->app_handle_encode(reinterpret_cast<KorvoAppHandle>((n << 2) | op), Runtime::kCallbackPort))};
        };
        auto r = call_sync(*lib, b::calls::AppSecretStore_new::id, encode_args(cb(0), cb(1), cb(2)));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS);
        return r.value<b::NewStore>().id;
    }

    static b::WalletConfig config(const fs::path& dir, const std::string& node_url) {
        b::WalletConfig c;
        c.data_dir = dir.string();
        c.chain = b::Chain::zevadev;
        c.node_url = node_url;
        c.net = usual_tuning();
        return c;
    }

    /// A created wallet's handle, 0 when the creation failed.
    static std::uint64_t create(const b::WalletConfig& cfg, std::uintptr_t store, b::Opt<b::Text> phrase) {
        auto r = call_port(*lib, b::calls::DodiVoviru_create::id,
                           encode_args(borrow_runtime(), cfg, borrow_store(new_store(store)), std::move(phrase),
                                       std::string("correct-horse-") + std::to_string(store)));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << (r.tag == KORVO_TAG_ERROR ? r.error().message : "");
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::NewWallet>().id : 0;
    }

    /// Every item of a stream up to its end, as replies.
    static std::vector<Reply> drain(std::int64_t port, std::chrono::seconds limit = std::chrono::seconds(300)) {
        std::vector<Reply> out;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            auto m = Runtime::get().next(port, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   end - std::chrono::steady_clock::now()));
            if (!m) break;
            auto r = split(*m);
            if (r.tag == KORVO_TAG_CLOSE_STREAM) break;
            out.push_back(std::move(r));
        }
        return out;
    }

    static bool scan_and_refresh(std::uint64_t w) {
        const auto scan = Runtime::get().open_port();
        if (call_port(*lib, b::calls::DodiVoviru_scan::id,
                      encode_args(wallet(w), b::Opt<b::u64>{}, false, b::Sink<b::ScanProgress>{scan}))
                .tag != KORVO_TAG_SUCCESS)
            return false;
        bool ok = true;
        for (const auto& r : drain(scan)) ok = ok && r.tag == KORVO_TAG_SUCCESS;
        return refresh(w) && ok;
    }
    static bool refresh(std::uint64_t w) {
        const auto port = Runtime::get().open_port();
        if (call_port(*lib, b::calls::DodiVoviru_refresh::id, encode_args(wallet(w), b::Sink<b::RefreshProgress>{port})).tag !=
            KORVO_TAG_SUCCESS)
            return false;
        bool ok = true;
        for (const auto& r : drain(port)) ok = ok && r.tag == KORVO_TAG_SUCCESS;
        return ok;
    }
    static b::WalletSummary summary(std::uint64_t w) {
        auto r = call_port(*lib, b::calls::DodiVoviru_summary::id, encode_args(wallet(w), false));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::WalletSummary>() : b::WalletSummary{};
    }
    static b::TransactionDetails transaction(std::uint64_t w, b::u32 id) {
        auto r = call_port(*lib, b::calls::DodiVoviru_transaction::id, encode_args(wallet(w), id));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::TransactionDetails>() : b::TransactionDetails{};
    }
    static std::string text_of(const Reply& r) {
        if (r.tag == KORVO_TAG_ERROR) return r.error().message;
        if (r.tag == KORVO_TAG_PANIC) return r.panic();
        return {};
    }

private:
    static KorvoPersistentHandle same_handle(KorvoPersistentHandle h) { return h; }
    static void drop_handle(KorvoPersistentHandle) {}
    static void* current_context() {
        static thread_local int marker = 0;
        return &marker;
    }

    struct Stores {
        std::mutex mu;
        std::map<std::uintptr_t, std::map<std::string, std::string>> items;
    };
    static Stores& stores() {
        static Stores s;
        return s;
    }
    static void answer_callback(const Runtime::OwnedList& m) {
        if (m.kind == 0) {
            lib->app_handle_drop(reinterpret_cast<const void*>(m.address));
            return;
        }
        const auto tag = reinterpret_cast<std::uintptr_t>(lib->app_handle_decode(reinterpret_cast<const void*>(m.address)));
        const auto store = tag >> 2, op = tag & 3;
        b::SecretReply reply{true, std::nullopt};
        {
            std::lock_guard lk(stores().mu);
            auto& items = stores().items[store];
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

}  // namespace bridge_e2e
