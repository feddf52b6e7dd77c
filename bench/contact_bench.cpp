// Finding the recipient of arriving envelopes among many contacts, against
// the floor of one HMAC per contact.
#include <benchmark/benchmark.h>

#include "korvo/contact/lookup.hpp"
#include "korvo/crypto/hash.hpp"

namespace {

using namespace korvo;
namespace sc = store::contacts;

// Hashes the account number as four big-endian bytes, so an account gives the same secret whenever
// the cache asks for it.
crypto::SecretBytes<32> account_secret(std::uint32_t account) {
    std::uint8_t b[4];
    crypto::put_u32_be(b, account);
    auto h = crypto::sha256(b);
    return crypto::SecretBytes<32>(h);
}

// Puts each contact under account 0 with its own slot and an id that starts with its index: i =
// 258 gives bytes 0, 0, 1, 2, then zeros.
std::vector<sc::ContactRecord> contacts(std::size_t n) {
    std::vector<sc::ContactRecord> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows[i].id.fill(0);
        crypto::put_u32_be(rows[i].id.data(), static_cast<std::uint32_t>(i));
        rows[i].account = 0;
        rows[i].slot = static_cast<std::uint32_t>(i);
        rows[i].card = sc::CardRecord{};
    }
    return rows;
}

// 100 envelopes' encapsulated keys and hints, none for this wallet: every
// lookup tests every slot, the worst case.
std::vector<std::pair<contact::Key32, contact::Hint>> envelopes() {
    std::vector<std::pair<contact::Key32, contact::Hint>> out(100);
    // The fixed seed makes both benchmarks search for the same 100 envelopes in every run.
    crypto::SeededRandom rng(5);
    for (auto& [enc, hint] : out) {
        rng.fill(enc);
        rng.fill(hint);
    }
    return out;
}

void FindRecipient(benchmark::State& state) {
    const auto rows = contacts(static_cast<std::size_t>(state.range(0)));
    const auto env = envelopes();
    // Declared outside the loop and used once before it, so the timed lookups share one cache that
    // has already served these rows.
    contact::collect::RecipientCache cache([](std::uint32_t a) { return account_secret(a); }, 0);
    (void)contact::collect::find_recipient_in(rows, {}, cache, env[0].first, env[0].second);  // warm the cache
    for (auto _ : state) {
        for (const auto& [enc, hint] : env) {
            auto r = contact::collect::find_recipient_in(rows, {}, cache, enc, hint);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(env.size()));
    // Rate inverted: CPU seconds per envelope, which the console prints with an SI suffix. 2 s for
    // 100,000 envelopes is 0.00002, shown as 20u.
    state.counters["us_per_envelope"] = benchmark::Counter(static_cast<double>(state.iterations() * env.size()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                           benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(FindRecipient)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void OneHmacPerContact(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<crypto::SecretBytes<32>> keys(n);
    // Each key hashes its own default bytes; what matters here is the number of 32-byte keys, not
    // their values.
    for (std::size_t i = 0; i < n; ++i) keys[i] = crypto::SecretBytes<32>(crypto::sha256(keys[i].view()));
    const auto env = envelopes();
    for (auto _ : state) {
        for (const auto& [enc, hint] : env) {
            // No early exit: |= evaluates its right side even after a hit, so every envelope costs
            // n HMACs. The hint is compared with the first 8 bytes of the tag.
            bool hit = false;
            for (const auto& k : keys)
                hit |= crypto::equal_ct(crypto::hmac_sha256(k.view(), enc).view().first(8), hint);
            benchmark::DoNotOptimize(hit);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(env.size()));
    state.counters["us_per_envelope"] = benchmark::Counter(static_cast<double>(state.iterations() * env.size()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                           benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(OneHmacPerContact)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
