/*
 * Reads JSON in two passes over the same text. The first, validate, goes through it once by
 * recursive descent, keeps no values, and reports the first failure with its kind, place and path;
 * on request it also notes where long containers end. The second moves a Cursor over the text and
 * checks no syntax, so it may only be used on text that validate accepted. Members, keys_unique
 * and the typed value functions are built on the cursor, and they copy it to remember a place in
 * the text.
 */
#include "korvo/crypto/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <set>
#include <vector>

#include "korvo/crypto/text.hpp"
#include "korvo/crypto/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvo::crypto::json {

std::string_view error_kind_text(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::TooLarge: return "text too large";
        case ErrorKind::Syntax: return "syntax error";
        case ErrorKind::Eof: return "unexpected end";
        case ErrorKind::TooDeep: return "nesting too deep";
    }
    return "syntax error";
}

std::string Error::message() const {
    // The size is refused before any byte is read, so this kind has no line, column or path to
    // show.
    if (kind == ErrorKind::TooLarge) return fmt::format("text of {} bytes is larger than {} bytes", size, limit);
    auto text = fmt::format("{} at line {} column {}", error_kind_text(kind), at.line, at.column);
    if (!path.empty()) text += fmt::format(" in {}", path);
    return text;
}

namespace {

// The path to where reading stopped, found again only once it failed: the
// bytes before `end` are taken as a prefix of valid JSON, and only the
// containers, the member names and the commas between elements are followed.
std::string path_to(std::string_view s, std::size_t end) {
    // One open container. `index` counts the commas passed in an array; `keyed` tells that the
    // current member's name has been read, so that a string value after it is not taken for a
    // name.
    struct Level {
        std::string_view key;
        std::size_t index;
        bool array;
        bool keyed;
    };
    std::vector<Level> levels;
    for (std::size_t i = 0; i < end; ++i) {
        const char c = s[i];
        // Strings are stepped over whole, so that brackets and commas inside them do not count. An
        // escape takes two bytes, which keeps an escaped quote from ending the string.
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < end && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
            // A member's name: the first string after the object's opening or a comma.
            if (j < end && !levels.empty() && !levels.back().array && !levels.back().keyed) {
                // The name is a slice of the raw text, so escapes in it appear in the path as they
                // were written.
                levels.back().key = s.substr(i + 1, j - i - 1);
                levels.back().keyed = true;
            }
            i = j;
        } else if (c == '{' || c == '[') {
            levels.push_back(Level{{}, 0, c == '[', false});
        } else if (c == '}' || c == ']') {
            if (!levels.empty()) levels.pop_back();
        } else if (c == ',' && !levels.empty()) {
            if (levels.back().array) {
                ++levels.back().index;
            } else {
                // The next string in this object is a name again.
                levels.back().keyed = false;
            }
        }
    }
    // Reading that stops at x in {"a":[1,{"b":x leaves three levels: member a, array index 1,
    // member b. They are written as a[1].b.
    std::string out;
    for (const Level& l : levels) {
        if (l.array) {
            fmt::format_to(std::back_inserter(out), "[{}]", l.index);
        } else if (l.keyed) {
            if (!out.empty()) out.push_back('.');
            out.append(l.key);
        } else {
            break;  // stopped before the member's name was read
        }
    }
    return out;
}

// The first pass: the whole text is read once and nothing is kept. Each
// step answers whether it read its part; the first failure is noted where
// it happened and the error is made only at the end.
class Validator {
  public:
    Validator(std::string_view text, std::size_t max_depth, LongValues* long_values)
        : s_(text), max_depth_(max_depth), long_values_(long_values) {}

    std::expected<void, Error> document() {
        skip_ws();
        bool ok = value(0);
        if (ok) {
            skip_ws();
            if (i_ < s_.size()) {
                // Only white space may follow the one top-level value. The extra byte is read
                // first, so that the error points at it.
                advance();
                ok = syntax();
            }
        }
        if (ok) {
            if (long_values_) {
                // Noted as each one closed, inner ones first.
                auto& e = long_values_->entries;
                // LongValues::find searches by halves on the opening offset, so the entries must
                // be in that order.
                std::sort(e.begin(), e.end(), [](const auto& a, const auto& b) { return a.open < b.open; });
            }
            return {};
        }
        // The byte that could not be read is not part of the path; at the
        // end of the text every byte was read.
        const std::size_t read = failure_ == ErrorKind::Eof ? i_ : i_ - 1;
        return std::unexpected(
            Error{failure_, pos_, path_to(s_, read), 0, failure_ == ErrorKind::TooDeep ? max_depth_ : 0});
    }

  private:
    std::string_view s_;
    std::size_t max_depth_;
    LongValues* long_values_;
    // The offset and the line and column describe the same place and must move together; code that
    // steps i_ without advance() has to add to the column itself.
    std::size_t i_{0};
    Pos pos_{};
    ErrorKind failure_{ErrorKind::Syntax};

    bool fail(ErrorKind k) noexcept {
        failure_ = k;
        return false;
    }
    // Call this only after reading the byte at fault: the reported place is that of the last byte
    // read, and document() takes one byte off again for the path. At the end of the text nothing
    // more is read, hence the separate eof().
    bool syntax() noexcept { return fail(ErrorKind::Syntax); }
    bool eof() noexcept { return fail(ErrorKind::Eof); }

    // The steps every byte takes are kept inline: the compiler otherwise
    // calls them out of the recursive reading, at a third of its speed.
    [[gnu::always_inline]] bool at_end() const noexcept { return i_ >= s_.size(); }
    [[gnu::always_inline]] char peek() const noexcept { return s_[i_]; }
    [[gnu::always_inline]] char advance() noexcept {
        char c = s_[i_++];
        // A line end sets the column to 0, so the first byte of the new line gets column 1.
        if (c == '\n') {
            ++pos_.line;
            pos_.column = 0;
        } else {
            ++pos_.column;
        }
        return c;
    }
    [[gnu::always_inline]] void skip_ws() noexcept {
        while (!at_end()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                advance();
            else
                break;
        }
    }

    // `depth` is the number of containers around this value. With a limit of 2, [[1]] passes,
    // while a third opening bracket arrives with depth 3 and is refused.
    bool value(std::size_t depth) {
        if (at_end()) return eof();
        char c = peek();
        switch (c) {
            case '{':
            case '[': {
                const std::size_t open = i_;
                const bool ok = c == '{' ? object(depth + 1) : array(depth + 1);
                // The span counts both brackets. Short containers are left out, as walking over
                // them again costs little; for long ones the offset and position just after the
                // closing bracket are kept, so that Cursor::skip can jump there.
                if (ok && long_values_ && i_ - open >= LongValues::kLongSpan)
                    long_values_->entries.push_back(LongValues::Entry{open, i_, pos_});
                return ok;
            }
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

    // Checks the word only, not what follows it. In truex the word passes, and the caller then
    // refuses the x because it expects a comma, a closing bracket or the end.
    bool literal(std::string_view word) {
        for (char w : word) {
            if (at_end()) return eof();
            if (advance() != w) return syntax();
        }
        return true;
    }

    static bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

    // Digits after a point or an exponent mark: at least one.
    bool digits() {
        if (at_end()) return eof();
        if (!digit(peek())) {
            advance();
            return syntax();
        }
        while (!at_end() && digit(peek())) advance();
        return true;
    }

    bool number() {
        if (peek() == '-') {
            advance();
            if (at_end()) return eof();
        }
        if (!digit(peek())) {
            advance();
            return syntax();
        }
        // A leading zero stands alone. In 01 the number ends after the 0, and the caller refuses
        // the 1 as a byte that cannot follow a value.
        if (advance() != '0') {
            while (!at_end() && digit(peek())) advance();
        }
        if (!at_end() && peek() == '.') {
            advance();
            if (!digits()) return false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            advance();
            if (at_end()) return eof();
            if (peek() == '+' || peek() == '-') advance();
            if (!digits()) return false;
        }
        return true;
    }

    // `v` holds the full value only when this returns true; a failure leaves it partly built.
    bool hex4(std::uint32_t& v) {
        v = 0;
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
        return true;
    }

    // After the backslash.
    bool escape() {
        if (at_end()) return eof();
        switch (advance()) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': return true;
            case 'u': break;
            default: return syntax();
        }
        std::uint32_t hi = 0, lo = 0;
        if (!hex4(hi)) return false;
        // A trailing surrogate with no leading one before it encodes no character. Refusing it
        // here lets Cursor::string combine pairs without checking them.
        if (hi >= 0xDC00 && hi <= 0xDFFF) return syntax();
        if (hi < 0xD800 || hi > 0xDBFF) return true;
        // A leading surrogate: the trailing one must follow at once.
        if (at_end()) return eof();
        if (advance() != '\\') return syntax();
        if (at_end()) return eof();
        if (advance() != 'u') return syntax();
        if (!hex4(lo)) return false;
        if (lo < 0xDC00 || lo > 0xDFFF) return syntax();
        return true;
    }

    // Printable ASCII other than the quote and the backslash stands for itself.
    static bool plain(unsigned char c) noexcept { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

    // Where the run of plain characters from `at` ends. Sixteen bytes (or
    // eight) are tested at once: a node's listing is megabytes of hex in
    // strings, and a byte at a time is most of its cost.
    std::size_t plain_run(std::size_t at) const noexcept {
#if defined(__SSE2__)
        while (at + 16 <= s_.size()) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + at));
            // Compared as signed bytes, every byte of 0x80 or more is below 0x20 too.
            const __m128i stops = _mm_or_si128(
                _mm_cmplt_epi8(c, _mm_set1_epi8(0x20)),
                _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('"')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\\'))));
            // One bit for each byte, the lowest for the first. A quote in the sixth byte sets bit
            // 5, so five plain bytes are passed and the run ends at `at` + 5.
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
            if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
            at += 16;
        }
#endif
        constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        // Nonzero exactly when some byte of v is zero. A borrow may also mark a byte above a real
        // zero, so the result tells that there is a match but not reliably where.
        const auto zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
        while (at + 8 <= s_.size()) {
            std::uint64_t w;
            std::memcpy(&w, s_.data() + at, 8);
            // A byte of 0x80 or more, below 0x20, a quote or a backslash.
            const std::uint64_t stops = (w & highs) | ((w - 0x20 * ones) & ~w & highs) | zero_byte(w ^ ('"' * ones)) |
                                        zero_byte(w ^ ('\\' * ones));
            // The word holds a stop somewhere; the byte loop below finds its exact place. That
            // loop also takes the last bytes when fewer than eight are left.
            if (stops != 0) break;
            at += 8;
        }
        while (at < s_.size() && plain(static_cast<unsigned char>(s_[at]))) ++at;
        return at;
    }

    bool string() {
        advance();  // opening quote
        for (;;) {
            // A run of plain characters is taken at once: no line ends in it,
            // so only the column moves.
            std::size_t run = plain_run(i_);
            if (run > i_) {
                pos_.column += run - i_;
                i_ = run;
            }
            if (at_end()) return eof();
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                advance();
                return true;
            }
            if (c == '\\') {
                advance();
                // The backslash and the byte after it are read as a pair, so an escaped quote
                // never reaches the test for the closing one.
                if (!escape()) return false;
            } else if (c < 0x20) {
                // A raw control byte must be written as an escape. It is read through advance()
                // because it may be a line end.
                advance();
                return syntax();
            } else {
                const auto step = utf8_step(s_, i_);
                if (step.outcome == Utf8Step::Outcome::Bad) {
                    // The byte that cannot belong to the character may be a line end.
                    i_ += step.read - 1;
                    pos_.column += step.read - 1;
                    advance();
                    return syntax();
                }
                i_ += step.read;
                // Columns count bytes, not characters: a two-byte letter moves the column by 2.
                pos_.column += step.read;
                // The text ended inside a character that was well formed so far, so this is
                // reported as an unexpected end and not as a syntax error.
                if (step.outcome == Utf8Step::Outcome::Truncated) return eof();
            }
        }
    }

    bool array(std::size_t depth) {
        advance();  // [
        // Checked before anything inside is read, which bounds the recursion and so the stack. The
        // bracket itself has been read, so the error points at it, and the path names the
        // container around it.
        if (depth > max_depth_) return fail(ErrorKind::TooDeep);
        skip_ws();
        if (at_end()) return eof();
        if (peek() == ']') {
            advance();
            return true;
        }
        for (;;) {
            skip_ws();
            // After a comma a value is required, so [1,] fails here: the closing bracket cannot
            // start one.
            if (!value(depth)) return false;
            skip_ws();
            if (at_end()) return eof();
            char c = advance();
            if (c == ']') return true;
            if (c != ',') return syntax();
        }
    }

    bool object(std::size_t depth) {
        advance();  // {
        if (depth > max_depth_) return fail(ErrorKind::TooDeep);
        skip_ws();
        if (at_end()) return eof();
        if (peek() == '}') {
            advance();
            return true;
        }
        for (;;) {
            skip_ws();
            if (at_end()) return eof();
            // Also refuses a comma before the closing brace, since only a quote may follow a
            // comma.
            if (peek() != '"') {
                advance();
                return syntax();
            }
            if (!string()) return false;
            skip_ws();
            if (at_end()) return eof();
            if (advance() != ':') return syntax();
            skip_ws();
            if (!value(depth)) return false;
            skip_ws();
            if (at_end()) return eof();
            char c = advance();
            if (c == '}') return true;
            if (c != ',') return syntax();
        }
    }
};

}  // namespace

std::expected<void, Error> validate(std::string_view text, const Limits& limits, LongValues* long_values) {
    if (long_values) long_values->entries.clear();
    // A text of exactly max_bytes is still accepted.
    if (text.size() > limits.max_bytes)
        return std::unexpected(Error{ErrorKind::TooLarge, Pos{}, {}, text.size(), limits.max_bytes});
    auto done = Validator(text, limits.max_depth, long_values).document();
    // Containers that closed before the failure have already been noted; they are dropped so that
    // a caller never gets a partial, unsorted list.
    if (!done && long_values) long_values->entries.clear();
    return done;
}

const LongValues::Entry* LongValues::find(std::size_t open) const noexcept {
    // The first entry at or after `open`; it counts only if it starts exactly there. A null result
    // means that the container was not noted as long, not that none starts there.
    const auto at = std::lower_bound(entries.begin(), entries.end(), open,
                                     [](const Entry& e, std::size_t o) { return e.open < o; });
    return at != entries.end() && at->open == open ? &*at : nullptr;
}

// --- the cursor over validated text ---------------------------------------------

namespace {
bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool ends_scalar(char c) noexcept { return is_ws(c) || c == ',' || c == ':' || c == ']' || c == '}'; }
}  // namespace

// The first byte settles the kind, as the text is known to be valid: what starts none of the other
// kinds must be a number. The cursor has to stand on a value, not on white space.
Cursor::Kind Cursor::kind() const noexcept {
    switch (s_[i_]) {
        case '{': return Kind::Object;
        case '[': return Kind::Array;
        case '"': return Kind::String;
        case 't':
        case 'f': return Kind::Bool;
        case 'n': return Kind::Null;
        default: return Kind::Number;
    }
}

// Line ends occur only in white space: a string holds none raw.
void Cursor::ws() noexcept {
    while (i_ < s_.size() && is_ws(s_[i_])) {
        if (s_[i_] == '\n') {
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
        // In valid text each string has its closing quote, so the search finds one and the pointer
        // needs no null check.
        const auto* q = static_cast<const char*>(std::memchr(s_.data() + at, '"', s_.size() - at));
        const auto quote = static_cast<std::size_t>(q - s_.data());
        // An odd count means that the last backslash escapes the quote; an even count means that
        // they pair up among themselves. So a\" goes on, while a\\" ends at the quote. The count
        // stops at the opening quote, so that nothing before the string is included.
        std::size_t backslashes = 0;
        while (quote - backslashes > open + 1 && s_[quote - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
        at = quote + 1;
    }
}

void Cursor::skip_string() noexcept { bump(closing_quote(i_) + 1 - i_); }

void Cursor::skip_scalar() noexcept {
    while (i_ < s_.size() && !ends_scalar(s_[i_])) bump(1);
}

// Leaves the cursor just after the value, before any white space, comma or bracket that follows
// it.
void Cursor::skip() {
    const char first = s_[i_];
    if (first == '"') return skip_string();
    if (first != '{' && first != '[') return skip_scalar();
    if (long_values_) {
        if (const auto* e = long_values_->find(i_)) {
            // The offset and the line and column are taken over together, so errors reported from
            // later positions stay right after the jump.
            i_ = e->after;
            pos_ = e->end;
            return;
        }
    }
    // Both kinds of bracket share one counter, because validation has already matched them.
    // Nesting is followed in this loop without recursion, so deep values cost no stack.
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

std::size_t Cursor::count() const {
    Cursor c(*this);
    std::size_t n = 0;
    if (c.open()) {
        do {
            ++n;
            // The kind is asked of this cursor, which still stands on the opening bracket; the
            // copy `c` is already inside the container.
            if (kind() == Kind::Object) c.skip_key();
            c.skip();
        } while (c.more());
    }
    return n;
}

namespace {
// The digits were checked by the validator, so whatever is neither a decimal digit nor a
// lower-case letter is taken as an upper-case one.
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
        // The cursor stands on the backslash, so the byte that names the escape is one further on.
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
                append_utf8(out, static_cast<char32_t>(cp));
                break;
            }
            default: out.push_back(c); break;  // '"', '\\' and '/'
        }
    }
}

// Returns a slice of the text without converting it. `integer` goes by the spelling and not the
// value, so 1.0 and 1e2 are not integers.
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

// True leaves the cursor on the first element or member name. False means that the container was
// empty and is already closed, so more() must not be called for it.
bool Cursor::open() {
    bump(1);
    ws();
    if (s_[i_] == ']' || s_[i_] == '}') {
        bump(1);
        return false;
    }
    return true;
}

// Call it right after an element has been passed. It takes the comma and moves to the next
// element, or takes the closing bracket and returns false with the cursor behind the container.
bool Cursor::more() {
    ws();
    const char c = s_[i_];
    bump(1);
    if (c != ',') return false;
    ws();
    return true;
}

void Cursor::skip_key() noexcept {
    skip_string();
    ws();
    bump(1);  // ':'
    ws();
}

// Gives the name with its escapes decoded and stops at the start of the member's value.
void Cursor::key(std::string& out) {
    string(out);
    ws();
    bump(1);  // ':'
    ws();
}

std::optional<std::uint64_t> as_u64(std::string_view t) noexcept {
    // Minus zero is the one negative spelling with an unsigned value; any other minus sign is
    // refused on the next line.
    if (t == "-0") return 0;
    if (!t.empty() && t.front() == '-') return std::nullopt;
    std::uint64_t out = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // The whole text must be used up, so 1.5 gives nothing instead of 1. A number beyond the
    // range, such as 18446744073709551616, gives nothing either.
    if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
    return out;
}

// from_chars reads the minus sign itself, so -9223372036854775808 is accepted, while
// 9223372036854775808 is one too large and gives nothing.
std::optional<std::int64_t> as_i64(std::string_view t) noexcept {
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
    return out;
}

// Goes through the object once and notes where the value of each wanted member starts; other
// members are passed over. Afterwards `c` stands behind the object. If the value is not an object,
// `c` does not move and the result is empty.
std::optional<Members> Members::of(Cursor& c, std::initializer_list<std::string_view> names) {
    if (c.kind() != Cursor::Kind::Object) return std::nullopt;
    Members out;
    out.slots_.reserve(names.size());
    for (auto n : names) out.slots_.push_back(Slot{n, std::nullopt, 0});
    std::string name;
    if (c.open()) {
        do {
            c.key(name);
            for (auto& s : out.slots_) {
                if (s.name != name) continue;
                // Copied before the skip below, so it points at the start of the value. When a
                // name is repeated the last value replaces the earlier ones, and the count shows
                // that it happened.
                s.value = c;
                ++s.count;
                break;
            }
            c.skip();
        } while (c.more());
    }
    return out;
}

const Members::Slot* Members::slot(std::string_view name) const noexcept {
    for (const auto& s : slots_)
        if (s.name == name) return &s;
    return nullptr;
}

// Empty both for a member missing from the object and for a name that was not in the list given to
// of().
std::optional<Cursor> Members::find(std::string_view name) const {
    const auto* s = slot(name);
    return s ? s->value : std::nullopt;
}

std::size_t Members::count(std::string_view name) const noexcept {
    const auto* s = slot(name);
    return s ? s->count : 0;
}

// Covers only the names asked for, and only this one object; keys_unique checks every name at
// every level.
bool Members::repeated() const noexcept {
    for (const auto& s : slots_)
        if (s.count > 1) return true;
    return false;
}

// Checks a value and everything inside it. On true the cursor stands behind the value; on false it
// stays where the repeat was found and should not be read further. The recursion is as deep as the
// nesting, which validate has limited.
bool keys_unique(Cursor& c) {
    const auto kind = c.kind();
    if (kind != Cursor::Kind::Object && kind != Cursor::Kind::Array) {
        c.skip();
        return true;
    }
    if (!c.open()) return true;
    // Each object has its own set, so a name may occur again in a nested object.
    std::set<std::string> seen;
    std::string name;
    do {
        if (kind == Cursor::Kind::Object) {
            c.key(name);
            if (!seen.insert(name).second) return false;
        }
        if (!keys_unique(c)) return false;
    } while (c.more());
    return true;
}

// The cursor comes by value, so the caller's own does not move and can be read again. Another kind
// of value gives nothing, which keeps it apart from an empty string.
std::optional<std::string> text_value(Cursor c) {
    if (c.kind() != Cursor::Kind::String) return std::nullopt;
    std::string out;
    c.string(out);
    return out;
}

std::optional<std::uint64_t> unsigned_value(Cursor c) {
    if (c.kind() != Cursor::Kind::Number) return std::nullopt;
    bool integer = false;
    const auto t = c.number(integer);
    // A number written with a point or an exponent gives nothing even when its value is whole, as
    // with 5.0.
    return integer ? as_u64(t) : std::nullopt;
}

std::optional<std::int64_t> signed_value(Cursor c) {
    if (c.kind() != Cursor::Kind::Number) return std::nullopt;
    bool integer = false;
    const auto t = c.number(integer);
    // The same rule on spelling as for unsigned values, but negative numbers are allowed.
    return integer ? as_i64(t) : std::nullopt;
}

}  // namespace korvo::crypto::json
