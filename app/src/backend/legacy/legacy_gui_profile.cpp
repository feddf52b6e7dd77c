/*
 * Collects what can be carried over from an older GUI or command-line wallet: display name, node
 * address, relay, contacts and saved nodes. readGuiImport tries the settings.json two levels above
 * the wallet folder first, then falls back to the TOML file alone or to config.json together with
 * the browser databases. Database content flows from readProfile through userOf, which picks the
 * wallet's user, to contactsOf, which collects that user's address book. Missing files simply
 * leave fields unset, while trouble with the browser storage is carried along as a flag beside
 * whatever could still be read. A node setting that importerNodeAddress rejects throws instead,
 * and the whole import then comes back empty.
 */
#include "legacy/legacy_gui_profile.hpp"

#include "legacy/indexeddb.hpp"
#include "legacy/utf8.hpp"
#include "text/json_nesting.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace korvo::app::legacy {

using detail::cleanUtf8;
using detail::cutUtf16;
using detail::trimText;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// A file of exactly the limit is still read; one byte more and it is treated like a missing file.
constexpr std::uintmax_t kMaxJsonBytes = 4'194'304;
constexpr std::uintmax_t kMaxTomlBytes = 1'048'576;
// Counts directory entries of every kind, while kMaxTried counts only the databases left after
// filtering and sorting.
constexpr std::size_t kMaxListed = 200;
constexpr std::size_t kMaxTried = 10;
constexpr std::size_t kMaxNodes = 50;
constexpr std::size_t kMaxContacts = 10'000;
constexpr std::size_t kMaxContactText = 4096;
constexpr int kDefaultRelayPort = 443;
const char* const kFirstDatabase = "app_._0.indexeddb.leveldb";

std::string join(const std::string& folder, const std::string& name) {
    if (folder.ends_with('/')) return folder + name;
    return folder + "/" + name;
}

// An empty file gives an empty text, not none. None means missing, not a regular file, too large
// or impossible to open.
std::optional<std::string> readSmall(const std::string& path, std::uintmax_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // The size was taken before the file was opened, so the buffer is cut to what was really read.
    // A file that shrank in between then leaves no zero bytes at the end.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return cleanUtf8(bytes);
}

/// A small file's JSON object; none when it is missing, too large or not one.
/// A file nested past the limit is refused before it is parsed, and says so
/// in `tooDeep`.
std::optional<Json> readJson(const std::string& path, bool* tooDeep = nullptr) {
    const auto text = readSmall(path, kMaxJsonBytes);
    if (!text) return std::nullopt;
    if (text::jsonTooDeepAt(*text)) {
        if (tooDeep) *tooDeep = true;
        return std::nullopt;
    }
    // With exceptions switched off, a syntax error yields a discarded value, so bad JSON ends here
    // as none and does not reach the callers' catch blocks.
    auto json = Json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// A missing key, a value of another type and an empty text all look the same to callers, which
// treat each as not set.
std::string textOf(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Toml {
    std::optional<std::string> node;
    std::optional<std::string> muraboxDomain;
    std::optional<int> muraboxPort;
};

// The settings file is read by hand, not by a backtracking regex: one that
// recurses per character runs out of stack on a long value.

/// A quoted value's text: "..." with backslash escapes, or '...'.
std::optional<std::string> quoted(const std::string& text) {
    // None means that the text does not start with a quote or that the quote is never closed.
    // Whatever follows the closing quote is ignored, so a trailing remark does no harm.
    if (text.empty()) return std::nullopt;
    if (text.front() == '\'') {
        const auto close = text.find('\'', 1);
        if (close == std::string::npos) return std::nullopt;
        return text.substr(1, close - 1);
    }
    if (text.front() != '"') return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"') {
            const std::string inner = text.substr(1, i - 1);
            // The JSON parser resolves the escapes: a\"b becomes a"b. An escape JSON does not
            // know, as in C:\dir, makes the parse fail, and the inner text is kept with its
            // backslashes.
            const auto decoded = Json::parse("\"" + inner + "\"", nullptr, false);
            return decoded.is_string() ? decoded.get<std::string>() : inner;
        }
        if (text[i] == '\\') ++i;
    }
    return std::nullopt;
}

std::string tomlValue(const std::string& given) {
    const std::string text = trimText(given);
    if (auto q = quoted(text)) return std::move(*q);
    // Reached for bare values, where a # starts a remark: 8080 # relay gives 8080. Quoted values
    // must be tried first, since a # inside quotes belongs to the text.
    return trimText(text.substr(0, text.find('#')));
}

bool tomlSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Only three keys in two sections are kept. When a text key is repeated, the last one wins; a port
// that fails its checks leaves an earlier good one in place.
Toml readToml(const std::string& folder) {
    Toml toml;
    const auto text = readSmall(join(folder, "mura-wallet.toml"), kMaxTomlBytes);
    if (!text) return toml;
    std::string current;
    std::size_t start = 0;
    while (start <= text->size()) {
        std::size_t end = text->find_first_of("\r\n", start);
        if (end == std::string::npos) end = text->size();
        const std::string line = trimText(std::string_view(*text).substr(start, end - start));
        // A CR LF pair counts as one line end. For the four characters a, CR, LF, b the starts are
        // 0, then 3, then 5, which is past the size and ends the loop.
        start = end + ((end + 1 < text->size() && (*text)[end] == '\r' && (*text)[end + 1] == '\n') ? 2 : 1);
        if (line.starts_with('[')) {
            // "[name]": a section header
            const auto close = line.find(']');
            // Only the text up to the first closing bracket counts, so a remark after the header
            // is harmless.
            if (close != std::string::npos && close > 1) current = trimText(line.substr(1, close - 1));
            continue;
        }
        // key = value
        std::size_t i = 0;
        while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) ++i;
        // Blank lines and # remarks stop here because they do not begin with a key character. A
        // dotted key passes but fails the test for = below, as its dot ends the key early.
        if (i == 0) continue;
        const std::string key = line.substr(0, i);
        while (i < line.size() && tomlSpace(line[i])) ++i;
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && tomlSpace(line[i])) ++i;
        const std::string value = tomlValue(line.substr(i));
        if (current == "wallet" && key == "check_node_api_http_addr") toml.node = value;
        if (current == "murabox" && key == "murabox_domain") toml.muraboxDomain = value;
        // The digit and length checks come before std::stoi so that it cannot throw: at most it
        // sees 99999. The range test then refuses values such as 0 or 70000.
        if (current == "murabox" && key == "murabox_port" && !value.empty() && value.size() <= 5 &&
            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const int port = std::stoi(value);
            if (port >= 1 && port <= 65535) toml.muraboxPort = port;
        }
    }
    return toml;
}

// An error that ends the import's reading (a broken import setting).
struct Escape : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Blank text gives none, and so does an address that nodeCheckAddress would change. An address
// that importerNodeAddress refuses throws, which also discards the name and contacts already
// gathered by the caller.
std::optional<std::string> node(const std::string& saved, const std::string& chain, const GuiImportSettings& settings) {
    const std::string text = trimText(saved);
    if (text.empty()) return std::nullopt;
    const auto address = importerNodeAddress(text, chain, settings);
    if (!address) throw Escape(address.error());
    if (nodeCheckAddress(*address) != *address) return std::nullopt;
    return *address;
}

// Domain and port are set together or not at all: a port in the TOML file has no effect without a
// domain. The domain may come from another source than the port, and 443 is used when the file
// names no port.
void setRelay(LegacyGuiImport& out, const std::string& domain, const Toml& toml, const GuiImportSettings& settings) {
    const std::string trimmed = trimText(domain);
    if (trimmed.empty()) return;
    out.muraboxDomain = cleanMurabox(trimmed, settings);
    out.muraboxPort = toml.muraboxPort.value_or(kDefaultRelayPort);
}

// The test comes after cleaning, because a label can be non-empty before it and empty afterwards.
std::optional<std::string> nameOrNone(const std::string& text) {
    const std::string name = cleanGuiLabel(text);
    return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

// --- Browser storage ----------------------------------------------------------

struct User {
    // Keeps the decoded records alive: props and any text in id point into memory owned by this
    // read, so a User can be copied and outlive the function that found it.
    std::shared_ptr<const IdbRead> read;
    const IdbMap* props = nullptr;
    IdbValue id;
};

// Returns the first database that was found, even if some of its records were damaged, or null.
// The callback may run several times, and also for databases that are then passed over; a missing
// folder is not trouble.
std::shared_ptr<const IdbRead> readProfile(const std::string& profile, const std::function<void()>& trouble) {
    const fs::path folder = fs::path(profile) / "IndexedDB";
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link counts as present and is
    // reported when the listing fails.
    if (!fs::exists(fs::symlink_status(folder, ec))) return nullptr;
    std::vector<std::string> names;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        trouble();
        return nullptr;
    }
    // The listing itself stops after so many entries, whatever they are.
    std::size_t listed = 0;
    // A failing increment turns the iterator into the end iterator, so the loop stops normally and
    // the error has to be checked after it.
    for (const fs::directory_iterator end; it != end && listed < kMaxListed; it.increment(ec)) {
        ++listed;
        std::error_code typeError;
        const std::string name = it->path().filename().string();
        // symlink_status does not follow links, so a link to a database folder is skipped.
        if (it->symlink_status(typeError).type() == fs::file_type::directory && name.ends_with(".indexeddb.leveldb"))
            names.push_back(name);
    }
    if (ec) {
        trouble();
        return nullptr;
    }
    // Directory order is unspecified; sorting makes the choice repeatable. It must come before the
    // cut to kMaxTried, or the preferred database could be among those dropped.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        if ((a == kFirstDatabase) != (b == kFirstDatabase)) return a == kFirstDatabase;
        return a < b;
    });
    if (names.size() > kMaxTried) names.resize(kMaxTried);
    for (const auto& name : names) {
        auto read = std::make_shared<IdbRead>(readIdbStores(folder / name, {"User", "Addressbook"}));
        if (!read->problems.empty()) trouble();
        if (read->found) return read;
    }
    return nullptr;
}

// Integers and doubles compare as numbers, so 3 equals 3.0, but the text "3" does not equal the
// number 3. Booleans, lists, maps and empty values match nothing, not even themselves.
bool sameValue(const IdbValue& a, const IdbValue& b) {
    const auto number = [](const IdbValue& v) -> std::optional<double> {
        if (const auto* i = v.integer()) return static_cast<double>(*i);
        if (const auto* d = v.number()) return *d;
        return std::nullopt;
    };
    if (const auto x = number(a), y = number(b); x && y) return *x == *y;
    if (a.text() && b.text()) return *a.text() == *b.text();
    return false;
}

// Accepts a null read, so callers can pass on readProfile's result unchecked. Records are tried in
// key order and the first match wins; the record's key becomes the id that contacts refer to.
std::optional<User> userOf(const std::shared_ptr<const IdbRead>& read, const std::function<bool(const IdbValue&)>& is) {
    if (!read) return std::nullopt;
    const auto store = read->stores.find("User");
    if (store == read->stores.end()) return std::nullopt;
    for (const auto& record : store->second) {
        const IdbMap* props = record.value.map();
        if (!props) continue;
        const IdbValue* account = props->find("account");
        if (account && is(*account)) return User{read, props, record.key};
    }
    return std::nullopt;
}

std::string userText(const User& user, const char* key) {
    const IdbValue* v = user.props->find(key);
    return v && v->text() ? *v->text() : std::string();
}

// Each user's id is compared only with contacts from the same read, as an id has meaning only
// within its own database. Duplicates and the kMaxContacts limit, however, are tracked across all
// users, so contacts of earlier users take precedence.
std::vector<LegacyContact> contactsOf(const std::vector<User>& users) {
    std::vector<LegacyContact> out;
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& user : users) {
        if (user.id.isNone()) continue;
        const auto store = user.read->stores.find("Addressbook");
        if (store == user.read->stores.end()) continue;
        for (const auto& record : store->second) {
            const IdbMap* props = record.value.map();
            if (!props) continue;
            const IdbValue* owner = props->find("user_id");
            if (!owner || !sameValue(*owner, user.id)) continue;
            const auto raw = [&](const char* key) {
                const IdbValue* v = props->find(key);
                return v && v->text() ? *v->text() : std::string();
            };
            // Duplicates are judged by the raw name and onion, before trimming, so "Ann" and "Ann
            // " stay two contacts. The other fields play no part, and the first record's are kept.
            if (!seen.emplace(raw("name"), raw("onion")).second) continue;
            const auto field = [&](const char* key) -> std::optional<std::string> {
                std::string text = cutUtf16(trimText(raw(key)), kMaxContactText);
                if (text.empty()) return std::nullopt;
                return text;
            };
            // The name is not optional in a contact, so a blank one becomes an empty text, while
            // the other blank fields become none.
            out.push_back({field("name").value_or(""), field("externalOne"), field("externalTwo"), field("onion"),
                           field("notice")});
            if (out.size() >= kMaxContacts) return out;
        }
    }
    return out;
}

// --- Layouts ------------------------------------------------------------------

std::string canonical(const std::string& path) {
    // A path that cannot be resolved, for example because it no longer exists, is still compared
    // by its text, with slashes unified and trailing ones removed. A lone / is kept.
    std::error_code ec;
    std::string p = path;
    const auto real = fs::canonical(p, ec);
    if (!ec) p = real.string();
    std::replace(p.begin(), p.end(), '\\', '/');
    while (p.size() > 1 && p.ends_with('/')) p.pop_back();
    return p;
}

bool samePath(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    return canonical(a) == canonical(b);
}

// Here the settings entry supplies name, node and relay domain, and the browser database supplies
// only contacts. The entry's id is matched against the account of the stored users.
LegacyGuiImport from61(const std::string& root, const Json& entry, const LegacyWallet& wallet,
                       const GuiImportSettings& settings) {
    LegacyGuiImport out;
    const std::string id = textOf(entry, "id");
    const auto settingsIt = entry.find("settings");
    const Json walletSettings = settingsIt != entry.end() && settingsIt->is_object() ? *settingsIt : Json::object();
    const auto networkIt = entry.find("network");
    const std::string network =
        networkIt != entry.end() && networkIt->is_string() ? networkIt->get<std::string>() : chainName(wallet.network);
    bool trouble = false;
    const auto read = readProfile(join(root, "app"), [&] { trouble = true; });
    if (read) {
        if (const auto user = userOf(read, [&](const IdbValue& v) { return v.text() && *v.text() == id; }))
            out.contacts = contactsOf({*user});
    }
    out.name = nameOrNone(textOf(entry, "label"));
    const auto configDir = entry.find("configDir");
    // Only the relay port is used from this file; its node and domain are ignored in this layout.
    const Toml toml =
        readToml(configDir != entry.end() && configDir->is_string() ? configDir->get<std::string>() : wallet.folder);
    out.node = node(textOf(walletSettings, "check_node_api_http_addr"), network, settings);
    setRelay(out, textOf(walletSettings, "murabox_domain"), toml, settings);
    out.unreadable = trouble;
    return out;
}

LegacyGuiImport fromOlderGui(const LegacyRoots& roots, const LegacyWallet& wallet, const GuiImportSettings& settings) {
    LegacyGuiImport out;
    const Json config = readJson(join(wallet.folder, "config.json")).value_or(Json::object());
    bool trouble = false;
    std::vector<User> users;
    if (roots.configHome && !wallet.account.empty()) {
        // The order matters: the first profile with a matching user provides the name and relay,
        // while contacts are gathered from both.
        for (const char* profile : {"mura-desktop-wallet", "DodiVoviru"}) {
            const auto read = readProfile(join(*roots.configHome, profile), [&] { trouble = true; });
            const auto user = userOf(read, [&](const IdbValue& v) { return v.text() && *v.text() == wallet.account; });
            if (user) users.push_back(*user);
        }
    }
    std::string name = users.empty() ? std::string() : trimText(userText(users.front(), "name"));
    // The account name stands in for a missing user name, except "default", which leaves the
    // import without a name.
    if (name.empty()) name = wallet.account == "default" ? std::string() : wallet.account;
    out.name = nameOrNone(name);
    std::string relay = users.empty() ? std::string() : userText(users.front(), "murabox_domain");
    // The browser's value has priority; config.json is asked only when there is none.
    if (relay.empty()) relay = textOf(config, "murabox_domain");
    const Toml toml = readToml(wallet.folder);
    out.node = node(textOf(config, "check_node_api_http_addr"), chainName(wallet.network), settings);
    setRelay(out, relay, toml, settings);
    out.contacts = contactsOf(users);
    out.unreadable = trouble;
    return out;
}

// The one layout in which the TOML file's own node and domain are used. Name and contacts stay
// unset.
LegacyGuiImport fromToml(const LegacyWallet& wallet, const GuiImportSettings& settings) {
    LegacyGuiImport out;
    const Toml toml = readToml(wallet.folder);
    out.node = node(toml.node.value_or(""), chainName(wallet.network), settings);
    setRelay(out, toml.muraboxDomain.value_or(""), toml, settings);
    return out;
}

// Networks other than these three are ignored, and a network without a usable node gets no entry
// in the result.
std::map<std::string, std::vector<LegacyNode>> myNodes(const Json& value) {
    std::map<std::string, std::vector<LegacyNode>> out;
    if (!value.is_object()) return out;
    for (const char* network : {"mainnet", "zevadev", "daridoz"}) {
        const auto list = value.find(network);
        if (list == value.end() || !list->is_array()) continue;
        std::vector<LegacyNode> nodes;
        std::set<std::string> keys;
        for (const auto& entry : *list) {
            if (nodes.size() >= kMaxNodes) break;
            if (!entry.is_object()) continue;
            const std::string address = nodeCheckAddress(textOf(entry, "address"));
            if (address.empty()) continue;
            // The key serves only to spot duplicates: addresses differing just in trailing
            // slashes, such as /api and /api/, share one. The stored address keeps the form
            // nodeCheckAddress gave it, and the first entry's label wins.
            std::string key;
            if (const auto again = nodeCheckAddress(address); !again.empty())
                if (const auto url = GuiUrl::parse(again)) {
                    std::string path = url->path;
                    while (!path.empty() && path.back() == '/') path.pop_back();
                    key = url->scheme + "://" + url->authority() + path;
                }
            if (!keys.insert(key).second) continue;
            nodes.push_back({address, cleanGuiLabel(textOf(entry, "label"), 40)});
        }
        if (!nodes.empty()) out[network] = std::move(nodes);
    }
    return out;
}

}  // namespace

// For /home/u/gui/wallets/main/ the trailing slash is dropped first, then the parent must be named
// wallets, which gives /home/u/gui. A relative wallets/main gives none, as nothing is left above
// wallets.
std::optional<std::string> guiRootOfWallet(const std::string& folder) {
    fs::path p(folder);
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    const fs::path parent = p.parent_path();
    if (parent.filename() != "wallets" || parent.parent_path() == parent || parent.parent_path().empty())
        return std::nullopt;
    return parent.parent_path().string();
}

LegacyGuiImport readGuiImport(const LegacyRoots& roots, const LegacyWallet& wallet, const GuiImportSettings& settings) {
    try {
        // A settings file nested too deep to read leaves the import to the
        // other files, marked unreadable.
        bool settingsTooDeep = false;
        if (const auto root = guiRootOfWallet(wallet.folder)) {
            if (const auto json = readJson(join(*root, "settings.json"), &settingsTooDeep)) {
                // The first entry whose dataDir resolves to the wallet's folder decides the
                // layout, whatever the wallet's source says. Without such an entry the older
                // layouts below are tried.
                const auto wallets = json->find("wallets");
                if (wallets != json->end() && wallets->is_array())
                    for (const auto& entry : *wallets)
                        if (entry.is_object() && entry.contains("dataDir") && entry["dataDir"].is_string() &&
                            samePath(entry["dataDir"].get<std::string>(), wallet.folder))
                            return from61(*root, entry, wallet, settings);
            }
        }
        std::error_code ec;
        // A command-line wallet that has a config.json is still read as an older GUI wallet. If
        // the check for that file fails, the file counts as absent.
        LegacyGuiImport out = (wallet.source == LegacySource::cli || wallet.app == "CLI") &&
                                      !fs::exists(join(wallet.folder, "config.json"), ec)
                                  ? fromToml(wallet, settings)
                                  : fromOlderGui(roots, wallet, settings);
        out.unreadable = out.unreadable || settingsTooDeep;
        return out;
    } catch (const std::exception&) {
        // Anything gathered before the exception is dropped, so callers get a complete import or
        // an empty one and need not catch anything derived from std::exception.
        return {};
    }
}

// Reads the nodes saved for the whole GUI, not for one wallet, so the settings file counts even
// when no entry in it matches this folder.
LegacyGuiGlobal readGuiGlobal(const LegacyWallet& wallet) {
    LegacyGuiGlobal out;
    try {
        if (const auto root = guiRootOfWallet(wallet.folder))
            if (const auto json = readJson(join(*root, "settings.json")))
                if (const auto nodes = json->find("myNodes"); nodes != json->end()) out.nodes = myNodes(*nodes);
    } catch (const std::exception&) {
        out.nodes.clear();
    }
    return out;
}

}  // namespace korvo::app::legacy
