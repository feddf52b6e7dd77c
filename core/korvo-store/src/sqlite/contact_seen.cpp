/*
 * Remembers message hashes with the time each was last marked, working inside the caller's
 * transaction. Marking a known hash again replaces its time instead of failing, so pruning by age
 * counts from the latest mark. Once pruned, a hash is reported as not seen.
 */
#include "korvo/store/contact_seen.hpp"

#include "korvo/store/codec.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store::contacts {

StoreResult<bool> contact_seen_exists(StoreTx& tx, const MessageHash& hash) {
    auto st = tx.connection().prepare("SELECT EXISTS (SELECT 1 FROM contact_seen WHERE hash = ?1)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, hash));
    return detail::exists_row(*st);
}

StoreResult<void> mark_contact_seen(StoreTx& tx, const MessageHash& hash, const Timestamp& at) {
    auto n = time_to_nanos(at);
    if (!n) return std::unexpected(n.error());
    auto st = tx.connection().prepare(
        "INSERT INTO contact_seen (hash, seen_at) VALUES (?1, ?2) ON CONFLICT (hash) DO UPDATE SET seen_at = "
        "excluded.seen_at");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, hash));
    KORVO_TRY(st->bind_i64(2, *n));
    return st->run();
}

StoreResult<std::uint64_t> prune_contact_seen(StoreTx& tx, const Timestamp& cutoff) {
    auto n = time_to_nanos(cutoff);
    if (!n) return std::unexpected(n.error());
    // The comparison is strict: with a cutoff of 100, a row at 99 is deleted and a row at 100
    // stays. The count of deleted rows is returned, and zero is a normal result.
    auto st = tx.connection().prepare("DELETE FROM contact_seen WHERE seen_at < ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, *n));
    KORVO_TRY(st->run());
    return static_cast<std::uint64_t>(st->changes());
}

}  // namespace korvo::store::contacts
