#pragma once
// Every reader of JSON that comes from outside this wallet (requests to the
// listener, answers of other wallets, slate ids) sits in this one file pair.
// Each reads with the base layer's JSON reader, its size checked first and
// its nesting bounded, never building a value tree; raw member texts are
// kept as views into the body.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/foreign/client.hpp"

namespace korvo::foreign::wire {

/// The accepted request document.
struct RawRequest {
    std::optional<std::string_view> jsonrpc;  // the text between the quotes
    std::string_view method;
    std::optional<std::string_view> id;    // raw JSON
    std::vector<std::string_view> params;  // raw JSON values
};
/// None when the body is not a readable request (Parse error).
std::optional<RawRequest> read_request(std::string_view body);
/// A raw id that parses as null, a number or a string.
bool id_value(std::string_view raw);
/// A raw value that parses as null or a string.
bool null_or_string(std::string_view raw);
/// An object holding id, amount and participant_data, each once.
bool s1_shape(std::string_view text);
/// Valid UTF-8 holding exactly one JSON value.
bool single_json_value(std::string_view text);
bool valid_utf8(std::string_view text);

/// The raw text of an answer's "Ok" value.
std::expected<std::string_view, RpcError> envelope_ok(std::string_view body);
std::expected<VersionAnswer, RpcError> version_of(std::string_view ok);
/// The string member "id" of an object, at most 64 bytes.
std::optional<std::string> slate_id(std::string_view text);

}  // namespace korvo::foreign::wire
