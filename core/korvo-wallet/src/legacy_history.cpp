#include "korvo/wallet/legacy_history.hpp"

#include <sys/stat.h>

#include <chrono>

#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::legacy_history {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "korvo_wallet::legacy_history::import";

bool valid_name(std::string_view name) noexcept {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

/// Removes the work folders in `parent` an hour old or more; what cannot be
/// read is skipped, what cannot be removed is logged.
void clear_stale(const fs::path& parent) {
    std::error_code ec;
    fs::directory_iterator it(parent, ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const auto& entry = *it;
        if (!entry.path().filename().string().starts_with(kWorkFolderPrefix)) continue;
        std::error_code st;
        // The entry itself, not what a link in its place points to.
        if (!entry.is_directory(st) || entry.is_symlink(st) || st) continue;
        const auto changed = entry.last_write_time(st);
        if (st) continue;
        if (now - changed < std::chrono::seconds(kStaleAfter)) continue;
        std::error_code rm;
        fs::remove_all(entry.path(), rm);
        if (rm)
            log_event(store::LogLevel::Warn, kTarget, "stale legacy import folder not removed",
                      {{"error", rm.message()}});
    }
}

}  // namespace

std::expected<fs::path, std::error_code> make_work_folder(const fs::path& parent, std::string_view name) {
    if (!valid_name(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    clear_stale(parent);
    fs::path folder = parent / (std::string(kWorkFolderPrefix) + std::string(name));
    if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    // The mode asked for, whatever the process's mask took away.
    if (::chmod(folder.c_str(), 0700) != 0) {
        const std::error_code ec(errno, std::generic_category());
        std::error_code ignored;
        fs::remove(folder, ignored);
        return std::unexpected(ec);
    }
    return folder;
}

}  // namespace korvo::wallet::legacy_history
