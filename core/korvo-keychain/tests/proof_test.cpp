/*
 * Checks how a wallet output and its range proof are built and later found again. create makes a
 * commitment and a proof whose hidden message names the key path and switch type; recognise
 * rewinds a proof with the wallet's nonces and answers Mine or NotMine. The fixture holds builders
 * for two wallets from fixed entropy, the second serving as the stranger. Outputs that create
 * would refuse or never make are put together by hand from the same keys and nonces, so that one
 * property at a time is wrong.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/hash.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/keychain/proof.hpp"

namespace korvo::keychain::proof {
namespace {

// Each entropy string is 32 hex digits, so 16 bytes. Fixed entropy makes derived keys and
// commitments repeatable between runs.
std::shared_ptr<const Keychain> keychain_of(std::string_view hex) {
    auto seed = mnemonic::entropy_from_bytes(crypto::from_hex(hex).value()).value();
    return std::make_shared<const Keychain>(Keychain::from_seed(seed, crypto::Chain::Mainnet).value());
}

class ProofTest : public ::testing::Test {
  protected:
    // GoogleTest constructs a new fixture for each test, so both wallets are derived again and no
    // test can affect another.
    ProofTest()
        : mine_(builders(keychain_of("9e885d952ad362caeb4efe34a8e91bd2")).value()),
          other_(builders(keychain_of("c0ba5a8e914111210f2bd131f3d5e08d")).value()) {}

    // Reached through the current builder, so keys derived by hand in a test belong to the same
    // wallet as the nonces.
    const Keychain& kc() const { return mine_.current.keychain(); }

    /// An output whose blinding factor is the wallet's key for (amount, id,
    /// sw) but whose proof carries `msg`, with the current builder's nonces.
    BuiltOutput with_message(std::uint64_t amount, const Identifier& id, SwitchType sw,
                             const crypto::ProofMessage& msg) const {
        // The order matters: both nonces are computed from the commitment, so the key and then the
        // commitment must exist before the proof can be made.
        auto blind = kc().derive_key(amount, id, sw).value();
        auto c = crypto::commit(amount, blind).value();
        auto proof = crypto::create_range_proof(amount, blind, mine_.current.rewind_nonce(c).value(),
                                                mine_.current.private_nonce(c).value(), msg)
                         .value();
        return {c, proof};
    }

    // Returns a value, which rules out the fatal ASSERT macros. An error from recognise marks the
    // test failed through EXPECT, and NotMine is then returned so the caller can go on; a caller
    // that expects NotMine still fails because of that EXPECT.
    Recognition recognise_ok(const Builders& b, const BuiltOutput& out) const {
        auto r = recognise(b, out.commitment, out.proof);
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
        return r.value_or(NotMine{});
    }

    Builders mine_;
    Builders other_;
};

TEST_F(ProofTest, RoundTripTable) {
    struct Case {
        std::uint64_t amount;
        Identifier id;
        SwitchType sw;
    };
    // The rows cover both ends of the amount range, child numbers with the top bit set, and one
    // path under both switch types. Each path written out here has 0 as its fourth child number,
    // since create refuses others.
    const std::vector<Case> cases = {
        {0, Identifier::root(), SwitchType::Regular},
        {1, Identifier::from_path(1, {7, 0, 0, 0}), SwitchType::None},
        {60'000'000'000, Identifier::from_path(2, {0, 0, 0, 0}), SwitchType::Regular},
        {1'000'000, Identifier::from_path(3, {0, 0, 12, 0}), SwitchType::Regular},
        {1'000'000, Identifier::from_path(3, {0, 0, 12, 0}), SwitchType::None},
        {UINT64_MAX, Identifier::from_path(4, {1, 2, 0x8000'0003U, 0}), SwitchType::Regular},
        {42, Identifier::from_path(4, {0xFFFF'FFFFU, 0, 1, 0}), SwitchType::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.hex() + " amount " + std::to_string(c.amount));
        auto out = create(mine_, c.amount, c.id, c.sw);
        // Fatal on purpose: the lines below dereference out.
        ASSERT_TRUE(out.has_value()) << out.error();
        EXPECT_EQ(out->commitment, kc().commit(c.amount, c.id, c.sw).value());
        EXPECT_TRUE(crypto::verify_range_proof(out->commitment, out->proof).has_value());

        // Rewinding takes the rewind nonce but not the private nonce.
        auto rewound = crypto::rewind_range_proof(out->proof, out->commitment,
                                                  mine_.current.rewind_nonce(out->commitment).value());
        ASSERT_TRUE(rewound.has_value()) << rewound.error();
        EXPECT_EQ(rewound->value, c.amount);
        // All 20 message bytes can be compared although the proof carries 16: the last four are
        // the fourth child number, which is zero here and also reads back as zero.
        EXPECT_EQ(rewound->message, message(c.id, c.sw));

        EXPECT_EQ(recognise_ok(mine_, *out), (Recognition{Mine{c.amount, c.id, c.sw}}));
        // For a stranger's wallet the answer is an ordinary NotMine value, not an error.
        EXPECT_EQ(recognise_ok(other_, *out), (Recognition{NotMine{}}));
    }
}

// The message is 20 bytes: two zero bytes, the switch type (Regular is 1, None is 0), the depth,
// then four child numbers of four bytes each, high byte first. Thus 0x0A0B0C0D is written as 0a 0b
// 0c 0d.
TEST_F(ProofTest, MessageLayout) {
    const auto id = Identifier::from_path(3, {1, 2, 0x0A0B0C0D, 0});
    EXPECT_EQ(crypto::to_hex(message(id, SwitchType::Regular)),
              "000001"
              "03"
              "00000001"
              "00000002"
              "0a0b0c0d"
              "00000000");
    // The root has depth 0 and zero child numbers, so with None every field is zero.
    EXPECT_EQ(crypto::to_hex(message(Identifier::root(), SwitchType::None)), std::string(40, '0'));
}

// Recomputes each nonce from first principles. All three combine the commitment with a per-wallet
// value: the hash of the public master key for rewinding, the hash of the secret master key for
// the private nonce, and the root's Regular key for the legacy nonce. Changing any of these would
// leave existing outputs impossible to rewind.
TEST_F(ProofTest, NoncesComeFromTheWalletKeys) {
    const auto c = kc().commit(5, Identifier::from_path(3, {0, 0, 1, 0}), SwitchType::Regular).value();
    const auto master = kc().derive_key(0, Identifier::root(), SwitchType::None).value();
    const auto rewind_hash = crypto::blake2b_256(kc().master_public_key().bytes());
    const auto private_hash = crypto::blake2b_256(master.view());
    // Differs from master just in the switch type, and goes into the legacy nonce as it is,
    // without being hashed first.
    const auto root = kc().derive_key(0, Identifier::root(), SwitchType::Regular).value();

    EXPECT_EQ(crypto::to_hex(mine_.current.rewind_nonce(c)->view()),
              crypto::to_hex(crypto::blake2b_256_keyed(c.bytes(), rewind_hash)));
    EXPECT_EQ(crypto::to_hex(mine_.current.private_nonce(c)->view()),
              crypto::to_hex(crypto::blake2b_256_keyed(c.bytes(), private_hash)));
    EXPECT_EQ(crypto::to_hex(mine_.legacy.nonce(c)->view()),
              crypto::to_hex(crypto::blake2b_256_keyed(c.bytes(), root.view())));
    // Nonces differ per commitment and per builder.
    const auto c2 = kc().commit(6, Identifier::from_path(3, {0, 0, 1, 0}), SwitchType::Regular).value();
    // c2 differs from c in the amount alone, 6 against 5, and that is enough to change the nonce.
    EXPECT_FALSE(*mine_.current.rewind_nonce(c) == *mine_.current.rewind_nonce(c2));
    EXPECT_FALSE(*mine_.current.rewind_nonce(c) == *other_.current.rewind_nonce(c));
}

TEST_F(ProofTest, LegacyOutputsAreRecognised) {
    const std::uint64_t amount = 2'500'000;
    const auto id = Identifier::from_path(3, {0, 0, 9, 0});
    auto blind = kc().derive_key(amount, id, SwitchType::Regular).value();
    auto c = crypto::commit(amount, blind).value();
    auto nonce = mine_.legacy.nonce(c).value();
    crypto::ProofMessage msg{};
    // Skips the identifier's first byte and puts the child numbers at offset 4, where the current
    // layout has them too. Bytes 0 to 3 stay zero, so the message states neither depth nor switch
    // type; recognise has to supply depth 3 and Regular itself to return this id.
    std::copy(id.bytes().begin() + 1, id.bytes().end(), msg.begin() + 4);
    // The legacy layout uses a single nonce for both the rewind and the private role.
    auto proof = crypto::create_range_proof(amount, blind, nonce, nonce, msg).value();
    const BuiltOutput out{c, proof};

    EXPECT_EQ(recognise_ok(mine_, out), (Recognition{Mine{amount, id, SwitchType::Regular}}));
    EXPECT_EQ(recognise_ok(other_, out), (Recognition{NotMine{}}));

    // A legacy proof whose key was not finished with the switch factor does
    // not match the commitment the legacy layout implies.
    auto plain = kc().derive_key(amount, id, SwitchType::None).value();
    auto c_plain = crypto::commit(amount, plain).value();
    auto n_plain = mine_.legacy.nonce(c_plain).value();
    auto p_plain = crypto::create_range_proof(amount, plain, n_plain, n_plain, msg).value();
    EXPECT_EQ(recognise_ok(mine_, {c_plain, p_plain}), (Recognition{NotMine{}}));

    // Legacy messages must start with four zero bytes.
    crypto::ProofMessage bad = msg;
    // Byte 3 holds the depth in the current layout, so 3 would be right for this path there.
    // Commitment, key and nonce are unchanged, which leaves the message as the sole reason for
    // refusal.
    bad[3] = 3;
    auto p_bad = crypto::create_range_proof(amount, blind, nonce, nonce, bad).value();
    EXPECT_EQ(recognise_ok(mine_, {c, p_bad}), (Recognition{NotMine{}}));
}

TEST_F(ProofTest, MessagesThatMatchNoLayout) {
    const std::uint64_t amount = 777;
    const auto id = Identifier::from_path(3, {0, 0, 4, 0});
    struct Case {
        const char* what;
        std::size_t byte;
        std::uint8_t value;
    };
    // Bytes 0 and 1 must be zero and byte 2 must be a known switch type, 0 or 1. Each row breaks
    // one of these in an otherwise correct message.
    for (const auto& c : std::vector<Case>{{"byte 0 set", 0, 1}, {"byte 1 set", 1, 0x80}, {"switch 2", 2, 2}}) {
        SCOPED_TRACE(c.what);
        auto msg = message(id, SwitchType::Regular);
        msg[c.byte] = c.value;
        auto out = with_message(amount, id, SwitchType::Regular, msg);
        // The rewind itself succeeds: only the message check refuses it.
        EXPECT_TRUE(
            crypto::rewind_range_proof(out.proof, out.commitment, mine_.current.rewind_nonce(out.commitment).value())
                .has_value());
        EXPECT_EQ(recognise_ok(mine_, out), (Recognition{NotMine{}}));
    }
    // A message naming another key than the one the commitment uses.
    auto out = with_message(amount, id, SwitchType::Regular,
                            message(Identifier::from_path(3, {0, 0, 5, 0}), SwitchType::Regular));
    EXPECT_EQ(recognise_ok(mine_, out), (Recognition{NotMine{}}));
    // The right key path but the wrong switch type.
    out = with_message(amount, id, SwitchType::Regular, message(id, SwitchType::None));
    EXPECT_EQ(recognise_ok(mine_, out), (Recognition{NotMine{}}));
}

TEST_F(ProofTest, DepthAboveFourReadsAsFour) {
    const std::uint64_t amount = 31;
    const auto id4 = Identifier::from_path(4, {0, 1, 2, 0});
    auto msg = message(id4, SwitchType::Regular);
    // Replaces the true depth 4 with 7. Recognition must still return id4, whose depth is 4, so a
    // depth byte above four is read as four and not refused.
    msg[3] = 7;
    auto out = with_message(amount, id4, SwitchType::Regular, msg);
    EXPECT_EQ(recognise_ok(mine_, out), (Recognition{Mine{amount, id4, SwitchType::Regular}}));
}

TEST_F(ProofTest, FourthChildNumberIsRefused) {
    // The proof carries only the first 16 message bytes: what lies beyond
    // reads back as zero, so a key path using it could never be found again.
    auto msg = message(Identifier::from_path(4, {1, 2, 3, 4}), SwitchType::Regular);
    // Built by hand because create refuses this path. The 16 carried bytes are the four leading
    // ones plus three child numbers, so {1, 2, 3, 4} reads back as {1, 2, 3, 0}, whose key gives
    // another commitment.
    auto out = with_message(9, Identifier::from_path(4, {1, 2, 3, 4}), SwitchType::Regular, msg);
    auto back =
        crypto::rewind_range_proof(out.proof, out.commitment, mine_.current.rewind_nonce(out.commitment).value());
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::equal(back->message.begin(), back->message.begin() + kCarriedMessageLen, msg.begin()));
    EXPECT_TRUE(std::all_of(back->message.begin() + kCarriedMessageLen, back->message.end(),
                            [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(recognise_ok(mine_, out), (Recognition{NotMine{}}));

    // The refusal depends on the fourth child number and not on the depth: depths 3 and 0 are
    // refused as well when that number is not zero.
    for (const auto& id : {Identifier::from_path(4, {1, 2, 3, 4}), Identifier::from_path(3, {1, 2, 3, 4}),
                           Identifier::from_path(0, {0, 0, 0, 1})}) {
        auto r = create(mine_, 9, id, SwitchType::Regular);
        ASSERT_FALSE(r.has_value()) << id.hex();
        EXPECT_EQ(r.error().kind, ProofError::Kind::IdentifierNotCarried);
    }
    EXPECT_TRUE(create(mine_, 9, Identifier::from_path(4, {1, 2, 3, 0}), SwitchType::Regular).has_value());
}

TEST_F(ProofTest, ProofOfAnotherCommitmentIsNotMine) {
    auto a = create(mine_, 10, Identifier::from_path(3, {0, 0, 1, 0}), SwitchType::Regular).value();
    auto b = create(mine_, 10, Identifier::from_path(3, {0, 0, 2, 0}), SwitchType::Regular).value();
    // The rewind nonce is derived from the commitment of a, while the proof was made with the
    // nonce for b. Amounts are equal, so the paths alone set the two apart.
    EXPECT_EQ(recognise_ok(mine_, {a.commitment, b.proof}), (Recognition{NotMine{}}));
}

// Whoever knows the wallet's rewind key can make a proof the wallet rewinds,
// with a message naming one of its key paths; only a blinding factor the key
// at that path gives makes the output the wallet's.
TEST_F(ProofTest, BlindingNotFromThePathIsNotMine) {
    const auto id = Identifier::from_path(3, {0, 0, 4, 0});
    const auto other_id = Identifier::from_path(3, {0, 0, 5, 0});
    const std::uint64_t amount = 5000;
    struct Case {
        const char* what;
        crypto::SecretKey blind;
        SwitchType claimed;
    };
    // The claimed switch type goes into the message, while blind is what the commitment really
    // uses. The unswitched and switched keys of the same path are different keys, so a claim of
    // the wrong type must fail even though path and amount are right.
    const Case cases[] = {
        {"a blinding of someone else, regular", crypto::SecretKey::random(), SwitchType::Regular},
        {"a blinding of someone else, none", crypto::SecretKey::random(), SwitchType::None},
        {"the unswitched key, claimed regular", kc().derive_key(amount, id, SwitchType::None).value(),
         SwitchType::Regular},
        {"the switched key, claimed none", kc().derive_key(amount, id, SwitchType::Regular).value(), SwitchType::None},
        {"the key of another path", kc().derive_key(amount, other_id, SwitchType::Regular).value(),
         SwitchType::Regular},
    };
    for (const auto& c : cases) {
        const auto commitment = crypto::commit(amount, c.blind).value();
        // Uses the wallet's own nonces and a well-formed message for id, so neither the rewind nor
        // the layout check is what rejects the output.
        const auto proof =
            crypto::create_range_proof(amount, c.blind, mine_.current.rewind_nonce(commitment).value(),
                                       mine_.current.private_nonce(commitment).value(), message(id, c.claimed))
                .value();
        EXPECT_EQ(recognise_ok(mine_, BuiltOutput{commitment, proof}), Recognition(NotMine{})) << c.what;
    }
}

// Pins the exact wording for each kind, so rewording a message means changing this test too.
TEST(ProofErrors, Texts) {
    ProofError e;
    e.kind = ProofError::Kind::Keychain;
    EXPECT_EQ(e.message(), "output key derivation failed");
    e.kind = ProofError::Kind::Crypto;
    EXPECT_EQ(e.message(), "range proof operation failed");
    e.kind = ProofError::Kind::NonceNotAKey;
    EXPECT_EQ(e.message(), "range proof nonce is not a valid secret key");
    e.kind = ProofError::Kind::IdentifierNotCarried;
    EXPECT_EQ(e.message(), "range proof message cannot carry the identifier's fourth child number");
}

}  // namespace
}  // namespace korvo::keychain::proof
