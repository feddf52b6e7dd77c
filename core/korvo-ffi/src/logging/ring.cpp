/*
 * Keeps a runtime's log in four files, korvo.0.log (newest) to korvo.3.log (oldest), none written
 * past per_file_ bytes. An entry becomes one escaped line, is cut to length and appended to file
 * 0; when it would not fit, the files move up by one number first. The export joins them, oldest
 * first, behind a short header. One mutex covers the descriptor, the byte count and the renames,
 * so writing, rotating and exporting never overlap.
 */
#include "logging/ring.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "korvo/crypto/text.hpp"
#include "korvo/crypto/utf8.hpp"

namespace korvo::ffi::logging {

namespace fs = std::filesystem;

namespace {

void escape_into(std::string& out, std::string_view s) {
    // Walks UTF-8 characters so that C1 control characters (U+0080 to U+009F) are caught too.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = c;
        std::size_t len = 1;
        if (c >= 0xC2 && c <= 0xDF && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        }
        if (cp == '\t')
            out += "\\t";
        else if (cp == '\n')
            out += "\\n";
        else if (cp == '\r')
            out += "\\r";
        else if (cp < 32 || (cp >= 127 && cp <= 159))
            out += fmt::format("\\u{{{:x}}}", cp);
        else
            out.append(s.substr(i, len));
        i += len;
    }
}

std::string errno_text(int e) { return std::strerror(e); }

/// Creates each missing folder of `dir` owner-only and makes the last one
/// owner-only whatever the umask.
bool make_private_dirs(const fs::path& dir, std::string& cause) {
    fs::path at;
    for (const auto& part : dir) {
        at /= part;
        // EEXIST also comes back for a plain file of that name, so the stat below checks that the
        // last part really is a folder.
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
            cause = errno_text(errno);
            return false;
        }
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        cause = errno ? errno_text(errno) : "not a folder";
        return false;
    }
    // mkdir's mode does nothing for a folder that was already there, so the mode is set here in
    // either case.
    if (::chmod(dir.c_str(), 0700) != 0) {
        cause = errno_text(errno);
        return false;
    }
    return true;
}

/// "korvo." digits ".log" with an optional "+": the number, or none.
std::optional<std::uint64_t> ring_number(std::string_view name) {
    if (!name.starts_with("korvo.") || !name.ends_with(".log")) return std::nullopt;
    // 10 is the prefix's 6 characters plus the suffix's 4: "korvo.12.log" has 12, which leaves the
    // 2 of "12".
    auto mid = name.substr(6, name.size() - 10);
    // 20 digits is the length of the largest 64-bit number; a leading plus gets one more.
    if (mid.size() > (mid.starts_with('+') ? 21u : 20u)) return std::nullopt;
    return crypto::parse_plus_digits(mid);
}

}  // namespace

std::string time_stamp(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    auto rem = ms % 1000;
    // Division rounds toward zero, so times before 1970 need a borrow: -1 ms gives 0 s and -1,
    // which becomes -1 s and 999, shown as 23:59:59.999.
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, rem);
}

std::string format_line(const bridge::LogEntry& e, std::chrono::system_clock::time_point t) {
    // Indexed by the number of the LogLevel, so the order must match the enum's.
    static constexpr std::array<std::string_view, 5> kLevels = {"error", "warn", "info", "debug", "trace"};
    std::string line = time_stamp(t);
    line += ' ';
    line += kLevels[static_cast<std::size_t>(e.level)];
    line += ' ';
    escape_into(line, e.target);
    for (const auto& s : e.span_names) {
        line += ':';
        escape_into(line, s);
    }
    line += ": ";
    escape_into(line, e.message);
    for (const auto& f : e.fields) {
        line += ' ';
        escape_into(line, f.name);
        line += '=';
        // Values pass through shown_value here, before they reach the disk; the export copies the
        // files without looking at fields again.
        escape_into(line, shown_value(f.name, f.value));
    }
    return line;
}

std::expected<std::shared_ptr<LogRing>, RingError> LogRing::open(fs::path dir, std::uint64_t per_file, Clock clock) {
    // Built before `dir` is moved into the ring, because the last failure below still needs the
    // text.
    const RingError base{"log ring directory " + dir.string() + " could not be prepared", {}};
    std::string cause;
    if (!make_private_dirs(dir, cause)) return std::unexpected(RingError{base.text, cause});
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(RingError{base.text, ec.message()});
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(RingError{base.text, ec.message()});
        const auto n = ring_number(it->path().filename().string());
        if (!n) continue;
        std::error_code sec;
        const auto size = fs::file_size(it->path(), sec);
        // With a limit of 1000 bytes, a korvo.2.log of 1500 and any korvo.7.log are removed, as is
        // a file whose size cannot be read. Names that are not ring files are left alone.
        if (*n <= 3 && !sec && size <= per_file) continue;
        std::error_code rec;
        fs::remove(it->path(), rec);
        if (rec && rec != std::errc::no_such_file_or_directory)
            return std::unexpected(RingError{base.text, rec.message()});
    }
    auto ring = std::shared_ptr<LogRing>(new LogRing(std::move(dir), per_file, std::move(clock)));
    std::lock_guard lk(ring->mu_);
    if (!ring->open_current()) return std::unexpected(RingError{base.text, errno_text(errno)});
    return ring;
}

LogRing::~LogRing() { close_current(); }

fs::path LogRing::file(int n) const { return dir_ / ("korvo." + std::to_string(n) + ".log"); }

// Callers hold mu_. An existing file 0 is continued, not truncated, so the count starts from its
// real size.
bool LogRing::open_current() {
    const auto path = file(0);
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    ::fchmod(fd_, 0600);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        close_current();
        return false;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void LogRing::close_current() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Formatting happens before the lock is taken. A failure drops this entry without telling the
// caller; later entries try again.
void LogRing::write(const bridge::LogEntry& e) {
    std::string line = format_line(e, clock_());
    // Leaves one byte for the line break: with a large per_file_ the text gets at most 4095 bytes,
    // and with 100 it gets 99.
    const std::size_t max = static_cast<std::size_t>(std::min<std::uint64_t>(per_file_, 4096)) - 1;
    line = crypto::cut_at_char(std::move(line), max);
    line += '\n';
    std::lock_guard lk(mu_);
    if (fd_ < 0 && !open_current()) return;
    // With a limit of 1000 and 950 bytes used, a 50-byte line still fits and a 60-byte one
    // rotates. The second test catches a sum that wraps round.
    if (size_ + line.size() > per_file_ || size_ + line.size() < size_) {
        close_current();
        std::error_code ec;
        fs::remove(file(3), ec);
        if (ec && ec != std::errc::no_such_file_or_directory) return;
        // Goes from the highest number down so that each target name is already free; upwards, 0
        // would replace 1 before 1 had moved. A missing file is just a gap. On other errors file 0
        // stays closed, and the next write reopens it.
        for (int n = 2; n >= 0; --n) {
            if (::rename(file(n).c_str(), file(n + 1).c_str()) != 0 && errno != ENOENT) return;
        }
        if (!open_current()) return;
    }
    if (size_ + line.size() > per_file_) return;
    const auto w = ::write(fd_, line.data(), line.size());
    // Part of the line may be in the file. Closing makes the next write reopen it and take the
    // true size from fstat.
    if (w != static_cast<ssize_t>(line.size())) {
        close_current();
        return;
    }
    size_ += line.size();
}

std::expected<std::string, RingError> LogRing::export_bundle() {
    // Held to the end, so no rotation can make the export skip a file or read one twice.
    std::lock_guard lk(mu_);
    std::string out = "korvo support bundle\nformat: 1\nversion: 0.1.0\nexported_at: " + time_stamp(clock_()) + "\n";
    // Stops at the maximum instead of wrapping when four files' worth exceeds 64 bits.
    const std::uint64_t total = per_file_ > UINT64_MAX / 4 ? UINT64_MAX : per_file_ * 4;
    out += "ring_limit_bytes: " + std::to_string(total) + "\n";
    out += "redacted: values of fields other than ";
    for (std::size_t i = 0; i < kAllowedFields.size(); ++i) {
        if (i) out += ", ";
        out += kAllowedFields[i];
    }
    out += "\n---\n";
    std::string raw;
    for (int n = 3; n >= 0; --n) {
        const int fd = ::open(file(n).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) continue;
            return std::unexpected(RingError{"support bundle could not be read from the log ring", errno_text(errno)});
        }
        std::uint64_t left = per_file_;
        char buf[4096];
        while (left > 0) {
            const auto r = ::read(fd, buf, static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buf)));
            if (r < 0) {
                // Saved first, since close may change errno.
                const int e = errno;
                ::close(fd);
                return std::unexpected(RingError{"support bundle could not be read from the log ring", errno_text(e)});
            }
            if (r == 0) break;
            raw.append(buf, static_cast<std::size_t>(r));
            left -= static_cast<std::uint64_t>(r);
        }
        ::close(fd);
    }
    // Bytes that are not UTF-8 become U+FFFD.
    const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t len = 1;
        const auto c = p[i];
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4;
        // The lead byte only suggests a length; the whole sequence must also be valid. For E2 82
        // 41 the three bytes fail, so E2 and then 82 each become U+FFFD, and the 41 is kept as
        // "A".
        if (c < 0x80 || (i + len <= raw.size() && bridge::valid_utf8(p + i, len) && len > 1)) {
            out.append(raw, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace korvo::ffi::logging
