// Field lists, payload text, armour, links and the text rules.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/fields.hpp"
#include "korvo/contact/link.hpp"
#include "korvo/contact/text.hpp"

namespace korvo::contact {
namespace {

using test::hex;

// Pins the exact wording. The argument order differs between the two size errors: oversized()
// takes the limit first and then the size, while SealError takes the size first and then the
// limit. A codec error gains the "malformed input" prefix only when it is wrapped in a
// ContactError.
TEST(ContactErrors, DisplayTexts) {
    struct Case {
        std::string shown, expected;
    };
    const Case cases[] = {
        {ContactError::oversized(1024, 1025).message(), "1025 bytes is over the limit of 1024"},
        {ContactError(codec(CodecErrorKind::FieldValue, 7)).message(), "malformed input: field 7 has an invalid value"},
        {ContactError::newer(2).message(), "made by a newer wallet: version 2"},
        {ContactError::suite(2).message(), "unsupported envelope suite 2"},
        {ContactError(ContactErrorKind::KeyChanged).message(), "signed by another key than the contact's"},
        {codec(CodecErrorKind::Unsigned, 5).message(), "message type 5 must be signed"},
        {codec(CodecErrorKind::Signed, 3).message(), "message type 3 must be anonymous"},
        {codec(CodecErrorKind::FieldOrder, 2).message(), "field 2 is out of order or repeated"},
        {codec(CodecErrorKind::Network, 2).debug(), "Network { byte: 2 }"},
        {codec(CodecErrorKind::Truncated).debug(), "Truncated"},
        {SealError(SealErrorKind::TooLarge, 1100, 1024).message(), "encoded size 1100 is over the limit of 1024"},
        {SealError(SealErrorKind::FieldTooLong, 2).message(), "field 2 is longer than a field can hold"},
        {message(WordsError::NoInvite), "no invite opens with these words"},
        {TextRuleError{TextRuleKind::Length, 49, 48}.message(), "text length 49 is outside 1 to 48 bytes"},
        {TextRuleError{TextRuleKind::HiddenCharacter, 3, 0}.message(),
         "character 3 is a control or hidden formatting character"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
    // Kept in a named variable because source() returns a pointer, which is followed on the next
    // lines. Errors that do not wrap a codec error return null.
    const ContactError e(codec(CodecErrorKind::FieldValue, 7));
    ASSERT_NE(e.source(), nullptr);
    EXPECT_EQ(*e.source(), codec(CodecErrorKind::FieldValue, 7));
    EXPECT_EQ(ContactError(ContactErrorKind::Damaged).source(), nullptr);
}

// A field is a tag byte, a two-byte big-endian length and the value, so 010001aa is tag 1 with the
// single byte aa. Besides the bytes, split() takes the highest plain tag and the signature's tag,
// so that one routine serves both envelopes (8 and 255) and cards (13 and 14).
TEST(FieldList, StrictSplitting) {
    struct Case {
        const char* what;
        const char* bytes;
        std::uint8_t highest, sig;
        std::optional<CodecError> error;
    };
    // A leftover of one or two bytes cannot hold a tag and a length, so it is truncated input and
    // not padding. With 255 as the signature tag no higher tag can follow; only a list signed at
    // 14 can have a rising tag after its signature. An empty list splits without error, because
    // required fields are a matter for the caller.
    const Case cases[] = {
        {"in order", "010001aa020000", 8, 255, std::nullopt},
        {"repeated tag", "010001aa020000020000", 8, 255, codec(CodecErrorKind::FieldOrder, 2)},
        {"falling tag", "020000010000", 8, 255, codec(CodecErrorKind::FieldOrder, 1)},
        {"tag zero", "000000", 8, 255, codec(CodecErrorKind::UnknownField, 0)},
        {"above the highest", "010000090000", 8, 255, codec(CodecErrorKind::UnknownField, 9)},
        {"extension 127 is not one", "7f0000", 8, 255, codec(CodecErrorKind::UnknownField, 127)},
        {"length past the end", "010005aaaa", 8, 255, codec(CodecErrorKind::Truncated)},
        {"one byte left over", "01000001", 8, 255, codec(CodecErrorKind::Truncated)},
        {"two bytes left over", "0100000100", 8, 255, codec(CodecErrorKind::Truncated)},
        {"field after a card signature", "0e0000800000", 13, 14, codec(CodecErrorKind::FieldAfterSignature)},
        {"empty list", "", 8, 255, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = fields::split(hex(c.bytes), c.highest, c.sig);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r) << r.error();
        }
    }
    // Only the first extension is kept; the signed bytes end at the signature's tag.
    auto r = fields::split(hex("010001aa020000c80001bbc90001cc"), 8, 255);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->extension);
    EXPECT_EQ(r->extension->tag, 200);
    auto s = fields::split(hex("010001aaff0002eeee"), 8, 255);
    ASSERT_TRUE(s);
    // The first field takes four bytes (01 00 01 aa), and the signature's own tag begins at offset
    // 4, so exactly those four bytes are signed.
    EXPECT_EQ(s->signed_len, 4u);
    ASSERT_TRUE(s->signature);
    // Two bytes are no real signature, yet the splitter accepts them. The envelope reader checks
    // the length, as its 63-byte case shows.
    EXPECT_EQ(s->signature->size(), 2u);
}

TEST(FieldList, ValuesOverSixteenBitsCannotBeWritten) {
    fields::Writer w;
    // 65,535 is the largest number that two length bytes can hold.
    EXPECT_TRUE(w.put(2, Bytes(65'535, 0)));
    EXPECT_EQ(w.put(2, Bytes(65'536, 0)).error(), SealError(SealErrorKind::FieldTooLong, 2));
}

// One record must have one accepted spelling. Input is refused even where a lenient decoder would
// arrive at the same bytes, as with padding or stray trailing bits.
TEST(PayloadText, ReadingIsStrict) {
    const Bytes record = hex("00112233445566778899");
    const std::string good = text::encode_payload(record);
    ASSERT_EQ(*text::decode_payload(good, 1024), record);

    std::string changed = good;
    // Swaps in a different letter that is still in the alphabet, so the text decodes and only the
    // four check bytes can reveal the change.
    changed[3] = changed[3] == 'A' ? 'B' : 'A';
    // 14 bytes in 19 characters: the last character carries 2 unused bits.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string last_bits = good;
    // XOR with 1 flips the lowest bit of the last character's six-bit value. That is one of the
    // two unused bits, so the decoded bytes and their check stay right and only the strict rule
    // refuses the text. The index stays within 0 to 63.
    last_bits.back() = alphabet[alphabet.find(good.back()) ^ 1];
    struct Case {
        const char* what;
        std::string text;
        ContactError error;
    };
    // The bound is given in record bytes and converted to characters: 1024 plus 4 check bytes is
    // 1028 bytes, or 8224 bits, which need 1371 characters of six bits. "AAA" decodes to two
    // bytes, fewer than the check alone.
    const Case cases[] = {
        {"padding", good + "=", codec(CodecErrorKind::PayloadText)},
        {"plus sign", "+" + good.substr(1), codec(CodecErrorKind::PayloadText)},
        {"slash", "/" + good.substr(1), codec(CodecErrorKind::PayloadText)},
        {"non-zero trailing bits", last_bits, codec(CodecErrorKind::PayloadText)},
        {"too short for a check", "AAA", codec(CodecErrorKind::Truncated)},
        {"one changed character", changed, ContactError(ContactErrorKind::Damaged)},
        {"over the bound", std::string(1372, 'A'), ContactError::oversized(1371, 1372)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = text::decode_payload(c.text, 1024);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error) << r.error();
    }
}

// Mail programs and chats reflow text, so the reader has to ignore line breaks, indentation and
// quote marks inside the payload.
TEST(Armour, SurvivesWrappingAndQuoting) {
    const Bytes envelope(300, 0x5a);
    const std::string payload = text::encode_payload(envelope);
    std::string wrapped, quoted;
    // The 300-byte envelope and its 4 check bytes make 406 characters, which gives ten lines of 40
    // and one of 6. substr() shortens the last piece by itself.
    for (std::size_t i = 0; i < payload.size(); i += 40) {
        wrapped += "   " + payload.substr(i, 40) + "\r\n";
        quoted += "> " + payload.substr(i, 40) + "\n";
    }
    // The fourth form has no full stop after the closing marker, and the third has text after it;
    // both must be read. The last uses no-break, em and ideographic spaces. Its literals are split
    // because B and E are hex digits, and a \x escape directly before them would take them in.
    const std::string forms[] = {
        envelope::armor(envelope),
        "BEGINMURASEALED." + payload + ".ENDMURASEALED.",
        "  BEGINMURASEALED .\n" + wrapped + ".\n ENDMURASEALED . and a signature line",
        "BEGINMURASEALED.\n" + quoted + ". ENDMURASEALED",
        "\xC2\xA0"
        "BEGINMURASEALED\xE2\x80\x83." +
            payload +
            ".\xE3\x80\x80"
            "ENDMURASEALED\xC2\xA0.",
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.substr(0, 40));
        auto r = envelope::unarmor(f);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, envelope);
    }
    // Space before the marker is skipped, Unicode spaces included, but any other text in front
    // means that the input does not start with armour.
    EXPECT_TRUE(envelope::armor_start("\n  BEGINMURASEALED. x"));
    EXPECT_TRUE(
        envelope::armor_start("\xC2\xA0\xE3\x80\x80"
                              "BEGINMURASEALED. x"));
    EXPECT_FALSE(envelope::armor_start("x BEGINMURASEALED."));
}

// A wrong opening marker, a wrong closing marker and a missing one all give the same framing
// error.
TEST(Armour, RefusesBadFramingAndOversizedText) {
    const std::string p = text::encode_payload(Bytes(10, 1));
    EXPECT_EQ(envelope::unarmor("BEGINSEALED." + p + ".ENDMURASEALED.").error(),
              ContactError(codec(CodecErrorKind::Framing)));
    EXPECT_EQ(envelope::unarmor("BEGINMURASEALED." + p + ".END.").error(),
              ContactError(codec(CodecErrorKind::Framing)));
    EXPECT_EQ(envelope::unarmor("BEGINMURASEALED." + p).error(), ContactError(codec(CodecErrorKind::Framing)));
    // 98,305 bytes are refused before parsing; 98,304 bytes are parsed.
    std::string big(98'305, ' ');
    EXPECT_EQ(envelope::unarmor(big).error(), ContactError::oversized(98'304, 98'305));
    big.pop_back();
    // At exactly the limit the blank text gets past the size check and fails because it has no
    // marker. The change of error shows where the limit lies.
    EXPECT_EQ(envelope::unarmor(big).error(), ContactError(codec(CodecErrorKind::Framing)));
}

// The payload text is a third longer than the bytes it encodes, and check bytes and markers come
// on top. Raising kEnvelope alone could let a wallet seal an envelope whose armour the other side
// refuses.
TEST(Armour, TheLargestSealedEnvelopeStillReadsAsArmour) {
    // The sealing limit and the armour limit agree: an envelope of the
    // largest size sealing allows fits the armour reader's bound.
    const Bytes biggest(limits::kEnvelope, 0x42);
    const std::string armour = envelope::armor(biggest);
    EXPECT_LE(armour.size(), limits::kArmour);
    auto r = envelope::unarmor(armour);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->size(), limits::kEnvelope);
}

TEST(Links, PrefixAndVersionRules) {
    const Bytes record = hex("0102030405");
    const std::string payload = text::encode_payload(record);
    struct Case {
        std::string text;
        std::optional<ContactError> error;
    };
    // The scheme ignores case but the rest does not, so CONTACT is refused. The version must fit
    // in a byte: 01 is read as 1, while 0, 256 and the four-digit 0001 are malformed. Version 2 is
    // well formed and gets its own error, so the user can be told that a newer wallet made the
    // link. A valid link of another kind is refused as well, as the caller asks for one kind.
    const Case cases[] = {
        {"ravideri://contact/1/" + payload, std::nullopt},
        {"RAVIDERI://contact/1/" + payload, std::nullopt},
        {"  ravideri://contact/01/" + payload + "\n", std::nullopt},
        // A link copied out of a web page or a chat keeps no-break spaces.
        {"\xC2\xA0ravideri://contact/1/" + payload + "\xE2\x80\xAF\xC2\xA0", std::nullopt},
        {"\xE3\x80\x80ravideri://contact/1/" + payload + "\xE3\x80\x80", std::nullopt},
        {"ravideri://contact/0/" + payload, codec(CodecErrorKind::LinkPrefix)},
        {"ravideri://contact/0001/" + payload, codec(CodecErrorKind::LinkPrefix)},
        {"ravideri://contact/256/" + payload, codec(CodecErrorKind::LinkPrefix)},
        {"ravideri://contact/x/" + payload, codec(CodecErrorKind::LinkPrefix)},
        {"ravideri://contact/1", codec(CodecErrorKind::LinkPrefix)},
        {"ravideri://CONTACT/1/" + payload, codec(CodecErrorKind::LinkPrefix)},
        {"ravideri://pair/1/" + payload, codec(CodecErrorKind::LinkPrefix)},
        {"ravideri://contact/2/" + payload, ContactError::newer(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = link::parse(c.text, link::Kind::Contact, 1024);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, record);
        }
    }
    // Building writes the lower-case scheme and a plain 1 as the version, although parsing accepts
    // other spellings.
    EXPECT_EQ(link::build(link::Kind::PairReply, record), "ravideri://pair-reply/1/" + payload);
}

TEST(TextRules, NamesRelaysAndAddresses) {
    EXPECT_TRUE(text::name_rule(std::string(48, 'a')));
    // The extra parentheses are needed: the preprocessor would otherwise split the braces at their
    // commas into separate macro arguments.
    EXPECT_EQ(text::name_rule(std::string(49, 'a')).error(), (TextRuleError{TextRuleKind::Length, 49, 48}));
    EXPECT_EQ(text::name_rule("").error(), (TextRuleError{TextRuleKind::Length, 0, 48}));
    // Lengths count bytes, but positions count characters from zero. The accented letter takes two
    // bytes, so the hidden character starts at byte 4 and is reported as character 3.
    EXPECT_EQ(text::name_rule("ab\xC3\xA9\xE2\x80\x8Bz").error(), (TextRuleError{TextRuleKind::HiddenCharacter, 3, 0}));
    EXPECT_EQ(text::name_rule("a\nb").error(), (TextRuleError{TextRuleKind::HiddenCharacter, 1, 0}));
    // A right-to-left override can make a name display as something else, so it is refused like
    // other invisible characters.
    EXPECT_EQ(text::name_rule("x\xE2\x80\xAE").error(), (TextRuleError{TextRuleKind::HiddenCharacter, 1, 0}));
    EXPECT_TRUE(text::name_rule("\xF0\x9F\x90\xB1 Kitty \xF0\x9F\x90\xB0"));
    // The envelope's text field has its own limit of 64 bytes, while names stop at 48.
    EXPECT_TRUE(envelope::decode_text(std::string(64, 'a')));
    EXPECT_FALSE(envelope::decode_text(std::string(65, 'a')));

    // A port may follow the host name. A slash, a space or an @ is refused and reported by its
    // position.
    EXPECT_TRUE(text::relay_rule("relay.example:8443"));
    EXPECT_EQ(text::relay_rule("relay/x").error(), (TextRuleError{TextRuleKind::NotAllowed, 5, 0}));
    EXPECT_EQ(text::relay_rule("a b").error(), (TextRuleError{TextRuleKind::NotAllowed, 1, 0}));
    EXPECT_EQ(text::relay_rule("user@host").error(), (TextRuleError{TextRuleKind::NotAllowed, 4, 0}));

    EXPECT_TRUE(text::address_rule("key@relay.example"));
    // An address needs exactly one @ with something on both sides. These inputs fail as a whole,
    // so no position is given.
    for (const char* a : {"@relay", "key@", "a@b@c", "nokey"})
        EXPECT_EQ(text::address_rule(a).error(), (TextRuleError{TextRuleKind::NoSingleAt, 0, 0})) << a;
    // The @ is in order here, so the error moves on to the space and reports its position, 3.
    EXPECT_EQ(text::address_rule("key @relay").error(), (TextRuleError{TextRuleKind::NotAllowed, 3, 0}));
}

}  // namespace
}  // namespace korvo::contact
