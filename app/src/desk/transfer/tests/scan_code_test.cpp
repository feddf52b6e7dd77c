// The classifier of pasted and scanned text.
#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "scan_code.hpp"
#include "transfer_test_support.hpp"

namespace korvo::app::desk::transfer {
namespace {

using test::kKey;
using test::kOnion;
using test::kRelay;

// Address check handed to classifyScan, so these cases depend only on two simple rules and not on
// real address validation. Anything that is not otherChain and not a Tor recipient passes as
// valid.
AddressVerdict check(const Recipient& r) {
    // Tested before the Tor rule, so an address containing ".test." is reported as another chain's
    // whatever its kind or key.
    if (r.text.contains(".test.")) return AddressVerdict::otherChain;
    if (r.kind == RecipientKind::tor && !r.text.startsWith("abcdef")) return AddressVerdict::invalid;
    return AddressVerdict::valid;
}

// One flat value per outcome, with UnknownCode split in two by its reason, so that a table row can
// name what it expects.
enum class Kind { slate, frames, pairing, request, address, wrongNetwork, notMura, badAddress };
Kind kindOf(const ScannedCode& c) {
    if (std::holds_alternative<SlateText>(c)) return Kind::slate;
    if (std::holds_alternative<SlateFrames>(c)) return Kind::frames;
    if (std::holds_alternative<PairingLink>(c)) return Kind::pairing;
    if (std::holds_alternative<PaymentRequest>(c)) return Kind::request;
    if (std::holds_alternative<ScannedAddress>(c)) return Kind::address;
    if (std::holds_alternative<WrongNetwork>(c)) return Kind::wrongNetwork;
    // UnknownCode is the last alternative expected here: std::get throws for any other, so a type
    // added to ScannedCode needs its own branch above. Every reason except notMura counts as
    // badAddress.
    return std::get<UnknownCode>(c).reason == UnknownReason::notMura ? Kind::notMura : Kind::badAddress;
}

TEST(ScanCode, Kinds) {
    struct Case {
        QString text;
        Kind kind;
    };
    // The scheme decides how a bad address is reported: kKey alone is notMura, but after "mura:"
    // it is badAddress. A parameter name repeated in another case refuses the whole code, even an
    // unknown name (a=1&A=2). Nine parameters are refused, while eight with an empty piece between
    // "&&" pass, because the empty piece is not counted.
    const Case cases[] = {
        {"mura:", Kind::notMura},
        {"mura:?amount=1", Kind::notMura},
        {"mura://pair", Kind::badAddress},
        {"mura://pair/abc", Kind::pairing},
        {"see ravideri://pair/AbC_12= here", Kind::pairing},
        {"UR:MURA-SLATE/1-3/abc", Kind::frames},
        {"ur:bytes/abc", Kind::notMura},
        {"mura:" + kRelay, Kind::request},
        {"MURA://" + kRelay + "?amount=1#frag", Kind::request},
        {"mura:" + kKey, Kind::badAddress},  // relay address without "@"
        {kKey, Kind::notMura},
        {kRelay, Kind::address},
        {"mailto:" + kRelay + "/", Kind::address},
        {"https://" + kRelay, Kind::address},
        {kKey + "@relay.test.org", Kind::wrongNetwork},
        {"mura:" + kKey + "@relay.test.org", Kind::wrongNetwork},
        {"http://wallet.example.org:3415", Kind::address},
        {"http://wallet.example.org:/", Kind::notMura},
        {"mura:" + kRelay + "?a=1&A=2", Kind::notMura},
        {"mura:" + kRelay + "?amount=1&AMOUNT=2", Kind::notMura},
        {"mura:" + kRelay + "?a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9", Kind::notMura},
        {"mura:" + kRelay + "?a=1&&b=2&c=3&d=4&e=5&f=6&g=7&h=8", Kind::request},
        {"{\"version_info\": {}}", Kind::slate},
        {"  BEGIN ARMORED SLATE. abc", Kind::slate},
        {"BEGINMURASEALED. abc", Kind::slate},
        {"hello world", Kind::notMura},
        {"mura:" + kRelay + "\x07", Kind::notMura},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(kindOf(classifyScan(c.text, check)), c.kind);
    }
    // The link is cut out of the words around it, keeping its letter case and the closing "=".
    const auto link = classifyScan("see ravideri://pair/AbC_12= here", check);
    EXPECT_EQ(std::get<PairingLink>(link).link, "ravideri://pair/AbC_12=");
    EXPECT_EQ(std::get<SlateFrames>(classifyScan("UR:MURA-SLATE/1-3/abc", check)).line, "UR:MURA-SLATE/1-3/abc");
    // The web scheme in front of a relay address is dropped from the recipient's text.
    EXPECT_EQ(std::get<ScannedAddress>(classifyScan("https://" + kRelay, check)).recipient.text, kRelay);
}

// The limit covers the whole text, so the filler is sized from the prefix: 4096 characters in
// total still classify, 4097 do not.
TEST(ScanCode, LineLength) {
    const QString base = "mura:" + kRelay + "?message=";
    EXPECT_EQ(kindOf(classifyScan(base + QString(4096 - base.size(), 'a'), check)), Kind::request);
    EXPECT_EQ(kindOf(classifyScan(base + QString(4097 - base.size(), 'a'), check)), Kind::notMura);
}

TEST(ScanCode, PaymentCodeParameters) {
    // Empty braces in a row mean no value, or no problems. A dropped message must therefore come
    // back as nullopt, not as an empty string.
    struct Case {
        QString query;
        std::optional<std::int64_t> amount;
        std::optional<QString> message;
        std::optional<QString> label;
        std::vector<RequestProblem> problems;
    };
    using P = RequestProblem;
    // Each letter takes two bytes in UTF-8, so this is 264 characters or 528 bytes. It is accepted
    // whole, and one more "x" drops it.
    const QString m264(264, QChar(0x00e9));
    // Amounts are counted in hundred-millionths: 1.5 gives 150000000, and a ninth decimal is
    // invalid. The largest accepted amount, 21000000000, gives 2.1e18, which fits in 64 bits; one
    // unit more is too large. Escapes are decoded once, so %2541 becomes "%41" and not "A". Broken
    // escapes or bytes leave the message out without a problem, whereas excess length is reported.
    const Case cases[] = {
        {"amount=1.5", 150000000, {}, {}, {}},
        {"amount=0", {}, {}, {}, {P::amountInvalid}},
        {"amount=0.0", {}, {}, {}, {P::amountInvalid}},
        {"amount=01", {}, {}, {}, {P::amountInvalid}},
        {"amount=1.123456789", {}, {}, {}, {P::amountInvalid}},
        {"amount=21000000000", 2100000000000000000, {}, {}, {}},
        {"amount=21000000000.00000001", {}, {}, {}, {P::amountTooLarge}},
        {"amount=99999999999999999999999", {}, {}, {}, {P::amountTooLarge}},
        {"message=caf%C3%A9+bar", {}, QString::fromUtf8("café bar"), {}, {}},
        {"message=%C3", {}, {}, {}, {}},
        {"message=%4", {}, {}, {}, {}},
        {"message=%2541", {}, "%41", {}, {}},
        {"message=%E2%80%AE%0A%E2%80%8B", {}, {}, {}, {}},
        {"message=a%09%09b%E2%80%AEc", {}, "a bc", {}, {}},
        {"message=" + m264, {}, m264, {}, {}},
        {"message=" + m264 + "x", {}, {}, {}, {P::tooLong}},
        {"label=" + QString(65, 'x'), {}, {}, {}, {P::tooLong}},
        {"label=Shop&message=" + QString(3169, 'x') + "&amount=x", {}, {}, "Shop", {P::tooLong, P::amountInvalid}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.left(60).toStdString());
        const auto code = classifyScan("mura:" + kRelay + "?" + c.query, check);
        // A failed ASSERT leaves the test here, before std::get could throw on another
        // alternative.
        ASSERT_TRUE(std::holds_alternative<PaymentRequest>(code));
        const auto& r = std::get<PaymentRequest>(code);
        EXPECT_EQ(r.amount, c.amount);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.label, c.label);
        // The order of the problems is compared too, not just which ones occurred.
        EXPECT_EQ(r.problems, c.problems);
    }
    const auto& en = AppLocalizations::english();
    // The problems go in with tooLong first, yet the amount's line comes out first: the order of
    // the lines does not follow the order of the input.
    EXPECT_EQ(requestProblemLines(en, {P::tooLong, P::amountTooLarge}),
              QStringList({"The amount in this code is too large and was ignored.",
                           "Part of this code was too long and was ignored."}));
}

TEST(ScanCode, DirectRecipientAndWhichOneFills) {
    const QString onion = "http://" + kOnion + ".onion";
    const auto code = classifyScan("mura:" + kRelay + "?method=DIRECT&direct=" + onion, check);
    const auto& r = std::get<PaymentRequest>(code);
    // Must hold before the arrows below, since reading through an empty optional is undefined.
    ASSERT_TRUE(r.direct);
    EXPECT_EQ(r.direct->kind, RecipientKind::tor);
    EXPECT_EQ(r.methodHint, MethodHint::direct);
    // Builds the predicate recipientFor asks about each method. The set is captured by value
    // because the lambda outlives the parameter.
    auto only = [](std::set<MethodKind> on) { return [on](MethodKind k) { return on.contains(k); }; };
    // The direct address wins when its method is on, even with the relay on as well. With only the
    // relay on, the relay address is used; with nothing on, the choice falls back to the direct
    // one.
    EXPECT_EQ(r.recipientFor(only({MethodKind::linkTor, MethodKind::murabox})).kind, RecipientKind::tor);
    EXPECT_EQ(r.recipientFor(only({MethodKind::murabox})).kind, RecipientKind::murabox);
    EXPECT_EQ(r.recipientFor(only({})).kind, RecipientKind::tor);
    // A relay address or an unusable one in "direct" is ignored.
    EXPECT_FALSE(std::get<PaymentRequest>(classifyScan("mura:" + kRelay + "?direct=" + kRelay, check)).direct);
    // The empty port makes the direct address unusable, but the request itself survives: std::get
    // would throw if the whole code had been refused.
    EXPECT_FALSE(
        std::get<PaymentRequest>(classifyScan("mura:" + kRelay + "?direct=http://h.example.org:/", check)).direct);
}

TEST(ScanCode, TextsAboutACode) {
    const QString long200 = QString(200, 'a');
    // The preview keeps 80 characters and adds the ellipsis, so a cut text is 81 long.
    EXPECT_EQ(scanPreview(long200), QString(80, 'a') + QChar(0x2026));
    // U+202E reverses the display order of the text after it, so it is removed from the preview.
    EXPECT_EQ(scanPreview(QString::fromUtf8("a\u202eb")), "ab");
    EXPECT_EQ(directHostOf("http://Wallet.example.org:3415/v2"), "wallet.example.org:3415");
    EXPECT_EQ(directHostOf("wallet.example.org"), "wallet.example.org");
    // A plain host with only "/" after it yields nothing to show beside it; the next case, with a
    // port and a path, yields host and port.
    EXPECT_EQ(directHostBesideOf("http://wallet.example.org/"), std::nullopt);
    EXPECT_EQ(directHostBesideOf("http://wallet.example.org:3415/v2/foreign"), "wallet.example.org:3415");
    // Leading spaces and the case of the scheme do not matter.
    EXPECT_TRUE(looksLikeCode("  MURA:abc"));
    EXPECT_TRUE(looksLikeCode("BEGINMURASEALED. x"));
    EXPECT_FALSE(looksLikeCode("hello"));
}

}  // namespace
}  // namespace korvo::app::desk::transfer
