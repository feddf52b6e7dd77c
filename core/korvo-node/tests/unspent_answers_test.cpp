// Every check the client makes of a get_unspent_outputs answer, each fed
// an answer that breaks exactly that check.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_node.hpp"
#include "korvo/node/client.hpp"

using namespace korvo::node;
namespace crypto = korvo::crypto;
using test::FakeNode;
using test::Reply;
using test::SeenRequest;

namespace {

using json = nlohmann::json;

/// One listing entry: unspent, with a valid commitment and a proof of full length.
json entry(std::uint64_t mmr_index, std::uint64_t height = 5) {
    // Made once and shared by every entry, so entries differ only in index and height. The
    // accepted listing of entries 3 and 4 therefore carries the same commitment twice: repeated
    // indexes are refused, repeated commitments are not.
    static const std::string commit = crypto::commit(5, crypto::SecretKey::random())->hex();
    // 1350 hex digits are 675 bytes.
    return json{{"output_type", "Transaction"},    {"commit", commit},       {"spent", false},
                {"proof", std::string(1350, '0')}, {"block_height", height}, {"mmr_index", mmr_index}};
}

// The two indexes are given separately from the outputs, so a case can make them contradict the
// entries.
json listing(std::uint64_t highest, std::uint64_t last, json outputs) {
    return json{{"highest_index", highest}, {"last_retrieved_index", last}, {"outputs", std::move(outputs)}};
}

// One row of the table: start, end and most are the arguments of the request, answer is what the
// node returns to it, and field is the name the error must carry.
struct Case {
    const char* what;
    std::uint64_t start;
    std::optional<std::uint64_t> end;
    std::uint64_t most;
    json answer;
    std::string field;  // empty: accepted
};

}  // namespace

TEST(UnspentListingAnswers, EachCheckRefusesItsOwnBreach) {
    const auto missing = [](const char* member) {
        auto e = entry(3);
        e.erase(member);
        return e;
    };
    // Has no proof, yet it is accepted when the last index is 8 and refused when it is 7: a spent
    // entry's index still counts towards last_retrieved_index, though its other members go
    // unchecked.
    auto spent = entry(8);
    spent["spent"] = true;
    spent.erase("proof");
    auto bad_commit = entry(3);
    bad_commit["commit"] = "zz";
    auto short_proof = entry(3);
    // Two hex digits fewer than a full proof, so 674 bytes; an odd number of digits would test the
    // decoding instead of the length.
    short_proof["proof"] = std::string(1348, '0');
    // The expected field also fixes the order of checks where a row breaks more than one rule.
    // With end 10, the listing (12, 11, entry 11) has both an entry and a highest index past the
    // end, and mmr_index must be the one reported.
    const std::vector<Case> cases = {
        {"a well-formed listing", 1, 10, 2, listing(10, 4, {entry(3), entry(4)}), ""},
        {"more entries than asked for", 1, 10, 2, listing(10, 5, {entry(3), entry(4), entry(5)}), "outputs"},
        {"an index below the start", 4, 10, 5, listing(10, 4, {entry(3)}), "mmr_index"},
        {"an index past the end", 1, 10, 5, listing(12, 11, {entry(11)}), "mmr_index"},
        {"an index given twice", 1, 10, 5, listing(10, 3, {entry(3), entry(3)}), "mmr_index"},
        {"a commitment that does not decode", 1, 10, 5, listing(10, 3, {bad_commit}), "commit"},
        {"an entry without a proof", 1, 10, 5, listing(10, 3, {missing("proof")}), "proof"},
        {"a proof one byte short", 1, 10, 5, listing(10, 3, {short_proof}), "proof"},
        {"an entry without a block height", 1, 10, 5, listing(10, 3, {missing("block_height")}), "block_height"},
        {"a highest index past the end", 1, 10, 5, listing(11, 3, {entry(3)}), "highest_index"},
        {"a last index before the start", 5, std::nullopt, 5, listing(20, 3, json::array()), "last_retrieved_index"},
        {"a last index past the highest", 1, std::nullopt, 5, listing(3, 4, json::array()), "last_retrieved_index"},
        {"a last index below a returned index", 1, 10, 5, listing(10, 3, {entry(4)}), "last_retrieved_index"},
        {"a last index below a spent entry's index", 1, 10, 5, listing(10, 7, {entry(3), spent}),
         "last_retrieved_index"},
        {"a spent entry is skipped unchecked", 1, 10, 5, listing(10, 8, {entry(3), spent}), ""},
    };
    // The handler captures this by reference and reads it when a request arrives, so assigning it
    // before each call selects the answer served.
    json answer;
    FakeNode node([&](const SeenRequest& req, int) {
        const auto method = json::parse(req.body).at("method").get<std::string>();
        if (method == "get_tip") {
            return Reply{.body = R"({"id":1,"jsonrpc":"2.0","result":{"Ok":{"height":100,"last_block_pushed":")" +
                                 std::string(64, 'a') + R"(","total_difficulty":1}}})"};
        }
        return Reply{.body = json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", {{"Ok", answer}}}}.dump()};
    });
    auto transport = http::new_transport(node.url(), {}, nullptr, nullptr);
    ASSERT_TRUE(transport);
    ClientSettings settings;
    // One attempt, so each result comes from a single answer.
    settings.retry_attempts = 1;
    auto client = std::make_shared<NodeClient>(settings, *transport);
    // Shows that the node and transport work before the table runs, so a later failure points at
    // the case's own answer.
    auto tip = test::run<std::expected<ChainTip, NodeError>>([&] { return client::get_tip(*client); });
    ASSERT_TRUE(tip);
    for (const auto& c : cases) {
        answer = c.answer;
        auto r = test::run<std::expected<UnspentListing, NodeError>>(
            [&] { return client::get_unspent_outputs(*client, c.start, c.end, c.most); });
        // The message after << is evaluated only if the expectation fails, so error() is not
        // called on a successful result.
        if (c.field.empty()) {
            EXPECT_TRUE(r) << c.what << ": " << r.error().chain();
            continue;
        }
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind, NodeErrorKind::InvalidField) << c.what << ": " << r.error().chain();
        EXPECT_EQ(r.error().field, c.field) << c.what << ": " << r.error().chain();
    }
}

// The listing's texts are read as views of the answer and decoded once: a
// proof in mixed-case hex gives its bytes, and texts written with escapes
// read as the same texts written plainly.
TEST(UnspentListingAnswers, ProofsAndCommitmentsReadFromTheAnswerText) {
    const auto c = crypto::commit(7, crypto::SecretKey::random())->hex();
    std::string proof;
    // Each pass adds one byte as two digits, giving 0f, aB, 0f and so on. The leading 0 is what
    // the escape further down relies on.
    for (std::size_t i = 0; i < crypto::kRangeProofMax; ++i) proof += i % 2 ? "aB" : "0f";
    auto e = entry(3);
    e["commit"] = c;
    e["proof"] = proof;
    const std::string plain = json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", {{"Ok", listing(10, 3, {e})}}}}.dump();
    std::string escaped = plain;
    escaped.replace(escaped.find(c), 2,
                    std::string("\\u00") + crypto::to_hex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(c[0])}) +
                        c.substr(1, 1));
    // 0x30 is '0', the proof's first digit, so the decoded text stays the same.
    escaped.replace(escaped.find(proof), 1, "\\u0030");

    // Judges the text directly, with no node involved; the numbers are start, end and most, as in
    // the table above.
    auto a = client::judge_unspent(plain, 1, 10, 5);
    auto b = client::judge_unspent(escaped, 1, 10, 5);
    ASSERT_TRUE(a) << a.error().chain();
    ASSERT_TRUE(b) << b.error().chain();
    ASSERT_EQ(a->listing.outputs.size(), 1u);
    // Equality alone would pass if both were misread alike, so the next two checks compare with
    // the original values.
    EXPECT_EQ(a->listing, b->listing);
    EXPECT_EQ(a->listing.outputs[0].commitment.hex(), c);
    EXPECT_EQ(a->listing.outputs[0].proof, *crypto::range_proof_from_bytes(*crypto::from_hex(proof)));

    // A proof that is not text is a malformed answer, not an empty proof.
    e["proof"] = 5;
    const std::string number = json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", {{"Ok", listing(10, 3, {e})}}}}.dump();
    auto n = client::judge_unspent(number, 1, 10, 5);
    ASSERT_FALSE(n);
    // A proof of the wrong JSON type makes the whole answer malformed, while a missing or short
    // one is an InvalidField.
    EXPECT_EQ(n.error().kind, NodeErrorKind::MalformedResponse) << n.error().chain();
}
