#pragma once
// Slates for store-level tests: a payment (S1, S2, S3) and an invoice (I1,
// I2) made with the slate model from fresh commitments and keys, ready to
// be stored as the wallet stores them.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "korvo/crypto/curve.hpp"
#include "korvo/store/types.hpp"
#include "korvo/transport/slate.hpp"

namespace korvo::wallet::slates_testing {

namespace tp = korvo::transport;

inline tp::Output output_of(const crypto::Commitment& c) {
    std::vector<std::uint8_t> proof(48, 7);
    return tp::Output{tp::OutputFeatures::Plain, c, *crypto::range_proof_from_bytes(proof)};
}

inline crypto::Signature sig(std::uint8_t k) {
    std::array<std::uint8_t, 64> b{};
    b.fill(k);
    b[0] = 0x01;
    b[32] = 0x02;
    return *crypto::signature_from_compact(b);
}

/// A participant whose message (when given) is signed with its own excess
/// key, as a wallet signs it; `forged` puts a signature of nothing in its place.
inline tp::ParticipantEntry entry(std::optional<std::string> message = {}, bool forged = false) {
    const auto key = crypto::SecretKey::random();
    const auto nonce = crypto::SecretKey::random();
    tp::ParticipantEntry e{*crypto::public_key_of(key), *crypto::public_key_of(nonce), std::nullopt, std::nullopt};
    if (message) {
        const auto hash = crypto::blake2b_256(
            crypto::ByteView(reinterpret_cast<const std::uint8_t*>(message->data()), message->size()));
        const auto message_nonce = crypto::SecretKey::random();
        auto signed_by_key = crypto::sign_single(hash, key, message_nonce, *crypto::public_key_of(message_nonce));
        e.message = tp::ParticipantMessage{*message, forged ? sig(0x40) : *signed_by_key};
    }
    return e;
}

/// A commitment to a random blind, as the wallet would hold one.
inline crypto::Commitment fresh() { return *crypto::commit(1, crypto::SecretKey::random()); }
inline std::string hex(const crypto::Commitment& c) { return c.hex(); }

/// A payment's slates: S1 with the sender's input and change, S2 adding the
/// receiver's output, S3 with the kernel.
struct Payment {
    tp::Slate s1, s2, s3;
    crypto::Commitment input = fresh(), change = fresh(), received = fresh(), excess = fresh();
    explicit Payment(const store::SlateId& id, std::optional<std::uint64_t> ttl = 900) {
        tp::slate_model::NewSlate n;
        n.flow = tp::SlateFlow::Standard;
        n.id = id;
        n.amount = 5000;
        n.fee = 2'000'000;
        n.height = 700;
        n.inputs = {tp::Input{tp::OutputFeatures::Plain, input}};
        n.outputs = {output_of(change)};
        n.initiator = entry("for lunch");
        n.ttl_cutoff_height = ttl;
        s1 = *tp::slate_model::new_slate(n);
        auto answer = entry("thanks");
        answer.part_sig = sig(3);
        s2 = *tp::slate_model::receive(s1, answer, {output_of(received)}, std::nullopt);
        s3 = *tp::slate_model::finalize(s2, sig(4), tp::KernelExcess{excess, sig(5)});
    }
};

/// An invoice's slates: I1 with the issuer's output, I2 adding the payer's
/// input and change.
struct Invoice {
    tp::Slate i1, i2;
    crypto::Commitment issued = fresh(), input = fresh(), change = fresh();
    explicit Invoice(const store::SlateId& id) {
        tp::slate_model::NewSlate n;
        n.flow = tp::SlateFlow::Invoice;
        n.id = id;
        n.amount = 5000;
        n.outputs = {output_of(issued)};
        n.initiator = entry("invoice 7");
        i1 = *tp::slate_model::new_slate(n);
        auto payer = entry();
        payer.part_sig = sig(6);
        i2 = *tp::slate_model::pay(i1, payer, {tp::Input{tp::OutputFeatures::Plain, input}}, {output_of(change)},
                                   2'000'000, 710, 950);
    }
};

inline store::SlateId slate_id(std::uint8_t b) {
    store::SlateId id{};
    id.fill(b);
    return id;
}

}  // namespace korvo::wallet::slates_testing
