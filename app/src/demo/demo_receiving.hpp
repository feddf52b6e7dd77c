#pragma once
// The demonstration's receiving: the listeners' switches, the relay in use,
// and the wallet's relay, Tor and HTTP addresses with a canned reach.

#include "demo_run.hpp"
#include "desk_models.hpp"
#include "receiving_api.hpp"

namespace korvo::app::desk {

/// The key of the demonstration wallet's relay address (before its "@").
QString demoRelayKey();

class DemoReceiving : public ReceivingApi {
  public:
    explicit DemoReceiving(DemoRun& run) : run_(run) {}

    DeskTask<void> setTor(bool on) override;
    DeskTask<void> setHttpListening(bool on) override;
    DeskTask<void> setMuraboxListening(bool on) override;
    DeskTask<void> setListening(bool on) override;
    DeskTask<void> useMurabox(QString domain) override;
    DeskTask<std::vector<MuraboxServer>> muraboxes() override;
    DeskTask<QString> muraboxAddress() override;
    /// The shape of the address only.
    bool isMuraboxAddress(const QString& text) const override { return muraboxAddressShape(text); }
    bool muraboxAddressOtherChain(const QString&) const override { return false; }
    bool isOnionAddress(const QString& text) const override { return desk::isOnionAddress(text.trimmed()); }
    DeskTask<QString> torAddress() override;
    DeskTask<QString> httpAddress() override;
    DeskTask<std::optional<HttpReach>> httpReach(bool recheck) override;

  private:
    DemoRun& run_;
};

}  // namespace korvo::app::desk
