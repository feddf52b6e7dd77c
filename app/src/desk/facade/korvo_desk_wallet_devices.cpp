// The facade's side of linked devices: the coins a linked installation
// holds reach the open wallet's session, which leaves them out of every
// coin selection (sends, estimates, invoice payments) and refuses the sends
// to self that would touch them.
#include "korvo_desk_wallet.hpp"

namespace korvo::app::desk::facade {

void KorvoDeskWallet::setHeldOutputs(QSet<QString> held) {
    heldOutputs_ = std::move(held);
    if (session_) session_->setHeldOutputs(heldOutputs_);
}

}  // namespace korvo::app::desk::facade
