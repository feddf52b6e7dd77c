#pragma once
// A pointer to the port that turns null once its backend is gone, for
// coroutines that keep using the port across a wait.
#include <QPointer>

#include "desk_wallet_api.hpp"

namespace korvo::app::desk {

class DeskApiPointer {
  public:
    DeskApiPointer() = default;
    DeskApiPointer(DeskWalletApi* api) : api_(api), alive_(api ? &api->events : nullptr) {}
    DeskWalletApi* get() const { return alive_ ? api_ : nullptr; }
    DeskWalletApi* data() const { return get(); }
    DeskWalletApi* operator->() const { return get(); }
    DeskWalletApi& operator*() const { return *get(); }
    operator DeskWalletApi*() const { return get(); }

  private:
    DeskWalletApi* api_{nullptr};
    QPointer<DeskEvents> alive_;
};

}  // namespace korvo::app::desk
