// The open wallet's receiving listeners (the relay's and the direct one) and
// the resends over HTTP and Tor.
#include "local_address.hpp"
#include "net_gate.hpp"
#include "session/send_steps.hpp"
#include "session/session_calls.hpp"
#include "session/wallet_session.hpp"

namespace korvo::app::core {

namespace b = korvo::bridge;
namespace calls = korvo::bridge::calls;
using namespace session_calls;

// ---------------------------------------------------------------- receiving listeners

bridge::StreamRef<b::ListenerEvent> KorvoWalletSession::startListener() {
    // The stream is made before the gate is asked, so a refusal reaches the caller as a failure on
    // the stream. Callers have one place to look for errors, whether the gate or the core stops
    // the listener.
    auto stream = bridge::Stream<b::ListenerEvent>::make();
    if (auto g = net::NetGate::checkMurabox(QStringLiteral("relay listener")); !g) {
        stream->fail(bridge::BridgeError::of(bridge::BridgeError::Kind::state, g.error().text()));
        return stream;
    }
    bridge::openStream<calls::DodiVoviru_start_listener>(stream, wallet_, stream);
    return stream;
}

AppResult<void> KorvoWalletSession::stopListener() {
    // Stopping after a dispose is a success, and the core is not called with the wallet's handle
    // any more.
    if (disposed()) return {};
    return guardedVoid(bridge::callSync<calls::DodiVoviru_stop_listener>(wallet_));
}

bridge::StreamRef<b::HttpListenerEvent> KorvoWalletSession::startHttpListener(bool internet, std::uint16_t port) {
    auto stream = bridge::Stream<b::HttpListenerEvent>::make();
    // The gate is told whether the listener stays local: `internet` false passes true here. The
    // same flag picks the exposure below, so what was checked is what gets opened.
    if (auto g = net::NetGate::check(QStringLiteral("http listener"), !internet); !g) {
        stream->fail(bridge::BridgeError::of(bridge::BridgeError::Kind::state, g.error().text()));
        return stream;
    }
    const auto exposure = internet ? b::HttpExposure::internet : b::HttpExposure::localOnly;
    bridge::openStream<calls::DodiVoviru_start_http_listener>(stream, wallet_, exposure, port, stream);
    return stream;
}

AppResult<void> KorvoWalletSession::stopHttpListener() {
    if (disposed()) return {};
    return guardedVoid(bridge::callSync<calls::DodiVoviru_stop_http_listener>(wallet_));
}

QCoro::Task<AppResult<bool>> KorvoWalletSession::resendHttp(std::uint32_t txId, QString url, bool plainHttpConsent) {
    // The address is settled before the gate looks at it, so the local and loopback tests judge
    // the address that is really used, not the text as typed.
    auto settling = directAddress(url);
    url = co_await settling;
    if (auto g = net::NetGate::checkDirect(QStringLiteral("send over HTTP"), net::isLocalAddressUrl(url),
                                           net::isLoopbackUrl(QUrl(url.trimmed())));
        !g)
        co_return std::unexpected(AppError::of(g.error()));
    // Created after the gate, so a refused resend is not counted, and kept to the end of the
    // coroutine, so the count covers the whole wait for the core.
    Counted counted(sendsInFlight_);
    auto resendingHttp =
        bridge::callPort<calls::DodiVoviru_resend_http>(wallet_, txId, url.trimmed().toStdString(), plainHttpConsent);
    auto r = guarded(co_await resendingHttp);
    if (!r) co_return std::unexpected(r.error());
    // False is a completed call whose slate was not posted; a failed call comes back as an error
    // instead.
    co_return r->posted;
}

// Needs no settling of the address and no local exception: the gate is asked about Tor as such,
// and the address is only trimmed.
QCoro::Task<AppResult<bool>> KorvoWalletSession::resendTor(std::uint32_t txId, QString address) {
    if (auto g = net::NetGate::check(QStringLiteral("send over Tor")); !g)
        co_return std::unexpected(AppError::of(g.error()));
    Counted counted(sendsInFlight_);
    auto resendingTor = bridge::callPort<calls::DodiVoviru_resend_tor>(wallet_, txId, address.trimmed().toStdString());
    auto r = guarded(co_await resendingTor);
    if (!r) co_return std::unexpected(r.error());
    co_return r->posted;
}

}  // namespace korvo::app::core
