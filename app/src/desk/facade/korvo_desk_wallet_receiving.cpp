// The wallet's addresses: its relay address and the relay it uses, and the HTTP
// address with the reach a check found.
#include <QRegularExpression>

#include <utility>

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk::facade {

// ---------------------------------------------------------------- transports and addresses

// Tor is in korvo_desk_wallet_tor.cpp, the receiving listeners in korvo_desk_wallet_listeners.cpp.

DeskTask<void> KorvoDeskWallet::useMurabox(QString domain) {
    auto relay = net::MuraboxRelay::parse(domain);
    if (!relay) co_return fail<void>(QStringLiteral("Not accepted: not a relay address"));
    auto switching = switchTo(std::nullopt, *relay);
    co_return co_await switching;
}

bool KorvoDeskWallet::isMuraboxAddress(const QString& text) const {
    // The shape first: the core is asked only about texts that can be one.
    static const QRegularExpression shape(QStringLiteral("^(es|zz)[0-9A-Za-z]{38,58}(@[\\w.-]+(:\\d+)?)?$"));
    const QString t = text.trimmed();
    return shape.match(t).hasMatch() && korvo_ && korvo_->validateMuraboxAddress(t);
}

bool KorvoDeskWallet::muraboxAddressOtherChain(const QString& text) const {
    return korvo_ && korvo_->muraboxAddressOtherChain(text.trimmed());
}

DeskTask<QString> KorvoDeskWallet::muraboxAddress() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = (*session)->muraboxAddress();
    auto a = co_await reading;
    if (!a) co_return std::unexpected(deskError(a.error()));
    co_return *a;
}

QCoro::Task<std::optional<HttpReach>> KorvoDeskWallet::reachOf(bool recheck) {
    if (!settings_.publicMode || !http_.port) co_return std::nullopt;
    const int port = *http_.port;
    // Asked over Tor the service would see the exit's address, not this computer's.
    if (settings_.tor) {
        HttpReach r;
        r.port = port;
        r.needsTorOff = true;
        r.at = in_.clock->now();
        co_return r;
    }
    if (http_.health != ServiceHealth::ok) co_return std::nullopt;
    if (!reach_) {
        auto probe = std::make_shared<WebReachProbe>();
        reach_ = std::make_unique<HttpReachCache>(std::move(probe), in_.clock);
    }
    if (net::NetGate::offline()) co_return reach_->readLan(port);
    auto reading = reach_->read(port, recheck);
    co_return co_await reading;
}

DeskTask<std::optional<HttpReach>> KorvoDeskWallet::httpReach(bool recheck) {
    auto reading = reachOf(recheck);
    std::optional<HttpReach> reach = co_await reading;
    co_return DeskResult<std::optional<HttpReach>>(std::move(reach));
}

DeskTask<QString> KorvoDeskWallet::httpAddress() {
    if (http_.health != ServiceHealth::ok || !http_.port) co_return QString();
    if (!settings_.publicMode) co_return QStringLiteral("http://127.0.0.1:%1").arg(*http_.port);
    auto asking = reachOf(false);
    const std::optional<HttpReach> reach = co_await asking;
    if (!reach) co_return QString();
    const std::optional<QString> at = net::NetGate::offline()
                                          ? reach->lanAddress()
                                          : (reach->publicAddress() ? reach->publicAddress() : reach->lanAddress());
    co_return at.value_or(QString());
}

}  // namespace korvo::app::desk::facade
