/*
 * Supplies the same slates on every run, so that tests can compare written texts byte for byte.
 * Small numbers select points from fixed tables, and the helpers turn them into keys, commitments,
 * signatures and proofs. base_slate sets the fields shared by all stages, fixture_slate adds what
 * each party has contributed by the given stage, and fixture_slate_v3 puts the version 3 fields on
 * top. Changing a constant or a table entry changes the golden texts built from it. The file
 * helpers at the end find and read the checked-in test data.
 */
#pragma once
// Deterministic slates for every stage, built from fixed curve points so the
// written texts never change.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "korvo/crypto/curve.hpp"
#include "korvo/transport/slate.hpp"

namespace korvo::transport::testing {

// k*G for k = 1..40: x coordinate and parity of y
inline constexpr const char* kPointX[] = {
    "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
    "c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5",
    "f9308a019258c31049344f85f89d5229b531c845836f99b08601f113bce036f9",
    "e493dbf1c10d80f3581e4904930b1404cc6c13900ee0758474fa94abe8c4cd13",
    "2f8bde4d1a07209355b4a7250a5c5128e88b84bddc619ab7cba8d569b240efe4",
    "fff97bd5755eeea420453a14355235d382f6472f8568a18b2f057a1460297556",
    "5cbdf0646e5db4eaa398f365f2ea7a0e3d419b7e0330e39ce92bddedcac4f9bc",
    "2f01e5e15cca351daff3843fb70f3c2f0a1bdd05e5af888a67784ef3e10a2a01",
    "acd484e2f0c7f65309ad178a9f559abde09796974c57e714c35f110dfc27ccbe",
    "a0434d9e47f3c86235477c7b1ae6ae5d3442d49b1943c2b752a68e2a47e247c7",
    "774ae7f858a9411e5ef4246b70c65aac5649980be5c17891bbec17895da008cb",
    "d01115d548e7561b15c38f004d734633687cf4419620095bc5b0f47070afe85a",
    "f28773c2d975288bc7d1d205c3748651b075fbc6610e58cddeeddf8f19405aa8",
    "499fdf9e895e719cfd64e67f07d38e3226aa7b63678949e6e49b241a60e823e4",
    "d7924d4f7d43ea965a465ae3095ff41131e5946f3c85f79e44adbcf8e27e080e",
    "e60fce93b59e9ec53011aabc21c23e97b2a31369b87a5ae9c44ee89e2a6dec0a",
    "defdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34",
    "5601570cb47f238d2b0286db4a990fa0f3ba28d1a319f5e7cf55c2a2444da7cc",
    "2b4ea0a797a443d293ef5cff444f4979f06acfebd7e86d277475656138385b6c",
    "4ce119c96e2fa357200b559b2f7dd5a5f02d5290aff74b03f3e471b273211c97",
    "352bbf4a4cdd12564f93fa332ce333301d9ad40271f8107181340aef25be59d5",
    "421f5fc9a21065445c96fdb91c0c1e2f2431741c72713b4b99ddcb316f31e9fc",
    "2fa2104d6b38d11b0230010559879124e42ab8dfeff5ff29dc9cdadd4ecacc3f",
    "fe72c435413d33d48ac09c9161ba8b09683215439d62b7940502bda8b202e6ce",
    "9248279b09b4d68dab21a9b066edda83263c3d84e09572e269ca0cd7f5453714",
    "6687cdb5b650d558f40cbdefc8e40997c03fe1b2abb840885e5cad81710c4c8a",
    "daed4f2be3a8bf278e70132fb0beb7522f570e144bf615c07e996d443dee8729",
    "55eb67d7b7238a70a7fa6f64d5dc3c826b31536da6eb344dc39a66f904f97968",
    "c44d12c7065d812e8acf28d7cbb19f9011ecd9e9fdf281b0e6a3b5e87d22e7db",
    "6d2b085e9e382ed10b69fc311a03f8641ccfff21574de0927513a49d9a688a00",
    "6a245bf6dc698504c89a20cfded60853152b695336c28063b61c65cbd269e6b4",
    "d30199d74fb5a22d47b6e054e2f378cedacffcb89904a61d75d0dbd407143e65",
    "1697ffa6fd9de627c077e3d2fe541084ce13300b0bec1146f95ae57f0d0bd6a5",
    "1be68a5a028f2601d0e80d468c344ba331d611b96c358b6032e8b4da0547fc11",
    "605bdb019981718b986d0f07e834cb0d9deb8360ffb7f61df982345ef27a7479",
    "e0392cfa338aaf2f0b56c563e3e5e67a5d5fefe3388f85d90c899da20f0198f9",
    "62d14dab4150bf497402fdc45a215e10dcb01c354959b10cfe31c7e9d87ff33d",
    "b699a30e6e184cdfa88ac16c7d80bffd38e2e1fc705821ea69cd5fdf1691fff7",
    "80c60ad0040f27dade5b4b06c408e56b2c50e9f56b9b8b425e555c2f86308b6f",
    "91de2f6bb67b11139f0e21203041bf080eacf59a33d99cd9f1929141bb0b4d0b",
};
// Runs parallel to kPointX: entry k - 1 belongs to k*G. For k = 6 the entry is true, so the key
// text starts with 03, while k = 1 is false and gives 02. Both tables must keep the same length
// and order.
inline constexpr bool kPointOdd[] = {false, false, false, false, false, true,  false, false, true,  true,
                                     true,  true,  true,  true,  false, true,  true,  false, false, false,
                                     false, true,  true,  true,  false, false, true,  false, false, true,
                                     false, true,  false, true,  true,  false, true,  false, false, true};
// Ed25519 points k*B for k = 1..4
inline constexpr const char* kEdPoint[] = {
    "5866666666666666666666666666666666666666666666666666666666666666",
    "c9a3f86aae465f0e56513864510f3997561fa2c9e85ea21dc2292309f3cd6022",
    "d4b4f5784868c3020403246717ec169ff79e26608ea126a1ab69ee77d1b16712",
    "2f1132ca61ab38dff00f2fea3228f24c6c71d58085b80e47e19515cb27e8d047",
};

/// Public key k*G (k = 1..40).
inline crypto::PublicKey point_key(int k) {
    // A compressed key is one prefix byte, 02 for even y and 03 for odd y, followed by the 32-byte
    // x coordinate. The index is not checked, so k has to stay within 1 to 40.
    auto r = crypto::public_key_from_hex(std::string(kPointOdd[k - 1] ? "03" : "02") + kPointX[k - 1]);
    EXPECT_TRUE(r.has_value()) << "fixture key " << k;
    return *r;
}

/// A commitment whose point is k*G (k = 1..40).
inline crypto::Commitment point_commit(int k) {
    // Uses the same x coordinate and the same table as the key, but with the prefixes 08 and 09.
    // For k = 10 the entry is true and the text starts with 09.
    auto r = crypto::commitment_from_hex(std::string(kPointOdd[k - 1] ? "09" : "08") + kPointX[k - 1]);
    EXPECT_TRUE(r.has_value()) << "fixture commitment " << k;
    return *r;
}

// Gives the very text that point_commit parses, so a test can look for a commitment in written
// output without formatting it through the code under test. key_hex does the same for point_key.
inline std::string commit_hex(int k) { return std::string(kPointOdd[k - 1] ? "09" : "08") + kPointX[k - 1]; }
inline std::string key_hex(int k) { return std::string(kPointOdd[k - 1] ? "03" : "02") + kPointX[k - 1]; }

/// A compact signature whose two halves are small scalars.
inline crypto::Signature fixed_sig(std::uint8_t k) {
    // The first 32 bytes are filled with k and the last 32 with k + 1, then the leading byte of
    // each half is overwritten with 01 and 02. For k = 0x21 this gives 01 21 21 ... and 02 22 22
    // ..., so different k give signatures that are easy to tell apart.
    std::array<std::uint8_t, 64> b{};
    for (std::size_t i = 0; i < 64; ++i) b[i] = static_cast<std::uint8_t>(i < 32 ? k : k + 1);
    b[0] = 0x01;
    b[32] = 0x02;
    auto r = crypto::signature_from_compact(b);
    EXPECT_TRUE(r.has_value());
    return *r;
}

// The bytes count up from k and wrap after 255. With k = 0x11 and the default length they run from
// 0x11 to 0x40. The content only has to be distinct and repeatable; it is not a proof that would
// verify.
inline crypto::RangeProof fixed_proof(std::uint8_t k, std::size_t len = 48) {
    std::vector<std::uint8_t> b(len);
    for (std::size_t i = 0; i < len; ++i) b[i] = static_cast<std::uint8_t>(k + i);
    return *crypto::range_proof_from_bytes(b);
}

inline ProofAddress ed_point(int k) {
    ProofAddress a{};
    const std::string hex = kEdPoint[k - 1];
    // Takes two hex digits per byte, in the order of the text: point 1 becomes 0x58 followed by
    // thirty-one times 0x66. k must be 1 to 4, the size of the table.
    for (std::size_t i = 0; i < 32; ++i) a[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return a;
}

// key and nonce are point numbers for point_key, not key material. Without sig the entry stands
// for a party that has not signed yet. A message always gets the same signature, made from 0x40,
// whoever sends it.
inline ParticipantEntry entry(int key, int nonce, std::optional<std::uint8_t> sig,
                              std::optional<std::string> msg = {}) {
    ParticipantEntry e{point_key(key), point_key(nonce), std::nullopt, std::nullopt};
    if (sig) e.part_sig = fixed_sig(*sig);
    if (msg) e.message = ParticipantMessage{*msg, fixed_sig(0x40)};
    return e;
}

inline Slate base_slate(SlateStage stage) {
    Slate s;
    s.id = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
    s.stage = stage;
    // Gives the bytes 0xa0 to 0xbf in ascending order, so a reversed or shifted offset shows up in
    // the written text.
    for (std::size_t i = 0; i < 32; ++i) s.offset[i] = static_cast<std::uint8_t>(0xa0 + i);
    s.amount = 2'500'000'000;
    s.height = 1024;
    return s;
}

/// The standard flow: sender starts (S1), receiver answers (S2), sender finalizes (S3).
inline Slate fixture_slate(SlateStage stage) {
    // The two flows mirror each other: in the standard flow the sender's entry comes first, in the
    // invoice flow the receiver's. The later blocks add to the earlier ones, so S3 contains all of
    // S2, and S2 all of S1.
    const bool invoice = is_invoice(stage);
    Slate s = base_slate(stage);
    if (!invoice) {
        s.fee = 800000;
        s.inputs = {Input{OutputFeatures::Coinbase, point_commit(10)}};
        s.outputs = {Output{OutputFeatures::Plain, point_commit(11), fixed_proof(0x11)}};
        // The message holds quotes, a line break and two-byte UTF-8 characters, so the golden
        // texts also pin down how strings are escaped.
        s.sender = entry(1, 2, std::nullopt, std::string("for the \"blue\" bike\n\xc3\xa9t\xc3\xa9"));
        if (stage != SlateStage::S1) {
            // The receiver's output is appended after the sender's. The order matters, because the
            // written text is compared exactly.
            s.outputs.push_back(Output{OutputFeatures::Plain, point_commit(12), fixed_proof(0x12)});
            s.receiver = entry(3, 4, 0x21);
        }
        if (stage == SlateStage::S3) {
            // The sender's entry exists since S1 but is signed only now, when the receiver's part
            // is known. The kernel appears in the same step, so a slate with a kernel has both
            // partial signatures.
            s.sender->part_sig = fixed_sig(0x22);
            s.kernel = KernelExcess{point_commit(13), fixed_sig(0x23)};
        }
    } else {
        // A lock height is set only in the invoice flow, so the fixtures cover slates with and
        // without one.
        s.lock_height = 1200;
        s.outputs = {Output{OutputFeatures::Plain, point_commit(20), fixed_proof(0x20)}};
        s.receiver = entry(5, 6, std::nullopt, std::string("invoice 7"));
        // The fee and the input arrive with the paying side. An I1 slate therefore has neither,
        // only the receiver's output and entry.
        if (stage != SlateStage::I1) {
            s.fee = 800000;
            s.inputs = {Input{OutputFeatures::Plain, point_commit(21)}};
            s.outputs.push_back(Output{OutputFeatures::Plain, point_commit(22), fixed_proof(0x22)});
            s.sender = entry(7, 8, 0x31);
        }
        if (stage == SlateStage::I3) {
            s.receiver->part_sig = fixed_sig(0x32);
            s.kernel = KernelExcess{point_commit(23), fixed_sig(0x33)};
        }
    }
    return s;
}

/// The version-3 extras: a cutoff height, and a payment proof in the standard flow.
inline Slate fixture_slate_v3(SlateStage stage) {
    Slate s = fixture_slate(stage);
    // Lies above the slate's height of 1024, so the cutoff has not passed at that height.
    s.ttl_cutoff_height = 1440;
    if (!is_invoice(stage)) {
        // Both addresses are known from the first stage, but the receiver's signature is added
        // only once the receiver has answered. S1 thus covers a proof without a signature, S2 and
        // S3 one with it.
        s.payment_proof = PaymentProof{ed_point(1), ed_point(2), std::nullopt};
        if (stage != SlateStage::S1) {
            ProofSignature sig{};
            // Counts down from 0xf0 to 0xb1, unlike the ascending fixtures, so these bytes cannot
            // be mistaken for an offset or a range proof.
            for (std::size_t i = 0; i < 64; ++i) sig[i] = static_cast<std::uint8_t>(0xf0 - i);
            s.payment_proof->receiver_signature = sig;
        }
    }
    return s;
}

// The golden tests are instantiated from this list. A stage that is not listed here gets no golden
// check.
inline constexpr SlateStage kAllStages[] = {SlateStage::S1, SlateStage::S2, SlateStage::S3,
                                            SlateStage::I1, SlateStage::I2, SlateStage::I3};

// The folder comes from a macro that has to be defined when the tests are compiled, so the data is
// found whatever the working directory is.
inline std::string data_path(const std::string& name) { return std::string(KORVO_TEST_DATA_DIR) + "/" + name; }

// Binary mode keeps line ends as they are in the file. A missing file yields an empty string, so a
// comparison with written text fails there with a readable difference.
inline std::string read_data(const std::string& name) {
    std::ifstream in(data_path(name), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace korvo::transport::testing
