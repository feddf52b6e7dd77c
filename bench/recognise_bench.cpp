// What recognising one output costs against the bare rewind of its proof,
// on one core: an output of the wallet (rewind, key path, one commitment),
// an output of another wallet (the rewinds that fail), and the curve
// library's rewind alone of the same proofs. The recognition of an own
// output should cost at most 1.5 times the bare rewind.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "korvo/crypto/curve.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/keychain/proof.hpp"

using namespace korvo;
namespace kc = korvo::keychain;

namespace {

// Two wallets make outputs with the same amounts and key paths, and the first wallet then tries to
// recognise both sets. The outputs are built once, on first use, and shared by the benchmarks,
// which fetch them before their timed loops. The rewind and recognition runs step through the
// outputs in turn. The remaining runs time key derivation and single curve operations, so that the
// cost of a recognition can be broken down.
constexpr const char* kOwnPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kOtherPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
// A power of two, so the counters used modulo kOutputs keep their even cycle even when they wrap
// around.
constexpr std::uint32_t kOutputs = 64;

// keychain must stay declared before builders: members are initialised in that order, and builders
// is made from the finished keychain.
struct Wallet {
    std::shared_ptr<const kc::Keychain> keychain;
    kc::proof::Builders builders;
    explicit Wallet(const char* phrase)
        : keychain(std::make_shared<const kc::Keychain>(*kc::Keychain::from_seed(
              *kc::mnemonic::parse_phrase(korvo::crypto::Secret(phrase)), crypto::Chain::Zevadev))),
          builders(*kc::proof::builders(keychain)) {}
};

// own is declared first because the constructor body builds with it. Only the first wallet is
// kept, as recognition uses its builders alone.
struct Outputs {
    Wallet own{kOwnPhrase};
    std::vector<kc::proof::BuiltOutput> mine;
    std::vector<kc::proof::BuiltOutput> foreign;
    Outputs() {
        // Local to the constructor: once its commitments and proofs are stored in foreign, the
        // second wallet is no longer needed.
        Wallet other{kOtherPhrase};
        for (std::uint32_t i = 0; i < kOutputs; ++i) {
            // Only the third path element varies, so i = 5 gives {0, 0, 5, 0}. Both wallets use
            // the same id and amount, which leaves the seed as the difference between mine and
            // foreign.
            const auto id = kc::Identifier::from_path(3, {0, 0, i, 0});
            mine.push_back(*kc::proof::create(own.builders, 1000 + i, id, kc::SwitchType::Regular));
            foreign.push_back(*kc::proof::create(other.builders, 1000 + i, id, kc::SwitchType::Regular));
        }
    }
};

const Outputs& outputs() {
    static const Outputs o;
    return o;
}

void BM_BareRewind(benchmark::State& state) {
    const auto& o = outputs();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& out = o.mine[i++ % kOutputs];
        // The nonce depends on the commitment, so it is derived inside the timed loop and counts
        // towards the bare rewind.
        auto nonce = o.own.builders.current.rewind_nonce(out.commitment);
        benchmark::DoNotOptimize(crypto::rewind_range_proof(out.proof, out.commitment, *nonce));
    }
}

void BM_RecogniseOwn(benchmark::State& state) {
    const auto& o = outputs();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& out = o.mine[i++ % kOutputs];
        auto r = kc::proof::recognise(o.own.builders, out.commitment, out.proof);
        // The error case is tested before the variant is read. Any answer other than Mine fails
        // the run, so a quick refusal cannot be timed as a recognition.
        if (!r || !std::holds_alternative<kc::proof::Mine>(*r)) state.SkipWithError("own output not recognised");
    }
}

void BM_RecogniseForeign(benchmark::State& state) {
    const auto& o = outputs();
    std::size_t i = 0;
    for (auto _ : state) {
        // Foreign outputs are tried with the first wallet's builders, so the expected answer is
        // NotMine; an error also fails the run.
        const auto& out = o.foreign[i++ % kOutputs];
        auto r = kc::proof::recognise(o.own.builders, out.commitment, out.proof);
        if (!r || !std::holds_alternative<kc::proof::NotMine>(*r)) state.SkipWithError("foreign output taken");
    }
}

// Times path derivation and commitment together, with a fixed amount and a changing path. Set
// against BM_DerivePath, it shows what the commitment adds.
void BM_CommitOwnPath(benchmark::State& state) {
    const auto& o = outputs();
    std::uint32_t i = 0;
    for (auto _ : state) {
        const auto id = kc::Identifier::from_path(3, {0, 0, i++ % kOutputs, 0});
        benchmark::DoNotOptimize(o.own.keychain->commit(1000, id, kc::SwitchType::Regular));
    }
}

}  // namespace

BENCHMARK(BM_BareRewind)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecogniseOwn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecogniseForeign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitOwnPath)->Unit(benchmark::kMicrosecond);

namespace {
// Walks the same 64 paths as BM_CommitOwnPath but stops at the derived key.
void BM_DerivePath(benchmark::State& state) {
    const auto& o = outputs();
    std::uint32_t i = 0;
    for (auto _ : state) {
        const auto id = kc::Identifier::from_path(3, {0, 0, i++ % kOutputs, 0});
        benchmark::DoNotOptimize(o.own.keychain->derive_path(id));
    }
}
// Uses the master key directly, so no path derivation enters the time. BM_Commit takes the same
// key and amount, which makes the two directly comparable.
void BM_BlindSwitch(benchmark::State& state) {
    const auto& o = outputs();
    for (auto _ : state) benchmark::DoNotOptimize(crypto::blind_switch(1000, o.own.keychain->master().secret_key));
}
void BM_Commit(benchmark::State& state) {
    const auto& o = outputs();
    for (auto _ : state) benchmark::DoNotOptimize(crypto::commit(1000, o.own.keychain->master().secret_key));
}
// The same key again but no amount, for the cost of turning a secret key into its public key.
void BM_PublicKey(benchmark::State& state) {
    const auto& o = outputs();
    for (auto _ : state) benchmark::DoNotOptimize(crypto::public_key_of(o.own.keychain->master().secret_key));
}
}  // namespace
BENCHMARK(BM_DerivePath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlindSwitch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Commit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublicKey)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
