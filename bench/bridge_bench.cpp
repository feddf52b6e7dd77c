// Round trips through the loaded library against a direct call of the same
// body: a trivial synchronous call (an empty phrase checked) and a trivial
// port call (the empty inbox report), in calls per second.
#include <benchmark/benchmark.h>

#include "api/bodies.hpp"
#include "app_side.hpp"

namespace {

harness::Library& lib() {
    static harness::Library* l = [] {
        auto* x = new harness::Library(KORVO_FFI_LIB);
        x->store_post_message(&harness::Runtime::post);
        return x;
    }();
    return *l;
}

void BM_SyncCallThroughLibrary(benchmark::State& state) {
    auto& l = lib();
    const auto args = harness::encode_args(std::string());
    for (auto _ : state) {
        auto r = harness::call_sync(l, korvo::bridge::calls::validate_mnemonic::id, args);
        benchmark::DoNotOptimize(r.tag);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyncCallThroughLibrary);

void BM_SyncBodyDirect(benchmark::State& state) {
    using C = korvo::bridge::calls::validate_mnemonic;
    for (auto _ : state) {
        auto r = korvo::ffi::glue::Body<C>::run(korvo::ffi::glue::SecretArg());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyncBodyDirect);

void BM_PortCallThroughLibrary(benchmark::State& state) {
    auto& l = lib();
    for (auto _ : state) {
        auto r = harness::call_port(l, korvo::bridge::calls::inbox_report_default::id, {});
        benchmark::DoNotOptimize(r.tag);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortCallThroughLibrary)->UseRealTime();

void BM_PortBodyDirect(benchmark::State& state) {
    using C = korvo::bridge::calls::inbox_report_default;
    for (auto _ : state) {
        auto r = korvo::ffi::glue::Body<C>::run();
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortBodyDirect);

}  // namespace

BENCHMARK_MAIN();
