#pragma once
// The older GUI's node addresses, relay domains and labels as it saved them,
// turned into values this wallet can use, and the test for hosts on this
// computer or a private network. Pure text functions over UTF-8; the import
// settings of the application's configuration come in as `GuiImportSettings`.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::app::legacy {

// The configuration's import settings (`import.gui_murabox`,
// `import.renamed_murabox`, `import.gui_node`, `import.dead_fallbacks`).
struct GuiImportSettings {
    std::string guiMurabox;                             // the relay the older GUI used when none was saved
    std::map<std::string, std::string> renamedMurabox;  // old relay domain (lower case) to its new one
    std::string guiNode;                                // the older GUI's default public node
    std::vector<std::string> deadFallbacks;             // hosts of public nodes that no longer serve
};

// A parsed absolute address.
struct GuiUrl {
    std::string scheme;       // lower case
    std::string host;         // lower case; an IPv6 literal keeps its brackets; may be empty
    std::string path;         // "/" when none
    std::optional<int> port;  // none when absent or the scheme's default
    bool hasUser = false;     // user information before an "@"
    bool hasExtra = false;    // a query or fragment of at least one character

    static std::optional<GuiUrl> parse(std::string_view text);
    std::string authority() const;
};

bool isPrivateHost(std::string_view host);

std::string nodeFieldAddress(std::string_view typed);
std::string nodeCheckAddress(std::string_view address);
// Fails when `import.gui_node` is not an address and the chain needs its host.
std::expected<std::string, std::string> cleanNodeAddress(std::string_view saved, std::string_view chain,
                                                         const GuiImportSettings& settings);
std::string fallbackNodeAddress(std::string_view saved, std::string_view chain, const GuiImportSettings& settings);
std::expected<std::string, std::string> importerNodeAddress(std::string_view saved, std::string_view chain,
                                                            const GuiImportSettings& settings);
std::string guiLocalNodeUrl(std::string_view chain);
std::string cleanMurabox(std::string_view saved, const GuiImportSettings& settings);
std::string cleanGuiLabel(std::string_view text, std::size_t max = 32);

}  // namespace korvo::app::legacy
