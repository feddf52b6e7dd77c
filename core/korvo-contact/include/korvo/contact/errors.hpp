#pragma once
// The errors of the contact formats: reading (ContactError, with CodecError
// for a wrong structure), building (SealError), pairing words (WordsError)
// and the text rules (TextRuleError). Each displays as its fixed message.
#include <cstdint>
#include <expected>
#include <ostream>
#include <string>

namespace korvo::contact {

enum class CodecErrorKind : std::uint8_t {
    Truncated,
    TrailingBytes,
    Magic,
    Network,
    Version,
    Flags,
    Framing,
    LinkPrefix,
    PayloadText,
    FieldOrder,
    UnknownField,
    FieldAfterSignature,
    MissingField,
    FieldLength,
    FieldValue,
    Body,
    Unsigned,
    Signed,
};

/// A record's structure is wrong. `value` is the byte, found version, flags,
/// tag or message type the variant names (0 where it names none).
struct CodecError {
    CodecErrorKind kind{CodecErrorKind::Truncated};
    std::uint32_t value{0};
    std::string message() const;
    /// Names the variant and its field, e.g. "FieldValue { tag: 7 }".
    std::string debug() const;
    bool operator==(const CodecError&) const = default;
};

enum class ContactErrorKind : std::uint8_t {
    Damaged,
    NewerVersion,
    WrongNetwork,
    Oversized,
    UnsupportedSuite,
    Malformed,
    BadSignature,
    CannotOpen,
    KeyChanged,
    WeakSigKey,
    KeyCheckNotProven,
};

struct ContactError {
    ContactErrorKind kind{ContactErrorKind::Damaged};
    std::uint64_t limit{0};   // Oversized: the limit; NewerVersion: the version; UnsupportedSuite: the suite
    std::uint64_t actual{0};  // Oversized: the actual size
    CodecError codec{};       // Malformed only

    ContactError() = default;
    ContactError(ContactErrorKind k) : kind(k) {}                                // NOLINT: a bare variant converts
    ContactError(CodecError c) : kind(ContactErrorKind::Malformed), codec(c) {}  // NOLINT
    static ContactError newer(std::uint8_t version) { return with(ContactErrorKind::NewerVersion, version, 0); }
    static ContactError oversized(std::uint64_t limit, std::uint64_t actual) {
        return with(ContactErrorKind::Oversized, limit, actual);
    }
    static ContactError suite(std::uint8_t s) { return with(ContactErrorKind::UnsupportedSuite, s, 0); }

    std::string message() const;
    /// The CodecError behind a Malformed error, else nullptr.
    const CodecError* source() const noexcept { return kind == ContactErrorKind::Malformed ? &codec : nullptr; }
    bool operator==(const ContactError& o) const {
        return kind == o.kind && limit == o.limit && actual == o.actual &&
               (kind != ContactErrorKind::Malformed || codec == o.codec);
    }

  private:
    static ContactError with(ContactErrorKind k, std::uint64_t a, std::uint64_t b) {
        ContactError e(k);
        e.limit = a;
        e.actual = b;
        return e;
    }
};

enum class SealErrorKind : std::uint8_t {
    FieldTooLong,
    TooLarge,
    CardNetwork,
    SigKeyMismatch,
    Encapsulation,
    Encryption,
    PairingClass,
};

struct SealError {
    SealErrorKind kind{SealErrorKind::Encapsulation};
    std::uint64_t a{0};  // FieldTooLong: the tag; TooLarge: the size
    std::uint64_t b{0};  // TooLarge: the limit
    SealError() = default;
    SealError(SealErrorKind k, std::uint64_t x = 0, std::uint64_t y = 0) : kind(k), a(x), b(y) {}  // NOLINT
    std::string message() const;
    bool operator==(const SealError&) const = default;
};

enum class WordsError : std::uint8_t { NotInTable, NoInvite, Stretching, Sealing };
std::string message(WordsError e);

enum class TextRuleKind : std::uint8_t { Length, HiddenCharacter, NotAllowed, NoSingleAt };
struct TextRuleError {
    TextRuleKind kind{TextRuleKind::Length};
    std::uint64_t a{0};  // Length: the length; HiddenCharacter/NotAllowed: the position
    std::uint64_t b{0};  // Length: the maximum
    std::string message() const;
    bool operator==(const TextRuleError&) const = default;
};

inline CodecError codec(CodecErrorKind k, std::uint32_t v = 0) { return CodecError{k, v}; }
/// A reading failure of kind `k`, ready to return from an expected.
inline std::unexpected<ContactError> bad(CodecErrorKind k, std::uint32_t v = 0) {
    return std::unexpected(ContactError(CodecError{k, v}));
}

inline std::ostream& operator<<(std::ostream& os, const CodecError& e) { return os << e.debug(); }
inline std::ostream& operator<<(std::ostream& os, const ContactError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const SealError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const TextRuleError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, WordsError e) { return os << message(e); }

}  // namespace korvo::contact
