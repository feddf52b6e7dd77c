// Animated-QR text parts: round trips under loss, reordering and case
// changes, and every refusal with its error.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>

#include "korvo/transport/ur.hpp"

namespace korvo::transport {
namespace {

using UK = SlateUrError::Kind;

// Builds a valid JSON text of exactly len bytes. From two bytes up it is a quoted string, so len 2
// gives the empty string; one byte cannot hold two quotes, so a bare digit stands in. len must be
// at least 1. The alphabet holds no quote, backslash or control character, so nothing needs
// escaping and the length stays exact.
std::string random_json_text(std::mt19937_64& rng, std::size_t len) {
    if (len == 1) return "7";
    static constexpr char kAlphabet[] = "abcdefghijklmnop ,.:0123456789XYZ";
    std::string s(len, 'a');
    s.front() = '"';
    s.back() = '"';
    // Stops before the last index so the closing quote survives. The minus 1 keeps the array's
    // terminating NUL out of the draw.
    for (std::size_t i = 1; i + 1 < len; ++i) s[i] = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    return s;
}

// Changes upper case to lower and never the reverse, so it has an effect only on the upper-case
// parts that slate_to_text produces. The rng is drawn for upper-case letters alone.
std::string mix_case(std::string s, std::mt19937_64& rng) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z' && rng() % 2) c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Compresses in a single call, which finishes only if the whole result fits; hence a buffer of the
// zlib bound plus 64 spare bytes, cut to total_out afterwards.
std::vector<std::uint8_t> raw_deflate(const std::string& in) {
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(in.size())) + 64);
    z_stream zs{};
    // Negative window bits ask zlib for a bare deflate stream without its header and trailer.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Appends deflated to head as a CBOR byte string, so head must end right after a map key. The
// length takes the shortest form: 10 bytes give 0x4A, 200 give 0x58 0xC8, 300 give 0x59 0x01 0x2C.
// Lengths must stay below 65536, as the longest form written has two length bytes.
std::vector<std::uint8_t> payload_of(std::vector<std::uint8_t> head, const std::vector<std::uint8_t>& deflated) {
    const auto n = deflated.size();
    if (n < 24)
        head.push_back(static_cast<std::uint8_t>(0x40 + n));
    else if (n < 256)
        head.insert(head.end(), {0x58, static_cast<std::uint8_t>(n)});
    else
        head.insert(head.end(), {0x59, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    head.insert(head.end(), deflated.begin(), deflated.end());
    return head;
}

// Wraps a payload as a part without a sequence index, which lets a test send hand-made payloads
// through slate_from_text.
std::string single_part(const std::vector<std::uint8_t>& payload) {
    return "ur:mura-slate/" + ur::bytewords_minimal(payload);
}

// An unexpected success is recorded as a failure but does not stop the test. The default error is
// returned then, because a result that holds a value has no error to read.
SlateUrError read_error(const std::vector<std::string>& parts) {
    auto r = slate_from_text(parts);
    EXPECT_FALSE(r.has_value());
    return r ? SlateUrError{} : r.error();
}

// The fixed seed repeats the same texts and losses on each run, so a failure can be reproduced.
// The lengths run from one byte to the 65536 limit, and the fragment sizes include both ends of
// the permitted range, 16 and 1024.
TEST(UrRoundTrip, RandomTextsSurviveLossShuffleAndCase) {
    std::mt19937_64 rng(20261216);
    std::vector<std::size_t> lengths = {1, 2, 16, 17, 100, 1000, 4096, 20000, 65536};
    for (int i = 0; i < 6; ++i) lengths.push_back(1 + rng() % 65536);
    for (const auto len : lengths) {
        const auto text = random_json_text(rng, len);
        const auto payload_len = codecs::ur_write_payload(text).size();
        for (const std::size_t f : {16u, 61u, 300u, 1024u}) {
            auto parts = slate_to_text(text, f);
            // Rounds up: a payload of 100 bytes in fragments of 61 gives 160 / 61 = 2.
            const std::size_t m = (payload_len + f - 1) / f;
            if (m > kMaxFragments) {
                ASSERT_FALSE(parts.has_value());
                EXPECT_EQ(parts.error().kind, SlateTextError::Kind::TooManyFragments);
                // For this kind of error, len carries the number of fragments needed, not the
                // length of the text.
                EXPECT_EQ(parts.error().len, m);
                continue;
            }
            ASSERT_TRUE(parts.has_value()) << parts.error().message();
            for (const auto& p : *parts)
                ASSERT_TRUE(std::none_of(p.begin(), p.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
            // A payload that fits in one fragment becomes one plain part with no extra parts, so
            // there is nothing to lose or shuffle.
            if (payload_len <= f) {
                ASSERT_EQ(parts->size(), 1u);
                auto r = slate_from_text(std::vector<std::string>{mix_case((*parts)[0], rng)});
                ASSERT_TRUE(r.has_value());
                EXPECT_EQ(*r, (UrProgress{text, 1, 1}));
                continue;
            }
            ASSERT_EQ(parts->size(), m + codecs::ur_extra_parts(m));
            // Lose about 30 %, shuffle and mix case; feed growing prefixes as a scanner would.
            std::vector<std::string> kept;
            for (const auto& p : *parts)
                if (rng() % 10 >= 3) kept.push_back(mix_case(p, rng));
            std::shuffle(kept.begin(), kept.end(), rng);
            std::uint64_t last = 0;
            std::optional<std::string> got;
            // Feeds about eight growing prefixes, or one more part each time when few are kept.
            // With 30 kept parts the step is 3; the min in the loop clamps the last prefix to the
            // full set.
            const std::size_t step = std::max<std::size_t>(1, kept.size() / 8);
            // The loop has no condition of its own: it ends when the text appears or when the
            // whole kept set has been tried. Each call gets the entire prefix again, not just the
            // new parts.
            for (std::size_t n = step;; n = std::min(kept.size(), n + step)) {
                auto r = slate_from_text(std::span<const std::string>(kept.data(), n));
                ASSERT_TRUE(r.has_value()) << r.error().message();
                // More parts must never lower the progress shown to a user, and the text may
                // appear only once all m fragments are recovered.
                EXPECT_GE(r->received, last);
                EXPECT_EQ(r->expected, m);
                last = r->received;
                if (r->text) {
                    got = r->text;
                    EXPECT_EQ(r->received, m);
                    break;
                }
                if (n == kept.size()) break;
            }
            ASSERT_TRUE(got.has_value()) << "len " << len << " fragment " << f << " kept " << kept.size() << " of "
                                         << parts->size();
            EXPECT_EQ(*got, text);
        }
    }
}

// Compares whole progress records for the reversed order, so the counts must agree as well as the
// text.
TEST(UrRoundTrip, OrderAndRepetitionDoNotMatter) {
    const std::string text = "{\"a\":\"" + std::string(3000, 'q') + "0123456789abcdefghij\"}";
    auto parts = slate_to_text(text, 16).value();
    std::vector<std::string> reversed(parts.rbegin(), parts.rend());
    std::vector<std::string> twice = parts;
    twice.insert(twice.end(), parts.begin(), parts.end());
    EXPECT_EQ(slate_from_text(parts).value(), slate_from_text(reversed).value());
    EXPECT_EQ(slate_from_text(twice).value().text, text);
    // Only the first fragments, one missing: progress without text.
    const auto m = slate_from_text(parts).value().expected;
    // Parts 1 to m are the plain fragments, so taking m - 1 of them leaves exactly one unknown and
    // no mixed part to recover it from. This needs m of at least 2.
    std::vector<std::string> partial(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(m - 1));
    auto r = slate_from_text(partial).value();
    EXPECT_FALSE(r.text.has_value());
    EXPECT_EQ(r.received, m - 1);
    EXPECT_EQ(r.expected, m);
    // An empty set is not an error; it reports 0 of 0.
    EXPECT_EQ(slate_from_text(std::vector<std::string>{}).value(), (UrProgress{std::nullopt, 0, 0}));
}

TEST(UrProducing, PartCountsAndLimits) {
    // The extra count is 2m but never below 10: 5 fragments get 10 extras for 15 parts, 6 get 12
    // for 18, and 256 get 512 for 768.
    EXPECT_EQ(codecs::ur_extra_parts(1), 10u);
    EXPECT_EQ(5 + codecs::ur_extra_parts(5), 15u);
    EXPECT_EQ(6 + codecs::ur_extra_parts(6), 18u);
    EXPECT_EQ(256 + codecs::ur_extra_parts(256), 768u);

    const std::string text = "{\"k\":\"" + std::string(200, 'z') + "\"}";
    const auto L = codecs::ur_write_payload(text).size();
    // L - 1 is used as a fragment length below and must itself reach the minimum of 16.
    ASSERT_GE(L, 17u);
    EXPECT_EQ(slate_to_text(text, L).value().size(), 1u);
    EXPECT_EQ(slate_to_text(text, L).value()[0].find("UR:MURA-SLATE/"), 0u);
    // One byte less than the payload forces two fragments, and 2 + 10 extras make 12 parts.
    EXPECT_EQ(slate_to_text(text, L - 1).value().size(), 12u);

    EXPECT_EQ(slate_to_text(text, 15).error().message(), "fragment length 15 is outside 16 to 1024");
    EXPECT_EQ(slate_to_text(text, 1025).error().message(), "fragment length 1025 is outside 16 to 1024");
    EXPECT_EQ(slate_to_text("", 100).error().message(), "slate text is empty");
    // Blanks alone are not JSON either, so this message also shows that the length is checked
    // before the syntax.
    EXPECT_EQ(slate_to_text(std::string(65537, ' '), 100).error().message(),
              "slate text of 65537 bytes exceeds 65536 bytes");
    EXPECT_EQ(slate_to_text("{\"a\":", 100).error().message(), "slate text is not json");
    // Two values in a row are refused, while blanks around a single value are accepted.
    EXPECT_EQ(slate_to_text("1 2", 100).error().kind, SlateTextError::Kind::NotJson);
    EXPECT_TRUE(slate_to_text(" 42 ", 100).has_value());
}

TEST(UrProducing, TheLargestSlateTextRoundTripsWithTheStatedPartCount) {
    // 65,536 bytes of hard-to-compress text: at the largest fragment size it
    // is fountain-coded into m + 2m parts; the smallest fragment size would
    // need more than 256 fragments and is refused with the count.
    std::mt19937_64 rng(17);
    const std::string text = random_json_text(rng, kMaxSlateTextLen);
    ASSERT_EQ(text.size(), kMaxSlateTextLen);
    const auto L = codecs::ur_write_payload(text).size();
    const std::size_t m = (L + kMaxFragmentLen - 1) / kMaxFragmentLen;
    // Keeps m in the range where the extras are 2m; with fewer than 5 fragments the floor of 10
    // would apply and the 3 * m below would be wrong. The 33-symbol alphabet costs about 5 bits a
    // character, so roughly 40 fragments are expected.
    ASSERT_GE(m, 6u);
    ASSERT_LE(m, kMaxFragments);
    auto parts = slate_to_text(text, kMaxFragmentLen);
    ASSERT_TRUE(parts) << parts.error().message();
    EXPECT_EQ(parts->size(), 3 * m);
    // Even the largest fragments must give parts that the reader's own length limit lets through.
    for (const auto& p : *parts) EXPECT_LE(p.size(), kMaxPartTextLen);
    EXPECT_EQ(slate_from_text(*parts).value().text, text);
    // The first m parts are the plain fragments: they suffice on their own.
    EXPECT_EQ(slate_from_text(std::span<const std::string>(parts->data(), m)).value().text, text);

    auto small = slate_to_text(text, kMinFragmentLen);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().kind, SlateTextError::Kind::TooManyFragments);
    EXPECT_EQ(small.error().len, (L + kMinFragmentLen - 1) / kMinFragmentLen);
    EXPECT_EQ(small.error().max, kMaxFragments);
}

TEST(UrReading, SinglePartRules) {
    const auto one = slate_to_text("{\"x\":1}", 1024).value()[0];
    const auto other = slate_to_text("{\"x\":2}", 1024).value()[0];
    // Repeated scans of the same single part count once.
    EXPECT_EQ(slate_from_text(std::vector<std::string>{one, one, one}).value(), (UrProgress{"{\"x\":1}", 1, 1}));
    EXPECT_EQ(read_error({one, other}).kind, UK::MixedCodes);
    const auto fountain = slate_to_text("{\"a\":\"" + std::string(400, 'b') + "\"}", 16).value();
    EXPECT_EQ(read_error({one, fountain[0]}).kind, UK::MixedCodes);
    EXPECT_EQ(read_error({fountain[0], one}).message(), "parts belong to different codes");

    // A leading blank spoils the scheme, while a trailing one lands in the body, so the two give
    // different errors.
    EXPECT_EQ(read_error({" " + one}).message(), "text is not a uniform resource");
    EXPECT_EQ(read_error({one + " "}).message(),
              "part is malformed: body is not minimal bytewords with a valid checksum");
    EXPECT_EQ(read_error({"ur:crypto-psbt/aeadaolazmjendeoti"}).message(),
              "uniform resource of type crypto-psbt is not an mura slate");
    EXPECT_EQ(read_error({"UR:MURA_SLATE/AEAD"}).kind, UK::NotUr);
    EXPECT_EQ(read_error({"ur:/aead"}).kind, UK::NotUr);
    EXPECT_EQ(read_error({"ur:mura-slate"}).kind, UK::NotUr);
    EXPECT_EQ(read_error({"ur:mura-slate/\xc3\xa9"}).kind, UK::NotUr);
    // A changed word breaks the checksum.
    std::string bad = one;
    // Picks a letter that differs from the present one, so the part is sure to change. An unknown
    // letter pair and a checksum mismatch both count as Bytewords.
    bad[bad.size() - 1] = bad[bad.size() - 1] == 'A' ? 'E' : 'A';
    EXPECT_EQ(read_error({bad}).part, UrPartError::Bytewords);
}

TEST(UrReading, SequenceIndexRules) {
    // A text whose payload needs exactly three 16-byte fragments.
    std::mt19937_64 rng(7);
    std::string text;
    std::size_t L = 0;
    // Lengthens the text until the payload has 33 to 48 bytes, which round up to three fragments
    // of 16. The assertion after the loop catches a search that ends without a hit.
    for (std::size_t n = 2; n < 200; ++n) {
        text = random_json_text(rng, n);
        L = codecs::ur_write_payload(text).size();
        if (L > 32 && L <= 48) break;
    }
    ASSERT_TRUE(L > 32 && L <= 48);
    const std::size_t f = 16;
    auto parts = slate_to_text(text, f).value();
    ASSERT_EQ(parts.size(), 13u);  // 3 fragments and 10 mixed parts
    const auto body = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
    // Puts a chosen index before a genuine body, so the body's checksum still holds and the index
    // is what gets refused.
    auto with_index = [&](const std::string& idx, const std::string& b) { return "ur:mura-slate/" + idx + "/" + b; };
    EXPECT_EQ(read_error({with_index("0-3", body(parts[0]))}).message(),
              "part is malformed: sequence index is not `<n>-<count>` with 1 <= n");
    EXPECT_EQ(read_error({with_index("+1-3", body(parts[0]))}).part, UrPartError::Index);
    EXPECT_EQ(read_error({with_index("1", body(parts[0]))}).part, UrPartError::Index);
    EXPECT_EQ(read_error({with_index("1-3-", body(parts[0]))}).part, UrPartError::Index);
    // The body belongs to a 3-fragment message, yet the size limit is what gets reported, so the
    // count is checked before the index is compared with the body.
    EXPECT_EQ(read_error({with_index("1-300", body(parts[0]))}).message(), "sequence of 300 fragments exceeds 256");
    // The body carries its own sequence number, 1 here, and must match the index in the text.
    EXPECT_EQ(read_error({with_index("2-3", body(parts[0]))}).message(),
              "part is malformed: fountain part disagrees with its sequence index");
    // Part 20 of a 3-fragment message is a valid mixed part.
    auto twenty = slate_to_text(text, f).value();
    ASSERT_GE(twenty.size(), 13u);
    EXPECT_TRUE(codecs::ur_decode_parts(twenty[12]).has_value());
    // The largest 32-bit value is accepted and the next one refused. The eleven-character form
    // below is refused although its value is 1.
    EXPECT_TRUE(codecs::ur_parse_index("4294967295").has_value());
    EXPECT_FALSE(codecs::ur_parse_index("4294967296").has_value());
    EXPECT_FALSE(codecs::ur_parse_index("00000000001").has_value());
    EXPECT_FALSE(codecs::ur_parse_index("").has_value());
}

TEST(UrReading, PartsOfTwoMessagesAndSetLimits) {
    const auto a = slate_to_text("{\"a\":\"" + std::string(300, 'x') + "\"}", 16).value();
    const auto b = slate_to_text("{\"b\":\"" + std::string(300, 'y') + "\"}", 16).value();
    // The two parts have different sequence numbers, so the conflict has to be found in the
    // message data they carry, not in two versions of one fragment.
    EXPECT_EQ(read_error({a[0], b[1]}).kind, UK::MixedCodes);

    // Copies count towards the limit per call, even though they add no progress.
    std::vector<std::string> many(1025, a[0]);
    EXPECT_EQ(read_error(many).message(), "1025 parts exceed 1024 per call");
    // This text is no uniform resource either, so the length check must come before parsing.
    EXPECT_EQ(read_error({std::string(2401, 'u')}).message(), "part of 2401 characters exceeds 2400");
    // 450 parts of 2400 characters respect both the count and the length limit, but total
    // 1,080,000, so the limit on the sum is the one that trips.
    std::vector<std::string> heavy(450, std::string(2400, 'u'));
    EXPECT_EQ(read_error(heavy).message(), "parts of 1080000 characters in total exceed 1048576");
}

// An accepted record is a CBOR map of exactly two pairs in order: key 1 with version 1, then key 2
// with the deflated text. The bytes 0xA2 0x01 0x01 0x02 are that map up to the value of key 2, and
// most cases below change one thing about it.
TEST(UrReading, PayloadRecordRules) {
    const auto deflated = raw_deflate("{\"p\":1}");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> payload;
        std::string message;
    };
    auto with_trailing = payload_of({0xA2, 0x01, 0x01, 0x02}, deflated);
    with_trailing.push_back(0x00);
    const std::vector<Case> cases = {
        {"version 2", payload_of({0xA2, 0x01, 0x02, 0x02}, deflated), "payload version 2 is not supported"},
        {"only key 1", {0xA1, 0x01, 0x01}, "payload is malformed: key 2 is missing"},
        {"empty map", {0xA0}, "payload is malformed: key 1 is missing"},
        {"keys 2 then 1", payload_of({0xA2, 0x02}, deflated), "payload is malformed: unexpected key"},
        {"three pairs", {0xA3, 0x01, 0x01, 0x02, 0x40, 0x03, 0x00}, "payload is malformed: unexpected key"},
        {"not a map", {0x82, 0x01, 0x02}, "payload is malformed: not a definite cbor map"},
        {"indefinite map", {0xBF, 0x01, 0x01, 0xFF}, "payload is malformed: not a definite cbor map"},
        {"text key", {0xA2, 0x61, 0x61, 0x01}, "payload is malformed: a value has the wrong type"},
        {"text value", {0xA2, 0x01, 0x01, 0x02, 0x61, 0x61}, "payload is malformed: a value has the wrong type"},
        {"trailing byte", with_trailing, "payload is malformed: bytes follow the map"},
        {"not deflate", payload_of({0xA2, 0x01, 0x01, 0x02}, {0xff, 0xff, 0xff}),
         "compressed slate is not valid deflate data"},
        {"inflates to nothing", payload_of({0xA2, 0x01, 0x01, 0x02}, raw_deflate("")), "slate text is not json"},
        {"not utf-8", payload_of({0xA2, 0x01, 0x01, 0x02}, raw_deflate("\"\xff\"")), "slate text is not utf-8"},
        {"one byte past the limit", payload_of({0xA2, 0x01, 0x01, 0x02}, raw_deflate(std::string(65537, ' '))),
         "slate text inflates past 65536 bytes"},
        {"deflate bomb", payload_of({0xA2, 0x01, 0x01, 0x02}, raw_deflate(std::string(50'000'000, '0'))),
         "slate text inflates past 65536 bytes"},
    };
    for (const auto& c : cases) {
        // Calls the payload reader directly, since the larger bomb, about 48 KB even when
        // compressed, would exceed the length limit of a part.
        auto r = codecs::ur_read_payload(c.payload);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
    // The deflate bomb also travels as a part and is refused there.
    const auto bomb = payload_of({0xA2, 0x01, 0x01, 0x02}, raw_deflate(std::string(1'000'000, '0')));
    // A million equal digits deflate to about 1 KB, or some 2000 letters at two per byte. The
    // check ensures that the refusal below comes from the inflated size and not from the part's
    // length.
    ASSERT_LE(single_part(bomb).size(), kMaxPartTextLen);
    EXPECT_EQ(read_error({single_part(bomb)}).kind, UK::InflatesTooLarge);
    // Exactly at the limit is read.
    std::string at_limit(65536, ' ');
    // One digit followed by 65535 blanks is still valid JSON, and the reader must return it with
    // the blanks kept.
    at_limit[0] = '1';
    EXPECT_EQ(codecs::ur_read_payload(payload_of({0xA2, 0x01, 0x01, 0x02}, raw_deflate(at_limit))).value(), at_limit);
}

TEST(UrBytewords, KnownValues) {
    const std::string wolf = "Wolf";
    EXPECT_EQ(ur::crc32(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(wolf.data()), wolf.size())),
              0x598c84dcu);
    const std::vector<std::uint8_t> ends = {0x00, 0xff};
    const auto words = ur::bytewords_minimal(ends);
    // Each byte becomes two letters, 0x00 as ae and 0xff as zm. Only the first four are compared
    // because the checksum letters follow.
    EXPECT_EQ(words.substr(0, 4), "aezm");
    EXPECT_EQ(ur::bytewords_minimal_decode(words).value(), ends);
    // Ten letters are five bytes. The last four are taken as the checksum, leaving a body of 0x00
    // that does not match it.
    EXPECT_FALSE(ur::bytewords_minimal_decode("aezmaeaeae").has_value());
}

}  // namespace
}  // namespace korvo::transport
