// Slates and sealed private contexts.
#include "korvo/store/sealed.hpp"
#include "korvo/store/wallet_store.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store {

using namespace detail;

namespace {
// Expects the columns in the order slate_id, stage, codec, bytes, facts, so both selects that feed
// it must keep that order. The id and stage are checked first, and a value that does not decode
// fails the read.
R<SlateRecord> read_slate(const Stmt& st) {
    constexpr auto rk = RecordKind::Slate;
    auto id = col_fixed<16>(st, 0, rk, "slate id");
    if (!id) return std::unexpected(id.error());
    auto stage = col_enum<SlateStage>(st, 1, rk, "stage");
    if (!stage) return std::unexpected(stage.error());
    auto bytes = st.blob(3);
    // The record gets its own copy of the bytes, because SQLite's column memory lasts only until
    // the statement steps again, resets or ends.
    SlateRecord out{*id, *stage, st.text(2), crypto::Bytes(bytes.begin(), bytes.end())};
    // Facts come through a LEFT JOIN, so a slate without a slate_facts row has NULL here and
    // `facts` stays unset.
    if (st.type(4) == SQLITE_BLOB) {
        auto facts = st.blob(4);
        out.facts = crypto::Bytes(facts.begin(), facts.end());
    }
    return out;
}
}  // namespace

// Adds a slate and does not replace one: a second put for the same id and stage returns a
// duplicate error before anything is written. Other stages of the same slate id are separate rows.
StoreResult<void> StoreTx::put_slate(const SlateRecord& slate) {
    auto& conn = connection();
    auto dup = has_slate(slate.slate_id, slate.stage);
    if (!dup) return std::unexpected(dup.error());
    if (*dup) return std::unexpected(StoreError::duplicate(RecordKind::Slate));
    auto st = conn.prepare("INSERT INTO slates (slate_id, stage, codec, bytes) VALUES (?1, ?2, ?3, ?4)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st)
                  .blob(1, slate.slate_id)
                  .text(2, to_text(slate.stage))
                  .text(3, slate.codec)
                  .blob(4, slate.bytes)
                  .done());
    KORVO_TRY(st->run());
    if (!slate.facts) return {};
    // Unlike the slate row, a conflicting facts row is overwritten instead of failing the put.
    auto facts = conn.prepare("INSERT OR REPLACE INTO slate_facts (slate_id, stage, facts) VALUES (?1, ?2, ?3)");
    if (!facts) return std::unexpected(facts.error());
    KORVO_TRY(Binder(*facts).blob(1, slate.slate_id).text(2, to_text(slate.stage)).blob(3, *slate.facts).done());
    return facts->run();
}

StoreResult<bool> StoreTx::has_slate(const SlateId& slate_id, SlateStage stage) {
    // The key's index answers alone: the row and its bytes stay unread.
    auto st = connection().prepare("SELECT EXISTS (SELECT 1 FROM slates WHERE slate_id = ?1 AND stage = ?2)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).blob(1, slate_id).text(2, to_text(stage)).done());
    return exists_row(*st);
}

// A slate that is not stored comes back as an empty optional, so callers can tell it from a failed
// read.
StoreResult<std::optional<SlateRecord>> StoreTx::get_slate(const SlateId& slate_id, SlateStage stage) {
    auto st = connection().prepare(
        "SELECT s.slate_id, s.stage, s.codec, s.bytes, f.facts FROM slates s LEFT JOIN slate_facts f "
        "USING (slate_id, stage) WHERE s.slate_id = ?1 AND s.stage = ?2");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).blob(1, slate_id).text(2, to_text(stage)).done());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<SlateRecord>{};
    auto s = read_slate(*st);
    if (!s) return std::unexpected(s.error());
    return std::optional<SlateRecord>{std::move(*s)};
}

// Stages are stored as text, so ORDER BY sorts them by their stored names. An unknown id gives an
// empty list, and one unreadable row fails the whole call.
StoreResult<std::vector<SlateRecord>> StoreTx::list_slates(const SlateId& slate_id) {
    auto st = connection().prepare(
        "SELECT s.slate_id, s.stage, s.codec, s.bytes, f.facts FROM slates s LEFT JOIN slate_facts f "
        "USING (slate_id, stage) WHERE s.slate_id = ?1 ORDER BY s.stage");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, slate_id));
    std::vector<SlateRecord> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto s = read_slate(*st);
        if (!s) return std::unexpected(s.error());
        out.push_back(std::move(*s));
    }
}

StoreResult<void> StoreTx::put_private_context(const SlateId& slate_id, std::uint8_t participant,
                                               crypto::ByteView plaintext) {
    // Sealing takes the slate id and participant as well as the key, and get_private_context
    // passes the same pair when it opens the bytes. A sealed value therefore belongs to its row
    // and must not be moved to another. Only the sealed form is bound into the SQL.
    auto sealed = seal_private_context(key(), random(), slate_id, participant, plaintext);
    if (!sealed) return std::unexpected(sealed.error());
    // One context is kept per slate and participant; storing again overwrites the sealed bytes in
    // place.
    auto st = connection().prepare(
        "INSERT INTO private_contexts (slate_id, participant, sealed) VALUES (?1, ?2, ?3) ON "
        "CONFLICT (slate_id, participant) DO UPDATE SET sealed = excluded.sealed");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).blob(1, slate_id).i64(2, participant).blob(3, *sealed).done());
    return st->run();
}

StoreResult<std::optional<crypto::SecretVec>> StoreTx::get_private_context(const SlateId& slate_id,
                                                                           std::uint8_t participant) {
    auto st = connection().prepare("SELECT sealed FROM private_contexts WHERE slate_id = ?1 AND participant = ?2");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).blob(1, slate_id).i64(2, participant).done());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<crypto::SecretVec>{};
    // SQLite columns can hold any type, so NULL and numbers are reported as corrupt here, before
    // any attempt to open them. Text passes because its bytes can be read like a blob's.
    if (st->type(0) != SQLITE_BLOB && st->type(0) != SQLITE_TEXT) {
        return std::unexpected(StoreError::corrupt(RecordKind::Context, "sealed bytes"));
    }
    auto plain = open_private_context(key(), slate_id, participant, st->blob(0));
    if (!plain) return std::unexpected(plain.error());
    return std::optional<crypto::SecretVec>{std::move(*plain)};
}

// Deleting a context that is not there succeeds, since the number of changed rows is not looked
// at.
StoreResult<void> StoreTx::delete_private_context(const SlateId& slate_id, std::uint8_t participant) {
    auto st = connection().prepare("DELETE FROM private_contexts WHERE slate_id = ?1 AND participant = ?2");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).blob(1, slate_id).i64(2, participant).done());
    return st->run();
}

}  // namespace korvo::store
