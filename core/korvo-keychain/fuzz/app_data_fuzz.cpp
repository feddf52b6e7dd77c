// Sealed app data: a file opened with the keychain of a fixed phrase.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "korvo/keychain/app_data.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/mnemonic.hpp"

using namespace korvo;
using namespace korvo::keychain;

namespace {
// The keychain is built on the first call and reused for later inputs, so phrase parsing and key
// derivation are not repeated on each run.
const Keychain& fixed_keychain() {
    static const Keychain k = [] {
        auto seed = mnemonic::parse_phrase(korvo::crypto::Secret(
            "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"));
        if (!seed) std::abort();
        auto kc = Keychain::from_seed(*seed, crypto::Chain::Mainnet);
        if (!kc) std::abort();
        return std::move(*kc);
    }();
    return k;
}
}  // namespace

// The result is dropped because a refusal is a normal outcome for arbitrary bytes; a run fails
// only by crashing or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)app_data::open(fixed_keychain(), crypto::ByteView(data, size));
    return 0;
}
