// A node's reply as the application's node client reads it: the JSON of the
// body, the JSON-RPC envelope around its result, then every reader of a
// result, both on the envelope's "Ok" value and on the whole body (the older
// REST paths answer without an envelope).
#include <QString>

#include <cstddef>
#include <cstdint>

#include "node_api.hpp"

using namespace korvo::app::node;

namespace {

void readAll(const nlohmann::json& v) {
    (void)parseStatus(v);
    (void)parseTip(v);
    (void)parseVersion(v);
    (void)parseReadyForTxs(v);
    (void)parseConnectedPeers(v);
    (void)parseStoredPeers(v);
    (void)parseHeaderTime(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto reply = readReplyJson(body);
    if (!reply) return 0;
    readAll(*reply);
    if (const auto ok = rpcOutcome(*reply, QStringLiteral("get_status"))) readAll(*ok);
    return 0;
}
