// What the client spends on each output of a listing answer, apart from the
// network: reading a get_unspent_outputs answer of 1,000 outputs with their
// proofs and judging it into scanned outputs, against reading the same
// answer's JSON alone (into the copying record and into the views the judge
// reads) and decoding its hex alone (same run).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/node/client.hpp"
#include "korvo/node/rpc.hpp"

using namespace korvo;

namespace {

// Six benchmarks time the same listing body, built once in memory, so their figures can be set
// side by side. The judge's run does the whole job, two others read only the JSON, and the last
// three decode only the hex strings kept beside the body. All of them report items as iterations
// times kOutputs, which makes the rate one per output whatever part of the work is timed.
constexpr std::size_t kOutputs = 1000;

struct Answer {
    std::string body;
    std::vector<std::string> commits;
    std::vector<std::string> proofs;

    // Fills commits and proofs in the same order as the outputs in body, so the hex benchmarks
    // decode exactly the strings that the JSON carries.
    Answer() {
        std::string list;
        for (std::size_t i = 0; i < kOutputs; ++i) {
            // The key is random, so commitment bytes change from run to run, while amounts, proofs
            // and heights stay the same.
            const auto c = *crypto::commit(1000 + i, crypto::SecretKey::random());
            commits.push_back(crypto::to_hex(c.bytes()));
            std::string proof;
            proof.reserve(2 * crypto::kRangeProofMax);
            for (std::size_t k = 0; k < crypto::kRangeProofMax; ++k) {
                static constexpr char kHex[] = "0123456789abcdef";
                // A filler pattern, not a real range proof: it is valid hex of full length and
                // nothing more. For i = 1 and k = 2 the sum is 131 + 14 = 145, or 0x91, written as
                // the digits 9 and 1.
                const unsigned v = static_cast<unsigned>((i * 131 + k * 7) & 0xFF);
                proof += kHex[v >> 4];
                proof += kHex[v & 15];
            }
            proofs.push_back(proof);
            if (i) list += ',';
            // Heights rise by one per hundred outputs: i = 0 to 99 gives 10 and i = 999 gives 19.
            // The mmr_index runs from 1 to 1000 without gaps.
            list += R"({"output_type":"Transaction","commit":")" + commits.back() + R"(","spent":false,"proof":")" +
                    proof + R"(","proof_hash":"00","block_height":)" + std::to_string(10 + i / 100) +
                    R"(,"merkle_proof":null,"mmr_index":)" + std::to_string(i + 1) + "}";
        }
        // last_retrieved_index equals the last mmr_index in the list, while highest_index lies
        // beyond it, so the body reads as one page of a longer listing. The three closing braces
        // end Ok, result and the answer itself.
        body = R"({"id":1,"jsonrpc":"2.0","result":{"Ok":{"highest_index":5000,"last_retrieved_index":)" +
               std::to_string(kOutputs) + R"(,"outputs":[)" + list + "]}}}";
    }
};

// The static is built on the first call. The benchmarks call this before their timed loop, so
// building the body is not measured.
const Answer& answer() {
    static const Answer a;
    return a;
}

void BM_JudgeListing(benchmark::State& state) {
    const auto& a = answer();
    for (auto _ : state) {
        auto judged = node::client::judge_unspent(a.body, 1, std::nullopt, kOutputs);
        // The count is checked as well as success, so a listing cut short cannot pass for a fast
        // one.
        if (!judged || judged->listing.outputs.size() != kOutputs) state.SkipWithError("listing not read");
        benchmark::DoNotOptimize(judged);
    }
    // One iteration covers all 1000 outputs, so a shown time of 500 microseconds means 0.5
    // microseconds per output.
    state.SetItemsProcessed(state.iterations() * kOutputs);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(a.body.size()));
}

void BM_ReadJsonOnly(benchmark::State& state) {
    const auto& a = answer();
    for (auto _ : state) {
        auto v = node::rpc::read_answer<node::WireOutputListing>("get_unspent_outputs", a.body);
        if (!v) state.SkipWithError("answer not read");
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}

/// The answer's JSON read as the judge reads it: views of the body, no copies.
void BM_ReadListingView(benchmark::State& state) {
    const auto& a = answer();
    for (auto _ : state) {
        auto v = node::rpc::read_answer<node::rpc::ListingView>("get_unspent_outputs", a.body);
        if (!v || v->outputs.size() != kOutputs) state.SkipWithError("answer not read");
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}

void BM_HexOnly(benchmark::State& state) {
    const auto& a = answer();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kOutputs; ++i) {
            // Both decodes run in one pass over the list, so this time should lie near the sum of
            // BM_CommitmentsOnly and BM_ProofsOnly, which show how it divides.
            auto c = crypto::commitment_from_hex(a.commits[i]);
            auto p = crypto::range_proof_from_hex(a.proofs[i]);
            benchmark::DoNotOptimize(c);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}

void BM_CommitmentsOnly(benchmark::State& state) {
    const auto& a = answer();
    for (auto _ : state)
        for (std::size_t i = 0; i < kOutputs; ++i) benchmark::DoNotOptimize(crypto::commitment_from_hex(a.commits[i]));
    state.SetItemsProcessed(state.iterations() * kOutputs);
}

void BM_ProofsOnly(benchmark::State& state) {
    const auto& a = answer();
    for (auto _ : state)
        for (std::size_t i = 0; i < kOutputs; ++i) benchmark::DoNotOptimize(crypto::range_proof_from_hex(a.proofs[i]));
    state.SetItemsProcessed(state.iterations() * kOutputs);
}

}  // namespace

BENCHMARK(BM_CommitmentsOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProofsOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JudgeListing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadJsonOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadListingView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
