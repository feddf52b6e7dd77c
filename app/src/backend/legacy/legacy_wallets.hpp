#pragma once
// Finding the folders the older command-line wallet and the older GUI left
// on disk, and the checks around an import: a folder the user chose, a
// fingerprint of a folder tree, wallets found twice or already in the app,
// and whether an older wallet or node program is running on a folder.
// Everything here only reads: no old folder is written, moved or locked, no
// wallet database is opened and no seed is decrypted.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::app::legacy {

enum class LegacyNetwork { main, zeva, user };
enum class LegacySource { gui, cli, picked };
enum class LegacyRefusal { links, incomplete, seedTooLarge };

// "mainnet", "zevadev" or "daridoz".
std::string chainName(LegacyNetwork network);
// "main", "zeva" or "user": the network's folder in the older layouts.
std::string networkFolder(LegacyNetwork network);
std::optional<LegacyNetwork> networkFromFolder(std::string_view folder);
std::optional<LegacyNetwork> networkFromGui(const std::optional<std::string>& chain);
// A TOML `chain_type`, trimmed and compared in lower case.
std::optional<LegacyNetwork> networkFromChainType(std::string_view chainType);

// Where to look for old wallets.
struct LegacyRoots {
    std::string home;
    std::optional<std::string> configHome;  // the desktop configuration folder, absolute
    std::optional<std::string> guiHome;     // as MURA_GUI_HOME holds it
    // Read from the environment at each call.
    static LegacyRoots current();
};

// One wallet found; every field is set when it is found.
struct LegacyWallet {
    std::string folder;    // as it was reached, links not resolved
    std::string seedPath;  // folder/wallet_data/wallet.seed
    LegacyNetwork network = LegacyNetwork::main;
    std::string name;
    LegacySource source = LegacySource::gui;
    std::int64_t bytes = 0;                                           // regular files under wallet_data and wallet_tor
    std::optional<std::chrono::system_clock::time_point> lastChange;  // newest file under wallet_data
    std::optional<std::string> seedHash;  // SHA-256 of the seed, lower-case hex; none above 4096 bytes
    bool links = false;                   // links or special files in or around the wallet's folders
    bool incomplete = false;              // the folders could not be walked completely
    std::int64_t seedSize = 0;
    std::string app;      // "CLI", "3.0.x", "4.x–5.x" or "6.x"
    std::string account;  // a name, "default" or empty

    // The wallet's name, or, for a wallet in a network's own folder (no name of
    // its own), where it was found, in English (the logs'): the application
    // names such a wallet by `source` in the window's language.
    std::string displayLabel() const;
    bool namedBySource() const;
    std::optional<LegacyRefusal> refusal() const;
};

struct LegacyScan {
    std::vector<LegacyWallet> wallets;  // in the order found
};

// Never fails: whatever cannot be read is skipped.
LegacyScan findLegacyWallets(const LegacyRoots& roots);

// --- Checks around an import ---------------------------------------------------

struct FolderPick {
    std::string path;  // the chosen folder, normalized
    std::vector<LegacyWallet> wallets;
    bool chainData = false;
    std::optional<std::string> message() const;
};

struct SameWallet {
    std::string name;
    bool inApp = false;
    std::string text() const;
};

enum class InUse { free, inUse, unknown };

struct RunningProcess {
    std::string executable;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
};

// The old wallet in a chosen folder, in a parent or in a nearby subfolder.
FolderPick inspectFolder(const std::string& folder);
// A fingerprint of a folder tree: names, types, sizes, times and the content
// of small files other than databases.
std::string folderHash(const std::string& folder);
// Wallets already in the app (by seed fingerprint, to the app wallet's name)
// or found twice, by folder.
std::map<std::string, SameWallet> findSameWallets(const std::vector<LegacyWallet>& wallets,
                                                  const std::map<std::string, std::string>& knownSeeds);
bool isWithin(const std::string& path, const std::string& root);
// Whether an older wallet or node program runs on the wallet's folder now,
// read from the process file system (`procRoot`, "/proc" unless a test
// gives its own).
InUse checkInUse(const LegacyWallet& wallet, const std::string& procRoot = "/proc");
std::optional<std::vector<RunningProcess>> listProcesses(const std::string& procRoot = "/proc");

// --- Paths ("/" separated text) ----------------------------------------------------

std::string joinPath(std::string_view a, std::string_view b);
std::string joinPath(std::string_view a, std::string_view b, std::string_view c);
std::string basePath(std::string_view path);
std::string dirnamePath(std::string_view path);
bool isAbsolutePath(std::string_view path);
// Relative paths are taken from the current directory; "." and ".." are
// resolved without touching the disk; trailing separators go.
std::string normalizePath(std::string_view path);
bool isLinkNow(const std::string& path);
// The real path, or the normalized one when it cannot be resolved.
std::string realKey(const std::string& path);
bool isWithinPath(std::string_view a, std::string_view b);

}  // namespace korvo::app::legacy
