// Consistency rules of slates and the stage operations.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/slate.hpp"

namespace korvo::transport {
namespace {

using namespace slate_checks;
using R = ParticipantRole;
using CheckKind = SlateCheckError::Kind;
using MK = SlateModelError::Kind;

// The declared count is judged before the ids: the list {0, 1} would be fine for two parties and
// still fails because 3 is declared.
TEST(SlateChecks, ParticipantIds) {
    EXPECT_EQ(check_participant_ids(3, std::vector<std::uint64_t>{0, 1}).error().message(),
              "slate declares 3 participants, only two-party slates are supported");
    EXPECT_EQ(check_participant_ids(2, std::vector<std::uint64_t>{1, 1}).error().message(),
              "participant id 1 appears more than once");
    EXPECT_EQ(check_participant_ids(2, std::vector<std::uint64_t>{2}).error().message(),
              "participant id 2 is not below the declared count 2");
    // The list may be shorter than the declared count, as before the second party has joined. A
    // lone id need not be 0, and an empty list passes as well.
    EXPECT_TRUE(check_participant_ids(2, std::vector<std::uint64_t>{1}).has_value());
    EXPECT_TRUE(check_participant_ids(2, std::vector<std::uint64_t>{}).has_value());
}

TEST(SlateChecks, StageRecognitionTable) {
    struct Case {
        std::vector<StageEntry> entries;
        // Empty means that the entries must be refused. The refused rows include a lone party that
        // has already signed, two senders, and two parties of which neither has signed.
        std::optional<SlateStage> stage;
    };
    const std::vector<Case> cases = {
        {{{R::Sender, false}}, SlateStage::S1},
        {{{R::Receiver, false}}, SlateStage::I1},
        {{{R::Sender, false}, {R::Receiver, true}}, SlateStage::S2},
        {{{R::Sender, true}, {R::Receiver, true}}, SlateStage::S3},
        {{{R::Receiver, false}, {R::Sender, true}}, SlateStage::I2},
        {{{R::Receiver, true}, {R::Sender, true}}, SlateStage::I3},
        {{}, std::nullopt},
        {{{R::Sender, true}}, std::nullopt},
        {{{R::Sender, false}, {R::Sender, true}}, std::nullopt},
        {{{R::Sender, false}, {R::Receiver, false}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = recognise_stage(c.entries);
        if (c.stage) {
            // value() throws when the result holds an error, so a row that is wrongly refused
            // still fails the test.
            EXPECT_EQ(r.value(), *c.stage);
        } else {
            EXPECT_EQ(r.error().message(), "participant data does not match any slate stage");
        }
    }
}

// The kernel fields come as a pair. Both zero means no kernel yet, one zero is a half-filled
// placeholder, and with both set the excess and the signature are each parsed.
TEST(SlateChecks, KernelCommitments) {
    std::array<std::uint8_t, 33> zero_excess{};
    std::array<std::uint8_t, 64> zero_sig{};
    // Two layers are read here: the outer value says that the pair is consistent, the empty inner
    // one that there is no kernel so far.
    EXPECT_FALSE(check_kernel_commitments(zero_excess, zero_sig).value().has_value());
    auto sig = testing::fixed_sig(3).bytes();
    EXPECT_EQ(check_kernel_commitments(zero_excess, sig).error().kind, CheckKind::PartialKernelPlaceholder);
    auto excess = testing::point_commit(4).bytes();
    EXPECT_EQ(check_kernel_commitments(excess, zero_sig).error().kind, CheckKind::PartialKernelPlaceholder);
    auto good = check_kernel_commitments(excess, sig);
    ASSERT_TRUE(good.has_value() && good->has_value());
    auto bad = excess;
    bad[0] = 0x02;  // not a commitment prefix
    auto r = check_kernel_commitments(bad, sig);
    EXPECT_EQ(r.error().kind, CheckKind::InvalidKernelExcess);
    // The parse error of the excess is kept as the cause, so a caller can still tell why the bytes
    // were refused.
    EXPECT_TRUE(r.error().cause.has_value());
    // With every byte 0xff, each 32-byte half is larger than both the field prime and the group
    // order of secp256k1, so neither half can be part of a valid signature.
    std::array<std::uint8_t, 64> overflow;
    overflow.fill(0xff);
    EXPECT_EQ(check_kernel_commitments(excess, overflow).error().message(), "kernel signature is invalid");
}

TEST(SlateChecks, WeightAndMinimumFee) {
    // The weights fit 1 per input, 21 per output and 3 per kernel: 1903 * 21 + 3 = 39966. One
    // output more gives 39987, which passes the transaction limit of 39976 that the JSON tests
    // meet.
    EXPECT_EQ(body_weight(0, 1903, 1), 39966u);
    EXPECT_EQ(body_weight(0, 1904, 1), 39987u);
    // The sum stops at the largest 64-bit value. If it wrapped round, a huge body would look light
    // and pass the limit.
    EXPECT_EQ(body_weight(UINT64_MAX, 1, 1), UINT64_MAX);
    // The values fit 4 units per output plus 1 per kernel minus 1 per input, with at least one
    // unit charged. Here 4 * 2 + 1 - 1 = 8 units of 100000. Ten inputs against one output would
    // give -5, so the next case pays for one unit.
    EXPECT_EQ(minimum_fee(100000, 1, 2, 1).value(), 800000u);
    EXPECT_EQ(minimum_fee(100000, 10, 1, 1).value(), 100000u);
    EXPECT_EQ(minimum_fee(UINT64_MAX, 0, 1, 1).error().message(), "minimum fee overflows");
    auto s1 = testing::fixture_slate(SlateStage::S1);  // 1 input, 1 output: the second output still to come
    EXPECT_TRUE(check_minimum_fee(s1, 100000).has_value());
    // One below the minimum. Counting just the output already present would ask for 4 units, or
    // 400000, and this fee would pass; the output still to come raises the minimum to 800000.
    s1.fee = 799999;
    auto e = check_minimum_fee(s1, 100000).error();
    EXPECT_EQ(e.kind, CheckKind::FeeBelowMinimum);
    // The error carries both numbers: first the fee found, then the minimum it was held against.
    EXPECT_EQ(e.a, 799999u);
    EXPECT_EQ(e.b, 800000u);
}

// Each case takes a valid slate of one stage, breaks one rule and expects the exact text. A new
// stage rule needs a row here, with an edit that breaks no other rule, since just one message is
// compared.
TEST(SlateChecks, StageTableAndBody) {
    struct Case {
        const char* name;
        SlateStage stage;
        std::function<void(Slate&)> edit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"receiver at S1", SlateStage::S1, [](Slate& s) { s.receiver = testing::entry(3, 4, 0x21); },
         "receiver data is not expected at stage S1"},
        {"signed sender at S2", SlateStage::S2, [](Slate& s) { s.sender->part_sig = testing::fixed_sig(1); },
         "sender partial signature is not expected at stage S2"},
        {"no receiver at S2", SlateStage::S2, [](Slate& s) { s.receiver.reset(); },
         "receiver data is missing at stage S2"},
        {"unsigned receiver at S3", SlateStage::S3, [](Slate& s) { s.receiver->part_sig.reset(); },
         "receiver partial signature is missing at stage S3"},
        {"no excess at S3", SlateStage::S3, [](Slate& s) { s.kernel.reset(); }, "kernel excess is missing at stage S3"},
        {"excess at I2", SlateStage::I2,
         [](Slate& s) {
             // Excess and signature are both given, so the kernel itself is complete and the stage
             // is what makes it wrong.
             s.kernel = KernelExcess{testing::point_commit(5), testing::fixed_sig(5)};
         },
         "kernel excess is not expected at stage I2"},
        {"fee at I1", SlateStage::I1, [](Slate& s) { s.fee = 100; },
         "fee is set before the sender has joined at stage I1"},
        {"proof at I2", SlateStage::I2,
         [](Slate& s) {
             // The third member, the proof signature, is left empty here, so the refusal is about
             // the proof itself and not about a signature that comes too early.
             s.payment_proof = PaymentProof{testing::ed_point(1), testing::ed_point(2), {}};
         },
         "payment proof is not supported in the invoice flow"},
        {"proof signature at S1", SlateStage::S1,
         [](Slate& s) {
             // The proof signature is set this time. In the standard flow a proof may be present
             // from S1 on, but its signature comes with the receiver's answer at S2.
             s.payment_proof = PaymentProof{testing::ed_point(1), testing::ed_point(2), ProofSignature{}};
         },
         "payment proof signature is not expected at stage S1"},
        {"duplicate input", SlateStage::S2, [](Slate& s) { s.inputs.push_back(s.inputs[0]); },
         "input commitment " + testing::commit_hex(10) + " appears more than once"},
    };
    for (const auto& c : cases) {
        auto s = testing::fixture_slate(c.stage);
        // Validating the untouched slate first shows that the later failure comes from the edit
        // and not from the fixture.
        ASSERT_TRUE(validate_slate(s).has_value()) << c.name;
        c.edit(s);
        auto r = validate_slate(s);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
}

// Walks both flows through the operations: new_slate, receive and finalize for the standard one,
// new_slate, pay and finalize for the invoice one. Each operation accepts one kind of starting
// stage and returns a new slate, so the older ones stay usable for the refused calls in between.
TEST(SlateModel, StageOperations) {
    auto s1 = slate_model::new_slate({.flow = SlateFlow::Standard,
                                      .id = {},
                                      .amount = 5,
                                      .fee = 800000,
                                      .height = 1,
                                      .lock_height = 0,
                                      .offset = {},
                                      .inputs = {Input{OutputFeatures::Plain, testing::point_commit(30)}},
                                      .outputs = {},
                                      .initiator = testing::entry(1, 2, std::nullopt),
                                      .ttl_cutoff_height = std::nullopt,
                                      .payment_proof = std::nullopt});
    // The streamed text is evaluated just when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(s1.has_value()) << s1.error().message();
    EXPECT_EQ(s1->stage, SlateStage::S1);
    auto s2 =
        slate_model::receive(*s1, testing::entry(3, 4, 0x21),
                             {Output{OutputFeatures::Plain, testing::point_commit(31), testing::fixed_proof(1)}}, {});
    ASSERT_TRUE(s2.has_value()) << s2.error().message();
    // The slate has no payment proof, so there is nothing that this signature could belong to.
    EXPECT_EQ(slate_model::receive(*s1, testing::entry(3, 4, 0x21), {}, ProofSignature{}).error().message(),
              "payment proof signature is not expected at stage S2");
    // pay is the invoice counterpart of receive, so a standard slate is refused whatever the other
    // arguments hold.
    EXPECT_EQ(slate_model::pay(*s2, testing::entry(1, 2, 1), {}, {}, 0, 0, {}).error().message(),
              "pay is not allowed at stage S2");
    // The signature completes the initiator's entry, here the sender's, and the kernel is added in
    // the same step. S3 needs both.
    auto s3 = slate_model::finalize(*s2, testing::fixed_sig(9),
                                    KernelExcess{testing::point_commit(32), testing::fixed_sig(10)});
    ASSERT_TRUE(s3.has_value()) << s3.error().message();
    EXPECT_EQ(s3->stage, SlateStage::S3);
    EXPECT_EQ(slate_model::finalize(*s3, testing::fixed_sig(9), s3->kernel.value()).error().message(),
              "finalize is not allowed at stage S3");
    EXPECT_EQ(slate_model::receive(*s3, testing::entry(3, 4, 1), {}, {}).error().message(),
              "receive is not allowed at stage S3");
    // A failed step leaves the given slate unchanged.
    const auto before = *s1;
    // The receiver's entry comes without a partial signature, which S2 requires.
    EXPECT_FALSE(slate_model::receive(*s1, testing::entry(3, 4, std::nullopt), {}, {}).has_value());
    EXPECT_EQ(*s1, before);

    // An invoice starts with the receiver's output and no inputs. The fee stays 0 because a fee
    // before the sender has joined is refused at I1.
    auto i1 = slate_model::new_slate(
        {.flow = SlateFlow::Invoice,
         .id = {},
         .amount = 5,
         .fee = 0,
         .height = 0,
         .lock_height = 0,
         .offset = {},
         .inputs = {},
         .outputs = {Output{OutputFeatures::Plain, testing::point_commit(33), testing::fixed_proof(2)}},
         .initiator = testing::entry(5, 6, std::nullopt),
         .ttl_cutoff_height = {},
         .payment_proof = {}});
    ASSERT_TRUE(i1.has_value());
    auto i2 = slate_model::pay(*i1, testing::entry(7, 8, 0x31),
                               {Input{OutputFeatures::Plain, testing::point_commit(34)}}, {}, 500000, 9, 100);
    ASSERT_TRUE(i2.has_value()) << i2.error().message();
    // The cutoff height was unset in the first invoice slate; the last argument of pay supplies
    // it.
    EXPECT_EQ(i2->ttl_cutoff_height, std::optional<Height>(100));
    auto i3 = slate_model::finalize(*i2, testing::fixed_sig(11),
                                    KernelExcess{testing::point_commit(35), testing::fixed_sig(12)});
    ASSERT_TRUE(i3.has_value()) << i3.error().message();
    // The receiver started this flow, so the signature given to finalize lands in the receiver's
    // entry. The sender had already signed in pay.
    EXPECT_TRUE(i3->receiver->part_sig.has_value());
}

// There are two ways to meet the 256-byte limit: cut_message shortens the text, while
// participant_message refuses a longer one and leaves it as it is.
TEST(SlateModel, Messages) {
    const std::string ascii(300, 'a');
    EXPECT_EQ(cut_message(ascii).size(), 256u);
    std::string multi(255, 'a');
    multi += "\xe2\x82\xac\xe2\x82\xac";  // byte 257 falls inside a character
    // The text is 255 + 3 + 3 = 261 bytes long. A cut at 256 would keep one byte of a three-byte
    // character, so the cut moves back to 255 and the result stays valid UTF-8.
    EXPECT_EQ(cut_message(multi), std::string(255, 'a'));
    EXPECT_EQ(cut_message("short"), "short");
    EXPECT_EQ(participant_message(std::string(257, 'x'), testing::fixed_sig(1)).error().message(),
              "participant message of 257 bytes exceeds 256 bytes");
    EXPECT_TRUE(participant_message(std::string(256, 'x'), testing::fixed_sig(1)).has_value());
}

TEST(SlateFields, IdsAndProofAddresses) {
    // Upper-case digits are accepted on reading, while slate_id_text writes lower case, so text
    // and id do not always round-trip letter for letter.
    const auto id = parse_slate_id("0F1E2D3C-4b5a-6978-8796-a5b4c3d2e1f0");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(slate_id_text(*id), "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    // In order: one digit short, an underscore in place of a hyphen, a last digit that is not hex,
    // and surrounding braces.
    for (const char* bad : {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", "0f1e2d3c_4b5a-6978-8796-a5b4c3d2e1f0",
                            "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg", "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"})
        EXPECT_FALSE(parse_slate_id(bad).has_value()) << bad;

    for (int k = 1; k <= 4; ++k) EXPECT_TRUE(parse_proof_address(testing::ed_point(k)).has_value()) << k;
    // An ed25519 address is the y coordinate in little-endian order, with the sign of x in the top
    // bit of the last byte. This one is y = 1, the neutral point.
    ProofAddress neutral{};
    neutral[0] = 1;
    EXPECT_EQ(parse_proof_address(neutral).error(), ProofAddressError::SmallOrder);
    ProofAddress order2{};  // y = -1
    // With p = 2^255 - 19, the value p - 1 in little-endian order is 0xec, thirty bytes of 0xff
    // and then 0x7f. The point has order 2.
    order2.fill(0xff);
    order2[0] = 0xec;
    order2[31] = 0x7f;
    EXPECT_EQ(parse_proof_address(order2).error(), ProofAddressError::SmallOrder);
    ProofAddress y_two{};
    y_two[0] = 2;  // y = 2 has no x on the curve
    EXPECT_EQ(parse_proof_address(y_two).error(), ProofAddressError::NotAPoint);
    // These bytes encode 2^255 - 1, which is above p. Such a y is refused and not reduced modulo
    // p.
    ProofAddress too_big;
    too_big.fill(0xff);
    too_big[31] = 0x7f;  // y >= p
    EXPECT_EQ(parse_proof_address(too_big).error(), ProofAddressError::NotAPoint);
}

/// A participant entry whose message is signed by its own excess key k.
ParticipantEntry signed_entry(std::uint8_t k, const std::string& text) {
    std::array<std::uint8_t, 32> kb{}, nb{};
    // The keys are big-endian numbers, so the last byte alone sets the secret to k. It must be at
    // least 1, since zero is not a valid secret key.
    kb[31] = k;
    // The nonce differs from the key: for k = 3 it is 103. At k = 156 the cast would wrap it to 0,
    // which is no valid secret either.
    nb[31] = static_cast<std::uint8_t>(k + 100);
    const auto key = *crypto::SecretKey::from_bytes(kb);
    const auto nonce = *crypto::SecretKey::from_bytes(nb);
    // The signature covers the hash of the raw text bytes, so any later change to the text makes
    // the check fail.
    const auto hash =
        crypto::blake2b_256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    auto sig = crypto::sign_single(hash, key, nonce, *crypto::public_key_of(nonce));
    EXPECT_TRUE(sig.has_value());
    return ParticipantEntry{*crypto::public_key_of(key), *crypto::public_key_of(nonce), std::nullopt,
                            ParticipantMessage{text, *sig}};
}

// Forbidden characters and broken UTF-8 are dropped first and the rest is cut to 256 bytes
// afterwards. In the other order, ten control characters followed by 256 letters would keep just
// 246 letters.
TEST(ParticipantMessages, CleaningDropsControlsBidiAndInvisibleCharacters) {
    struct Case {
        const char* what;
        std::string in, out;
    };
    // Some literals are split because a hex escape takes in each hex digit that follows it, so a
    // letter from a to f right after one would change the byte. The text with a zero byte is given
    // its length, 8, or it would end at that byte. In the override case a display could show the
    // name as "invoiceexe.jpg".
    const std::vector<Case> cases = {
        {"plain text with spaces", "pay me \xc2\xa0now", "pay me \xc2\xa0now"},
        {"right-to-left override hiding an extension", "invoice\xe2\x80\xaegpj.exe", "invoicegpj.exe"},
        {"isolates, marks and the arabic letter mark",
         "\xe2\x81\xa6"
         "a\xe2\x81\xa9\xe2\x80\x8e\xd8\x9c"
         "b",
         "ab"},
        {"zero-width characters and the byte order mark",
         "a\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d\xe2\x81\xa0\xef\xbb\xbf"
         "b",
         "ab"},
        {"controls, C1 controls and line separators",
         std::string("a\0b\tc\nd\x7f", 8) + "\xc2\x9f\xe2\x80\xa8\xe2\x80\xa9"
                                            "e",
         "abcde"},
        {"bytes that are not UTF-8",
         "a\xff\xc3"
         "b\xed\xa0\x80"
         "c",
         "abc"},
        {"only invisible characters", "\xe2\x80\x8b\xe2\x80\x8b\xe2\x80\x8b", ""},
        {"300 letters", std::string(300, 'x'), std::string(256, 'x')},
        {"the 256th byte inside a character", std::string(255, 'a') + "\xe2\x82\xac", std::string(255, 'a')},
        {"a long text shortened by dropped characters first", std::string(10, '\x01') + std::string(256, 'y'),
         std::string(256, 'y')},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_message(c.in), c.out) << c.what;
    // The no-break space counts as ordinary text here, unlike the zero-width characters in the
    // next check.
    for (char32_t allowed : {U' ', U'\u00a0', U'\u00e9', U'\u4e2d'}) EXPECT_FALSE(is_forbidden_char(allowed));
    for (char32_t refused : {U'\u009f', U'\u200d', U'\ufeff', U'\u202e', U'\u2066', U'\u061c'})
        EXPECT_TRUE(is_forbidden_char(refused));
}

// In this slate the sender's message is tried before the receiver's. A message that fails its
// signature is passed over and does not end the search.
TEST(ParticipantMessages, FirstVerifiedMessageSkipsForgedOnesAndCleans) {
    Slate s = testing::fixture_slate(SlateStage::S2);
    s.sender = signed_entry(3, "from the sender");
    // The text is signed with the override character in it, so the signature has to be checked on
    // the raw text and the cleaning done afterwards.
    s.receiver = signed_entry(4, "thanks\xe2\x80\xae!");
    EXPECT_EQ(first_verified_message(s), std::optional<std::string>("from the sender"));
    ASSERT_TRUE(message_signature(*s.sender).has_value());

    // A sender message whose signature is another text's: the receiver's is shown, cleaned.
    s.sender->message->text = "forged";
    EXPECT_FALSE(message_signature(*s.sender).has_value());
    EXPECT_EQ(first_verified_message(s), std::optional<std::string>("thanks!"));
    // A random signature on the receiver too: nothing is shown.
    s.receiver->message->signature = testing::fixed_sig(9);
    EXPECT_EQ(first_verified_message(s), std::nullopt);
    // No message at all passes the check and shows nothing.
    s.sender->message.reset();
    s.receiver->message.reset();
    // Success here means that no message failed the check, not that there is one. A caller that
    // wants text to show must also look whether a message exists.
    EXPECT_TRUE(message_signature(*s.sender).has_value());
    EXPECT_EQ(first_verified_message(s), std::nullopt);
}

}  // namespace
}  // namespace korvo::transport
