#pragma once
// The one reader of JSON that comes from outside (slates, node answers,
// listener requests and their answers). It builds no tree and throws
// nothing, in two passes: `validate` reads the whole text once within the
// caller's limits (its size before anything else, then its nesting) and
// reports where it stopped, by line, column and dotted path; then a
// `Cursor` walks the validated text and the record readers take from it
// only what they keep. A list can be counted before it is read (`count`),
// so no reader grows a list by what the text claims. Object members are
// seen in order, so a member given twice can be refused, and numbers are
// read as their source text, so integers can be told from numbers written
// with a fraction or an exponent. Only space, tab, line feed and carriage
// return are white space; strings must be valid UTF-8.
//
// nlohmann::json stays the writer, and the reader of the wallet's own files.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::crypto::json {

/// What a reader accepts: at most `max_bytes` of text, and containers
/// nested at most `max_depth` deep (the outermost one counts as 1).
struct Limits {
    std::size_t max_bytes;
    std::size_t max_depth;
};

/// Where reading stands: the line (from 1) and the bytes read on it so far.
/// At a failure that is just after the byte that could not be read.
struct Pos {
    std::size_t line{1};
    std::size_t column{0};
    bool operator==(const Pos&) const = default;
};

enum class ErrorKind : std::uint8_t { TooLarge, Syntax, Eof, TooDeep };

struct Error {
    ErrorKind kind{ErrorKind::Syntax};
    Pos at{};
    /// The value being read when reading stopped, as members and indices
    /// from the top ("result.Ok.outputs[2].commit"); empty at the top.
    /// Member names are given as written, escapes not decoded.
    std::string path{};
    std::size_t size{0};   // TooLarge: the text's size
    std::size_t limit{0};  // TooLarge: the most bytes accepted; TooDeep: the deepest nesting
    /// "syntax error at line 1 column 5 (in result.Ok)", "text of 9 bytes is larger than 8 bytes".
    std::string message() const;
    bool operator==(const Error&) const = default;
};

std::string_view error_kind_text(ErrorKind kind) noexcept;

/// Where the long arrays and objects of a validated text end: `validate`
/// notes each one of at least `kLongSpan` bytes when asked, and a cursor
/// given the note passes such a value at once instead of reading it again
/// (a node's answer is megabytes inside a few nested containers, each of
/// which its reader passes over on the way to the members after it).
struct LongValues {
    static constexpr std::size_t kLongSpan = 4096;
    struct Entry {
        std::size_t open;   // where the value starts
        std::size_t after;  // just past its closing bracket
        Pos end;            // the position there
    };
    std::vector<Entry> entries;  // by `open`
    /// The entry of the value that starts at `open`; none when it is short.
    const Entry* find(std::size_t open) const noexcept;
};

/// Checks that the text is one JSON value surrounded only by white space,
/// within the limits; the problem where reading stopped otherwise. Given
/// `long_values`, notes into it where the text's long containers end.
std::expected<void, Error> validate(std::string_view text, const Limits& limits, LongValues* long_values = nullptr);

/// A position in a validated text, at the start of a value (or between the
/// elements of a container). Copies are independent and cheap. Given a text
/// that `validate` did not accept, its reads are undefined.
class Cursor {
  public:
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

    /// At the first value of the text (leading white space skipped); with
    /// the long values `validate` noted in the same text, which must then
    /// outlive the cursor and its copies.
    explicit Cursor(std::string_view text, const LongValues* long_values = nullptr)
        : s_(text), long_values_(long_values) {
        ws();
    }

    Kind kind() const noexcept;
    Pos pos() const noexcept { return pos_; }
    /// Where reading stands after the value at the cursor.
    Pos end() const {
        Cursor c(*this);
        c.skip();
        return c.pos_;
    }
    /// The source text of the value at the cursor.
    std::string_view raw() const {
        Cursor c(*this);
        c.skip();
        return text_to(c);
    }

    /// The source text from the cursor up to `after`, a cursor further on in
    /// the same text (`raw` when `after` stands just past the value).
    std::string_view text_to(const Cursor& after) const { return s_.substr(i_, after.i_ - i_); }

    /// Past the value at the cursor (and nothing after it).
    void skip();
    /// The decoded string at the cursor, which then stands after it.
    void string(std::string& out);
    /// The source text of the number at the cursor, which then stands after it.
    std::string_view number(bool& integer);
    /// The literal true or false at the cursor.
    bool boolean();
    /// Past the literal null at the cursor.
    void null() { bump(4); }

    /// Enters the array or object at the cursor: true when it has a first
    /// element (the cursor then stands at it, or at an object's first key),
    /// false when it is empty (the cursor then stands after it).
    bool open();
    /// After an element: true when another follows (the cursor stands at it),
    /// false at the container's end (the cursor stands after it).
    bool more();
    /// At an object member: reads its name, the cursor then stands at its value.
    void key(std::string& out);
    /// The number of elements of the array or members of the object at the
    /// cursor, which stays where it is.
    std::size_t count() const;

  private:
    void ws() noexcept;
    void bump(std::size_t n) noexcept {
        i_ += n;
        pos_.column += n;
    }
    std::size_t closing_quote(std::size_t open) const noexcept;
    void skip_string() noexcept;
    void skip_scalar() noexcept;
    void skip_key() noexcept;

    std::string_view s_;
    std::size_t i_{0};
    Pos pos_{};
    const LongValues* long_values_{nullptr};
};

/// The members of one object that a reader asks for by name: for each
/// name, a cursor at the value of its last member (as a value tree would
/// keep it) and how many members have that name. Only the names asked for
/// are kept, so what the object holds besides costs nothing to keep.
class Members {
  public:
    /// The members named in `names` of the object at the cursor, which then
    /// stands after it; none (and the cursor stays) when the value there is
    /// no object. The names must outlive the result.
    static std::optional<Members> of(Cursor& c, std::initializer_list<std::string_view> names);

    /// The value of the member of that name; none when it is absent or was
    /// not asked for.
    std::optional<Cursor> find(std::string_view name) const;
    /// How many members have that name (0 when it was not asked for).
    std::size_t count(std::string_view name) const noexcept;
    /// Whether any name asked for is given more than once.
    bool repeated() const noexcept;

  private:
    struct Slot {
        std::string_view name;
        std::optional<Cursor> value;
        std::size_t count{0};
    };
    const Slot* slot(std::string_view name) const noexcept;
    std::vector<Slot> slots_;
};

/// Whether every object within the value at the cursor, at any depth,
/// names each member once (names compared decoded); the cursor then stands
/// after the value, or somewhere inside it when a name repeats. Recursive:
/// the nesting `validate` allowed bounds it.
bool keys_unique(Cursor& c);

/// The decoded string at the cursor; none when the value is no string.
std::optional<std::string> text_value(Cursor c);
/// The number at the cursor when it is written as an integer that fits an
/// unsigned 64-bit number ("-0" is 0); none for anything else.
std::optional<std::uint64_t> unsigned_value(Cursor c);
/// The same for a signed 64-bit number.
std::optional<std::int64_t> signed_value(Cursor c);

/// The value as an unsigned or signed 64-bit integer, when its source text
/// is one ("-0" is the unsigned 0).
std::optional<std::uint64_t> as_u64(std::string_view number_text) noexcept;
std::optional<std::int64_t> as_i64(std::string_view number_text) noexcept;

}  // namespace korvo::crypto::json
