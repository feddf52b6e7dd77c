#pragma once
// The one error of every node client call, with its fixed display texts.
// None of these values ever carries the node's address or its API secret.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/crypto/error.hpp"

namespace korvo::node {

/// The node's own refusal kinds, in their fixed order.
enum class RejectionKind : std::uint8_t { NotFound, Internal, Argument, Request, Response, Router, Unknown };
std::string_view rejection_text(RejectionKind kind) noexcept;
std::string_view rejection_name(RejectionKind kind) noexcept;

/// A refusal of a call by the node: its kind and, when given, its message
/// (at most 256 characters). The display is the kind's text alone.
struct NodeRejection {
    RejectionKind kind{RejectionKind::Unknown};
    std::optional<std::string> message{};
    std::string text() const { return std::string(rejection_text(kind)); }
    std::string debug() const;
    bool operator==(const NodeRejection&) const = default;
};

/// Why an answer is not the expected JSON, and where reading stopped.
enum class JsonCategory : std::uint8_t { Io, Syntax, Data, Eof };
std::string_view json_category_text(JsonCategory c) noexcept;

struct JsonProblem {
    JsonCategory category{JsonCategory::Syntax};
    std::size_t line{0};
    std::size_t column{0};
    std::string message() const;
    bool operator==(const JsonProblem&) const = default;
};

/// The hex decode error of hashes.
struct HexError {
    enum class Kind : std::uint8_t { WrongLength, LengthOutOfRange, OddLength, InvalidDigit };
    Kind kind{Kind::InvalidDigit};
    std::size_t expected{0};  // WrongLength
    std::size_t actual{0};    // WrongLength, LengthOutOfRange
    std::size_t min{0};       // LengthOutOfRange
    std::size_t max{0};       // LengthOutOfRange
    std::string message() const;
    bool operator==(const HexError&) const = default;
};

/// What is wrong with one member of an answer.
struct FieldProblem {
    enum class Kind : std::uint8_t {
        Crypto,
        Hash,
        Missing,
        TooLong,
        NotRequested,
        Duplicate,
        OutOfRange,
        TooMany,
        Contradiction,
        Timestamp,
        BeforeGenesis,
        AboveTip,
    };
    Kind kind{Kind::Missing};
    crypto::CryptoError crypto{};  // Crypto
    HexError hex{};                // Hash
    std::size_t max{0};            // TooLong

    static FieldProblem of(Kind k) { return FieldProblem{.kind = k}; }
    static FieldProblem of_crypto(crypto::CryptoError e) { return FieldProblem{.kind = Kind::Crypto, .crypto = e}; }
    static FieldProblem of_hash(HexError e) { return FieldProblem{.kind = Kind::Hash, .hex = e}; }
    static FieldProblem too_long(std::size_t max) { return FieldProblem{.kind = Kind::TooLong, .max = max}; }

    std::string message() const;
    /// The source's text (the crypto or hex error), when the variant has one.
    std::optional<std::string> source_text() const;
    std::string debug() const;
    bool operator==(const FieldProblem&) const = default;
};

enum class NodeErrorKind : std::uint8_t {
    InvalidUrl = 0,
    PlainHttpToRemoteHost = 1,
    InvalidApiSecret = 2,
    TlsConfig = 3,
    Connect = 4,
    Request = 5,
    Timeout = 6,
    Unauthorized = 7,
    HttpStatus = 8,
    ResponseTooLarge = 9,
    EncodeRequest = 10,
    MalformedResponse = 11,
    IdMismatch = 12,
    EmptyResponse = 13,
    InvalidField = 14,
    Rpc = 15,
    Rejected = 16,
    ImplausibleTip = 17,
};
std::string_view node_error_kind_name(NodeErrorKind k) noexcept;

/// The error of every node client call. Fields are set as the kind needs.
struct NodeError {
    NodeErrorKind kind{NodeErrorKind::Request};
    std::string method{};                 // EncodeRequest .. Rejected
    std::optional<std::string> source{};  // TlsConfig, Connect, Request, EncodeRequest: the lower error's text
    std::uint16_t status{0};              // HttpStatus
    std::uint64_t limit{0};               // ResponseTooLarge
    JsonProblem json{};                   // MalformedResponse
    std::string field{};                  // InvalidField
    FieldProblem problem{};               // InvalidField
    std::int64_t code{0};                 // Rpc
    NodeRejection rejection{};            // Rejected
    std::uint64_t previous{0};            // ImplausibleTip
    std::uint64_t reported{0};            // ImplausibleTip

    static NodeError of(NodeErrorKind k) { return NodeError{.kind = k}; }
    static NodeError with_source(NodeErrorKind k, std::string source) {
        return NodeError{.kind = k, .source = std::move(source)};
    }
    static NodeError http_status(std::uint16_t status) {
        return NodeError{.kind = NodeErrorKind::HttpStatus, .status = status};
    }
    static NodeError too_large(std::uint64_t limit) {
        return NodeError{.kind = NodeErrorKind::ResponseTooLarge, .limit = limit};
    }
    static NodeError encode(std::string method, std::string source) {
        return NodeError{
            .kind = NodeErrorKind::EncodeRequest, .method = std::move(method), .source = std::move(source)};
    }
    static NodeError malformed(std::string method, JsonProblem p) {
        return NodeError{.kind = NodeErrorKind::MalformedResponse, .method = std::move(method), .json = p};
    }
    static NodeError of_method(NodeErrorKind k, std::string method) {
        return NodeError{.kind = k, .method = std::move(method)};
    }
    static NodeError invalid_field(std::string method, std::string field, FieldProblem p) {
        return NodeError{
            .kind = NodeErrorKind::InvalidField, .method = std::move(method), .field = std::move(field), .problem = p};
    }
    static NodeError rpc(std::string method, std::int64_t code) {
        return NodeError{.kind = NodeErrorKind::Rpc, .method = std::move(method), .code = code};
    }
    static NodeError rejected(std::string method, NodeRejection r) {
        return NodeError{.kind = NodeErrorKind::Rejected, .method = std::move(method), .rejection = std::move(r)};
    }
    static NodeError implausible_tip(std::uint64_t previous, std::uint64_t reported) {
        return NodeError{.kind = NodeErrorKind::ImplausibleTip, .previous = previous, .reported = reported};
    }

    /// The display text of this error alone.
    std::string message() const;
    /// The texts of the sources, nearest first.
    std::vector<std::string> sources() const;
    /// The display text followed by ": " and each source's text (at most 16).
    std::string chain() const;
    /// Variant name and fields.
    std::string debug() const;
    bool operator==(const NodeError&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const NodeError& e) { return os << e.debug(); }

}  // namespace korvo::node
