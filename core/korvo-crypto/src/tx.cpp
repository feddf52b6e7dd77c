/*
 * Hashes, sorts and verifies transaction bodies made of inputs, outputs and kernels. Sorting puts
 * the three lists in ascending hash order, and the check demands that same order with no repeats.
 * The check then moves from cheap structural tests to proofs and signatures, and last compares the
 * commitment sums of both sides. It stops at the first failure, so the order of its stages decides
 * which error a caller sees.
 */
#include "korvo/crypto/tx.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace korvo::crypto::tx {

namespace {
Hash hash_features_commitment(OutputFeatures f, const Commitment& c) noexcept {
    std::uint8_t buf[1 + kCommitmentLen];
    buf[0] = static_cast<std::uint8_t>(f);
    std::memcpy(buf + 1, c.bytes().data(), kCommitmentLen);
    return blake2b_256(buf);
}

// Hashes each item once and sorts hash and index pairs, then moves the items into place. Items
// with equal hashes keep their order and are not removed.
template <typename T, typename H>
void sort_by_hash(std::vector<T>& items, H&& hash) {
    if (items.size() < 2) return;
    std::vector<std::pair<Hash, std::size_t>> keyed;
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) keyed.emplace_back(hash(items[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto& [h, i] : keyed) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

// Requires strictly ascending hashes and returns them, so that later steps need not hash again.
// Equality is tested first to tell a neighbouring duplicate from wrong order; equal items that are
// not adjacent show up as NotSorted.
template <typename T, typename H>
std::expected<std::vector<Hash>, TxStructureError> ordered_hashes(const std::vector<T>& items, TxItems which,
                                                                  H&& hash) {
    std::vector<Hash> hashes;
    hashes.reserve(items.size());
    for (const auto& it : items) hashes.push_back(hash(it));
    for (std::size_t i = 1; i < hashes.size(); ++i) {
        if (hashes[i - 1] == hashes[i])
            return std::unexpected(TxStructureError{.kind = TxStructureError::Kind::Duplicate, .items = which});
        if (hashes[i] < hashes[i - 1])
            return std::unexpected(TxStructureError{.kind = TxStructureError::Kind::NotSorted, .items = which});
    }
    return hashes;
}
}  // namespace

// Inputs and outputs share one hash layout, so an input and an output with the same features and
// commitment hash alike. The cut-through test depends on this.
Hash input_hash(const Input& in) noexcept { return hash_features_commitment(in.features, in.commitment); }
Hash output_hash(const Output& out) noexcept { return hash_features_commitment(out.features, out.commitment); }

// The layout has a fixed size: kind at 0, fee at 1, height at 9, excess at 17, then the signature.
// Fields that do not apply to the kind are written as zero, so stray values in them do not change
// the hash.
Hash kernel_hash(const Kernel& k) noexcept {
    std::uint8_t buf[1 + 8 + 8 + kCommitmentLen + kSignatureLen];
    buf[0] = k.kind;
    put_u64_be(buf + 1, k.kind == 1 ? 0 : k.fee);
    put_u64_be(buf + 9, k.has_height() ? k.height : 0);
    std::memcpy(buf + 17, k.excess.bytes().data(), kCommitmentLen);
    std::memcpy(buf + 17 + kCommitmentLen, k.signature.bytes().data(), kSignatureLen);
    return blake2b_256(buf);
}

// Builds the message a kernel signature covers. Unlike kernel_hash it leaves out fields that do
// not apply: kind 0 hashes 9 bytes, kind 1 hashes 1 byte, and kinds from 2 up hash 17 bytes.
Message32 kernel_message(std::uint8_t kind, std::uint64_t fee, std::uint64_t height) noexcept {
    std::uint8_t buf[17];
    std::size_t len = 0;
    buf[len++] = kind;
    if (kind == 0) {
        put_u64_be(buf + len, fee);
        len += 8;
    } else if (kind >= 2) {
        put_u64_be(buf + len, fee);
        len += 8;
        put_u64_be(buf + len, height);
        len += 8;
    }
    return blake2b_256(ByteView{buf, len});
}

Message32 kernel_message(const Kernel& k) noexcept { return kernel_message(k.kind, k.fee, k.height); }

std::uint64_t body_weight(const Body& body) noexcept {
    return body.inputs.size() * kInputWeight + body.outputs.size() * kOutputWeight +
           body.kernels.size() * kKernelWeight;
}

// Must use the same hash functions as check_body, or a sorted body would be refused. Duplicates
// stay in and are reported there.
void sort_body(Body& body) {
    sort_by_hash(body.inputs, input_hash);
    sort_by_hash(body.outputs, output_hash);
    sort_by_hash(body.kernels, [](const Kernel& k) { return kernel_hash(k); });
}

std::uint64_t fee_sum(const Body& body) noexcept {
    std::uint64_t sum = 0;
    for (const auto& k : body.kernels) {
        if (k.kind == 1) continue;
        // Comparing with the room left avoids overflow, as sum does not exceed the limit. With a
        // limit of 100 and a sum of 90, a fee of 20 exceeds the remaining 10 and the result is
        // 100.
        if (k.fee > kMaxFeeSum - sum) return kMaxFeeSum;
        sum += k.fee;
    }
    return sum;
}

std::expected<void, TxVerifyError> check_body(const Body& body, const Offset& offset) {
    using SE = TxStructureError;
    auto structure = [](SE e) { return std::unexpected(TxVerifyError::of_structure(e)); };

    // 1. Weight, before any curve work.
    const std::uint64_t w = body_weight(body);
    // Later stages do work for each item, so an oversized body is turned away before anything is
    // hashed.
    if (w > kMaxWeight) return structure(SE{.kind = SE::Kind::TooHeavy, .weight = w, .limit = kMaxWeight});

    // 2. Canonical order and uniqueness of each list.
    auto in_h = ordered_hashes(body.inputs, TxItems::Inputs, input_hash);
    if (!in_h) return structure(in_h.error());
    auto out_h = ordered_hashes(body.outputs, TxItems::Outputs, output_hash);
    if (!out_h) return structure(out_h.error());
    auto k_h = ordered_hashes(body.kernels, TxItems::Kernels, [](const Kernel& k) { return kernel_hash(k); });
    if (!k_h) return structure(k_h.error());

    // 3. Cut-through: both lists are sorted, so walk them together.
    for (std::size_t i = 0, j = 0; i < in_h->size() && j < out_h->size();) {
        if ((*in_h)[i] == (*out_h)[j]) return structure(SE{.kind = SE::Kind::CutThrough});
        if ((*in_h)[i] < (*out_h)[j])
            ++i;
        else
            ++j;
    }

    // 4. Range proofs, in one batch.
    if (!body.outputs.empty()) {
        std::vector<std::pair<Commitment, RangeProof>> batch;
        batch.reserve(body.outputs.size());
        for (const auto& o : body.outputs) batch.emplace_back(o.commitment, o.proof);
        // The batch gives one answer for the whole set, so the error does not say which output
        // failed, unlike the kernel signatures below.
        if (!verify_range_proofs(batch)) return std::unexpected(TxVerifyError{.kind = TxVerifyError::Kind::RangeProof});
    }

    // 5. Kernel signatures.
    for (std::size_t i = 0; i < body.kernels.size(); ++i) {
        const auto& k = body.kernels[i];
        if (!verify_kernel_signature(k.signature, kernel_message(k), k.excess))
            return std::unexpected(TxVerifyError{.kind = TxVerifyError::Kind::KernelSignature, .kernel_index = i});
    }

    // 6. No coinbase parts.
    for (const auto& o : body.outputs)
        if (o.features == OutputFeatures::Coinbase) return structure(SE{.kind = SE::Kind::CoinbaseOutput});
    for (const auto& k : body.kernels)
        if (k.kind == 1) return structure(SE{.kind = SE::Kind::CoinbaseKernel});

    // 7. Fees.
    const std::uint64_t fees = fee_sum(body);

    // 8. Kernel sums: outputs + fee·H − inputs == excesses + offset·G.
    std::vector<Commitment> pos, neg;
    pos.reserve(body.outputs.size() + 1);
    for (const auto& o : body.outputs) pos.push_back(o.commitment);
    // A zero fee would add nothing to the sum, so no commitment is made for it.
    if (fees != 0) {
        auto fc = commit_value(fees);
        if (!fc) return std::unexpected(TxVerifyError::of_sums(KernelSumError::Commitments));
        pos.push_back(*fc);
    }
    for (const auto& in : body.inputs) neg.push_back(in.commitment);
    auto left = commit_sum(pos, neg);
    if (!left) return std::unexpected(TxVerifyError::of_sums(KernelSumError::Commitments));

    std::vector<Commitment> excesses;
    excesses.reserve(body.kernels.size() + 1);
    for (const auto& k : body.kernels) excesses.push_back(k.excess);
    static constexpr Offset kZero{};
    // A zero offset adds nothing and is skipped, which keeps it away from the key conversion and
    // its InvalidOffset error.
    if (offset != kZero) {
        auto off = SecretKey::from_bytes(offset);
        if (!off) return std::unexpected(TxVerifyError::of_sums(KernelSumError::InvalidOffset));
        // Committing to the value 0 leaves just the offset's own term, which joins the kernel
        // excesses.
        auto oc = commit(0, *off);
        if (!oc) return std::unexpected(TxVerifyError::of_sums(KernelSumError::Excesses));
        excesses.push_back(*oc);
    }
    // With no kernels and no offset there is nothing to sum on this side, and the body is refused.
    if (excesses.empty()) return std::unexpected(TxVerifyError::of_sums(KernelSumError::Excesses));
    auto right = commit_sum(excesses, {});
    if (!right) return std::unexpected(TxVerifyError::of_sums(KernelSumError::Excesses));
    if (left->bytes() != right->bytes()) return std::unexpected(TxVerifyError::of_sums(KernelSumError::Mismatch));
    return {};
}

}  // namespace korvo::crypto::tx
