// The demonstration wallet: its start over the canned ledger, and the port of
// its capabilities. The capabilities
// are in the mock_<capability>.cpp files beside this one.
#include "mock_desk_wallet.hpp"

#include <QDateTime>

#include <algorithm>
#include <cmath>

#include "desk_port_of.hpp"
#include "fake_pairing.hpp"
#include "mock_canned.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

QStringList MockDeskWallet::samplePhrase() {
    return QStringLiteral(
               "hamster diagram private dutch cause delay private meat slide toddler razor book happy "
               "fancy gospel tennis maple dilemma loan word shrug inflict delay length")
        .split(' ');
}

QStringList MockDeskWallet::ownedPhrase() {
    return QStringLiteral(
               "void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing "
               "screen patrol group space point ten exist slush involve unfold")
        .split(' ');
}

std::expected<std::unique_ptr<MockDeskWallet>, settings::SettingsStateError> MockDeskWallet::create(DeskClockPtr clock,
                                                                                                    Millis step) {
    auto host = settings::hostSettings();
    if (!host) return std::unexpected(host.error());
    return std::unique_ptr<MockDeskWallet>(new MockDeskWallet(std::move(clock), step, *host));
}

std::shared_ptr<MockDeskWallet> MockDeskWallet::over(DeskClockPtr clock, Millis step,
                                                     const settings::HostSettings& host) {
    return std::shared_ptr<MockDeskWallet>(new MockDeskWallet(std::move(clock), step, host));
}

MockDeskWallet::MockDeskWallet(DeskClockPtr clock, Millis step, const settings::HostSettings& host)
    : clock_(std::move(clock)), step_(step), ledger_(host), host_(host) {}

QCoro::Task<void> MockDeskWallet::wait(double factor) {
    if (step_.count() <= 0) co_return;
    const Millis delay(std::llround(double(step_.count()) * factor));
    co_await clock_->sleep(delay);
}

// Wallets

QString MockDeskWallet::cannedCommitment(int n) { return mockCommitment(n); }

DeskWalletApiPtr MockDeskWallet::port(std::shared_ptr<MockDeskWallet> wallet) {
    std::weak_ptr<MockDeskWallet> weak = wallet;
    auto port = deskPortOf(std::move(wallet));
    port->pairing = [weak]() -> std::shared_ptr<PairingApi> {
        auto w = weak.lock();
        return w ? std::shared_ptr<PairingApi>(w, &w->pairingService()) : nullptr;
    };
    port->demonstration = true;
    return port;
}

}  // namespace korvo::app::desk
