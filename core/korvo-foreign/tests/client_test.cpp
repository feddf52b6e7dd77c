// Destinations, request bodies and the readers of other wallets' answers.
#include <gtest/gtest.h>

#include "korvo/foreign/client.hpp"

using namespace korvo;
using namespace korvo::foreign;
using client::parse_destination;

TEST(Destination, AcceptedTextsAndWhereTheirCallsGo) {
    struct Case {
        const char* text;
        bool consent;
        const char* url;
        // The base address without the "/v2/foreign" suffix, its port written out even where the
        // text left it out.
        const char* recorded;
    };
    const Case cases[] = {
        {"HTTP://127.0.0.1:3415", false, "http://127.0.0.1:3415/v2/foreign", "http://127.0.0.1:3415"},
        {"  https://Wallet.Example.COM  ", false, "https://wallet.example.com:443/v2/foreign",
         "https://wallet.example.com:443"},
        {"http://localhost", false, "http://localhost:3415/v2/foreign", "http://localhost:3415"},
        {"http://LocalHost:80/", false, "http://localhost:80/v2/foreign", "http://localhost:80"},
        {"http://[::1]:9/v2/foreign/", false, "http://[::1]:9/v2/foreign", "http://[::1]:9"},
        {"http://[::ffff:127.0.0.9]:9", false, "http://[::ffff:127.0.0.9]:9/v2/foreign", "http://[::ffff:127.0.0.9]:9"},
        {"http://127.200.0.1:+77", false, "http://127.200.0.1:77/v2/foreign", "http://127.200.0.1:77"},
        {"http://192.0.2.7:3415", true, "http://192.0.2.7:3415/v2/foreign", "http://192.0.2.7:3415"},
        {"https://shop.example/shop", false, "https://shop.example:443/shop/v2/foreign",
         "https://shop.example:443/shop"},
        {"https://shop.example/a/b//", false, "https://shop.example:443/a/b/v2/foreign",
         "https://shop.example:443/a/b"},
        {"https://10.0.0.1:8443/v2", false, "https://10.0.0.1:8443/v2/v2/foreign", "https://10.0.0.1:8443/v2"},
    };
    for (const auto& c : cases) {
        auto d = parse_destination(c.text, c.consent);
        ASSERT_TRUE(d) << c.text << ": " << message(d.error());
        EXPECT_EQ(client::destination_url(*d), c.url) << c.text;
        EXPECT_EQ(client::destination_text(*d), c.recorded) << c.text;
        // What a send records reads back to the same endpoint.
        auto again = parse_destination(client::destination_text(*d), true);
        ASSERT_TRUE(again) << c.text;
        EXPECT_EQ(*again, *d) << c.text;
    }
}

// Most rows give consent, so their refusal comes from the text itself; the PlainHttpNotAllowed
// rows withhold it because its absence is what they test.
TEST(Destination, RefusedTexts) {
    struct Case {
        const char* text;
        bool consent;
        DestinationError error;
    };
    // Ports 0 and 65536 lie just outside the range 1 to 65535, and a colon with nothing after it
    // is an error, not a request for the default. Text after a closing bracket is judged as a
    // port. Onion names are recognised in any letter case and with trailing dots; neither https
    // nor consent lets them through, and without consent plain http to one still reports
    // OnionNeedsTor.
    const Case cases[] = {
        {"127.0.0.1:3415", true, DestinationError::NotHttp},
        {"ftp://127.0.0.1", true, DestinationError::NotHttp},
        {"ws://127.0.0.1", true, DestinationError::NotHttp},
        {"http://user@127.0.0.1", true, DestinationError::ExtraParts},
        {"http://127.0.0.1/?x=1", true, DestinationError::ExtraParts},
        {"http://127.0.0.1/#top", true, DestinationError::ExtraParts},
        {"http://127.0.0.1 /shop", true, DestinationError::ExtraParts},
        {"http://:3415", true, DestinationError::NoHost},
        {"http:///v2/foreign", true, DestinationError::NoHost},
        {"http://[::1", true, DestinationError::NoHost},
        {"http://127.0.0.1:0", true, DestinationError::InvalidPort},
        {"http://127.0.0.1:65536", true, DestinationError::InvalidPort},
        {"http://127.0.0.1:", true, DestinationError::InvalidPort},
        {"http://127.0.0.1:x1", true, DestinationError::InvalidPort},
        {"http://[::1]x", true, DestinationError::InvalidPort},
        {"http://192.0.2.7", false, DestinationError::PlainHttpNotAllowed},
        {"http://[::2]:1", false, DestinationError::PlainHttpNotAllowed},
        {"http://[::ffff:10.0.0.1]:1", false, DestinationError::PlainHttpNotAllowed},
        {"http://wallet.example", false, DestinationError::PlainHttpNotAllowed},
        {"http://abcdef.ONION", true, DestinationError::OnionNeedsTor},
        {"https://abcdef.onion.", false, DestinationError::OnionNeedsTor},
        {"http://abcdef.onion..:80", false, DestinationError::OnionNeedsTor},
    };
    for (const auto& c : cases) {
        auto d = parse_destination(c.text, c.consent);
        // Stops the test here on an accepted text, since error() may be called only on a result
        // that holds no value.
        ASSERT_FALSE(d) << c.text;
        EXPECT_EQ(d.error(), c.error) << c.text << ": " << message(d.error());
    }
}

TEST(RequestBodies, ByteExact) {
    EXPECT_EQ(client::check_version_body(), R"({"jsonrpc":"2.0","method":"check_version","id":1,"params":[]})");
    EXPECT_EQ(client::check_version_body().size(), 61u);
    // The odd spaces around "amount" must come out unchanged: the slate's text is placed in params
    // as it was given, not parsed and written anew.
    auto body = client::receive_tx_body(transport::SlatePayload::text(R"({"id":"x", "amount" : "1"})"));
    ASSERT_TRUE(body);
    EXPECT_EQ(*body,
              R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[{"id":"x", "amount" : "1"},null,null,null]})");
    // None of these is exactly one JSON value. As the text goes into params unchanged, a stray
    // tail such as the x would break the whole request.
    for (const char* bad : {"", "{", "{} {}", "{\"a\":1}x"}) {
        auto r = client::receive_tx_body(transport::SlatePayload::text(bad));
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), RpcError::SlateNotJson);
    }
    // The byte 0xFF occurs nowhere in valid UTF-8, so the text is refused although its quotes are
    // well placed.
    auto not_utf8 = client::receive_tx_body(transport::SlatePayload::text("\"\xff\""));
    EXPECT_FALSE(not_utf8);
}

TEST(AnswerReaders, EnvelopeVersionAndReceive) {
    struct Case {
        const char* body;
        std::optional<RpcError> envelope;  // none: readable, giving `ok`
        const char* ok;
    };
    // A null "error" or "Err" counts as absent, but an empty error object is a refusal even beside
    // an "Ok". A null "Ok" is no answer, and a repeated "result" is refused rather than one of the
    // two being picked.
    const Case cases[] = {
        {R"({"id":1,"jsonrpc":"2.0","result":{"Ok":{"a":[1,2]}}})", {}, R"({"a":[1,2]})"},
        {R"({"error":null,"result":{"Ok":"x","Err":null}})", {}, R"("x")"},
        {R"({"error":{}, "result":{"Ok":1}})", RpcError::Refused, ""},
        {R"({"error":{"code":-32601,"message":"Method not found"}})", RpcError::Refused, ""},
        {R"({"result":{"Err":{"GenericError":"wallet not ready"}}})", RpcError::Refused, ""},
        {R"({"id":1})", RpcError::NotAnAnswer, ""},
        {R"({"result":null})", RpcError::NotAnAnswer, ""},
        {R"({"result":{}})", RpcError::NotAnAnswer, ""},
        {R"({"result":{"Ok":null}})", RpcError::NotAnAnswer, ""},
        {R"({"result":[]})", RpcError::NotAnAnswer, ""},
        {R"({"result":{"Ok":1},"result":{"Ok":2}})", RpcError::NotAnAnswer, ""},
        {R"({"result":{"Ok":1}} x)", RpcError::NotAnAnswer, ""},
        {R"([{"result":{"Ok":1}}])", RpcError::NotAnAnswer, ""},
        {"", RpcError::NotAnAnswer, ""},
    };
    for (const auto& c : cases) {
        auto r = client::read_envelope(c.body);
        if (c.envelope) {
            ASSERT_FALSE(r) << c.body;
            EXPECT_EQ(r.error(), *c.envelope) << c.body;
        } else {
            ASSERT_TRUE(r) << c.body << ": " << message(r.error());
            // The raw JSON text is compared, so a string value keeps its quotes.
            EXPECT_EQ(*r, c.ok);
        }
    }
    // One byte over the limit. Blanks alone would not be JSON either, so BodyTooLarge shows that
    // the size is checked before the text is read.
    EXPECT_EQ(client::read_envelope(std::string(kMaxMessage + 1, ' ')).error(), RpcError::BodyTooLarge);
    // Nesting beyond the reader's limit is refused, not followed.
    EXPECT_EQ(
        client::read_envelope(R"({"result":{"Ok":)" + std::string(200, '[') + std::string(200, ']') + "}}").error(),
        RpcError::NotAnAnswer);

    // Wraps the inner text in a successful envelope, so each case below passes through the
    // envelope reader's format first.
    auto version = [](std::string inner) { return client::read_version_answer(R"({"result":{"Ok":)" + inner + "}}"); };
    auto both = version(R"({"foreign_api_version":2,"supported_slate_versions":["V3","V2"]})");
    ASSERT_TRUE(both);
    // The fields are the API version, then V3, then V2. The extra parentheses keep the macro from
    // splitting its arguments at the commas inside the braces.
    EXPECT_EQ(*both, (VersionAnswer{2, true, true}));
    auto v3 = version(R"({"supported_slate_versions":["V3"],"foreign_api_version":3,"x":{}})");
    ASSERT_TRUE(v3);
    EXPECT_EQ(*v3, (VersionAnswer{3, true, false}));
    // Version names are matched by exact case; unknown ones are passed over, leaving a readable
    // answer that supports neither.
    auto lower = version(R"({"foreign_api_version":2,"supported_slate_versions":["v2","v3"]})");
    ASSERT_TRUE(lower);
    EXPECT_FALSE(lower->v2 || lower->v3);
    std::string sixteen, seventeen;
    for (int i = 0; i < 17; ++i) (i < 16 ? sixteen : seventeen) += std::string(i ? "," : "") + "\"V2\"";
    EXPECT_TRUE(version(R"({"foreign_api_version":2,"supported_slate_versions":[)" + sixteen + "]}"));
    EXPECT_EQ(
        version(R"({"foreign_api_version":2,"supported_slate_versions":[)" + sixteen + "," + seventeen + "]}").error(),
        RpcError::NotAnAnswer);
    // Version 1 is well formed but below the 2 accepted above, so it has its own error even though
    // V2 is listed.
    EXPECT_EQ(version(R"({"foreign_api_version":1,"supported_slate_versions":["V2"]})").error(), RpcError::ApiTooOld);
    // Both members are required, and one entry that is no string spoils the list. The numbers
    // 65536 and -2 do not fit 16 unsigned bits, so they are unreadable rather than too old.
    for (const char* bad : {R"({"supported_slate_versions":["V2"]})", R"({"foreign_api_version":2})",
                            R"({"foreign_api_version":65536,"supported_slate_versions":[]})",
                            R"({"foreign_api_version":-2,"supported_slate_versions":[]})",
                            R"({"foreign_api_version":2,"supported_slate_versions":[2]})", R"("V2")"}) {
        EXPECT_EQ(version(bad).error(), RpcError::NotAnAnswer) << bad;
    }

    auto reply = client::read_receive_answer(R"({"result":{"Ok":{"id":"s"}}})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<std::string>(reply->body), R"({"id":"s"})");
    EXPECT_EQ(reply->content_type, "application/json");
    // A string that contains JSON is not unpacked into a slate.
    EXPECT_EQ(client::read_receive_answer(R"({"result":{"Ok":"{}"}})").error(), RpcError::NotAnAnswer);
}

// chain() puts the general failure first and its cause after a colon; the Status and
// ResponseTooLarge kinds work their number into the sentence instead.
TEST(ClientError, TextsCarryTheirCause) {
    EXPECT_EQ(ForeignClientError::of_url(DestinationError::NoHost).chain(),
              "invalid destination: the address has no host");
    EXPECT_EQ(ForeignClientError::of_rpc(RpcError::Refused).chain(),
              "the answer could not be read: the other wallet refused the request");
    EXPECT_EQ((ForeignClientError{.kind = ForeignClientError::Kind::Status, .status = 500}).chain(),
              "the other wallet answered with http status 500");
    // The expected text spells out the value of kMaxMessage, so a change of that constant must be
    // made here too.
    EXPECT_EQ((ForeignClientError{.kind = ForeignClientError::Kind::ResponseTooLarge, .max = kMaxMessage}).chain(),
              "the answer is larger than 8454144 bytes");
}
