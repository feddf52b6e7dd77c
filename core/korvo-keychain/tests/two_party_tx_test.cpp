// A real two-party payment built from two wallets' key trees: the sender
// spends one input into change and pays the receiver; both sign their share
// of the kernel; the result passes the body checks the chain applies.
#include <gtest/gtest.h>

#include <memory>

#include "korvo/crypto/tx.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/keychain/proof.hpp"

using namespace korvo;
using namespace korvo::crypto;
using namespace korvo::keychain;
using crypto::tx::Input;
using crypto::tx::Kernel;
using crypto::tx::Output;
using crypto::tx::OutputFeatures;
using crypto::tx::Transaction;
namespace tx = crypto::tx;

namespace {

std::shared_ptr<const Keychain> wallet(std::uint8_t fill) {
    Bytes entropy(16, fill);
    auto seed = mnemonic::entropy_from_bytes(entropy);
    return std::make_shared<const Keychain>(*Keychain::from_seed(*seed, Chain::Zevadev));
}

Identifier output_id(std::uint32_t index) { return Identifier::from_path(3, {0, 0, index, 0}); }

struct Party {
    std::shared_ptr<const Keychain> kc;
    proof::Builders builders;
    explicit Party(std::uint8_t fill) : kc(wallet(fill)), builders(*proof::builders(kc)) {}

    Output output(std::uint64_t amount, std::uint32_t index) const {
        auto built = proof::create(builders, amount, output_id(index), SwitchType::Regular);
        EXPECT_TRUE(built.has_value());
        return Output{OutputFeatures::Plain, built->commitment, built->proof};
    }
    SecretKey blind(std::uint64_t amount, std::uint32_t index) const {
        return *kc->derive_key(amount, output_id(index), SwitchType::Regular);
    }
};

}  // namespace

TEST(TwoPartyTransaction, BuiltFromTwoKeychainsPassesTheBodyChecks) {
    const Party sender(0x01), receiver(0x02);
    const std::uint64_t input = 5'000'000'000, amount = 1'250'000'000, fee = 23'500'000;
    const std::uint64_t change = input - amount - fee;

    // The sender's coin, change and kernel offset; its excess share is change − input − offset.
    auto in_blind = sender.blind(input, 1);
    auto change_blind = sender.blind(change, 2);
    auto offset = SecretKey::random();
    std::vector<SecretKey> pos{change_blind}, neg{in_blind, offset};
    auto sender_excess = *blind_sum(pos, neg);
    auto sender_nonce = SecretKey::random();

    // The receiver's output; its excess share is its output's blinding factor.
    auto recv_blind = receiver.blind(amount, 7);
    auto receiver_nonce = SecretKey::random();

    Transaction tx;
    tx.body.inputs.push_back(
        Input{OutputFeatures::Plain, *sender.kc->commit(input, output_id(1), SwitchType::Regular)});
    tx.body.outputs.push_back(sender.output(change, 2));
    tx.body.outputs.push_back(receiver.output(amount, 7));

    auto msg = tx::kernel_message(0, fee, 0);
    std::vector<PublicKey> nonces{*public_key_of(sender_nonce), *public_key_of(receiver_nonce)};
    std::vector<PublicKey> keys{*public_key_of(sender_excess), *public_key_of(recv_blind)};
    auto R = *public_key_sum(nonces);
    auto P = *public_key_sum(keys);
    auto s_part = *sign_partial(msg, sender_excess, sender_nonce, R, P);
    auto r_part = *sign_partial(msg, recv_blind, receiver_nonce, R, P);
    ASSERT_TRUE(verify_partial(s_part, msg, R, keys[0], P).has_value());
    ASSERT_TRUE(verify_partial(r_part, msg, R, keys[1], P).has_value());
    std::vector<Signature> parts{s_part, r_part};
    auto sig = *add_signatures(parts, R);

    std::vector<SecretKey> shares{sender_excess, recv_blind};
    auto excess = *commit(0, *blind_sum(shares, {}));
    tx.body.kernels.push_back(Kernel{0, fee, 0, excess, sig});
    std::copy(offset.view().begin(), offset.view().end(), tx.offset.begin());
    tx::sort_body(tx.body);

    auto ok = tx::check_body(tx.body, tx.offset);
    EXPECT_TRUE(ok.has_value()) << ok.error();

    // Each wallet recognises its own output and only its own.
    for (const auto& out : tx.body.outputs) {
        auto mine_s = proof::recognise(sender.builders, out.commitment, out.proof);
        auto mine_r = proof::recognise(receiver.builders, out.commitment, out.proof);
        ASSERT_TRUE(mine_s && mine_r);
        EXPECT_NE(std::holds_alternative<proof::Mine>(*mine_s), std::holds_alternative<proof::Mine>(*mine_r));
        if (auto* m = std::get_if<proof::Mine>(&*mine_r)) {
            EXPECT_EQ(m->amount, amount);
        }
    }

    // The same transaction with the fee raised by one no longer signs or balances.
    auto bad = tx;
    bad.body.kernels[0].fee = fee + 1;
    EXPECT_EQ(tx::check_body(bad.body, bad.offset).error().message(), "signature of kernel 0 does not verify");
}
