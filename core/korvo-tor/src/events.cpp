// Tor's asynchronous events and the key=value arguments of its replies.
#include <charconv>
#include <limits>

#include "korvo/tor/control.hpp"

namespace korvo::tor::control {

namespace {
/// Splits at single spaces into at most `n` parts, the last holding the rest.
std::vector<std::string_view> split_n(std::string_view s, std::size_t n) {
    // The parts are views into `s`, so they live no longer than the caller's text. There is at
    // least one part, even for empty input, and two spaces in a row give an empty part. With n =
    // 3, "NOTICE BOOTSTRAP PROGRESS=5 TAG=x" becomes "NOTICE", "BOOTSTRAP" and "PROGRESS=5 TAG=x".
    std::vector<std::string_view> out;
    while (out.size() + 1 < n) {
        auto sp = s.find(' ');
        if (sp == std::string_view::npos) break;
        out.push_back(s.substr(0, sp));
        s.remove_prefix(sp + 1);
    }
    out.push_back(s);
    return out;
}

std::optional<std::int64_t> signed_decimal(std::string_view v) {
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return std::nullopt;
    std::uint64_t mag = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        // Checked before the multiplication: up to this bound, mag * 10 + 9 still fits 64 bits, so
        // the sum below cannot wrap.
        if (mag > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
        mag = mag * 10 + static_cast<std::uint64_t>(c - '0');
    }
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (mag > max + 1) return std::nullopt;
        // The lowest value has no positive counterpart in int64, so it is returned directly
        // instead of being negated.
        return mag == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
    }
    if (mag > max) return std::nullopt;
    return static_cast<std::int64_t>(mag);
}

std::string cut(std::string_view s, std::size_t chars) {
    // Cut by characters, not bytes, so UTF-8 stays whole.
    std::size_t count = 0, i = 0;
    for (; i < s.size(); ++i) {
        // UTF-8 continuation bytes look like 10xxxxxx and are not counted. The loop stops at the
        // lead byte after the last wanted character: "aéb" cut to 2 ends before byte 3 and keeps
        // both bytes of "é".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == chars) break;
            ++count;
        }
    }
    return std::string(s.substr(0, i));
}
}  // namespace

bool is_service_id(std::string_view t) noexcept {
    // Tests length and alphabet only, not the checksum. Upper-case letters are refused.
    if (t.size() != 56) return false;
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
    return true;
}

bool is_loopback(const asio::ip::address& a) noexcept {
    if (a.is_v4()) return a.to_v4().to_bytes()[0] == 127;
    return a.to_v6() == asio::ip::address_v6::loopback();
}

Arguments parse_arguments(std::string_view text) {
    Arguments out;
    std::size_t i = 0;
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (true) {
        while (i < text.size() && is_ws(text[i])) ++i;
        if (i >= text.size()) break;
        std::size_t k = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '=') ++i;
        std::string key(text.substr(k, i - k));
        // A word without "=" is skipped, so `A=1 B C="x y"` yields A and C.
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        std::string value;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size()) {
                char c = text[i++];
                if (c == '\\') {
                    if (i >= text.size()) break;
                    // The character after a backslash is taken literally: \" gives a quote and \n
                    // gives the letter n. A value whose closing quote is missing runs to the end
                    // of the text.
                    value.push_back(text[i++]);
                } else if (c == '"') {
                    break;
                } else {
                    value.push_back(c);
                }
            }
        } else {
            std::size_t v = i;
            while (i < text.size() && text[i] != ' ') ++i;
            value.assign(text.substr(v, i - v));
        }
        if (!key.empty()) out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

std::optional<std::string> find_keyword(const Arguments& args, std::string_view key) {
    // The first of several equal keys wins. The value is returned as a copy, which lets
    // parse_event pass a temporary argument list.
    for (const auto& [k, v] : args)
        if (k == key) return v;
    return std::nullopt;
}

std::optional<BootstrapStatus> parse_bootstrap_status(std::string_view severity, std::string_view arguments) {
    auto args = parse_arguments(arguments);
    auto progress = find_keyword(args, "PROGRESS");
    if (!progress) return std::nullopt;
    std::string_view p = *progress;
    if (!p.empty() && p.front() == '+') p.remove_prefix(1);
    // Three digits at most keep `n` below 1000, so the sum cannot overflow.
    if (p.empty() || p.size() > 3) return std::nullopt;
    unsigned n = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    // 256 to 999 is refused, while 101 to 255 is read as 100.
    if (n > 255) return std::nullopt;
    BootstrapStatus s;
    s.progress = static_cast<std::uint8_t>(n > 100 ? 100 : n);
    if (auto tag = find_keyword(args, "TAG")) s.tag = cut(*tag, 64);
    if (severity == "WARN") {
        auto w = find_keyword(args, "WARNING");
        // A warning always carries some text: WARNING first, then REASON, then a fixed word.
        if (!w) w = find_keyword(args, "REASON");
        s.warning = cut(w ? *w : std::string("warning"), 200);
    }
    return s;
}

std::optional<BootstrapStatus> parse_bootstrap_phase(std::string_view value) {
    // The reply has no leading STATUS_CLIENT word, so severity and "BOOTSTRAP" sit one place
    // earlier than in parse_event.
    auto parts = split_n(value, 3);
    if (parts.size() < 2 || parts[1] != "BOOTSTRAP") return std::nullopt;
    return parse_bootstrap_status(parts[0], parts.size() > 2 ? parts[2] : std::string_view{});
}

ControlEvent parse_event(std::string_view line) {
    auto parts = split_n(line, 4);
    // Missing words read as empty, so a short line falls through to OtherEvent instead of reading
    // past the parts.
    auto part = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string_view{}; };
    if (part(0) == "STATUS_CLIENT" && part(2) == "BOOTSTRAP") {
        if (auto s = parse_bootstrap_status(part(1), part(3))) return *s;
        return OtherEvent{};
    }
    if ((part(0) == "STATUS_CLIENT" || part(0) == "STATUS_GENERAL") && part(2) == "CLOCK_SKEW") {
        auto skew = find_keyword(parse_arguments(part(3)), "SKEW");
        if (!skew) return OtherEvent{};
        if (auto n = signed_decimal(*skew)) return ClockSkew{*n};
        return OtherEvent{};
    }
    if (part(0) == "HS_DESC") {
        // HS_DESC <action> <service id> <auth type> <directory> ...
        auto words = split_n(line, 6);
        auto action_word = words.size() > 1 ? words[1] : std::string_view{};
        auto id = words.size() > 2 ? words[2] : std::string_view{};
        auto directory = words.size() > 4 ? words[4] : std::string_view{};
        // Keeps only the fingerprint: "$AB12~nick" and "$AB12=nick" both become "$AB12", so an
        // upload and its answer name the directory alike. A directory without "$" is left empty.
        directory = directory.substr(0, directory.find_first_of("~="));
        if (!directory.starts_with('$')) directory = {};
        OnionUploadAction action = action_word == "UPLOAD"     ? OnionUploadAction::Upload
                                   : action_word == "UPLOADED" ? OnionUploadAction::Uploaded
                                   : action_word == "FAILED"   ? OnionUploadAction::Failed
                                                               : OnionUploadAction::Other;
        if (!is_service_id(id)) return OtherEvent{};
        return OnionUpload{action, std::string(id), std::string(directory)};
    }
    return OtherEvent{};
}

}  // namespace korvo::tor::control
