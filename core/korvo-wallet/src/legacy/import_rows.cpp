// The store side of the history import: the reader's result becomes a
// history or a status, and the history becomes accounts, transactions,
// import records and imported outputs inside one write transaction. The
// import never creates spendable outputs: those come only from the scan.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/saturating.hpp"
#include "korvo/crypto/utf8.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/transport/slate.hpp"
#include "korvo/wallet/db_tasks/base.hpp"
#include "korvo/wallet/key_start.hpp"
#include "korvo/wallet/legacy_history.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::legacy_history {

namespace {

namespace fs = std::filesystem;
using store::StoreErrorKind;
using store::TxStatus;
using store::legacy::LegacyImportError;
using store::legacy::LegacyOutputStatus;
using store::legacy::LegacyTransaction;
using store::legacy::LegacyTxType;
using WalletError = errors::WalletError;

constexpr std::string_view kTarget = "korvo_wallet::legacy_history::import";
// Bounds the admitted set in import_rows. Stored accounts enter it without this test, so a store
// that already holds 1000 or more keeps them all and the history can add none.
constexpr std::uint32_t kMaxAccounts = 1000;
// Account and child indexes must stay below this bound. The value itself is allowed only as a
// next-child counter, where it means that every index below it has been passed.
constexpr std::uint32_t kTopIndex = 0x80000000u;  // 2^31
constexpr std::size_t kMaxMessageBytes = 1024;
constexpr std::size_t kMaxLabelBytes = 64;

using crypto::sat_add;
using crypto::sat_inc;

// A wallet error inside the scan error is moved out unchanged, and any other kind becomes a
// panicked task. The argument is taken by value, so callers give up their error with std::move.
WalletError of_scan(scan::ScanError e) {
    if (e.kind == scan::ScanError::Kind::Wallet) return std::move(e.wallet);
    return WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::Panicked});
}

/// The next code point of valid UTF-8 text, advancing `i`.
char32_t next_char(std::string_view s, std::size_t& i) noexcept {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow, and the mask then drops its length
    // bits. For the bytes C3 A9, n is 1, C3 & 1F gives 3, and 3 << 6 | 29 gives E9. An empty rest
    // must not be passed in, because s[i] is read without a test.
    int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = n == 0 ? c : c & (0x3F >> n);
    ++i;
    // The size test stops a sequence that is cut off at the end of the view from reading past it.
    // `i` has already moved by one byte, so a caller's loop always makes progress.
    for (; n > 0 && i < s.size(); --n, ++i) cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

bool has_forbidden_char(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size();)
        if (transport::slate_checks::is_forbidden_char(next_char(s, i))) return true;
    return false;
}

// The cast holds only while both enums give the same number to the same kind. Reordering one of
// them alone would change the stored kinds without a compile error.
store::ImportedTxKind kind_of(LegacyTxType t) noexcept { return static_cast<store::ImportedTxKind>(t); }

bool outgoing(LegacyTxType t) noexcept {
    return t == LegacyTxType::TxSent || t == LegacyTxType::TxSentCancelled || t == LegacyTxType::TxSentMempool ||
           t == LegacyTxType::TxSentCreated;
}

// The order of the tests decides. Cancellation comes first, so a cancelled transaction that also
// carries the confirmed flag stays Cancelled, and the kernel excess matters only for unconfirmed
// sends.
TxStatus state_of(const LegacyTransaction& t) noexcept {
    if (t.type == LegacyTxType::TxReceivedCancelled || t.type == LegacyTxType::TxSentCancelled)
        return TxStatus::Cancelled;
    if (t.confirmed) return TxStatus::Confirmed;
    switch (t.type) {
        case LegacyTxType::TxSent:
        // A kernel excess separates a posted send from one that is merely sent. TxSentCreated
        // below stays Sent even if it has an excess.
        case LegacyTxType::TxSentMempool: return t.kernel_excess ? TxStatus::Posted : TxStatus::Sent;
        case LegacyTxType::TxSentCreated: return TxStatus::Sent;
        default: return TxStatus::Received;
    }
}

// A lower rank is the better status, and import_rows keeps the better of two rows for one
// commitment. The final return covers numbers outside the enum, which the cast in imported_status
// could let through, and ranks them last. The ranking in proof.cpp follows the same order for the
// older statuses.
int status_rank(store::ImportedOutputStatus s) noexcept {
    switch (s) {
        case store::ImportedOutputStatus::Unspent:
        case store::ImportedOutputStatus::Locked: return 0;
        case store::ImportedOutputStatus::Unconfirmed: return 1;
        case store::ImportedOutputStatus::Spent: return 2;
        case store::ImportedOutputStatus::Deleted: return 3;
    }
    return 3;
}

store::ImportedOutputStatus imported_status(LegacyOutputStatus s) noexcept {
    return static_cast<store::ImportedOutputStatus>(s);
}

/// "default" of account 0, or "account_" and a decimal number.
bool generated_label(const store::AccountRecord& a) {
    if (a.idx == 0 && a.label == "default") return true;
    std::string_view s = a.label;
    if (!s.starts_with("account_")) return false;
    s.remove_prefix(8);
    // One plus sign before the digits is accepted, so "account_+7" passes. A lone "account_+" is
    // turned away by the next test.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps `v` within 32 bits before the next multiplication by ten,
        // so the 64-bit value cannot wrap however long the label is.
        if (v > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    return true;
}

/// The verified messages of an older transaction: participants 0 and 1, the
/// first of each, participant 0 first.
std::vector<store::extra::ImportedMessageRow> verified_messages(const LegacyTransaction& t) {
    std::vector<std::pair<std::uint64_t, std::string>> kept;
    for (const auto& m : t.messages) {
        if (m.participant > 1 || !m.text || !m.signature) continue;
        auto key = crypto::public_key_from_bytes(m.public_key);
        auto sig = crypto::signature_from_compact(*m.signature);
        if (!key || !sig) continue;
        const auto& text = *m.text;
        // The signature covers the hash of the text exactly as the older wallet stored it.
        // Cleaning and cutting must therefore wait until after the check, or a genuine message
        // that either step alters would fail.
        const auto hash =
            crypto::blake2b_256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        if (!crypto::verify_signature(*sig, hash, *key)) continue;
        kept.emplace_back(m.participant,
                          crypto::cut_at_char(transport::slate_checks::clean_message(text), kMaxMessageBytes));
    }
    // The sort has to be stable, because the loop below keeps the first entry of each participant.
    // Messages from participants 1, 0, 1 become 0, 1, 1, and the last one is dropped.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<store::extra::ImportedMessageRow> out;
    for (const auto& [p, text] : kept)
        if (out.empty() || out.back().participant != p) out.push_back({static_cast<std::uint8_t>(p), text});
    return out;
}

/// The start of output keys for a new account: the stored start (0 when it
/// is absent, unusable, or for an index of 2^31 or more).
store::StoreResult<std::uint32_t> key_start_of(store::StoreOps& s, std::uint32_t index) {
    if (index >= kTopIndex) return 0u;
    auto start = db_tasks::stored_output_key_start(s);
    if (!start) return std::unexpected(start.error());
    return start->value_or(0);
}

}  // namespace

std::string_view status_name(LegacyImportStatus s) noexcept {
    // The status's number is the index into this table, so the names must follow the order of the
    // enum. A new status needs its name at the same position and a larger array size.
    constexpr std::array<std::string_view, 9> kNames = {"Imported",  "AlreadyImported", "NoHistory",
                                                        "OldFormat", "Unreadable",      "SourceBusy",
                                                        "TooLarge",  "OtherWallet",     "OtherHistory"};
    return kNames[static_cast<std::size_t>(s)];
}

LegacyImportStatus status_of(const LegacyImportError& e) noexcept {
    using K = LegacyImportError::Kind;
    switch (e.kind) {
        case K::NotFound: return LegacyImportStatus::NoHistory;
        case K::Lmdb: return LegacyImportStatus::OldFormat;
        case K::TooLarge:
        case K::TooManyRecords: return LegacyImportStatus::TooLarge;
        case K::KeptChanging: return LegacyImportStatus::SourceBusy;
        // Every error kind without a case of its own ends up here, so a kind added later is
        // reported as Unreadable until it gets one.
        default: return LegacyImportStatus::Unreadable;
    }
}

// The caller receives either the history or a bare status. The message and cause of a failure go
// only to the log, since the status cannot carry them.
std::variant<History, LegacyImportStatus> read_source(const fs::path& folder, const fs::path& work_directory) {
    auto data = store::legacy::import_history(folder, work_directory, kReadLimits);
    if (data) return std::move(*data);
    auto text = data.error().message();
    if (auto cause = data.error().cause()) text += ": " + *cause;
    log_event(store::LogLevel::Warn, kTarget, "legacy history unreadable", {{"error", text}});
    return status_of(data.error());
}

// The limit counts bytes, not characters, so a label in a script with three-byte characters
// reaches it after 21 of them.
bool label_passes(std::string_view label) noexcept {
    return !label.empty() && label.size() <= kMaxLabelBytes && !has_forbidden_char(label);
}

namespace {

/// Whether the text begins with "http://" or "https://", in any case.
bool is_web_address(std::string_view text) noexcept {
    auto starts = [&](std::string_view scheme) {
        if (text.size() < scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            // Only the ASCII letters A to Z are folded, by adding 32, so the result does not
            // depend on the locale.
            const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
            if (c != scheme[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

}  // namespace

bool looks_like_path(std::string_view text) noexcept {
    // A web address holds slashes too, but it is the address of a listener.
    if (is_web_address(text)) return false;
    if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos) return true;
    return text.size() >= 3 && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

// Gives the trimmed address, or nothing when it is absent, blank, the word "Restore", longer than
// 512 bytes or holds a forbidden character. An address that is refused does not stop its
// transaction from being imported.
std::optional<std::string> counterparty_text(const LegacyTransaction& t) {
    if (!t.public_addr) return std::nullopt;
    std::string_view s = *t.public_addr;
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(kSpace);
    // This return also guards the next line, where a blank text would leave no valid start for
    // substr.
    if (first == std::string_view::npos) return std::nullopt;
    s = s.substr(first, s.find_last_not_of(kSpace) - first + 1);
    if (s == "Restore" || s.size() > 512 || has_forbidden_char(s)) return std::nullopt;
    return std::string(s);
}

std::optional<std::string> transport_word(const std::optional<std::string>& counterparty) {
    if (!counterparty) return std::nullopt;
    // The path test runs first, so a path that contains '@' is still "file". Web addresses get
    // past it because looks_like_path turns them down despite their slashes.
    if (looks_like_path(*counterparty)) return "file";
    if (is_web_address(*counterparty)) {
        std::string lower = *counterparty;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        return lower.find(".onion") != std::string::npos ? "tor" : "http";
    }
    if (counterparty->find('@') != std::string::npos) return "murabox";
    return std::nullopt;
}

// There are three outcomes: a store error, a label nobody holds, or an empty optional when no
// numbered form up to 999 is both free and short enough. Callers must treat the empty optional as
// "no account can be made", not as a failure.
store::StoreResult<std::optional<std::string>> free_label(store::StoreOps& s, const std::string& label) {
    auto taken = s.find_account_by_label(label);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return std::optional<std::string>{label};
    for (int n = 2; n <= 999; ++n) {
        auto candidate = fmt::format("{} ({})", label, n);
        // The suffix counts towards the length limit. A label of 60 bytes still fits with " (2)",
        // at 64 bytes, but no longer with " (10)", so such a label has only eight numbered forms.
        if (!label_passes(candidate)) continue;
        auto used = s.find_account_by_label(candidate);
        if (!used) return std::unexpected(used.error());
        if (!*used) return std::optional<std::string>{std::move(candidate)};
    }
    return std::optional<std::string>{};
}

// True means the account exists on return, whether it was found or created here. False means that
// no free label was left, and callers then skip the work for this account instead of ending the
// import.
store::StoreResult<bool> ensure_account(store::StoreOps& s, std::uint32_t index) {
    auto account = s.get_account(index);
    if (!account) return std::unexpected(account.error());
    if (*account) return true;
    auto label = free_label(s, "account_" + std::to_string(index));
    if (!label) return std::unexpected(label.error());
    if (!*label) return false;
    auto start = key_start_of(s, index);
    if (!start) return std::unexpected(start.error());
    if (auto w = s.save_account({index, **label, *start}); !w) return std::unexpected(w.error());
    return true;
}

// An error returns at once, with earlier rows already written to `s`, so all-or-nothing behaviour
// rests on the caller's transaction. A first import runs the whole first branch. A repeat of the
// same history skips to the moving of restored outputs, and a different history is refused.
std::expected<LegacyImport, WalletError> import_rows(store::StoreTx& s, const History& history,
                                                     const ProvedOutputs& proved, const store::Timestamp& now) {
    LegacyImport out;
    const auto source = crypto::to_hex(history.fingerprint);
    auto stored = s.get_setting(store::settings_keys::kLegacyHistorySource);
    if (!stored) return std::unexpected(stored.error());
    const bool again = stored->has_value() && **stored == source;
    // A store takes in one history only. This refusal comes before the first write, so the store
    // is left as it was.
    if (stored->has_value() && !again) {
        out.status = LegacyImportStatus::OtherHistory;
        return out;
    }
    if (!again) {
        // At least one proved output is required before anything is written. Without it, an empty
        // history is told apart from one whose outputs these keys do not reproduce.
        if (proved.positions.empty()) {
            out.status = history.transactions.empty() && history.outputs.empty() ? LegacyImportStatus::NoHistory
                                                                                 : LegacyImportStatus::OtherWallet;
            return out;
        }
        const auto& k = history.skipped;
        // The count starts with what the reader left out plus the outputs that failed the proof.
        // The steps below add their own skipped rows to it.
        out.rows_skipped = sat_add(
            sat_add(sat_add(k.transactions, k.outputs), sat_add(k.accounts, k.derivation_counters)), proved.unproved);

        // Admitted accounts: the stored ones, then those the history names.
        auto accounts = s.list_accounts();
        if (!accounts) return std::unexpected(accounts.error());
        std::set<std::uint32_t> admitted;
        for (const auto& a : *accounts) admitted.insert(a.idx);
        auto offer = [&](std::optional<std::uint32_t> a) {
            // Offers are taken in the order made until the cap is reached. With 998 stored
            // accounts only two new indexes get in, and the accounts the history lists come before
            // those known only from proved outputs.
            if (a && *a < kTopIndex && admitted.size() < kMaxAccounts) admitted.insert(*a);
        };
        for (const auto& a : history.accounts) offer(account_of_parent(a.path));
        for (auto pos : proved.positions)
            if (pos < history.outputs.size()) offer(account_of_parent(history.outputs[pos].root_key_id));

        // Labels the older wallet gave its accounts.
        for (const auto& a : history.accounts) {
            const auto index = account_of_parent(a.path);
            const auto label = transport::slate_checks::clean_message(a.label);
            if (!index || !admitted.contains(*index) || !label_passes(label)) {
                out.rows_skipped = sat_inc(out.rows_skipped);
                continue;
            }
            auto held = s.get_account(*index);
            if (!held) return std::unexpected(held.error());
            if (*held) {
                // Only a generated label gives way to the older wallet's label. A label of any
                // other form stays, and this does not count as a skipped row.
                if ((*held)->label == label || !generated_label(**held)) continue;
                auto other = s.find_account_by_label(label);
                if (!other) return std::unexpected(other.error());
                // An existing account keeps its generated label when another account holds the
                // wanted one. A new account, in contrast, gets a numbered form from free_label
                // below.
                if (*other) continue;
                auto relabelled = **held;
                relabelled.label = label;
                if (auto w = s.save_account(relabelled); !w) return std::unexpected(w.error());
                out.accounts_changed = sat_inc(out.accounts_changed);
                continue;
            }
            auto free = free_label(s, label);
            if (!free) return std::unexpected(free.error());
            if (!*free) {
                out.rows_skipped = sat_inc(out.rows_skipped);
                continue;
            }
            auto start = key_start_of(s, *index);
            if (!start) return std::unexpected(start.error());
            if (auto w = s.save_account({*index, **free, *start}); !w) return std::unexpected(w.error());
            out.accounts_changed = sat_inc(out.accounts_changed);
        }

        // Key counters: past every proved child index, and up to what the
        // older wallet handed out, but never far beyond the proved ones.
        std::map<std::uint32_t, std::uint32_t> top;
        for (auto pos : proved.positions) {
            if (pos >= history.outputs.size()) continue;
            const auto& id = history.outputs[pos].key_id;
            const auto p = id.paths();
            // Only keys of the form account, 0, child at depth 3 tell something about an account's
            // child counter. Other proved keys are passed over here but can still be assigned to
            // transactions.
            if (id.depth() != 3 || p[1] != 0 || p[3] != 0 || p[2] >= kTopIndex || !admitted.contains(p[0])) continue;
            auto [it, fresh] = top.try_emplace(p[0], p[2]);
            if (!fresh) it->second = std::max(it->second, p[2]);
        }
        std::map<std::uint32_t, std::uint32_t> wanted;
        // The counter names the next unused child, so it must be one past the highest proved
        // index.
        for (const auto& [a, c] : top) wanted[a] = sat_inc(c);
        for (const auto& d : history.derivation_counters) {
            auto a = account_of_parent(d.parent_key_id);
            // A counter for an account without any proved child is ignored, since nothing proved
            // backs it up.
            if (!a || !top.contains(*a)) continue;
            // With a highest proved child of 41, a counter of 60 is taken as it is, while one of
            // 5000 is cut to 41 + 1001 = 1042. Without the cut, one wrong number in the old
            // database could use up most of the account's index range.
            auto candidate = std::min(d.counter, sat_add(top[*a], std::uint32_t{1001}));
            candidate = std::min(candidate, kTopIndex);
            // Taking the maximum keeps the value past the proved children even when the older
            // counter lags behind them.
            wanted[*a] = std::max(wanted[*a], candidate);
        }
        for (const auto& [a, w] : wanted) {
            auto ok = ensure_account(s, a);
            if (!ok) return std::unexpected(ok.error());
            if (!*ok) continue;
            auto held = s.get_account(a);
            if (!held) return std::unexpected(held.error());
            // The counter is only ever raised. Lowering it would hand out child indexes again that
            // already belong to existing outputs.
            if (*held && (*held)->next_child < w) {
                auto raised = **held;
                raised.next_child = w;
                if (auto r = s.save_account(raised); !r) return std::unexpected(r.error());
            }
        }

        // Transactions and their import records.
        const auto assignment = assign_outputs(history, proved);
        // Maps an older transaction's account and id to its new store id. An entry is made only
        // once the import record is written, so outputs of a skipped transaction find nothing here
        // and are left out too.
        std::map<TxKey, std::uint32_t> imported;
        for (const auto& t : history.transactions) {
            const auto a = account_of_parent(t.parent_key_id);
            bool usable = a && admitted.contains(*a);
            if (usable) {
                // Covers accounts that were admitted but have no row yet, for example because
                // their label was refused above.
                auto ok = ensure_account(s, *a);
                if (!ok) return std::unexpected(ok.error());
                usable = *ok;
            }
            if (!usable) {
                out.rows_skipped = sat_inc(out.rows_skipped);
                continue;
            }
            const auto state = state_of(t);
            const auto counterparty = counterparty_text(t);
            store::TxRecord row;
            row.account = *a;
            row.direction = outgoing(t.type) ? store::TxDirection::Outgoing : store::TxDirection::Incoming;
            row.state = state;
            row.slate_id = t.slate_id;
            if (state == TxStatus::Cancelled || state == TxStatus::Confirmed)
                row.transport = transport_word(counterparty);
            row.amount_credited = t.amount_credited;
            row.amount_debited = t.amount_debited;
            row.fee = t.fee;
            row.created_at = t.created_at;
            // An unconfirmed transaction falls back to its creation time, so the import time does
            // not appear in the row.
            row.updated_at = t.confirmed_at.value_or(t.created_at);
            auto id = s.create_transaction(row);
            // The slate id is the part that can be given up, so the second try goes without it.
            // The import record below still keeps the original id.
            if (!id && id.error().kind == StoreErrorKind::Duplicate) {
                row.slate_id.reset();
                id = s.create_transaction(row);
            }
            // A transaction with a value the store cannot hold is skipped, after either try, and
            // does not end the import for the others. Any other error still does.
            if (!id && id.error().kind == StoreErrorKind::OutOfRange) {
                out.rows_skipped = sat_inc(out.rows_skipped);
                continue;
            }
            if (!id) return std::unexpected(id.error());
            const TxKey key{*a, t.id};
            if (state == TxStatus::Confirmed) {
                // The height comes from the outputs assigned to this transaction. A confirmed
                // transaction without such outputs gets no height here.
                if (auto h = assignment.heights.find(key); h != assignment.heights.end())
                    if (auto r = s.set_confirmed_height(*id, h->second); !r) return std::unexpected(r.error());
            }
            // A file path is never stored as the counterparty. For a finished transaction only the
            // transport word "file" remains of it.
            if (counterparty && !looks_like_path(*counterparty))
                if (auto r = s.set_counterparty(*id, *counterparty); !r) return std::unexpected(r.error());

            store::extra::ImportedTransactionRow record;
            record.source_id = t.id;
            record.kind = kind_of(t.type);
            record.slate_id = t.slate_id;
            // A plain receive without a slate id keeps no confirmation time in its record,
            // although updated_at above has used that time.
            if (!(t.type == LegacyTxType::TxReceived && !t.slate_id)) record.confirmed_at = t.confirmed_at;
            record.input_count = t.input_count;
            record.output_count = t.output_count;
            if (t.kernel_excess) record.kernel_excess = crypto::Bytes(t.kernel_excess->begin(), t.kernel_excess->end());
            record.kernel_lookup_min_height = t.kernel_lookup_min_height;
            record.ttl_cutoff_height = t.ttl_cutoff_height;
            // The import itself asks nothing of the chain. A kernel found later replaces this mark
            // through record_kernel_heights.
            record.chain_check = store::ChainCheck::Unchecked;
            record.messages = verified_messages(t);
            auto put = store::extra::put_imported_transaction(s, *id, record);
            // The confirmation time is the one field dropped for a second try. If the record still
            // does not fit, the error ends the import, because the transaction row already exists.
            if (!put && put.error().kind == StoreErrorKind::OutOfRange) {
                record.confirmed_at.reset();
                put = store::extra::put_imported_transaction(s, *id, record);
            }
            if (!put) return std::unexpected(put.error());
            log_event(store::LogLevel::Debug, kTarget, "transaction imported", {{"tx_id", std::to_string(*id)}});
            imported[key] = *id;
            out.transactions_imported = sat_inc(out.transactions_imported);
        }

        // The older wallet's outputs, by commitment; a row of a better
        // status (lower rank) is kept.
        for (const auto& [pos, key] : assignment.positions) {
            // assign_outputs leaves out positions beyond the list, so the index needs no test
            // here.
            const auto& o = history.outputs[pos];
            const auto tx = imported.find(key);
            if (!o.commit || tx == imported.end()) continue;
            const auto status = imported_status(o.status);
            auto held = store::extra::imported_output(s, *o.commit);
            if (!held) return std::unexpected(held.error());
            // On equal rank the row already held stays, so the first one wins. A held Spent row
            // (rank 2) is replaced by an Unspent one (rank 0), but a second Unspent row changes
            // nothing.
            if (*held && status_rank((*held)->status) <= status_rank(status)) continue;
            store::extra::ImportedOutputRow row{*o.commit, tx->second, status, o.height, o.value};
            if (auto r = store::extra::put_imported_output(s, row); !r) return std::unexpected(r.error());
            out.outputs_imported = sat_inc(out.outputs_imported);
        }
        // From here on, this history counts as imported: the same fingerprint leads to
        // AlreadyImported and any other to OtherHistory.
        if (auto r = s.set_setting(store::settings_keys::kLegacyHistorySource, source); !r)
            return std::unexpected(r.error());
    } else {
        out.status = LegacyImportStatus::AlreadyImported;
    }

    // Outputs the scan restored as receives of their own move over to the
    // imported transactions they belong to.
    auto accounts = s.list_accounts();
    if (!accounts) return std::unexpected(accounts.error());
    for (const auto& a : *accounts) {
        auto outputs = s.list_outputs(a.idx, std::nullopt);
        if (!outputs) return std::unexpected(outputs.error());
        for (auto o : *outputs) {
            if (!o.tx_id) continue;
            auto tx = s.get_transaction(*o.tx_id);
            if (!tx) return std::unexpected(tx.error());
            if (!*tx) continue;
            const auto& t = **tx;
            // A restored receive is incoming and has neither slate id nor transport. Imported
            // transactions can look the same, which is why the record is looked up next.
            if (t.direction != store::TxDirection::Incoming || t.slate_id || t.transport) continue;
            auto record = store::extra::get_imported_transaction(s, t.id);
            if (!record) return std::unexpected(record.error());
            if (*record) continue;  // an imported transaction is not a restored receive
            auto match = scan::match_imported_output(s, o.commitment, a.idx, o.height, now);
            if (!match) return std::unexpected(of_scan(std::move(match.error())));
            if (!*match) continue;
            const auto old = *o.tx_id;
            o.tx_id = (*match)->tx_id;
            // The output must be saved under its new transaction before the old one is checked for
            // remaining outputs. In the reverse order the old one would still list this output and
            // would not be deleted.
            if (auto w = s.save_output(o); !w) return std::unexpected(w.error());
            auto left = s.list_transaction_outputs(old);
            if (!left) return std::unexpected(left.error());
            // A restored receive with two outputs survives the first move and goes only with the
            // second.
            if (left->empty())
                if (auto d = s.delete_transaction(old); !d) return std::unexpected(d.error());
            out.outputs_moved = sat_inc(out.outputs_moved);
        }
    }
    if (auto c = scan::check_imported_outputs(s); !c) return std::unexpected(of_scan(std::move(c.error())));
    return out;
}

// Returns how many of the found transactions were passed on for confirmation. Ids without a stored
// transaction are skipped and not counted, and an error ends the loop at once.
std::expected<std::uint32_t, WalletError> record_kernel_heights(
    store::StoreTx& s, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& found, const store::Timestamp& now) {
    std::uint32_t n = 0;
    for (const auto& [tx_id, height] : found) {
        auto tx = s.get_transaction(tx_id);
        if (!tx) return std::unexpected(tx.error());
        if (!*tx) continue;
        const auto state = (*tx)->state;
        // A kernel on the chain contradicts a cancelled or expired state, so these get a mark of
        // their own instead of plain OnChain.
        const auto check = state == TxStatus::Cancelled || state == TxStatus::Expired
                               ? store::ChainCheck::CancelledButOnChain
                               : store::ChainCheck::OnChain;
        auto change = scan::confirm_imported_transaction(s, tx_id, height, check, now);
        if (!change) return std::unexpected(of_scan(std::move(change.error())));
        n = sat_inc(n);
    }
    return n;
}

std::expected<std::uint32_t, WalletError> record_block_times(store::StoreTx& s,
                                                             const std::vector<store::extra::ImportedHeight>& wanted,
                                                             const std::map<std::uint64_t, std::int64_t>& times) {
    std::uint32_t n = 0;
    for (const auto& w : wanted) {
        const auto t = times.find(w.height);
        // A height without a known block time leaves its transaction unchanged and uncounted.
        if (t == times.end()) continue;
        auto r = store::extra::set_imported_confirmed_at(s, w.tx_id, store::Timestamp{t->second, 0});
        if (!r && r.error().kind == StoreErrorKind::OutOfRange) continue;  // a time no row can hold
        if (!r) return std::unexpected(r.error());
        n = sat_inc(n);
    }
    return n;
}

}  // namespace korvo::wallet::legacy_history
