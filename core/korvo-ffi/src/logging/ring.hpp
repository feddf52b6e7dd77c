#pragma once
// The log ring: at most four rotating files "korvo.0.log" (newest) to
// "korvo.3.log" (oldest) in a folder the application names, one redacted
// line per entry, and the support bundle built from them.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "korvo/bridge/records.hpp"
#include "korvo/log/redact.hpp"

namespace korvo::ffi::logging {

using Clock = std::function<std::chrono::system_clock::time_point()>;

/// A failure of the ring, with the operating system's cause when there is one.
struct RingError {
    std::string text;
    std::string cause;  // empty when none
    /// The text followed by ": " and the cause.
    std::string message() const { return cause.empty() ? text : text + ": " + cause; }
};

using korvo::log::hide_quoted;
using korvo::log::kAllowedFields;
using korvo::log::shown_value;

/// The time stamp of a line: UTC, milliseconds, "Z".
std::string time_stamp(std::chrono::system_clock::time_point t);
/// The line of an entry, without its line feed and before cutting.
std::string format_line(const bridge::LogEntry& e, std::chrono::system_clock::time_point t);

class LogRing {
  public:
    /// Creates the folder (owner-only), tidies it and opens file 0.
    static std::expected<std::shared_ptr<LogRing>, RingError> open(std::filesystem::path dir, std::uint64_t per_file,
                                                                   Clock clock);
    ~LogRing();
    LogRing(const LogRing&) = delete;
    LogRing& operator=(const LogRing&) = delete;

    /// Appends one line; failures lose the line and are not reported.
    void write(const bridge::LogEntry& e);
    /// The support bundle: header lines, then files 3, 2, 1 and 0.
    std::expected<std::string, RingError> export_bundle();

    std::uint64_t per_file_limit() const noexcept { return per_file_; }
    const std::filesystem::path& directory() const noexcept { return dir_; }

  private:
    LogRing(std::filesystem::path dir, std::uint64_t per_file, Clock clock)
        : dir_(std::move(dir)), per_file_(per_file), clock_(std::move(clock)) {}
    std::filesystem::path file(int n) const;
    bool open_current();  // with mu_ held
    void close_current();

    std::filesystem::path dir_;
    std::uint64_t per_file_;
    Clock clock_;
    std::mutex mu_;
    int fd_{-1};
    std::uint64_t size_{0};
};

}  // namespace korvo::ffi::logging
