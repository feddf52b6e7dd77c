/*
 * Turns the node client's error values into text, in a plain wording for people and a structured
 * one for debugging. Nothing is stored here: the functions choose their text by kind and read just
 * the payload fields that belong to that kind, so whoever builds an error must fill those fields.
 * NodeError::chain joins message() with the causes from sources(), which in turn asks JsonProblem
 * and FieldProblem for their wording. The debug methods nest in the same way, from NodeError down
 * to FieldProblem or NodeRejection.
 */
#include "korvo/node/error.hpp"

#include <fmt/format.h>

namespace korvo::node {

// The switch has no default, so a compiler that checks enum switches can point out a kind without
// a text. The return after it covers a value cast from outside the enumerators.
std::string_view rejection_text(RejectionKind kind) noexcept {
    switch (kind) {
        case RejectionKind::NotFound: return "not found";
        case RejectionKind::Internal: return "internal error";
        case RejectionKind::Argument: return "bad arguments";
        case RejectionKind::Request: return "request error";
        case RejectionKind::Response: return "response error";
        case RejectionKind::Router: return "router error";
        case RejectionKind::Unknown: return "unknown error";
    }
    return "unknown error";
}

// Gives the identifier form that NodeRejection::debug prints, while rejection_text gives the
// wording for people. A new kind needs an entry in both switches.
std::string_view rejection_name(RejectionKind kind) noexcept {
    switch (kind) {
        case RejectionKind::NotFound: return "NotFound";
        case RejectionKind::Internal: return "Internal";
        case RejectionKind::Argument: return "Argument";
        case RejectionKind::Request: return "Request";
        case RejectionKind::Response: return "Response";
        case RejectionKind::Router: return "Router";
        case RejectionKind::Unknown: return "Unknown";
    }
    return "Unknown";
}

std::string NodeRejection::debug() const {
    // The {:?} format quotes and escapes the message, and doubled braces print as single ones.
    // Kind Router with the message a"b gives NodeRejection { kind: Router, message: "a\"b" }. A
    // message that is present but empty prints as "", which keeps it distinct from None.
    if (message) return fmt::format("NodeRejection {{ kind: {}, message: {:?} }}", rejection_name(kind), *message);
    return fmt::format("NodeRejection {{ kind: {}, message: None }}", rejection_name(kind));
}

// Used by JsonProblem::message and also by NodeError::debug, so a change of wording here shows in
// both outputs.
std::string_view json_category_text(JsonCategory c) noexcept {
    switch (c) {
        case JsonCategory::Io: return "read error";
        case JsonCategory::Syntax: return "syntax error";
        case JsonCategory::Data: return "unexpected value";
        case JsonCategory::Eof: return "unexpected end";
    }
    return "syntax error";
}

std::string JsonProblem::message() const {
    return fmt::format("{} at line {} column {}", json_category_text(category), line, column);
}

std::string HexError::message() const {
    // WrongLength reads actual and expected, LengthOutOfRange reads actual, min and max, and the
    // other two kinds carry no numbers. With actual 31 and expected 32 the text is "hex value has
    // 31 bytes, expected 32".
    switch (kind) {
        case Kind::WrongLength: return fmt::format("hex value has {} bytes, expected {}", actual, expected);
        case Kind::LengthOutOfRange: return fmt::format("hex value has {} bytes, expected {} to {}", actual, min, max);
        case Kind::OddLength: return "hex text has an odd number of digits";
        case Kind::InvalidDigit: return "hex text holds a character that is not a hex digit";
    }
    return "hex text is invalid";
}

// For Crypto and Hash this stays general, because the precise reason comes from source_text() as a
// separate link of the chain. TooLong is the one kind here that puts a number, max, into its text.
std::string FieldProblem::message() const {
    switch (kind) {
        case Kind::Crypto: return "value is not a valid curve value";
        case Kind::Hash: return "value is not a valid hash";
        case Kind::Missing: return "value is missing";
        case Kind::TooLong: return fmt::format("value is longer than {} bytes", max);
        case Kind::NotRequested: return "value was not requested";
        case Kind::Duplicate: return "value appears twice";
        case Kind::OutOfRange: return "value lies outside the requested range";
        case Kind::TooMany: return "more entries than requested";
        case Kind::Contradiction: return "value contradicts the call's contract";
        case Kind::Timestamp: return "value is not an rfc 3339 timestamp";
        case Kind::BeforeGenesis: return "timestamp lies before the first block of any chain";
        case Kind::AboveTip: return "height lies above the node's tip";
    }
    return "value is invalid";
}

// The crypto and hex members are read just for their own kinds. For the rest nullopt tells
// NodeError::sources() that there is no deeper cause to add.
std::optional<std::string> FieldProblem::source_text() const {
    if (kind == Kind::Crypto) return crypto.message();
    if (kind == Kind::Hash) return hex.message();
    return std::nullopt;
}

std::string FieldProblem::debug() const {
    // Indexed by the numeric value of kind, so the names must stand in the order in which the enum
    // declares its kinds. A kind added or moved there needs the same change here, or debug output
    // names the wrong one.
    static constexpr std::string_view names[] = {"Crypto",        "Hash",      "Missing",       "TooLong",
                                                 "NotRequested",  "Duplicate", "OutOfRange",    "TooMany",
                                                 "Contradiction", "Timestamp", "BeforeGenesis", "AboveTip"};
    auto name = names[static_cast<std::size_t>(kind)];
    switch (kind) {
        case Kind::Crypto: return fmt::format("Crypto({:?})", crypto.message());
        case Kind::Hash: return fmt::format("Hash({:?})", hex.message());
        case Kind::TooLong: return fmt::format("TooLong {{ max: {} }}", max);
        // Kinds without a payload print as the bare name, such as Missing, while TooLong with max
        // 64 prints TooLong { max: 64 }.
        default: return std::string(name);
    }
}

std::string_view node_error_kind_name(NodeErrorKind k) noexcept {
    // The position in this table is the numeric value of the kind, so the order has to follow the
    // enum declaration.
    static constexpr std::string_view names[] = {"InvalidUrl",       "PlainHttpToRemoteHost",
                                                 "InvalidApiSecret", "TlsConfig",
                                                 "Connect",          "Request",
                                                 "Timeout",          "Unauthorized",
                                                 "HttpStatus",       "ResponseTooLarge",
                                                 "EncodeRequest",    "MalformedResponse",
                                                 "IdMismatch",       "EmptyResponse",
                                                 "InvalidField",     "Rpc",
                                                 "Rejected",         "ImplausibleTip"};
    auto i = static_cast<std::size_t>(k);
    // The table has 18 names, so values 0 to 17 find one and 18 or more give "Unknown" instead of
    // reading past the end.
    return i < std::size(names) ? names[i] : "Unknown";
}

// Gives the outermost line alone. Where a kind has an underlying cause it is left out here and
// added by chain(). The texts for a bad url or secret do not repeat the offending value, which
// keeps it out of logs that print them.
std::string NodeError::message() const {
    switch (kind) {
        case NodeErrorKind::InvalidUrl: return "node url is invalid";
        case NodeErrorKind::PlainHttpToRemoteHost: return "node url uses plain http to a host that is not loopback";
        case NodeErrorKind::InvalidApiSecret: return "node api secret cannot be sent in an http header";
        case NodeErrorKind::TlsConfig: return "tls configuration could not be built";
        case NodeErrorKind::Connect: return "could not connect to the node";
        case NodeErrorKind::Request: return "node request failed";
        case NodeErrorKind::Timeout: return "node did not answer within the request timeout";
        case NodeErrorKind::Unauthorized: return "node rejected the api secret";
        case NodeErrorKind::HttpStatus: return fmt::format("node answered with http status {}", status);
        case NodeErrorKind::ResponseTooLarge: return fmt::format("node response exceeds the limit of {} bytes", limit);
        case NodeErrorKind::EncodeRequest: return fmt::format("request for {} could not be encoded", method);
        case NodeErrorKind::MalformedResponse:
            return fmt::format("node response to {} is not the expected json", method);
        case NodeErrorKind::IdMismatch: return fmt::format("node response to {} carries another request id", method);
        case NodeErrorKind::EmptyResponse:
            return fmt::format("node response to {} has neither a result nor an error", method);
        case NodeErrorKind::InvalidField: return fmt::format("node response to {} has an invalid {}", method, field);
        case NodeErrorKind::Rpc: return fmt::format("node returned json-rpc error {} for {}", code, method);
        case NodeErrorKind::Rejected: return fmt::format("node rejected {}: {}", method, rejection.text());
        case NodeErrorKind::ImplausibleTip:
            return fmt::format("node reported tip {}, implausibly far above tip {} seen before", reported, previous);
    }
    return "node request failed";
}

// Lists the causes below message(), outermost first. Kinds that fall to the default have none: Rpc
// and Rejected, for instance, already put their details into the message itself.
std::vector<std::string> NodeError::sources() const {
    std::vector<std::string> out;
    switch (kind) {
        case NodeErrorKind::TlsConfig:
        case NodeErrorKind::Connect:
        case NodeErrorKind::Request:
        case NodeErrorKind::EncodeRequest:
            // The source is optional, and an absent one adds no entry, so chain() does not end in
            // a dangling colon.
            if (source) out.push_back(*source);
            break;
        case NodeErrorKind::MalformedResponse: out.push_back(json.message()); break;
        case NodeErrorKind::InvalidField:
            // A field problem can add two levels: what is wrong with the field, then the curve or
            // hex detail beneath it if there is one.
            out.push_back(problem.message());
            if (auto s = problem.source_text()) out.push_back(*s);
            break;
        default: break;
    }
    return out;
}

// Joins message and causes with ": ". For method get_info, field hash and a Hash problem of odd
// length the result is "node response to get_info has an invalid hash: value is not a valid hash:
// hex text has an odd number of digits".
std::string NodeError::chain() const {
    std::string text = message();
    std::size_t n = 0;
    for (const auto& s : sources()) {
        // The counter is compared before it is raised, so up to sixteen causes are appended and a
        // seventeenth would end the loop.
        if (n++ == 16) break;
        text += ": ";
        text += s;
    }
    return text;
}

std::string NodeError::debug() const {
    auto name = node_error_kind_name(kind);
    switch (kind) {
        case NodeErrorKind::TlsConfig:
        case NodeErrorKind::Connect:
        // A missing source prints as an empty quoted string, as in Connect(""), so the shape of
        // the output stays the same.
        case NodeErrorKind::Request: return fmt::format("{}({:?})", name, source.value_or(""));
        case NodeErrorKind::HttpStatus: return fmt::format("HttpStatus {{ status: {} }}", status);
        case NodeErrorKind::ResponseTooLarge: return fmt::format("ResponseTooLarge {{ limit: {} }}", limit);
        case NodeErrorKind::EncodeRequest:
            return fmt::format("EncodeRequest {{ method: {:?}, source: {:?} }}", method, source.value_or(""));
        // The category appears as its readable text without quotes, for example category: syntax
        // error, since JsonCategory has no identifier form in use here.
        case NodeErrorKind::MalformedResponse:
            return fmt::format(
                "MalformedResponse {{ method: {:?}, source: JsonProblem {{ category: {}, line: {}, "
                "column: {} }} }}",
                method, json_category_text(json.category), json.line, json.column);
        case NodeErrorKind::IdMismatch:
        case NodeErrorKind::EmptyResponse: return fmt::format("{} {{ method: {:?} }}", name, method);
        case NodeErrorKind::InvalidField:
            return fmt::format("InvalidField {{ method: {:?}, field: {:?}, problem: {} }}", method, field,
                               problem.debug());
        case NodeErrorKind::Rpc: return fmt::format("Rpc {{ method: {:?}, code: {} }}", method, code);
        case NodeErrorKind::Rejected:
            return fmt::format("Rejected {{ method: {:?}, rejection: {} }}", method, rejection.debug());
        case NodeErrorKind::ImplausibleTip:
            return fmt::format("ImplausibleTip {{ previous: {}, reported: {} }}", previous, reported);
        // Reached by the kinds that carry no data worth printing, such as Timeout or Unauthorized,
        // which appear as the bare name.
        default: return std::string(name);
    }
}

}  // namespace korvo::node
