#include "desk_changes.hpp"

namespace korvo::app::desk {

TxChange TxChange::of(const Tx& tx) {
    TxChange c;
    c.key = tx.key();
    if (tx.fallbackId > 0) c.txId = tx.fallbackId;
    if (!tx.slateId.isEmpty()) c.slateId = tx.slateId;
    return c;
}

bool TxChange::names(const Tx& tx) const {
    // A row without a local id of the wallet has a made-up negative one.
    if (txId && tx.fallbackId > 0 && *txId == tx.fallbackId) return true;
    if (key && *key == tx.key()) return true;
    return slateId && !slateId->isEmpty() && *slateId == tx.slateId;
}

bool TxChange::sameAs(const TxChange& o) const {
    return (txId && o.txId && *txId == *o.txId) || (key && o.key && *key == *o.key) ||
           (slateId && o.slateId && !slateId->isEmpty() && *slateId == *o.slateId);
}

}  // namespace korvo::app::desk
