// The demonstration wallet: its start over the canned ledger, and the port of
// its capabilities (the demo_<capability> classes beside this file).
#include "mock_desk_wallet.hpp"

#include <QDateTime>

#include <algorithm>
#include <cmath>

#include "fake_pairing.hpp"
#include "mock_canned.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

QStringList MockDeskWallet::samplePhrase() {
    // The two literals join into one string before the split, so the space that ends the first is
    // needed: without it "happy" and "fancy" would come out as one word.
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
    // The settings are read before anything is built, so a failure here returns its error and no
    // wallet exists. The constructor is private, which is why plain new is used below:
    // std::make_unique could not reach it.
    auto host = settings::hostSettings();
    if (!host) return std::unexpected(host.error());
    return std::unique_ptr<MockDeskWallet>(new MockDeskWallet(std::move(clock), step, *host));
}

std::shared_ptr<MockDeskWallet> MockDeskWallet::over(DeskClockPtr clock, Millis step,
                                                     const settings::HostSettings& host) {
    return std::shared_ptr<MockDeskWallet>(new MockDeskWallet(std::move(clock), step, host));
}

MockDeskWallet::MockDeskWallet(DeskClockPtr clock, Millis step, const settings::HostSettings& host)
    : run_(std::move(clock), step, host) {}

QString MockDeskWallet::cannedCommitment(int n) { return mockCommitment(n); }

DeskWalletApiPtr MockDeskWallet::port(std::shared_ptr<MockDeskWallet> wallet) {
    // The port's entries refer to members inside this wallet, so the object must outlive the port.
    // Moving the shared pointer into backend further down sees to that, and leaves this reference
    // valid because the object itself does not move.
    MockDeskWallet& w = *wallet;
    auto port = std::make_shared<DeskWalletApi>(DeskWalletApi{
        .wallets = w.wallets_,
        .payments = w.payments_,
        .slates = w.slates_,
        .receiving = w.receiving_,
        .nodes = w.nodes_,
        .settings = w.settings_,
        .contacts = w.contacts_,
        .onboarding = w.onboarding_,
        .events = w.run_.events,
        .invoices = &w.invoicing_,
        .requestFiles = &w.invoicing_,
        .history = &w.history_,
        .olderWallets = &w.olderWallets_,
    });
    w.onboarding_.setPort(port.get());
    // Held weakly, so a copy of the callback does not prolong the wallet's life; once the wallet
    // is gone it answers null.
    std::weak_ptr<MockDeskWallet> weak = wallet;
    port->pairing = [weak]() -> std::shared_ptr<PairingApi> {
        auto alive = weak.lock();
        // The pointer leads to the pairing service but shares ownership of the whole wallet, so a
        // caller that keeps it keeps the wallet alive too.
        return alive ? std::shared_ptr<PairingApi>(alive, &alive->pairingService()) : nullptr;
    };
    port->demonstration = true;
    port->backend = std::move(wallet);
    return port;
}

}  // namespace korvo::app::desk
