#pragma once
// The demonstration wallet: an in-memory wallet that answers every wallet
// operation from one ledger of canned data (DemoLedger), waits a little like
// a real one, and fails on a few fixed inputs so that each failure path of
// the screens can be seen. This class builds its capabilities (one class
// each, over one shared run) and hands out the port over them.
// Nothing it does leaves the object: no file, no keyring, no network.
#include <memory>

#include "demo_contacts.hpp"
#include "demo_history.hpp"
#include "demo_invoicing.hpp"
#include "demo_nodes.hpp"
#include "demo_older_wallets.hpp"
#include "demo_payments.hpp"
#include "demo_receiving.hpp"
#include "demo_run.hpp"
#include "demo_settings.hpp"
#include "demo_slates.hpp"
#include "demo_wallets.hpp"
#include "desk_clock.hpp"
#include "desk_wallet_api.hpp"
#include "memory_onb_services.hpp"

namespace korvo::app::devices {
class DeviceHost;
struct DeviceBackend;
}  // namespace korvo::app::devices

namespace korvo::app::desk {

class FakePairing;

class MockDeskWallet {
  public:
    /// The fee of every send of the demonstration (atomic units).
    static constexpr std::int64_t kSendFee = 600'000;
    /// The commitment of the canned output numbered `n`.
    static QString cannedCommitment(int n);
    /// The step every simulated wait is a multiple of.
    static constexpr Millis kStep{350};
    /// Refused as a password wherever one is checked.
    static constexpr const char* kFailingPassword = "wrong";
    /// As the first word of a phrase: a phrase of another wallet.
    static constexpr const char* kFailingWord = "zoo";

    /// Reads the node and relay servers of the loaded settings file; fails
    /// before it is loaded. A zero step makes every wait immediate.
    static std::expected<std::unique_ptr<MockDeskWallet>, settings::SettingsStateError> create(
        DeskClockPtr clock = systemDeskClock(), Millis step = kStep);
    /// The demonstration over the given settings file.
    static std::shared_ptr<MockDeskWallet> over(DeskClockPtr clock, Millis step, const settings::HostSettings& host);

    /// The canned sample phrases: the one returned for new wallets, and the
    /// one that belongs to the main wallet already.
    static QStringList samplePhrase();
    static QStringList ownedPhrase();

    /// The port over `wallet`: every capability, its pairing service, and the demonstration flag.
    static DeskWalletApiPtr port(std::shared_ptr<MockDeskWallet> wallet);

    // The capabilities, for a test that drives one of them directly.
    DemoWallets& wallets() { return wallets_; }
    DemoPayments& payments() { return payments_; }
    DemoSettings& settings() { return settings_; }
    DemoInvoicing& invoicing() { return invoicing_; }
    DemoHistory& history() { return history_; }
    DemoOlderWallets& olderWallets() { return olderWallets_; }
    DeskEvents& events() { return run_.events; }

    /// The demonstration's pairing service, built at first use and seeded.
    FakePairing& pairingService() { return run_.pairingService(); }
    std::shared_ptr<PairingApi> pairing() { return run_.pairing(); }
    /// A pairing of the pairing service, as far as requests need it.
    std::optional<DemoPairing> pairingRecord(const QString& pairingId) { return run_.pairingRecord(pairingId); }
    // Linked devices (demo_devices.cpp).
    /// The outputs as the linked-devices service reads them: the unspent, locked and spent ones.
    std::vector<core::WalletOutput> walletOutputs() const;
    /// The book the balance, outputs and payments follow from now on; an empty one lets go of it.
    void useDevices(std::function<std::optional<devices::DeviceBook>()> book);
    /// A device host over `wallet` that reads it live and answers nothing once it is gone.
    static std::shared_ptr<devices::DeviceHost> deviceHost(std::weak_ptr<MockDeskWallet> wallet,
                                                           std::function<bool()> online);
    /// What the linked-devices service runs on in the demonstration: hosts over
    /// `wallet`, its book handed to it, and a memory store that holds the
    /// demonstration's book for the first wallet (times before `nowMs`, since 1970).
    static std::shared_ptr<devices::DeviceBackend> deviceBackend(std::shared_ptr<MockDeskWallet> wallet,
                                                                 std::int64_t nowMs);

    /// The next transaction id (the canned history ends at 39).
    std::int64_t nextId() const { return run_.ledger.nextId; }

  private:
    MockDeskWallet(DeskClockPtr clock, Millis step, const settings::HostSettings& host);

    DemoRun run_;
    DemoWallets wallets_{run_};
    DemoPayments payments_{run_};
    DemoSlates slates_{run_};
    DemoReceiving receiving_{run_};
    DemoNodes nodes_{run_};
    DemoSettings settings_{run_};
    DemoContacts contacts_{run_};
    DemoInvoicing invoicing_{run_};
    DemoHistory history_{run_};
    DemoOlderWallets olderWallets_{run_};
    /// The first setup's marks and counts for the run, over the port it is on.
    MemoryOnbServices onboarding_;
};

}  // namespace korvo::app::desk
