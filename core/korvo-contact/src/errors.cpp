/*
 * Turns the error values of this namespace into text: the message functions give a sentence, and
 * debug() gives a form that names the kind and its number. They switch on the kind and format in
 * the numbers the value carries, whose meaning depends on that kind. In the message functions, a
 * value that matches no case ends at a general text after the switch. ContactError wraps a
 * CodecError for malformed input and builds its text from the inner one.
 */
#include "korvo/contact/errors.hpp"

#include <fmt/format.h>

namespace korvo::contact {

// The number in value is read by kind: a network byte, a version, a flag set, a field tag or a
// message type. Kinds whose text has no placeholder ignore it, so a new kind that carries a number
// needs a placeholder here and a case in debug().
std::string CodecError::message() const {
    switch (kind) {
        case CodecErrorKind::Truncated: return "input ends early";
        case CodecErrorKind::TrailingBytes: return "bytes after the end";
        case CodecErrorKind::Magic: return "wrong magic bytes";
        case CodecErrorKind::Network: return fmt::format("unknown network byte {}", value);
        case CodecErrorKind::Version: return fmt::format("unknown format version {}", value);
        case CodecErrorKind::Flags: return fmt::format("unknown envelope flags {}", value);
        case CodecErrorKind::Framing: return "armor framing is not BEGINMURASEALED. payload. ENDMURASEALED.";
        case CodecErrorKind::LinkPrefix: return "link does not start with the expected muracash prefix";
        case CodecErrorKind::PayloadText: return "payload is not unpadded base64url";
        case CodecErrorKind::FieldOrder: return fmt::format("field {} is out of order or repeated", value);
        case CodecErrorKind::UnknownField: return fmt::format("unknown field {}", value);
        case CodecErrorKind::FieldAfterSignature: return "field after the signature";
        case CodecErrorKind::MissingField: return fmt::format("required field {} is missing", value);
        case CodecErrorKind::FieldLength: return fmt::format("field {} has the wrong length", value);
        case CodecErrorKind::FieldValue: return fmt::format("field {} has an invalid value", value);
        case CodecErrorKind::Body: return "pairing body has an invalid value";
        case CodecErrorKind::Unsigned: return fmt::format("message type {} must be signed", value);
        case CodecErrorKind::Signed: return fmt::format("message type {} must be anonymous", value);
    }
    // The switch has no default label, so a compiler that checks enum switches can point out a
    // kind added without a text. At run time such a value ends here.
    return "malformed";
}

// Gives a struct-like form: UnknownField with value 9 becomes UnknownField { tag: 9 }. The doubled
// braces in the format strings are fmt's escape for a literal brace.
std::string CodecError::debug() const {
    static constexpr const char* names[] = {
        "Truncated",    "TrailingBytes", "Magic",       "Network",    "Version",      "Flags",
        "Framing",      "LinkPrefix",    "PayloadText", "FieldOrder", "UnknownField", "FieldAfterSignature",
        "MissingField", "FieldLength",   "FieldValue",  "Body",       "Unsigned",     "Signed"};
    // The kind's numeric value is the index, so the table must list the names in the order of the
    // enumerators. A kind inserted in the middle of the enum but not in the table would shift the
    // names after it.
    const char* name = names[static_cast<int>(kind)];
    switch (kind) {
        case CodecErrorKind::Network: return fmt::format("{} {{ byte: {} }}", name, value);
        case CodecErrorKind::Version: return fmt::format("{} {{ found: {} }}", name, value);
        case CodecErrorKind::Flags: return fmt::format("{} {{ flags: {} }}", name, value);
        case CodecErrorKind::FieldOrder:
        case CodecErrorKind::UnknownField:
        case CodecErrorKind::MissingField:
        case CodecErrorKind::FieldLength:
        case CodecErrorKind::FieldValue: return fmt::format("{} {{ tag: {} }}", name, value);
        case CodecErrorKind::Unsigned:
        case CodecErrorKind::Signed: return fmt::format("{} {{ kind: {} }}", name, value);
        // Kinds that carry no number print the bare name, for example Truncated.
        default: return name;
    }
}

// limit has three uses: the version for NewerVersion, the suite for UnsupportedSuite and the byte
// limit for Oversized, where actual holds the size that was met.
std::string ContactError::message() const {
    switch (kind) {
        case ContactErrorKind::Damaged: return "the text was damaged on the way";
        case ContactErrorKind::NewerVersion: return fmt::format("made by a newer wallet: version {}", limit);
        case ContactErrorKind::WrongNetwork: return "made for the other network";
        case ContactErrorKind::Oversized: return fmt::format("{} bytes is over the limit of {}", actual, limit);
        case ContactErrorKind::UnsupportedSuite: return fmt::format("unsupported envelope suite {}", limit);
        // codec is read for this kind alone. A missing field 3 yields "malformed input: required
        // field 3 is missing".
        case ContactErrorKind::Malformed: return "malformed input: " + codec.message();
        case ContactErrorKind::BadSignature: return "the signature does not verify";
        case ContactErrorKind::CannotOpen: return "the envelope cannot be opened with this key";
        case ContactErrorKind::KeyChanged: return "signed by another key than the contact's";
        case ContactErrorKind::WeakSigKey: return "a sig key is not a canonical point or is of small order";
        case ContactErrorKind::KeyCheckNotProven: return "the key check answer does not prove the old key";
    }
    return "contact error";
}

// The meaning of a and b depends on the kind: for FieldTooLong a is the field's tag, as
// Writer::put passes it, and for TooLarge a is the encoded size and b the limit. The other kinds
// use neither.
std::string SealError::message() const {
    switch (kind) {
        case SealErrorKind::FieldTooLong: return fmt::format("field {} is longer than a field can hold", a);
        case SealErrorKind::TooLarge: return fmt::format("encoded size {} is over the limit of {}", a, b);
        case SealErrorKind::CardNetwork: return "the card is for the other network";
        case SealErrorKind::SigKeyMismatch: return "the signing key does not match the card's sig key";
        case SealErrorKind::Encapsulation: return "hpke encapsulation failed";
        case SealErrorKind::Encryption: return "hpke encryption failed";
        case SealErrorKind::PairingClass: return "the invite is of another pairing class";
    }
    return "seal error";
}

std::string message(WordsError e) {
    switch (e) {
        case WordsError::NotInTable: return "the words are not five entries of the table";
        case WordsError::NoInvite: return "no invite opens with these words";
        case WordsError::Stretching: return "stretching the words failed";
        case WordsError::Sealing: return "sealing the invite failed";
    }
    return "words error";
}

// For Length, a is the measured length and b the upper bound, while the lower bound of 1 is fixed
// in the text. For the two character kinds, a is the character.
std::string TextRuleError::message() const {
    switch (kind) {
        case TextRuleKind::Length: return fmt::format("text length {} is outside 1 to {} bytes", a, b);
        case TextRuleKind::HiddenCharacter:
            return fmt::format("character {} is a control or hidden formatting character", a);
        case TextRuleKind::NotAllowed: return fmt::format("character {} is not allowed in an address", a);
        case TextRuleKind::NoSingleAt: return "address has no single key@domain form";
    }
    return "text rule error";
}

}  // namespace korvo::contact
