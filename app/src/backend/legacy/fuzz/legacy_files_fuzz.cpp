// The older wallets' files as an import reads them from disk: the settings
// file (TOML), config.json, the seed file, the older GUI's settings.json and
// the command-line wallet's account list. The input is those files in that
// order, separated by lines "@@"; "@W@" in them stands for the GUI wallet's
// folder and "@H@" for the home folder, so that paths in them can match.
// They are written into a command-line wallet and a GUI wallet, which are
// then searched for, inspected as chosen folders, fingerprinted and read for
// their import.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "legacy/legacy_gui_profile.hpp"
#include "legacy/legacy_wallets.hpp"

using namespace korvo::app::legacy;
namespace fs = std::filesystem;

namespace {

struct Place {
    fs::path root;
    fs::path home, cli, gui, guiWallet;
};

const Place& place() {
    static const Place p = [] {
        static char dir[] = "/tmp/korvo-legacy-fuzz-XXXXXX";
        if (!::mkdtemp(dir)) std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        });
        Place out;
        out.root = dir;
        out.home = out.root / "home";
        out.cli = out.home / ".mura" / "main";
        out.gui = out.root / "gui";
        out.guiWallet = out.gui / "wallets" / "w1";
        for (const auto& w : {out.cli, out.guiWallet}) fs::create_directories(w / "wallet_data");
        fs::create_directories(out.root / "config");
        return out;
    }();
    return p;
}

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Place& p = place();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> files;
    for (std::size_t at = 0; files.size() < 5;) {
        const std::size_t end = input.find("\n@@\n", at);
        files.push_back(input.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 4;
    }
    files.resize(5);
    for (auto& f : files) f = replaced(replaced(std::move(f), "@W@", p.guiWallet.string()), "@H@", p.home.string());

    for (const auto& w : {p.cli, p.guiWallet}) {
        put(w / "mura-wallet.toml", files[0]);
        put(w / "config.json", files[1]);
        put(w / "wallet_data" / "wallet.seed", files[2]);
    }
    put(p.gui / "settings.json", files[3]);
    put(p.home / ".mura" / "mura_3-0-0_config.json", files[4]);

    LegacyRoots roots;
    roots.home = p.home.string();
    roots.configHome = (p.root / "config").string();
    GuiImportSettings settings;
    settings.guiMurabox = "relay.default.example";
    settings.renamedMurabox = {{"old.relay.example", "new.relay.example"}};
    settings.guiNode = "https://node.default.example";
    settings.deadFallbacks = {"dead.example"};

    std::vector<LegacyWallet> wallets = findLegacyWallets(roots).wallets;
    for (const auto& folder : {p.cli, p.guiWallet}) {
        const FolderPick pick = inspectFolder(folder.string());
        wallets.insert(wallets.end(), pick.wallets.begin(), pick.wallets.end());
    }
    for (LegacyWallet w : wallets) {
        (void)readGuiImport(roots, w, settings);
        (void)readGuiGlobal(w);
        w.app = "CLI";
        w.source = LegacySource::cli;
        (void)readGuiImport(roots, w, settings);
    }
    (void)folderHash(p.cli.string());
    return 0;
}
