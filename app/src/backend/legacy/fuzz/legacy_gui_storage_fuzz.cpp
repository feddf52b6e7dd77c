// The older GUI's browser storage as an import reads it: the input is the
// files of one IndexedDB LevelDB folder (CURRENT, the MANIFEST, logs and
// tables), each started by a line "@@@ <name>" (the line break before the
// next such line ends the file). The folder is the database of a 6.x GUI
// whose settings list a wallet with the id "abc", and, through a link, of the
// older GUI's profile, where the wallet's account is "savings"; both wallets'
// imports are read, so the folder reader, the IndexedDB records and values,
// and the users and address book behind them are all reached.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "legacy/legacy_gui_profile.hpp"

using namespace korvo::app::legacy;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMark = "@@@ ";
constexpr std::size_t kMaxFiles = 24;

struct Place {
    fs::path root, gui, database, wallet61, older, config;
};

void put(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

const Place& place() {
    static const Place p = [] {
        static char dir[] = "/tmp/korvo-legacy-storage-fuzz-XXXXXX";
        if (!::mkdtemp(dir)) std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        });
        Place out;
        out.root = dir;
        out.gui = out.root / "gui";
        out.database = out.gui / "app" / "IndexedDB" / "app_._0.indexeddb.leveldb";
        out.wallet61 = out.gui / "wallets" / "w1";
        out.older = out.root / "older" / "savings";
        out.config = out.root / "config";
        for (const auto& d : {out.database, out.wallet61, out.older, out.config}) fs::create_directories(d);
        fs::create_directory_symlink(out.gui / "app", out.config / "mura-desktop-wallet");
        put(out.gui / "settings.json",
            R"({"wallets": [{"dataDir": ")" + out.wallet61.string() +
                R"(", "id": "abc", "label": "Six", "settings": {"murabox_domain": "six.relay.example"}}]})");
        return out;
    }();
    return p;
}

bool plainName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_'))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Place& p = place();
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (!in.starts_with(kMark)) return 0;

    std::error_code ec;
    for (fs::directory_iterator it(p.database, ec), end; !ec && it != end; it.increment(ec)) fs::remove(it->path(), ec);
    std::size_t written = 0;
    for (std::size_t at = 0; at < in.size() && written < kMaxFiles;) {
        const std::size_t lineEnd = in.find('\n', at);
        if (lineEnd == std::string_view::npos) break;
        const std::string_view name = in.substr(at + kMark.size(), lineEnd - at - kMark.size());
        const std::size_t next = in.find(std::string("\n").append(kMark), lineEnd + 1);
        const std::size_t bodyEnd = next == std::string_view::npos ? in.size() : next;
        if (plainName(name)) {
            put(p.database / std::string(name), in.substr(lineEnd + 1, bodyEnd - lineEnd - 1));
            ++written;
        }
        if (next == std::string_view::npos) break;
        at = next + 1;
    }

    LegacyRoots roots;
    roots.home = (p.root / "home").string();
    roots.configHome = p.config.string();
    GuiImportSettings settings;
    settings.guiMurabox = "relay.default.example";
    settings.guiNode = "https://node.default.example";

    LegacyWallet six;
    six.folder = p.wallet61.string();
    six.app = "6.x";
    (void)readGuiImport(roots, six, settings);
    LegacyWallet older;
    older.folder = p.older.string();
    older.app = "4.x–5.x";
    older.account = "savings";
    (void)readGuiImport(roots, older, settings);
    return 0;
}
