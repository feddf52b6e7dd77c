// The checks around an import of an old wallet: the fingerprint of a folder
// tree, wallets found twice or already in the app, and older wallet or node
// programs running on a folder.
#include "legacy/disk_read.hpp"
#include "legacy/legacy_wallets.hpp"
#include "legacy/utf8.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>

namespace korvo::app::legacy {

using detail::EntryType;

namespace {

// Larger files enter the fingerprint by size and time only, with "-" in place of a digest.
constexpr std::uint64_t kMaxHashedFile = 65'536;
constexpr std::uint64_t kMaxHashedSeed = 4096;
constexpr std::uint64_t kMaxCmdline = 1'048'576;

// Keeps empty parts: "a//b" gives "a", "" and "b", and an empty path gives one empty part. The
// result therefore has at least one element, which isDatabaseFile relies on when it calls back().
std::vector<std::string> splitParts(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Decides by name alone which files hashFolder lists without reading their content. The folder
// rules need something below the folder: "wallet_data/db/x" matches, while "wallet_data/db" itself
// does not.
bool isDatabaseFile(std::string_view relative) {
    const std::vector<std::string> parts = splitParts(relative);
    const std::string& last = parts.back();
    if (last == "lock.mdb") return true;
    for (const char* end : {".db", "-wal", "-shm", "-journal", ".mdb"}) {
        if (last.ends_with(end)) return true;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "chain_data") return true;
        if (parts[i] == "wallet_data" && i + 2 < parts.size() && parts[i + 1] == "db") return true;
    }
    return false;
}

std::optional<std::string> linkTarget(const std::string& path) {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long target without an error, so a completely filled buffer is treated as
    // cut off; the longest accepted target is 4095 bytes.
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

// Adds one line per entry, depth first, and goes into real subfolders only. The empty `relative`
// marks the root, the one folder that may itself be a link. Trouble with an entry becomes a line
// of its own, so it changes the fingerprint instead of stopping the walk.
void hashFolder(const std::string& folder, const std::string& relative, std::vector<std::string>& lines) {
    auto names = detail::listFolder(folder, !relative.empty());
    if (!names) {
        lines.push_back(relative + "\tunreadable");
        return;
    }
    // Folder listings come in no fixed order; without sorting, an unchanged tree could give a
    // different hash.
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
        const std::string path = joinPath(folder, name);
        const std::string e = relative.empty() ? name : relative + "/" + name;
        const EntryType type = detail::typeOf(path);
        const auto st = detail::statFollow(path);
        // The type is that of the entry itself but `st` follows links, so a link whose target
        // cannot be reached is also listed as vanished.
        if (type == EntryType::missing || type == EntryType::error || !st) {
            lines.push_back(e + "\tvanished");
            continue;
        }
        const std::string mtime = std::to_string(detail::millisOf(st->st_mtim));
        switch (type) {
            case EntryType::directory:
                lines.push_back(e + "\td\t" + mtime);
                hashFolder(path, e, lines);
                break;
            case EntryType::link: lines.push_back(e + "\tl\t" + linkTarget(path).value_or("?")); break;
            case EntryType::regular: {
                // A wallet.seed of 5000 bytes gets "-", while another non-database file of that
                // size is hashed.
                const std::uint64_t limit = e == "wallet_data/wallet.seed" ? kMaxHashedSeed : kMaxHashedFile;
                const auto size = static_cast<std::uint64_t>(st->st_size);
                std::string digest = "-";
                if (!isDatabaseFile(e) && size <= limit) {
                    // The file may have changed since its stat: the read applies the limit again
                    // and refuses a link put in its place, and either case gives "unreadable".
                    const auto bytes = detail::readUpTo(path, limit, true);
                    digest = bytes ? detail::sha256Hex(*bytes) : "unreadable";
                }
                lines.push_back(e + "\tf\t" + std::to_string(size) + "\t" + mtime + "\t" + digest);
                break;
            }
            default: lines.push_back(e + "\tother"); break;
        }
    }
}

std::string lastComponent(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The whole file name must match, without regard to case: "/opt/Mura.exe" counts,
// "mura-wallet-old" does not.
bool isOlderProgram(const std::string& executable) {
    const std::string name = lower(lastComponent(executable));
    return name == "mura-wallet" || name == "mura-wallet.exe" || name == "mura" || name == "mura.exe";
}

}  // namespace

// Returns a hash even when the root cannot be listed, since that too is a line. Modification times
// are part of the lines, so rewriting a file with the same bytes at a later time changes the
// result; the root's own time is not included.
std::string folderHash(const std::string& folder) {
    std::vector<std::string> lines;
    hashFolder(normalizePath(folder), "", lines);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return detail::sha256Hex(joined);
}

std::string SameWallet::text() const { return (inApp ? "Already in the app as " : "Same wallet as ") + name; }

// Results are keyed by wallet folder, and `knownSeeds` maps a seed hash to a name in the app. A
// match in the app goes before a match in the list. With A, B and C sharing a seed the app does
// not know, B and C point to A, and A gets no entry. Wallets without a seed hash are passed over.
std::map<std::string, SameWallet> findSameWallets(const std::vector<LegacyWallet>& wallets,
                                                  const std::map<std::string, std::string>& knownSeeds) {
    std::map<std::string, SameWallet> out;
    std::map<std::string, std::string> first;
    for (const LegacyWallet& w : wallets) {
        if (!w.seedHash) continue;
        if (const auto known = knownSeeds.find(*w.seedHash); known != knownSeeds.end()) {
            out[w.folder] = {known->second, true};
        } else if (const auto earlier = first.find(*w.seedHash); earlier != first.end()) {
            out[w.folder] = {earlier->second, false};
        } else {
            first.emplace(*w.seedHash, w.name);
        }
    }
    return out;
}

bool isWithin(const std::string& path, const std::string& root) { return isWithinPath(realKey(path), realKey(root)); }

// No value means the processes could not be fully listed, which differs from an empty list: a
// process missing from a partial listing might be the one using the wallet.
std::optional<std::vector<RunningProcess>> listProcesses(const std::string& procRoot) {
    if (!detail::isDirectory(procRoot)) return std::nullopt;
    bool complete = true;
    const auto names = detail::listFolder(procRoot, false, &complete);
    if (!names || !complete) return std::nullopt;
    std::vector<RunningProcess> out;
    for (const std::string& name : *names) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        const std::string folder = joinPath(procRoot, name);
        const auto bytes = detail::readUpTo(joinPath(folder, "cmdline"), kMaxCmdline);
        // A process that ended after the listing has no readable command line, and kernel threads
        // have an empty one.
        if (!bytes || bytes->empty()) continue;
        const std::string text = detail::cleanUtf8(*bytes);
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find('\0', start), text.size());
            // Arguments end with a zero byte; empty ones are dropped, so "a", "" and "b" become
            // two parts.
            if (end > start) parts.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (parts.empty()) continue;
        RunningProcess p;
        p.executable = parts.front();
        p.args.assign(parts.begin() + 1, parts.end());
        p.cwd = linkTarget(joinPath(folder, "cwd"));
        out.push_back(std::move(p));
    }
    return out;
}

// The first proof of use ends the search. Otherwise the answer is unknown when the processes could
// not be listed or an older program's working folder could not be read, and free when neither
// happened.
InUse checkInUse(const LegacyWallet& wallet, const std::string& procRoot) {
    const auto processes = listProcesses(procRoot);
    if (!processes) return InUse::unknown;
    const std::string k = realKey(wallet.folder);
    const auto inside = [&](const std::string& path) { return isWithinPath(path, k); };
    const bool cliLayout = basePath(dirnamePath(wallet.folder)) == ".mura";
    bool unsure = false;
    for (const RunningProcess& p : *processes) {
        if (!isOlderProgram(p.executable)) continue;
        if (p.cwd && inside(*p.cwd)) return InUse::inUse;
        // Only noted, not returned, because an argument or a later process may still prove use.
        if (!p.cwd) unsure = true;
        bool namedPath = false;
        bool afterOption = false;
        for (const std::string& arg : p.args) {
            if (arg.empty()) continue;
            const bool dash = arg.starts_with('-');
            const bool slash = arg.find_first_of("/\\") != std::string::npos;
            const bool equals = arg.find('=') != std::string::npos;
            // An option counts as a path only if it contains a slash; a plain word counts if it
            // has a slash or follows an option without "=". So "data" is taken in "-d data" but
            // not in "--x=1 data".
            const bool candidate = dash ? slash : slash || afterOption;
            // Must be set before the skip below, so that an option that is no path itself still
            // marks the next argument.
            afterOption = dash && !equals;
            if (!candidate) continue;
            // "--dir=/a/b" gives "/a/b"; without a leading dash the argument is kept whole, "="
            // included.
            const std::string value = dash && equals ? arg.substr(arg.find('=') + 1) : arg;
            std::string path;
            if (isAbsolutePath(value)) {
                path = value;
            } else if (p.cwd) {
                path = joinPath(*p.cwd, value);
            } else {
                continue;
            }
            if (inside(normalizePath(path))) return InUse::inUse;
            // A path outside the wallet was named, which rules out the default-folder guess below
            // for this process.
            namedPath = true;
        }
        // With no path named and no mura-wallet.toml in its working folder, the program is taken
        // to use the default folder for its network. This applies only to wallets directly below a
        // ".mura" folder.
        if (!namedPath && p.cwd && cliLayout && !detail::statFollow(joinPath(*p.cwd, "mura-wallet.toml"))) {
            LegacyNetwork network = LegacyNetwork::main;
            const auto has = [&](const char* flag) {
                return std::any_of(p.args.begin(), p.args.end(),
                                   [&](const std::string& a) { return lower(a) == flag; });
            };
            if (has("--zevadev")) {
                network = LegacyNetwork::zeva;
            } else if (has("--usernet")) {
                network = LegacyNetwork::user;
            }
            // Only the last folder name is compared, so a wallet of the same network under another
            // ".mura" folder also counts as in use.
            if (basePath(wallet.folder) == networkFolder(network)) return InUse::inUse;
        }
    }
    return unsure ? InUse::unknown : InUse::free;
}

}  // namespace korvo::app::legacy
