// The demonstration's receiving: the listeners' switches, the relay in use, and the
// wallet's relay, Tor and HTTP addresses with a canned reach.
#include "demo_receiving.hpp"

#include "l10n/app_localizations.h"
#include "local_address.hpp"
#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

namespace {

// Turns the listeners on and off as flags in the run and builds the wallet's addresses from fixed
// samples; no socket is opened. Two kinds of state work together: the settings hold what the user
// chose, while httpOn and relayOn hold what is listening now. The address methods read both at
// each call, so a switch or a new relay shows at the next read.
const QString kRelayKey = QStringLiteral("es7mq2v9x4k8d3f6h1j5n0p2r4t6w8y1b3c5e7g9i2k4m6o8q0s");

}  // namespace

DeskTask<void> DemoReceiving::setTor(bool on) {
    co_await run_.wait(1);
    run_.settings.tor = on;
    // The HTTP listener gives way to Tor, and comes back with direct HTTP on.
    run_.httpOn = !on && run_.settings.directHttp;
    co_return DeskResult<void>();
}
DeskTask<void> DemoReceiving::setHttpListening(bool on) {
    co_await run_.wait(1);
    // Offline, only a node on this side of the network can pay in.
    if (on && net::NetGate::offline() && !net::isLocalAddressUrl(run_.ledger.nodeInUse))
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskShellOffline));
    // Reached only after the offline refusal, so a refused switch leaves both the listener and the
    // setting as they were.
    run_.httpOn = on && !run_.settings.tor;
    // The wish is stored even while Tor holds the listener back: with Tor on, switching HTTP on
    // leaves httpOn false, and a later setTor(false) then starts it.
    run_.settings.directHttp = on;
    co_return DeskResult<void>();
}
DeskTask<void> DemoReceiving::setMuraboxListening(bool on) {
    co_await run_.wait(2);
    // Only switching on can be refused; switching off works with the payment method disabled too.
    if (on && !run_.settings.payments.murabox)
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::netBlockMuraboxOff));
    run_.relayOn = on;
    co_return DeskResult<void>();
}
DeskTask<void> DemoReceiving::setListening(bool on) {
    co_await run_.wait(2);
    run_.relayOn = on;
    // Leaves the direct HTTP setting alone, so listening switched off and on again brings HTTP
    // back only where it was chosen.
    run_.httpOn = on && run_.settings.directHttp;
    co_return DeskResult<void>();
}
DeskTask<void> DemoReceiving::useMurabox(QString domain) {
    co_await run_.wait(1);
    // Trimmed because the relay is looked up by exact host and the text becomes part of the
    // wallet's address.
    run_.ledger.relayDomain = domain.trimmed();
    co_return DeskResult<void>();
}
DeskTask<std::vector<MuraboxServer>> DemoReceiving::muraboxes() {
    co_return std::vector<MuraboxServer>(run_.ledger.relays);
}
QString demoRelayKey() { return kRelayKey; }

// Only the part after the "@" changes with the relay; the key stays.
DeskTask<QString> DemoReceiving::muraboxAddress() { co_return kRelayKey + "@" + run_.ledger.relayDomain; }
DeskTask<QString> DemoReceiving::torAddress() { co_return QStringLiteral("http://") + mockOnion("korvodemowallet"); }
namespace {
// From a range reserved for documentation, so it belongs to no real host.
const QString kSamplePublicIp = QStringLiteral("203.0.113.24");
const QString kSampleLanIp = QStringLiteral("192.168.1.10");
}  // namespace

DeskTask<QString> DemoReceiving::httpAddress() {
    // An empty text means that HTTP is not listening.
    if (!run_.httpOn) co_return QString();
    const QString host = run_.settings.publicMode ? kSamplePublicIp : QStringLiteral("127.0.0.1");
    co_return QStringLiteral("http://%1:%2").arg(host).arg(run_.settings.httpPort().value_or(3415));
}

DeskTask<std::optional<HttpReach>> DemoReceiving::httpReach(bool) {
    // Reach from outside applies only to a public HTTP listener without Tor; otherwise there is no
    // result rather than a closed one.
    if (!run_.httpOn || !run_.settings.publicMode || run_.settings.tor) co_return std::optional<HttpReach>{};
    HttpReach r;
    r.port = run_.settings.httpPort().value_or(3415);
    r.publicIp = kSamplePublicIp;
    r.lan = kSampleLanIp;
    // The port is reported closed at each check; only the time is new.
    r.open = false;
    r.at = run_.clock->now();
    co_return r;
}

}  // namespace korvo::app::desk
