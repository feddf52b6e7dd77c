// What the built-in node's panel costs the UI thread for each node state it
// is told of: the status tab rebuilt from the state with full sample series
// (120 values each) and a peer history, and the properties the page reads
// (tiles with their charts' values, the notice) read once, as a frame would.
//
//   BM_PanelStateChange: one state change as the node's poll brings it.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

// g++ 12 at this optimisation sees an uninitialised error in the fake's
// refusing coroutines that no path reaches; the tests built from it do not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "fake_node.hpp"
#pragma GCC diagnostic pop
#include "local_node_panel.hpp"

using namespace korvo::app;

namespace {

class HistoryNode : public desk::fakes::FakeDeskNode {
  public:
    std::vector<node::PeerCountSample> peerHistory() const override {
        return std::vector<node::PeerCountSample>(360, node::PeerCountSample{QDateTime(), 4, 4});
    }
};

void BM_PanelStateChange(benchmark::State& st) {
    HistoryNode node;
    node::LocalNodeState s;
    s.phase = node::LocalNodePhase::syncing;
    node::SyncProgress p;
    p.stage = node::SyncStage::chainStateDownload;
    p.overall = 0.3;
    p.done = 1 << 20;
    s.progress = p;
    s.rate = 2e6;
    s.bytes = 3'000'000'000;
    s.peers = 8;
    node.shown = s;
    desk::LocalNodePanelModel panel;
    panel.setNode(&node);
    for (int i = 0; i < 130; ++i) panel.sample();
    std::int64_t n = 0;
    for (auto _ : st) {
        s.bytes = 3'000'000'000 + ++n;
        s.progress->overall = 0.3 + double(n % 100) / 1000.0;
        node.show(s);
        benchmark::DoNotOptimize(panel.tiles());
        benchmark::DoNotOptimize(panel.notice());
    }
}
BENCHMARK(BM_PanelStateChange)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
