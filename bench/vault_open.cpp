// Opening a wallet's vault at the parameters of new vaults (Argon2id with
// 65,536 KiB and 3 passes): the cost of every password unlock.
#include <benchmark/benchmark.h>

#include "korvo/keychain/vault.hpp"

namespace {

using namespace korvo;

void BM_VaultOpenDefaultParams(benchmark::State& state) {
    auto slot = std::make_shared<keychain::PrivateSlot>();
    const auto password = keychain::vault::password_bytes("correct horse battery staple");
    auto created = keychain::vault::create(slot, password, keychain::KdfParams::defaults());
    if (!created || !created->put(keychain::vault::kSeedSecret, crypto::Bytes(32, 7))) {
        state.SkipWithError("vault could not be created");
        return;
    }
    for (auto _ : state) {
        auto opened = keychain::vault::open(slot, password);
        if (!opened) {
            state.SkipWithError("vault did not open");
            break;
        }
        benchmark::DoNotOptimize(opened->size());
    }
}
BENCHMARK(BM_VaultOpenDefaultParams)->Unit(benchmark::kMillisecond)->Iterations(5);

// A put into an open vault reseals with the cached key: one encryption, no
// key derivation. Measured on a full vault (64 secrets of 4,096 bytes).
void BM_VaultPutFullVault(benchmark::State& state) {
    auto slot = std::make_shared<keychain::PrivateSlot>();
    keychain::KdfParams weak{8, 1, 1, true};
    auto v = keychain::vault::create(slot, keychain::vault::password_bytes("pw"), weak);
    if (!v) {
        state.SkipWithError("vault could not be created");
        return;
    }
    const crypto::Bytes value(4096, 1);
    for (int i = 0; i < 64; ++i) (void)v->put("secret-" + std::to_string(100 + i), value);
    for (auto _ : state) {
        auto r = v->put("secret-100", value);
        benchmark::DoNotOptimize(r.has_value());
    }
}
BENCHMARK(BM_VaultPutFullVault)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
