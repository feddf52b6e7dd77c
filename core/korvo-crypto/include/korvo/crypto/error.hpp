/*
 * Describes each failure as a small value: a kind tag plus a few plain fields whose meaning
 * depends on that tag. The transaction errors nest by value, a DecodeError inside a
 * TxStructureError inside a TxVerifyError, so the outermost one still holds the details of a
 * decoding failure. The static builders set the fields that belong to their kind and leave the
 * rest at fixed defaults, which keeps the memberwise comparisons meaningful. Text is made only
 * when message() is called, and the stream operators at the end print that same text.
 */
#pragma once
// The errors of curve operations and of transaction checks, with their fixed
// display texts. None of them ever carries secret material: only item kinds,
// lengths, counts and positions.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace korvo::crypto {

/// The kind of value an error is about. Numbers are fixed.
enum class CryptoItem : std::uint8_t {
    SecretKey = 0,
    PublicKey = 1,
    Commitment = 2,
    Signature = 3,
    EcdsaSignature = 4,
    RangeProof = 5,
    ProofMessage = 6,
    Message = 7,
};
std::string_view item_name(CryptoItem item) noexcept;

// The numbers are written out, so reordering the lines changes no value; a new kind needs a number
// of its own.
enum class CryptoErrorKind : std::uint8_t {
    WrongLength = 0,
    LengthOutOfRange = 1,
    InvalidHex = 2,
    InvalidSecretKey = 3,
    InvalidPublicKey = 4,
    InvalidCommitment = 5,
    InvalidSignature = 6,
    SignatureMismatch = 7,
    InvalidRangeProof = 8,
    RangeProofCreationFailed = 9,
    RangeProofRewindFailed = 10,
    EmptyBatch = 11,
    BatchTooLarge = 12,
    SumIsZero = 13,
    Backend = 14,
    ContextAlreadyCreated = 15,
};

/// The error of every curve operation.
struct CryptoError {
    // No kind stands for success, so a default-constructed error already reads as a Backend
    // failure.
    CryptoErrorKind kind{CryptoErrorKind::Backend};
    CryptoItem item{CryptoItem::SecretKey};
    std::size_t expected{0};  // WrongLength
    std::size_t actual{0};    // WrongLength, LengthOutOfRange
    std::size_t min{0};       // LengthOutOfRange
    std::size_t max{0};       // LengthOutOfRange, BatchTooLarge
    std::size_t count{0};     // BatchTooLarge

    // Leaves item at its default, SecretKey, which then says nothing about the value that failed.
    static CryptoError of(CryptoErrorKind k) { return CryptoError{.kind = k}; }
    static CryptoError wrong_length(CryptoItem i, std::size_t expected, std::size_t actual) {
        return {.kind = CryptoErrorKind::WrongLength, .item = i, .expected = expected, .actual = actual};
    }
    static CryptoError length_out_of_range(CryptoItem i, std::size_t min, std::size_t max, std::size_t actual) {
        // Designated initializers must follow the order of the fields, so actual comes before min
        // and max here although it is the last parameter. For bounds 1 to 64 and a length of 70,
        // the call passes 1, 64, 70.
        return {.kind = CryptoErrorKind::LengthOutOfRange, .item = i, .actual = actual, .min = min, .max = max};
    }
    static CryptoError invalid_hex(CryptoItem i) { return {.kind = CryptoErrorKind::InvalidHex, .item = i}; }
    static CryptoError empty_batch(CryptoItem i) { return {.kind = CryptoErrorKind::EmptyBatch, .item = i}; }
    static CryptoError batch_too_large(CryptoItem i, std::size_t max, std::size_t count) {
        return {.kind = CryptoErrorKind::BatchTooLarge, .item = i, .max = max, .count = count};
    }

    std::string message() const;
    // Compares every field, also those the kind does not use, so a stray value in an unused field
    // makes two errors of one kind unequal.
    bool operator==(const CryptoError&) const = default;
};

/// Byte-form decoding of transaction data.
struct DecodeError {
    enum class Kind : std::uint8_t {
        Truncated,
        TooLarge,
        TrailingBytes,
        UnexpectedByte,
        Invalid,
        NotSorted,
        Duplicate
    };
    Kind kind{Kind::Invalid};
    // The kind decides how a and b are read: truncated(8, 3) stores a = 8 needed and b = 3
    // available, while too_large(8, 3) stores a length of 8 over a maximum of 3.
    std::size_t a{0};              // needed | len | remaining | found
    std::size_t b{0};              // available | max | expected
    // A view that owns nothing: the text must outlive the error and all its copies, as a string
    // literal does.
    std::string_view type_name{};  // Invalid: "commitment", "output features"

    static DecodeError truncated(std::size_t needed, std::size_t available) {
        // The values are matched to the fields by position, so reordering kind, a, b and type_name
        // would change what every builder here stores.
        return {Kind::Truncated, needed, available, {}};
    }
    static DecodeError too_large(std::size_t len, std::size_t max) { return {Kind::TooLarge, len, max, {}}; }
    static DecodeError trailing(std::size_t remaining) { return {Kind::TrailingBytes, remaining, 0, {}}; }
    static DecodeError unexpected_byte(std::uint8_t found, std::uint8_t expected) {
        return {Kind::UnexpectedByte, found, expected, {}};
    }
    static DecodeError invalid(std::string_view type_name) { return {Kind::Invalid, 0, 0, type_name}; }

    std::string message() const;
    bool operator==(const DecodeError&) const = default;
};

/// Which list of a transaction body an error names.
enum class TxItems : std::uint8_t { Inputs, Outputs, Kernels };
std::string_view items_name(TxItems items) noexcept;

struct TxStructureError {
    enum class Kind : std::uint8_t {
        Encoding,
        NotSorted,
        Duplicate,
        TooHeavy,
        CutThrough,
        CoinbaseOutput,
        CoinbaseKernel
    };
    Kind kind{Kind::Encoding};
    TxItems items{TxItems::Inputs};  // NotSorted, Duplicate
    std::uint64_t weight{0};         // TooHeavy
    std::uint64_t limit{0};          // TooHeavy
    // For other kinds this stays a default DecodeError, which itself reads as Invalid, so check
    // kind before using it.
    DecodeError decode{};            // Encoding

    std::string message() const;
    bool operator==(const TxStructureError&) const = default;
};

enum class KernelSumError : std::uint8_t { Commitments, Excesses, InvalidOffset, Mismatch };
std::string_view message(KernelSumError e) noexcept;

struct TxVerifyError {
    enum class Kind : std::uint8_t { Structure, RangeProof, KernelSignature, KernelSums };
    Kind kind{Kind::Structure};
    TxStructureError structure{};                   // Structure
    // A position counted from 0, so 0 can mean the first kernel or just the default; only kind
    // tells them apart.
    std::size_t kernel_index{0};                    // KernelSignature
    KernelSumError sums{KernelSumError::Mismatch};  // KernelSums

    static TxVerifyError of_structure(TxStructureError s) { return {Kind::Structure, s, 0, KernelSumError::Mismatch}; }
    // The empty braces give a default TxStructureError, whose kind is Encoding; it is filler and
    // not a second failure.
    static TxVerifyError of_sums(KernelSumError e) { return {Kind::KernelSums, {}, 0, e}; }
    std::string message() const;
    bool operator==(const TxVerifyError&) const = default;
};

enum class ArithmeticError : std::uint8_t { Overflow, Underflow };
std::string_view message(ArithmeticError e) noexcept;

/// Display names of the chains.
enum class Chain : std::uint8_t { Mainnet = 0, Zevadev = 1 };
std::string_view chain_name(Chain c) noexcept;

inline std::ostream& operator<<(std::ostream& os, const CryptoError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const DecodeError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const TxStructureError& e) { return os << e.message(); }
inline std::ostream& operator<<(std::ostream& os, const TxVerifyError& e) { return os << e.message(); }

}  // namespace korvo::crypto
