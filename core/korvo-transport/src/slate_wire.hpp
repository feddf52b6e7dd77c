#pragma once
// Wire records of the JSON slate documents as the reader fills them: every
// leaf is a lenient WireValue, lists keep a bounded number of elements and
// count the rest.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "wire_value.hpp"

namespace korvo::transport::wire {

template <typename T>
struct List {
    std::vector<T> kept;
    std::uint64_t total{0};
};

struct WVersion {
    WireValue version, orig_version, block_header_version;
};
struct WInput {
    WireValue features, commit;
};
struct WOutput {
    WireValue features, commit, proof;
};
struct WKernel {
    WireValue features, fee, lock_height, excess, excess_sig;
};
struct WParticipant {
    WireValue id, public_blind_excess, public_nonce, part_sig, message, message_sig;
};
struct WPayment {
    WireValue sender_address, receiver_address, receiver_signature;
};
struct WBody {
    std::optional<List<WInput>> inputs;
    std::optional<List<WOutput>> outputs;
    std::optional<List<WKernel>> kernels;
};
struct WTx {
    WireValue offset;
    std::optional<WBody> body;
};
struct WSlate {
    std::optional<WVersion> version_info;
    WireValue num_participants, id, amount, fee, height, lock_height, ttl;
    std::optional<WTx> tx;
    std::optional<List<WParticipant>> participant_data;
    WireValue payment_v2;                // version 2: read only to be refused
    std::optional<WPayment> payment_v3;  // version 3
};

/// Reads a whole slate document of version 2 or 3; where reading stopped
/// when it is not one.
std::expected<WSlate, JsonPosition> parse(std::string_view text, bool v3);
/// The recognisers' probe: whether the object has `ttl_cutoff_height`; none
/// when the text is not one JSON object or has that key twice.
std::optional<bool> shape_probe(std::string_view text);
/// Whether the first character after Unicode white space is "{".
bool leading_brace(std::string_view text) noexcept;

}  // namespace korvo::transport::wire
