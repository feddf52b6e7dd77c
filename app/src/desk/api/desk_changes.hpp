#pragma once
// The records of the typed change events: which payment changed.
#include <cstdint>
#include <optional>

#include "desk_models.hpp"

namespace korvo::app::desk {

/// Which payment changed: any of its local id, its row key (`Tx::key`) or
/// its slate id, as the backend knows them; a row matches on any one.
struct TxChange {
    std::optional<std::int64_t> txId;
    std::optional<QString> key;
    std::optional<QString> slateId;

    /// The change of one row: its key, its local id when it has one, its slate id.
    static TxChange of(const Tx& tx);
    bool names(const Tx& tx) const;
    /// Both name the same payment (one of the ids in common).
    bool sameAs(const TxChange& other) const;
    bool operator==(const TxChange&) const = default;
};

}  // namespace korvo::app::desk
