/*
 * Validates JSON text and then walks it in place, two steps that must run in that order. Reader
 * goes over the text by recursive descent, and its first failure comes back through the calls to
 * `validate` with the position reached. Cursor then indexes the same text with few bounds checks
 * and no error results, because it relies on what Reader has established: closed strings, matched
 * brackets, whole escapes and complete surrogate pairs. Both count one column per byte and restart
 * at 0 after a line end, so their positions agree. as_u64 and as_i64 convert the number text that
 * a Cursor hands out.
 */
#include "json.hpp"

#include "korvo/crypto/text.hpp"

#include <charconv>
#include <cstring>

namespace korvo::node::json {

namespace {

// The first pass: the whole text is read once and nothing is kept.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    // The outermost container is level 1, since `value` starts from depth 0.
    std::expected<void, JsonProblem> document() {
        skip_ws();
        auto v = value(0);
        if (!v) return v;
        skip_ws();
        if (i_ < s_.size()) {
            advance();
            return std::unexpected(problem(JsonCategory::Syntax));
        }
        return {};
    }

private:
    std::string_view s_;
    std::size_t i_{0};
    Pos pos_{};

    JsonProblem problem(JsonCategory c) const { return JsonProblem{c, pos_.line, pos_.column}; }
    std::unexpected<JsonProblem> fail(JsonCategory c) const { return std::unexpected(problem(c)); }
    // Called once the offending byte has been consumed, so the position includes it. `eof` has
    // nothing left to consume and reports the last byte read.
    std::unexpected<JsonProblem> syntax() {
        return fail(JsonCategory::Syntax);
    }
    std::unexpected<JsonProblem> eof() const { return fail(JsonCategory::Eof); }

    bool at_end() const noexcept { return i_ >= s_.size(); }
    char peek() const noexcept { return s_[i_]; }
    char advance() noexcept {
        char c = s_[i_++];
        if (c == '\n') {
            ++pos_.line;
            pos_.column = 0;
        } else {
            ++pos_.column;
        }
        return c;
    }
    void skip_ws() noexcept {
        while (!at_end()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                advance();
            else
                break;
        }
    }

    // `depth` counts the containers already open around this value. Leading white space must be
    // gone, because the default branch refuses it.
    std::expected<void, JsonProblem> value(std::size_t depth) {
        if (at_end()) return eof();
        char c = peek();
        switch (c) {
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            case '"': return string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                advance();
                return syntax();
        }
    }

    // Stops at the first byte that differs: `trux` is a syntax error at column 4, while a text
    // ending in `tru` is an Eof at column 3.
    std::expected<void, JsonProblem> literal(std::string_view word) {
        for (char w : word) {
            if (at_end()) return eof();
            if (advance() != w) return syntax();
        }
        return {};
    }

    static bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

    std::expected<void, JsonProblem> number() {
        if (peek() == '-') {
            advance();
            if (at_end()) return eof();
        }
        if (!digit(peek())) {
            advance();
            return syntax();
        }
        // A leading zero stands alone. In `01` the number ends after the 0, and the caller then
        // refuses the 1 at column 2.
        if (advance() != '0') {
            while (!at_end() && digit(peek())) advance();
        }
        if (!at_end() && peek() == '.') {
            advance();
            if (at_end()) return eof();
            if (!digit(peek())) {
                advance();
                return syntax();
            }
            while (!at_end() && digit(peek())) advance();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            advance();
            if (at_end()) return eof();
            if (peek() == '+' || peek() == '-') {
                advance();
                if (at_end()) return eof();
            }
            if (!digit(peek())) {
                advance();
                return syntax();
            }
            while (!at_end() && digit(peek())) advance();
        }
        return {};
    }


    std::expected<std::uint32_t, JsonProblem> hex4() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return eof();
            char c = advance();
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return syntax();
        }
        return v;
    }

    // One UTF-8 sequence starting with lead byte `c` (already consumed).
    std::expected<void, JsonProblem> utf8_tail(unsigned char c) {
        int more = 0;
        std::uint32_t cp = 0;
        // C0 and C1 could only begin overlong forms, and F5 upward would pass U+10FFFF, so they
        // are refused here along with stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return syntax();
        }
        for (int k = 0; k < more; ++k) {
            if (at_end()) return eof();
            auto b = static_cast<unsigned char>(advance());
            if ((b & 0xC0) != 0x80) return syntax();
            cp = (cp << 6) | (b & 0x3F);
        }
        // Refuses what the lead byte alone does not show: E0 80 80 gives 0, overlong for three
        // bytes; ED A0 80 gives the surrogate D800; F4 90 80 80 gives 110000, past the last code
        // point.
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return syntax();
        return {};
    }

    // Printable ASCII other than the quote and the backslash stands for itself.
    static bool plain(unsigned char c) noexcept { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

    std::expected<void, JsonProblem> string() {
        advance();  // opening quote
        for (;;) {
            // A run of plain characters is taken at once: no line ends in it,
            // so only the column moves.
            std::size_t run = i_;
            while (run < s_.size() && plain(static_cast<unsigned char>(s_[run]))) ++run;
            if (run > i_) {
                pos_.column += run - i_;
                i_ = run;
            }
            if (at_end()) return eof();
            auto c = static_cast<unsigned char>(advance());
            if (c == '"') return {};
            if (c == '\\') {
                if (at_end()) return eof();
                char e = advance();
                switch (e) {
                    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
                    case 'u': {
                        auto hi = hex4();
                        if (!hi) return std::unexpected(hi.error());
                        std::uint32_t cp = *hi;
                        // A low surrogate cannot come first, and a high one needs an escaped low
                        // one right behind it. Cursor::string combines such pairs without testing
                        // them again.
                        if (cp >= 0xDC00 && cp <= 0xDFFF) return syntax();
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (at_end()) return eof();
                            if (advance() != '\\') return syntax();
                            if (at_end()) return eof();
                            if (advance() != 'u') return syntax();
                            auto lo = hex4();
                            if (!lo) return std::unexpected(lo.error());
                            if (*lo < 0xDC00 || *lo > 0xDFFF) return syntax();
                        }
                        break;
                    }
                    default: return syntax();
                }
            } else if (c < 0x20) {
                // Raw control bytes, line ends among them, are refused, which lets Cursor pass
                // over a string by moving the column alone.
                return syntax();
            } else if (c >= 0x80) {
                auto r = utf8_tail(c);
                if (!r) return r;
            }
        }
    }

    std::expected<void, JsonProblem> array(std::size_t depth) {
        advance();  // [
        // Tested before recursing, so the call depth stays bounded: with 128 opening brackets in a
        // row, the last is refused at column 128.
        if (depth > kMaxDepth) return syntax();
        skip_ws();
        if (at_end()) return eof();
        if (peek() == ']') {
            advance();
            return {};
        }
        for (;;) {
            skip_ws();
            // A comma must be followed by another value: for `[1,]` this call meets the bracket
            // and refuses it.
            auto item = value(depth);
            if (!item) return item;
            skip_ws();
            if (at_end()) return eof();
            char c = advance();
            if (c == ']') break;
            if (c != ',') return syntax();
        }
        return {};
    }

    std::expected<void, JsonProblem> object(std::size_t depth) {
        advance();  // {
        if (depth > kMaxDepth) return syntax();
        skip_ws();
        if (at_end()) return eof();
        if (peek() == '}') {
            advance();
            return {};
        }
        for (;;) {
            skip_ws();
            if (at_end()) return eof();
            if (peek() != '"') {
                advance();
                return syntax();
            }
            // Names are checked as strings but not compared with each other, so a name given twice
            // passes here.
            auto k = string();
            if (!k) return std::unexpected(k.error());
            skip_ws();
            if (at_end()) return eof();
            if (advance() != ':') return syntax();
            skip_ws();
            auto item = value(depth);
            if (!item) return item;
            skip_ws();
            if (at_end()) return eof();
            char c = advance();
            if (c == '}') break;
            if (c != ',') return syntax();
        }
        return {};
    }
};

}  // namespace

std::expected<void, JsonProblem> validate(std::string_view text) { return Reader(text).document(); }

// --- the cursor over validated text ---------------------------------------------

namespace {
bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool ends_scalar(char c) noexcept { return is_ws(c) || c == ',' || c == ':' || c == ']' || c == '}'; }
}  // namespace

// The first byte settles the kind. Number can be the default because validated text leaves nothing
// else at the start of a value.
Cursor::Kind Cursor::kind() const noexcept {
    switch (s_[i_]) {
        case '{': return Kind::Object;
        case '[': return Kind::Array;
        case '"': return Kind::String;
        case 't': case 'f': return Kind::Bool;
        case 'n': return Kind::Null;
        default: return Kind::Number;
    }
}

// Line ends occur only in white space: a string holds none raw.
void Cursor::ws() noexcept {
    while (i_ < s_.size() && is_ws(s_[i_])) {
        if (s_[i_] == '\n') {
            // A line end sets the column back to 0, so it does not go through `bump`, which would
            // add one.
            ++pos_.line;
            pos_.column = 0;
            ++i_;
        } else {
            bump(1);
        }
    }
}

// The closing quote of the string whose opening quote is at `open`: the
// first quote after it that an odd run of backslashes does not escape.
std::size_t Cursor::closing_quote(std::size_t open) const noexcept {
    std::size_t at = open + 1;
    for (;;) {
        // The result is used without a null test: validation has shown that the string is closed.
        const auto* q = static_cast<const char*>(std::memchr(s_.data() + at, '"', s_.size() - at));
        const auto quote = static_cast<std::size_t>(q - s_.data());
        std::size_t backslashes = 0;
        while (quote - backslashes > open + 1 && s_[quote - backslashes - 1] == '\\') ++backslashes;
        // In an even run the backslashes escape each other. `"a\\"` has two before its last quote,
        // which therefore closes; `"a\"b"` has one before the middle quote, so the search goes on
        // behind it.
        if (backslashes % 2 == 0) return quote;
        at = quote + 1;
    }
}

void Cursor::skip_string() noexcept { bump(closing_quote(i_) + 1 - i_); }

void Cursor::skip_scalar() noexcept {
    while (i_ < s_.size() && !ends_scalar(s_[i_])) bump(1);
}

// Nesting is followed with a counter instead of recursion. Brackets inside strings do not disturb
// it, since `skip_string` takes a string whole.
void Cursor::skip() {
    const char first = s_[i_];
    if (first == '"') return skip_string();
    if (first != '{' && first != '[') return skip_scalar();
    std::size_t depth = 0;
    for (;;) {
        const char c = s_[i_];
        if (c == '"') {
            skip_string();
        } else if (c == '{' || c == '[') {
            ++depth;
            bump(1);
        } else if (c == '}' || c == ']') {
            bump(1);
            if (--depth == 0) return;
        } else if (is_ws(c)) {
            ws();
        } else if (c == ',' || c == ':') {
            bump(1);
        } else {
            skip_scalar();
        }
    }
}

namespace {
// Expects four digits that Reader has accepted, so whatever is neither a decimal digit nor a to f
// must be an upper-case letter.
std::uint32_t hex4(std::string_view s) noexcept {
    std::uint32_t v = 0;
    for (char c : s.substr(0, 4)) {
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<std::uint32_t>(c - 'a' + 10);
        else
            v |= static_cast<std::uint32_t>(c - 'A' + 10);
    }
    return v;
}
}  // namespace

void Cursor::string(std::string& out) {
    out.clear();
    const std::size_t close = closing_quote(i_);
    bump(1);  // opening quote
    out.reserve(close - i_);
    for (;;) {
        // The run up to the next escape, or to the closing quote, at once.
        const auto* e = static_cast<const char*>(std::memchr(s_.data() + i_, '\\', close - i_));
        const std::size_t stop = e ? static_cast<std::size_t>(e - s_.data()) : close;
        out.append(s_.data() + i_, stop - i_);
        bump(stop - i_);
        if (stop == close) {
            bump(1);
            return;
        }
        const char c = s_[i_ + 1];
        bump(2);
        switch (c) {
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t cp = hex4(s_.substr(i_));
                bump(4);
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    const std::uint32_t lo = hex4(s_.substr(i_ + 2));
                    bump(6);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                crypto::append_utf8(out, static_cast<char32_t>(cp));
                break;
            }
            default: out.push_back(c); break;  // '"', '\\' and '/'
        }
    }
}

// Returns a view into the text, not a copy. The spelling decides and not the value, so `1.0` and
// `1e3` clear `integer`.
std::string_view Cursor::number(bool& integer) {
    const std::size_t start = i_;
    integer = true;
    while (i_ < s_.size() && !ends_scalar(s_[i_])) {
        if (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E') integer = false;
        bump(1);
    }
    return s_.substr(start, i_ - start);
}

bool Cursor::boolean() {
    const bool b = s_[i_] == 't';
    bump(b ? 4 : 5);
    return b;
}

// An empty container is closed here at once, so `more` must not be called after a false result.
bool Cursor::open() {
    bump(1);
    ws();
    if (s_[i_] == ']' || s_[i_] == '}') {
        bump(1);
        return false;
    }
    return true;
}

// The byte after an element is a comma or the closing bracket. In an object the cursor then stands
// at the next name, so `key` has to be called before the value is read.
bool Cursor::more() {
    ws();
    const char c = s_[i_];
    bump(1);
    if (c != ',') return false;
    ws();
    return true;
}

void Cursor::key(std::string& out) {
    string(out);
    ws();
    bump(1);  // ':'
    ws();
}

std::optional<std::uint64_t> as_u64(std::string_view t) noexcept {
    if (t == "-0") return 0;
    if (!t.empty() && t.front() == '-') return std::nullopt;
    std::uint64_t out = 0;
    // The whole text must be used up: `1.5` stops at the point and 18446744073709551616 overflows,
    // and both yield no value.
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
    return out;
}

// `-0` needs no case of its own, since from_chars takes a minus sign for signed types.
// 9223372036854775808 is one too large and yields no value.
std::optional<std::int64_t> as_i64(std::string_view t) noexcept {
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
    return out;
}

}  // namespace korvo::node::json
