#pragma once
// A strict JSON reader for node answers. It keeps every member of an object
// in order (so a member given twice can be refused), counts line and column
// the way the answer judge reports them, refuses nesting deeper than 127
// levels and keeps numbers as their source text, so that integers can be
// told from numbers written with a fraction or an exponent.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/node/error.hpp"

namespace korvo::node::json {

inline constexpr std::size_t kMaxDepth = 127;

struct Pos {
    std::size_t line{1};
    std::size_t column{0};
};

struct Value {
    enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };
    Type type{Type::Null};
    bool boolean{false};
    bool integer{false};       // Number written without fraction and exponent
    std::string text;          // String: decoded text; Number: source text
    std::vector<Value> items;  // Array elements, or the values of an Object's members
    std::vector<std::string> keys;  // Object member names, parallel to items
    Pos end{};                 // where reading stood after the value

    bool is_null() const noexcept { return type == Type::Null; }
    bool is_object() const noexcept { return type == Type::Object; }
    bool is_array() const noexcept { return type == Type::Array; }
    bool is_string() const noexcept { return type == Type::String; }
    /// The value as an unsigned 64-bit integer, when it is one.
    std::optional<std::uint64_t> as_u64() const noexcept;
    /// The value as a signed 64-bit integer, when it is one.
    std::optional<std::int64_t> as_i64() const noexcept;
};

/// Reads one JSON value surrounded only by JSON white space.
std::expected<Value, JsonProblem> parse(std::string_view text);

/// A data problem reported at the end of the given value.
inline JsonProblem data_problem(const Value& at) {
    return JsonProblem{JsonCategory::Data, at.end.line, at.end.column};
}

}  // namespace korvo::node::json
