// Frames, sealing, errors, the discovery answer reader and payload markers:
// the byte forms and texts other wallets and relays rely on.
#include <gtest/gtest.h>

#include <functional>

#include "korvo/murabox/client.hpp"
#include "korvo/murabox/constants.hpp"
#include "korvo/murabox/frames.hpp"
#include "korvo/murabox/markers.hpp"
#include "korvo/murabox/seal.hpp"
#include "korvo/murabox/tunnel.hpp"

namespace korvo::murabox {
namespace {

namespace tp = transport;
using FK = FrameError::Kind;
using RK = RelayFrame::Kind;

// An identity with a new random key on each call, so two calls stand for two different wallets.
// Its address is on Zevadev, the network the tests must also name when they open a message. A
// failing step throws through value() and fails the test.
tp::RelayIdentity identity(std::string_view domain = "relay.test") {
    auto key = crypto::SecretKey::random();
    auto addr =
        tp::address::build_address(crypto::public_key_of(key).value(), domain, std::nullopt, tp::RelayNetwork::Zevadev)
            .value();
    return tp::address::check_key_belongs(std::move(key), std::move(addr)).value();
}

TEST(Constants, FixedOnceAndPinned) {
    // Written as literals, not derived from other constants, so that a changed value fails here
    // before it reaches wallets and relays that expect the old one.
    EXPECT_EQ(kAddressSignatureLabel, "korvo-murabox-address-sig1");
    EXPECT_EQ(kAddressSignatureLabel.size(), 26u);
    EXPECT_EQ(kWalletVersion, "korvo-0.1.0");
    EXPECT_EQ(kProtocolVersion, "3.0.0");
    // This is 4194304 + 65536, so a message of the largest size still leaves 65536 bytes for the
    // rest of its frame.
    EXPECT_EQ(kMaxFrameLen, 4259840u);
    EXPECT_EQ(kMaxMessageJsonLen, 4194304u);
    EXPECT_EQ(kPushTextTag, "mura-push-v1");
    EXPECT_EQ(kDiscoveryPath, "/.well-known/murabox.json");
    EXPECT_EQ(kCloseWait, std::chrono::milliseconds(250));
    // 365 days of 86400 seconds.
    EXPECT_EQ(kOneYear, std::chrono::seconds(31536000));
}

// A row sets either the kind or the error. The loop reads the error without a check when no kind
// is given, so a row with neither must not be added.
struct FrameCase {
    std::string text;
    std::optional<RK> kind;
    std::optional<FK> error;
};

TEST(RelayFrames, ReadingTable) {
    // Leading blanks are skipped, the no-break space (c2 a0) among them. Text that then does not
    // start an object is NotObject, not an error, even when it is empty. That is why 40 nested
    // brackets pass on their own but are a JSON error inside an object. Unknown types and unknown
    // error kinds are accepted, while a known type with a missing, repeated or badly formed member
    // is refused.
    const std::vector<FrameCase> cases{
        {" \n\t{\"type\":\"Ok\"}", RK::Ok, {}},
        {"\xc2\xa0{\"type\":\"Ok\"}", RK::Ok, {}},
        {"[1]", RK::NotObject, {}},
        {"ping", RK::NotObject, {}},
        {"", RK::NotObject, {}},
        {"{", {}, FK::Json},
        {R"({"type":5})", {}, FK::MissingType},
        {"{}", {}, FK::MissingType},
        {R"({"type":"Shiny"})", RK::Unknown, {}},
        {R"({"type":"Error","kind":"Odd","description":"d"})", RK::Error, {}},
        {R"({"type":"Error","kind":"InvalidSignature"})", {}, FK::Fields},
        {R"({"type":"Slate","from":"a","str":"b","signature":"c","challenge":"d"})", RK::Slate, {}},
        {R"({"type":"Slate","from":"a","str":"b","signature":"c","challenge":"d","muraboxmsgid":")" +
             std::string(65, 'a') + "\"}",
         {},
         FK::Fields},
        {R"({"type":"Slate","from":"a","str":"b","signature":"c","challenge":"d","muraboxmsgid":"a b"})",
         {},
         FK::Fields},
        {R"({"type":"Challenge","str":"abc_DEF-9"})", RK::Challenge, {}},
        {R"({"type":"Challenge","str":"has space"})", {}, FK::Challenge},
        {R"({"type":"Challenge"})", {}, FK::Fields},
        {R"({"type":"GetVersion","str":"3.0.0"})", RK::GetVersion, {}},
        {R"({"type":"Challenge","str":"a","str":"b"})", {}, FK::Fields},
        {std::string(40, '[') + std::string(40, ']'), RK::NotObject, {}},
        {"{\"type\":\"Ok\",\"deep\":" + std::string(40, '[') + std::string(40, ']') + "}", {}, FK::Json},
    };
    for (const auto& c : cases) {
        auto f = frames::read_relay_frame(c.text);
        if (c.kind) {
            // The ASSERT leaves the test on failure, so the frame is not read when there is none.
            ASSERT_TRUE(f) << c.text << ": " << f.error().message();
            EXPECT_EQ(f->kind, *c.kind) << c.text;
        } else {
            ASSERT_FALSE(f) << c.text;
            EXPECT_EQ(f.error().kind, *c.error) << c.text;
        }
    }
    // An error kind the wallet does not know keeps its text under Other, so it can still be
    // reported.
    auto e = frames::read_relay_frame(R"({"type":"Error","kind":"Odd","description":"d"})").value();
    EXPECT_EQ(e.error, (RelayErrorKind{RelayErrorKind::Kind::Other, "Odd"}));
    auto s =
        frames::read_relay_frame(R"({"type":"Slate","from":"a","str":"b","signature":"c","challenge":"d"})").value();
    // The message id and the version are optional: a Slate without them is read, and both stay
    // empty.
    EXPECT_FALSE(s.slate.muraboxmsgid);
    EXPECT_FALSE(s.slate.ver);
    EXPECT_EQ(frames::read_relay_frame(R"({"type":"Error","kind":"K"})").error().message(),
              "frame of type Error has missing or invalid fields");
    // A message id that is no token names the rule it broke.
    auto bad_id = frames::read_relay_frame(
        R"({"type":"Slate","from":"a","str":"b","signature":"c","challenge":"d","muraboxmsgid":"a b"})");
    ASSERT_FALSE(bad_id);
    EXPECT_EQ(MuraboxError::of_frame(bad_id.error()).chain(),
              "relay frame could not be built: frame of type Slate has missing or invalid fields: relay message id is "
              "empty, longer than 64 bytes or not [A-Za-z0-9_-]");
}

TEST(RelayFrames, SizeLimitIsTheFrameLimit) {
    // The 13 bytes of the frame replace the last 13 blanks, so the text keeps exactly the limit's
    // length. Blanks before the object therefore count towards the size.
    std::string at(kMaxFrameLen, ' ');
    const std::string ok = R"({"type":"Ok"})";
    at.replace(at.size() - ok.size(), ok.size(), ok);
    EXPECT_EQ(frames::read_relay_frame(at)->kind, RK::Ok);
    // One blank more is enough for a refusal, although the JSON itself would still be valid.
    auto over = frames::read_relay_frame(at + " ");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "frame has 4259841 bytes, the limit is 4259840");
}

TEST(RelayFrames, NumbersBeyondAnyReadingAreRefusedNotThrown) {
    // Found by fuzzing: a number too large to read escaped the reader as an exception.
    for (const char* text : {"6666E6666vbc", R"({"type":"Ok","x":1e99999})", R"({"destination":1e400})"}) {
        // Only the absence of an exception is checked here, since the results differ: the frame
        // with 1e99999 reads as Ok. As a message all three are refused, because none has the
        // members a message needs.
        EXPECT_NO_THROW((void)frames::read_relay_frame(text)) << text;
        EXPECT_FALSE(korvo::murabox::seal::read_message_json(text).has_value()) << text;
    }
}

TEST(RelayFrames, ChallengeRuleAndVersions) {
    // Besides length and alphabet, a challenge must not look like a transaction id. The dashed
    // form of 36 characters is refused in either letter case, the form of 32 digits in lower case.
    // One capital F in the latter, or an x at the end of the former, makes it acceptable again.
    const std::vector<std::pair<std::string, bool>> challenges{
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {"a b", false},
        {"0123abcd-0123-ABCD-0123-0123456789ab", false},
        {"0123456789abcdef0123456789abcdef", false},
        {"0123456789abcdef0123456789abcdeF", true},
        {"0123abcd-0123-ABCD-0123-0123456789ax", true},
    };
    for (const auto& [t, ok] : challenges) EXPECT_EQ(frames::challenge_ok(t), ok) << t;
    EXPECT_EQ(frames::parse_version("3.0.0"), (ProtocolVersion{3, 0, 0}));
    // 65535 is the largest value a part may have; 65536 is refused in the list below, as are
    // signs, blanks, empty parts and any count of parts other than three.
    EXPECT_EQ(frames::parse_version("10.2.65535"), (ProtocolVersion{10, 2, 65535}));
    for (auto bad : {"3.0", "3.0.0.0", "3..0", "3.x.0", "3.0.65536", "", " 3.0.0", "+3.0.0"})
        EXPECT_FALSE(frames::parse_version(bad)) << bad;
}

TEST(RelayFrames, ClientFramesAreCompactWithTypeFirst) {
    auto id = identity();
    const auto key = tp::address::address_key_text(id.address());
    auto sub = frames::subscribe(id, "challenge_1").value();
    // Compared as whole text, so the order of the members and the absence of blanks are part of
    // the check. The signature is taken from the frame itself and verified separately.
    EXPECT_EQ(frames::frame_text(sub).value(),
              R"({"type":"Subscribe","address":")" + key + R"(","ver":"3.0.0","signature":")" + sub.signature + "\"}");
    // The signature covers the challenge text alone; the address and the version in the frame are
    // not part of what is signed.
    EXPECT_TRUE(seal::verify_text(id.address().key, "challenge_1", sub.signature));
    EXPECT_EQ(frames::frame_text(GetVersion{}).value(), R"({"type":"GetVersion"})");
    EXPECT_EQ(
        frames::frame_text(frames::client_details(kWalletVersion, WalletMode::Listener)).value(),
        R"({"type":"ClientDetails","wallet_version":"korvo-0.1.0","wallet_mode":"listener","protocol_version":"3.0.0"})");
    auto made = frames::made(id, "msg-1").value();
    // Here the version comes after the signature, unlike in Subscribe, so the order belongs to the
    // frame type.
    EXPECT_EQ(frames::frame_text(made).value(), R"({"type":"Made","address":")" + key + R"(","signature":")" +
                                                    made.signature + R"(","ver":"3.0.0","muraboxmsgid":"msg-1"})");
    // Thirty-two times "a" reads as a transaction id in lower-case hex, so the wallet refuses to
    // sign it as a challenge.
    EXPECT_EQ(frames::subscribe(id, std::string(32, 'a')).error().kind, FK::Challenge);
}

TEST(Sealing, RoundTripFreshEachTimeAndOnlyForTheDestination) {
    auto alice = identity(), bob = identity(), eve = identity();
    auto s1 = client::seal_message("hello bob", bob.address(), alice, *crypto::os_random()).value();
    auto s2 = client::seal_message("hello bob", bob.address(), alice, *crypto::os_random()).value();
    // Same text and same keys, yet different JSON, because fresh random values go into each
    // message.
    EXPECT_NE(s1.json, s2.json);
    // The frame as the relay would deliver it. Its challenge is just "c" and the message still
    // opens, so the sender's signature does not depend on it.
    const SlateFrame f{
        tp::address::format_address(alice.address()), s1.json, s1.signature, "c", std::nullopt, std::nullopt};
    EXPECT_EQ(seal::open_slate(f, bob, tp::RelayNetwork::Zevadev).value(), "hello bob");
    // The sender's signature is good here, so the refusal comes from the destination key, which is
    // Bob's and not Eve's.
    EXPECT_EQ(seal::open_slate(f, eve, tp::RelayNetwork::Zevadev).error().kind,
              RelayMessageError::Kind::NotAddressedToUs);

    // A destination changed in transit breaks the sender's signature first.
    auto m = seal::read_message_json(s1.json).value();
    // Puts Eve's key in as the destination but keeps the old signature. Eve now is the addressee,
    // so the Signature error shows that the signature is checked over the changed text.
    m.public_key = tp::address::address_key_text(eve.address());
    SlateFrame moved = f;
    moved.str = seal::message_json_text(m);
    EXPECT_EQ(seal::open_slate(moved, eve, tp::RelayNetwork::Zevadev).error().kind, RelayMessageError::Kind::Signature);

    // One flipped bit of the ciphertext, re-signed by the sender: decryption fails.
    auto flipped = seal::read_message_json(s1.json).value();
    flipped.ciphertext[0] ^= 1;
    SlateFrame bad = f;
    bad.str = seal::message_json_text(flipped);
    // Signing again is what lets the message past the signature check; without it the test would
    // stop there and say nothing about decryption.
    bad.signature = seal::sign_text(bad.str, alice.secret_key()).value();
    EXPECT_EQ(seal::open_slate(bad, bob, tp::RelayNetwork::Zevadev).error().message(),
              "message did not decrypt with this key");

    // Plain bytes that are not UTF-8.
    auto raw = client::seal_message(std::string("\xc3\x28", 2), bob.address(), alice, *crypto::os_random()).value();
    SlateFrame binary{f.from, raw.json, raw.signature, "c", std::nullopt, std::nullopt};
    EXPECT_EQ(seal::open_slate(binary, bob, tp::RelayNetwork::Zevadev).error().kind, RelayMessageError::Kind::NotUtf8);
    // Nothing but the sender changes, and a sender that is no address gets its own error instead
    // of a signature error.
    SlateFrame badsender = f;
    badsender.from = "nobody@relay.test";
    EXPECT_EQ(seal::open_slate(badsender, bob, tp::RelayNetwork::Zevadev).error().message(),
              "sender address is invalid");
}

TEST(Sealing, MessageJsonChecks) {
    const std::string dest = R"({"destination":{"public_key":"k","domain":"d","port":null},)";
    // Continues the destination part, which already ends in a comma, so the three hex fields can
    // be varied one at a time.
    auto with = [&](std::string enc, std::string salt, std::string nonce) {
        return dest + R"("encrypted_message":")" + enc + R"(","salt":")" + salt + R"(","nonce":")" + nonce + "\"}";
    };
    // 32 hex digits are 16 bytes, exactly the tag. This is the shortest ciphertext that is
    // accepted and stands for an empty text.
    const std::string tag32(32, 'a');
    EXPECT_TRUE(seal::read_message_json(with(tag32, std::string(16, '0'), std::string(24, '0'))));
    // 14 digits make 7 bytes where 8 are needed, so the error gives the count.
    EXPECT_EQ(seal::read_message_json(with(tag32, std::string(14, '0'), std::string(24, '0'))).error().message(),
              "message field Salt has 7 bytes, expected 8");
    // 23 digits cannot be split into whole bytes, so this is reported as not hex instead of as a
    // wrong length.
    EXPECT_EQ(seal::read_message_json(with(tag32, std::string(16, '0'), std::string(23, '0'))).error().message(),
              "message field Nonce is not hex");
    EXPECT_EQ(seal::read_message_json(with(std::string(30, 'a'), std::string(16, '0'), std::string(24, '0')))
                  .error()
                  .message(),
              "ciphertext has 15 bytes, shorter than the 16-byte tag");
    EXPECT_EQ(seal::read_message_json(R"({"salt":"00"})").error().kind, RelayMessageError::Kind::Json);
    // The text is blank and would not parse either; getting the size error shows that the length
    // is checked before parsing.
    EXPECT_EQ(seal::read_message_json(std::string(kMaxMessageJsonLen + 1, ' ')).error().message(),
              "message has 4194305 bytes, the limit is 4194304");
}

TEST(Sealing, AddressSignaturesUseTheLabel) {
    auto id = identity();
    const std::string data = "sign me";
    // A view into data, not a copy, so data has to stay alive and unchanged while the view is
    // used.
    const crypto::ByteView bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    auto sig = seal::sign_address_message(bytes, id.secret_key()).value();
    const auto hex = crypto::to_hex(sig.der());
    EXPECT_TRUE(seal::verify_address_message(id.address().key, bytes, hex));
    // Same key, same bytes, other check: the label is part of what gets signed, which keeps one
    // kind of signature from being used as the other.
    EXPECT_FALSE(seal::verify_text(id.address().key, data, hex)) << "an address signature is not a text signature";
    // Dropping the first digit leaves an odd number of them; the check answers false instead of
    // failing in another way.
    EXPECT_FALSE(seal::verify_address_message(id.address().key, bytes, hex.substr(1)));
    EXPECT_FALSE(seal::verify_address_message(id.address().key, bytes, "3006020101020101"));
    EXPECT_FALSE(seal::verify_address_message(identity().address().key, bytes, hex));
}

TEST(Errors, TextsOfTheClientErrors) {
    using K = MuraboxError::Kind;
    EXPECT_EQ(MuraboxError::timeout(Awaiting::Answer).message(),
              "relay sent nothing in time while the client waited for an answer");
    EXPECT_EQ(MuraboxError::timeout(Awaiting::Traffic).message(),
              "relay sent nothing in time while the client waited for any traffic");
    // The version is printed from the error's own field, so the caller must fill it in for this
    // kind.
    EXPECT_EQ((MuraboxError{.kind = K::UnsupportedRelayVersion, .version = {2, 1, 0}}).message(),
              "relay speaks protocol 2.1.0, older than the supported baseline");
    // One hundred characters are no known kind, so the text goes to Other. The message shows the
    // first 64 and three dots, which limits what a relay can put into a wallet's error text.
    auto other = RelayErrorKind::from_text(std::string(100, 'z'));
    EXPECT_EQ(MuraboxError::relay_error(other).message(),
              "relay answered with error Other(\"" + std::string(64, 'z') + "...\")");
    auto frame = MuraboxError::of_frame(FrameError{.kind = FK::Challenge});
    // message() gives the outer error alone and source_message() the cause; chain() joins such
    // texts with a colon.
    EXPECT_EQ(frame.message(), "relay frame could not be built");
    EXPECT_EQ(frame.source_message(),
              "challenge is empty, longer than 64 bytes, not [A-Za-z0-9_-] or a transaction id");
    EXPECT_EQ((MailboxError{MailboxError::Kind::TooManyMailboxes, std::nullopt, 51}).message(),
              "51 mailboxes are more than one drain takes");
    EXPECT_EQ(relay_transport::no_identity().message(), "transport murabox failed");
    EXPECT_EQ(relay_transport::no_identity().cause_message(), "no murabox identity is attached");
    EXPECT_EQ(JsonProblem{}.message(), "syntax error at line 1 column 1");
    // In the second line two blanks, the quoted name, the colon and a blank take columns 1 to 10,
    // so the stray brace is at column 11.
    EXPECT_EQ(frames::read_relay_frame("{\n  \"type\": }").error().json.message(), "syntax error at line 2 column 11");
}

TEST(Errors, FailureClasses) {
    using K = MuraboxError::Kind;
    using C = MailboxError::Kind;
    // Protocol stands for a relay that answers wrongly, Local for trouble on the wallet's side and
    // Lost for a connection that did not hold. A kind added to MuraboxError needs its own row here
    // to be covered.
    const std::vector<std::pair<K, C>> table{{K::Relay, C::Protocol},   {K::UnsupportedRelayVersion, C::Protocol},
                                             {K::Frame, C::Protocol},   {K::Message, C::Local},
                                             {K::Randomness, C::Local}, {K::Connect, C::Lost},
                                             {K::Closed, C::Lost},      {K::Timeout, C::Lost},
                                             {K::Destination, C::Lost}, {K::Ended, C::Lost}};
    // An hour ahead, so the time passed in cannot run out while the table is checked.
    const auto later = SteadyClock::now() + std::chrono::hours(1);
    for (auto [k, c] : table)
        EXPECT_EQ(std::get<MailboxError>(client::classify_failure(MuraboxError::of(k), later)).kind, c);
}

// The wallet gives up a reply at once only for what the relay will never
// take; the kind goes with the transport error, not its text.
TEST(Errors, RefusalsForGoodTravelWithTheTransportError) {
    using K = MuraboxError::Kind;
    using R = RelayErrorKind::Kind;
    // True marks what would fail again if sent unchanged. Of the relay's own answers
    // InvalidRequest is one of these, but InvalidSignature and UnknownError are not, so a reply
    // that meets them is kept for another try.
    const std::vector<std::pair<MuraboxError, bool>> table{
        {MuraboxError::of(K::Frame), true},
        {MuraboxError::of(K::Message), true},
        {MuraboxError::of(K::Destination), true},
        {MuraboxError::of(K::BinarySlate), true},
        {MuraboxError::relay_error(RelayErrorKind{R::InvalidRequest}), true},
        {MuraboxError::relay_error(RelayErrorKind{R::InvalidSignature}), false},
        {MuraboxError::relay_error(RelayErrorKind{R::UnknownError}), false},
        {MuraboxError::of(K::Connect), false},
        {MuraboxError::of(K::Closed), false},
        {MuraboxError::timeout(Awaiting::Answer), false},
        {MuraboxError::of(K::NotConnected), false},
        {MuraboxError::of(K::Randomness), false},
    };
    for (const auto& [e, for_good] : table) {
        SCOPED_TRACE(e.message());
        // The whole chain goes into the source text, while the decision travels in its own flag,
        // so callers need not search the text.
        const auto wrapped = relay_transport::wrap_error(e);
        EXPECT_EQ(wrapped.kind, transport::TransportError::Kind::Backend);
        EXPECT_EQ(wrapped.source, e.chain());
        EXPECT_EQ(wrapped.refused_for_good, for_good);
    }
    EXPECT_FALSE(relay_transport::no_identity().refused_for_good);
}

TEST(Push, ActionsTokensAndTheSignedText) {
    EXPECT_TRUE(client::parse_push_action("register"));
    // The match is exact: a capital letter or a trailing blank is enough for a refusal.
    for (auto bad : {"Register", "register ", ""})
        EXPECT_EQ(client::parse_push_action(bad).error().kind, PushError::Kind::BadAction);
    EXPECT_EQ(PushError{}.message(), "push action must be \"register\" or \"unregister\"");
    // 4096 characters is the longest token accepted. The next line refuses 4097, the empty token
    // and the characters / and +.
    EXPECT_TRUE(client::check_push_token(PushAction::Register, std::string(4096, 'a'), 1));
    for (const std::string& bad : {std::string(4097, 'a'), std::string(), std::string("a/b"), std::string("a+b")})
        EXPECT_EQ(client::check_push_token(PushAction::Register, bad, 1).error().kind, PushError::Kind::BadToken);
    auto req = client::check_push_token(PushAction::Unregister, "tok:1.x_-", 42).value();
    // Five lines joined by newlines with none at the end: tag, action, address key, token and the
    // number given to the check. This is the text to be signed, so any change in order or spacing
    // breaks the signature.
    EXPECT_EQ(client::push_text(req, "KEY"), "mura-push-v1\nunregister\nKEY\ntok:1.x_-\n42");
}

TEST(Discovery, AnswerReader) {
    using DK = DiscoveryError::Kind;
    // The stated length of 2 cuts the body to "{}"; the bytes after it are ignored and do not make
    // the answer invalid.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}extra";
    EXPECT_EQ(tunnel::answer_body(ok).value(), "{}");
    EXPECT_TRUE(tunnel::answer_complete(ok));
    struct Case {
        std::string answer;
        std::optional<DK> error;
    };
    // Anything but a well-formed HTTP/1.x status line with 200 is refused, as is any
    // Transfer-Encoding, whatever its letter case. 4096 bytes of body are allowed, and a stated
    // 4097 is refused although only two bytes follow. A stated length of 3 with two bytes present
    // is an error, while an answer without a length takes all that follows the headers as its
    // body.
    const std::vector<Case> cases{
        {"HTTP/1.1 204 No Content\r\n\r\n", DK::NotOkAnswer},
        {"HTTP/2 200\r\n\r\n{}", DK::NotOkAnswer},
        {"HTTP/1.1  200 OK\r\n\r\n{}", DK::NotOkAnswer},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTRANSFER-ENCODING: x\r\n\r\n{}", DK::NotOkAnswer},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, ' '), std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4097\r\n\r\n{}", DK::AnswerTooLarge},
        {"HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\n{}", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: -2\r\n\r\n{}", DK::NotOkAnswer},
        {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n{}", DK::NotOkAnswer},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n{}", DK::NotOkAnswer},
        {"HTTP/1.1 200 OK\r\nno colon\r\n\r\n{}", DK::NotOkAnswer},
        {"HTTP/1.0 200 OK\r\n\r\n{\"a\":1}", std::nullopt},
        {"HTTP/1.1 200 OK\r\n", DK::NotOkAnswer},
    };
    for (const auto& c : cases) {
        auto b = tunnel::answer_body(c.answer);
        if (c.error) {
            ASSERT_FALSE(b) << c.answer;
            EXPECT_EQ(b.error().kind, *c.error) << c.answer;
        } else {
            EXPECT_TRUE(b) << c.answer;
        }
    }
    // Without a stated length the reader cannot know that the body has ended, so it has to go on
    // until the connection closes, even though answer_body() accepts the same text.
    EXPECT_FALSE(tunnel::answer_complete("HTTP/1.0 200 OK\r\n\r\n{\"a\":1}"));
    // Two of the five stated bytes are there, so more must be read.
    EXPECT_FALSE(tunnel::answer_complete("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n{}"));
}

TEST(Discovery, DocumentChecks) {
    using DK = DiscoveryError::Kind;
    // Built from default settings and without a switch, since check_document() is given it for
    // judging the onion name and this test connects nowhere.
    SocksTorAccess tor({}, nullptr);
    const std::string onion = "rdkdorfqz55kvimcpkg5gm3j2asvogzxtuzfvekka34mkko6newjppid.onion";
    const tp::RelayEndpoint ep{"relay.test", 443, false};
    // The ports are plain ints so that a case can write 70000. The unknown member "extra" is in
    // each document built here, which shows that it is ignored.
    auto doc = [&](std::string domain, int port, std::string o, int oport, std::string tls) {
        return R"({"domain":")" + domain + R"(","port":)" + std::to_string(port) + R"(,"onion":")" + o +
               R"(","onion_port":)" + std::to_string(oport) + R"(,"tls_name":")" + tls + R"(","extra":true})";
    };
    // Reads first, then checks against the relay that was asked. Both steps share one error type,
    // so a case can tell by the kind where it stopped.
    auto check = [&](const std::string& body) -> std::expected<std::pair<std::string, std::uint16_t>, DiscoveryError> {
        auto d = tunnel::read_document(body);
        if (!d) return std::unexpected(d.error());
        return tunnel::check_document(*d, ep, tor);
    };
    // The TLS name may differ in letter case, and the result is the onion with its port.
    EXPECT_EQ(check(doc("relay.test", 443, onion, 443, "RELAY.test")).value(), (std::pair{onion, std::uint16_t{443}}));
    EXPECT_EQ(check(doc("relay.test", 444, onion, 443, "relay.test")).error().kind, DK::OtherRelay);
    EXPECT_EQ(check(doc("other.test", 443, onion, 443, "relay.test")).error().kind, DK::OtherRelay);
    EXPECT_EQ(check(doc("relay.test", 443, onion, 0, "relay.test")).error().kind, DK::NoValidOnion);
    // The same onion in capitals is refused: the document has to give it in its canonical
    // lower-case form.
    EXPECT_EQ(check(doc("relay.test", 443, "RDKDORFQZ55KVIMCPKG5GM3J2ASVOGZXTUZFVEKKA34MKKO6NEWJPPID.onion", 443,
                        "relay.test"))
                  .error()
                  .kind,
              DK::NoValidOnion);
    EXPECT_EQ(check(R"({"domain":"relay.test"})").error().kind, DK::DocumentUnparsable);
    // 70000 does not fit a port, so reading fails; 444 above is a valid port and fails later, as
    // another relay's.
    EXPECT_EQ(check(doc("relay.test", 70000, onion, 443, "relay.test")).error().kind, DK::DocumentUnparsable);
    // One changed character breaks the onion's checksum.
    EXPECT_FALSE(canonical_onion_v3("rdkdorfqz55kvimcpkg5gm3j2asvogzxtuzfvekka34mkko6newjppie.onion"));
    EXPECT_TRUE(canonical_onion_v3(onion));
}

TEST(Markers, MarkerAndReplyKey) {
    auto text = [](std::string t) { return tp::SlatePayload::text(std::move(t)); };
    const std::string key(64, 'a');
    EXPECT_FALSE(client::payload_has_marker(text(R"({"amount":1})")));
    EXPECT_TRUE(client::payload_has_marker(text(R"(  {"amount":1,"korvo":{"version":1}})")));
    // Version 0 is no marker, yet the next line still gets the reply key from the same text. The
    // two readers decide separately, and neither result may be taken for the other.
    EXPECT_FALSE(client::payload_has_marker(text(R"({"korvo":{"version":0,"reply":")" + key + "\"}}")));
    EXPECT_TRUE(client::payload_reply_key(text(R"({"korvo":{"version":0,"reply":")" + key + "\"}}")));
    // Capitals and wrong lengths fail on form. The key of zeros and the one of 01 followed by
    // zeros have the right length and alphabet, so they are refused for their value.
    const std::vector<std::string> refused{
        std::string(64, 'A'),        std::string(62, 'a'),
        std::string(66, 'a'),        std::string(64, '0'),
        "01" + std::string(62, '0'), "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"};
    for (const auto& r : refused)
        EXPECT_FALSE(client::payload_reply_key(text(R"({"korvo":{"version":1,"reply":")" + r + "\"}}"))) << r;
    EXPECT_FALSE(client::payload_has_marker(tp::SlatePayload::bytes({0xff, '{', '}'})));
    // The marker object is found at the top level only; wrapped in an array it does not count.
    EXPECT_FALSE(
        client::payload_has_marker(text("["
                                        R"({"korvo":{"version":1}})"
                                        "]")));
    // The blanks alone exceed the payload limit by one byte, so the marker behind them is not
    // looked for.
    EXPECT_FALSE(
        client::payload_has_marker(text(std::string(tp::kMaxPayloadLen + 1, ' ') + R"({"korvo":{"version":1}})")));
}

// What each outside text is refused for, read through the bounded reader:
// nesting beyond the limit (32 levels pass, 33 do not), sizes over each
// kind's limit, a member of the wrong type at a nested place, and where a
// broken text stopped.
TEST(OutsideJson, RefusalsOfEveryWireKind) {
    // n arrays inside one another. The objects around them count as levels too, so the cases
    // choose n to land on 32 or 33 in total.
    auto nest = [](int n) {
        return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']');
    };
    // Gives the JSON problem with its place when the text itself is broken, and the frame's own
    // message when a member is at fault. The cases can then compare plain strings.
    auto frame = [](std::string_view t) -> std::string {
        auto f = frames::read_relay_frame(t);
        if (f) return "ok";
        return f.error().kind == FK::Json ? f.error().json.message() : f.error().message();
    };
    auto message = [](std::string_view t) -> std::string {
        auto m = seal::read_message_json(t);
        if (m) return "ok";
        return m.error().kind == RelayMessageError::Kind::Json ? m.error().json.message() : m.error().message();
    };
    auto document = [](std::string_view t) -> std::string {
        auto d = tunnel::read_document(t);
        return d ? "ok" : d.error().message();
    };
    // This reader has no error to show: a refused text looks the same as one without a marker.
    auto marker = [](std::string_view t) -> std::string {
        const auto p = tp::SlatePayload::text(std::string(t));
        return client::payload_has_marker(p) ? "marker" : "none";
    };
    // The port is pasted in as raw JSON, so a case can put null, a quoted number or nested arrays
    // there. The second argument adds members after the last one, for example a repeated salt.
    auto body = [](std::string port, std::string more = "") {
        return R"({"destination":{"public_key":"k","domain":"d","port":)" + port + R"(},"encrypted_message":")" +
               std::string(32, 'a') + R"(","salt":"0000000000000000","nonce":"000000000000000000000000")" + more + "}";
    };
    auto discovery = [](std::string port, std::string more = "") {
        return R"({"domain":"r","port":)" + port + R"(,"onion":"o","onion_port":1,"tls_name":"t")" + more + "}";
    };
    struct Case {
        std::function<std::string(std::string_view)> read;
        std::string text;
        std::string expect;
    };
    const std::vector<Case> cases{
        {frame, R"({"type":"Ok","d":)" + nest(31) + "}", "ok"},
        {frame, R"({"type":"Ok","d":)" + nest(32) + "}", "read error at line 1 column 1"},
        {frame, R"({"type":"Ok",)", "unexpected end at line 1 column 14"},
        {frame, "{\"type\":\"Ok\",\n,}", "syntax error at line 2 column 1"},
        {frame, "{\"type\":\"x\ny\"}", "syntax error at line 1 column 11"},
        {frame, "{\"type\":\n\"Ok\",\n\n}", "syntax error at line 4 column 1"},
        {frame, "{\"type\":\"Ok\",\"x\":\"\xc3\x28\"}", "syntax error at line 1 column 20"},
        {frame, R"({"type":["Ok"]})", "frame has no string \"type\""},
        {frame, R"({"type":"Slate","from":"a","str":"b","signature":"c","challenge":"d","ver":2})",
         "frame of type Slate has missing or invalid fields"},
        {frame, R"({"type":"Error","kind":{"k":"InvalidSignature"},"description":"d"})",
         "frame of type Error has missing or invalid fields"},
        // A number no machine type holds is still a number: the member is not read.
        {frame, R"({"type":"Ok","x":1e99999})", "ok"},
        {message, body("null"), "ok"},
        {message, body("443"), "ok"},
        {message, body(nest(31)), "read error at line 1 column 1"},
        {message, body(nest(30)), "unexpected value at line 1 column 1"},
        {message, body("\"443\""), "unexpected value at line 1 column 1"},
        {message, body("65536"), "unexpected value at line 1 column 1"},
        {message, body("-1"), "unexpected value at line 1 column 1"},
        {message, body("443.0"), "unexpected value at line 1 column 1"},
        {message, body("null", R"(,"salt":"0000000000000000")"), "unexpected value at line 1 column 1"},
        {message, R"({"destination":[{"public_key":"k"}]})", "unexpected value at line 1 column 1"},
        {message, R"({"destination":{"public_key":"k")", "unexpected end at line 1 column 33"},
        {document, discovery("443"), "ok"},
        {document, discovery("\"443\""), "discovery document does not parse"},
        {document, discovery("443", R"(,"extra":)" + nest(31)), "ok"},
        {document, discovery("443", R"(,"extra":)" + nest(32)), "discovery document does not parse"},
        {document, discovery("443", R"(,"extra":")" + std::string(kMaxDiscoveryBody, 'x') + "\""),
         "discovery answer is too large"},
        {marker, R"({"korvo":{"version":1,"x":)" + nest(30) + "}}", "marker"},
        {marker, R"({"korvo":{"version":1,"x":)" + nest(31) + "}}", "none"},
        {marker, R"({"korvo":{"version":"1"}})", "none"},
        {marker, R"({"korvo":{"version":1.5}})", "none"},
        {marker, R"({"korvo":[{"version":1}]})", "none"},
        {marker, R"({"korvo":{"version":1})", "none"},
    };
    // The text is cut to 120 characters in the failure output, as one of the cases is longer than
    // the discovery limit.
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.expect) << c.text.substr(0, 120);
}

}  // namespace
}  // namespace korvo::murabox
