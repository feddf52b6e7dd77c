#include "desk_state.hpp"

namespace korvo::app::desk {

int DeskState::pendingFiles() const {
    if (!txs) return 0;
    int n = 0;
    for (const Tx& t : *txs)
        if (t.method == TxMethod::file && t.state == TxState::waitingRecipient && t.direction != TxDirection::received)
            ++n;
    return n;
}

DeskState DeskState::locked() const {
    DeskState s;
    s.nodes = nodes;
    s.muraboxes = muraboxes;
    s.settings = settings;
    return s;
}

}  // namespace korvo::app::desk
