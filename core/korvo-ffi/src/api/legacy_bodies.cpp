// The import of an older wallet's history into an open wallet: a private
// work folder in the wallet folder while the importer runs, removed again
// whatever the outcome.
#include <array>
#include <filesystem>
#include <system_error>

#include "api/bodies.hpp"
#include "api/errors.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/wallet/legacy_history.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "session/session.hpp"

namespace korvo::ffi::glue {

namespace fs = std::filesystem;
namespace legacy = wallet::legacy_history;

namespace {

/// Removes the work folder with its contents when the call ends, also when
/// a lock aborts it.
struct WorkFolder {
    fs::path path;
    ~WorkFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (ec)
            wallet::log_event(store::LogLevel::Warn, "korvo_wallet::legacy_history::import",
                              "legacy import copy not removed", {{"error", ec.message()}});
    }
};

bridge::LegacyImport to_bridge(const legacy::LegacyImport& r) {
    bridge::LegacyImport out;
    out.status = static_cast<bridge::LegacyImportStatus>(static_cast<int>(r.status));
    out.transactions_imported = r.transactions_imported;
    out.outputs_imported = r.outputs_imported;
    out.accounts_changed = r.accounts_changed;
    out.outputs_moved = r.outputs_moved;
    out.rows_skipped = r.rows_skipped;
    out.kernels_found = r.kernels_found;
    out.times_set = r.times_set;
    return out;
}

}  // namespace

BodyResult<b::calls::DodiVoviru_import_legacy_history> Body<b::calls::DodiVoviru_import_legacy_history>::run(
    WalletArg w, b::Text folder) {
    std::array<std::uint8_t, 8> r{};
    w->runtime().unlock().rng()->fill(r);
    const auto name = crypto::to_hex(crypto::ByteView(r.data(), r.size()));
    auto made = legacy::make_work_folder(fs::path(w->folder()), name);
    if (!made)
        co_return std::unexpected(boundary::wallet_error_new(bridge::WalletErrorKind::io,
                                                             "creating the import folder: " + made.error().message()));
    WorkFolder work{*made};
    auto out = co_await legacy::import_legacy_history(w->wallet(), fs::path(folder), work.path);
    if (!out) co_return std::unexpected(boundary::from_wallet(out.error()));
    co_return to_bridge(*out);
}

}  // namespace korvo::ffi::glue
