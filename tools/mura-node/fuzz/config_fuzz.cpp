// The stand-in's configuration file, which the application's built-in node
// is started from: the TOML reader, then the settings read from its table
// for each chain.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto table = mura::parse_toml(text);
    if (!table) return 0;
    for (auto chain : {mura::ChainType::Mainnet, mura::ChainType::Zevadev, mura::ChainType::UserChain})
        (void)mura::read_config(*table, chain);
    return 0;
}
