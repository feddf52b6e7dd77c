#pragma once
// The demonstration's nodes: the canned node list, checks, the node in use and
// the status the screens show.

#include "demo_run.hpp"
#include "nodes_api.hpp"

namespace korvo::app::desk {

class DemoNodes : public NodesApi {
  public:
    explicit DemoNodes(DemoRun& run) : run_(run) {}

    DeskTask<std::vector<NodeServer>> nodes() override;
    DeskTask<void> addNode(NodeServer node) override;
    /// A listed node as it is; a URL with "bad" is down; any other a healthy node named after its host.
    DeskTask<NodeServer> checkNode(QString url) override;
    DeskTask<void> useNode(QString url) override;
    DeskTask<void> useNodeForSession(QString url) override;
    DeskTask<void> useBuiltInNode(bool start) override;
    DeskTask<void> followBuiltInNode() override;
    DeskTask<void> syncNow() override;
    DeskTask<ServiceStatus> status() override;

  private:
    DemoRun& run_;
    /// "http://127.0.0.1:" and the built-in node's API port.
    QString builtInNodeUrl() const;
};

}  // namespace korvo::app::desk
