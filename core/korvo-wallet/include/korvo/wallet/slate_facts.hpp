#pragma once
// What the transaction list shows of one stored slate, derived once from its
// bytes and kept with the row in the wallet's own encoding.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/store/types.hpp"
#include "korvo/transport/slate.hpp"

namespace korvo::wallet::tx_list {

/// What the list shows of one stored slate.
struct SlateFacts {
    std::optional<std::string> sender_message;
    std::optional<std::string> receiver_message;
    std::vector<store::CommitmentBytes> outputs;
    std::vector<store::CommitmentBytes> inputs;
    std::optional<std::string> kernel_excess;  // hex, when the slate has a kernel
    std::uint64_t height{0};
    std::optional<std::uint64_t> ttl_cutoff_height;
    bool operator==(const SlateFacts&) const = default;
};

/// The facts of a decoded slate: a participant's message only when its
/// signature vouches for it, cleaned for showing.
SlateFacts facts_of(const transport::Slate& sl);

/// The stored form of the facts (a version byte first).
crypto::Bytes encode_facts(const SlateFacts& f);
/// The facts of a stored form; none for a form of another version or one
/// that does not read, so that the slate is decoded instead.
std::optional<SlateFacts> decode_facts(crypto::ByteView bytes);

/// The facts of a stored row as it would be listed: from its bytes, read
/// with the codec the row names; none when they do not decode.
std::optional<SlateFacts> derive_facts(const store::SlateRecord& row);

/// The row with the facts of its bytes kept beside them (left without when
/// the bytes do not decode).
store::SlateRecord with_facts(store::SlateRecord row);

}  // namespace korvo::wallet::tx_list
