#pragma once
// A strict JSON reader for node answers, in two passes that build no tree:
// `validate` reads the whole text once and reports where it stopped (line
// and column the way the answer judge reports them; nesting deeper than 127
// levels refused), then a `Cursor` walks the validated text and the record
// readers take from it only what they keep. Reading an answer so costs
// about the records it yields, never a multiple of its size in parsed
// values. Object members are seen in order (so a member given twice can be
// refused), and numbers are read as their source text, so that integers
// can be told from numbers written with a fraction or an exponent.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/node/error.hpp"

namespace korvo::node::json {

inline constexpr std::size_t kMaxDepth = 127;

struct Pos {
    std::size_t line{1};
    std::size_t column{0};
};

/// Checks that the text is one JSON value surrounded only by JSON white
/// space; the problem where reading stopped otherwise.
std::expected<void, JsonProblem> validate(std::string_view text);

/// A position in a validated text, at the start of a value (or between the
/// elements of a container). Copies are independent and cheap.
class Cursor {
public:
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

    /// At the first value of the text (leading white space skipped).
    explicit Cursor(std::string_view text) : s_(text) { ws(); }

    Kind kind() const noexcept;
    Pos pos() const noexcept { return pos_; }
    /// Where reading stands after the value at the cursor.
    Pos end() const {
        Cursor c(*this);
        c.skip();
        return c.pos_;
    }

    /// Past the value at the cursor (and nothing after it).
    void skip();
    /// The decoded string at the cursor, which then stands after it.
    void string(std::string& out);
    /// The source text of the number at the cursor, which then stands after it.
    std::string_view number(bool& integer);
    /// The literal true or false at the cursor.
    bool boolean();

    /// Enters the array or object at the cursor: true when it has a first
    /// element (the cursor then stands at it, or at an object's first key),
    /// false when it is empty (the cursor then stands after it).
    bool open();
    /// After an element: true when another follows (the cursor stands at it),
    /// false at the container's end (the cursor stands after it).
    bool more();
    /// At an object member: reads its name, the cursor then stands at its value.
    void key(std::string& out);

private:
    void ws() noexcept;
    void bump(std::size_t n) noexcept {
        i_ += n;
        pos_.column += n;
    }
    std::size_t closing_quote(std::size_t open) const noexcept;
    void skip_string() noexcept;
    void skip_scalar() noexcept;

    std::string_view s_;
    std::size_t i_{0};
    Pos pos_{};
};

/// A value problem reported where reading stands.
inline JsonProblem data_problem(Pos at) { return JsonProblem{JsonCategory::Data, at.line, at.column}; }

/// The value as an unsigned or signed 64-bit integer, when its source text
/// is one.
std::optional<std::uint64_t> as_u64(std::string_view number_text) noexcept;
std::optional<std::int64_t> as_i64(std::string_view number_text) noexcept;

}  // namespace korvo::node::json
