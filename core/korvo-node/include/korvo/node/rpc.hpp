#pragma once
// JSON-RPC bodies of the node's foreign API: the request writer, the answer
// envelope readers and the judge that turns an answer into a record or an
// error, the check of get_outputs entries, and the JSON of posted
// transactions.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvo/crypto/tx.hpp"
#include "korvo/node/error.hpp"
#include "korvo/node/records.hpp"

namespace korvo::node::rpc {

/// The largest rejection message kept, in Unicode scalar values.
inline constexpr std::size_t kMaxRejectionMessage = 256;

/// The compact request body {"id":1,"jsonrpc":"2.0","method":...,"params":...}.
std::expected<std::string, NodeError> encode_request(std::string_view method, const nlohmann::json& params);

/// One entry of a listing answer as its text gives it: "commit" and "proof"
/// are views of the answer body, so their hex is decoded once, by the judge,
/// and nothing of them is copied on the way.
struct ListedOutput {
    WireOutputType output_type{WireOutputType::Transaction};
    std::string_view commit;
    bool spent{false};
    std::optional<std::string_view> proof;
    std::optional<std::uint64_t> block_height;
    std::uint64_t mmr_index{0};
};

/// A get_unspent_outputs answer read with views of its body (which must
/// outlive it). A text written with escapes is decoded into `unescaped`,
/// which the views then point into.
struct ListingView {
    std::uint64_t highest_index{0};
    std::uint64_t last_retrieved_index{0};
    std::vector<ListedOutput> outputs;
    std::vector<std::unique_ptr<std::string>> unescaped;
};

/// An answer envelope as read, before it is judged.
template <class T>
struct Envelope {
    enum class Id : std::uint8_t { Absent, One, Other };
    Id id{Id::Absent};
    std::optional<std::variant<T, NodeRejection>> result;
    std::optional<std::int64_t> error_code;
};

/// Reads an answer body into the envelope of answer type T. T is one of
/// WireVersion, WireTip, WireHeader, WireLocatedKernel, std::vector<WireOutput>,
/// WireOutputListing, ListingView, std::vector<WirePoolEntry>, WireReadyForTxs, WirePushAck.
template <class T>
std::expected<Envelope<T>, JsonProblem> read_envelope(std::string_view body);

/// Judges a read envelope: the record, or IdMismatch, Rejected, Rpc, EmptyResponse.
template <class T>
std::expected<T, NodeError> judge(std::string_view method, Envelope<T> envelope);

/// Reads and judges; a reading failure becomes MalformedResponse.
template <class T>
std::expected<T, NodeError> read_answer(std::string_view method, std::string_view body) {
    auto env = read_envelope<T>(body);
    if (!env) return std::unexpected(NodeError::malformed(std::string(method), env.error()));
    return judge<T>(method, std::move(*env));
}

/// Checks get_outputs entries against the commitments asked for (sorted,
/// without duplicates); the accepted entries in answer order.
std::expected<std::vector<ChainOutput>, NodeError> check_output_entries(std::string_view method,
                                                                        std::span<const crypto::Commitment> requested,
                                                                        const std::vector<WireOutput>& entries);

/// A reported kernel converted to the transaction kernel (excess and
/// signature decoded); InvalidField on "excess" or "excess_sig".
std::expected<crypto::tx::Kernel, NodeError> kernel_from_wire(std::string_view method, const WireKernel& kernel);

/// A 32-byte hash written in hex (either case).
std::expected<crypto::Hash, HexError> hash_from_hex(std::string_view text);

/// Seconds since the Unix epoch of an RFC 3339 date and time.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// --- posted transactions -------------------------------------------------------

WireKernel to_wire_kernel(const crypto::tx::Kernel& kernel);
WireTransaction to_wire_transaction(const crypto::tx::Transaction& tx);

/// The JSON value of a posted transaction (objects ordered by key).
nlohmann::json to_json(const WireTransaction& tx);
nlohmann::json to_json(const WireKernel& kernel);
nlohmann::json to_json(const WireKernelFeatures& features);

namespace wire_json {
nlohmann::json output_features_value(WireOutputFeatures features);
std::expected<void, std::string> append_text(nlohmann::json& array, std::string_view text);
std::expected<void, std::string> append_kernel(nlohmann::json& array, const WireKernel& kernel);
std::expected<void, std::string> append_output(nlohmann::json& array, const WireTxOutput& output);
std::expected<void, std::string> append_input(nlohmann::json& array, const WireInput& input);
}  // namespace wire_json

}  // namespace korvo::node::rpc
