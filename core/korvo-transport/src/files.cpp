/*
 * Writes and reads slate files and reports failures as transport errors with the system error
 * inside. A write goes to a temporary file in the target's folder, is synced, then moved to its
 * final name, and the folder is synced last, so the final name does not show a half-written slate.
 * A read checks type and size before and after opening and bounds the bytes it takes in.
 */
#include "korvo/transport/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/hash.hpp"

namespace korvo::transport {
namespace {

using FK = FileTransportError::Kind;

// The detail is held through a shared pointer to const, so copies of the TransportError share one
// file error.
std::unexpected<TransportError> fail(FileTransportError e) {
    TransportError t;
    t.kind = TransportError::Kind::File;
    t.transport = std::string(kFileTransportName);
    t.file = std::make_shared<const FileTransportError>(std::move(e));
    return std::unexpected(std::move(t));
}

// Takes the error number as an argument so that callers capture errno before a clean-up call can
// overwrite it.
std::unexpected<TransportError> io(FileOperation op, int err) {
    return fail(
        FileTransportError{.kind = FK::Io, .operation = op, .source = std::error_code(err, std::generic_category())});
}

// Closes its descriptor on every return path; -1 means there is nothing to close. Code that closes
// by hand must set fd back to -1, or the destructor would close the number again, perhaps after
// another thread has been given it.
struct Fd {
    int fd{-1};
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

/// A temporary name of fixed length, so a target name up to the system's
/// limit can still be written beside it: drawn at random, for a write whose
/// own name (`file::temp_path`) is taken.
std::string random_temp_name() {
    // One generator per thread, seeded on first use, so no lock is needed.
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    return fmt::format(".korvo-{:016x}.tmp", gen());
}

/// Creates the temporary file: under the target's own name when it is free,
/// else under a random one.
int create_temp(const std::filesystem::path& path, std::filesystem::path& tmp) {
    // O_EXCL makes the open fail rather than reuse a file that is already there, and mode 0600
    // limits access to the owner.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    tmp = file::temp_path(path);
    const int fd = ::open(tmp.c_str(), kFlags, 0600);
    // Just a taken name leads to a second try. Other failures, such as a missing folder, return at
    // once with errno intact for the caller.
    if (fd >= 0 || errno != EEXIST) return fd;
    tmp = tmp.parent_path() / random_temp_name();
    return ::open(tmp.c_str(), kFlags, 0600);
}

}  // namespace

std::string_view operation_text(FileOperation op) noexcept {
    switch (op) {
        case FileOperation::Inspect: return "inspect";
        case FileOperation::Open: return "open";
        case FileOperation::Read: return "read";
        case FileOperation::Create: return "create";
        case FileOperation::Write: return "write";
        case FileOperation::Sync: return "sync";
    }
    return "inspect";
}

std::string FileTransportError::message() const {
    switch (kind) {
        case Kind::Io: return fmt::format("could not {} the slate file", operation_text(operation));
        case Kind::NotAFile: return "slate path is not a regular file";
        case Kind::TooLarge: return fmt::format("slate file of {} bytes exceeds the limit of {}", len, max);
        case Kind::Exists: return "a slate file already exists at this path";
        case Kind::NotDurable: return "slate file is in place but may not be durable";
    }
    return {};
}

namespace file {

// The same file name always gives the same temporary name: the first 8 bytes of its SHA-256 as 16
// hex digits, 27 characters with prefix and suffix. Staying in the target's folder keeps the later
// rename within one directory. A bare file name uses the current folder.
std::filesystem::path temp_path(const std::filesystem::path& path) {
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string name = path.filename().native();
    const auto digest =
        crypto::sha256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    return dir / (".korvo-" + crypto::to_hex(crypto::ByteView(digest.data(), 8)) + ".tmp");
}

// Appends to the whole name and replaces no extension: a.slate becomes a.slate.response.
std::filesystem::path response_path(const std::filesystem::path& path) {
    auto s = path.native();
    s += ".response";
    return std::filesystem::path(std::move(s));
}

std::expected<void, TransportError> write_slate_file(const std::filesystem::path& path, std::string_view text,
                                                     ExistingFile existing) {
    return write_slate_file_syncing(path, text, existing, ::fsync);
}

// The sync functions are parameters so a caller can substitute them. A null sync_file falls back
// to fsync; sync_folder has no such fallback and must be callable.
std::expected<void, TransportError> write_slate_file_syncing(const std::filesystem::path& path, std::string_view text,
                                                             ExistingFile existing, int (*sync_folder)(int),
                                                             int (*sync_file)(int)) {
    if (!sync_file) sync_file = ::fsync;
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link is refused with ELOOP even when replacing
    // is allowed.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return io(FileOperation::Create, ELOOP);
        if (!S_ISREG(st.st_mode)) return fail(FileTransportError{.kind = FK::NotAFile});
        // An early answer that avoids needless writing. A file may still appear after this point,
        // so the move below refuses an existing name again.
        if (existing == ExistingFile::Refuse) return fail(FileTransportError{.kind = FK::Exists});
    } else if (errno != ENOENT) {
        return io(FileOperation::Create, errno);
    }
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::filesystem::path tmp;
    Fd out;
    out.fd = create_temp(path, tmp);
    if (out.fd < 0) return io(FileOperation::Create, errno);
    // err is passed by value and so read from errno before close and unlink run, either of which
    // could change it.
    auto discard = [&](FileOperation op, int err) {
        ::close(out.fd);
        out.fd = -1;
        ::unlink(tmp.c_str());
        return io(op, err);
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(out.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that makes no progress is reported as EIO; looping on it could go on forever.
        // Short writes are normal and just advance done.
        if (n <= 0) return discard(FileOperation::Write, n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    // The contents must be on disk before the rename; otherwise a crash could leave the final name
    // pointing at incomplete data.
    if (sync_file(out.fd) != 0) return discard(FileOperation::Sync, errno);
    // Closing can report a delayed write error, so it is checked while the temporary file can
    // still be dropped. The descriptor is not closed a second time after a failure.
    if (::close(out.fd) != 0) {
        out.fd = -1;
        const int err = errno;
        ::unlink(tmp.c_str());
        return io(FileOperation::Write, err);
    }
    out.fd = -1;
    if (existing == ExistingFile::Refuse) {
        // The kernel tests for an existing name and moves the file in one step, so a file created
        // meanwhile is not overwritten.
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
            int err = errno;
            if (err == EINVAL || err == ENOSYS) {
                // File systems without the flag: a hard link refuses an existing name too.
                if (::link(tmp.c_str(), path.c_str()) == 0) {
                    ::unlink(tmp.c_str());
                    err = 0;
                } else {
                    err = errno;
                }
            }
            if (err != 0) {
                ::unlink(tmp.c_str());
                if (err == EEXIST) return fail(FileTransportError{.kind = FK::Exists});
                return io(FileOperation::Create, err);
            }
        }
    } else if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return io(FileOperation::Create, err);
    }
    // Make the new name durable as well. The file is in place by now, so a
    // failure here says so rather than reading as a failed write.
    Fd d;
    d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = d.fd < 0 ? errno : 0;
    // EINVAL is accepted because some file systems cannot sync a folder; the write then counts as
    // done.
    if (d.fd >= 0 && sync_folder(d.fd) != 0 && errno != EINVAL) err = errno;
    if (err != 0) {
        return fail(FileTransportError{.kind = FK::NotDurable,
                                       .operation = FileOperation::Sync,
                                       .source = std::error_code(err, std::generic_category())});
    }
    return {};
}

std::expected<SlatePayload, TransportError> read_slate_file(const std::filesystem::path& path) {
    constexpr std::uint64_t L = kMaxSlateFileLen;
    struct stat st {};
    // Unlike the write path, stat follows symbolic links. Checking before the open avoids opening
    // a device or pipe just to find out what it is.
    if (::stat(path.c_str(), &st) != 0) return io(FileOperation::Inspect, errno);
    if (!S_ISREG(st.st_mode)) return fail(FileTransportError{.kind = FK::NotAFile});
    if (static_cast<std::uint64_t>(st.st_size) > L)
        return fail(FileTransportError{.kind = FK::TooLarge, .len = static_cast<std::uint64_t>(st.st_size), .max = L});
    Fd in;
    // O_NONBLOCK keeps the open from hanging if the path has become a pipe since the check, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    in.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in.fd < 0) return io(FileOperation::Open, errno);
    // The path may have changed since stat, so type and size are checked again on the descriptor
    // that is actually read.
    if (::fstat(in.fd, &st) != 0) return io(FileOperation::Inspect, errno);
    if (!S_ISREG(st.st_mode)) return fail(FileTransportError{.kind = FK::NotAFile});
    if (static_cast<std::uint64_t>(st.st_size) > L)
        return fail(FileTransportError{.kind = FK::TooLarge, .len = static_cast<std::uint64_t>(st.st_size), .max = L});
    std::vector<std::uint8_t> buf;
    buf.reserve(static_cast<std::size_t>(st.st_size) + 1);
    std::uint8_t chunk[65536];
    // Reads up to one byte past the limit, which catches a file that grows after the size check.
    // If L were 10, a full buffer of 10 asks for 1 more byte: end of file means it fits, another
    // byte makes 11 and TooLarge.
    while (buf.size() <= L) {
        const std::size_t want = std::min<std::size_t>(sizeof chunk, L + 1 - buf.size());
        const auto n = ::read(in.fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io(FileOperation::Read, errno);
        if (n == 0) break;
        buf.insert(buf.end(), chunk, chunk + n);
    }
    if (buf.size() > L) return fail(FileTransportError{.kind = FK::TooLarge, .len = buf.size(), .max = L});
    // Handed on as raw bytes, so payload_text will check them as UTF-8 before they are treated as
    // text.
    return SlatePayload::bytes(std::move(buf));
}

}  // namespace file
}  // namespace korvo::transport
