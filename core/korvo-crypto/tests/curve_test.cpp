/*
 * Exercises the secp256k1 layer from parsing to signatures: error texts, blinding sums,
 * commitments, range proofs, Schnorr and ECDSA signing, and the hashes beside it. Two helpers turn
 * a small number into a secret key and a proof message, so inputs are fixed and a failure repeats.
 * Calls answer with a value or a CryptoError; a test dereferences where success is its
 * precondition and reads error() where it expects a refusal. Proof tests run create, verify, then
 * rewind or read, against the commitment made from the same value and blinding. The library's
 * context outlives a single test: once a commitment has been made, init_context refuses.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "korvo/crypto/commitment_read.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/proof_read.hpp"

using namespace korvo::crypto;

namespace {

// The key is read as a big-endian number. The leading 0x11 keeps it above zero and far below the
// curve order for every b, 0 included, so the unchecked dereference holds. Two such keys differ by
// exactly the difference of their b.
SecretKey key_of(std::uint8_t b) {
    std::array<std::uint8_t, 32> raw{};
    raw[31] = b;
    raw[0] = 0x11;
    return *SecretKey::from_bytes(raw);
}

// Fills 16 bytes counting up from b and leaves the rest zero, so msg_of(3) starts 3, 4, 5 and ends
// its run at 18. The cast wraps past 255.
ProofMessage msg_of(std::uint8_t b) {
    ProofMessage m{};
    for (std::size_t i = 0; i < 16; ++i) m[i] = static_cast<std::uint8_t>(b + i);
    return m;
}

}  // namespace

// Pins the argument order of the factories as well as the wording: the expected size or limit
// comes first and the actual one last. wrong_length(PublicKey, 33, 32) must read "has 32 bytes,
// expected 33"; swapped arguments would still compile.
TEST(CryptoErrorText, EveryVariantHasItsText) {
    struct Case {
        CryptoError e;
        const char* text;
    } cases[] = {
        {CryptoError::wrong_length(CryptoItem::PublicKey, 33, 32), "public key has 32 bytes, expected 33"},
        {CryptoError::length_out_of_range(CryptoItem::RangeProof, 1, 675, 0),
         "range proof has 0 bytes, expected 1 to 675"},
        {CryptoError::invalid_hex(CryptoItem::Commitment), "commitment is not valid hex"},
        {CryptoError::of(CryptoErrorKind::InvalidSecretKey), "secret key is zero or not below the curve order"},
        {CryptoError::of(CryptoErrorKind::InvalidPublicKey), "public key is not a valid curve point"},
        {CryptoError::of(CryptoErrorKind::InvalidCommitment), "commitment is not a valid curve point"},
        {CryptoError::of(CryptoErrorKind::InvalidSignature), "signature encoding is invalid"},
        {CryptoError::of(CryptoErrorKind::SignatureMismatch), "signature does not verify"},
        {CryptoError::of(CryptoErrorKind::InvalidRangeProof), "range proof does not verify"},
        {CryptoError::of(CryptoErrorKind::RangeProofCreationFailed), "range proof creation failed"},
        {CryptoError::of(CryptoErrorKind::RangeProofRewindFailed), "range proof could not be rewound with this nonce"},
        {CryptoError::empty_batch(CryptoItem::SecretKey), "batch of secret key is empty"},
        {CryptoError::batch_too_large(CryptoItem::RangeProof, 1904, 1905),
         "batch of 1905 range proof exceeds the limit of 1904"},
        {CryptoError::of(CryptoErrorKind::SumIsZero), "sum is zero"},
        {CryptoError::of(CryptoErrorKind::Backend), "secp256k1 operation failed"},
        {CryptoError::of(CryptoErrorKind::ContextAlreadyCreated),
         "secp256k1 context was created before it could be randomized"},
        {CryptoError::wrong_length(CryptoItem::ProofMessage, 20, 16), "proof message has 16 bytes, expected 20"},
        {CryptoError::invalid_hex(CryptoItem::EcdsaSignature), "ecdsa signature is not valid hex"},
        {CryptoError::invalid_hex(CryptoItem::Message), "message is not valid hex"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.message(), c.text);
}

// Each input breaks one rule, so the error shows which check answered. A wrong length is reported
// with expected and actual counts; bytes of the right length get as far as the encoding check and
// yield an Invalid kind.
TEST(Parsing, LengthsAndEncodingsAreCheckedFirst) {
    EXPECT_EQ(public_key_from_bytes(Bytes(32, 2)).error(), CryptoError::wrong_length(CryptoItem::PublicKey, 33, 32));
    EXPECT_EQ(public_key_from_bytes(Bytes(33, 0)).error().kind, CryptoErrorKind::InvalidPublicKey);
    EXPECT_EQ(commitment_from_hex("zz").error(), CryptoError::invalid_hex(CryptoItem::Commitment));
    // An odd number of digits cannot form whole bytes, so it counts as bad hex and not as a wrong
    // length.
    EXPECT_EQ(commitment_from_hex("abc").error(), CryptoError::invalid_hex(CryptoItem::Commitment));
    // 64 valid digits decode to 32 bytes. The length error counts decoded bytes, not characters.
    EXPECT_EQ(commitment_from_hex(std::string(64, 'a')).error(),
              CryptoError::wrong_length(CryptoItem::Commitment, 33, 32));
    EXPECT_EQ(commitment_from_bytes(Bytes(33, 0xff)).error().kind, CryptoErrorKind::InvalidCommitment);
    EXPECT_EQ(signature_from_compact(Bytes(63, 1)).error(), CryptoError::wrong_length(CryptoItem::Signature, 64, 63));
    // 128 characters is the right size for 64 bytes, leaving the non-hex digit as the only
    // possible complaint.
    EXPECT_EQ(signature_from_hex(std::string(128, 'g')).error(), CryptoError::invalid_hex(CryptoItem::Signature));
    EXPECT_EQ(SecretKey::from_bytes(Bytes(32, 0)).error().kind, CryptoErrorKind::InvalidSecretKey);
    EXPECT_EQ(SecretKey::from_bytes(Bytes(32, 0xff)).error().kind, CryptoErrorKind::InvalidSecretKey);
    EXPECT_EQ(SecretKey::from_bytes(Bytes(31, 1)).error(), CryptoError::wrong_length(CryptoItem::SecretKey, 32, 31));
    // 7 and 73 sit just outside the accepted range of 8 to 72 bytes, pinning both ends. The
    // 20-byte input below is within it, so its refusal comes from the encoding: a DER signature
    // must start with 0x30.
    EXPECT_EQ(ecdsa_signature_from_der(Bytes(7, 0x30)).error(),
              CryptoError::length_out_of_range(CryptoItem::EcdsaSignature, 8, 72, 7));
    EXPECT_EQ(ecdsa_signature_from_der(Bytes(73, 0x30)).error(),
              CryptoError::length_out_of_range(CryptoItem::EcdsaSignature, 8, 72, 73));
    EXPECT_EQ(ecdsa_signature_from_der(Bytes(20, 0x00)).error().kind, CryptoErrorKind::InvalidSignature);
}

// The listing's reader takes a commitment in its form only: whatever the
// checked reader refuses for its text, length, mark or size of x it refuses
// with the same error, it reads every commitment alike, and the one thing
// it leaves to recognition is whether x is on the curve.
TEST(Parsing, UnverifiedCommitmentsDifferOnlyInTheSquareRoot) {
    const std::string valid = commit(5, key_of(1))->hex();
    // big_x has a proper mark but an x of all ones bits, which is above the field's prime.
    // high_mark becomes 0x0a once its second digit is replaced, one past the two marks in use.
    std::string high_mark = valid, big_x = "08" + std::string(64, 'f');
    high_mark[1] = 'a';
    // 68 zeros make 34 bytes, one too many. The last entry carries the mark 09 over the same x,
    // which is a valid commitment whichever mark the original had.
    for (const std::string& text : {valid, std::string("zz"), std::string("abc"), std::string(64, 'a'),
                                    std::string(68, '0'), high_mark, big_x, "09" + valid.substr(2)}) {
        const auto checked = commitment_from_hex(text);
        const auto unverified = commitment_from_hex_unverified(text);
        // Has to be an ASSERT: the branches below read the value or the error of both results,
        // which is only valid when both went the same way.
        ASSERT_EQ(checked.has_value(), unverified.has_value()) << text;
        if (checked)
            EXPECT_EQ(*checked, *unverified) << text;
        else
            EXPECT_EQ(checked.error(), unverified.error()) << text;
    }
    // An x of no curve point (the first from 1 up), refused only by the checked reader.
    std::string off = valid;
    // Ends soon, since about half of all x values belong to no point. On exit `off` holds the
    // refused text, which the checks after the loop use.
    for (std::uint8_t x = 1;; ++x) {
        off = "08" + std::string(62, '0') + to_hex(Bytes{x});
        if (!commitment_from_hex(off)) break;
    }
    EXPECT_EQ(commitment_from_hex(off).error().kind, CryptoErrorKind::InvalidCommitment);
    ASSERT_TRUE(commitment_from_hex_unverified(off));
    EXPECT_EQ(commitment_from_hex_unverified(off)->hex(), off);
}

TEST(Parsing, HexRoundTripAcceptsUpperCase) {
    auto c = *commit(5, key_of(1));
    auto upper = c.hex();
    // toupper takes an int that must fit an unsigned char, hence the inner cast. The mark's digits
    // are unaffected; only a to f change.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(*commitment_from_hex(upper), c);
    EXPECT_EQ(c.hex(), to_hex(c.bytes()));
    auto pk = *public_key_of(key_of(3));
    EXPECT_EQ(*public_key_from_hex(to_hex(pk.bytes())), pk);
}

// Covers the edges of the sum: nothing at all, a single key that must come back unchanged, one key
// over the limit, and a sum that cancels to zero, which is no valid secret key.
TEST(BlindSum, LimitsAndZero) {
    std::vector<SecretKey> none;
    EXPECT_EQ(blind_sum(none, none).error(), CryptoError::empty_batch(CryptoItem::SecretKey));
    std::vector<SecretKey> one{key_of(7)};
    EXPECT_EQ(*blind_sum(one, none), key_of(7));
    std::vector<SecretKey> many(40001, key_of(1));
    EXPECT_EQ(blind_sum(many, none).error(), CryptoError::batch_too_large(CryptoItem::SecretKey, 40000, 40001));
    // The limit applies to both lists together. Each of these is well under 40000, but 20000 +
    // 20001 = 40001 is refused, and the error reports that total.
    std::vector<SecretKey> split_pos(20000, key_of(1)), split_neg(20001, key_of(2));
    EXPECT_EQ(blind_sum(split_pos, split_neg).error().count, 40001u);
    EXPECT_EQ(blind_sum(one, one).error().kind, CryptoErrorKind::SumIsZero);
}

// Subtracting commitments must subtract values and blindings alike: values 10 - 3 = 7, blindings
// key_of(9) - key_of(4) = 5 as a scalar, since the leading bytes cancel. If blind_sum and
// commit_sum treated signs differently, the two sides would not meet.
TEST(BlindSum, MatchesCommitmentArithmetic) {
    auto a = key_of(9), b = key_of(4);
    std::vector<SecretKey> pos{a}, neg{b};
    auto diff = *blind_sum(pos, neg);
    std::vector<Commitment> cp{*commit(10, a)}, cn{*commit(3, b)};
    EXPECT_EQ(*commit_sum(cp, cn), *commit(7, diff));
}

// The switched blinding depends on both the value and the key. The same pair must give it again,
// otherwise an output could not be rebuilt from its key, while value 101 in place of 100 must
// change it.
TEST(Commit, SwitchBlindingIsDeterministicAndDifferent) {
    auto k = key_of(5);
    auto s1 = *blind_switch(100, k);
    auto s2 = *blind_switch(100, k);
    EXPECT_EQ(s1, s2);
    EXPECT_FALSE(s1 == k);
    EXPECT_FALSE(*blind_switch(101, k) == s1);
}

// The switch commitment is recognised without being built: the check agrees
// with commit(value, blind_switch(value, key)) and refuses the commitments
// one wrong input gives (neighbouring value, the unswitched key, another key).
TEST(Commit, SwitchCommitmentMatchesOnlyItsOwnBuild) {
    // Both ends of the 64-bit range are included, as these are where a value could be cut or
    // wrapped on its way to the library.
    const std::uint64_t values[] = {0, 1, 1000, std::numeric_limits<std::uint64_t>::max()};
    for (std::uint8_t seed : {1, 5, 77}) {
        const auto k = key_of(seed);
        for (auto v : values) {
            const auto built = *commit(v, *blind_switch(v, k));
            EXPECT_EQ(switch_commitment_matches(v, k, built), true) << v;
            EXPECT_EQ(switch_commitment_matches(v, k, *commit(v, k)), false) << v;
            EXPECT_EQ(switch_commitment_matches(v, key_of(seed + 1), built), false) << v;
            // Steps up from 0 and down from everything else, so the neighbour never wraps: 0 gives
            // 1, and the largest value gives one less.
            const auto neighbour = v == 0 ? v + 1 : v - 1;
            EXPECT_EQ(switch_commitment_matches(neighbour, k, built), false) << v;
            // The same x with the other mark is the negated point.
            auto flipped = Bytes(built.bytes().begin(), built.bytes().end());
            // The marks 0x08 and 0x09 differ in their lowest bit only, so this turns either into
            // the other and the bytes still parse as a commitment.
            flipped[0] ^= 1;
            EXPECT_EQ(switch_commitment_matches(v, k, *commitment_from_bytes(flipped)), false) << v;
        }
    }
}

// Commitments are read by their mark and x alone; what the library's own
// parse refuses is refused here too, and what it takes keeps its bytes.
TEST(Parsing, CommitmentMarksAndPoints) {
    const auto good = *commit(5, key_of(3));
    for (std::uint8_t mark : {0x08, 0x09}) {
        auto b = Bytes(good.bytes().begin(), good.bytes().end());
        b[0] = mark;
        auto c = commitment_from_bytes(b);
        ASSERT_TRUE(c.has_value()) << int(mark);
        EXPECT_TRUE(std::equal(b.begin(), b.end(), c->bytes().begin()));
    }
    struct Case {
        std::uint8_t mark;
        // Counts only for the last two cases; the first two have their x overwritten in the loop.
        std::uint8_t fill;  // every byte of x
        const char* why;
    } bad[] = {
        {0x02, 0, "a public key's mark"},
        {0x0a, 0, "no mark"},
        {0x08, 0x00, "x = 0 is on no point"},
        {0x09, 0xff, "x above the field's prime"},
    };
    for (const auto& c : bad) {
        Bytes b(33, c.fill);
        b[0] = c.mark;
        // For a wrong mark, x is taken from a good commitment, so the mark alone can cause the
        // refusal. The other cases keep the fill, where the mark is fine and x is at fault.
        if (c.mark == 0x02 || c.mark == 0x0a) std::copy(good.bytes().begin() + 1, good.bytes().end(), b.begin() + 1);
        EXPECT_EQ(commitment_from_bytes(b).error().kind, CryptoErrorKind::InvalidCommitment) << c.why;
    }
}

TEST(RangeProof, LengthLimits) {
    EXPECT_EQ(range_proof_from_bytes(Bytes{}).error(),
              CryptoError::length_out_of_range(CryptoItem::RangeProof, 1, 675, 0));
    // Building a RangeProof checks the length and nothing else: 674 or 675 bytes of 0x01 are
    // accepted here and only fail once they are verified or rewound.
    EXPECT_TRUE(range_proof_from_bytes(Bytes(674, 1)).has_value());
    EXPECT_TRUE(range_proof_from_bytes(Bytes(675, 1)).has_value());
    EXPECT_EQ(range_proof_from_bytes(Bytes(676, 1)).error(),
              CryptoError::length_out_of_range(CryptoItem::RangeProof, 1, 675, 676));
    EXPECT_EQ(range_proof_from_hex("").error(), CryptoError::length_out_of_range(CryptoItem::RangeProof, 1, 675, 0));
    // 1352 digits decode to 676 bytes, one over the limit.
    EXPECT_EQ(range_proof_from_hex(std::string(1352, 'a')).error().kind, CryptoErrorKind::LengthOutOfRange);

    auto c = *commit(1, key_of(1));
    // One byte shorter than the proofs create_range_proof makes. All three users must refuse it
    // through their usual error: InvalidRangeProof from verification, RangeProofRewindFailed from
    // rewinding and reading.
    auto short_proof = *range_proof_from_bytes(Bytes(674, 1));
    EXPECT_EQ(verify_range_proof(c, short_proof).error().kind, CryptoErrorKind::InvalidRangeProof);
    EXPECT_EQ(rewind_range_proof(short_proof, c, key_of(1)).error().kind, CryptoErrorKind::RangeProofRewindFailed);
    EXPECT_EQ(read_range_proof(short_proof, c, key_of(1)).error().kind, CryptoErrorKind::RangeProofRewindFailed);
}

// Runs each value through creation, verification, rewinding and reading, then repeats with a wrong
// nonce and a wrong commitment. The values take in both ends of the 64-bit range the proof covers.
TEST(RangeProof, CreateVerifyRewind) {
    struct Case {
        std::uint64_t value;
        std::uint8_t blind;
    } cases[] = {{0, 1}, {1, 2}, {60'000'000'000ULL, 3}, {UINT64_MAX, 4}};
    for (const auto& c : cases) {
        auto blind = key_of(c.blind);
        // The offsets 50 and 100 keep blinding, rewind nonce and private nonce distinct. With
        // blinds of 1 to 4 they stop at 104, so key_of(200) below is a wrong nonce in every case.
        auto rewind = key_of(static_cast<std::uint8_t>(c.blind + 50));
        auto priv = key_of(static_cast<std::uint8_t>(c.blind + 100));
        auto proof = create_range_proof(c.value, blind, rewind, priv, msg_of(c.blind));
        ASSERT_TRUE(proof.has_value()) << proof.error();
        EXPECT_EQ(proof->size(), 675u);
        auto com = *commit(c.value, blind);
        EXPECT_TRUE(verify_range_proof(com, *proof).has_value());
        auto back = rewind_range_proof(*proof, com, rewind);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->value, c.value);
        // The library carries the first 16 message bytes; the rest reads back as zero.
        ProofMessage expect = msg_of(c.blind);
        std::fill(expect.begin() + 16, expect.end(), 0);
        EXPECT_EQ(back->message, expect);
        EXPECT_EQ(rewind_range_proof(*proof, com, key_of(200)).error().kind, CryptoErrorKind::RangeProofRewindFailed);
        // Flips the lowest bit, giving a value one away without overflow: 0 becomes 1 and the
        // largest value becomes one less. The blinding stays the same, so only the value differs.
        auto other = *commit(c.value ^ 1, blind);
        EXPECT_EQ(verify_range_proof(other, *proof).error().kind, CryptoErrorKind::InvalidRangeProof);
        // Reading without the rebuilt blinding's comparison gives what the
        // rewind gives, and refuses the other nonce and commitment as it does.
        auto read = read_range_proof(*proof, com, rewind);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->value, c.value);
        EXPECT_EQ(read->message, expect);
        EXPECT_EQ(read_range_proof(*proof, com, key_of(200)).error().kind, CryptoErrorKind::RangeProofRewindFailed);
        // Here the nonce is right and the commitment is wrong. The proof is bound to its
        // commitment, so knowing the nonce is not enough to read it.
        EXPECT_EQ(rewind_range_proof(*proof, other, rewind).error().kind, CryptoErrorKind::RangeProofRewindFailed);
        EXPECT_EQ(read_range_proof(*proof, other, rewind).error().kind, CryptoErrorKind::RangeProofRewindFailed);
    }
}

// The reading takes the commitment's part of the proof's transcript from its
// mark; commitments of both marks read back as the library's rewind reads them.
TEST(RangeProof, ReadAgreesWithRewindForBothMarks) {
    int seen[2] = {0, 0};
    // Tries seeds until two commitments of each mark have been compared, giving up after 39. The
    // counts checked after the loop make the test fail if one mark was too rare, instead of
    // passing with it untested.
    for (std::uint8_t i = 1; i < 40 && (seen[0] < 2 || seen[1] < 2); ++i) {
        const auto blind = key_of(i);
        const auto rewind = key_of(static_cast<std::uint8_t>(i + 100));
        const auto com = *commit(1000u + i, blind);
        // Mark 0x08 gives index 0 and 0x09 gives index 1.
        const int mark = com.bytes()[0] & 1;
        // Skips before the proof is created, the costly step, when this mark already has its two.
        if (seen[mark] >= 2) continue;
        ++seen[mark];
        auto proof =
            *create_range_proof(1000u + i, blind, rewind, key_of(static_cast<std::uint8_t>(i + 150)), msg_of(i));
        auto lib = rewind_range_proof(proof, com, rewind);
        auto read = read_range_proof(proof, com, rewind);
        ASSERT_TRUE(lib.has_value() && read.has_value()) << int(i);
        EXPECT_EQ(read->value, lib->value);
        EXPECT_EQ(read->message, lib->message);
    }
    EXPECT_EQ(seen[0], 2);
    EXPECT_EQ(seen[1], 2);
}

TEST(RangeProof, BatchLimits) {
    std::vector<std::pair<Commitment, RangeProof>> empty;
    EXPECT_EQ(verify_range_proofs(empty).error(), CryptoError::empty_batch(CryptoItem::RangeProof));

    std::vector<std::pair<Commitment, RangeProof>> distinct;
    // The offsets 30 and 60 keep each proof's three keys apart. With i up to 8 nothing wraps.
    for (std::uint8_t i = 1; i <= 8; ++i) {
        auto blind = key_of(i);
        auto p = *create_range_proof(i * 1000ULL, blind, key_of(static_cast<std::uint8_t>(i + 30)),
                                     key_of(static_cast<std::uint8_t>(i + 60)), msg_of(i));
        distinct.emplace_back(*commit(i * 1000ULL, blind), p);
    }
    EXPECT_TRUE(verify_range_proofs(distinct).has_value());

    std::vector<std::pair<Commitment, RangeProof>> full;
    // Fills the batch to its limit by repeating the eight pairs: 1904 / 8 = 238 rounds. Repeated
    // pairs are therefore allowed in a batch. The error expected below spells out 1904 and 1905,
    // so a change of kMaxProofBatch must be made there too.
    for (std::size_t i = 0; i < kMaxProofBatch; ++i) full.push_back(distinct[i % distinct.size()]);
    EXPECT_TRUE(verify_range_proofs(full).has_value());

    // One more is refused before any verification, even though a proof in it is bad.
    auto over = full;
    over.push_back({distinct[0].first, *range_proof_from_bytes(Bytes(675, 0))});
    EXPECT_EQ(verify_range_proofs(over).error(), CryptoError::batch_too_large(CryptoItem::RangeProof, 1904, 1905));

    auto bad = distinct;
    // Pair 3 now holds a valid proof beside pair 4's valid commitment. Each half is fine alone,
    // and this one mismatch must fail the whole batch.
    bad[3].first = distinct[4].first;
    EXPECT_EQ(verify_range_proofs(bad).error().kind, CryptoErrorKind::InvalidRangeProof);
    auto short_one = distinct;
    // Accepted by the parser at 674 bytes, so the batch verification itself has to turn it down.
    short_one[2].second = *range_proof_from_bytes(Bytes(674, 0));
    EXPECT_EQ(verify_range_proofs(short_one).error().kind, CryptoErrorKind::InvalidRangeProof);
}

// Two signers build one signature: sum the public keys into P and the public nonces into R, sign a
// part each, check the parts, then add them. The result verifies under P like an ordinary
// signature.
TEST(Signatures, SingleAndPartialAndAggregate) {
    Message32 msg = blake2b_256(Bytes{1, 2, 3});
    auto x1 = key_of(21), x2 = key_of(22), k1 = key_of(23), k2 = key_of(24);
    auto P1 = *public_key_of(x1), P2 = *public_key_of(x2), R1 = *public_key_of(k1), R2 = *public_key_of(k2);
    std::vector<PublicKey> ps{P1, P2}, rs{R1, R2};
    auto P = *public_key_sum(ps), R = *public_key_sum(rs);

    // Both parts are made over the sums R and P, not the signer's own points, so both sums must be
    // complete before anyone signs.
    auto s1 = *sign_partial(msg, x1, k1, R, P);
    auto s2 = *sign_partial(msg, x2, k2, R, P);
    EXPECT_TRUE(verify_partial(s1, msg, R, P1, P).has_value());
    EXPECT_TRUE(verify_partial(s2, msg, R, P2, P).has_value());
    // The part was made with x1. Checking it against P2 must fail, which is how a bad part is
    // traced to its signer before the parts are added.
    EXPECT_EQ(verify_partial(s1, msg, R, P2, P).error().kind, CryptoErrorKind::SignatureMismatch);

    std::vector<Signature> parts{s1, s2};
    auto sig = *add_signatures(parts, R);
    EXPECT_TRUE(verify_signature(sig, msg, P).has_value());
    Message32 other = msg;
    other[0] ^= 1;
    EXPECT_EQ(verify_signature(sig, other, P).error().kind, CryptoErrorKind::SignatureMismatch);

    // With one signer, the nonce sum is just that signer's own public nonce.
    auto single = *sign_single(msg, x1, k1, R1);
    EXPECT_TRUE(verify_signature(single, msg, P1).has_value());

    std::vector<Signature> none;
    EXPECT_EQ(add_signatures(none, R).error(), CryptoError::empty_batch(CryptoItem::Signature));
    // Copies of one valid part, so the count is the only thing wrong.
    std::vector<Signature> too_many(40001, s1);
    EXPECT_EQ(add_signatures(too_many, R).error(), CryptoError::batch_too_large(CryptoItem::Signature, 40000, 40001));
}

TEST(Signatures, KernelSignatureAgainstExcess) {
    Message32 msg = blake2b_256(Bytes{9});
    auto x = key_of(40), k = key_of(41);
    auto sig = *sign_single(msg, x, k, *public_key_of(k));
    // A commitment to 0 has no value part, leaving x times the generator. It is the public key of
    // x in commitment form, which is why a signature made with x verifies against it.
    auto excess = *commit(0, x);
    EXPECT_TRUE(verify_kernel_signature(sig, msg, excess).has_value());
    EXPECT_EQ(verify_kernel_signature(sig, msg, *commit(0, key_of(42))).error().kind,
              CryptoErrorKind::SignatureMismatch);
}

// Covers a signature as made and again after a trip through DER, then a wrong public key, then the
// all-zero message.
TEST(Ecdsa, SignVerifyAndZeroMessage) {
    Message32 msg = blake2b_256(Bytes{5, 5});
    auto x = key_of(50);
    auto sig = *ecdsa_sign(msg, x);
    auto pk = *public_key_of(x);
    EXPECT_TRUE(ecdsa_verify(sig, msg, pk).has_value());
    auto parsed = *ecdsa_signature_from_der(sig.der());
    EXPECT_TRUE(ecdsa_verify(parsed, msg, pk).has_value());
    EXPECT_EQ(ecdsa_verify(sig, msg, *public_key_of(key_of(51))).error().kind, CryptoErrorKind::SignatureMismatch);
    Message32 zero{};
    // Signing a zero message succeeds, but verification refuses it even under the right key, so
    // callers see a plain mismatch.
    auto zsig = *ecdsa_sign(zero, x);
    EXPECT_EQ(ecdsa_verify(zsig, zero, pk).error().kind, CryptoErrorKind::SignatureMismatch);
}

TEST(SharedX, BothSidesAgree) {
    auto a = key_of(60), b = key_of(61);
    // Each side multiplies the other's public point by its own secret. Both reach the same point,
    // so the x values must be equal.
    EXPECT_EQ(*shared_x(*public_key_of(b), a), *shared_x(*public_key_of(a), b));
}

TEST(Context, ConcurrentFirstUseAndLateInit) {
    std::vector<std::thread> ts;
    // Ints, not bools: vector<bool> packs its elements into shared words, and threads writing
    // neighbouring ones would race. Separate ints can be written at the same time.
    std::vector<int> ok(8, 0);
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&, i] {
            // Expectations wait until after the join; each thread only notes its result in its own
            // slot. The index is captured by value because the loop goes on changing it.
            ok[i] = commit(static_cast<std::uint64_t>(i), key_of(static_cast<std::uint8_t>(i + 1))).has_value();
        });
    for (auto& t : ts) t.join();
    for (int v : ok) EXPECT_EQ(v, 1);
    std::array<std::uint8_t, 32> seed{};
    // The commitments above guarantee that the context exists, even when this test runs alone. A
    // late seed must be refused, not silently ignored.
    EXPECT_EQ(init_context(seed).error().kind, CryptoErrorKind::ContextAlreadyCreated);
}

TEST(Hashes, KnownValues) {
    // BLAKE2b-256 of the empty string.
    EXPECT_EQ(to_hex(blake2b_256({})), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    EXPECT_EQ(to_hex(sha256(Bytes{'a', 'b', 'c'})), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(to_hex(ripemd160(Bytes{'a', 'b', 'c'})), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    // SHA3-256 and the older Keccak-256 differ only in padding and give different digests, so this
    // value also shows which of the two is in use.
    EXPECT_EQ(to_hex(sha3_256(Bytes{'a', 'b', 'c'})),
              "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
    EXPECT_EQ(to_hex(sha3_256({})), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
}
