// The seed file of older wallets: the document reader, then decryption with
// a fixed password.
#include <cstddef>
#include <cstdint>

#include "korvo/keychain/seed_file.hpp"

using namespace korvo;
using namespace korvo::keychain;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = parse_wallet_seed(crypto::ByteView(data, size));
    if (parsed) (void)decrypt_wallet_seed(*parsed, korvo::crypto::Secret("password"));
    return 0;
}
