/*
 * Finds old wallet folders by testing for wallet_data/wallet.seed and turns each hit into a filled
 * LegacyWallet. A full search and a check of one chosen folder share the same scanner: candidates
 * go through consider, which drops folders without a seed and folders already seen by real path,
 * and then through describe, which derives network, name, hash and sizes. The command-line roots
 * must be known before the first candidate is described, because describe compares against them.
 * Candidates with better hints must come first, since the first visit to a folder wins. Read
 * errors end up as absent values or as flags on the wallet, and the path helpers at the end work
 * on text except where they resolve links.
 */
#include "legacy/legacy_wallets.hpp"

#include "legacy/disk_read.hpp"
#include "text/json_nesting.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

namespace korvo::app::legacy {

using detail::EntryType;
using Json = nlohmann::json;

namespace {

// Limits both hashing and acceptance: a seed of 4096 bytes is hashed, one of 4097 is listed
// without a hash and refused as seedTooLarge.
constexpr std::int64_t kMaxSeedBytes = 4096;
constexpr std::uint64_t kMaxSmallFile = 1'048'576;  // config.json, the TOML file, the account list
// Counted across wallet_data and wallet_tor together, since both walks fill the same Walk.
constexpr std::size_t kMaxWalkEntries = 200'000;
constexpr int kMaxPickListings = 400;
constexpr int kMaxClimb = 4;
// Also the order in which candidate folders are tried, and so the order of the wallets found. The
// reverse lookups from folder and chain names go through this list, so a network absent here is
// not recognised by them.
constexpr std::array<LegacyNetwork, 3> kNetworks{LegacyNetwork::main, LegacyNetwork::zeva, LegacyNetwork::user};

bool isNetworkFolder(std::string_view name) { return networkFromFolder(name).has_value(); }

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Nothing comes back for an unreadable, too deeply nested or malformed file. The nesting is
// checked on the raw text, before the parser builds anything from it.
std::optional<Json> readJson(const std::string& path) {
    const auto text = detail::readUpTo(path, kMaxSmallFile);
    if (!text || text::jsonTooDeepAt(*text)) return std::nullopt;
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception.
    Json j = Json::parse(*text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

// Takes off one separator at most and leaves a lone "/" as it is, so the root keeps its name.
std::string stripSeparator(std::string_view path) {
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    return std::string(path);
}

bool holdsSeed(const std::string& folder) {
    return detail::isRegularFile(joinPath(folder, "wallet_data", "wallet.seed"));
}

/// `s` without the spaces and tabs at its front.
std::string_view withoutBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The first line of the form chain_type = "value" decides, even when its value names no known
// network; later lines are then not looked at. TOML sections are ignored.
std::optional<LegacyNetwork> tomlNetwork(const std::string& folder) {
    const auto text = detail::readUpTo(joinPath(folder, "mura-wallet.toml"), kMaxSmallFile);
    if (!text) return std::nullopt;
    // Read by hand: a backtracking regex runs out of stack on a long value.
    std::size_t start = 0;
    // The <= lets the loop handle an empty last line. Without a closing newline, end becomes the
    // text size and start moves one past it, which ends the loop.
    while (start <= text->size()) {
        const std::size_t end = std::min(text->find('\n', start), text->size());
        std::string_view one = std::string_view(*text).substr(start, end - start);
        start = end + 1;
        // [ \t]* chain_type [ \t]* = [ \t]* "value"
        one = withoutBlanks(one);
        // A commented line starts with # and is skipped here. A longer key such as chain_type_old
        // passes this test but fails the next one, because "_old" follows instead of "=".
        if (!one.starts_with("chain_type")) continue;
        one = withoutBlanks(one.substr(10));
        if (!one.starts_with('=')) continue;
        one = withoutBlanks(one.substr(1));
        if (!one.starts_with('"')) continue;
        // The search starts at 1 to step over the opening quote. For "zevadev" in quotes close is
        // 8, and the 7 characters between the quotes are taken.
        const std::size_t close = one.find('"', 1);
        if (close == std::string_view::npos) continue;
        return networkFromChainType(std::string(one.substr(1, close - 1)));
    }
    return std::nullopt;
}

// Goes from the strongest sign to the weakest: folder layout or a config.json version starting
// with 3., then an owner_api_interface key in the TOML file, then a wallet_tor folder. With none
// of them the answer is the 4.x to 5.x label.
std::string guessApp(const std::string& folder, bool accountStyle) {
    std::string version;
    if (const auto config = readJson(joinPath(folder, "config.json"));
        config && config->is_object() && config->contains("version") && (*config)["version"].is_string())
        version = (*config)["version"].get<std::string>();
    if (accountStyle || version.starts_with("3.")) return "3.0.x";
    const std::string toml = detail::readUpTo(joinPath(folder, "mura-wallet.toml"), kMaxSmallFile).value_or("");
    for (std::size_t start = 0; start <= toml.size();) {
        const std::size_t end = std::min(toml.find('\n', start), toml.size());
        std::string_view one = withoutBlanks(std::string_view(toml).substr(start, end - start));
        start = end + 1;
        // 19 is the length of the key; the "=" behind it rules out longer keys that begin the same
        // way.
        if (one.starts_with("owner_api_interface") && withoutBlanks(one.substr(19)).starts_with('=')) return "6.x";
    }
    return detail::isDirectory(joinPath(folder, "wallet_tor")) ? "6.x"
                                                               : "4.x\u2013"
                                                                 "5.x";
}

// Running totals of one wallet's walk. incomplete means the totals may be too low; stopped means
// the entry limit was hit and the recursion is to unwind.
struct Walk {
    std::int64_t bytes = 0;
    std::optional<std::int64_t> lastChangeMs;
    bool links = false;
    bool incomplete = false;
    std::size_t entries = 0;
    bool stopped = false;
};

// Depth-first walk that adds to the shared totals. Links and special files are flagged but not
// followed, so the walk cannot loop or leave the wallet through a link.
void walkFolder(const std::string& folder, bool takeTimes, Walk& walk) {
    bool complete = true;
    const auto names = detail::listFolder(folder, true, &complete);
    if (!names) {
        walk.incomplete = true;
        return;
    }
    for (const std::string& name : *names) {
        // A nested call may have hit the limit, so each level checks again before it goes on.
        if (walk.stopped) return;
        if (++walk.entries > kMaxWalkEntries) {
            walk.incomplete = true;
            walk.stopped = true;
            return;
        }
        const std::string path = joinPath(folder, name);
        switch (detail::typeOf(path)) {
            // An entry that vanished between the listing and this check is passed over without
            // marking the walk incomplete.
            case EntryType::missing: break;
            case EntryType::directory: walkFolder(path, takeTimes, walk); break;
            case EntryType::regular: {
                const auto st = detail::statFollow(path);
                if (!st) {
                    // Leaves this folder with the totals so far; the calling level goes on with
                    // its next entry.
                    walk.incomplete = true;
                    return;
                }
                walk.bytes += st->st_size;
                const std::int64_t ms = detail::millisOf(st->st_mtim);
                // Keeps the newest time. takeTimes is false for wallet_tor, so changes there do
                // not count as wallet activity.
                if (takeTimes && (!walk.lastChangeMs || ms > *walk.lastChangeMs)) walk.lastChangeMs = ms;
                break;
            }
            case EntryType::error: walk.incomplete = true; return;
            case EntryType::link:
            case EntryType::other: walk.links = true; break;
        }
    }
    if (!complete) walk.incomplete = true;
}

// The walk over wallet_data (with times) and wallet_tor. A wallet_data that
// is a link is not entered: the link alone refuses the wallet.
Walk walkWallet(const std::string& folder) {
    Walk walk;
    // The flag beside each folder name has two uses: whether file times count, and whether the
    // folder is required.
    for (const auto& [sub, times] : {std::pair{"wallet_data", true}, std::pair{"wallet_tor", false}}) {
        const std::string path = joinPath(folder, sub);
        const EntryType type = detail::typeOf(path);
        if (type == EntryType::link) {
            walk.links = true;
            continue;
        }
        if (type != EntryType::directory) {
            // A missing wallet_tor is normal, while a missing wallet_data leaves the walk
            // incomplete and so gets the wallet refused.
            if (times) walk.incomplete = true;
            continue;
        }
        if (!walk.stopped) walkFolder(path, times, walk);
    }
    return walk;
}

std::optional<std::string> realPath(const std::string& path) {
    // With a null second argument realpath allocates the result with malloc, so it is copied and
    // then released with free.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string out = real;
    std::free(real);
    return out;
}

// Tells whether the wallet folder or one of its two data folders is reached through a link. A link
// higher up in the path does not count.
bool folderIsLink(const std::string& folder) {
    if (isLinkNow(folder)) return true;
    const auto root = realPath(folder);
    if (!root) return false;
    for (const char* sub : {"wallet_data", "wallet_tor"}) {
        const std::string path = joinPath(folder, sub);
        if (isLinkNow(path)) return true;
        if (!detail::isDirectory(path)) continue;
        const auto real = realPath(path);
        // Compared with the resolved root, not with the path as given. If /a links to /b, then
        // /a/w resolves to /b/w and its wallet_data to /b/w/wallet_data, which matches. A data
        // folder that cannot be resolved counts as a link.
        if (!real || *real != joinPath(*root, sub)) return true;
    }
    return false;
}

// The subfolders of a folder (links to folders left out), sorted.
std::vector<std::string> subdirs(const std::string& folder) {
    // A folder that cannot be listed is treated as empty.
    std::vector<std::string> names = detail::listFolder(folder, false).value_or(std::vector<std::string>{});
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (const std::string& name : names) {
        const std::string path = joinPath(folder, name);
        if (detail::typeOf(path) == EntryType::directory) out.push_back(path);
    }
    return out;
}

// What a caller already knows about a candidate. Fields left empty are worked out from the path
// and the files in describe; layout30 marks a folder of the form network/account.
struct Consider {
    std::string account;
    bool layout30 = false;
    std::optional<LegacyNetwork> network;
    std::optional<LegacySource> source;
};

// Collects wallets for one search. Candidates may be offered repeatedly and by different routes;
// the real path decides whether a folder is new.
class Scanner {
  public:
    explicit Scanner(LegacyRoots roots) : roots_(std::move(roots)) {}

    // Listings of a chosen folder's neighbourhood stop after a number.
    void limitListings(int n) { listingsLeft_ = n; }

    // With a limit set, each call uses up one listing. Once none are left it returns no folders,
    // so a search ends quietly instead of failing.
    std::vector<std::string> listSubdirs(const std::string& folder) {
        if (listingsLeft_) {
            if (*listingsLeft_ <= 0) return {};
            --*listingsLeft_;
        }
        return subdirs(folder);
    }

    void run() {
        // An empty home is left out because joinPath would turn it into "/.mura". This has to run
        // before any consider, as describe looks in cliRoots_.
        if (!roots_.home.empty()) cliRoots_.push_back(joinPath(roots_.home, ".mura"));
        for (const std::string& root : cliRoots_) {
            // The account list comes before the folder scan because its entries carry account and
            // network. The scan below may reach the same folders without hints and is then stopped
            // by seen_.
            for (const Json& entry : accountDirs(joinPath(root, "mura_3-0-0_config.json"))) fromAccountEntry(entry);
        }
        for (const std::string& root : cliRoots_) {
            for (const std::string& s : listSubdirs(root)) {
                // Two layouts are covered: main itself with accounts below it, as in
                // .mura/main/alice, and accounts with a network folder inside, as in
                // .mura/alice/main.
                if (isNetworkFolder(basePath(s))) {
                    consider(s);
                    for (const std::string& s2 : listSubdirs(s)) consider(s2);
                } else {
                    for (LegacyNetwork m : kNetworks) consider(joinPath(s, networkFolder(m)));
                }
            }
        }
    }

    void consider(const std::string& folder, const Consider& how = {}) {
        if (!holdsSeed(folder)) return;
        // The folder is marked as seen before it is described, so one that describe rejects is not
        // tried again. Two paths to the same real folder give one wallet, under the path that came
        // first.
        if (!seen_.insert(realKey(folder)).second) return;
        if (auto wallet = describe(folder, how)) wallets_.push_back(std::move(*wallet));
    }

    // Leaves the scanner's list empty but keeps seen_, so a later take returns just the wallets
    // added since.
    std::vector<LegacyWallet> take() { return std::move(wallets_); }

  private:
    // Returns the entries whose userhomedir is a non-empty absolute path. fromAccountEntry relies
    // on this and reads that field without checking it again.
    static std::vector<Json> accountDirs(const std::string& path) {
        std::vector<Json> out;
        const auto j = readJson(path);
        if (!j || !j->is_object() || !j->contains("account_dirs") || !(*j)["account_dirs"].is_array()) return out;
        for (const Json& e : (*j)["account_dirs"]) {
            if (!e.is_object() || !e.contains("userhomedir") || !e["userhomedir"].is_string()) continue;
            const std::string dir = e["userhomedir"].get<std::string>();
            if (!dir.empty() && dir.front() == '/') out.push_back(e);
        }
        return out;
    }

    // Tries the places where an account's wallet can lie. For home /h, account bob and chain
    // mainnet these are /h/main, /h/main/bob and /h/bob/main; with an unknown chain the same is
    // done for all three networks.
    void fromAccountEntry(const Json& entry) {
        const std::string p = entry["userhomedir"].get<std::string>();
        std::optional<std::string> chain;
        if (entry.contains("network") && entry["network"].is_string()) chain = entry["network"].get<std::string>();
        const std::optional<LegacyNetwork> n = networkFromGui(chain);
        const std::string a =
            entry.contains("account") && entry["account"].is_string() ? entry["account"].get<std::string>() : "";
        std::vector<LegacyNetwork> networks = n ? std::vector{*n} : std::vector(kNetworks.begin(), kNetworks.end());
        for (LegacyNetwork m : networks) {
            consider(joinPath(p, networkFolder(m)), {a, false, n, std::nullopt});
            // An empty or default account has no folder of its own; its wallet lies directly in
            // the network folder.
            if (!a.empty() && a != "default") {
                consider(joinPath(p, networkFolder(m), a), {a, true, n, std::nullopt});
                consider(joinPath(p, a, networkFolder(m)), {a, false, n, std::nullopt});
            }
        }
    }

    std::optional<LegacyWallet> describe(const std::string& folder, const Consider& how) const {
        const std::string b0 = basePath(folder);
        const std::string d = dirnamePath(folder);
        const std::string b1 = basePath(d);
        const bool atNetwork = isNetworkFolder(b0);
        // True for main/alice, false for alice/main. When both names are network folders the path
        // alone does not count as account style, and the layout30 hint decides.
        const bool accountStyle = how.layout30 || (isNetworkFolder(b1) && !atNetwork);

        LegacyWallet w;
        w.folder = folder;
        w.seedPath = joinPath(folder, "wallet_data", "wallet.seed");
        // A network from the account list wins, then the folder's own name, then its parent's,
        // then the TOML file; main is the last resort.
        w.network = how.network             ? *how.network
                    : networkFromFolder(b0) ? *networkFromFolder(b0)
                    : networkFromFolder(b1) ? *networkFromFolder(b1)
                                            : tomlNetwork(folder).value_or(LegacyNetwork::main);
        // True for a network folder directly under a command-line root, compared as text. A search
        // without such roots never takes this branch.
        const bool isCli = atNetwork && std::find(cliRoots_.begin(), cliRoots_.end(), d) != cliRoots_.end();
        w.account = !how.account.empty() ? how.account : accountStyle ? b0 : isCli ? "default" : atNetwork ? b1 : "";
        // Without an account name the folder name is used. If that is main, zeva or user,
        // namedBySource recognises it and the label is chosen by source.
        w.name = !w.account.empty() && w.account != "default" ? w.account : b0;

        const auto seed = detail::statFollow(w.seedPath);
        // An empty or unreadable seed file means there is no wallet here, not a refused one.
        if (!seed || seed->st_size < 1) return std::nullopt;
        w.seedSize = seed->st_size;
        // A larger seed still gives a wallet, so that refusal can name the reason.
        if (w.seedSize <= kMaxSeedBytes) {
            const auto bytes = detail::readUpTo(w.seedPath, kMaxSeedBytes);
            if (!bytes || bytes->empty()) return std::nullopt;
            w.seedHash = detail::sha256Hex(*bytes);
        }
        const Walk walk = walkWallet(folder);
        w.bytes = walk.bytes;
        if (walk.lastChangeMs)
            w.lastChange = std::chrono::system_clock::time_point(std::chrono::milliseconds(*walk.lastChangeMs));
        w.links = walk.links || folderIsLink(folder);
        w.incomplete = walk.incomplete;
        // A source given by the caller, as for a chosen folder, overrides the one derived from the
        // path.
        w.source = how.source ? *how.source : isCli ? LegacySource::cli : LegacySource::gui;
        w.app = isCli ? "CLI" : guessApp(folder, accountStyle);
        return w;
    }

    LegacyRoots roots_;
    std::vector<LegacyWallet> wallets_;
    std::set<std::string> seen_;
    std::vector<std::string> cliRoots_;
    std::optional<int> listingsLeft_;
};

}  // namespace

// --- Networks -------------------------------------------------------------------

std::string chainName(LegacyNetwork network) {
    switch (network) {
        case LegacyNetwork::zeva: return "zevadev";
        case LegacyNetwork::user: return "daridoz";
        case LegacyNetwork::main: break;
    }
    return "mainnet";
}

std::string networkFolder(LegacyNetwork network) {
    switch (network) {
        case LegacyNetwork::zeva: return "zeva";
        case LegacyNetwork::user: return "user";
        case LegacyNetwork::main: break;
    }
    return "main";
}

// The match is exact, so "Main" is not a network folder.
std::optional<LegacyNetwork> networkFromFolder(std::string_view folder) {
    for (LegacyNetwork n : kNetworks) {
        if (networkFolder(n) == folder) return n;
    }
    return std::nullopt;
}

std::optional<LegacyNetwork> networkFromGui(const std::optional<std::string>& chain) {
    if (!chain) return std::nullopt;
    for (LegacyNetwork n : kNetworks) {
        if (chainName(n) == *chain) return n;
    }
    return std::nullopt;
}

std::optional<LegacyNetwork> networkFromChainType(std::string_view chainType) {
    std::string t = lower(std::string(chainType));
    const auto first = t.find_first_not_of(" \t\r\n");
    // For " mainnet" followed by a carriage return, first is 1 and the last kept character is at
    // 7, which gives a length of 7. Blank input becomes empty and matches no network.
    t = first == std::string::npos ? "" : t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
    if (t == "mainnet") return LegacyNetwork::main;
    if (t == "zevadev") return LegacyNetwork::zeva;
    if (t == "userchain" || t == "daridoz") return LegacyNetwork::user;
    return std::nullopt;
}

// --- Roots and wallets --------------------------------------------------------------

LegacyRoots LegacyRoots::current() {
    LegacyRoots roots;
    const char* home = std::getenv("HOME");
    if (home == nullptr) home = std::getenv("USERPROFILE");
    roots.home = home != nullptr ? home : "";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
    roots.configHome = xdg != nullptr && xdg[0] == '/' ? std::string(xdg) : joinPath(roots.home, ".config");
    if (const char* gui = std::getenv("MURA_GUI_HOME")) roots.guiHome = gui;
    return roots;
}

bool LegacyWallet::namedBySource() const { return isNetworkFolder(name); }

std::string LegacyWallet::displayLabel() const {
    if (!namedBySource()) return name;
    switch (source) {
        case LegacySource::cli: return "Wallet (mura program)";
        case LegacySource::picked: return "Wallet (chosen folder)";
        case LegacySource::gui: break;
    }
    return "Wallet (older Mura Wallet)";
}

// The first reason that applies is reported, so a linked wallet with an oversized seed is refused
// for its links.
std::optional<LegacyRefusal> LegacyWallet::refusal() const {
    if (links) return LegacyRefusal::links;
    if (incomplete) return LegacyRefusal::incomplete;
    if (seedSize > kMaxSeedBytes) return LegacyRefusal::seedTooLarge;
    return std::nullopt;
}

LegacyScan findLegacyWallets(const LegacyRoots& roots) {
    Scanner scanner(roots);
    scanner.run();
    return {scanner.take()};
}

// --- A chosen folder ------------------------------------------------------------------

std::optional<std::string> FolderPick::message() const {
    if (!wallets.empty()) return std::nullopt;
    if (chainData) return "Blockchain data, not a wallet.";
    return "No wallet in this folder. A wallet folder contains wallet_data/wallet.seed.";
}

// Looks at the folder itself, then up to two levels below, then up to four levels above, and stops
// at the first step that finds a wallet. The scanner gets empty roots, so nothing is classed as a
// command-line wallet here.
FolderPick inspectFolder(const std::string& folder) {
    Scanner scanner(LegacyRoots{});
    scanner.limitListings(kMaxPickListings);
    const Consider picked{"", false, std::nullopt, LegacySource::picked};
    FolderPick pick;
    pick.path = normalizePath(folder);
    const std::string& p = pick.path;
    const std::string b = basePath(p);
    // Node data is recognised by its name or by an lmdb folder inside. The wallet may sit beside
    // it: for /x/main/chain_data, /x/main is tested. chainData stays set even if a wallet turns
    // up.
    if (!holdsSeed(p) && (b == "chain_data" || detail::isDirectory(joinPath(p, "lmdb")))) {
        const std::string d = dirnamePath(p);
        if (d != p && holdsSeed(d)) scanner.consider(d, picked);
        pick.chainData = true;
        pick.wallets = scanner.take();
        return pick;
    }
    if (holdsSeed(p)) {
        scanner.consider(p, picked);
        pick.wallets = scanner.take();
        return pick;
    }
    // Inside a wallet's own data folders there is no point in going down; the climb below finds
    // the wallet that owns them.
    if (b != "wallet_data" && b != "chain_data" && b != "wallet_tor") {
        for (const std::string& s : scanner.listSubdirs(p)) {
            if (holdsSeed(s)) scanner.consider(s, picked);
            const std::string bs = basePath(s);
            for (const std::string& s2 : scanner.listSubdirs(s)) {
                // Two levels down a seed counts just in a known layout, such as wallets/alice,
                // main/alice or alice/main. This keeps unrelated folders from being offered.
                if (holdsSeed(s2) && (bs == "wallets" || isNetworkFolder(bs) || isNetworkFolder(basePath(s2))))
                    scanner.consider(s2, picked);
            }
        }
        pick.wallets = scanner.take();
        if (!pick.wallets.empty()) return pick;
    }
    std::string current = p;
    // For /x/alice/wallet_data/db the second step reaches /x/alice, finds the seed and stops. The
    // nearest parent with a seed wins.
    for (int i = 0; i < kMaxClimb; ++i) {
        const std::string parent = dirnamePath(current);
        // dirnamePath returns "/" for "/", so an unchanged parent means the top was reached.
        if (parent == current) break;
        if (holdsSeed(parent)) {
            scanner.consider(parent, picked);
            break;
        }
        current = parent;
    }
    pick.wallets = scanner.take();
    return pick;
}

// --- Paths ----------------------------------------------------------------------------

std::string joinPath(std::string_view a, std::string_view b) {
    std::string out(a);
    // Adds a separator unless one is there. An empty first part gives an absolute path, and a
    // leading "/" in b is kept as it is.
    if (!out.ends_with('/') && !out.ends_with('\\')) out += '/';
    out += b;
    return out;
}

std::string joinPath(std::string_view a, std::string_view b, std::string_view c) { return joinPath(joinPath(a, b), c); }

// "/a/b" and "/a/b/" both give "b"; "/" gives an empty name.
std::string basePath(std::string_view path) {
    const std::string p = stripSeparator(path);
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "/a/b/" gives "/a", "/a" gives "/" and a bare name gives ".".
std::string dirnamePath(std::string_view path) {
    const std::string p = stripSeparator(path);
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

bool isAbsolutePath(std::string_view path) { return path.starts_with('/'); }

std::string normalizePath(std::string_view path) {
    std::string full(path);
    if (!isAbsolutePath(full)) {
        // With a null buffer getcwd allocates the result, which is freed below; free accepts null
        // if the call failed.
        char* cwd = ::getcwd(nullptr, 0);
        const std::string here = cwd != nullptr ? cwd : "/";
        std::free(cwd);
        full = joinPath(here, full);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= full.size()) {
        const std::size_t end = std::min(full.find('/', start), full.size());
        const std::string part = full.substr(start, end - start);
        if (part == "..") {
            // A ".." at the top is dropped, so "/a/../../b" becomes "/b".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    while (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
    return out.empty() ? "/" : out;
}

bool isLinkNow(const std::string& path) { return detail::typeOf(path) == EntryType::link; }

std::string realKey(const std::string& path) { return realPath(path).value_or(normalizePath(path)); }

bool isWithinPath(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // The closing separator keeps "/a/bc" from counting as inside "/a/b".
    std::string prefix(b);
    if (!prefix.ends_with('/')) prefix += '/';
    return a.starts_with(prefix);
}

}  // namespace korvo::app::legacy
