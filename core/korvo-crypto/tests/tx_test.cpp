/*
 * Builds a small balanced transaction between two parties and checks that the body check accepts
 * it and names the right error once one thing in it is changed. Keys come from fixed bytes,
 * outputs carry real range proofs, and the kernel is signed in two shares that are added up. The
 * excesses have to be set before the kernel is signed, and the body sorted before it is checked.
 * Further tests fix the weights, the hashes, the signed messages, the capped fee sum and the error
 * texts.
 */
#include <gtest/gtest.h>

#include <functional>

#include "korvo/crypto/tx.hpp"

using namespace korvo::crypto;
using namespace korvo::crypto::tx;

namespace {

// Gives a repeatable key from two bytes. The salt in the first byte keeps the key from being zero
// even when `b` is 0, and separates keys that share the same `b`.
SecretKey salted_key(std::uint8_t b, std::uint8_t salt = 0x22) {
    std::array<std::uint8_t, 32> raw{};
    raw[0] = salt;
    raw[31] = b;
    return *SecretKey::from_bytes(raw);
}

// The proof and the commitment must use the same value and blinding key, or the proof does not
// verify. `n` only picks the two further keys of the proof, and their different salts keep them
// apart.
Output make_output(std::uint64_t value, const SecretKey& blind, std::uint8_t n) {
    auto proof = *create_range_proof(value, blind, salted_key(n, 0x33), salted_key(n, 0x44), ProofMessage{});
    return Output{OutputFeatures::Plain, *commit(value, blind), proof};
}

// A sender spends one input into change and a receiver output; both sign
// their share of one kernel; the sender's share carries the kernel offset.
struct TwoPartyTx {
    Transaction tx;
    // Both excesses are placeholders until build() replaces them; sign_kernel() reads whatever
    // they hold at that moment.
    SecretKey sender_excess = salted_key(0);
    SecretKey receiver_excess = salted_key(0);
    SecretKey sender_nonce = salted_key(91);
    SecretKey receiver_nonce = salted_key(92);

    static TwoPartyTx build(std::uint64_t fee = 10) {
        TwoPartyTx t;
        // With the default fee the change is 1000 - 300 - 10 = 690. The numbers are unsigned, so a
        // fee above 700 would wrap.
        const std::uint64_t in_value = 1000, send = 300, change = in_value - send - fee;
        auto b_in = salted_key(1, 0x51), b_change = salted_key(2, 0x62), b_recv = salted_key(3, 0x73),
             offset = salted_key(4, 0x14);

        // The sender's excess is b_change - b_in - offset and the receiver's is b_recv. Adding the
        // offset back gives b_change + b_recv - b_in, the blinding left over between outputs and
        // input, which is why the kernel sums balance.
        std::vector<SecretKey> pos{b_change}, neg{b_in, offset};
        t.sender_excess = *blind_sum(pos, neg);
        t.receiver_excess = b_recv;

        t.tx.body.inputs.push_back(Input{OutputFeatures::Plain, *commit(in_value, b_in)});
        t.tx.body.outputs.push_back(make_output(change, b_change, 1));
        t.tx.body.outputs.push_back(make_output(send, b_recv, 2));
        // Signing comes after both excesses are set, because the kernel's commitment and its
        // signature are made from them.
        t.tx.body.kernels.push_back(t.sign_kernel(0, fee, 0));
        std::copy(offset.view().begin(), offset.view().end(), t.tx.offset.begin());
        // check_body() demands lists sorted by hash, and the outputs were added in the order
        // change, receiver.
        sort_body(t.tx.body);
        return t;
    }

    // Also used on a finished transaction to make a properly signed kernel of another kind.
    // `kind`, `fee` and `height` go into the kernel as given, even where the message leaves them
    // out.
    Kernel sign_kernel(std::uint8_t kind, std::uint64_t fee, std::uint64_t height) const {
        auto msg = kernel_message(kind, fee, height);
        std::vector<PublicKey> nonces{*public_key_of(sender_nonce), *public_key_of(receiver_nonce)};
        std::vector<PublicKey> keys{*public_key_of(sender_excess), *public_key_of(receiver_excess)};
        // Both parties must sign against the same sums of nonces and keys; shares made over
        // different sums would not add up to one valid signature.
        auto R = *public_key_sum(nonces);
        auto P = *public_key_sum(keys);
        auto s1 = *sign_partial(msg, sender_excess, sender_nonce, R, P);
        auto s2 = *sign_partial(msg, receiver_excess, receiver_nonce, R, P);
        // A share is verified against its signer's own public key, with the sums as context. A
        // failure is recorded in the test that is running, but the kernel is still built.
        EXPECT_TRUE(verify_partial(s1, msg, R, keys[0], P).has_value());
        EXPECT_TRUE(verify_partial(s2, msg, R, keys[1], P).has_value());
        std::vector<Signature> parts{s1, s2};
        std::vector<SecretKey> xs{sender_excess, receiver_excess};
        // The excess commits to the value zero, so it holds nothing but the sum of both secret
        // keys, the key the joint signature belongs to.
        return Kernel{kind, fee, height, *commit(0, *blind_sum(xs, {})), *add_signatures(parts, R)};
    }
};

std::string check_text(const Transaction& tx) {
    auto r = check_body(tx.body, tx.offset);
    return r ? "ok" : r.error().message();
}

}  // namespace

TEST(TxBody, TwoPartyTransactionPasses) {
    auto t = TwoPartyTx::build();
    EXPECT_EQ(check_text(t.tx), "ok");
    // One input weighs 1, two outputs 21 each and one kernel 3: 46 in all.
    EXPECT_EQ(body_weight(t.tx.body), 1u + 42u + 3u);
}

// The expected texts also fix which error wins. The heavy case repeats one output, yet its weight,
// 1 + 1904 * 21 + 3 = 39988, is reported and not the duplicate. The changed fee would upset the
// sums too, but the signature is reported first. Swapping two proofs leaves the order intact,
// because the hash does not cover them.
TEST(TxBody, SingleMutationsYieldTheirErrors) {
    const auto base = TwoPartyTx::build();
    struct Case {
        const char* name;
        std::function<void(Transaction&)> mutate;
        const char* expected;
    } cases[] = {
        {"swapped outputs", [](Transaction& tx) { std::swap(tx.body.outputs[0], tx.body.outputs[1]); },
         "outputs are not sorted by hash"},
        {"duplicate output", [](Transaction& tx) { tx.body.outputs[1] = tx.body.outputs[0]; },
         "outputs contain a duplicate"},
        {"cut-through",
         [](Transaction& tx) {
             // Sorting again after the insertion keeps the inputs in order, so the check gets as
             // far as the spent output.
             tx.body.inputs.push_back(Input{OutputFeatures::Plain, tx.body.outputs[0].commitment});
             sort_body(tx.body);
         },
         "an input spends an output of the same transaction"},
        {"kernel signed over another fee", [](Transaction& tx) { tx.body.kernels[0].fee = 11; },
         "signature of kernel 0 does not verify"},
        {"wrong offset", [](Transaction& tx) { tx.offset[31] ^= 1; }, "kernel sums do not balance"},
        {"zero offset", [](Transaction& tx) { tx.offset.fill(0); }, "kernel sums do not balance"},
        {"coinbase output",
         [](Transaction& tx) {
             // The features are part of the hash, so this change can move the output and the list
             // is sorted again.
             tx.body.outputs[0].features = OutputFeatures::Coinbase;
             sort_body(tx.body);
         },
         "transaction contains a coinbase output"},
        {"too heavy",
         [](Transaction& tx) {
             while (tx.body.outputs.size() < 1904) tx.body.outputs.push_back(tx.body.outputs[0]);
         },
         "transaction weight 39988 exceeds the limit 39976"},
        {"bad range proof", [](Transaction& tx) { std::swap(tx.body.outputs[0].proof, tx.body.outputs[1].proof); },
         "an output range proof does not verify"},
        {"descending inputs",
         [](Transaction& tx) {
             tx.body.inputs.push_back(Input{OutputFeatures::Plain, *commit(5, salted_key(77))});
             sort_body(tx.body);
             // Sorting first and then swapping makes the order wrong whichever of the two hashes
             // is smaller.
             std::swap(tx.body.inputs[0], tx.body.inputs[1]);
         },
         "inputs are not sorted by hash"},
        {"extra input unbalances",
         [](Transaction& tx) {
             // The same extra input as above, but left in order: now only its value of 5, matched
             // by no output, is wrong.
             tx.body.inputs.push_back(Input{OutputFeatures::Plain, *commit(5, salted_key(77))});
             sort_body(tx.body);
         },
         "kernel sums do not balance"},
    };
    for (const auto& c : cases) {
        // The mutation works on a copy, so the cases do not affect one another.
        auto tx = base.tx;
        c.mutate(tx);
        EXPECT_EQ(check_text(tx), c.expected) << c.name;
    }
}

TEST(TxBody, CoinbaseKernelIsRefused) {
    auto t = TwoPartyTx::build();
    // A kernel of coinbase kind, properly signed over its own message.
    t.tx.body.kernels[0] = t.sign_kernel(1, 0, 0);
    // The new kernel's signature fits its own message, so the kind alone is the reason given,
    // although replacing the kernel also changed the fee.
    EXPECT_EQ(check_text(t.tx), "transaction contains a coinbase kernel");
}

TEST(TxBody, WeightIsCheckedBeforeProofs) {
    // 1904 outputs and one kernel weigh 39,987: refused without touching the (invalid) proofs.
    Body body;
    auto junk = Output{OutputFeatures::Plain, *commit(1, salted_key(5)), *range_proof_from_bytes(Bytes(675, 0))};
    body.outputs.assign(1904, junk);
    body.kernels.push_back(Kernel{0, 0, 0, *commit(0, salted_key(6)), *signature_from_compact(Bytes(64, 1))});
    auto r = check_body(body, Offset{});
    // The error may only be read when there is one, so the test stops here if the body was
    // accepted.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().structure.kind, TxStructureError::Kind::TooHeavy);
    // 1904 * 21 + 3, with no input: 11 above the limit of 39976.
    EXPECT_EQ(r.error().structure.weight, 39987u);
}

TEST(TxBody, HashesAndMessages) {
    auto c = *commit(1, salted_key(8));
    Input in{OutputFeatures::Plain, c};
    Output out{OutputFeatures::Plain, c, *range_proof_from_bytes(Bytes(1, 0))};
    // The hash covers features and commitment but not the proof. An input, which has no proof, can
    // therefore be matched with the output it spends.
    EXPECT_EQ(input_hash(in), output_hash(out));
    Input cb{OutputFeatures::Coinbase, c};
    EXPECT_NE(input_hash(cb), input_hash(in));

    // Plain kernels sign kind and fee; coinbase signs the kind alone; height kinds add the height.
    std::uint8_t plain[9] = {0, 0, 0, 0, 0, 0, 0, 0, 7};
    // The message is the kind byte followed by the fee as eight bytes, highest first. The height
    // 99 is passed but left out for this kind.
    EXPECT_EQ(kernel_message(0, 7, 99), blake2b_256(plain));
    std::uint8_t coinbase[1] = {1};
    EXPECT_EQ(kernel_message(1, 7, 99), blake2b_256(coinbase));
    // One byte of kind, eight of fee and eight of height, both numbers with the highest byte
    // first.
    std::uint8_t locked[17] = {2, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 99};
    EXPECT_EQ(kernel_message(2, 7, 99), blake2b_256(locked));
}

TEST(TxBody, FeeSumSaturates) {
    Body body;
    // Two such fees still fit into 64 bits, at UINT64_MAX - 1; the third would wrap, and the sum
    // has to stop at the cap instead.
    auto k = Kernel{0, UINT64_MAX / 2, 0, *commit(0, salted_key(6)), *signature_from_compact(Bytes(64, 1))};
    body.kernels = {k, k, k};
    EXPECT_EQ(fee_sum(body), kMaxFeeSum);
    // Fees of coinbase kernels are not counted, so the huge fee left in this one drops out and 3 +
    // 4 remain.
    body.kernels[0].kind = 1;
    body.kernels[1].fee = 3;
    body.kernels[2].fee = 4;
    EXPECT_EQ(fee_sum(body), 7u);
}

TEST(TxErrors, Texts) {
    // The arguments are what was needed or found first, then what was available or allowed;
    // swapping them would still compile and only show in the text.
    EXPECT_EQ(DecodeError::truncated(8, 3).message(), "input truncated: needed 8 bytes, 3 available");
    EXPECT_EQ(DecodeError::too_large(10, 5).message(), "length 10 exceeds the maximum 5");
    EXPECT_EQ(DecodeError::trailing(2).message(), "2 trailing bytes after the value");
    EXPECT_EQ(DecodeError::unexpected_byte(3, 1).message(), "unexpected byte 0x03, expected 0x01");
    EXPECT_EQ(DecodeError::invalid("output features").message(), "invalid encoding of output features");
    EXPECT_EQ(DecodeError{DecodeError::Kind::NotSorted}.message(), "items are not sorted by hash");
    EXPECT_EQ(DecodeError{DecodeError::Kind::Duplicate}.message(), "items contain a duplicate hash");
    // A default-constructed error reads as an invalid encoding, so that kind has to stay the
    // default.
    EXPECT_EQ(TxStructureError{}.message(), "transaction encoding is invalid");
    // `items` chooses the word the sentence starts with; the same kind of error serves inputs,
    // outputs and kernels.
    TxStructureError dup{.kind = TxStructureError::Kind::Duplicate, .items = TxItems::Kernels};
    EXPECT_EQ(dup.message(), "kernels contain a duplicate");
    EXPECT_EQ(message(KernelSumError::Commitments), "input, output and fee commitments could not be summed");
    EXPECT_EQ(message(KernelSumError::Excesses), "kernel excesses and offset could not be summed");
    EXPECT_EQ(message(KernelSumError::InvalidOffset), "kernel offset is not a valid scalar");
    EXPECT_EQ(message(KernelSumError::Mismatch), "kernel excesses and offset do not equal the outputs, fee and inputs");
    EXPECT_EQ(message(ArithmeticError::Overflow), "arithmetic overflow");
    EXPECT_EQ(message(ArithmeticError::Underflow), "arithmetic underflow");
    EXPECT_EQ(chain_name(Chain::Mainnet), "mainnet");
    EXPECT_EQ(chain_name(Chain::Zevadev), "zevadev");
}
