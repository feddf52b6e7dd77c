// Bodies of the runtime, logging, start-up and secret-store calls, and of the
// test doubles that this library does not carry.
#include <sodium.h>

#include "korvo/crypto/sodium.hpp"

#include <mutex>

#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/secret.hpp"
#include "korvo/crypto/utf8.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::ffi::glue {

namespace {

/// Reads a callback's output: tag 0 and a reply, or a broken contract.
SecretReply read_reply(const bridge::WipedBytes& out) {
    // Must come first: with an empty output there is no tag byte to read, and size() - 1 would
    // wrap round to a huge length.
    if (out.empty()) boundary::panic("secret store callback gave an empty output");
    // The reader starts behind the tag byte, so an output of 10 bytes leaves 9 for the reply.
    bridge::Reader r(out.data() + 1, out.size() - 1);
    // Two kinds of failure are kept apart. A decoded reply whose ok is false is an ordinary answer
    // from the store and is returned. An output that breaks the agreed form is a panic.
    if (out[0] == KORVO_TAG_SUCCESS) {
        auto reply = bridge::decode<bridge::SecretReply>(r);
        // The reply is handed on only if the reader accepts the whole body. Checking after the
        // decoding is what catches bytes left over at the end.
        if (!r.finish(out.size() - 1)) boundary::panic("secret store callback output is malformed");
        return SecretReply{reply.ok, std::move(reply.value)};
    }
    // The callback's own failure text is not passed on.
    if (out[0] == KORVO_TAG_ERROR) boundary::panic("secret store callback failed");
    boundary::panic("secret store callback output has an unknown tag");
}

// Takes the inputs by value, so it owns the strings it wipes and the caller's own are not touched.
// The wait for the application is bounded by the time limit.
SecretReply call_store(const AppRef& fn, std::vector<std::string> inputs) {
    auto out = invoke(fn, inputs, api::secret_store_time_limit());
    // Runs before the result is tested, so the inputs are wiped whether or not an answer came.
    // sodium_memzero is used because a compiler may drop a plain memset on memory that is not read
    // again.
    for (auto& s : inputs) sodium_memzero(s.data(), s.size());
    if (!out) return SecretReply::failure();           // not posted or no answer in time: the store failed
    const bridge::WipedBytes output(std::move(*out));  // it may hold a vault text
    return read_reply(output);
}

// The single answer of all the test doubles below, so that they fail alike: unsupported, with the
// same text.
bridge::WalletError without_mock() {
    return boundary::wallet_error_static(bridge::WalletErrorKind::unsupported,
                                         "this library was built without the mock feature");
}

}  // namespace

BodyResult<b::calls::KorvoRuntime_new> Body<b::calls::KorvoRuntime_new>::run(b::LogLevel level) {
    return api::RuntimeObject::create(level);
}

BodyResult<b::calls::KorvoRuntime_log_message> Body<b::calls::KorvoRuntime_log_message>::run(RuntimeArg rt,
                                                                                             b::LogLevel level,
                                                                                             b::Text tag, b::Text msg) {
    rt->log_message(level, tag, msg);
    return b::Unit{};
}

BodyResult<b::calls::KorvoRuntime_logs> Body<b::calls::KorvoRuntime_logs>::run(RuntimeArg rt, SinkArg sink) {
    // The hub takes over the sink, and the call returns at once. Log lines reach the application
    // through the sink, not through this answer.
    rt->hub().set_sink(std::move(sink));
    return b::Unit{};
}

BodyResult<b::calls::KorvoRuntime_stop_logs> Body<b::calls::KorvoRuntime_stop_logs>::run(RuntimeArg rt) {
    // Stopping uses the same setter with no sink. The call is also valid when no stream was set,
    // and logs may be called again afterwards.
    rt->hub().set_sink(nullptr);
    return b::Unit{};
}

BodyResult<b::calls::KorvoRuntime_open_log_ring> Body<b::calls::KorvoRuntime_open_log_ring>::run(RuntimeArg rt,
                                                                                                 b::Text dir,
                                                                                                 b::u64 max_bytes) {
    auto r = rt->open_log_ring(dir, max_bytes);
    if (!r) return std::unexpected(r.error());
    return b::Unit{};
}

BodyResult<b::calls::KorvoRuntime_export_support_bundle> Body<b::calls::KorvoRuntime_export_support_bundle>::run(
    RuntimeArg rt) {
    return rt->export_support_bundle();
}

BodyResult<b::calls::init_app> Body<b::calls::init_app>::run() {
    // Passwords, PINs and phrases live in this process: it never writes a core dump.
    (void)korvo::crypto::forbid_core_dumps();
    // The curve context is made and randomised once, from the OS source.
    if (korvo::crypto::sodium_ready()) {
        // Filled only after sodium_ready, since libsodium has to be initialised before its
        // functions are relied on. If it is not ready, the context is not seeded here and the call
        // still answers with success.
        std::array<std::uint8_t, 32> seed{};
        randombytes_buf(seed.data(), seed.size());
        (void)crypto::init_context(seed);  // a context made before stays
        // The seed is needed for this one call only, so it is wiped from the stack as soon as the
        // context has been made.
        sodium_memzero(seed.data(), seed.size());
    }
    return b::Unit{};
}

BodyResult<b::calls::inbox_report_default> Body<b::calls::inbox_report_default>::run() { return b::InboxReport{}; }

BodyResult<b::calls::wallet_error_kind_code> Body<b::calls::wallet_error_kind_code>::run(b::WalletErrorKind k) {
    // The number comes from the error code function, not from the position of the kind in its
    // enumeration. Code that needs the number must ask here instead of casting.
    return static_cast<b::i32>(b::wallet_error_code(k));
}

BodyResult<b::calls::AppSecretStore_new> Body<b::calls::AppSecretStore_new>::run(AppRef get, AppRef set, AppRef del) {
    // Each closure holds its own callback reference by value, so the callbacks last as long as the
    // store does. All three go through call_store and share its time limit and its wiping.
    return std::make_shared<AppSecretStore>([get](std::string name) { return call_store(get, {std::move(name)}); },
                                            [set](std::string name, std::string value) {
                                                // The order is part of the agreement with the
                                                // application: the name first, then the value.
                                                return call_store(set, {std::move(name), std::move(value)});
                                            },
                                            [del](std::string name) { return call_store(del, {std::move(name)}); });
}

BodyResult<b::calls::validate_mnemonic> Body<b::calls::validate_mnemonic>::run(SecretArg phrase) {
    // A phrase that does not parse gives false, not an error, and the reason is dropped. The
    // parser is the one wallet_fingerprint uses, so a phrase that passes here gets through that
    // call's first step too.
    return keychain::mnemonic::parse_typed_phrase(phrase).has_value();
}

BodyResult<b::calls::wallet_fingerprint> Body<b::calls::wallet_fingerprint>::run(SecretArg phrase, b::Chain chain) {
    // Unlike validate_mnemonic, a phrase that does not parse is an error here and carries the
    // parser's message.
    auto seed = keychain::mnemonic::parse_typed_phrase(phrase);
    if (!seed)
        return std::unexpected(boundary::from_wallet(wallet::errors::WalletError::mnemonic(seed.error().message())));
    // The seed wipes itself when it goes out of scope.
    const auto keys = keychain::Keychain::from_seed(
        *seed, chain == b::Chain::zevadev ? crypto::Chain::Zevadev : crypto::Chain::Mainnet);
    // Only zevadev selects the Zevadev keys; any other chain value derives for Mainnet. A failure
    // to derive keys is reported as a keychain error, apart from a bad phrase.
    if (!keys)
        return std::unexpected(boundary::from_wallet(wallet::errors::WalletError::keychain(keys.error().message())));
    // The text is made from the derived keys alone, so the fingerprint can be shown before a
    // wallet is opened. The keys depend on the chain as well as on the phrase.
    return wallet::lifecycle::fingerprint_text(*keys);
}

// ---- test doubles

BodyResult<b::calls::MockChain_fund> Body<b::calls::MockChain_fund>::run(Borrowed<MockObject>, b::Text, b::Chain,
                                                                         b::u64, b::u32) {
    // The doubles keep their full signatures, but their parameters are unnamed because nothing
    // reads them. Each answers with without_mock, so an application built against these calls gets
    // an ordinary error.
    return std::unexpected(without_mock());
}
BodyResult<b::calls::MockChain_new> Body<b::calls::MockChain_new>::run(b::u64) {
    return std::unexpected(without_mock());
}
BodyResult<b::calls::MockChain_runtime> Body<b::calls::MockChain_runtime>::run(Borrowed<MockObject>, b::LogLevel) {
    return std::unexpected(without_mock());
}
BodyResult<b::calls::MockChain_runtime_with_relay> Body<b::calls::MockChain_runtime_with_relay>::run(
    Borrowed<MockObject>, b::LogLevel, Borrowed<MockObject>) {
    return std::unexpected(without_mock());
}
BodyResult<b::calls::MockRelay_new> Body<b::calls::MockRelay_new>::run(b::Chain) {
    return std::unexpected(without_mock());
}
BodyResult<b::calls::MockRelay_pending> Body<b::calls::MockRelay_pending>::run(Borrowed<MockObject>, b::Text) {
    return std::unexpected(without_mock());
}
BodyResult<b::calls::MockStockPeer_new> Body<b::calls::MockStockPeer_new>::run(Borrowed<MockObject>, b::Bytes) {
    return std::unexpected(without_mock());
}
BodyResult<b::calls::MockStockPeer_return_messages> Body<b::calls::MockStockPeer_return_messages>::run(
    Borrowed<MockObject>, RuntimeArg) {
    // This body and the next are coroutines, unlike the doubles above, so they must use co_return
    // and their error arrives when the call is awaited.
    co_return std::unexpected(without_mock());
}
BodyResult<b::calls::MockStockPeer_send> Body<b::calls::MockStockPeer_send>::run(Borrowed<MockObject>, RuntimeArg,
                                                                                 b::Text, b::Text) {
    co_return std::unexpected(without_mock());
}

}  // namespace korvo::ffi::glue
