// Answer envelopes, wire records, the judge and the JSON of posted
// transactions.
#include <gtest/gtest.h>

#include <string>

#include "korvo/crypto/curve.hpp"
#include "korvo/node/client.hpp"
#include "korvo/node/rpc.hpp"

using namespace korvo::node;
namespace crypto = korvo::crypto;

namespace {

// The key is random, so two calls with the same v give different commitments, and the sort order
// of two results is not fixed. A test has to compare against the object rather than literal bytes.
crypto::Commitment some_commitment(std::uint64_t v) {
    auto key = crypto::SecretKey::random();
    return *crypto::commit(v, key);
}

// Folds success and failure into one string, so a table row needs a single expected text. Errors
// go through chain(), which adds the source, where the line and column of a json failure stand.
std::string outcome(std::expected<WireTip, NodeError> r) {
    if (r) return "ok:" + std::to_string(r->height) + ":" + r->last_block_pushed;
    return r.error().chain();
}

}  // namespace

// message() gives the outermost text without its source. In the first row the node's own words go
// into the error but are absent from the expected text: a rejection shows its kind and the method
// alone.
TEST(NodeErrors, DisplayTexts) {
    struct Case {
        NodeError e;
        std::string text;
    };
    const Case cases[] = {
        {NodeError::rejected("push_transaction", {RejectionKind::Internal, "whatever the node said"}),
         "node rejected push_transaction: internal error"},
        {NodeError::implausible_tip(1000, 900000),
         "node reported tip 900000, implausibly far above tip 1000 seen before"},
        {NodeError::http_status(503), "node answered with http status 503"},
        {NodeError::too_large(8388608), "node response exceeds the limit of 8388608 bytes"},
        {NodeError::rpc("ready_for_txs", -32600), "node returned json-rpc error -32600 for ready_for_txs"},
        {NodeError::of(NodeErrorKind::PlainHttpToRemoteHost),
         "node url uses plain http to a host that is not loopback"},
        {NodeError::of_method(NodeErrorKind::EmptyResponse, "get_tip"),
         "node response to get_tip has neither a result nor an error"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.message(), c.text) << c.e.debug();
}

TEST(NodeErrors, ChainsShowSourcesButNeverTheValue) {
    // 66 zeros are well-formed hex for 33 bytes, yet they do not decode to a commitment, so the
    // failure comes from the value itself and not from the digits.
    auto bad = crypto::commitment_from_hex(std::string(66, '0'));
    ASSERT_FALSE(bad);
    auto e = NodeError::invalid_field("get_kernel", "excess", FieldProblem::of_crypto(bad.error()));
    EXPECT_EQ(e.message(), "node response to get_kernel has an invalid excess");
    // The last part is taken from the crypto error itself, so this check fixes how the chain is
    // joined and not the wording of the crypto library.
    EXPECT_EQ(e.chain(), "node response to get_kernel has an invalid excess: value is not a valid curve value: " +
                             bad.error().message());
    auto c = NodeError::with_source(NodeErrorKind::Connect, "connection refused");
    EXPECT_EQ(c.chain(), "could not connect to the node: connection refused");
    auto m = NodeError::malformed("get_tip", {JsonCategory::Eof, 1, 0});
    EXPECT_EQ(m.chain(), "node response to get_tip is not the expected json: unexpected end at line 1 column 0");
}

TEST(Envelope, JudgedExactly) {
    // 37 characters long. Behind the 16 characters of {"result":{"Ok": it ends at column 53, which
    // gives the columns further down: the brace after "Err":null is character 65, and the second
    // document after "}} " starts at 57.
    const std::string tip = R"({"height":5,"last_block_pushed":"ab"})";
    struct Case {
        std::string body;
        // "Err" holds either a bare name or an object with one known key. Two keys or a name in
        // the wrong case still count as a rejection, of unknown kind, and not as malformed json.
        std::string expect;
    };
    // A missing or null id passes, but "1" and 1.0 do not match the id 1. "Ok" wins over an
    // "error" beside it, and arrays are read by position, so [1,{"Ok":...}] is id then result.
    // Columns count from 1 and name the last character read: a wrong value is reported at its end,
    // as with -1 at column 28, a missing field at the closing brace. 18446744073709551616 is one
    // more than 64 bits hold.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"result":{"Ok":)" + tip + "}}", "ok:5:ab"},
        {R"({"id":null,"result":{"Ok":)" + tip + "}}", "ok:5:ab"},
        {R"({"result":{"Ok":)" + tip + R"(},"error":{"code":5}})", "ok:5:ab"},
        {R"({"result":{"Ok":[5,"ab"]}})", "ok:5:ab"},
        {R"([1,{"Ok":)" + tip + "}]", "ok:5:ab"},
        {R"({"result":{"Ok":{"height":5,"last_block_pushed":"ab","extra":{"deep":[1,2]}}}})", "ok:5:ab"},
        {"{\"result\":{\"Ok\":" + tip + "}}\n\n", "ok:5:ab"},
        {"{}", "node response to get_tip has neither a result nor an error"},
        {"[]", "node response to get_tip has neither a result nor an error"},
        {R"({"result":null,"error":null})", "node response to get_tip has neither a result nor an error"},
        {R"({"id":2,"result":{"Ok":)" + tip + "}}", "node response to get_tip carries another request id"},
        {R"({"id":"1","result":{"Ok":)" + tip + "}}", "node response to get_tip carries another request id"},
        {R"({"id":1.0,"result":{"Ok":)" + tip + "}}", "node response to get_tip carries another request id"},
        {R"({"error":{"code":-32601,"message":"nope"}})", "node returned json-rpc error -32601 for get_tip"},
        {R"({"result":{"Err":"NotFound"}})", "node rejected get_tip: not found"},
        {R"({"result":{"Err":{"Internal":"boom"}}})", "node rejected get_tip: internal error"},
        {R"({"result":{"Err":{"Internal":"a","Argument":"b"}}})", "node rejected get_tip: unknown error"},
        {R"({"result":{"Err":{"internal":"a"}}})", "node rejected get_tip: unknown error"},
        {R"({"result":{"Err":{"RequestError":null}}})", "node rejected get_tip: request error"},
        {R"({"error":{"message":"no code"}})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 30"},
        {R"({"error":{"code":"1"}})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 20"},
        {R"({"result":"Ok"})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 14"},
        {R"({"result":{"Ok":)" + tip + R"(,"Err":null}})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 65"},
        {R"({"result":{"Ok":{"height":5}}})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 28"},
        {R"({"result":{"Ok":{"height":-1,"last_block_pushed":"ab"}}})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 28"},
        {R"({"result":{"Ok":{"height":1.5,"last_block_pushed":"ab"}}})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 29"},
        {R"({"result":{"Ok":{"height":18446744073709551616,"last_block_pushed":"ab"}}})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 46"},
        {R"({"result":{"Ok":{"height":5,"height":5,"last_block_pushed":"ab"}}})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 38"},
        {R"({"result":{"Ok":{"height":null,"last_block_pushed":"ab"}}})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 30"},
        {R"({"result":{"Ok":[5,"ab",1]}})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 26"},
        {"{\"result\":{\"Ok\":" + tip + "}} {}",
         "node response to get_tip is not the expected json: syntax error at line 1 column 57"},
        {"", "node response to get_tip is not the expected json: unexpected end at line 1 column 0"},
        {"{\"result\":\n{\"Ok\":",
         "node response to get_tip is not the expected json: unexpected end at line 2 column 6"},
        {R"({"result":{"Ok":{"height":5,"last_block_pushed":"ab"}},"id":1,"id":1})",
         "node response to get_tip is not the expected json: unexpected value at line 1 column 68"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(rpc::read_answer<WireTip>("get_tip", c.body)), c.expect) << c.body;
}

TEST(Envelope, StringsDecodedAndPlacedExactly) {
    // The text sits in last_block_pushed, which starts at column 49; an
    // error's column is where reading stood when it failed.
    auto body = [](const std::string& text) {
        return R"({"result":{"Ok":{"height":5,"last_block_pushed":")" + text + R"("}}})";
    };
    const std::string run(300, 'a');
    struct Case {
        std::string text;
        std::string expect;
    };
    const Case cases[] = {
        {"", "ok:5:"},
        {run, "ok:5:" + run},
        {R"(a\"b\\c\/d)", R"(ok:5:a"b\c/d)"},
        {R"(\n\t\r\b\f)", "ok:5:\n\t\r\b\f"},
        {R"(x\u00e9y\u20ac)", "ok:5:x\xc3\xa9y\xe2\x82\xac"},
        {R"(\ud83d\ude00)", "ok:5:\xf0\x9f\x98\x80"},
        {"caf\xc3\xa9 " + run, "ok:5:caf\xc3\xa9 " + run},
        {run + "\x01", "node response to get_tip is not the expected json: syntax error at line 1 column 350"},
        {run + "\n", "node response to get_tip is not the expected json: syntax error at line 2 column 0"},
        {run + "\xff", "node response to get_tip is not the expected json: syntax error at line 1 column 350"},
        {run + "\xc3(", "node response to get_tip is not the expected json: syntax error at line 1 column 351"},
        {run + R"(\x)", "node response to get_tip is not the expected json: syntax error at line 1 column 351"},
        {R"(\udc00)", "node response to get_tip is not the expected json: syntax error at line 1 column 55"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(rpc::read_answer<WireTip>("get_tip", body(c.text))), c.expect) << c.text;
    // A string left open ends the answer early, after its last character.
    EXPECT_EQ(
        outcome(rpc::read_answer<WireTip>("get_tip", R"({"result":{"Ok":{"height":5,"last_block_pushed":")" + run)),
        "node response to get_tip is not the expected json: unexpected end at line 1 column 349");
    // Columns count on after a long string.
    EXPECT_EQ(outcome(rpc::read_answer<WireTip>("get_tip", body(run) + "x")),
              "node response to get_tip is not the expected json: syntax error at line 1 column 354");
}

TEST(Envelope, NestingIsLimitedTo127Levels) {
    // The arrays sit in "x", a field the record does not know, so values that are skipped count
    // towards the depth as well.
    auto nest = [](int depth) {
        return R"({"result":{"Ok":{"height":1,"last_block_pushed":"ab","x":)" + std::string(depth, '[') +
               std::string(depth, ']') + "}}}";
    };
    // The envelope, the result and the record take three levels.
    EXPECT_TRUE(rpc::read_answer<WireTip>("get_tip", nest(124)));
    // 125 arrays and the three outer levels make 128, one over the limit.
    auto deep = rpc::read_answer<WireTip>("get_tip", nest(125));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().kind, NodeErrorKind::MalformedResponse);
    // Too much depth is reported as a syntax error, although the brackets are balanced.
    EXPECT_EQ(deep.error().json.category, JsonCategory::Syntax);
}

TEST(Envelope, RejectionMessageKeepsFirst256Characters) {
    std::string msg;
    // 300 characters make 600 bytes, so a limit counted in bytes would give another result than
    // one counted in characters.
    for (int i = 0; i < 300; ++i) msg += "\xC3\xA9";  // é, two bytes each
    auto r = rpc::read_answer<WireTip>("get_tip", R"({"result":{"Err":{"Internal":")" + msg + R"("}}})");
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error().kind, NodeErrorKind::Rejected);
    ASSERT_TRUE(r.error().rejection.message);
    // 256 characters of two bytes each are 512 bytes. The cut falls between characters, so the
    // kept text is still valid UTF-8.
    EXPECT_EQ(*r.error().rejection.message, msg.substr(0, 512));
    EXPECT_EQ(r.error().rejection.kind, RejectionKind::Internal);
}

TEST(Envelope, RecordForms) {
    // Kernel features: "Coinbase" bare, Plain and HeightLocked only as objects.
    auto kernel = [](const std::string& features) {
        // The features text is pasted in as raw json, so each caller supplies its own quotes or
        // braces. "e" and "s" are not hex: this reader keeps such fields as plain text and does
        // not decode them.
        return R"({"result":{"Ok":{"tx_kernel":{"features":)" + features +
               R"(,"excess":"e","excess_sig":"s"},"height":3,"mmr_index":4}}})";
    };
    EXPECT_TRUE(rpc::read_answer<WireLocatedKernel>("get_kernel", kernel(R"("Coinbase")")));
    EXPECT_TRUE(rpc::read_answer<WireLocatedKernel>("get_kernel", kernel(R"({"Coinbase":null})")));
    auto plain = rpc::read_answer<WireLocatedKernel>("get_kernel", kernel(R"({"Plain":{"fee":7}})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->tx_kernel.features.fee, 7u);
    // The array form is read by position: 1 is the fee and 2 the lock height.
    auto hl = rpc::read_answer<WireLocatedKernel>("get_kernel", kernel(R"({"HeightLocked":[1,2]})"));
    ASSERT_TRUE(hl);
    EXPECT_EQ(hl->tx_kernel.features.lock_height, 2u);
    // In order: two kinds that need fields given as bare names, a name in the wrong case, a
    // repeated field, a missing field and a kind that is not known. Each must fail as malformed
    // instead of falling back to a default.
    for (const char* bad : {R"("Plain")", R"("HeightLocked")", R"({"plain":{"fee":1}})",
                            R"({"Plain":{"fee":1,"fee":2}})", R"({"Plain":{}})", R"({"NoRecentDuplicate":{"fee":1}})"})
        EXPECT_EQ(rpc::read_answer<WireLocatedKernel>("get_kernel", kernel(bad)).error().kind,
                  NodeErrorKind::MalformedResponse)
            << bad;
    // A null "Ok" is present but is no kernel record, so it fails here, while judge_push below
    // accepts exactly that answer.
    EXPECT_EQ(rpc::read_answer<WireLocatedKernel>("get_kernel", R"({"result":{"Ok":null}})").error().kind,
              NodeErrorKind::MalformedResponse);
    // push_transaction: "Ok" must be null.
    EXPECT_TRUE(client::judge_push(R"({"result":{"Ok":null}})"));
    // An empty object is not null, so it does not count as a successful push.
    EXPECT_EQ(client::judge_push(R"({"result":{"Ok":{}}})").error().kind, NodeErrorKind::MalformedResponse);
    // Outputs: proof and block_height optional, mmr_index required.
    EXPECT_TRUE(rpc::read_answer<std::vector<WireOutput>>(
        "get_outputs",
        R"({"result":{"Ok":[{"output_type":{"Coinbase":null},"commit":"c","spent":false,"mmr_index":1}]}})"));
    // "proof" and "block_height" are absent here just as in the entry accepted above; the lack of
    // mmr_index is what makes this one fail.
    EXPECT_FALSE(rpc::read_answer<std::vector<WireOutput>>(
        "get_outputs", R"({"result":{"Ok":[{"output_type":"Transaction","commit":"c","spent":false}]}})"));
}

// The second stage after parsing: the reader takes any text as a commit and lets block_height be
// absent, and check_output_entries then decodes the commits and holds the entries against the list
// that was asked for.
TEST(OutputEntries, CheckedAgainstTheRequest) {
    std::vector<crypto::Commitment> asked{some_commitment(1), some_commitment(2)};
    std::sort(asked.begin(), asked.end());
    auto other = some_commitment(3);
    // Varies just the three fields under test. The proof stays empty, which the check accepts, as
    // the "ok" row shows.
    auto entry = [](const crypto::Commitment& c, bool spent, std::optional<std::uint64_t> h) {
        return WireOutput{WireOutputType::Transaction, c.hex(), spent, std::nullopt, h, 9};
    };
    struct Case {
        std::vector<WireOutput> entries;
        std::string expect;
    };
    // The first row returns one of the two commitments asked for and still passes, so an output
    // the node leaves out is no error. The others fail on a repeat, an entry marked spent, a
    // commitment outside the list and a missing height. In the third row the second entry is
    // valid, but one bad entry is enough to refuse the whole answer.
    const Case cases[] = {
        {{entry(asked[0], false, 5)}, "ok"},
        {{entry(asked[0], false, 5), entry(asked[0], false, 5)},
         "node response to get_outputs has an invalid commit: value appears twice"},
        {{entry(asked[0], true, 5), entry(asked[1], false, 5)},
         "node response to get_outputs has an invalid spent: value contradicts the call's contract"},
        {{entry(other, false, 5)}, "node response to get_outputs has an invalid commit: value was not requested"},
        {{entry(asked[1], false, std::nullopt)},
         "node response to get_outputs has an invalid block_height: value is missing"},
    };
    for (const auto& c : cases) {
        auto r = rpc::check_output_entries("get_outputs", asked, c.entries);
        EXPECT_EQ(r ? std::string("ok") : r.error().chain(), c.expect);
    }
    // "zz" is not hex, so the entry fails while its commit is decoded. The kind is compared
    // instead of the text, which leaves the crypto library free in its wording.
    auto bad = rpc::check_output_entries("get_outputs", asked,
                                         {WireOutput{WireOutputType::Coinbase, "zz", false, std::nullopt, 1, 1}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().problem.kind, FieldProblem::Kind::Crypto);
}

TEST(PostedTransaction, WrittenInKeyOrderWithLowercaseHex) {
    crypto::tx::Transaction tx;
    // 0xAB has only letter digits, so writing the offset in uppercase hex would show in the
    // comparison.
    tx.offset.fill(0xAB);
    auto key = crypto::SecretKey::random();
    auto out_commit = *crypto::commit(5, key);
    auto proof = *crypto::create_range_proof(5, key, key, key, crypto::ProofMessage{});
    tx.body.outputs.push_back({crypto::tx::OutputFeatures::Plain, out_commit, proof});
    crypto::tx::Kernel k;
    // Kind 2 is written as HeightLocked, with height under the name lock_height. Kind 1 further
    // down becomes the bare string "Coinbase", and a kernel whose kind is left at its default
    // becomes Plain.
    k.kind = 2;
    k.fee = 7000000;
    k.height = 1200;
    k.excess = out_commit;
    auto sig = crypto::signature_from_compact(std::vector<std::uint8_t>(64, 0x11));
    // If these bytes are refused, the kernel keeps its default signature. The expected text reads
    // k.signature back, so the comparison holds in both cases.
    if (sig) k.signature = *sig;
    tx.body.kernels.push_back(k);

    // nlohmann::json sorts object keys by default, which puts "body" before "offset" and "excess"
    // before "features", whatever order the writer sets them in.
    auto text = rpc::to_json(rpc::to_wire_transaction(tx)).dump();
    const std::string expected =
        R"({"body":{"inputs":[],"kernels":[{"excess":")" + out_commit.hex() + R"(","excess_sig":")" +
        crypto::to_hex(crypto::signature_to_compact(k.signature)) +
        R"(","features":{"HeightLocked":{"fee":7000000,"lock_height":1200}}}],"outputs":[{"commit":")" +
        out_commit.hex() + R"(","features":"Plain","proof":")" + proof.hex() + R"("}]},"offset":")" +
        crypto::to_hex(tx.offset) + R"("})";
    EXPECT_EQ(text, expected);
    // Two digits per byte and no prefix.
    EXPECT_EQ(proof.hex().size(), 2 * proof.size());

    crypto::tx::Kernel cb;
    cb.kind = 1;
    EXPECT_EQ(rpc::to_json(rpc::to_wire_kernel(cb).features).dump(), R"("Coinbase")");
    crypto::tx::Kernel big;
    // The largest 64-bit value must come out digit for digit; a detour through a double or a
    // signed integer would change it.
    big.fee = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(rpc::to_json(rpc::to_wire_kernel(big).features).dump(), R"({"Plain":{"fee":18446744073709551615}})");
}

TEST(RequestBody, CompactAndOrdered) {
    // The method without arguments sends "params":null and does not drop the key. The id is 1, the
    // value the envelope checks accept in an answer.
    EXPECT_EQ(*rpc::encode_request("get_tip", nullptr), R"({"id":1,"jsonrpc":"2.0","method":"get_tip","params":null})");
    EXPECT_EQ(*rpc::encode_request("get_header", nlohmann::json::array({10, nullptr, nullptr})),
              R"({"id":1,"jsonrpc":"2.0","method":"get_header","params":[10,null,null]})");
    // The byte 0xFF can be stored in a json string but is not valid UTF-8, so the failure comes
    // only when the value is written out. It must come back as an error value, not as an
    // exception.
    auto bad = rpc::encode_request("get_tip", nlohmann::json(std::string("\xFF")));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "request for get_tip could not be encoded");
}

// Results are seconds since 1970 in UTC. 01:00 at offset +01:00 is midnight UTC, and the .123 is
// dropped, so that row equals the first. A lowercase z is accepted, and 2020 has a 29 February.
TEST(Timestamps, Rfc3339) {
    EXPECT_EQ(rpc::parse_rfc3339("2019-01-01T00:00:00Z"), 1546300800);
    EXPECT_EQ(rpc::parse_rfc3339("2018-12-31T23:59:59Z"), 1546300799);
    EXPECT_EQ(rpc::parse_rfc3339("2019-01-01T01:00:00.123+01:00"), 1546300800);
    EXPECT_EQ(rpc::parse_rfc3339("2020-02-29T00:00:00z"), 1582934400);
    // In order: 29 February outside a leap year, a space for the T and no zone, hour 24, a month
    // of one digit, an offset without its colon, and text that is no date.
    for (const char* bad : {"2019-02-29T00:00:00Z", "2019-01-01 00:00:00", "2019-01-01T24:00:00Z",
                            "2019-1-01T00:00:00Z", "2019-01-01T00:00:00+0100", "yesterday"})
        EXPECT_FALSE(rpc::parse_rfc3339(bad)) << bad;
}

TEST(WireJson, ElementWriters) {
    // Has to start as an array, since the writers add their elements to the end of it, one after
    // another and of mixed kinds.
    nlohmann::json list = nlohmann::json::array();
    ASSERT_TRUE(rpc::wire_json::append_input(list, WireInput{WireOutputFeatures::Coinbase, "08ab"}));
    ASSERT_TRUE(rpc::wire_json::append_input(list, WireInput{WireOutputFeatures::Plain, "09cd"}));
    // Both numbers are zero and are still written, so a HeightLocked kernel has its two fields
    // whatever their values.
    ASSERT_TRUE(
        rpc::wire_json::append_kernel(list, WireKernel{{WireKernelFeatures::Kind::HeightLocked, 0, 0}, "e", "s"}));
    ASSERT_TRUE(rpc::wire_json::append_text(list, "0a"));
    EXPECT_EQ(list.dump(),
              R"([{"commit":"08ab","features":"Coinbase"},{"commit":"09cd","features":"Plain"},)"
              R"({"excess":"e","excess_sig":"s","features":{"HeightLocked":{"fee":0,"lock_height":0}}},"0a"])");
    // 7 is not one of the named values used here, and the writer answers "Plain" for it instead of
    // failing.
    EXPECT_EQ(rpc::wire_json::output_features_value(static_cast<WireOutputFeatures>(7)), "Plain");
}
