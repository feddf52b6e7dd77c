/*
 * Turns POSIX file calls into results a caller can test without reading errno. Types can be taken
 * of a link itself or of what it points to. A read that fails or passes its limit gives no value
 * at all, while a listing that stops part-way still gives the names found so far. Descriptors are
 * opened and closed within one call, and nothing is kept between calls.
 */
#include "legacy/disk_read.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>

namespace korvo::app::legacy::detail {

EntryType typeOf(const std::string& path) {
    struct stat st {};
    // A path with a non-folder in its middle (ENOTDIR) counts as missing, like one that does not
    // exist; a refusal such as EACCES is an error.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? EntryType::missing : EntryType::error;
    if (S_ISDIR(st.st_mode)) return EntryType::directory;
    if (S_ISLNK(st.st_mode)) return EntryType::link;
    if (S_ISREG(st.st_mode)) return EntryType::regular;
    return EntryType::other;
}

std::optional<struct stat> statFollow(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool isDirectory(const std::string& path) {
    const auto st = statFollow(path);
    return st && S_ISDIR(st->st_mode);
}

bool isRegularFile(const std::string& path) {
    const auto st = statFollow(path);
    return st && S_ISREG(st->st_mode);
}

std::optional<std::vector<std::string>> listFolder(const std::string& path, bool noFollow, bool* complete) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            // The flag is only ever cleared here, so the caller must set it to true before the
            // call.
            if (errno != 0 && complete != nullptr) *complete = false;
            break;
        }
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::optional<std::string> readUpTo(const std::string& path, std::uint64_t limit, bool noFollow) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        // Counting the bytes read, not a stat size, keeps the limit for files that grow meanwhile
        // or report size 0, as those in /proc do.
        if (out.size() > limit) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return out;
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::int64_t millisOf(const struct timespec& t) {
    const std::int64_t ms = static_cast<std::int64_t>(t.tv_sec) * 1000;
    // Cuts to whole milliseconds: 1 s and 999,999,999 ns give 1999.
    return ms + t.tv_nsec / 1'000'000;
}

}  // namespace korvo::app::legacy::detail
