/*
 * Turns the error values of this library into text and builds codec errors through named
 * factories. Each message function switches on a kind and reads the fields that belong to it, so
 * the meaning of a shared number such as a, b or len depends on the kind. Nested errors are not
 * folded into the outer message: SlateCodecError::message gives the summary and cause_message the
 * detail. The switches have no default label, which lets a compiler warn about a forgotten
 * enumerator; the return after each one covers values outside the enum.
 */
#include "korvo/transport/errors.hpp"

#include <fmt/format.h>

namespace korvo::transport {

// stage_from_text compares against these strings, so a changed spelling here also changes what is
// accepted when reading.
std::string_view stage_text(SlateStage s) noexcept {
    switch (s) {
        case SlateStage::S1: return "S1";
        case SlateStage::S2: return "S2";
        case SlateStage::S3: return "S3";
        case SlateStage::I1: return "I1";
        case SlateStage::I2: return "I2";
        case SlateStage::I3: return "I3";
    }
    return "S1";
}

// Inverts stage_text by trying each stage, so the two cannot disagree on spelling. A new stage
// must be added to this list as well, or its text will not be recognised. The match is exact: "s1"
// gives nullopt.
std::optional<SlateStage> stage_from_text(std::string_view text) noexcept {
    for (auto s : {SlateStage::S1, SlateStage::S2, SlateStage::S3, SlateStage::I1, SlateStage::I2, SlateStage::I3})
        if (stage_text(s) == text) return s;
    return std::nullopt;
}

// A value other than Sender reads as receiver, so a third role would need a real switch.
std::string_view role_text(ParticipantRole r) noexcept { return r == ParticipantRole::Sender ? "sender" : "receiver"; }

std::string_view transition_text(SlateTransition t) noexcept {
    switch (t) {
        case SlateTransition::Receive: return "receive";
        case SlateTransition::Pay: return "pay";
        case SlateTransition::Finalize: return "finalize";
    }
    return "receive";
}

std::string_view flow_text(SlateFlow f) noexcept { return f == SlateFlow::Standard ? "standard" : "invoice"; }

// The fields a and b have no fixed meaning. For a participant count a is what was declared, for a
// kernel count what was found, and where two numbers are printed the case below fixes which is
// which.
std::string SlateCheckError::message() const {
    switch (kind) {
        case Kind::UnsupportedParticipantCount:
            return fmt::format("slate declares {} participants, only two-party slates are supported", a);
        // Here a is the number carried and b the number declared, so a=3, b=2 reads "slate carries
        // 3 participants but declares 2".
        case Kind::TooManyParticipants: return fmt::format("slate carries {} participants but declares {}", a, b);
        case Kind::ParticipantIdOutOfRange:
            // Ids count from zero: with two declared participants, 0 and 1 are valid and 2 is the
            // first one refused.
            return fmt::format("participant id {} is not below the declared count {}", a, b);
        case Kind::DuplicateParticipantId: return fmt::format("participant id {} appears more than once", a);
        case Kind::UnrecognisedStage: return "participant data does not match any slate stage";
        case Kind::KernelCount: return fmt::format("slate has {} kernels, expected exactly one", a);
        case Kind::CoinbaseKernel: return "kernel is a coinbase kernel";
        case Kind::KernelFeeMismatch: return "kernel fee differs from the slate fee";
        case Kind::KernelLockMismatch:
            // The arguments are swapped on purpose of the wording: a holds the slate's lock height
            // and b the kernel's. With a=0 and b=10 the text says the kernel has 10 and the slate
            // 0.
            return fmt::format("kernel lock height {} differs from the slate lock height {}", b, a);
        case Kind::PartialKernelPlaceholder: return "kernel excess and signature must be both placeholders or both set";
        case Kind::InvalidKernelExcess: return "kernel excess is invalid";
        case Kind::InvalidKernelSignature: return "kernel signature is invalid";
        case Kind::FeeBelowMinimum: return "fee is below the minimum for the transaction weight";
        case Kind::MinimumFeeOverflow: return "minimum fee overflows";
    }
    return {};
}

// Stage and role are rendered before the switch because many cases share them. Both are views of
// string literals, so they cost no allocation and cannot dangle. Cases that do not print the role
// ignore it, and its value then carries no meaning.
std::string SlateModelError::message() const {
    const auto st = stage_text(stage);
    const auto ro = role_text(role);
    switch (kind) {
        case Kind::MissingParticipant: return fmt::format("{} data is missing at stage {}", ro, st);
        case Kind::UnexpectedParticipant: return fmt::format("{} data is not expected at stage {}", ro, st);
        case Kind::MissingPartialSignature: return fmt::format("{} partial signature is missing at stage {}", ro, st);
        case Kind::UnexpectedPartialSignature:
            return fmt::format("{} partial signature is not expected at stage {}", ro, st);
        case Kind::MissingKernelExcess: return fmt::format("kernel excess is missing at stage {}", st);
        case Kind::UnexpectedKernelExcess: return fmt::format("kernel excess is not expected at stage {}", st);
        case Kind::PaymentProofInInvoice: return "payment proof is not supported in the invoice flow";
        case Kind::MissingProofSignature: return fmt::format("payment proof signature is missing at stage {}", st);
        case Kind::UnexpectedProofSignature:
            return fmt::format("payment proof signature is not expected at stage {}", st);
        case Kind::FeeBeforeSender: return fmt::format("fee is set before the sender has joined at stage {}", st);
        // a is the measured weight and b the limit. MessageTooLong uses the same pair for bytes.
        case Kind::BodyTooHeavy: return fmt::format("body weight {} exceeds the transaction limit {}", a, b);
        case Kind::CoinbaseOutput: return "a coinbase output cannot be part of a slate";
        case Kind::DuplicateInput: return fmt::format("input commitment {} appears more than once", commitment);
        case Kind::DuplicateOutput: return fmt::format("output commitment {} appears more than once", commitment);
        case Kind::InputSpendsOutput: return fmt::format("commitment {} is both an input and an output", commitment);
        case Kind::MessageTooLong: return fmt::format("participant message of {} bytes exceeds {} bytes", a, b);
        // Names the attempted step and the stage it was tried from, as in "pay is not allowed at
        // stage S1".
        case Kind::InvalidTransition:
            return fmt::format("{} is not allowed at stage {}", transition_text(transition), st);
    }
    return {};
}

// The counts are hex digits, not bytes: a 32-byte value has an expected length of 64. WrongLength
// reads expected, LengthOutOfRange reads min and max, and both read actual.
std::string HexError::message() const {
    switch (kind) {
        case Kind::WrongLength: return fmt::format("expected {} hex digits, found {}", expected, actual);
        case Kind::LengthOutOfRange: return fmt::format("expected {} to {} hex digits, found {}", min, max, actual);
        case Kind::OddLength: return "odd number of hex digits";
        case Kind::InvalidDigit: return "invalid hex digit";
    }
    return {};
}

// There are two texts, and a value other than NotAPoint gets the small-order one; a third error
// would need its own branch.
std::string_view message(ProofAddressError e) noexcept {
    return e == ProofAddressError::NotAPoint ? "payment proof address is not a valid ed25519 point"
                                             : "payment proof address is a small-order ed25519 point";
}

// These are sentence endings, written to follow a field name: with version_info.version, Missing
// reads "field version_info.version is missing". They are literals, so the returned view stays
// valid after the problem is gone.
std::string_view FieldProblem::text() const noexcept {
    switch (kind) {
        case Kind::Missing: return "is missing";
        case Kind::Unexpected: return "is not expected in this format";
        case Kind::WrongType: return "has the wrong type";
        case Kind::IntegerOutOfRange: return "is not an integer in range";
        case Kind::UnsupportedValue: return "has an unsupported value";
        case Kind::TooLong: return "is more than allowed";  // formatted in SlateCodecError::message
        case Kind::Hex: return "is not valid hex";
        case Kind::Crypto: return "is not a valid curve value";
        case Kind::SlateId: return "is not a valid slate id";
        case Kind::ProofAddress: return "is not a valid payment proof address";
    }
    return {};
}

// The factories set the fields their kind needs and leave the rest at their defaults. Building
// errors through them keeps kind and fields in step, which message() relies on.
SlateCodecError SlateCodecError::too_large(std::uint64_t len, std::uint64_t max) {
    return SlateCodecError{.kind = Kind::TooLarge, .len = len, .max = max};
}
SlateCodecError SlateCodecError::unknown_format() { return SlateCodecError{.kind = Kind::UnknownFormat}; }
SlateCodecError SlateCodecError::not_recognised(std::string_view codec) {
    return SlateCodecError{.kind = Kind::NotRecognised, .codec = std::string(codec)};
}
// The position is stored for callers to read; message() does not print it.
SlateCodecError SlateCodecError::syntax(std::string_view codec, std::optional<JsonPosition> pos) {
    return SlateCodecError{.kind = Kind::Syntax, .codec = std::string(codec), .position = pos};
}
SlateCodecError SlateCodecError::unsupported_version(std::string_view codec, std::uint64_t version) {
    return SlateCodecError{.kind = Kind::UnsupportedVersion, .codec = std::string(codec), .version = version};
}
// Nested fields are named by a dotted path such as version_info.version, and the name goes into
// the message as given.
SlateCodecError SlateCodecError::of_field(std::string_view field, FieldProblem problem) {
    return SlateCodecError{.kind = Kind::Field, .field = std::string(field), .problem = std::move(problem)};
}
// The whole check error is kept inside, so that cause_message can still explain what was
// inconsistent.
SlateCodecError SlateCodecError::of_validation(SlateCheckError e) {
    return SlateCodecError{.kind = Kind::Validation, .validation = std::move(e)};
}
SlateCodecError SlateCodecError::of_model(SlateModelError e) {
    return SlateCodecError{.kind = Kind::Model, .model = std::move(e)};
}

// For Validation and Model this is a summary only; the reason comes from cause_message and has to
// be asked for separately.
std::string SlateCodecError::message() const {
    switch (kind) {
        case Kind::TooLarge: return fmt::format("wire slate of {} bytes exceeds the limit of {}", len, max);
        case Kind::UnknownFormat: return "no accepted codec recognises the wire slate";
        case Kind::NotRecognised: return fmt::format("codec {} does not recognise the wire slate", codec);
        case Kind::Syntax: return fmt::format("wire slate is not well formed for codec {}", codec);
        case Kind::UnsupportedVersion: return fmt::format("codec {} does not support version {}", codec, version);
        case Kind::Field:
            // TooLong is handled apart because it needs numbers, which the fixed text of
            // FieldProblem::text cannot carry. With len 300 and max 256 the result ends in "is 300
            // bytes, more than 256".
            if (problem.kind == FieldProblem::Kind::TooLong)
                return fmt::format("field {} is {} bytes, more than {}", field, problem.len, problem.max);
            return fmt::format("field {} {}", field, problem.text());
        case Kind::Validation: return "wire slate is inconsistent";
        case Kind::Model: return "wire slate does not form a valid slate";
    }
    return {};
}

// The nested error is tested as well as the kind, so an error built without its detail gives
// nullopt instead of reading an empty optional.
std::optional<std::string> SlateCodecError::cause_message() const {
    if (kind == Kind::Validation && validation) return validation->message();
    if (kind == Kind::Model && model) return model->message();
    return std::nullopt;
}

// Flow is the one case that reads the flow field; the other two name a feature of the slate that
// the codec has no place for.
std::string Unrepresentable::message() const {
    std::string w;
    switch (what) {
        case What::Flow: w = fmt::format("the {} flow", flow_text(flow)); break;
        case What::TimeToLive: w = "a ttl cutoff height"; break;
        case What::PaymentProof: w = "a payment proof"; break;
    }
    return fmt::format("codec {} cannot represent {}", codec, w);
}

// len changes its unit with the kind: bytes of text for TextTooLong, the requested fragment length
// for FragmentLength, and the number of fragments needed for TooManyFragments.
std::string SlateTextError::message() const {
    switch (kind) {
        case Kind::Empty: return "slate text is empty";
        case Kind::TextTooLong: return fmt::format("slate text of {} bytes exceeds {} bytes", len, max);
        case Kind::NotJson: return "slate text is not json";
        case Kind::FragmentLength: return fmt::format("fragment length {} is outside {} to {}", len, min, max);
        case Kind::TooManyFragments: return fmt::format("the slate needs {} fragments, more than {}", len, max);
        case Kind::Framing: return "multipart framing failed";
    }
    return {};
}

// len matters for FragmentLength alone and is ignored by the other cases, so callers may pass
// whatever number they have at hand.
std::string message(UrPartError e, std::uint64_t len) {
    switch (e) {
        case UrPartError::Index: return "sequence index is not `<n>-<count>` with 1 <= n";
        case UrPartError::Bytewords: return "body is not minimal bytewords with a valid checksum";
        case UrPartError::Cbor: return "fountain part is not valid cbor";
        case UrPartError::IndexMismatch: return "fountain part disagrees with its sequence index";
        case UrPartError::FragmentLength: return fmt::format("fragment of {} bytes is empty or exceeds the limit", len);
        case UrPartError::MessageLength: return "message length does not fit the fragments";
        case UrPartError::Reassembly: return "fragments do not reassemble to the checksummed message";
    }
    return {};
}

// key is printed for MissingKey only. UnexpectedKey does not name the key it met.
std::string message(UrPayloadError e, std::uint64_t key) {
    switch (e) {
        case UrPayloadError::NotAMap: return "not a definite cbor map";
        case UrPayloadError::MissingKey: return fmt::format("key {} is missing", key);
        case UrPayloadError::UnexpectedKey: return "unexpected key";
        case UrPayloadError::WrongType: return "a value has the wrong type";
        case UrPayloadError::TrailingBytes: return "bytes follow the map";
    }
    return {};
}

// a is a count, a length, a version or a limit depending on the kind, while max is read by the
// kinds that compare a against a bound.
std::string SlateUrError::message() const {
    switch (kind) {
        case Kind::TooManyParts: return fmt::format("{} parts exceed {} per call", a, max);
        case Kind::TooMuchText: return fmt::format("parts of {} characters in total exceed {}", a, max);
        case Kind::PartTooLong: return fmt::format("part of {} characters exceeds {}", a, max);
        case Kind::NotUr: return "text is not a uniform resource";
        case Kind::OtherType: return fmt::format("uniform resource of type {} is not an mura slate", ur_type);
        case Kind::MixedCodes: return "parts belong to different codes";
        case Kind::SequenceTooLong: return fmt::format("sequence of {} fragments exceeds {}", a, max);
        // The namespace has to be spelled out: inside this member function a plain message would
        // find the member and hide the free overloads. a is passed on as the fragment length here
        // and as the map key in the next case.
        case Kind::InvalidPart: return fmt::format("part is malformed: {}", transport::message(part, a));
        case Kind::MalformedPayload: return fmt::format("payload is malformed: {}", transport::message(payload, a));
        case Kind::UnsupportedVersion: return fmt::format("payload version {} is not supported", a);
        case Kind::InvalidDeflate: return "compressed slate is not valid deflate data";
        // Here a holds the limit itself, not a measured size, because the text is reported as
        // going past it.
        case Kind::InflatesTooLarge: return fmt::format("slate text inflates past {} bytes", a);
        case Kind::NotUtf8: return "slate text is not utf-8";
        case Kind::NotJson: return "slate text is not json";
    }
    return {};
}

}  // namespace korvo::transport
