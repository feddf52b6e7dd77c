#pragma once
// Builds an older wallet's database ("mura.db": one key-value table "data")
// for the tests of the history import, and the JSON records it holds.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvo::store::testing {

/// One row: prefix, key and the value as stored (text, blob, integer or null).
struct LegacyRow {
    std::string prefix;
    std::string key;
    std::variant<std::string, std::vector<std::uint8_t>, std::int64_t, std::monostate> data;
};

/// Writes `rows` into a new database at `file` (its folders made); without
/// `with_table` the file holds a table of another shape.
inline void write_legacy_db(const std::filesystem::path& file, const std::vector<LegacyRow>& rows,
                            bool with_table = true) {
    std::filesystem::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const char* schema = with_table ? "CREATE TABLE data (prefix TEXT, key BLOB, data BLOB)"
                                    : "CREATE TABLE data (prefix TEXT, data BLOB)";
    ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (with_table) {
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO data (prefix, key, data) VALUES (?1, ?2, ?3)", -1, &st, nullptr),
                  SQLITE_OK);
        for (const auto& r : rows) {
            sqlite3_bind_text(st, 1, r.prefix.data(), static_cast<int>(r.prefix.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, r.key.data(), static_cast<int>(r.key.size()), SQLITE_TRANSIENT);
            if (const auto* t = std::get_if<std::string>(&r.data))
                sqlite3_bind_text(st, 3, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
            else if (const auto* b = std::get_if<std::vector<std::uint8_t>>(&r.data))
                sqlite3_bind_blob(st, 3, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
            else if (const auto* i = std::get_if<std::int64_t>(&r.data))
                sqlite3_bind_int64(st, 3, *i);
            else
                sqlite3_bind_null(st, 3);
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

/// The database's place inside an older wallet's folder.
inline std::filesystem::path legacy_db_path(const std::filesystem::path& wallet_folder) {
    return wallet_folder / "wallet_data" / "db" / "sqlite" / "mura.db";
}

/// 34 hexadecimal digits of a key identifier.
inline std::string key_hex(std::uint8_t depth, std::array<std::uint32_t, 4> path) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    auto byte = [&](std::uint8_t b) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    };
    byte(depth);
    for (auto p : path)
        for (int s = 24; s >= 0; s -= 8) byte(static_cast<std::uint8_t>(p >> s));
    return out;
}

/// An account record of account `a` (parent path depth 2, (a, 0, 0, 0)).
inline nlohmann::json wire_account(std::string label, std::uint32_t a) {
    return {{"label", std::move(label)}, {"path", key_hex(2, {a, 0, 0, 0})}};
}

/// A transaction record of account `a` with the required keys.
inline nlohmann::json wire_tx(std::uint32_t a, std::uint32_t id, std::string type, std::uint64_t credited,
                              std::uint64_t debited) {
    return {{"parent_key_id", key_hex(2, {a, 0, 0, 0})},
            {"id", id},
            {"tx_type", std::move(type)},
            {"creation_ts", "2021-03-04T05:06:07.5Z"},
            {"confirmed", false},
            {"num_inputs", 1},
            {"num_outputs", 1},
            {"amount_credited", std::to_string(credited)},
            {"amount_debited", std::to_string(debited)},
            {"fee", nullptr}};
}

/// An output record of account `a`, child `child`.
inline nlohmann::json wire_output(std::uint32_t a, std::uint32_t child, std::uint64_t value, std::string status,
                                  std::optional<std::string> commit) {
    nlohmann::json j = {{"root_key_id", key_hex(2, {a, 0, 0, 0})},
                        {"key_id", key_hex(3, {a, 0, child, 0})},
                        {"n_child", child},
                        {"mmr_index", nullptr},
                        {"value", value},
                        {"status", std::move(status)},
                        {"height", 10},
                        {"lock_height", 0},
                        {"is_coinbase", false}};
    if (commit) j["commit"] = *commit;
    return j;
}

}  // namespace korvo::store::testing
