#pragma once
// What the older programs knew about one old wallet: its name, node, relay
// and the contacts of the older GUI's address book, read from their JSON
// settings, the command-line wallet's TOML file and the GUI profiles'
// browser storage. Nothing is written; whatever cannot be read is missing.

#include "legacy/gui_rules.hpp"
#include "legacy/legacy_wallets.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvo::app::legacy {

struct LegacyContact {
    std::string name;
    std::optional<std::string> murabox;
    std::optional<std::string> http;
    std::optional<std::string> onion;
    std::optional<std::string> note;
    bool operator==(const LegacyContact&) const = default;
};

struct LegacyNode {
    std::string address;
    std::string label;
    bool operator==(const LegacyNode&) const = default;
};

struct LegacyGuiImport {
    std::optional<std::string> name;
    std::optional<std::string> node;
    std::optional<std::string> muraboxDomain;
    std::optional<int> muraboxPort;
    std::vector<LegacyContact> contacts;
    bool unreadable = false;
};

struct LegacyGuiGlobal {
    std::map<std::string, std::vector<LegacyNode>> nodes;
};

// The 6.x GUI's root of a wallet folder: the folder above its "wallets"
// folder, when it lies in one.
std::optional<std::string> guiRootOfWallet(const std::string& folder);

LegacyGuiImport readGuiImport(const LegacyRoots& roots, const LegacyWallet& wallet, const GuiImportSettings& settings);
LegacyGuiGlobal readGuiGlobal(const LegacyWallet& wallet);

}  // namespace korvo::app::legacy
