// The vault blob: its header reader, then the unsealing of what follows
// under a fixed key (which fails at the tag for all but crafted inputs).
#include <cstddef>
#include <cstdint>

#include "korvo/keychain/vault.hpp"

using namespace korvo;
using namespace korvo::keychain;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const crypto::ByteView blob(data, size);
    auto parsed = vault::parse_header(blob);
    if (!parsed) return 0;
    (void)vault::header_bytes(parsed->header);
    const VaultKey key;
    (void)vault::unseal(parsed->header, parsed->sealed, key);
    return 0;
}
