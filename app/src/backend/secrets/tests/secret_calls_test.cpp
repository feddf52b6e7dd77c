// The application's password and phrase calls, from the secret to the core
// and back with the phrase reply, never leave a password or a phrase behind
// in freed memory: each goes in the wiping type the session uses, and the
// phrase reply comes back in it. The program's allocator looks into every
// block freed while they run, those given back with free included.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "bridge/call.hpp"
#include "bridge/core_lib.hpp"
#include "freed_blocks.hpp"
#include "secrets/kept_secret.hpp"

using namespace korvo::app::bridge;
using korvo::app::core::keptSecret;
using korvo::app::core::keptText;
namespace calls = korvo::bridge::calls;
namespace freed = korvo::testing::freed;

// The program stands in for the core: it exports the bridge's entry points
// itself and is opened as the core library. It answers the password and
// phrase calls the way the core does, reading every argument in place (a
// copy of its own would be a freed block holding the secret) and wiping the
// buffers it is given and the replies it posts.
namespace {

namespace wire = korvo::bridge;

struct StandIn {
    std::string password;
    std::string newPassword;
    std::string phrase;
    KorvoPostMessageFn post{nullptr};
    int changed{0};
};
StandIn g_core;

bool readsAs(wire::Reader& r, const std::string& expected) {
    const auto n = r.count("text");
    if (!r.ok() || n != expected.size() || std::memcmp(r.cursor(), expected.data(), n) != 0) return false;
    r.skip(n);
    return true;
}

/// A reply in the wiping type: the tag, then what `write` adds.
template <typename F>
wire::WipedBytes reply(std::uint8_t tag, F&& write) {
    return wire::encode_wiped([&](wire::Writer& w) {
        w.byte(tag);
        write(w);
    });
}

wire::WipedBytes answer(std::int32_t id, wire::Reader& r) {
    namespace c = wire::calls;
    auto success = [](auto&& write) { return reply(KORVO_TAG_SUCCESS, write); };
    auto refused = [] { return reply(KORVO_TAG_PANIC, [](wire::Writer& w) { wire::encode_text(w, "refused"); }); };
    if (id == c::init_app::id) return success([](wire::Writer&) {});
    if (id == c::wallet_fingerprint::id) {
        if (!readsAs(r, g_core.phrase)) return refused();
        (void)r.le<std::int32_t>("chain");
        return success([](wire::Writer& w) { wire::encode_text(w, "fingerprint"); });
    }
    (void)r.le<std::uint64_t>("wallet");
    if (!readsAs(r, g_core.password)) return refused();
    if (id == c::DodiVoviru_check_password::id) return success([](wire::Writer& w) { w.byte(1); });
    if (id == c::DodiVoviru_mnemonic::id) return success([](wire::Writer& w) { wire::encode_text(w, g_core.phrase); });
    if (id == c::DodiVoviru_change_password::id && readsAs(r, g_core.newPassword)) {
        ++g_core.changed;
        return success([](wire::Writer&) {});
    }
    return refused();
}

wire::WipedBytes taken(std::int32_t id, std::uint8_t* ptr, std::int32_t cap, std::int32_t len) {
    wire::Reader r(ptr, static_cast<std::size_t>(len));
    auto out = answer(id, r);
    wire::wipe(ptr, static_cast<std::size_t>(cap));
    delete[] ptr;
    return out;
}

}  // namespace

extern "C" {
std::int32_t bridge_content_hash(void) { return wire::content_hash(); }
void bridge_store_post_message(KorvoPostMessageFn post) { g_core.post = post; }
void bridge_dispatch_primary(std::int32_t id, std::int64_t port, std::uint8_t* ptr, std::int32_t cap,
                             std::int32_t len) {
    const auto out = taken(id, ptr, cap, len);
    KorvoMessage m{};
    m.kind = KORVO_MSG_TYPED_DATA;
    m.value.as_typed_data.type = KORVO_TYPED_UINT8;
    m.value.as_typed_data.length = static_cast<intptr_t>(out.size());
    m.value.as_typed_data.values = out.data();
    g_core.post(port, &m);  // the runtime decodes the bytes before it returns
}
KorvoSyncResult bridge_dispatch_sync(std::int32_t id, std::uint8_t* ptr, std::int32_t cap, std::int32_t len) {
    auto out = taken(id, ptr, cap, len);
    auto* bytes = new std::uint8_t[out.size()];
    std::memcpy(bytes, out.data(), out.size());
    return {bytes, static_cast<std::int32_t>(out.size())};
}
std::uint8_t* bridge_vec_u8_new(std::int32_t len) { return new std::uint8_t[static_cast<std::size_t>(len)]; }
std::uint8_t* bridge_vec_u8_resize(std::uint8_t*, std::int32_t, std::int32_t) { return nullptr; }
void bridge_free_sync_result(std::uint8_t* ptr, std::int32_t len) {
    wire::wipe(ptr, static_cast<std::size_t>(std::max(len, 0)));
    delete[] ptr;
}
intptr_t bridge_init_native_api(void*) { return 0; }
static void noShutdown() {}
KorvoShutdownFn bridge_create_shutdown_callback(void) { return &noShutdown; }
const void* bridge_app_handle_encode(KorvoAppHandle, std::int64_t) { return nullptr; }
KorvoAppHandle bridge_app_handle_decode(const void*) { return nullptr; }
void bridge_app_handle_drop(const void*) {}
void bridge_deliver_callback_output(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t) {}
void bridge_increment_strong_count_DodiVoviru(const void*) {}
void bridge_decrement_strong_count_DodiVoviru(const void*) {}
void bridge_increment_strong_count_KorvoRuntime(const void*) {}
void bridge_decrement_strong_count_KorvoRuntime(const void*) {}
void bridge_increment_strong_count_AppSecretStore(const void*) {}
void bridge_decrement_strong_count_AppSecretStore(const void*) {}
}

TEST(SecretCalls, ThePasswordAndPhraseCallsAndThePhraseReplyLeaveNoFreedBlockHoldingThem) {
    ASSERT_TRUE(QCoro::waitFor(CoreLib::instance().init(CoreLibrary{::dlopen(nullptr, RTLD_NOW), "this program"})));
    const CoreExports* e = *CoreLib::instance().exports();
    g_core.password = "the wallet password " + std::string(40, 'p') + " end of it";
    g_core.newPassword = "the next password " + std::string(40, 'n') + " end of it";
    for (int i = 0; i < 23; ++i) g_core.phrase += "zebra ";
    g_core.phrase += "zoo";
    const QString password = QString::fromStdString(g_core.password);
    const QString newPassword = QString::fromStdString(g_core.newPassword);
    const QString phrase = QString::fromStdString(g_core.phrase);
    freed::add_marker(std::string_view(g_core.password).substr(0, 24));
    freed::add_marker(std::string_view(g_core.password).substr(g_core.password.size() - 24));
    freed::add_marker(std::string_view(g_core.newPassword).substr(0, 24));
    freed::add_marker(std::string_view(g_core.phrase).substr(0, 24));
    freed::add_marker(std::string_view(g_core.phrase).substr(g_core.phrase.size() - 24));
    // The phrase as the text the screen gets: what a plain copy of it on the way would hold.
    freed::add_marker(std::span(reinterpret_cast<const unsigned char*>(phrase.utf16()), 48));

    // As the session makes them: each secret in the wiping type, the phrase reply into it too.
    freed::watch(true);
    QString shown;
    bool checked = false;
    QString fingerprint;
    {
        WalletRef wallet(std::make_shared<CoreObject<wire::DodiVoviruObject>>(1, 64, e));
        auto check = QCoro::waitFor(callPort<calls::DodiVoviru_check_password>(wallet, keptSecret(password)));
        checked = check && *check;
        auto reveal = QCoro::waitFor(callPort<calls::DodiVoviru_mnemonic>(wallet, keptSecret(password)));
        if (reveal) shown = keptText(*reveal);
        auto change = QCoro::waitFor(
            callPort<calls::DodiVoviru_change_password>(wallet, keptSecret(password), keptSecret(newPassword)));
        EXPECT_TRUE(change);
        auto fp = callSync<calls::wallet_fingerprint>(keptSecret(phrase), wire::Chain::mainnet);
        if (fp) fingerprint = QString::fromStdString(*fp);
    }
    const auto seen = freed::stop();
    EXPECT_TRUE(checked) << "the password reached the core as it was typed";
    EXPECT_EQ(shown, phrase) << "the phrase reply reads back as the core sent it";
    EXPECT_EQ(g_core.changed, 1);
    EXPECT_EQ(fingerprint, QStringLiteral("fingerprint"));
    EXPECT_GT(seen.freed, 0u) << "the watch saw no block freed";
    EXPECT_EQ(seen.holding, 0u) << "freed blocks held the password or the phrase";
}
