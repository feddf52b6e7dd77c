// The recovery phrase on its way through the bridge never stays behind in
// freed memory: revealed by a port call (the body, the reply's frame, the
// posted buffer and its release) and checked by the synchronous calls the
// application makes for every keystroke. The program's allocator looks into
// every block freed during the calls.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include <stdlib.h>

#include "api/bodies.hpp"
#include "freed_blocks.hpp"
#include "glue/dispatch.hpp"
#include "glue/post.hpp"
#include "korvo/bridge/secret_calls.hpp"
#include "tuning_values.hpp"
#include "wallet_fixture.hpp"

namespace korvo::ffi {
namespace {

namespace b = korvo::bridge;
namespace c = korvo::bridge::calls;
namespace fs = std::filesystem;
namespace freed = korvo::testing::freed;

/// Posted replies, held in the wiping type from the moment they arrive.
struct Replies {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::pair<std::int64_t, b::WipedBytes>> got;

    static Replies& get() {
        static Replies r;
        return r;
    }
    static bool post(std::int64_t port, KorvoMessage* m) {
        if (m->kind != KORVO_MSG_EXTERNAL_TYPED_DATA) return true;
        const auto& e = m->value.as_external_typed_data;
        b::WipedBytes bytes(b::Bytes(e.data, e.data + e.length));
        e.release(nullptr, e.context);
        auto& self = get();
        std::lock_guard lk(self.mu);
        self.got.emplace_back(port, std::move(bytes));
        self.cv.notify_all();
        return true;
    }
    b::WipedBytes next(std::int64_t port) {
        std::unique_lock lk(mu);
        cv.wait_for(lk, std::chrono::seconds(60), [&] {
            return std::any_of(got.begin(), got.end(), [&](const auto& g) { return g.first == port; });
        });
        for (auto it = got.begin(); it != got.end(); ++it)
            if (it->first == port) {
                auto out = std::move(it->second);
                got.erase(it);
                return out;
            }
        return {};
    }
};

/// The arguments in a buffer of the core's allocator, encoded the way the
/// application encodes a secret-carrying call: `write(writer)` writes them.
template <typename F>
std::uint8_t* args_buffer(std::int32_t& len, F&& write) {
    const auto bytes = b::encode_wiped(write);
    len = static_cast<std::int32_t>(bytes.size());
    auto* p = glue::vec_new(len);
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

/// The phrase of a reply, read into a secret.
crypto::Secret phrase_of(const b::WipedBytes& reply) {
    if (reply.empty() || reply[0] != KORVO_TAG_SUCCESS) return {};
    b::Reader r(reply.data() + 1, reply.size() - 1);
    return b::decode<crypto::Secret>(r);
}

struct ReplySecrets : ::testing::Test {
    fs::path dir;
    std::shared_ptr<api::RuntimeObject> rt = *api::RuntimeObject::create(b::LogLevel::warn);
    testing::MemoryStore mem;
    std::shared_ptr<AppSecretStore> store = std::make_shared<AppSecretStore>(mem.port());
    std::uint64_t wallet = 0;

    ReplySecrets() {
        std::string t = (fs::temp_directory_path() / "korvo-freed-XXXXXX").string();
        dir = ::mkdtemp(t.data());
        rt->unlock().kdf_params = testing::weak_params();
        glue::store_post_message(&Replies::post);
    }
    ~ReplySecrets() override {
        glue::table<b::DodiVoviruObject>().lower(wallet);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void SetUp() override {
        b::WalletConfig cfg;
        cfg.data_dir = (dir / "w").string();
        cfg.chain = b::Chain::zevadev;
        cfg.node_url = "http://127.0.0.1:9";
        cfg.net = harness::usual_tuning();
        auto made = boost::asio::co_spawn(rt->tasks().executor(),
                                          glue::Body<c::DodiVoviru_create>::run(
                                              glue::RuntimeArg{nullptr, 0, rt}, cfg, glue::StoreArg{nullptr, 0, store},
                                              std::nullopt, crypto::Secret("pass word")),
                                          boost::asio::use_future)
                        .get();
        ASSERT_TRUE(made.has_value()) << made.error();
        auto id = glue::table<b::DodiVoviruObject>().create(*made);
        ASSERT_TRUE(id.has_value());
        wallet = *id;
    }
    b::WipedBytes reveal(std::int64_t port) {
        std::int32_t len = 0;
        auto* buf = args_buffer(len, [&](b::Writer& w) {
            b::encode(w, b::WalletH{wallet});
            b::encode_text(w, "pass word");
        });
        glue::table<b::DodiVoviruObject>().raise(wallet);  // the call's count, as the application raises it
        glue::dispatch_primary(c::DodiVoviru_mnemonic::id, port, buf, len, len);
        return Replies::get().next(port);
    }
};

TEST_F(ReplySecrets, NoFreedBlockHoldsThePhrase) {
    const auto phrase = phrase_of(reveal(1));
    const auto text = phrase.view();
    ASSERT_GT(text.size(), 100u) << "a phrase of 24 words";
    // Pieces of the phrase: a copy cut short is found too.
    freed::add_marker(text.substr(0, 24));
    freed::add_marker(text.substr(text.size() / 2, 24));
    freed::add_marker(text.substr(text.size() - 24));

    freed::watch();
    const auto again = phrase_of(reveal(2));
    const auto valid = [&] {
        std::int32_t len = 0;
        auto* buf = args_buffer(len, [&](b::Writer& w) { b::encode_text(w, text); });
        auto r = glue::dispatch_sync(c::validate_mnemonic::id, buf, len, len);
        const bool ok = r.len == 2 && r.ptr[0] == KORVO_TAG_SUCCESS && r.ptr[1] == 1;
        bridge_free_sync_result(r.ptr, r.len);
        return ok;
    }();
    const auto seen = freed::stop();

    EXPECT_TRUE(again == phrase);
    EXPECT_TRUE(valid);
    EXPECT_GT(seen.freed, 0u) << "the watch saw no block freed";
    EXPECT_EQ(seen.holding, 0u) << "freed blocks held pieces of the phrase";
}

}  // namespace
}  // namespace korvo::ffi
