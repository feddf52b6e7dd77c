// Range proofs and commitments: the wrapper against calling the curve
// library directly for the same work, in one run.
#include <benchmark/benchmark.h>
#include <secp256k1_bulletproofs.h>
#include <secp256k1_commitment.h>
#include <secp256k1_generator.h>

#include <cstring>
#include <vector>

#include "context.hpp"
#include "korvo/crypto/curve.hpp"

using namespace korvo::crypto;

namespace {

// Makes distinct, repeatable keys: salt in byte 0, n + 1 in the last four bytes. key_of(7, 9) is
// 9, 27 zero bytes, then 0, 0, 0, 8. A small nonzero salt keeps the number above zero and below
// the curve order, as a secp256k1 secret key must be.
SecretKey key_of(std::uint32_t n, std::uint8_t salt) {
    std::array<std::uint8_t, 32> raw{};
    raw[0] = salt;
    put_u32_be(raw.data() + 28, n + 1);
    return *SecretKey::from_bytes(raw);
}

// 64 proofs over the values 1000 to 1063. rewind[i] is the key that pairs[i] was made with, so the
// two vectors must keep the same order.
struct Fixture {
    std::vector<std::pair<Commitment, RangeProof>> pairs;
    std::vector<SecretKey> rewind;
    Fixture() {
        for (std::uint32_t i = 0; i < 64; ++i) {
            auto blind = key_of(i, 1);
            auto rn = key_of(i, 2);
            pairs.emplace_back(*commit(1000 + i, blind), *create_range_proof(1000 + i, blind, rn, key_of(i, 3), {}));
            rewind.push_back(rn);
        }
    }
};
// Built on first use. Callers ask for it before their timed loop, so making the 64 proofs is not
// measured.
const Fixture& fixture() {
    static Fixture f;
    return f;
}

// Turns the 33-byte form back into the library's own. The library benchmarks call it inside their
// loops, so the parsing counts as part of the work.
secp256k1_pedersen_commitment raw_commitment(const Commitment& c) {
    secp256k1_pedersen_commitment pc;
    const int ok = secp256k1_pedersen_commitment_parse(detail::backend().ctx, &pc, c.bytes().data());
    benchmark::DoNotOptimize(ok);
    return pc;
}

void BM_Commit_Wrapper(benchmark::State& st) {
    auto k = key_of(7, 9);
    // A new value on each pass, starting with 1, so no two iterations commit to the same thing.
    std::uint64_t v = 0;
    for (auto _ : st) benchmark::DoNotOptimize(commit(++v, k));
}
void BM_Commit_Library(benchmark::State& st) {
    auto k = key_of(7, 9);
    const auto* ctx = detail::backend().ctx;
    std::uint64_t v = 0;
    for (auto _ : st) {
        secp256k1_pedersen_commitment pc;
        benchmark::DoNotOptimize(secp256k1_pedersen_commit(ctx, &pc, k.data(), ++v, &secp256k1_generator_const_h,
                                                           &secp256k1_generator_const_g));
        // Includes the conversion to 33 bytes, the form in which Commitment gives its bytes.
        std::uint8_t out[33];
        secp256k1_pedersen_commitment_serialize(ctx, out, &pc);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Create_Wrapper(benchmark::State& st) {
    auto blind = key_of(1, 4), rn = key_of(1, 5), pn = key_of(1, 6);
    for (auto _ : st) benchmark::DoNotOptimize(create_range_proof(42, blind, rn, pn, {}));
}
// Does by hand what one proof takes: commitment, three proving steps, a check of the finished
// proof. Scratch space is made and freed on each pass and is timed too.
void BM_Create_Library(benchmark::State& st) {
    auto blind = key_of(1, 4), rn = key_of(1, 5), pn = key_of(1, 6);
    const auto& be = detail::backend();
    std::uint64_t value = 42;
    for (auto _ : st) {
        secp256k1_pedersen_commitment pc;
        const int made = secp256k1_pedersen_commit(be.ctx, &pc, blind.data(), value, &secp256k1_generator_const_h,
                                                   &secp256k1_generator_const_g);
        benchmark::DoNotOptimize(made);
        const secp256k1_pedersen_commitment* commits[1] = {&pc};
        const unsigned char* blinds[1] = {blind.data()};
        secp256k1_pubkey t1, t2;
        unsigned char taux[32], proof[700];
        // Goes in as the room in the buffer and comes out as the length written.
        std::size_t plen = sizeof proof;
        std::uint8_t msg[16] = {};
        auto* scratch = secp256k1_scratch_space_create(be.ctx, 1 << 20);
        // One library function serves all three steps of the protocol, told apart by which
        // pointers are null: the first fills t1 and t2, the second taux, the third uses these to
        // write the proof.
        auto step = [&](unsigned char* p, std::size_t* l, unsigned char* t) {
            return secp256k1_bulletproof_rangeproof_prove(be.ctx, scratch, be.gens, p, l, t, &t1, &t2, &value, nullptr,
                                                          blinds, commits, 1, &secp256k1_generator_const_h, 64,
                                                          rn.data(), pn.data(), nullptr, 0, msg);
        };
        // The order matters, since each step reads what the one before wrote; && stops at the
        // first failure.
        benchmark::DoNotOptimize(step(nullptr, nullptr, nullptr) && step(nullptr, nullptr, taux) &&
                                 step(proof, &plen, taux));
        benchmark::DoNotOptimize(secp256k1_bulletproof_rangeproof_verify(
            be.ctx, scratch, be.gens, proof, plen, nullptr, &pc, 1, 64, &secp256k1_generator_const_h, nullptr, 0));
        secp256k1_scratch_space_destroy(scratch);
    }
}

void BM_Verify_Wrapper(benchmark::State& st) {
    const auto& [c, p] = fixture().pairs[0];
    for (auto _ : st) benchmark::DoNotOptimize(verify_range_proof(c, p));
}
void BM_Verify_Library(benchmark::State& st) {
    const auto& [c, p] = fixture().pairs[0];
    const auto& be = detail::backend();
    for (auto _ : st) {
        auto pc = raw_commitment(c);
        auto* scratch = secp256k1_scratch_space_create(be.ctx, 1 << 20);
        benchmark::DoNotOptimize(secp256k1_bulletproof_rangeproof_verify(be.ctx, scratch, be.gens, p.bytes().data(),
                                                                         p.size(), nullptr, &pc, 1, 64,
                                                                         &secp256k1_generator_const_h, nullptr, 0));
        secp256k1_scratch_space_destroy(scratch);
    }
}

// Repeats the 64 fixture pairs to reach n: 1904 entries are 29 full rounds and the first 48 pairs
// again.
std::vector<std::pair<Commitment, RangeProof>> batch_of(std::size_t n) {
    std::vector<std::pair<Commitment, RangeProof>> b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(fixture().pairs[i % fixture().pairs.size()]);
    return b;
}

void BM_BatchVerify_Wrapper(benchmark::State& st) {
    auto b = batch_of(static_cast<std::size_t>(st.range(0)));
    for (auto _ : st) benchmark::DoNotOptimize(verify_range_proofs(b));
}
void BM_BatchVerify_Library(benchmark::State& st) {
    auto b = batch_of(static_cast<std::size_t>(st.range(0)));
    const auto& be = detail::backend();
    for (auto _ : st) {
        std::vector<secp256k1_pedersen_commitment> pcs;
        pcs.reserve(b.size());
        for (const auto& [c, p] : b) pcs.push_back(raw_commitment(c));
        std::vector<const unsigned char*> proofs;
        std::vector<const secp256k1_pedersen_commitment*> cptrs;
        // Pointers into pcs are taken only once it is full, since growth could move its elements.
        // b keeps the proof bytes alive for the call.
        for (std::size_t i = 0; i < b.size(); ++i) {
            proofs.push_back(b[i].second.bytes().data());
            cptrs.push_back(&pcs[i]);
        }
        // The call takes one value generator for each proof, so the same one is repeated.
        std::vector<secp256k1_generator> gens(b.size(), secp256k1_generator_const_h);
        auto* scratch = secp256k1_scratch_space_create(be.ctx, 256u << 20);
        // A single length covers the batch, so every proof has to be 675 bytes long.
        benchmark::DoNotOptimize(
            secp256k1_bulletproof_rangeproof_verify_multi(be.ctx, scratch, be.gens, proofs.data(), proofs.size(), 675,
                                                          nullptr, cptrs.data(), 1, 64, gens.data(), nullptr, nullptr));
        secp256k1_scratch_space_destroy(scratch);
    }
}

void BM_Rewind_Wrapper(benchmark::State& st) {
    const auto& [c, p] = fixture().pairs[0];
    // Must be the key at the same index as the proof; with it the rewind recovers the committed
    // value, 1000 here.
    const auto& rn = fixture().rewind[0];
    for (auto _ : st) benchmark::DoNotOptimize(rewind_range_proof(p, c, rn));
}
void BM_Rewind_Library(benchmark::State& st) {
    const auto& [c, p] = fixture().pairs[0];
    const auto& rn = fixture().rewind[0];
    const auto& be = detail::backend();
    for (auto _ : st) {
        auto pc = raw_commitment(c);
        std::uint64_t value = 0;
        unsigned char blind[32], msg[16];
        benchmark::DoNotOptimize(
            secp256k1_bulletproof_rangeproof_rewind(be.ctx, be.gens, &value, blind, p.bytes().data(), p.size(), 0, &pc,
                                                    &secp256k1_generator_const_h, rn.data(), nullptr, 0, msg));
        benchmark::DoNotOptimize(value);
    }
}

}  // namespace

BENCHMARK(BM_Commit_Wrapper);
BENCHMARK(BM_Commit_Library);
BENCHMARK(BM_Create_Wrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Create_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify_Wrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify_Library)->Unit(benchmark::kMillisecond);
// Time is for the whole batch: 190.4 ms at 1904 would be 0.1 ms a proof.
BENCHMARK(BM_BatchVerify_Wrapper)->Arg(1)->Arg(64)->Arg(1904)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchVerify_Library)->Arg(1)->Arg(64)->Arg(1904)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rewind_Wrapper)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rewind_Library)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
