/*
 * Brings a wallet database from its stored schema version to a target version by running SQL steps
 * in order. The version lives in the one-row table schema_version, which step 0 creates;
 * read_schema_version tells a file without that table from one whose version is unreadable, and
 * migrate starts its loop from the answer. The number is both the count of steps done and the
 * index of the next entry in kSteps. Later steps build on earlier ones (step 10 alters tx_marks,
 * which step 7 creates), so entries must keep their place and new ones go at the end.
 */
#include "sqlite/schema.hpp"

#include <array>
#include <limits>
#include <optional>

#include "korvo/store/wallet_store.hpp"

namespace korvo::store::detail {

namespace {

// Step V turns version V into V + 1.
constexpr std::array<const char*, kSchemaVersion> kSteps = {
    // 0: the payment tables and the settings.
    R"sql(
CREATE TABLE schema_version (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL);
CREATE TABLE accounts (idx INTEGER PRIMARY KEY, label TEXT NOT NULL UNIQUE, next_child INTEGER NOT NULL);
CREATE TABLE transactions (id INTEGER PRIMARY KEY, account INTEGER NOT NULL REFERENCES accounts (idx), direction TEXT NOT NULL, state TEXT NOT NULL, slate_id BLOB, transport TEXT, amount_credited INTEGER NOT NULL, amount_debited INTEGER NOT NULL, fee INTEGER, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, UNIQUE (slate_id, direction));
CREATE INDEX transactions_account ON transactions (account);
CREATE TABLE outputs (commitment BLOB PRIMARY KEY, features INTEGER NOT NULL, key_id BLOB NOT NULL, account INTEGER NOT NULL REFERENCES accounts (idx), amount INTEGER NOT NULL, status TEXT NOT NULL, height INTEGER NOT NULL, lock_height INTEGER NOT NULL, mmr_index INTEGER, tx_id INTEGER REFERENCES transactions (id));
CREATE INDEX outputs_account_status ON outputs (account, status);
CREATE INDEX outputs_tx ON outputs (tx_id);
CREATE TABLE slates (slate_id BLOB NOT NULL, stage TEXT NOT NULL, codec TEXT NOT NULL, bytes BLOB NOT NULL, PRIMARY KEY (slate_id, stage));
CREATE TABLE private_contexts (slate_id BLOB NOT NULL, participant INTEGER NOT NULL, sealed BLOB NOT NULL, PRIMARY KEY (slate_id, participant));
CREATE TABLE relay_inbox (msg_id TEXT PRIMARY KEY, status TEXT NOT NULL, received_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE relay_outbox (id INTEGER PRIMARY KEY, transport TEXT NOT NULL, destination TEXT NOT NULL, slate_id BLOB NOT NULL, stage TEXT NOT NULL, status TEXT NOT NULL, attempts INTEGER NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE INDEX relay_outbox_status ON relay_outbox (status);
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO schema_version (id, version) VALUES (1, 0);
)sql",
    // 1
    "ALTER TABLE transactions ADD COLUMN confirmed_height INTEGER;",
    // 2
    "ALTER TABLE transactions ADD COLUMN counterparty TEXT;",
    // 3: invoices and peers.
    R"sql(
CREATE TABLE pending_invoices (slate_id BLOB PRIMARY KEY, sender_key TEXT NOT NULL, sender_address TEXT NOT NULL, received_at INTEGER NOT NULL, status TEXT NOT NULL, codec TEXT NOT NULL, sealed BLOB NOT NULL);
CREATE INDEX pending_invoices_status_sender ON pending_invoices (status, sender_key);
CREATE INDEX pending_invoices_received ON pending_invoices (received_at);
CREATE TABLE allowed_peers (key TEXT PRIMARY KEY, address TEXT NOT NULL, label TEXT NOT NULL, added_at INTEGER NOT NULL);
CREATE TABLE peer_capabilities (key TEXT PRIMARY KEY, support TEXT NOT NULL, learned_at INTEGER NOT NULL);
CREATE TABLE invoice_address (id INTEGER PRIMARY KEY CHECK (id = 1), idx INTEGER NOT NULL CHECK (idx >= 1));
)sql",
    // 4: imported history of older wallets.
    R"sql(
CREATE TABLE imported_transactions (tx_id INTEGER PRIMARY KEY REFERENCES transactions (id), source_id INTEGER NOT NULL, kind TEXT NOT NULL, slate_id BLOB, confirmed_at INTEGER, input_count INTEGER NOT NULL, output_count INTEGER NOT NULL, kernel_excess BLOB, kernel_lookup_min_height INTEGER, ttl_cutoff_height INTEGER, chain_check TEXT NOT NULL);
CREATE TABLE imported_messages (tx_id INTEGER NOT NULL REFERENCES imported_transactions (tx_id), position INTEGER NOT NULL, participant INTEGER NOT NULL, text TEXT NOT NULL, PRIMARY KEY (tx_id, position));
CREATE TABLE imported_outputs (commitment BLOB PRIMARY KEY, tx_id INTEGER NOT NULL REFERENCES transactions (id), status TEXT NOT NULL, height INTEGER NOT NULL, amount INTEGER NOT NULL);
CREATE INDEX imported_outputs_status ON imported_outputs (status);
CREATE INDEX imported_outputs_tx ON imported_outputs (tx_id);
)sql",
    // 5: contacts, their mailboxes, pairings and the contact outbox.
    R"sql(
CREATE TABLE contacts (contact_id BLOB PRIMARY KEY, card BLOB, peer_sig_key BLOB UNIQUE, peer_enc_key BLOB, peer_hint_key BLOB, card_seq INTEGER, kind TEXT, claimed_name TEXT, alt_card BLOB, alt_sig_key BLOB, alt_enc_key BLOB, alt_hint_key BLOB, alt_seq INTEGER, alt_kind TEXT, alt_name TEXT, label TEXT NOT NULL, state TEXT NOT NULL, verified_at INTEGER, allow_invoices INTEGER NOT NULL, seal TEXT NOT NULL, last_sealed_in INTEGER, app_contact TEXT, imported_from_backup INTEGER NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, account INTEGER NOT NULL, slot INTEGER NOT NULL, box_salt BLOB NOT NULL, sas BLOB, own_card BLOB NOT NULL);
CREATE INDEX contacts_hint_key ON contacts (peer_hint_key);
CREATE INDEX contacts_slot ON contacts (account, slot);
CREATE TABLE contact_slot_counters (account INTEGER PRIMARY KEY, next_slot INTEGER NOT NULL);
CREATE INDEX contacts_allow_invoices ON contacts (created_at) WHERE allow_invoices = 1;
CREATE TABLE contact_mailboxes (contact_id BLOB PRIMARY KEY REFERENCES contacts (contact_id) ON DELETE CASCADE, peer_mailbox TEXT NOT NULL, our_mailbox TEXT NOT NULL, home_relay TEXT NOT NULL, onion TEXT, prev_relay TEXT, prev_peer_mailbox TEXT, prev_our_mailbox TEXT, prev_until INTEGER);
CREATE INDEX contact_mailboxes_our ON contact_mailboxes (our_mailbox);
CREATE INDEX contact_mailboxes_prev_our ON contact_mailboxes (prev_our_mailbox);
CREATE TABLE contact_relay_backoff (contact_id BLOB NOT NULL REFERENCES contacts (contact_id) ON DELETE CASCADE, relay TEXT NOT NULL, next_try_at INTEGER NOT NULL, failures INTEGER NOT NULL, PRIMARY KEY (contact_id, relay));
CREATE TABLE pairings (pairing_id BLOB PRIMARY KEY, role TEXT NOT NULL, contact_id BLOB NOT NULL, sealed BLOB NOT NULL, invite_id BLOB NOT NULL UNIQUE, expires_at INTEGER NOT NULL, our_mailbox TEXT NOT NULL, peer_mailbox TEXT, state TEXT NOT NULL, created_at INTEGER NOT NULL, invite BLOB NOT NULL);
CREATE INDEX pairings_expires ON pairings (expires_at);
CREATE TABLE contact_outbox (id INTEGER PRIMARY KEY, contact_id BLOB NOT NULL REFERENCES contacts (contact_id) ON DELETE CASCADE, slate_id BLOB NOT NULL, stage TEXT NOT NULL, payload TEXT NOT NULL, destination TEXT NOT NULL, attempts INTEGER NOT NULL, next_try_at INTEGER NOT NULL, state TEXT NOT NULL, created_at INTEGER NOT NULL, delivered_at INTEGER);
CREATE INDEX contact_outbox_due ON contact_outbox (state, next_try_at);
CREATE INDEX contact_outbox_contact ON contact_outbox (contact_id);
DROP TABLE allowed_peers;
)sql",
    // 6: seen message hashes leave the settings.
    R"sql(
CREATE TABLE contact_seen (hash BLOB PRIMARY KEY, seen_at INTEGER NOT NULL);
CREATE INDEX contact_seen_at ON contact_seen (seen_at);
DELETE FROM settings WHERE key = 'contact.seen';
)sql",
    // 7: transaction tracking tables.
    R"sql(
CREATE TABLE tx_marks (tx_id INTEGER PRIMARY KEY REFERENCES transactions (id) ON DELETE CASCADE, local_cutoff INTEGER, finalized_at INTEGER, kernel_absent_at INTEGER, receive_seen_at INTEGER, receive_inputs_unspent INTEGER NOT NULL CHECK (receive_inputs_unspent IN (0, 1)), inputs_spent_elsewhere INTEGER NOT NULL CHECK (inputs_spent_elsewhere IN (0, 1)));
CREATE TABLE tx_watch (tx_id INTEGER PRIMARY KEY REFERENCES transactions (id) ON DELETE CASCADE, phase TEXT NOT NULL CHECK (phase IN ('kernel', 'outputs')), excess BLOB NOT NULL, min_height INTEGER NOT NULL, ended_at INTEGER NOT NULL);
CREATE TABLE tx_watch_outputs (tx_id INTEGER NOT NULL REFERENCES tx_watch (tx_id) ON DELETE CASCADE, position INTEGER NOT NULL, commitment BLOB NOT NULL, key_id BLOB NOT NULL, amount INTEGER NOT NULL, PRIMARY KEY (tx_id, position));
CREATE TABLE other_wallet_spends (tx_id INTEGER PRIMARY KEY REFERENCES transactions (id) ON DELETE CASCADE, after_height INTEGER NOT NULL, to_height INTEGER NOT NULL, open INTEGER NOT NULL CHECK (open IN (0, 1)));
CREATE TABLE other_wallet_outputs (tx_id INTEGER NOT NULL REFERENCES other_wallet_spends (tx_id) ON DELETE CASCADE, role TEXT NOT NULL CHECK (role IN ('spent', 'change')), position INTEGER NOT NULL, commitment BLOB NOT NULL, PRIMARY KEY (tx_id, role, position));
CREATE TABLE scan_found (tx_id INTEGER PRIMARY KEY REFERENCES transactions (id) ON DELETE CASCADE, output BLOB, during TEXT CHECK (during IN ('restore', 'rescan')), dated_by_block INTEGER NOT NULL CHECK (dated_by_block IN (0, 1)));
)sql",
    // 8: contact links of slates and transactions leave the settings. Two
    // keys that name one slate or transaction keep the first in key order.
    R"sql(
CREATE TABLE contact_slates (slate_id BLOB PRIMARY KEY, contact_id BLOB NOT NULL);
CREATE TABLE contact_transactions (tx_id INTEGER PRIMARY KEY REFERENCES transactions (id) ON DELETE CASCADE, contact_id BLOB NOT NULL);
INSERT OR IGNORE INTO contact_slates (slate_id, contact_id)
  SELECT unhex(replace(substr(key, 15), '-', '')), unhex(value) FROM settings
  WHERE substr(key, 1, 14) = 'contact.slate.'
    AND length(replace(substr(key, 15), '-', '')) = 32
    AND unhex(replace(substr(key, 15), '-', '')) IS NOT NULL
    AND length(value) = 32 AND unhex(value) IS NOT NULL
  ORDER BY key;
INSERT OR IGNORE INTO contact_transactions (tx_id, contact_id)
  SELECT CAST(substr(key, 12) AS INTEGER), unhex(value) FROM settings
  WHERE substr(key, 1, 11) = 'contact.tx.'
    AND substr(key, 12) <> '' AND substr(key, 12) NOT GLOB '*[^0-9]*'
    AND length(substr(key, 12)) <= 10
    AND EXISTS (SELECT 1 FROM transactions WHERE id = CAST(substr(key, 12) AS INTEGER))
    AND length(value) = 32 AND unhex(value) IS NOT NULL
  ORDER BY key;
DELETE FROM settings WHERE substr(key, 1, 14) = 'contact.slate.' OR substr(key, 1, 11) = 'contact.tx.';
)sql",
    // 9: who posted a withdrawn payment, and answered withdrawals.
    R"sql(
ALTER TABLE tx_marks ADD COLUMN sender_posted_at INTEGER;
ALTER TABLE tx_marks ADD COLUMN withdrawn_answered INTEGER NOT NULL DEFAULT 0 CHECK (withdrawn_answered IN (0, 1));
INSERT INTO tx_marks (tx_id, receive_inputs_unspent, inputs_spent_elsewhere, withdrawn_answered)
  SELECT t.id, 0, 0, 1 FROM settings s JOIN transactions t
    ON t.slate_id = unhex(replace(substr(s.key, 27), '-', ''))
  WHERE substr(s.key, 1, 26) = 'notice.withdrawn_answered.'
    AND length(replace(substr(s.key, 27), '-', '')) = 32
  ORDER BY t.id
  ON CONFLICT (tx_id) DO UPDATE SET withdrawn_answered = 1;
DELETE FROM settings WHERE substr(key, 1, 26) = 'notice.withdrawn_answered.'
  OR substr(key, 1, 23) = 'notice.posted_reported.' OR substr(key, 1, 15) = 'invoice.origin.';
)sql",
    // 10: cancellations seen from the sender.
    R"sql(
ALTER TABLE tx_marks ADD COLUMN sender_cancelled_at INTEGER;
ALTER TABLE tx_marks ADD COLUMN cancelled_answered INTEGER NOT NULL DEFAULT 0 CHECK (cancelled_answered IN (0, 1));
)sql",
    // 11: what the wallet derived from a stored slate, kept beside it in a
    // table of its own (small rows the list reads without the slate bytes).
    // Older slates have none; the wallet derives it again from their bytes.
    "CREATE TABLE slate_facts (slate_id BLOB NOT NULL, stage TEXT NOT NULL, facts BLOB NOT NULL, PRIMARY KEY "
    "(slate_id, stage)) WITHOUT ROWID;",
    // 12: the transactions a refresh still asks about, and the sends that
    // ended, each in a partial index of its own: a refresh reads them
    // without walking the confirmed and ended history.
    R"sql(
CREATE INDEX transactions_open ON transactions (account, id) WHERE (state = 'sent' OR state = 'received' OR state = 'finalized' OR state = 'posted');
CREATE INDEX transactions_ended_sends ON transactions (account, updated_at) WHERE direction = 'outgoing' AND (state = 'cancelled' OR state = 'expired');
)sql",
};

}  // namespace

// Has three outcomes that migrate treats differently: an empty optional for a file without the
// version table, a number for a readable version, and an error when a query fails or the table
// holds no usable version. A damaged version must stay an error, because passing it on as empty
// would make migrate start again at step 0 on a file that already has tables.
R<std::optional<std::uint32_t>> read_schema_version(Connection& conn) {
    // The schema catalogue is asked first because preparing a SELECT on a table that does not
    // exist fails in SQLite. Without this query a new, empty database would end in an error
    // instead of an empty optional.
    auto has = conn.prepare(
        "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = "
        "'schema_version')");
    if (!has) return std::unexpected(has.error());
    auto row = has->step();
    if (!row) return std::unexpected(row.error());
    // EXISTS yields a single row holding 0 or 1, so the value decides here; a missing row counts
    // as no table too.
    if (!*row || has->i64(0) == 0) return std::optional<std::uint32_t>{};

    // The CHECK (id = 1) in step 0 allows one row at most, so this finds the version or nothing.
    auto ver = conn.prepare("SELECT version FROM schema_version WHERE id = 1");
    if (!ver) return std::unexpected(ver.error());
    auto vrow = ver->step();
    if (!vrow) return std::unexpected(vrow.error());
    // The table exists from here on, so a missing row means damage and not a new file. The type is
    // checked before the value is read because an INTEGER column in SQLite still keeps text it
    // cannot convert, and reading such text as an integer gives 0, which migrate would take for a
    // database with no steps done.
    if (!*vrow || ver->type(0) != SQLITE_INTEGER) {
        return std::unexpected(StoreError::corrupt(RecordKind::SchemaVersion, "version"));
    }
    std::int64_t v = ver->i64(0);
    // The range is checked before the cast, which would otherwise wrap silently: 4294967296 would
    // turn into 0 and look like a database with no steps done, and -1 would turn into 4294967295
    // and be reported as a schema that is too new.
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(StoreError::corrupt(RecordKind::SchemaVersion, "version"));
    }
    return std::optional<std::uint32_t>{static_cast<std::uint32_t>(v)};
}

// Each pass of the loop runs one step and then stores the new version, and any failure returns at
// once with the earlier changes still pending. The caller must then roll its transaction back: if
// a step's tables were kept without the version that goes with them, the next run would repeat the
// step and fail on a CREATE TABLE for a table that is already there.
R<void> migrate(Connection& conn, std::uint32_t target) {
    auto stored = read_schema_version(conn);
    if (!stored) return std::unexpected(stored.error());
    // A file without the version table counts as version 0, so its first step is the one that
    // creates the payment tables, the settings and schema_version itself.
    std::uint32_t v = stored->value_or(0);
    // This comes before the first write, so a database with a newer layout is left as it was. A
    // version equal to kSchemaVersion passes, and the loop below then has nothing to do.
    if (v > kSchemaVersion) return std::unexpected(StoreError::schema_too_new(v, kSchemaVersion));
    // kSteps has kSchemaVersion entries, so the cap keeps kSteps[v] inside the array whatever
    // target the caller passes.
    if (target > kSchemaVersion) target = kSchemaVersion;
    // Versions only go up. With 5 stored and a target of 3 the loop does not run, and the call
    // succeeds with the database still at 5. With 11 stored and a target of 13, where
    // kSchemaVersion allows it, steps 11 and 12 run and the stored version ends at 13.
    while (v < target) {
        // Steps that take records out of the settings copy them first and delete the old keys
        // afterwards, within the same step. The delete matches on the key prefix alone, so an
        // entry that fails the checks of the copy goes too: a 'contact.tx.' key naming a
        // transaction that has no row is removed without a new row in contact_transactions.
        if (auto r = exec(conn.raw(), kSteps[v]); !r) return r;
        // From here on v is the version just reached, not the index of the step that ran; the
        // check below and the stored number both rely on that.
        ++v;
        // Version 8 is reached right after step 7 has created the transaction tracking tables. The
        // move runs at this point, before the version is stored and before steps 8 and 9 copy and
        // delete further settings keys. A database that starts at 8 or above never gets here with
        // v equal to 8, so its records are not moved a second time.
        if (v == 8) {
            if (auto r = move_transaction_records(conn); !r) return r;
        }
        // Prepared anew after each step, since on a new file schema_version does not exist until
        // step 0 has run. Step 0 also inserts the row with version 0, which gives this UPDATE a
        // row to change; on an older file read_schema_version has already made sure that the row
        // is there.
        auto up = conn.prepare("UPDATE schema_version SET version = ?1 WHERE id = 1");
        if (!up) return std::unexpected(up.error());
        if (auto r = up->bind_i64(1, v); !r) return r;
        // Storing the version after every step, not once at the end, keeps the number in line with
        // the tables at each point of the loop.
        if (auto r = up->run(); !r) return r;
    }
    // Also reached when no step was due, so calling this on a current database changes nothing.
    return {};
}

}  // namespace korvo::store::detail
