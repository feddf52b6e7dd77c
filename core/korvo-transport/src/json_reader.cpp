/*
 * Pulls JSON tokens from a text by moving one cursor, and writes strings back out as JSON. peek
 * skips whitespace and shows the next character without consuming it; the string, number, literal
 * and iteration functions then step the cursor past what they accept. The reader reports bad input
 * through fail, which throws a Failure carrying the cursor's line and column. Code that meets an
 * opening brace or bracket calls enter, steps over it and then iterates, as skip_value does.
 */
#include "json_reader.hpp"

#include <fmt/format.h>

#include "korvo/crypto/text.hpp"

namespace korvo::transport::json {
namespace {

bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Gives -1 for a non-hex character, which read4 in scan_string can tell apart from the real values
// 0 to 15.
int hex_val(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}


/// Length of the valid UTF-8 sequence starting at s[i], or 0.
std::size_t utf8_seq(std::string_view s, std::size_t i) noexcept {
    // Bytes 80 to BF only continue a character, C0 and C1 could only start overlong forms, and F5
    // upward lies beyond U+10FFFF, so all of them yield 0.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) { n = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { n = 3; cp = b0 & 0x0F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { n = 4; cp = b0 & 0x07; }
    else return 0;
    // Must precede the loop, which reads s[i + k] unchecked; a character cut off by the end of the
    // text is invalid.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800. Two-byte forms need no test,
    // as a first byte of C2 already gives at least 0x80.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

}  // namespace

// Empty input is valid. Stopping on 0 also matters for progress, since adding it to i would loop
// forever.
bool valid_utf8(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto n = utf8_seq(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Appends to out without clearing it. Bytes from 0x80 up are copied unchecked, so the result is
// valid UTF-8 only if s is; '/' and 0x7F are written unescaped.
void write_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : s) {
        // Where char is signed, a byte such as 0xC3 would be negative, pass the c < 0x20 test and
        // index kHex out of range.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

JsonPosition Reader::position_at(std::size_t pos) const noexcept {
    JsonPosition p{1, 1};
    const auto end = pos < text_.size() ? pos : text_.size();
    for (std::size_t i = 0; i < end; ++i) {
        if (text_[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    }
    return p;
}

// The position is that of the cursor right now, so whether a caller advances before or after its
// check decides which character is reported. Callers rely on this never returning.
void Reader::fail(std::string what) const { throw Failure{std::move(what), position_at(pos_)}; }

void Reader::skip_ws() noexcept {
    while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// A NUL byte in the text also yields '\0', so callers compare pos_ with the size before they
// report an end of input.
char Reader::peek() {
    skip_ws();
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

bool Reader::at_end() {
    skip_ws();
    return pos_ >= text_.size();
}

// Whitespace before c is accepted because peek skips it, which allows a gap between a key and its
// colon.
void Reader::expect(char c) {
    if (peek() != c) {
        if (pos_ >= text_.size()) fail("EOF while parsing a value");
        fail(fmt::format("expected `{}`", c));
    }
    ++pos_;
}

void Reader::finish() {
    if (!at_end()) fail("trailing characters");
}

// Matches at the cursor without skipping whitespace and doesn't look past the word: in "nullx" the
// x is left for the next call to refuse.
void Reader::read_literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) fail("expected value");
    pos_ += word.size();
}

std::string Reader::read_string() {
    std::string out;
    scan_string(&out);
    return out;
}

// Decodes into out_ptr, or only validates when it is null. The cursor ends just past the closing
// quote.
void Reader::scan_string(std::string* out_ptr) {
    expect('"');
    std::string scratch;
    std::string& out = out_ptr ? *out_ptr : scratch;
    while (true) {
        // When skipping, scratch receives only decoded escapes, and emptying it past 64 bytes
        // keeps memory small however long the string is.
        if (!out_ptr && scratch.size() > 64) scratch.clear();
        if (pos_ >= text_.size()) fail("EOF while parsing a string");
        const char c = text_[pos_];
        const auto uc = static_cast<unsigned char>(c);
        if (c == '"') {
            ++pos_;
            return;
        }
        // JSON requires these characters to be escaped, so a raw newline or tab inside a string is
        // refused.
        if (uc < 0x20) fail("control character while parsing a string");
        if (c == '\\') {
            ++pos_;
            if (pos_ >= text_.size()) fail("EOF while parsing a string");
            const char e = text_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    // Checks that four characters remain before indexing, then builds the value
                    // from the highest digit down.
                    auto read4 = [&]() -> std::uint32_t {
                        if (pos_ + 4 > text_.size()) fail("EOF while parsing a string");
                        std::uint32_t v = 0;
                        for (int k = 0; k < 4; ++k) {
                            const int h = hex_val(text_[pos_++]);
                            if (h < 0) fail("invalid escape");
                            v = (v << 4) | static_cast<std::uint32_t>(h);
                        }
                        return v;
                    };
                    std::uint32_t cp = read4();
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (text_.substr(pos_, 2) != "\\u") fail("unexpected end of hex escape");
                        pos_ += 2;
                        const std::uint32_t lo = read4();
                        if (lo < 0xDC00 || lo > 0xDFFF) fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    crypto::append_utf8(out, static_cast<char32_t>(cp));
                    break;
                }
                default: fail("invalid escape");
            }
            continue;
        }
        // Runs in skipping mode too, so malformed UTF-8 is refused even in strings nobody keeps.
        const auto n = utf8_seq(text_, pos_);
        if (n == 0) fail("invalid unicode code point");
        if (out_ptr) out.append(text_.substr(pos_, n));
        pos_ += n;
    }
}

// The cursor must already be on '-' or a digit, as read_wire ensures, because the first character
// is read without a bounds check.
WireValue Reader::read_number() {
    const std::size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') {
        negative = true;
        ++pos_;
    }
    auto digit = [&]() { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
    if (!digit()) fail("invalid number");
    const std::size_t int_start = pos_;
    // A leading zero stands alone: in "012" the number ends after 0, and the next call meets 1
    // where a separator belongs.
    if (text_[pos_] == '0') {
        ++pos_;
    } else {
        while (digit()) ++pos_;
    }
    const std::size_t int_end = pos_;
    bool fraction = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (!digit()) fail("invalid number");
        while (digit()) ++pos_;
        fraction = true;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (!digit()) fail("invalid number");
        while (digit()) ++pos_;
        fraction = true;
    }
    (void)start;
    WireValue v;
    if (fraction) {
        v.kind = WireValue::Kind::OtherNumber;
        return v;
    }
    std::uint64_t n = 0;
    bool overflow = false;
    for (std::size_t i = int_start; i < int_end; ++i) {
        const auto d = static_cast<std::uint64_t>(text_[i] - '0');
        // After an overflow n holds a wrapped value, but the flag stays set and n is discarded.
        // 18446744073709551616 trips it when the last digit is added.
        if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, d, &n)) overflow = true;
    }
    // "-0" stays Unsigned with signed_number set, while "-5" becomes OtherNumber. So do "1.0" and
    // "1e2" above, although they are whole.
    if (overflow || (negative && n != 0)) {
        v.kind = WireValue::Kind::OtherNumber;
        return v;
    }
    v.kind = WireValue::Kind::Unsigned;
    v.number = n;
    v.signed_number = negative;
    return v;
}

// depth is the nesting level of the value about to be read; it matters only for compounds, which
// skip_value consumes.
WireValue Reader::read_wire(int depth) {
    const char c = peek();
    WireValue v;
    switch (c) {
        case 'n': read_literal("null"); v.kind = WireValue::Kind::Null; return v;
        case 't': read_literal("true"); v.kind = WireValue::Kind::Boolean; return v;
        case 'f': read_literal("false"); v.kind = WireValue::Kind::Boolean; return v;
        case '"': v.kind = WireValue::Kind::Text; v.text = read_string(); return v;
        case '[':
        case '{': skip_value(depth); v.kind = WireValue::Kind::Compound; return v;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) return read_number();
            if (c == '\0' && pos_ >= text_.size()) fail("EOF while parsing a value");
            fail("expected value");
    }
}

// Recurses once per level, so the limit in enter also bounds stack use. Leaves go to read_wire,
// which calls back only for brackets and braces, and those are handled here first.
void Reader::skip_value(int depth) {
    const char c = peek();
    if (c == '{') {
        enter(depth);
        ++pos_;
        bool first = true;
        // One buffer reused for the keys of this object; they are decoded and dropped, so
        // duplicates go unnoticed.
        std::string key;
        while (next_member(first, key)) skip_value(depth + 1);
    } else if (c == '[') {
        enter(depth);
        ++pos_;
        bool first = true;
        while (next_element(first)) skip_value(depth + 1);
    } else if (c == '"') {
        // Strings are validated like any other; the content is not kept.
        scan_string(nullptr);
    } else {
        (void)read_wire(depth);
    }
}

// On true the cursor is just past the colon, and the caller must read exactly one value before
// calling again. Duplicate keys are returned as they come.
bool Reader::next_member(bool& first, std::string& key) {
    char c = peek();
    if (c == '}') {
        ++pos_;
        return false;
    }
    if (!first) {
        if (c != ',') {
            if (pos_ >= text_.size()) fail("EOF while parsing an object");
            fail("expected `,` or `}`");
        }
        ++pos_;
        c = peek();
        // Needed because the '}' test above ran before the comma was consumed; it refuses
        // {"a":1,}.
        if (c == '}') fail("trailing comma");
    }
    first = false;
    if (c != '"') {
        if (pos_ >= text_.size()) fail("EOF while parsing an object");
        fail("key must be a string");
    }
    key = read_string();
    expect(':');
    return true;
}

// Leaves the element itself unread. For a text that ends right after '[' it returns true, and
// reading the element then reports the end of input.
bool Reader::next_element(bool& first) {
    char c = peek();
    if (c == ']') {
        ++pos_;
        return false;
    }
    if (!first) {
        if (c != ',') {
            if (pos_ >= text_.size()) fail("EOF while parsing a list");
            fail("expected `,` or `]`");
        }
        ++pos_;
        if (peek() == ']') fail("trailing comma");
    }
    first = false;
    return true;
}

}  // namespace korvo::transport::json
