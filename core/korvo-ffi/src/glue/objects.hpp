#pragma once
// The core's side of the call table: which core object each handle names,
// what a decoded argument becomes, and what a body answers.
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <type_traits>

#include "api/runtime_object.hpp"
#include "glue/app_objects.hpp"
#include "glue/handles.hpp"
#include "glue/post.hpp"
#include "korvo/bridge/calls.hpp"
#include "korvo/bridge/secret_calls.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/ffi/secret_store.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "session/session.hpp"

namespace korvo::ffi::glue {

/// The test doubles are not built into this library: their tables stay empty.
struct MockObject {};

template <typename O>
struct CoreObject;
template <>
struct CoreObject<bridge::KorvoRuntimeObject> {
    using type = api::RuntimeObject;
};
template <>
struct CoreObject<bridge::DodiVoviruObject> {
    using type = session::Session;
};
template <>
struct CoreObject<bridge::AppSecretStoreObject> {
    using type = AppSecretStore;
};
template <>
struct CoreObject<bridge::MockChainObject> {
    using type = MockObject;
};
template <>
struct CoreObject<bridge::MockRelayObject> {
    using type = MockObject;
};
template <>
struct CoreObject<bridge::MockStockPeerObject> {
    using type = MockObject;
};

/// One table per object type.
template <typename O>
HandleTable<typename CoreObject<O>::type>& table() {
    static auto* t = new HandleTable<typename CoreObject<O>::type>;  // never destroyed: calls may outlive exit
    return *t;
}

/// What a wire argument becomes once decoded.
template <typename W>
struct Resolved {
    using type = W;
};
template <typename O>
struct Resolved<bridge::Handle<O>> {
    using type = Borrowed<typename CoreObject<O>::type>;
};
template <>
struct Resolved<bridge::AppObject> {
    using type = AppRef;
};
template <typename I>
struct Resolved<bridge::Sink<I>> {
    using type = std::shared_ptr<StreamSink>;
};
template <typename W>
using R = typename Resolved<W>::type;

/// What a body answers in place of a wire result.
template <typename W>
struct Out {
    using type = W;
};
template <typename O>
struct Out<bridge::NewHandle<O>> {
    using type = std::shared_ptr<typename CoreObject<O>::type>;
};

/// A PIN wallet's answer: the new session and the sealed text.
struct PinWalletOut {
    std::shared_ptr<session::Session> wallet;
    std::string sealed_pin;
};
template <>
struct Out<bridge::PinWallet> {
    using type = PinWalletOut;
};

/// What call C's body answers: its result's, or, for a result that is a
/// secret (the recovery phrase), the secret's own bytes, framed straight
/// from them.
template <typename C>
struct OutOf {
    using type = typename Out<typename C::Result>::type;
};
template <typename C>
requires(bridge::has_secret_result(C::id)) struct OutOf<C> {
    using type = crypto::SecretVec;
};

template <typename C>
using Outcome = std::expected<typename OutOf<C>::type, bridge::WalletError>;
template <typename C>
using BodyResult = std::conditional_t<C::mode == bridge::Mode::async, boost::asio::awaitable<Outcome<C>>, Outcome<C>>;

using RuntimeArg = Borrowed<api::RuntimeObject>;
using WalletArg = Borrowed<session::Session>;
using StoreArg = Borrowed<AppSecretStore>;
using SinkArg = std::shared_ptr<StreamSink>;

/// The body of a call; calls without a specialisation answer that they are not built yet.
template <typename C>
struct Body;

template <typename C>
concept HasBody = requires {
    &Body<C>::run;
};

namespace testing {
/// The next body of this operation fails inside (tests of the guard).
void force_panic(std::string_view operation);
}  // namespace testing

}  // namespace korvo::ffi::glue
