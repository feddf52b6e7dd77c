// The move of per-transaction records from the settings table of older files
// into the tracking tables. Values that do not read are logged and dropped.
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvo/crypto/text.hpp"
#include "korvo/store/log.hpp"
#include "korvo/store/types.hpp"
#include "sqlite/schema.hpp"

namespace korvo::store::detail {

namespace {

constexpr std::string_view kLogTarget = "korvo_store::sqlite::v8";
// This key also begins with the "tx.other_wallet." prefix, but "open" stands where a transaction
// id would be. It is therefore read apart from the per-transaction keys, by read_open_list.
constexpr std::string_view kOpenListKey = "tx.other_wallet.open";

// Says which part of the moved records a settings key feeds. The first six end up in one MarksRow
// per transaction, the two watch targets in a TxWatch, OtherWallet in an OtherWalletSpend, and the
// two scan targets together in a ScanFindRecord.
enum class Target {
    LocalCutoff,
    FinalizedHeight,
    KernelAbsent,
    ReceiveSeen,
    ReceiveInputsUnspent,
    InputsSpentElsewhere,
    WatchKernel,
    WatchOutputs,
    OtherWallet,
    ScanFound,
    ScanFoundOutput,
};

struct Prefix {
    std::string_view text;
    Target target;
};

// Drives both the reading of keys in target_of and the deletion in delete_moved_settings, so a
// prefix added here is also removed from the settings. The closing dot keeps the entries apart:
// "scan.found_output.7" does not begin with "scan.found." because an underscore stands where the
// dot would be. No entry is the start of another, so their order does not matter.
constexpr Prefix kPrefixes[] = {
    {"send.local_cutoff.", Target::LocalCutoff},
    {"release.finalized_height.", Target::FinalizedHeight},
    {"release.kernel_absent.", Target::KernelAbsent},
    {"refresh.receive_seen.", Target::ReceiveSeen},
    {"refresh.receive_inputs_unspent.", Target::ReceiveInputsUnspent},
    {"tx.inputs_spent_elsewhere.", Target::InputsSpentElsewhere},
    {"release.released.", Target::WatchKernel},
    {"release.late.", Target::WatchOutputs},
    {"tx.other_wallet.", Target::OtherWallet},
    {"scan.found.", Target::ScanFound},
    {"scan.found_output.", Target::ScanFoundOutput},
};

// Digits only, fitting an unsigned 32-bit number.
std::optional<std::uint32_t> parse_tx_id(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps v below 2^32, so the next multiplication by ten cannot
        // overflow 64 bits. "4294967295" is accepted and "4294967296" is not. Leading zeros pass,
        // so "007" and "7" give the same id.
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// An optional "+" then at least one digit, fitting an unsigned 64-bit number.
std::optional<std::uint64_t> parse_decimal(std::string_view s) { return crypto::parse_plus_digits(s); }

// Accepts both letter cases and returns -1 for other characters, which callers must test before
// doing arithmetic with the result.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs exactly two digits per byte, with no prefix or spaces: 66 characters for N = 33 and 34 for
// N = 17. The first digit of a pair is the high half, so "1f" becomes 1 * 16 + 15 = 31.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parse_hex_exact(std::string_view s) {
    if (s.size() != 2 * N) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        int hi = hex_digit(s[2 * i]);
        int lo = hex_digit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

// Keeps empty parts, so n separators give n + 1 parts: splitting "a  b" at spaces yields "a", ""
// and "b", and an empty text yields one empty part. The parts are views into s and must not
// outlive its characters.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

// Reads "excess min_height ended_at", followed by zero or more outputs written as
// "commitment:key_id:amount". The phase is not in the text; the caller derives it from the
// settings key.
std::optional<TxWatch> parse_watch(std::string_view text, WatchPhase phase) {
    auto fields = split(text, ' ');
    if (fields.size() < 3) return std::nullopt;
    for (auto f : fields) {
        // A doubled, leading or trailing space shows up as an empty field and makes the whole
        // record unreadable.
        if (f.empty()) return std::nullopt;
    }
    TxWatch w;
    w.phase = phase;
    auto excess = parse_hex_exact<33>(fields[0]);
    auto min_height = parse_decimal(fields[1]);
    auto ended_at = parse_decimal(fields[2]);
    if (!excess || !min_height || !ended_at) return std::nullopt;
    w.excess = *excess;
    w.min_height = *min_height;
    w.ended_at = *ended_at;
    // With exactly three fields the loop does not run and the watch has no outputs. One malformed
    // output rejects the whole watch, so a shortened list is not stored as if it were complete.
    for (std::size_t i = 3; i < fields.size(); ++i) {
        auto parts = split(fields[i], ':');
        if (parts.size() != 3) return std::nullopt;
        auto c = parse_hex_exact<33>(parts[0]);
        auto k = parse_hex_exact<17>(parts[1]);
        auto a = parse_decimal(parts[2]);
        if (!c || !k || !a) return std::nullopt;
        w.outputs.push_back(WatchedOutput{*c, *k, *a});
    }
    return w;
}

// The members "spent", "change", "after" and "to", each exactly once.
std::optional<OtherWalletSpend> parse_spend(const std::string& text) {
    // Names are counted while parsing because the finished JSON object holds one value per name,
    // so a repeated member could no longer be seen there. Depth 1 is the outermost object; equal
    // names nested deeper do not count.
    int depth_one_keys[4] = {0, 0, 0, 0};
    auto cb = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1) {
            const auto& k = parsed.get_ref<const std::string&>();
            if (k == "spent") ++depth_one_keys[0];
            if (k == "change") ++depth_one_keys[1];
            if (k == "after") ++depth_one_keys[2];
            if (k == "to") ++depth_one_keys[3];
        }
        // Returning true keeps the parsed element. The callback counts and filters nothing out.
        return true;
    };
    nlohmann::json j = nlohmann::json::parse(text, cb, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    // Besides refusing duplicates, this guarantees that the four members exist. The lookups below
    // use operator[] on a non-const object, which would insert a null for a missing name.
    for (int n : depth_one_keys) {
        if (n != 1) return std::nullopt;
    }
    const auto& after = j["after"];
    const auto& to = j["to"];
    // Negative numbers, fractions and numbers written as strings are refused here, before they are
    // read as unsigned values.
    if (!after.is_number_unsigned() || !to.is_number_unsigned()) return std::nullopt;
    OtherWalletSpend s;
    s.after_height = after.get<std::uint64_t>();
    s.to_height = to.get<std::uint64_t>();
    // Something other than an array, or an element that is not a string, makes the whole spend
    // unreadable.
    auto read_list = [](const nlohmann::json& a, std::vector<CommitmentBytes>& out) {
        if (!a.is_array()) return false;
        for (const auto& e : a) {
            if (!e.is_string()) return false;
            // A commitment text that is not 66 hexadecimal digits is skipped.
            if (auto c = parse_hex_exact<33>(e.get_ref<const std::string&>())) out.push_back(*c);
        }
        return true;
    };
    if (!read_list(j["spent"], s.spent) || !read_list(j["change"], s.change)) return std::nullopt;
    return s;
}

struct Found {
    ScanDuring during;
    bool dated_by_block;
};

// Accepts exactly four texts: "restore" or "rescan", one space, then "scan" or "block". The split
// is at the first space, so a second space lands in the right-hand word and fails its comparison.
std::optional<Found> parse_found(std::string_view text) {
    auto pos = text.find(' ');
    if (pos == std::string_view::npos) return std::nullopt;
    auto a = text.substr(0, pos);
    auto b = text.substr(pos + 1);
    Found f{};
    if (a == "restore") {
        f.during = ScanDuring::Restore;
    } else if (a == "rescan") {
        f.during = ScanDuring::Rescan;
    } else {
        return std::nullopt;
    }
    if (b == "scan") {
        f.dated_by_block = false;
    } else if (b == "block") {
        f.dated_by_block = true;
    } else {
        return std::nullopt;
    }
    return f;
}

// One element that is not an unsigned 32-bit number rejects the whole list, while an empty array
// is a readable list with no ids.
std::optional<std::vector<std::uint32_t>> parse_open_list(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    std::vector<std::uint32_t> ids;
    for (const auto& e : j) {
        if (!e.is_number_unsigned()) return std::nullopt;
        auto v = e.get<std::uint64_t>();
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        ids.push_back(static_cast<std::uint32_t>(v));
    }
    return ids;
}

// Gathers up to six settings of one transaction into one tx_marks row. A number whose setting is
// absent or unreadable stays empty and is stored as NULL.
struct MarksRow {
    std::optional<std::uint64_t> local_cutoff, finalized_at, kernel_absent_at, receive_seen_at;
    bool receive_inputs_unspent{false};
    bool inputs_spent_elsewhere{false};
};

void warn_unreadable(std::uint32_t tx_id, const std::string& key) {
    log_event(LogEvent{LogLevel::Warn,
                       std::string(kLogTarget),
                       "unreadable transaction record dropped",
                       {LogField{"tx_id", std::to_string(tx_id)}, LogField{"setting", key}}});
}

R<void> bind_opt(Stmt& st, int i, const std::optional<std::uint64_t>& v) {
    return v ? st.bind_u64(i, *v) : st.bind_null(i);
}

using SettingRows = std::vector<std::pair<std::string, std::string>>;

/// Every settings row, in key order.
R<SettingRows> read_setting_rows(Connection& conn) {
    // The rows are copied into memory, so the select on settings is finished before later steps
    // insert records and delete from that table. The key order also decides which of two competing
    // values wins in take_value.
    SettingRows rows;
    auto st = conn.prepare("SELECT key, value FROM settings ORDER BY key");
    if (!st) return std::unexpected(st.error());
    for (;;) {
        auto r = st->step();
        if (!r) return std::unexpected(r.error());
        if (!*r) break;
        rows.emplace_back(st->text(0), st->text(1));
    }
    return rows;
}

/// The ids listed as open other-wallet spends; an unreadable list is logged
/// and taken as empty.
std::vector<std::uint32_t> read_open_list(const SettingRows& rows) {
    std::vector<std::uint32_t> open_list;
    for (const auto& [key, value] : rows) {
        if (key != kOpenListKey) continue;
        if (auto ids = parse_open_list(value)) {
            open_list = std::move(*ids);
        } else {
            log_event(LogEvent{LogLevel::Warn,
                               std::string(kLogTarget),
                               "open entries of another wallet's spends unreadable, dropped",
                               {}});
        }
    }
    return open_list;
}

/// The per-transaction records read from the settings, by transaction id.
struct MovedRecords {
    std::map<std::uint32_t, MarksRow> marks;
    std::map<std::uint32_t, TxWatch> watches;
    std::map<std::uint32_t, OtherWalletSpend> spends;
    std::map<std::uint32_t, ScanFindRecord> founds;
};

/// The record a settings key names and the transaction id it carries.
std::optional<std::pair<Target, std::uint32_t>> target_of(const std::string& key) {
    // "scan.found.12" gives ScanFound and 12. A key that has a known prefix but no readable id
    // after it matches nothing, just like an unrelated setting.
    for (const auto& p : kPrefixes) {
        if (key.size() < p.text.size() || key.compare(0, p.text.size(), p.text) != 0) continue;
        if (auto id = parse_tx_id(std::string_view(key).substr(p.text.size()))) return std::pair{p.target, *id};
    }
    return std::nullopt;
}

// EXISTS returns one row holding 0 or 1, so a missing transaction comes back as false and a
// failing query as an error.
R<bool> transaction_exists(Connection& conn, std::uint32_t id) {
    auto ex = conn.prepare("SELECT EXISTS (SELECT 1 FROM transactions WHERE id = ?1)");
    if (!ex) return std::unexpected(ex.error());
    if (auto r = ex->bind_i64(1, id); !r) return std::unexpected(r.error());
    auto r = ex->step();
    if (!r) return std::unexpected(r.error());
    return *r && ex->i64(0) != 0;
}

/// Takes one settings value into the records; false when it does not read.
bool take_value(MovedRecords& out, Target target, std::uint32_t id, const std::string& value) {
    // Values are parsed before the maps are touched. Otherwise operator[] would create an empty
    // record for an unreadable value, and the insert step would turn it into a row.
    switch (target) {
        case Target::LocalCutoff:
        case Target::FinalizedHeight:
        case Target::KernelAbsent:
        case Target::ReceiveSeen: {
            auto v = parse_decimal(value);
            if (!v) return false;
            // Creates the marks of this transaction or finds those begun by an earlier key, so
            // "send.local_cutoff.7" and "refresh.receive_seen.7" fill one MarksRow.
            auto& m = out.marks[id];
            if (target == Target::LocalCutoff) m.local_cutoff = v;
            if (target == Target::FinalizedHeight) m.finalized_at = v;
            if (target == Target::KernelAbsent) m.kernel_absent_at = v;
            if (target == Target::ReceiveSeen) m.receive_seen_at = v;
            return true;
        }
        // For the two flags the presence of the key counts. The value is not looked at, so these
        // settings cannot be unreadable.
        case Target::ReceiveInputsUnspent: out.marks[id].receive_inputs_unspent = true; return true;
        case Target::InputsSpentElsewhere: out.marks[id].inputs_spent_elsewhere = true; return true;
        case Target::WatchKernel:
        case Target::WatchOutputs: {
            // Rows arrive in key order, and "release.late." sorts before "release.released.". When
            // a transaction has both, the Outputs watch is therefore kept, and the Kernel watch is
            // used if the other does not read.
            auto w = parse_watch(value, target == Target::WatchKernel ? WatchPhase::Kernel : WatchPhase::Outputs);
            if (!w) return false;
            out.watches.emplace(id, std::move(*w));  // the first readable watch stays
            return true;
        }
        case Target::OtherWallet: {
            auto sp = parse_spend(value);
            if (!sp) return false;
            out.spends[id] = std::move(*sp);
            return true;
        }
        case Target::ScanFound: {
            auto f = parse_found(value);
            if (!f) return false;
            // The two scan settings of a transaction meet in one record. Either may come alone,
            // which leaves the fields of the other as they were.
            auto& rec = out.founds[id];
            rec.during = f->during;
            rec.dated_by_block = f->dated_by_block;
            return true;
        }
        case Target::ScanFoundOutput: {
            auto c = parse_hex_exact<33>(value);
            if (!c) return false;
            out.founds[id].output = *c;
            return true;
        }
    }
    return true;
}

/// The records of the settings rows whose transaction still exists;
/// unreadable values are logged and left out.
R<MovedRecords> collect_records(Connection& conn, const SettingRows& rows) {
    MovedRecords out;
    for (const auto& [key, value] : rows) {
        if (key == kOpenListKey) continue;
        auto target = target_of(key);
        if (!target) continue;
        const auto [kind, id] = *target;
        // Existence is checked before the value is read, so settings left behind by a deleted
        // transaction are passed over without a warning, even when their value is unreadable.
        auto exists = transaction_exists(conn, id);
        if (!exists) return std::unexpected(exists.error());
        if (!*exists) continue;
        // An unreadable value costs just that one setting and the loop goes on, whereas a database
        // error ends the whole move.
        if (!take_value(out, kind, id, value)) warn_unreadable(id, key);
    }
    return out;
}

R<void> insert_marks(Connection& conn, const std::map<std::uint32_t, MarksRow>& marks) {
    for (const auto& [id, m] : marks) {
        auto st = conn.prepare(
            "INSERT INTO tx_marks (tx_id, local_cutoff, finalized_at, kernel_absent_at, "
            "receive_seen_at, receive_inputs_unspent, inputs_spent_elsewhere) VALUES (?1, ?2, ?3, "
            "?4, ?5, ?6, ?7)");
        if (!st) return std::unexpected(st.error());
        // b holds the first failure: once a bind fails, the remaining binds and the run are
        // skipped and that error is returned. The other insert functions follow the same pattern.
        R<void> b = st->bind_i64(1, id);
        if (b) b = bind_opt(*st, 2, m.local_cutoff);
        if (b) b = bind_opt(*st, 3, m.finalized_at);
        if (b) b = bind_opt(*st, 4, m.kernel_absent_at);
        if (b) b = bind_opt(*st, 5, m.receive_seen_at);
        if (b) b = st->bind_i64(6, m.receive_inputs_unspent ? 1 : 0);
        if (b) b = st->bind_i64(7, m.inputs_spent_elsewhere ? 1 : 0);
        if (b) b = st->run();
        if (!b) return b;
    }
    return {};
}

// Writes the tx_watch row first and then its outputs, which refer to it by tx_id. The inner block
// ends the first statement before the output statements are prepared.
R<void> insert_watches(Connection& conn, const std::map<std::uint32_t, TxWatch>& watches) {
    for (const auto& [id, w] : watches) {
        {
            auto st = conn.prepare(
                "INSERT INTO tx_watch (tx_id, phase, excess, min_height, ended_at) VALUES (?1, ?2, "
                "?3, ?4, ?5)");
            if (!st) return std::unexpected(st.error());
            R<void> b = st->bind_i64(1, id);
            if (b) b = st->bind_text(2, w.phase == WatchPhase::Kernel ? "kernel" : "outputs");
            if (b) b = st->bind_blob(3, w.excess);
            if (b) b = st->bind_u64(4, w.min_height);
            if (b) b = st->bind_u64(5, w.ended_at);
            if (b) b = st->run();
            if (!b) return b;
        }
        // The position counts from 0 in the order of the settings text, so the list can be read
        // back in that order.
        for (std::size_t pos = 0; pos < w.outputs.size(); ++pos) {
            auto st = conn.prepare(
                "INSERT INTO tx_watch_outputs (tx_id, position, commitment, key_id, amount) VALUES "
                "(?1, ?2, ?3, ?4, ?5)");
            if (!st) return std::unexpected(st.error());
            R<void> b = st->bind_i64(1, id);
            if (b) b = st->bind_i64(2, static_cast<std::int64_t>(pos));
            if (b) b = st->bind_blob(3, w.outputs[pos].commitment);
            if (b) b = st->bind_blob(4, w.outputs[pos].key_id);
            if (b) b = st->bind_u64(5, w.outputs[pos].amount);
            if (b) b = st->run();
            if (!b) return b;
        }
    }
    return {};
}

R<void> insert_spends(Connection& conn, const std::map<std::uint32_t, OtherWalletSpend>& spends,
                      const std::vector<std::uint32_t>& open_list) {
    for (const auto& [id, s] : spends) {
        bool open = false;
        // Marks the spend as open when its id is in the list. Repeated ids change nothing, and a
        // listed id without a spend record is not stored anywhere.
        for (auto o : open_list) open = open || o == id;
        {
            auto st = conn.prepare(
                "INSERT INTO other_wallet_spends (tx_id, after_height, to_height, open) VALUES (?1, "
                "?2, ?3, ?4)");
            if (!st) return std::unexpected(st.error());
            R<void> b = st->bind_i64(1, id);
            if (b) b = st->bind_u64(2, s.after_height);
            if (b) b = st->bind_u64(3, s.to_height);
            if (b) b = st->bind_i64(4, open ? 1 : 0);
            if (b) b = st->run();
            if (!b) return b;
        }
        // Positions start again at 0 for each role: two spent commitments and one change
        // commitment become spent 0, spent 1 and change 0. Commitments that parse_spend skipped
        // leave no gap, because the kept ones are counted.
        for (int role = 0; role < 2; ++role) {
            const auto& list = role == 0 ? s.spent : s.change;
            for (std::size_t pos = 0; pos < list.size(); ++pos) {
                auto st = conn.prepare(
                    "INSERT INTO other_wallet_outputs (tx_id, role, position, commitment) VALUES "
                    "(?1, ?2, ?3, ?4)");
                if (!st) return std::unexpected(st.error());
                R<void> b = st->bind_i64(1, id);
                if (b) b = st->bind_text(2, role == 0 ? "spent" : "change");
                if (b) b = st->bind_i64(3, static_cast<std::int64_t>(pos));
                if (b) b = st->bind_blob(4, list[pos]);
                if (b) b = st->run();
                if (!b) return b;
            }
        }
    }
    return {};
}

R<void> insert_founds(Connection& conn, const std::map<std::uint32_t, ScanFindRecord>& founds) {
    for (const auto& [id, f] : founds) {
        auto st =
            conn.prepare("INSERT INTO scan_found (tx_id, output, during, dated_by_block) VALUES (?1, ?2, ?3, ?4)");
        if (!st) return std::unexpected(st.error());
        R<void> b = st->bind_i64(1, id);
        // The output is NULL when just the "scan.found." setting was read, and during is NULL when
        // just "scan.found_output." was.
        if (b) b = f.output ? st->bind_blob(2, *f.output) : st->bind_null(2);
        if (b) {
            b = f.during ? st->bind_text(3, *f.during == ScanDuring::Restore ? "restore" : "rescan") : st->bind_null(3);
        }
        if (b) b = st->bind_i64(4, f.dated_by_block ? 1 : 0);
        if (b) b = st->run();
        if (!b) return b;
    }
    return {};
}

// Compares the leading characters literally. With LIKE, the underscore in prefixes such as
// "scan.found_output." would match any character.
R<void> delete_settings_with_prefix(Connection& conn, std::string_view prefix) {
    auto st = conn.prepare("DELETE FROM settings WHERE substr(key, 1, length(?1)) = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_text(1, prefix); !b) return b;
    return st->run();
}

/// Deletes every moved settings row and the open list.
R<void> delete_moved_settings(Connection& conn) {
    // Goes by prefix and not by what was collected, so rows with unreadable values or without a
    // transaction are removed as well.
    for (const auto& p : kPrefixes) {
        if (auto b = delete_settings_with_prefix(conn, p.text); !b) return b;
    }
    return delete_settings_with_prefix(conn, kOpenListKey);
}

}  // namespace

// Reads and collects first, then inserts, and deletes the settings last, so an error on the way
// returns while the old settings are still there. No transaction is opened here: a caller that
// needs the move to happen entirely or not at all has to hold one around this call.
R<void> move_transaction_records(Connection& conn) {
    auto rows = read_setting_rows(conn);
    if (!rows) return std::unexpected(rows.error());
    const auto open_list = read_open_list(*rows);
    auto records = collect_records(conn, *rows);
    if (!records) return std::unexpected(records.error());
    if (auto r = insert_marks(conn, records->marks); !r) return r;
    if (auto r = insert_watches(conn, records->watches); !r) return r;
    if (auto r = insert_spends(conn, records->spends, open_list); !r) return r;
    if (auto r = insert_founds(conn, records->founds); !r) return r;
    return delete_moved_settings(conn);
}

}  // namespace korvo::store::detail
