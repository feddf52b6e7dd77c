#include "korvo/wallet/staged_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/step_frame.hpp"

namespace korvo::wallet::staged_files {

namespace {

namespace fs = std::filesystem;
using errors::lift;
using errors::WalletError;
constexpr std::string_view kTarget = "korvo_wallet::staged_files";

std::string line_of(const fs::path& path) {
    const std::string& text = path.native();
    return crypto::to_hex(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

/// The recorded lines; one that does not read as hex is kept as it is, so
/// that nothing else is lost, and never taken for a path.
store::StoreResult<std::vector<std::string>> lines(store::StoreOps& s) {
    auto v = s.get_setting(kStagedFilesKey);
    if (!v) return std::unexpected(v.error());
    std::vector<std::string> out;
    if (!*v) return out;
    std::size_t at = 0;
    const std::string& text = **v;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

store::StoreResult<void> save(store::StoreOps& s, const std::vector<std::string>& kept) {
    if (kept.empty()) return s.delete_setting(kStagedFilesKey);
    std::string text;
    for (const auto& l : kept) text += l + "\n";
    return s.set_setting(kStagedFilesKey, text);
}

/// Drops one record of the line: a path written twice is recorded twice.
store::StoreResult<void> drop_line(store::StoreOps& s, const std::string& line) {
    auto all = lines(s);
    if (!all) return std::unexpected(all.error());
    auto it = std::find(all->begin(), all->end(), line);
    if (it == all->end()) return {};
    all->erase(it);
    return save(s, *all);
}

/// Whether a stored payment holds the slate of the file at `path`.
store::StoreResult<bool> held_by_payment(store::StoreOps& s, const fs::path& path) {
    auto payload = transport::file::read_slate_file(path);
    if (!payload) return false;
    const auto transport = transport::kFileTransportName;
    auto slate = payments::policy_for(transport).inspect(payments::transport_codecs(transport), *payload);
    if (!slate) return false;
    auto tx = s.find_transaction_by_slate(slate->id, store::TxDirection::Outgoing);
    if (!tx) return std::unexpected(tx.error());
    return tx->has_value();
}

/// Renames `from` to `to` only when no file is at `to`.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a second name, then the first goes.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    return ::unlink(from.c_str()) == 0;
}

/// Moves the file at `from` aside under the first free "<name>.unsent[.n]"
/// of `path` (the recorded path: the file itself, or its writer's temporary
/// file, which holds the whole slate under a name the user does not see).
bool move_aside(const fs::path& from, const fs::path& path) {
    for (int n = 1; n <= 100; ++n) {
        fs::path to = path;
        to += std::string(kUnsentSuffix);
        if (n > 1) to += "." + std::to_string(n);
        if (rename_no_replace(from, to)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

enum class Settled : std::uint8_t { absent, held, moved, stuck };

/// Moves the file at `at` aside when it is there and no stored payment holds
/// its slate.
store::StoreResult<Settled> settle_file(store::StoreOps& s, const fs::path& at, const fs::path& path) {
    std::error_code ec;
    const auto st = fs::symlink_status(at, ec);
    if (ec || st.type() == fs::file_type::not_found) return Settled::absent;
    auto held = held_by_payment(s, at);
    if (!held) return std::unexpected(held.error());
    if (*held) return Settled::held;
    if (!move_aside(at, path)) {
        log_event(store::LogLevel::Warn, kTarget, "slate file of no payment could not be moved aside",
                  {{"file", at.filename().string()}});
        return Settled::stuck;
    }
    log_event(store::LogLevel::Warn, kTarget, "slate file of no payment moved aside",
              {{"file", at.filename().string()}});
    return Settled::moved;
}

}  // namespace

std::expected<void, WalletError> record(const WalletEnv& env, const fs::path& path) {
    return db_tasks::detail::write(env, [&](store::StoreTx& s) -> std::expected<void, WalletError> {
        auto all = lift(lines(s));
        if (!all) return std::unexpected(all.error());
        all->push_back(line_of(path));
        return lift(save(s, *all));
    });
}

store::StoreResult<void> drop(store::StoreOps& s, const fs::path& path) { return drop_line(s, line_of(path)); }

std::expected<void, WalletError> forget(const WalletEnv& env, const fs::path& path) {
    return db_tasks::detail::write(env, [&](store::StoreTx& s) { return lift(drop(s, path)); });
}

std::expected<std::size_t, WalletError> settle(const WalletEnv& env) {
    return db_tasks::detail::write(env, [&](store::StoreTx& s) -> std::expected<std::size_t, WalletError> {
        auto all = lift(lines(s));
        if (!all) return std::unexpected(all.error());
        if (all->empty()) return std::size_t{0};
        std::vector<std::string> kept;
        std::size_t moved = 0;
        for (const auto& l : *all) {
            auto bytes = crypto::from_hex(l);
            if (!bytes) {
                kept.push_back(l);
                continue;
            }
            const fs::path path(std::string(bytes->begin(), bytes->end()));
            // The file under its name, then what a stop while it was written
            // left under its writer's temporary name.
            bool stuck = false;
            for (const fs::path& at : {path, transport::file::temp_path(path)}) {
                auto done = lift(settle_file(s, at, path));
                if (!done) return std::unexpected(done.error());
                if (*done == Settled::moved) ++moved;
                stuck = stuck || *done == Settled::stuck;
            }
            if (stuck) kept.push_back(l);
        }
        if (kept.size() != all->size()) {
            if (auto w = lift(save(s, kept)); !w) return std::unexpected(w.error());
        }
        return moved;
    });
}

}  // namespace korvo::wallet::staged_files
