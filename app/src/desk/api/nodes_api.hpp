#pragma once
// The nodes a wallet uses: the list, the choice for good or for the session,
// the built-in node, a sync and the status.
#include <QString>

#include <vector>

#include "desk_models.hpp"
#include "desk_records.hpp"

namespace korvo::app::desk {

class NodesApi {
  public:
    virtual ~NodesApi() = default;

    virtual DeskTask<std::vector<NodeServer>> nodes() = 0;
    virtual DeskTask<void> addNode(NodeServer node) = 0;
    /// What a node answers now; nothing is stored.
    virtual DeskTask<NodeServer> checkNode(QString url) = 0;
    virtual DeskTask<void> useNode(QString url) = 0;
    virtual DeskTask<void> useNodeForSession(QString url) = 0;
    virtual DeskTask<void> useBuiltInNode(bool start) = 0;
    virtual DeskTask<void> followBuiltInNode() = 0;
    virtual DeskTask<void> syncNow() = 0;
    virtual DeskTask<ServiceStatus> status() = 0;
};

}  // namespace korvo::app::desk
