#pragma once
// Receiving: the Tor, HTTP and relay listeners, the choice of relay, the
// wallet's addresses, the address checks the screens make as the user types,
// and how the HTTP listener is reached from outside.
#include <QString>

#include <optional>
#include <vector>

#include "desk_models.hpp"
#include "desk_records.hpp"

namespace korvo::app::desk {

class ReceivingApi {
  public:
    virtual ~ReceivingApi() = default;

    virtual DeskTask<void> setTor(bool on) = 0;
    virtual DeskTask<void> setHttpListening(bool on) = 0;
    virtual DeskTask<void> setMuraboxListening(bool on) = 0;
    virtual DeskTask<void> setListening(bool on) = 0;
    virtual DeskTask<void> useMurabox(QString domain) = 0;
    virtual DeskTask<std::vector<MuraboxServer>> muraboxes() = 0;
    virtual DeskTask<QString> muraboxAddress() = 0;
    /// Address checks the screens make as the user types (synchronous). A
    /// backend without a core behind it checks the shape only
    /// (`muraboxAddressShape`, `isOnionAddress` of the records).
    virtual bool isMuraboxAddress(const QString& text) const = 0;
    /// A relay address of the other network: a wrong network, not a wrong address.
    virtual bool muraboxAddressOtherChain(const QString& text) const = 0;
    virtual bool isOnionAddress(const QString& text) const = 0;
    virtual DeskTask<QString> torAddress() = 0;
    virtual DeskTask<QString> httpAddress() = 0;
    /// How the direct HTTP address is reached from outside; none while it is
    /// not listening in public mode (or the wallet cannot tell).
    virtual DeskTask<std::optional<HttpReach>> httpReach(bool recheck) = 0;
};

}  // namespace korvo::app::desk
