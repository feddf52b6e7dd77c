#pragma once
// Column readers and binders shared by the table operations: each read checks
// the width or range its column must have and names the field on failure.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "korvo/store/codec.hpp"
#include "korvo/store/wallet_store.hpp"
#include "sqlite/connection.hpp"

namespace korvo::store::detail {

inline R<std::uint32_t> col_u32(const Stmt& st, int col, RecordKind rk, std::string_view field) {
    if (st.type(col) != SQLITE_INTEGER) return std::unexpected(StoreError::corrupt(rk, field));
    std::int64_t v = st.i64(col);
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(StoreError::corrupt(rk, field));
    }
    return static_cast<std::uint32_t>(v);
}

inline R<std::optional<std::uint32_t>> col_opt_u32(const Stmt& st, int col, RecordKind rk, std::string_view field) {
    if (st.is_null(col)) return std::optional<std::uint32_t>{};
    auto v = col_u32(st, col, rk, field);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::uint32_t>{*v};
}

/// Heights and amounts: the stored 64 bits, unchecked.
inline std::uint64_t col_u64(const Stmt& st, int col) { return static_cast<std::uint64_t>(st.i64(col)); }
inline std::optional<std::uint64_t> col_opt_u64(const Stmt& st, int col) {
    if (st.is_null(col)) return std::nullopt;
    return col_u64(st, col);
}
inline std::optional<std::int64_t> col_opt_i64(const Stmt& st, int col) {
    if (st.is_null(col)) return std::nullopt;
    return st.i64(col);
}

inline R<bool> col_flag(const Stmt& st, int col, RecordKind rk, std::string_view field) {
    if (st.type(col) != SQLITE_INTEGER) return std::unexpected(StoreError::corrupt(rk, field));
    std::int64_t v = st.i64(col);
    if (v != 0 && v != 1) return std::unexpected(StoreError::corrupt(rk, field));
    return v == 1;
}

template <std::size_t N>
R<std::array<std::uint8_t, N>> col_fixed(const Stmt& st, int col, RecordKind rk, std::string_view field) {
    if (st.type(col) != SQLITE_BLOB) return std::unexpected(StoreError::corrupt(rk, field));
    auto b = st.blob(col);
    if (b.size() != N) return std::unexpected(StoreError::corrupt(rk, field));
    std::array<std::uint8_t, N> out{};
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

template <std::size_t N>
R<std::optional<std::array<std::uint8_t, N>>> col_opt_fixed(const Stmt& st, int col, RecordKind rk,
                                                            std::string_view field) {
    if (st.is_null(col)) return std::optional<std::array<std::uint8_t, N>>{};
    auto v = col_fixed<N>(st, col, rk, field);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::array<std::uint8_t, N>>{*v};
}

template <typename E>
R<E> col_enum(const Stmt& st, int col, RecordKind rk, std::string_view field) {
    if (st.type(col) != SQLITE_TEXT) return std::unexpected(StoreError::corrupt(rk, field));
    return from_text<E>(st.text(col), rk, field);
}

inline Timestamp col_time(const Stmt& st, int col) { return time_from_nanos(st.i64(col)); }
inline std::optional<Timestamp> col_opt_time(const Stmt& st, int col) {
    if (st.is_null(col)) return std::nullopt;
    return col_time(st, col);
}

inline std::optional<std::string> col_opt_text(const Stmt& st, int col) {
    if (st.is_null(col)) return std::nullopt;
    return st.text(col);
}

/// Chains binds: stops at the first failure.
class Binder {
  public:
    explicit Binder(Stmt& st) : st_(st) {}
    Binder& i64(int i, std::int64_t v) { return add(st_.bind_i64(i, v)); }
    Binder& u64(int i, std::uint64_t v) { return add(st_.bind_u64(i, v)); }
    Binder& text(int i, std::string_view v) { return add(st_.bind_text(i, v)); }
    Binder& blob(int i, crypto::ByteView v) { return add(st_.bind_blob(i, v)); }
    Binder& null(int i) { return add(st_.bind_null(i)); }
    template <typename T>
    Binder& opt_i64(int i, const std::optional<T>& v) {
        return add(st_.bind_opt_i64(i, v));
    }
    Binder& opt_text(int i, const std::optional<std::string>& v) { return add(st_.bind_opt_text(i, v)); }
    template <std::size_t N>
    Binder& opt_blob(int i, const std::optional<std::array<std::uint8_t, N>>& v) {
        return v ? blob(i, *v) : null(i);
    }
    R<void> done() const { return result_; }

  private:
    Binder& add(R<void> r) {
        if (result_ && !r) result_ = std::move(r);
        return *this;
    }
    Stmt& st_;
    R<void> result_{};
};

/// "SELECT EXISTS (...)" with bound parameters already set.
inline R<bool> exists_row(Stmt& st) {
    auto r = st.step();
    if (!r) return std::unexpected(r.error());
    return *r && st.i64(0) != 0;
}

/// Whether the transaction with this id has a row.
R<bool> transaction_exists(Connection& conn, std::uint32_t id);
/// The same as an error: "transaction {} does not exist" when it has none.
R<void> require_transaction(Connection& conn, std::uint32_t id);
/// Whether the account with this index has a row.
R<bool> account_exists(Connection& conn, std::uint32_t idx);

/// Binds the columns of a whole row from parameter `first` on: a
/// transaction's 11 (id first) and an output's 10 (commitment first), in
/// the order of their tables.
R<void> bind_transaction_row(Stmt& st, int first, std::uint32_t id, const TxRecord& r);
R<void> bind_output_row(Stmt& st, int first, const WalletOutputRecord& o);
/// The highest transaction id in use or handed out before (0 for none);
/// the next new transaction takes the one after it.
R<std::uint32_t> last_transaction_id(StoreTx& tx);
/// The checks of a new transaction row: its account exists and no other
/// transaction has its slate and direction.
R<void> check_new_transaction(Connection& conn, const TxRecord& record);

#define KORVO_TRY(expr)                                                                                      \
    do {                                                                                                     \
        if (auto korvo_try_r = (expr); !korvo_try_r) return std::unexpected(std::move(korvo_try_r).error()); \
    } while (0)

}  // namespace korvo::store::detail
