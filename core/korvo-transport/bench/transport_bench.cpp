// Writing and reading a large slate, and QR-encoding and decoding a 64 KiB text.
#include <benchmark/benchmark.h>

#include <random>

#include "korvo/crypto/curve.hpp"
#include "korvo/transport/slate_json.hpp"
#include "korvo/transport/ur.hpp"

namespace {

using namespace korvo;
using namespace korvo::transport;

// Builds a distinct, repeatable commitment from a small number. k goes big-endian into the last
// four bytes of a 32-byte secret key, so k = 258 ends in 01 02. Both optionals are dereferenced
// unchecked, so k has to give a valid key; callers start at 1, as zero is no secret key.
crypto::Commitment commitment_for(std::uint32_t k) {
    std::array<std::uint8_t, 32> b{};
    crypto::put_u32_be(b.data() + 28, k);
    auto key = crypto::public_key_of(*crypto::SecretKey::from_bytes(b));
    auto bytes = key->bytes();
    // Only the prefix changes from public key to commitment form: 0x02 becomes 0x08, 0x03 becomes
    // 0x09. The x coordinate stays.
    bytes[0] = bytes[0] == 0x02 ? 0x08 : 0x09;
    return *crypto::commitment_from_bytes(bytes);
}

// Filler in the compact layout, signing nothing: k = 7 puts 7 at the end of the first half and 8
// at the end of the second. k = 255 would wrap the second to 0.
crypto::Signature sig(std::uint8_t k) {
    std::array<std::uint8_t, 64> b{};
    b[31] = k;
    b[63] = static_cast<std::uint8_t>(k + 1);
    return *crypto::signature_from_compact(b);
}

// Built once, on the first call, and shared by the write and read benchmarks. Both call it before
// their timed loop, so construction is not measured.
const Slate& large_slate() {
    static const Slate s = [] {
        Slate s;
        s.stage = SlateStage::S2;
        s.fee = 100000;
        s.amount = 123456789;
        std::vector<std::uint8_t> proof(675);
        for (std::size_t i = 0; i < proof.size(); ++i) proof[i] = static_cast<std::uint8_t>(i);
        // Inputs use 1 to 10000, outputs 20000 to 20999 and the participant keys 90001 to 90004.
        // Keep these ranges apart, so that no commitment repeats within or across the lists.
        for (std::uint32_t i = 0; i < 10000; ++i)
            s.inputs.push_back(Input{OutputFeatures::Plain, commitment_for(i + 1)});
        for (std::uint32_t i = 0; i < 1000; ++i)
            s.outputs.push_back(
                Output{OutputFeatures::Plain, commitment_for(20000 + i), *crypto::range_proof_from_bytes(proof)});
        auto key = [](std::uint32_t k) {
            std::array<std::uint8_t, 32> b{};
            crypto::put_u32_be(b.data() + 28, k);
            return *crypto::public_key_of(*crypto::SecretKey::from_bytes(b));
        };
        s.sender = ParticipantEntry{key(90001), key(90002), std::nullopt, std::nullopt};
        s.receiver = ParticipantEntry{key(90003), key(90004), sig(7), std::nullopt};
        return s;
    }();
    return s;
}

void BM_WriteLargeSlateV3(benchmark::State& state) {
    const auto& s = large_slate();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto p = slate_v3::encode(s, 3);
        bytes = p.size();
        benchmark::DoNotOptimize(p);
    }
    // The size of the last run times the iterations is the true total, because each iteration
    // encodes the same slate.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_WriteLargeSlateV3)->Unit(benchmark::kMillisecond);

void BM_ReadLargeSlateV3(benchmark::State& state) {
    const auto payload = slate_v3::encode(large_slate(), 3);
    for (auto _ : state) {
        auto r = slate_v3::decode(kDefaultFeeBase, payload);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(payload.size()) * state.iterations());
}
BENCHMARK(BM_ReadLargeSlateV3)->Unit(benchmark::kMillisecond);

std::string text_64k() {
    std::mt19937_64 rng(1);
    std::string t(65536, 'a');
    t.front() = '"';
    t.back() = '"';
    // The bounds leave both quotes in place, and the letters a to p need no escaping, so the text
    // stays one JSON string. A draw of 35 gives 35 % 16 = 3, which is 'd'. The fixed seed repeats
    // the text on each run.
    for (std::size_t i = 1; i + 1 < t.size(); ++i) t[i] = static_cast<char>('a' + rng() % 16);
    return t;
}

void BM_UrEncode64K(benchmark::State& state) {
    const auto t = text_64k();
    for (auto _ : state) {
        auto parts = slate_to_text(t, 1024);
        if (!parts) state.SkipWithError(parts.error().message().c_str());
        benchmark::DoNotOptimize(parts);
    }
}
BENCHMARK(BM_UrEncode64K)->Unit(benchmark::kMillisecond);

void BM_UrDecode64K(benchmark::State& state) {
    const auto parts = *slate_to_text(text_64k(), 1024);
    // A scanner that missed every third part.
    std::vector<std::string> seen;
    // Drops indices 0, 3, 6 and so on: of nine parts, six remain. Decoding must therefore rebuild
    // the text without the first part.
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (i % 3 != 0) seen.push_back(parts[i]);
    for (auto _ : state) {
        auto r = slate_from_text(seen);
        // A result without text counts as failure too, since it means the parts seen did not
        // complete the message.
        if (!r || !r->text) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_UrDecode64K)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
