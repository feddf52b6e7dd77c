// The demonstration's receiving: the listeners' switches, the relay in use, and the
// wallet's relay, Tor and HTTP addresses with a canned reach.
#include "l10n/app_localizations.h"
#include "local_address.hpp"
#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

namespace {

const QString kRelayKey = QStringLiteral("es7mq2v9x4k8d3f6h1j5n0p2r4t6w8y1b3c5e7g9i2k4m6o8q0s");

}  // namespace

DeskTask<void> MockDeskWallet::setTor(bool on) {
    co_await wait(1);
    settings_.tor = on;
    // The HTTP listener gives way to Tor, and comes back with direct HTTP on.
    httpOn_ = !on && settings_.directHttp;
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::setHttpListening(bool on) {
    co_await wait(1);
    // Offline, only a node on this side of the network can pay in.
    if (on && net::NetGate::offline() && !net::isLocalAddressUrl(ledger_.nodeInUse))
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskShellOffline));
    httpOn_ = on && !settings_.tor;
    settings_.directHttp = on;
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::setMuraboxListening(bool on) {
    co_await wait(2);
    if (on && !settings_.payments.murabox)
        co_return std::unexpected(DeskError::of(AppLocalizations::english().netBlockMuraboxOff()));
    relayOn_ = on;
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::setListening(bool on) {
    co_await wait(2);
    relayOn_ = on;
    httpOn_ = on && settings_.directHttp;
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::useMurabox(QString domain) {
    co_await wait(1);
    ledger_.relayDomain = domain.trimmed();
    co_return DeskResult<void>();
}
DeskTask<std::vector<MuraboxServer>> MockDeskWallet::muraboxes() {
    co_return std::vector<MuraboxServer>(ledger_.relays);
}
DeskTask<QString> MockDeskWallet::muraboxAddress() { co_return kRelayKey + "@" + ledger_.relayDomain; }
DeskTask<QString> MockDeskWallet::torAddress() { co_return QStringLiteral("http://") + mockOnion("korvodemowallet"); }
namespace {
const QString kSamplePublicIp = QStringLiteral("203.0.113.24");
const QString kSampleLanIp = QStringLiteral("192.168.1.10");
}  // namespace

DeskTask<QString> MockDeskWallet::httpAddress() {
    if (!httpOn_) co_return QString();
    const QString host = settings_.publicMode ? kSamplePublicIp : QStringLiteral("127.0.0.1");
    co_return QStringLiteral("http://%1:%2").arg(host).arg(settings_.httpPort().value_or(3415));
}

DeskTask<std::optional<HttpReach>> MockDeskWallet::httpReach(bool) {
    if (!httpOn_ || !settings_.publicMode || settings_.tor) co_return std::optional<HttpReach>{};
    HttpReach r;
    r.port = settings_.httpPort().value_or(3415);
    r.publicIp = kSamplePublicIp;
    r.lan = kSampleLanIp;
    r.open = false;
    r.at = clock_->now();
    co_return r;
}

// Nodes and status

}  // namespace korvo::app::desk
