// The animated-QR building blocks against the test vectors published with
// the two encodings they follow: Bytewords (with its CRC-32) and the
// fountain-coded multipart uniform resource (its seeded generator, fragment
// choice and part records, read from published "ur:bytes" parts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/transport/ur.hpp"

namespace korvo::transport {
namespace {

// Copies the characters themselves as bytes, with no terminating zero, so the checksums and seeds
// below cover just the visible text.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Takes two digits at a time, so "f5d7" becomes the bytes 0xf5 and 0xd7. An unpaired last digit is
// ignored, and a pair that does not start with a number makes std::stoi throw, which fails the
// test.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Hands out a new generator at its starting state each time, so a test that needs the sequence
// from its first draw must call this again.
ur::Xoshiro256 seeded(std::string_view seed) { return ur::Xoshiro256(bytes_of(seed)); }

/// The published vectors' message: `len` bytes drawn from the generator seeded with "Wolf".
std::vector<std::uint8_t> wolf_message(std::size_t len) {
    // Seeding afresh on each call makes a shorter message a prefix of a longer one: the 10 bytes
    // checked below also start the 50-, 256- and 1,024-byte messages.
    auto rng = seeded("Wolf");
    std::vector<std::uint8_t> out(len);
    // Both bounds are inclusive, so the cast to a byte loses nothing. One draw is made per byte,
    // in order.
    for (auto& b : out) b = static_cast<std::uint8_t>(rng.next_int(0, 255));
    return out;
}

/// A CBOR byte string around the message (major type 2), as the "bytes" resource carries it.
std::vector<std::uint8_t> cbor_bytes(const std::vector<std::uint8_t>& m) {
    std::vector<std::uint8_t> out;
    // The head grows with the length: 10 bytes give 0x4a, 50 give 0x58 0x32, and 256 give 0x59
    // 0x01 0x00, high byte first. The two length bytes of the last form reach up to 65,535.
    if (m.size() < 24)
        out.push_back(static_cast<std::uint8_t>(0x40 | m.size()));
    else if (m.size() < 256)
        out = {0x58, static_cast<std::uint8_t>(m.size())};
    else
        out = {0x59, static_cast<std::uint8_t>(m.size() >> 8), static_cast<std::uint8_t>(m.size() & 0xff)};
    out.insert(out.end(), m.begin(), m.end());
    return out;
}

TEST(UrPublishedVectors, Crc32) {
    EXPECT_EQ(ur::crc32(bytes_of("Hello, world!")), 0xebe6c6e6u);
    EXPECT_EQ(ur::crc32(bytes_of("Wolf")), 0x598c84dcu);
}

TEST(UrPublishedVectors, MinimalBytewords) {
    struct Case {
        std::vector<std::uint8_t> data;
        std::string words;
    };
    // Each byte becomes two letters and four checksum bytes follow the data. The five bytes of the
    // first case therefore give 10 letters plus 8, 18 in all, with "ae" for 0 and "zm" for 255.
    const std::vector<Case> cases = {
        {{0, 1, 2, 128, 255}, "aeadaolazmjendeoti"},
        {from_hex(
             "f5d714c6f1eb453bd1cda512969e7487e5d4139f1125eff0fd0b6dbf25f22678df299cbdf2fe93cc42a3d8afbf48a936203c"
             "90e6d289b8c52171580e9d1fb12e0173cd45e19641eb3a9041f0854571f73f35f2a5a0901a0d4fed85475245fea58a295518"),
         "yktsbbswwnwmfefrttsnonbgmtnnjyltvwtybwnebydawswtzcbdjnrsdawzdsksurdtnsrywzzemusffwottppersfdptencxfnmhvatdldr"
         "o"
         "skcljshdbantctpadmadjksnfevymtfpwmftmhfpwtlpfejsylfhecwzonnbmhcybtgwwelpflgmfezeonledtgocsfzhycypf"},
    };
    // Both directions are checked against the fixed text, not just against each other, so an
    // encoder and a decoder sharing the same mistake would still fail. A refused decode also
    // compares unequal to the data.
    for (const auto& c : cases) {
        EXPECT_EQ(ur::bytewords_minimal(c.data), c.words);
        EXPECT_EQ(ur::bytewords_minimal_decode(c.words), c.data);
    }
    // A wrong checksum and a text too short to hold one are refused.
    EXPECT_FALSE(ur::bytewords_minimal_decode("aeadaolazmjendeowf").has_value());
    // Two letters hold a single byte, fewer than the four the checksum needs.
    EXPECT_FALSE(ur::bytewords_minimal_decode("wf").has_value());
    // An empty text must come back as a refusal, not as an empty message.
    EXPECT_FALSE(ur::bytewords_minimal_decode("").has_value());
}

TEST(UrPublishedVectors, SeededGenerator) {
    const std::vector<std::uint64_t> mod100 = {
        42, 81, 85, 8,  82, 84, 76, 73, 70, 88, 2,  74, 40, 48, 77, 54, 88, 7,  5,  88, 37, 25, 82, 13, 69,
        59, 30, 39, 11, 82, 19, 99, 45, 87, 30, 15, 32, 22, 89, 44, 92, 77, 29, 78, 4,  92, 44, 68, 92, 69,
        1,  42, 89, 50, 37, 84, 63, 34, 32, 3,  17, 62, 40, 98, 82, 89, 24, 43, 85, 39, 15, 3,  99, 29, 20,
        42, 27, 10, 85, 66, 50, 35, 69, 70, 70, 74, 30, 13, 72, 54, 11, 5,  70, 55, 91, 52, 10, 43, 43, 52};
    auto a = seeded("Wolf");
    // The draws depend on the state left by the ones before, so the loop stops at the first
    // mismatch; later differences would add nothing.
    for (std::size_t i = 0; i < mod100.size(); ++i) ASSERT_EQ(a.next() % 100, mod100[i]) << "draw " << i;

    const std::vector<std::uint64_t> one_to_ten = {
        6,  5, 8, 4,  10, 5, 7, 10, 4,  9, 10, 9, 7, 7, 1,  1, 2, 9, 9, 2, 6, 4, 5,  7, 8, 5, 4, 2, 3, 8, 7, 4, 5, 1,
        10, 9, 3, 10, 2,  6, 8, 5,  7,  9, 3,  1, 5, 2, 7,  1, 4, 4, 4, 4, 9, 4, 5,  5, 6, 9, 5, 1, 2, 8, 3, 3, 2, 8,
        4,  3, 2, 1,  10, 8, 9, 3,  10, 8, 5,  5, 6, 7, 10, 5, 8, 9, 4, 6, 4, 2, 10, 2, 1, 7, 9, 6, 7, 4, 2, 5};
    // A second generator is needed because the first has already advanced, while this table also
    // counts from the first draw. The table holds both 1 and 10, which pins the range as inclusive
    // at both ends.
    auto b = seeded("Wolf");
    for (std::size_t i = 0; i < one_to_ten.size(); ++i) ASSERT_EQ(b.next_int(1, 10), one_to_ten[i]) << "draw " << i;

    // Ties the message helper itself to known bytes, since the fragment and part tests build their
    // input with it.
    EXPECT_EQ(wolf_message(10), from_hex("916ec65cf77cadf55cd7"));
}

TEST(UrPublishedVectors, FragmentChoice) {
    // A 1,024-byte message in 11 fragments: the parts after the eleventh mix
    // the fragments the published table lists.
    const auto message = wolf_message(1024);
    // The checksum is taken over the bare message here, without a CBOR head. It feeds the fragment
    // choice, so a different message would give different mixes.
    const auto checksum = ur::crc32(message);
    const std::vector<std::vector<std::size_t>> expected = {{0},
                                                            {1},
                                                            {2},
                                                            {3},
                                                            {4},
                                                            {5},
                                                            {6},
                                                            {7},
                                                            {8},
                                                            {9},
                                                            {10},
                                                            {9},
                                                            {2, 5, 6, 8, 9, 10},
                                                            {8},
                                                            {1, 5},
                                                            {1},
                                                            {0, 2, 4, 5, 8, 10},
                                                            {5},
                                                            {2},
                                                            {2},
                                                            {0, 1, 3, 4, 5, 7, 9, 10},
                                                            {0, 1, 2, 3, 5, 6, 8, 9, 10},
                                                            {0, 2, 4, 5, 7, 8, 9, 10},
                                                            {3, 5},
                                                            {4},
                                                            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                                            {0, 1, 3, 4, 5, 6, 7, 9, 10},
                                                            {6},
                                                            {5, 6},
                                                            {7}};
    // Part numbers start at 1 and table rows at 0: part 12 is row 11, fragment 9 alone, and part
    // 13 mixes six fragments. The comparison is order-sensitive, so the indexes must come back
    // ascending.
    for (std::uint32_t seq = 1; seq <= expected.size(); ++seq)
        EXPECT_EQ(ur::choose_fragments(seq, 11, checksum), expected[seq - 1]) << "part " << seq;
}

TEST(UrPublishedVectors, PublishedMultipartPartsReadAsTheirFragments) {
    // The first twenty parts of the 256-byte message (as a CBOR byte string)
    // at a maximum fragment of 30 bytes: nine fragments of 29 bytes.
    const std::vector<std::string> parts = {
        "1-9/lpadascfadaxcywenbpljkhdcahkadaemejtswhhylkepmykhhtsytsnoyoyaxaedsuttydmmhhpktpmsrjtdkgslpgh",
        "2-9/lpaoascfadaxcywenbpljkhdcagwdpfnsboxgwlbaawzuefywkdplrsrjynbvygabwjldapfcsgmghhkhstlrdcxaefz",
        "3-9/lpaxascfadaxcywenbpljkhdcahelbknlkuejnbadmssfhfrdpsbiegecpasvssovlgeykssjykklronvsjksopdzmol",
        "4-9/lpaaascfadaxcywenbpljkhdcasotkhemthydawydtaxneurlkosgwcekonertkbrlwmplssjtammdplolsbrdzcrtas",
        "5-9/lpahascfadaxcywenbpljkhdcatbbdfmssrkzmcwnezelennjpfzbgmuktrhtejscktelgfpdlrkfyfwdajldejokbwf",
        "6-9/lpamascfadaxcywenbpljkhdcackjlhkhybssklbwefectpfnbbectrljectpavyrolkzczcpkmwidmwoxkilghdsowp",
        "7-9/lpatascfadaxcywenbpljkhdcavszmwnjkwtclrtvaynhpahrtoxmwvwatmedibkaegdosftvandiodagdhthtrlnnhy",
        "8-9/lpayascfadaxcywenbpljkhdcadmsponkkbbhgsoltjntegepmttmoonftnbuoiyrehfrtsabzsttorodklubbuyaetk",
        "9-9/lpasascfadaxcywenbpljkhdcajskecpmdckihdyhphfotjojtfmlnwmadspaxrkytbztpbauotbgtgtaeaevtgavtny",
        "10-9/lpbkascfadaxcywenbpljkhdcahkadaemejtswhhylkepmykhhtsytsnoyoyaxaedsuttydmmhhpktpmsrjtwdkiplzs",
        "11-9/lpbdascfadaxcywenbpljkhdcahelbknlkuejnbadmssfhfrdpsbiegecpasvssovlgeykssjykklronvsjkvetiiapk",
        "12-9/lpbnascfadaxcywenbpljkhdcarllaluzmdmgstospeyiefmwejlwtpedamktksrvlcygmzemovovllarodtmtbnptrs",
        "13-9/lpbtascfadaxcywenbpljkhdcamtkgtpknghchchyketwsvwgwfdhpgmgtylctotzopdrpayoschcmhplffziachrfgd",
        "14-9/lpbaascfadaxcywenbpljkhdcapazewnvonnvdnsbyleynwtnsjkjndeoldydkbkdslgjkbbkortbelomueekgvstegt",
        "15-9/lpbsascfadaxcywenbpljkhdcaynmhpddpzmversbdqdfyrehnqzlugmjzmnmtwmrouohtstgsbsahpawkditkckynwt",
        "16-9/lpbeascfadaxcywenbpljkhdcawygekobamwtlihsnpalnsghenskkiynthdzotsimtojetprsttmukirlrsbtamjtpd",
        "17-9/lpbyascfadaxcywenbpljkhdcamklgftaxykpewyrtqzhydntpnytyisincxmhtbceaykolduortotiaiaiafhiaoyce",
        "18-9/lpbgascfadaxcywenbpljkhdcahkadaemejtswhhylkepmykhhtsytsnoyoyaxaedsuttydmmhhpktpmsrjtntwkbkwy",
        "19-9/lpbwascfadaxcywenbpljkhdcadekicpaajootjzpsdrbalpeywllbdsnbinaerkurspbncxgslgftvtsrjtksplcpeo",
        "20-9/lpbbascfadaxcywenbpljkhdcayapmrleeleaxpasfrtrdkncffwjyjzgyetdmlewtkpktgllepfrltataztksmhkbot",
    };
    const auto message = cbor_bytes(wolf_message(256));
    // 256 message bytes plus a three-byte head. The fragment arithmetic below rests on this size,
    // so the test stops if it differs.
    ASSERT_EQ(message.size(), 259u);
    // Eight fragments would need 33 bytes each, above the maximum of 30; nine need 259 / 9,
    // rounded up to 29.
    const std::size_t frag = 29;
    auto fragment = [&](std::size_t i) {
        // Nine fragments span 261 bytes, two more than the message. Fragment 8 starts at offset
        // 232 and finds only 27 bytes, so its last two stay zero; all fragments need equal length
        // to be mixed.
        std::vector<std::uint8_t> f(frag, 0);
        for (std::size_t k = 0; k < frag && i * frag + k < message.size(); ++k) f[k] = message[i * frag + k];
        return f;
    };
    for (std::size_t n = 0; n < parts.size(); ++n) {
        const auto slash = parts[n].find('/');
        auto part = codecs::ur_read_sequence(std::string_view(parts[n]).substr(0, slash),
                                             std::string_view(parts[n]).substr(slash + 1));
        // The checks below dereference the part, so an unreadable one must end the test here.
        ASSERT_TRUE(part.has_value()) << parts[n];
        EXPECT_EQ(part->seq_num, n + 1);
        EXPECT_EQ(part->seq_len, 9u);
        // The length is that of the unpadded message, 259 and not 261, and the checksum covers the
        // whole message, so both are the same in all twenty parts.
        EXPECT_EQ(part->message_len, message.size());
        EXPECT_EQ(part->checksum, ur::crc32(message));
        // Each part's data is the XOR of the fragments this side would choose for it.
        std::vector<std::uint8_t> mixed(frag, 0);
        // Parts 1 to 9 carry one fragment each. Later ones may repeat one: part 10 has the same
        // data letters as part 1, fragment 0 alone, and differs in its number and closing
        // checksum.
        for (auto i : ur::choose_fragments(part->seq_num, 9, part->checksum)) {
            const auto f = fragment(i);
            // Starting from zeros, the first XOR copies its fragment and further ones mix in, in
            // whatever order they come.
            for (std::size_t k = 0; k < frag; ++k) mixed[k] ^= f[k];
        }
        EXPECT_EQ(part->bytes, mixed) << "part " << n + 1;
    }
}

// A single part has no sequence fields: its body is the whole CBOR message. Here that is a
// two-byte head, 50 message bytes and four checksum bytes, 56 bytes or 112 letters.
TEST(UrPublishedVectors, PublishedSinglePartBody) {
    const std::string body =
        "hdeymejtswhhylkepmykhhtsytsnoyoyaxaedsuttydmmhhpktpmsrjtgwdpfnsboxgwlbaawzuefywkdplrsrjynbvygabwjldapfcsdwkbrk"
        "ch";
    EXPECT_EQ(ur::bytewords_minimal_decode(body), cbor_bytes(wolf_message(50)));
}

}  // namespace
}  // namespace korvo::transport
