#pragma once
// A small pull reader over UTF-8 JSON text, driven token by token by the
// slate record readers, the probes and the member stripping. It never builds
// a value tree: callers decide what to keep, so a hostile document costs
// reading time but not memory. Nesting is limited to 128 levels; only space,
// tab, line feed and carriage return are whitespace.
#include <cstdint>
#include <string>
#include <string_view>

#include "korvo/transport/errors.hpp"

namespace korvo::transport::json {

inline constexpr int kMaxDepth = 128;

/// Thrown inside the reader and caught by the parse entry points; never
/// leaves this component.
struct Failure {
    std::string what;
    JsonPosition position;
};

/// A leaf member held only by its JSON kind and, for unsigned and text, its value.
struct WireValue {
    enum class Kind : std::uint8_t { Absent, Null, Boolean, Unsigned, OtherNumber, Text, Compound };
    Kind kind{Kind::Absent};
    std::uint64_t number{0};
    std::string text{};
    bool signed_number{false};  // an unsigned value written with a minus sign ("-0")
    bool present() const noexcept { return kind != Kind::Absent; }
    bool is_null() const noexcept { return kind == Kind::Null; }
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skip_ws() noexcept;
    /// Next significant character (after whitespace) or '\0' at the end.
    char peek();
    bool at_end();
    std::size_t offset() const noexcept { return pos_; }
    std::string_view source() const noexcept { return text_; }

    [[noreturn]] void fail(std::string what) const;
    void expect(char c);

    std::string read_string();
    /// Reads any value as a WireValue; compound values are read and dropped.
    WireValue read_wire(int depth);
    /// Reads and drops one value of any kind.
    void skip_value(int depth);
    void read_literal(std::string_view word);

    /// Object iteration: call after '{' was consumed. Returns false at '}'.
    /// `first` tracks whether a comma is needed.
    bool next_member(bool& first, std::string& key);
    /// Array iteration: call after '[' was consumed. Returns false at ']'.
    bool next_element(bool& first);

    void enter(int depth) const {
        if (depth > kMaxDepth) fail("recursion limit exceeded");
    }
    /// Fails unless only whitespace remains.
    void finish();

private:
    JsonPosition position_at(std::size_t pos) const noexcept;
    /// Reads one string; its text goes to `out` unless that is null.
    void scan_string(std::string* out);
    WireValue read_number();
    std::string_view text_;
    std::size_t pos_{0};
};

/// Whether `bytes` are valid UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(std::string_view bytes) noexcept;

/// Writes `s` as a JSON string (quotes included) the way slate texts are written.
void write_json_string(std::string& out, std::string_view s);

}  // namespace korvo::transport::json
