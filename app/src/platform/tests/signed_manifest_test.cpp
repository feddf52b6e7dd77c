// The maker's signed manifests: envelope and payload rules, key choice and
// revocation, expiry and the rollback guard, with keys made here.
#include <gtest/gtest.h>

#include "manifest/signed_manifest.hpp"
#include "manifest_test_support.hpp"

using namespace korvo::app::platform;
using Json = nlohmann::json;

// Feeds envelopes signed with generated test keys to the manifest verifier and compares the
// outcome with the expected reject reason or accepted state. A Fixture holds two keys, a keyring
// that ranks them and a fixed clock. Payload text goes through envelope to verify, which gives
// verifyManifest a parser built from the payload readers. The reason and state helpers then read
// the two sides of the result. Each test that verifies an envelope builds its own Fixture, so a
// stored state carries over only where a test passes it on.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace {

const QString kType = "application/vnd.test-manifest+json";

struct Fixture {
    SigningKey low, high;
    Keyring ring;
    // Lies between the default issue date, 1 May, and the default expiry, 1 July, so a default
    // payload is current whatever the real date is.
    QDateTime now{QDate(2026, 6, 1), QTime(0, 0), Qt::UTC};
    // The ring is built from low and high, so both must stay declared above it: members are
    // initialised in declaration order. Rank 2 outranks rank 1 when both keys have signed.
    Fixture() : ring(keyringOf({{&low, 1}, {&high, 2}})) {}
    // Joined by hand rather than dumped from a Json object, so that a case can hold text no JSON
    // writer would emit, such as a repeated member. The extra text lands just before the closing
    // brace and must bring its own leading comma: passing ,"x":1 gives a payload ending in
    // "expires_at":"2026-07-01T00:00:00Z","x":1}.
    static std::string payload(int serial, const char* extra = "", const char* issued = "2026-05-01T00:00:00Z",
                               const char* expires = "2026-07-01T00:00:00Z") {
        return std::string(R"({"schema":1,"serial":)") + std::to_string(serial) + R"(,"issued_at":")" + issued +
               R"(","expires_at":")" + expires + "\"" + extra + "}";
    }
    QString envelope(const std::string& payloadText, std::vector<const SigningKey*> signers,
                     QString type = kType) const {
        return signedEnvelope(payloadText, signers, type);
    }
    // No stored state means there is no earlier manifest to compare serials with. The extra set
    // holds key ids to refuse even though the ring contains them.
    VerifyResult<Json> verify(const QString& env, std::optional<ManifestState> stored = std::nullopt,
                              QSet<QString> extra = {}) const {
        // Each step needs the one before it, and the first fault ends the parse and is passed on
        // unchanged, so a test sees the reason of the earliest failing step.
        std::function<std::expected<ParsedPayload<Json>, PayloadFault>(const QByteArray&)> parse =
            [](const QByteArray& bytes) -> std::expected<ParsedPayload<Json>, PayloadFault> {
            auto root = decodeRoot(bytes);
            if (!root) return std::unexpected(root.error());
            auto header = readHeader(*root);
            if (!header) return std::unexpected(header.error());
            auto revoked = readRevokedKeys(*root);
            if (!revoked) return std::unexpected(revoked.error());
            return ParsedPayload<Json>{*root, header->serial, header->expiresAt, *revoked};
        };
        return verifyManifest<Json>(env, ring, stored, now, kType, parse, extra);
    }
};

// Gives nullopt when the result holds no reject reason, so comparing with nullopt is how the tests
// say "accepted".
std::optional<RejectReason> reason(const VerifyResult<Json>& r) {
    if (auto* x = std::get_if<RejectReason>(&r)) return *x;
    return std::nullopt;
}
// Throws std::bad_variant_access on a rejected manifest, which fails the test. The reference
// points into r: with a temporary result, use it within the same expression or copy it.
const ManifestState& state(const VerifyResult<Json>& r) { return std::get<Accepted<Json>>(r).state; }

}  // namespace

TEST(SignedManifest, EnvelopeRules) {
    Fixture f;
    const QString good = f.envelope(Fixture::payload(1), {&f.low});
    EXPECT_EQ(reason(f.verify(good)), std::nullopt);
    EXPECT_EQ(reason(f.verify(f.envelope(Fixture::payload(1), {&f.low}, "other/type"))), RejectReason::wrongType);
    Json j = Json::parse(good.toStdString());
    // Edits a copy of the valid envelope, so each case differs from an accepted one by a single
    // change and cases cannot affect each other.
    auto with = [&](auto edit) {
        Json c = j;
        edit(c);
        return QString::fromStdString(c.dump());
    };
    // Having no signature at all is a fault of the envelope's form, not an unknown key.
    EXPECT_EQ(reason(f.verify(with([](Json& c) { c["signatures"] = Json::array(); }))), RejectReason::malformed);
    EXPECT_EQ(reason(f.verify(with([](Json& c) {
                  Json nine = Json::array();
                  // Each of the nine entries is valid by itself, so the refusal rests on the list
                  // as a whole.
                  for (int i = 0; i < 9; ++i) nine.push_back(c["signatures"][0]);
                  c["signatures"] = nine;
              }))),
              RejectReason::malformed);
    // 63 bytes encode to 84 base64 characters without padding, so the text decodes well and it is
    // the decoded length that is refused.
    EXPECT_EQ(reason(f.verify(
                  with([](Json& c) { c["signatures"][0]["sig"] = QByteArray(63, 'a').toBase64().toStdString(); }))),
              RejectReason::malformed);
    // Lenient base64 decoders take all three of these texts. Requiring the padding, zero spare
    // bits and the standard alphabet leaves one accepted spelling for each payload.
    EXPECT_EQ(reason(f.verify(with([](Json& c) { c["payload"] = "e30"; }))), RejectReason::malformed);   // no fill
    EXPECT_EQ(reason(f.verify(with([](Json& c) { c["payload"] = "e31="; }))), RejectReason::malformed);  // stray bits
    EXPECT_EQ(reason(f.verify(with([](Json& c) { c["payload"] = "e-_="; }))), RejectReason::malformed);  // URL-safe
    QString dup = good;
    dup.replace("\"payloadType\"", "\"payloadType\":\"x\",\"payload\\u0054ype\"");
    EXPECT_EQ(reason(f.verify(dup)), RejectReason::malformed);
    // Trailing spaces are legal JSON, so size alone separates these two cases: 65536 characters
    // pass and 65537 do not.
    EXPECT_EQ(reason(f.verify(good + QString(65536 - good.size(), ' '))), std::nullopt);
    EXPECT_EQ(reason(f.verify(good + QString(65537 - good.size(), ' '))), RejectReason::tooLarge);
}

// Texts the JSON reader would stop reading at a NUL byte are refused, and
// the scan for repeated names never throws on what follows it.
TEST(SignedManifest, TextsWithANulByteAreRefused) {
    // The lengths are spelled out because a std::string made from a plain literal would end at the
    // first NUL and lose what the test is about.
    const std::string cases[] = {
        std::string("1\0{\"\0{\"payloadType\": 1}", 20),
        std::string("{\"a\":1}\0{\"\0\"", 12),
        std::string("{\"a\":\"x\0y\"}", 12),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.size());
        EXPECT_FALSE(strictDecode(text));
        EXPECT_FALSE(parseEnvelope(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
        EXPECT_FALSE(decodeRoot(QByteArray(text.data(), static_cast<qsizetype>(text.size()))));
    }
    EXPECT_FALSE(Keyring::parse(QString::fromUtf8("{\"keys\":[]}\0{\"\0", 16)).has_value());
}

TEST(SignedManifest, SignerChoiceAndRevocation) {
    Fixture f;
    const auto both = f.verify(f.envelope(Fixture::payload(1), {&f.low, &f.high}));
    // The low key's signature comes first in the list, yet the state names high: rank decides, not
    // position.
    EXPECT_EQ(state(both).keyid, f.high.keyid);
    const QString byLow = f.envelope(Fixture::payload(1), {&f.low});
    EXPECT_EQ(reason(f.verify(byLow, std::nullopt, {f.low.keyid})), RejectReason::unknownKey);
    SigningKey stranger;
    EXPECT_EQ(reason(f.verify(f.envelope(Fixture::payload(1), {&stranger}))), RejectReason::unknownKey);
    // A signature that names a usable key but does not verify.
    QString forged = f.envelope(Fixture::payload(1), {&stranger});
    // Relabelling the stranger's signature with low's id lets the key lookup succeed, so the
    // failure moves from unknownKey to badSignature.
    forged.replace(stranger.keyid, f.low.keyid);
    EXPECT_EQ(reason(f.verify(forged)), RejectReason::badSignature);
    const std::string revokeLow =
        Fixture::payload(2, (",\"revoked_keys\":[\"" + f.low.keyid.toStdString() + "\"]").c_str());
    // Signed by high, the list revokes low. The same payload signed by low itself is accepted too,
    // but its list has no effect.
    EXPECT_TRUE(state(f.verify(f.envelope(revokeLow, {&f.high}))).revoked.contains(f.low.keyid));
    EXPECT_TRUE(state(f.verify(f.envelope(revokeLow, {&f.low}))).revoked.isEmpty());
}

TEST(SignedManifest, PayloadRules) {
    Fixture f;
    auto of = [&](const std::string& p) { return reason(f.verify(f.envelope(p, {&f.low}))); };
    // The payload is properly signed, byte order mark included, so the refusal comes from reading
    // it and not from the signature.
    EXPECT_EQ(of("\xEF\xBB\xBF" + Fixture::payload(1)), RejectReason::malformed);
    // The serial and the dates are absent here, yet the answer is unsupportedSchema: the schema is
    // judged before missing members are. A schema of the wrong type is malformed instead.
    EXPECT_EQ(of(R"({"schema":2})"), RejectReason::unsupportedSchema);
    EXPECT_EQ(of(R"({"schema":"1"})"), RejectReason::malformed);
    // The expiry equals the fixture's clock, so a manifest is already expired at its expiry
    // second.
    EXPECT_EQ(of(Fixture::payload(1, "", "2026-05-01T00:00:00Z", "2026-06-01T00:00:00Z")), RejectReason::expired);
    // 365 days lead to 1 January 2027 and 35 more to 5 February, the longest lifetime accepted.
    // One second more is malformed.
    EXPECT_EQ(of(Fixture::payload(1, "", "2026-01-01T00:00:00Z", "2027-02-05T00:00:00Z")), std::nullopt);  // 400 days
    EXPECT_EQ(of(Fixture::payload(1, "", "2026-01-01T00:00:00Z", "2027-02-05T00:00:01Z")), RejectReason::malformed);
    EXPECT_EQ(of(Fixture::payload(1, "", "2026-07-01T00:00:00Z", "2026-07-01T00:00:00Z")), RejectReason::malformed);
    EXPECT_EQ(of(Fixture::payload(1, "", "2026-02-30T00:00:00Z")), RejectReason::malformed);
    // Serials start at 1.
    EXPECT_EQ(of(Fixture::payload(0)), RejectReason::malformed);
    EXPECT_EQ(of(Fixture::payload(1, R"(,"serial":2)")), RejectReason::malformed);  // a member twice
    // Signed, but nesting 20,000 levels deep: refused before a tree is built of it.
    const std::string deep = ",\"deep\":" + std::string(20'000, '[') + std::string(20'000, ']');
    EXPECT_EQ(of(Fixture::payload(1, deep.c_str())), RejectReason::malformed);
    EXPECT_FALSE(
        Keyring::parse(QString::fromStdString("{\"keys\":" + std::string(20'000, '[') + std::string(20'000, ']') + "}"))
            .has_value());
}

TEST(SignedManifest, RollbackGuard) {
    Fixture f;
    const auto ten = f.verify(f.envelope(Fixture::payload(10), {&f.low}));
    const ManifestState stored = state(ten);
    EXPECT_EQ(reason(f.verify(f.envelope(Fixture::payload(9), {&f.low}), stored)), RejectReason::rollback);
    // The serial and the payload bytes equal the stored ones, so the manifest is accepted, but the
    // state still names low although high signed this envelope.
    EXPECT_EQ(state(f.verify(f.envelope(Fixture::payload(10), {&f.high}), stored)).keyid,
              f.low.keyid);  // same bytes: kept
    // The serial is again 10 but the bytes differ. Accepting it would let two different manifests
    // share one serial.
    EXPECT_EQ(reason(f.verify(f.envelope(Fixture::payload(10, R"(,"x":1)"), {&f.low}), stored)),
              RejectReason::rollback);
    EXPECT_EQ(state(f.verify(f.envelope(Fixture::payload(11), {&f.low}), stored)).serial, 11);
    // Once the stored state's key is revoked, a lower serial is accepted.
    const std::string lower =
        Fixture::payload(3, (",\"revoked_keys\":[\"" + f.low.keyid.toStdString() + "\"]").c_str());
    // Serial 3 is below the stored 10, but high revokes low, the key named in the stored state.
    // The new revocations must therefore count before the serials are compared. Signed by low, the
    // list would have no effect.
    EXPECT_EQ(reason(f.verify(f.envelope(lower, {&f.high}), stored)), std::nullopt);
}

TEST(SignedManifest, StateAndKeyringText) {
    // The revoked ids go in descending and come out ascending, so equal states give equal text.
    // The members also keep this order, where a plain nlohmann::json would sort them by name.
    ManifestState s{5, "0123456789abcdef", QString(64, 'a'), {"ffffffffffffffff", "0000000000000000"}};
    EXPECT_EQ(s.toJson().dump(), R"({"serial":5,"keyid":"0123456789abcdef","digest":")" + std::string(64, 'a') +
                                     R"(","revoked":["0000000000000000","ffffffffffffffff"]})");
    EXPECT_EQ(ManifestState::fromJson(Json::parse(s.toJson().dump())), s);
    EXPECT_FALSE(
        ManifestState::fromJson(Json::parse(R"({"serial":0,"keyid":"0123456789abcdef","digest":"aa","revoked":[]})")));
    SigningKey a, b;
    Json keys = Json::array();
    // The id belongs to b and the public key to a. The rest of the entry is complete, so the
    // mismatch is what gets reported.
    keys.push_back({{"keyid", b.keyid.toStdString()},
                    {"rank", 1},
                    {"public_key", a.pub.toBase64().toStdString()},
                    {"label", "x"}});
    EXPECT_EQ(Keyring::parse(QString::fromStdString(Json{{"keys", keys}}.dump())).error(),
              "keyring: keyid " + b.keyid + " does not match its public key");
    EXPECT_EQ(Keyring::parse("{\"keys\":[]}").error(), QString("keyring: keys must hold 1 to 16 entries"));
    // The value 1 is not a list either, but the repeated name is reported first.
    EXPECT_EQ(Keyring::parse("{\"keys\":1,\"keys\":2}").error(), QString("keyring: duplicate key"));
}
