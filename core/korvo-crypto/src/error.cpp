/*
 * Turns error values and a few enumerators into English text, with no state kept between calls.
 * Each message() method switches on its kind and reads just the fields that kind uses, so whoever
 * fills in an error must set the fields its kind prints. The texts nest: item_name feeds
 * CryptoError, items_name feeds TxStructureError, and TxVerifyError passes on the text of the
 * structure error it holds. A return after each switch covers a value that matches no case.
 */
#include "korvo/crypto/error.hpp"

#include <fmt/format.h>

namespace korvo::crypto {

// The view points at a string literal, so it stays valid for the whole program and nothing is
// allocated, which lets this be noexcept.
std::string_view item_name(CryptoItem item) noexcept {
    switch (item) {
        case CryptoItem::SecretKey: return "secret key";
        case CryptoItem::PublicKey: return "public key";
        case CryptoItem::Commitment: return "commitment";
        case CryptoItem::Signature: return "signature";
        case CryptoItem::EcdsaSignature: return "ecdsa signature";
        case CryptoItem::RangeProof: return "range proof";
        case CryptoItem::ProofMessage: return "proof message";
        case CryptoItem::Message: return "message";
    }
    // With no default label above, a compiler can warn when a new enumerator has no case.
    return "value";
}

std::string CryptoError::message() const {
    const auto name = item_name(item);
    switch (kind) {
        // For a SecretKey with actual 31 and expected 32 this gives "secret key has 31 bytes,
        // expected 32".
        case CryptoErrorKind::WrongLength: return fmt::format("{} has {} bytes, expected {}", name, actual, expected);
        case CryptoErrorKind::LengthOutOfRange:
            return fmt::format("{} has {} bytes, expected {} to {}", name, actual, min, max);
        case CryptoErrorKind::InvalidHex: return fmt::format("{} is not valid hex", name);
        case CryptoErrorKind::InvalidSecretKey: return "secret key is zero or not below the curve order";
        case CryptoErrorKind::InvalidPublicKey: return "public key is not a valid curve point";
        case CryptoErrorKind::InvalidCommitment: return "commitment is not a valid curve point";
        case CryptoErrorKind::InvalidSignature: return "signature encoding is invalid";
        case CryptoErrorKind::SignatureMismatch: return "signature does not verify";
        case CryptoErrorKind::InvalidRangeProof: return "range proof does not verify";
        case CryptoErrorKind::RangeProofCreationFailed: return "range proof creation failed";
        case CryptoErrorKind::RangeProofRewindFailed: return "range proof could not be rewound with this nonce";
        case CryptoErrorKind::EmptyBatch: return fmt::format("batch of {} is empty", name);
        // max is the batch limit here, while LengthOutOfRange uses it as the longest allowed
        // length.
        case CryptoErrorKind::BatchTooLarge:
            return fmt::format("batch of {} {} exceeds the limit of {}", count, name, max);
        case CryptoErrorKind::SumIsZero: return "sum is zero";
        case CryptoErrorKind::Backend: return "secp256k1 operation failed";
        case CryptoErrorKind::ContextAlreadyCreated:
            return "secp256k1 context was created before it could be randomized";
    }
    return "secp256k1 operation failed";
}

// The meaning of a and b depends on the kind: needed and available, length and maximum, or found
// and expected. Swapping them still compiles but reverses the message.
std::string DecodeError::message() const {
    switch (kind) {
        case Kind::Truncated: return fmt::format("input truncated: needed {} bytes, {} available", a, b);
        case Kind::TooLarge: return fmt::format("length {} exceeds the maximum {}", a, b);
        case Kind::TrailingBytes: return fmt::format("{} trailing bytes after the value", a);
        // Both values are padded to two hex digits: a = 2 and b = 10 print as 0x02 and 0x0a.
        case Kind::UnexpectedByte: return fmt::format("unexpected byte 0x{:02x}, expected 0x{:02x}", a, b);
        case Kind::Invalid: return fmt::format("invalid encoding of {}", type_name);
        case Kind::NotSorted: return "items are not sorted by hash";
        case Kind::Duplicate: return "items contain a duplicate hash";
    }
    return "invalid encoding";
}

// The names are plural because TxStructureError follows them with "are" or "contain".
std::string_view items_name(TxItems items) noexcept {
    switch (items) {
        case TxItems::Inputs: return "inputs";
        case TxItems::Outputs: return "outputs";
        case TxItems::Kernels: return "kernels";
    }
    return "items";
}

std::string TxStructureError::message() const {
    switch (kind) {
        case Kind::Encoding: return "transaction encoding is invalid";
        case Kind::NotSorted: return fmt::format("{} are not sorted by hash", items_name(items));
        case Kind::Duplicate: return fmt::format("{} contain a duplicate", items_name(items));
        case Kind::TooHeavy: return fmt::format("transaction weight {} exceeds the limit {}", weight, limit);
        case Kind::CutThrough: return "an input spends an output of the same transaction";
        case Kind::CoinbaseOutput: return "transaction contains a coinbase output";
        case Kind::CoinbaseKernel: return "transaction contains a coinbase kernel";
    }
    return "transaction encoding is invalid";
}

std::string_view message(KernelSumError e) noexcept {
    switch (e) {
        case KernelSumError::Commitments: return "input, output and fee commitments could not be summed";
        case KernelSumError::Excesses: return "kernel excesses and offset could not be summed";
        case KernelSumError::InvalidOffset: return "kernel offset is not a valid scalar";
        case KernelSumError::Mismatch: return "kernel excesses and offset do not equal the outputs, fee and inputs";
    }
    return "kernel sums do not balance";
}

std::string TxVerifyError::message() const {
    switch (kind) {
        case Kind::Structure: return structure.message();
        case Kind::RangeProof: return "an output range proof does not verify";
        // The index is printed as stored, so kernel_index 0 reads "signature of kernel 0 does not
        // verify".
        case Kind::KernelSignature: return fmt::format("signature of kernel {} does not verify", kernel_index);
        case Kind::KernelSums: return "kernel sums do not balance";
    }
    return "kernel sums do not balance";
}

// Everything but Overflow reads as underflow. This is no switch, so a new enumerator would take
// that text without a compiler warning.
std::string_view message(ArithmeticError e) noexcept {
    return e == ArithmeticError::Overflow ? "arithmetic overflow" : "arithmetic underflow";
}

// Every chain other than Mainnet gets the second name.
std::string_view chain_name(Chain c) noexcept { return c == Chain::Mainnet ? "mainnet" : "zevadev"; }

}  // namespace korvo::crypto
