#pragma once
// Slate files and reply files. The calls are blocking; callers run them as
// jobs on the runtime's blocking pool.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "korvo/transport/codecs.hpp"
#include "korvo/transport/payload.hpp"

namespace korvo::transport {

inline constexpr std::uint64_t kMaxSlateFileLen = 8388608;
inline constexpr std::string_view kFileTransportName = "file";

enum class FileOperation : std::uint8_t { Inspect, Open, Read, Create, Write, Sync };
std::string_view operation_text(FileOperation op) noexcept;

struct FileTransportError {
    /// NotDurable: the file was renamed into place, but its folder could
    /// not be synced, so the new name may not survive a crash.
    enum class Kind : std::uint8_t { Io, NotAFile, TooLarge, Exists, NotDurable };
    Kind kind{Kind::Io};
    FileOperation operation{FileOperation::Inspect};  // Io, NotDurable
    std::error_code source{};                         // Io, NotDurable
    std::uint64_t len{0}, max{0};                     // TooLarge
    std::string message() const;
    bool operator==(const FileTransportError&) const = default;
};

/// Whether an existing file at the target path may be replaced.
enum class ExistingFile : std::uint8_t { Refuse, Replace };

namespace file {

/// Writes the text atomically: a new owner-only file beside the target
/// (`temp_path`), synced, then renamed over the target (or, with Refuse, only when no file
/// is there). A symbolic link at the target is refused; a failed write leaves
/// any earlier file unchanged.
std::expected<void, TransportError> write_slate_file(const std::filesystem::path& path, std::string_view text,
                                                     ExistingFile existing = ExistingFile::Replace);
/// The same, with the folder sync after the rename given, and the file's own
/// sync before it (none: fsync); tests make them fail, or stop there.
std::expected<void, TransportError> write_slate_file_syncing(const std::filesystem::path& path, std::string_view text,
                                                             ExistingFile existing, int (*sync_folder)(int),
                                                             int (*sync_file)(int) = nullptr);
/// Where a write of `path` keeps the text until it is renamed into place:
/// ".korvo-<16 hex digits>.tmp" beside it, the digits taken from a hash of
/// the file's name, so that a stop in between leaves a file the writer's
/// caller can find again. (When that name is taken the write uses a random
/// one of the same form.)
std::filesystem::path temp_path(const std::filesystem::path& path);
/// Reads a regular file of at most 8 MiB without blocking on pipes or devices.
std::expected<SlatePayload, TransportError> read_slate_file(const std::filesystem::path& path);
/// The path with ".response" appended.
std::filesystem::path response_path(const std::filesystem::path& path);

}  // namespace file

/// The two operations of the slate-file transport.
class SlateFiles {
  public:
    virtual ~SlateFiles() = default;
    virtual std::expected<void, TransportError> write(const std::filesystem::path& path, std::string_view text,
                                                      ExistingFile existing) const = 0;
    virtual std::expected<SlatePayload, TransportError> read(const std::filesystem::path& path) const = 0;
};

/// The transport registered as "file".
class FileTransport final : public Transport, public SlateFiles {
  public:
    std::string_view name() const override { return kFileTransportName; }
    std::expected<void, TransportError> write(const std::filesystem::path& path, std::string_view text,
                                              ExistingFile existing) const override {
        return file::write_slate_file(path, text, existing);
    }
    std::expected<SlatePayload, TransportError> read(const std::filesystem::path& path) const override {
        return file::read_slate_file(path);
    }
};

}  // namespace korvo::transport
