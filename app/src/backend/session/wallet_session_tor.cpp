// The open wallet's Tor inside the core: its start with the event stream,
// its stop, the record that the wallet counts on Tor, the wallet's own
// onion address, the relay's way over Tor and the onion routes; and
// signatures with the relay address key.
#include "session/wallet_session.hpp"

#include "net_gate.hpp"
#include "session/convert.hpp"

namespace korvo::app::core {

namespace b = korvo::bridge;
namespace calls = korvo::bridge::calls;

bridge::StreamRef<b::TorEvent> KorvoWalletSession::startTor(QString folder, QString program) {
    auto stream = bridge::Stream<b::TorEvent>::make();
    // Offline mode starts no Tor: the refusal is the stream's only item.
    if (auto g = net::NetGate::check(QStringLiteral("Tor")); !g) {
        stream->fail(bridge::BridgeError::of(bridge::BridgeError::Kind::state, g.error().text()));
        return stream;
    }
    const std::optional<std::string> libraries =
        folder.isEmpty() ? std::nullopt : std::optional<std::string>(folder.toStdString());
    bridge::openStream<calls::DodiVoviru_start_tor>(stream, wallet_, program.toStdString(), libraries, stream);
    return stream;
}

AppResult<void> KorvoWalletSession::stopTor() {
    if (disposed()) return {};
    auto r = bridge::callSync<calls::DodiVoviru_stop_tor>(wallet_);
    if (!r) return std::unexpected(AppError::of(r.error()));
    return {};
}

AppResult<void> KorvoWalletSession::expectTor() {
    if (disposed()) return {};
    auto r = bridge::callSync<calls::DodiVoviru_expect_tor>(wallet_);
    if (!r) return std::unexpected(AppError::of(r.error()));
    return {};
}

QCoro::Task<AppResult<QString>> KorvoWalletSession::onionAddress() {
    auto readingOnionAddress = bridge::callPort<calls::DodiVoviru_onion_address>(wallet_);
    auto r = co_await readingOnionAddress;
    if (!r) co_return std::unexpected(AppError::of(r.error()));
    co_return QString::fromStdString(*r);
}

AppResult<void> KorvoWalletSession::setMuraboxOverTor() {
    if (disposed()) return {};
    auto r = bridge::callSync<calls::DodiVoviru_set_murabox_over_tor>(wallet_, true);
    if (!r) return std::unexpected(AppError::of(r.error()));
    return {};
}

AppResult<void> KorvoWalletSession::setOnionRoutes(const std::vector<settings::OnionRoute>& routes) {
    if (disposed()) return {};
    auto r = bridge::callSync<calls::DodiVoviru_set_onion_routes>(wallet_, korvoOnionRoutes(routes));
    if (!r) return std::unexpected(AppError::of(r.error()));
    return {};
}

QCoro::Task<AppResult<QString>> KorvoWalletSession::signWithAddressKey(QByteArray message) {
    auto signing =
        bridge::callPort<calls::DodiVoviru_sign_with_address_key>(wallet_, b::Bytes(message.begin(), message.end()));
    auto r = co_await signing;
    if (!r) co_return std::unexpected(AppError::of(r.error()));
    co_return QString::fromStdString(*r);
}

AppResult<bool> KorvoWalletSession::verifyAddressSignature(QString address, QByteArray message, QString signature) {
    auto r = bridge::callSync<calls::verify_address_signature>(
        address.toStdString(), b::Bytes(message.begin(), message.end()), signature.toStdString());
    if (!r) return std::unexpected(AppError::of(r.error()));
    return *r;
}

}  // namespace korvo::app::core
