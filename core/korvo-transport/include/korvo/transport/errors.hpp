/*
 * Defines the errors as plain values: a kind says what went wrong, and the other members hold
 * details that have meaning just for certain kinds. Small errors nest in larger ones: a hex
 * problem sits in a field problem, which gains a path and then becomes a codec error, while
 * consistency and model errors are wrapped there whole. QR and slate text errors stand apart from
 * that chain. Code that reads an error must look at the kind first, because unused members keep
 * defaults that can look like real values. Equality compares all members, so a detail left in an
 * unused one makes two otherwise equal errors differ.
 */
#pragma once
// Errors of the slate formats: field problems, consistency and model rules,
// codec errors, slate text and QR part errors. Every type has a fixed display
// text (`message()`); none of them carries secret material.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "korvo/crypto/error.hpp"

namespace korvo::transport {

// --- small value types -------------------------------------------------------

/// Stages of a slate, in their fixed order (0 to 5).
enum class SlateStage : std::uint8_t { S1 = 0, S2 = 1, S3 = 2, I1 = 3, I2 = 4, I3 = 5 };
std::string_view stage_text(SlateStage s) noexcept;
/// Parses "S1" .. "I3" (exact case).
std::optional<SlateStage> stage_from_text(std::string_view text) noexcept;
// Relies on the numeric order of the stages: S3 is 2 and gives false, I1 is 3 and gives true. A
// new stage has to be placed on the correct side of I1.
inline bool is_invoice(SlateStage s) noexcept { return s >= SlateStage::I1; }

enum class ParticipantRole : std::uint8_t { Sender = 0, Receiver = 1 };
std::string_view role_text(ParticipantRole r) noexcept;

enum class SlateTransition : std::uint8_t { Receive = 0, Pay = 1, Finalize = 2 };
std::string_view transition_text(SlateTransition t) noexcept;

enum class SlateFlow : std::uint8_t { Standard = 0, Invoice = 1 };
std::string_view flow_text(SlateFlow f) noexcept;

using Fee = std::uint64_t;
using Height = std::uint64_t;

// --- consistency rules ---------------------------------------------------------

struct SlateCheckError {
    enum class Kind : std::uint8_t {
        UnsupportedParticipantCount,
        TooManyParticipants,
        ParticipantIdOutOfRange,
        DuplicateParticipantId,
        UnrecognisedStage,
        KernelCount,
        CoinbaseKernel,
        KernelFeeMismatch,
        KernelLockMismatch,
        PartialKernelPlaceholder,
        InvalidKernelExcess,
        InvalidKernelSignature,
        FeeBelowMinimum,
        MinimumFeeOverflow,
    };
    // Selects the meaning of a and b. For a fee mismatch they hold the slate's fee and the
    // kernel's fee; for a fee below the minimum, the fee and that minimum.
    Kind kind{Kind::UnrecognisedStage};
    // declared | count | id | slate (fee or height) | fee
    std::uint64_t a{0};
    // declared | kernel (fee or height) | minimum
    std::uint64_t b{0};
    std::optional<crypto::CryptoError> cause{};  // InvalidKernelExcess, InvalidKernelSignature

    // Leaves the cause empty, so an error for an invalid excess or signature needs its cause set
    // separately. The braces fill members by position, so reordering a and b would swap the
    // numbers without a compile error.
    static SlateCheckError of(Kind k, std::uint64_t a = 0, std::uint64_t b = 0) { return {k, a, b, std::nullopt}; }
    std::string message() const;
    bool operator==(const SlateCheckError&) const = default;
};

// One flat struct serves all model rules. The defaults of stage, role and transition are real
// values, so S1 or Sender here does not show that the member was set; the kind decides that.
struct SlateModelError {
    enum class Kind : std::uint8_t {
        MissingParticipant,
        UnexpectedParticipant,
        MissingPartialSignature,
        UnexpectedPartialSignature,
        MissingKernelExcess,
        UnexpectedKernelExcess,
        PaymentProofInInvoice,
        MissingProofSignature,
        UnexpectedProofSignature,
        FeeBeforeSender,
        BodyTooHeavy,
        CoinbaseOutput,
        DuplicateInput,
        DuplicateOutput,
        InputSpendsOutput,
        MessageTooLong,
        InvalidTransition,
    };
    Kind kind{Kind::MissingParticipant};
    SlateStage stage{SlateStage::S1};
    ParticipantRole role{ParticipantRole::Sender};
    SlateTransition transition{SlateTransition::Receive};
    std::uint64_t a{0};        // fee | weight | len
    std::uint64_t b{0};        // max
    // Held as text, so the error needs no commitment type. 66 digits are 33 bytes: the prefix and
    // the 32 bytes of x.
    std::string commitment{};  // 66 lowercase hex digits

    std::string message() const;
    bool operator==(const SlateModelError&) const = default;
};

// --- single values ---------------------------------------------------------------

struct HexError {
    enum class Kind : std::uint8_t { WrongLength, LengthOutOfRange, OddLength, InvalidDigit };
    Kind kind{Kind::InvalidDigit};
    // Lengths count digits, not bytes: a 32-byte value expects 64.
    std::uint64_t expected{0};     // WrongLength (digits)
    std::uint64_t min{0}, max{0};  // LengthOutOfRange (digits)
    std::uint64_t actual{0};       // WrongLength, LengthOutOfRange (digits)
    std::string message() const;
    bool operator==(const HexError&) const = default;
};

enum class ProofAddressError : std::uint8_t { NotAPoint, SmallOrder };
std::string_view message(ProofAddressError e) noexcept;

// Says what is wrong with a value but not where. The path is added by FieldFailure or by
// SlateCodecError::of_field.
struct FieldProblem {
    enum class Kind : std::uint8_t {
        Missing,
        Unexpected,
        WrongType,
        IntegerOutOfRange,
        UnsupportedValue,
        TooLong,
        Hex,
        Crypto,
        SlateId,
        ProofAddress,
    };
    Kind kind{Kind::Missing};
    std::uint64_t len{0}, max{0};                 // TooLong
    std::optional<HexError> hex{};                // Hex
    std::optional<crypto::CryptoError> crypto{};  // Crypto
    std::optional<ProofAddressError> address{};   // ProofAddress

    // Sets the kind alone. For TooLong, Hex, Crypto or ProofAddress the caller must fill in the
    // matching detail as well, or it stays zero or empty.
    static FieldProblem of(Kind k) { return FieldProblem{.kind = k}; }
    /// The words that follow the path ("is missing", ...).
    std::string_view text() const noexcept;
    bool operator==(const FieldProblem&) const = default;
};

/// A field problem at a dotted path, as the value readers return it.
struct FieldFailure {
    // A view that owns nothing, so it must point at text that outlives the failure, such as a
    // literal. A path built at run time would dangle.
    std::string_view field;  // one of the fixed path texts
    FieldProblem problem;
    bool operator==(const FieldFailure&) const = default;
};

// --- codec errors ------------------------------------------------------------------

struct JsonPosition {
    std::uint64_t line{0};
    std::uint64_t column{0};
    bool operator==(const JsonPosition&) const = default;
};

// The error a slate decoder returns. It is flat like the others, with the two larger causes kept
// as optionals beside the kind.
struct SlateCodecError {
    enum class Kind : std::uint8_t {
        TooLarge,
        UnknownFormat,
        NotRecognised,
        Syntax,
        UnsupportedVersion,
        Field,
        Validation,
        Model
    };
    Kind kind{Kind::UnknownFormat};
    std::uint64_t len{0}, max{0};            // TooLarge
    std::string codec{};                     // NotRecognised, Syntax, UnsupportedVersion
    std::optional<JsonPosition> position{};  // Syntax
    // Wide enough to report an absurd declared version, such as 70000, without cutting it to 16
    // bits.
    std::uint64_t version{0};                // UnsupportedVersion
    std::string field{};                     // Field
    // Defaults to a Missing problem, so it says nothing unless the kind is Field.
    FieldProblem problem{};                  // Field
    std::optional<SlateCheckError> validation{};
    std::optional<SlateModelError> model{};

    static SlateCodecError too_large(std::uint64_t len, std::uint64_t max);
    static SlateCodecError unknown_format();
    static SlateCodecError not_recognised(std::string_view codec);
    static SlateCodecError syntax(std::string_view codec, std::optional<JsonPosition> pos);
    static SlateCodecError unsupported_version(std::string_view codec, std::uint64_t version);
    static SlateCodecError of_field(std::string_view field, FieldProblem problem);
    // Turns a reader's failure into a codec error. The path moves from a view into an owned
    // string, so the result may outlive the text it came from.
    static SlateCodecError of_field(const FieldFailure& f) { return of_field(f.field, f.problem); }
    static SlateCodecError of_validation(SlateCheckError e);
    static SlateCodecError of_model(SlateModelError e);

    std::string message() const;
    /// The display text of the cause (Validation, Model), if any.
    std::optional<std::string> cause_message() const;
    bool operator==(const SlateCodecError&) const = default;
};

/// An encoder's refusal of a slate feature its format cannot carry.
struct Unrepresentable {
    enum class What : std::uint8_t { Flow, TimeToLive, PaymentProof };
    std::string codec;
    What what{What::PaymentProof};
    SlateFlow flow{SlateFlow::Standard};  // What::Flow
    std::string message() const;
    bool operator==(const Unrepresentable&) const = default;
};

// --- slate text and QR parts ----------------------------------------------------------

struct SlateTextError {
    enum class Kind : std::uint8_t { Empty, TextTooLong, NotJson, FragmentLength, TooManyFragments, Framing };
    Kind kind{Kind::Empty};
    // Shared by three kinds: a length in two of them, a number of fragments in TooManyFragments.
    std::uint64_t len{0};  // TextTooLong, FragmentLength; count for TooManyFragments
    std::uint64_t min{0};  // FragmentLength
    std::uint64_t max{0};
    std::string message() const;
    bool operator==(const SlateTextError&) const = default;
};

enum class UrPartError : std::uint8_t {
    Index,
    Bytewords,
    Cbor,
    IndexMismatch,
    FragmentLength,
    MessageLength,
    Reassembly
};
enum class UrPayloadError : std::uint8_t { NotAMap, MissingKey, UnexpectedKey, WrongType, TrailingBytes };

struct SlateUrError {
    enum class Kind : std::uint8_t {
        TooManyParts,
        TooMuchText,
        PartTooLong,
        NotUr,
        OtherType,
        MixedCodes,
        SequenceTooLong,
        InvalidPart,
        MalformedPayload,
        UnsupportedVersion,
        InvalidDeflate,
        InflatesTooLarge,
        NotUtf8,
        NotJson,
    };
    Kind kind{Kind::NotUr};
    // Check the kind before using this. InflatesTooLarge keeps its limit here and not in max, and
    // for MissingKey a 0 means key 0, not an absent value.
    std::uint64_t a{0};  // count | len | version | max (InflatesTooLarge) | fragment len (InvalidPart FragmentLength) |
                         // key (MissingKey)
    std::uint64_t max{0};
    // None of the three factories below fills this, so an error that names a type has to set it
    // afterwards.
    std::string ur_type{};
    // The default is a real reason, so read it just for InvalidPart, and payload just for
    // MalformedPayload.
    UrPartError part{UrPartError::Index};
    UrPayloadError payload{UrPayloadError::NotAMap};

    static SlateUrError of(Kind k, std::uint64_t a = 0, std::uint64_t max = 0) {
        return SlateUrError{.kind = k, .a = a, .max = max};
    }
    // The length matters for FragmentLength: invalid_part(UrPartError::FragmentLength, 5) gives
    // kind InvalidPart with a = 5. Other reasons leave it at 0.
    static SlateUrError invalid_part(UrPartError p, std::uint64_t len = 0) {
        return SlateUrError{.kind = Kind::InvalidPart, .a = len, .part = p};
    }
    // malformed(UrPayloadError::MissingKey, 3) stores 3 in a, the same member that holds lengths
    // and counts for other kinds.
    static SlateUrError malformed(UrPayloadError p, std::uint64_t key = 0) {
        return SlateUrError{.kind = Kind::MalformedPayload, .a = key, .payload = p};
    }
    std::string message() const;
    bool operator==(const SlateUrError&) const = default;
};

// Enums cannot have member functions, so these are free overloads chosen by the enum's type. The
// number comes in separately because the enum holds just the reason.
std::string message(UrPartError e, std::uint64_t len);
std::string message(UrPayloadError e, std::uint64_t key);

// Inline, since a header included in several sources would otherwise define these more than once.
// They stand in the namespace of the error types so that argument-dependent lookup finds them, for
// instance when a test prints a failed comparison.
inline std::ostream& operator<<(std::ostream& os, const SlateCheckError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const SlateModelError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const SlateCodecError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const SlateTextError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const SlateUrError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const Unrepresentable& e) { return os << e.message(); }

}  // namespace korvo::transport
