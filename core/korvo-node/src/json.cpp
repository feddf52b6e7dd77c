#include "json.hpp"

#include "korvo/crypto/text.hpp"

#include <charconv>

namespace korvo::node::json {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    std::expected<Value, JsonProblem> document() {
        skip_ws();
        auto v = value(0);
        if (!v) return v;
        skip_ws();
        if (i_ < s_.size()) {
            advance();
            return std::unexpected(problem(JsonCategory::Syntax));
        }
        return v;
    }

private:
    std::string_view s_;
    std::size_t i_{0};
    Pos pos_{};

    JsonProblem problem(JsonCategory c) const { return JsonProblem{c, pos_.line, pos_.column}; }
    std::unexpected<JsonProblem> fail(JsonCategory c) const { return std::unexpected(problem(c)); }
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

    std::expected<Value, JsonProblem> value(std::size_t depth) {
        if (at_end()) return eof();
        char c = peek();
        switch (c) {
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            case '"': {
                Value v;
                v.type = Value::Type::String;
                auto r = string(v.text);
                if (!r) return std::unexpected(r.error());
                v.end = pos_;
                return v;
            }
            case 't': return literal("true", Value::Type::Bool, true);
            case 'f': return literal("false", Value::Type::Bool, false);
            case 'n': return literal("null", Value::Type::Null, false);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                advance();
                return syntax();
        }
    }

    std::expected<Value, JsonProblem> literal(std::string_view word, Value::Type type, bool b) {
        for (char w : word) {
            if (at_end()) return eof();
            if (advance() != w) return syntax();
        }
        Value v;
        v.type = type;
        v.boolean = b;
        v.end = pos_;
        return v;
    }

    static bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

    std::expected<Value, JsonProblem> number() {
        std::size_t start = i_;
        bool integer = true;
        if (peek() == '-') {
            advance();
            if (at_end()) return eof();
        }
        if (!digit(peek())) {
            advance();
            return syntax();
        }
        if (advance() != '0') {
            while (!at_end() && digit(peek())) advance();
        }
        if (!at_end() && peek() == '.') {
            integer = false;
            advance();
            if (at_end()) return eof();
            if (!digit(peek())) {
                advance();
                return syntax();
            }
            while (!at_end() && digit(peek())) advance();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integer = false;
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
        Value v;
        v.type = Value::Type::Number;
        v.integer = integer;
        v.text = std::string(s_.substr(start, i_ - start));
        v.end = pos_;
        return v;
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
    std::expected<void, JsonProblem> utf8_tail(unsigned char c, std::string& out) {
        int more = 0;
        std::uint32_t cp = 0;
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
        out.push_back(static_cast<char>(c));
        for (int k = 0; k < more; ++k) {
            if (at_end()) return eof();
            auto b = static_cast<unsigned char>(advance());
            if ((b & 0xC0) != 0x80) return syntax();
            cp = (cp << 6) | (b & 0x3F);
            out.push_back(static_cast<char>(b));
        }
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return syntax();
        return {};
    }

    // Printable ASCII other than the quote and the backslash stands for itself.
    static bool plain(unsigned char c) noexcept { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

    std::expected<void, JsonProblem> string(std::string& out) {
        advance();  // opening quote
        for (;;) {
            // A run of plain characters is taken at once: no line ends in it,
            // so only the column moves.
            std::size_t run = i_;
            while (run < s_.size() && plain(static_cast<unsigned char>(s_[run]))) ++run;
            if (run > i_) {
                out.append(s_.data() + i_, run - i_);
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
                    case '"': out.push_back('"'); break;
                    case '\\': out.push_back('\\'); break;
                    case '/': out.push_back('/'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'u': {
                        auto hi = hex4();
                        if (!hi) return std::unexpected(hi.error());
                        std::uint32_t cp = *hi;
                        if (cp >= 0xDC00 && cp <= 0xDFFF) return syntax();
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (at_end()) return eof();
                            if (advance() != '\\') return syntax();
                            if (at_end()) return eof();
                            if (advance() != 'u') return syntax();
                            auto lo = hex4();
                            if (!lo) return std::unexpected(lo.error());
                            if (*lo < 0xDC00 || *lo > 0xDFFF) return syntax();
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
                        }
                        crypto::append_utf8(out, static_cast<char32_t>(cp));
                        break;
                    }
                    default: return syntax();
                }
            } else if (c < 0x20) {
                return syntax();
            } else if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else {
                auto r = utf8_tail(c, out);
                if (!r) return r;
            }
        }
    }

    std::expected<Value, JsonProblem> array(std::size_t depth) {
        advance();  // [
        if (depth > kMaxDepth) return syntax();
        Value v;
        v.type = Value::Type::Array;
        skip_ws();
        if (at_end()) return eof();
        if (peek() == ']') {
            advance();
            v.end = pos_;
            return v;
        }
        for (;;) {
            skip_ws();
            auto item = value(depth);
            if (!item) return item;
            v.items.push_back(std::move(*item));
            skip_ws();
            if (at_end()) return eof();
            char c = advance();
            if (c == ']') break;
            if (c != ',') return syntax();
        }
        v.end = pos_;
        return v;
    }

    std::expected<Value, JsonProblem> object(std::size_t depth) {
        advance();  // {
        if (depth > kMaxDepth) return syntax();
        Value v;
        v.type = Value::Type::Object;
        skip_ws();
        if (at_end()) return eof();
        if (peek() == '}') {
            advance();
            v.end = pos_;
            return v;
        }
        for (;;) {
            skip_ws();
            if (at_end()) return eof();
            if (peek() != '"') {
                advance();
                return syntax();
            }
            std::string key;
            auto k = string(key);
            if (!k) return std::unexpected(k.error());
            skip_ws();
            if (at_end()) return eof();
            if (advance() != ':') return syntax();
            skip_ws();
            auto item = value(depth);
            if (!item) return item;
            v.keys.push_back(std::move(key));
            v.items.push_back(std::move(*item));
            skip_ws();
            if (at_end()) return eof();
            char c = advance();
            if (c == '}') break;
            if (c != ',') return syntax();
        }
        v.end = pos_;
        return v;
    }
};

}  // namespace

std::optional<std::uint64_t> Value::as_u64() const noexcept {
    if (type != Type::Number || !integer) return std::nullopt;
    std::string_view t = text;
    if (t == "-0") return 0;
    if (!t.empty() && t.front() == '-') return std::nullopt;
    std::uint64_t out = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
    return out;
}

std::optional<std::int64_t> Value::as_i64() const noexcept {
    if (type != Type::Number || !integer) return std::nullopt;
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc{} || p != text.data() + text.size()) return std::nullopt;
    return out;
}

std::expected<Value, JsonProblem> parse(std::string_view text) { return Reader(text).document(); }

}  // namespace korvo::node::json
