#include "legacy/gui_rules.hpp"

#include "legacy/utf8.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

namespace korvo::app::legacy {

using detail::appendUtf8;
using detail::codePoints;
using detail::trimPoints;

namespace {

constexpr std::size_t kMaxNodeAddress = 300;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trimSlashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return std::string(s);
}

// The texts come from an older wallet's files, so no backtracking regex reads
// them: one that recurses per character runs out of stack on a long value.

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The length of a scheme's name at the front of `s` ([a-z][a-z0-9+.-]*, any case).
std::size_t schemeLength(std::string_view s) {
    if (s.empty() || !isAlpha(s.front())) return 0;
    std::size_t i = 1;
    while (i < s.size() && (isAlpha(s[i]) || isDigit(s[i]) || s[i] == '+' || s[i] == '.' || s[i] == '-')) ++i;
    return i;
}

bool hasScheme(std::string_view s) {
    const std::size_t n = schemeLength(s);
    return n > 0 && s.substr(n).starts_with("://");
}

/// A scheme, a colon and nothing but slashes ("https://").
bool onlyScheme(std::string_view s) {
    const std::size_t n = schemeLength(s);
    if (n == 0 || n >= s.size() || s[n] != ':') return false;
    return s.find_first_not_of('/', n + 1) == std::string_view::npos;
}

bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }

/// "[" hex digits, colons and dots "]", then ":" and a port or nothing.
bool splitBracketed(std::string_view a, std::string& host, std::string& port) {
    if (!a.starts_with('[')) return false;
    const std::size_t close = a.find(']');
    if (close == std::string_view::npos || close < 2) return false;
    for (std::size_t i = 1; i < close; ++i)
        if (!(std::isxdigit(static_cast<unsigned char>(a[i])) || a[i] == ':' || a[i] == '.')) return false;
    const std::string_view rest = a.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !allDigits(rest.substr(1)))) return false;
    host = std::string(a.substr(0, close + 1));
    port = rest.empty() ? std::string() : std::string(rest.substr(1));
    return true;
}

/// A name without ":", "[" or "]", then ":" and a port or nothing.
bool splitNamed(std::string_view a, std::string& host, std::string& port) {
    const std::size_t stop = a.find_first_of(":[]");
    const std::string_view rest = stop == std::string_view::npos ? std::string_view() : a.substr(stop);
    if (!rest.empty() && (rest.front() != ':' || !allDigits(rest.substr(1)))) return false;
    host = std::string(a.substr(0, stop));
    port = rest.empty() ? std::string() : std::string(rest.substr(1));
    return true;
}

/// Four groups of one to three digits joined by dots, each group's value.
std::optional<std::array<int, 4>> dottedQuad(std::string_view h) {
    std::array<int, 4> out{};
    std::size_t i = 0;
    for (std::size_t n = 0; n < 4; ++n) {
        if (n > 0) {
            if (i >= h.size() || h[i] != '.') return std::nullopt;
            ++i;
        }
        const std::size_t start = i;
        int value = 0;
        while (i < h.size() && i - start < 3 && isDigit(h[i])) value = value * 10 + (h[i++] - '0');
        if (i == start) return std::nullopt;
        out[n] = value;
    }
    if (i != h.size()) return std::nullopt;
    return out;
}

bool hostChar(char c) {
    return (c >= 'a' && c <= 'z') || isDigit(c) ||
           std::string_view("._~!$&()*+,;=%-").find(c) != std::string_view::npos;
}

std::string hostOf(std::string_view s) {
    const std::string text = hasScheme(s) ? std::string(s) : "http://" + std::string(s);
    const auto url = GuiUrl::parse(text);
    return url ? url->host : std::string();
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isDead(const std::string& host, const GuiImportSettings& settings) {
    for (const auto& d : settings.deadFallbacks) {
        const std::string dead = lower(trim(d));
        if (dead.empty()) continue;
        if (host == dead || (host.size() > dead.size() && host.ends_with("." + dead))) return true;
    }
    return false;
}

std::string withScheme(const std::string& t) {
    if (hasScheme(t)) return t;
    return (isPrivateHost(hostOf(t)) ? "http://" : "https://") + t;
}

}  // namespace

std::optional<GuiUrl> GuiUrl::parse(std::string_view s) {
    // scheme "://" authority [^/?#]*, path [^?#]*, "?" query [^#]*, "#" fragment (no line break)
    const std::size_t schemeEnd = schemeLength(s);
    if (schemeEnd == 0 || !s.substr(schemeEnd).starts_with("://")) return std::nullopt;
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = std::min(s.find_first_of("/?#", authorityStart), s.size());
    const std::size_t pathEnd = std::min(s.find_first_of("?#", authorityEnd), s.size());
    std::size_t queryEnd = pathEnd;
    if (queryEnd < s.size() && s[queryEnd] == '?') queryEnd = std::min(s.find('#', queryEnd), s.size());
    const std::string_view fragment = s.substr(queryEnd);
    if (fragment.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    GuiUrl url;
    url.scheme = lower(s.substr(0, schemeEnd));
    std::string_view authority = s.substr(authorityStart, authorityEnd - authorityStart);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        url.hasUser = true;
        authority = authority.substr(at + 1);
    }
    std::string host;
    std::string port;
    if (splitBracketed(authority, host, port)) {
        url.host = lower(host);
    } else if (splitNamed(authority, host, port)) {
        url.host = lower(host);
        if (!std::all_of(url.host.begin(), url.host.end(), hostChar)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!port.empty()) {
        const auto digits = port.find_first_not_of('0');
        if (digits != std::string::npos && port.size() - digits > 5) return std::nullopt;
        const int value = digits == std::string::npos ? 0 : std::stoi(port.substr(digits));
        if (value > 65535) return std::nullopt;
        if (!((url.scheme == "http" && value == 80) || (url.scheme == "https" && value == 443))) url.port = value;
    }
    const std::string_view path = s.substr(authorityEnd, pathEnd - authorityEnd);
    url.path = path.empty() ? "/" : std::string(path);
    url.hasExtra = queryEnd - pathEnd > 1 || fragment.size() > 1;
    return url;
}

std::string GuiUrl::authority() const { return port ? host + ":" + std::to_string(*port) : host; }

bool isPrivateHost(std::string_view given) {
    std::string h = lower(trim(given));
    if (h.starts_with('[')) h.erase(0, 1);
    if (h.ends_with(']')) h.pop_back();
    if (h.ends_with('.')) h.pop_back();
    if (h.empty()) return false;
    if (h == "localhost" || h.ends_with(".localhost") || h.ends_with(".local") || h.ends_with(".lan")) return true;
    if (const auto parts = dottedQuad(h)) {
        const int a = (*parts)[0];
        const int b = (*parts)[1];
        return a == 10 || a == 127 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
               (a == 169 && b == 254) || (a == 100 && b >= 64 && b <= 127);
    }
    if (h.find(':') == std::string::npos) return false;
    if (h == "::1") return true;
    const auto hexThenColon = [&](std::size_t from, std::size_t most) {
        std::size_t i = from;
        while (i < h.size() && i - from < most && isHex(h[i])) ++i;
        return i < h.size() && h[i] == ':';
    };
    if ((h.starts_with("fc") || h.starts_with("fd")) && hexThenColon(2, 2)) return true;
    if (h.size() > 2 && h.starts_with("fe") && std::string_view("89ab").find(h[2]) != std::string_view::npos &&
        hexThenColon(3, 1))
        return true;
    return false;
}

std::string nodeFieldAddress(std::string_view typed) {
    std::string t = trim(typed);
    if (!t.empty() && !hasScheme(t)) t = (isPrivateHost(hostOf(t)) ? "http://" : "https://") + t;
    return trimSlashes(t);
}

std::string nodeCheckAddress(std::string_view address) {
    const std::string a = nodeFieldAddress(address);
    if (a.empty() || codePoints(a).size() > kMaxNodeAddress) return {};
    const auto url = GuiUrl::parse(a);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty() || url->hasUser || url->hasExtra)
        return {};
    return a;
}

std::expected<std::string, std::string> cleanNodeAddress(std::string_view saved, std::string_view chain,
                                                         const GuiImportSettings& settings) {
    std::string t = trimSlashes(trim(saved));
    if (t.empty() || onlyScheme(t)) return std::string(saved);
    t = withScheme(t);
    const auto url = GuiUrl::parse(t);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty() || url->hasUser)
        return std::string(saved);
    if (chain == "zevadev" || chain == "daridoz") {
        const auto guiNode = GuiUrl::parse(settings.guiNode);
        if (!guiNode) return std::unexpected("import.gui_node is not an address: " + settings.guiNode);
        if (url->host == guiNode->host || isDead(url->host, settings)) return std::string("http://127.0.0.1:3413");
    }
    if (isDead(url->host, settings)) return settings.guiNode;
    return url->scheme + "://" + url->authority() + trimSlashes(url->path);
}

std::string fallbackNodeAddress(std::string_view saved, std::string_view chain, const GuiImportSettings& settings) {
    const std::string fallback = chain == "mainnet" ? settings.guiNode : guiLocalNodeUrl(chain);
    std::string t = trim(saved);
    if (t.empty()) return fallback;
    if (!hasScheme(t)) {
        const std::string head = lower(t.substr(0, t.find_first_of(":/")));
        t = (head == "127.0.0.1" || head == "localhost" ? "http://" : "https://") + t;
    }
    const auto url = GuiUrl::parse(t);
    if (!url || (url->scheme != "http" && url->scheme != "https")) return fallback;
    return trimSlashes(t);
}

std::expected<std::string, std::string> importerNodeAddress(std::string_view saved, std::string_view chain,
                                                            const GuiImportSettings& settings) {
    auto cleaned = cleanNodeAddress(saved, chain, settings);
    if (!cleaned || !cleaned->empty()) return cleaned;
    return fallbackNodeAddress(saved, chain, settings);
}

std::string guiLocalNodeUrl(std::string_view chain) {
    const char* port = chain == "zevadev" ? "13413" : chain == "daridoz" ? "23413" : "3413";
    return std::string("http://127.0.0.1:") + port;
}

std::string cleanMurabox(std::string_view saved, const GuiImportSettings& settings) {
    const std::string d = lower(trim(saved));
    if (d.empty()) return settings.guiMurabox;
    const auto renamed = settings.renamedMurabox.find(d);
    return renamed == settings.renamedMurabox.end() ? d : renamed->second;
}

std::string cleanGuiLabel(std::string_view text, std::size_t max) {
    std::vector<std::uint32_t> points;
    bool inControl = false;
    for (const auto cp : codePoints(text)) {
        const bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
        if (control) {
            if (!inControl) points.push_back(' ');
            inControl = true;
            continue;
        }
        inControl = false;
        const bool direction =
            cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        if (!direction) points.push_back(cp);
    }
    trimPoints(points);
    if (points.size() > max) points.resize(max);
    trimPoints(points);
    std::string out;
    for (const auto cp : points) appendUtf8(out, cp);
    return out;
}

}  // namespace korvo::app::legacy
