#include "legacy/gui_rules.hpp"

#include "legacy/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <regex>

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

bool hasScheme(std::string_view s) {
    static const std::regex scheme(R"(^[a-z][a-z0-9+.\-]*://)", std::regex::icase);
    return std::regex_search(s.begin(), s.end(), scheme);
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

std::optional<GuiUrl> GuiUrl::parse(std::string_view text) {
    static const std::regex whole(R"(^([a-z][a-z0-9+.\-]*)://([^/?#]*)([^?#]*)(\?[^#]*)?(#.*)?$)", std::regex::icase);
    static const std::regex ipv6(R"(^(\[[0-9a-f:.]+\])(?::([0-9]*))?$)", std::regex::icase);
    static const std::regex named(R"(^([^:\[\]]*)(?::([0-9]*))?$)");
    static const std::regex hostChars(R"(^[a-z0-9._~!$&()*+,;=%\-]+$)");
    const std::string s(text);
    std::smatch m;
    if (!std::regex_match(s, m, whole)) return std::nullopt;
    GuiUrl url;
    url.scheme = lower(m[1].str());
    std::string authority = m[2].str();
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        url.hasUser = true;
        authority = authority.substr(at + 1);
    }
    std::smatch hp;
    std::string port;
    if (std::regex_match(authority, hp, ipv6)) {
        url.host = lower(hp[1].str());
        port = hp[2].str();
    } else if (std::regex_match(authority, hp, named)) {
        url.host = lower(hp[1].str());
        port = hp[2].str();
        if (!url.host.empty() && !std::regex_match(url.host, hostChars)) return std::nullopt;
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
    url.path = m[3].str().empty() ? "/" : m[3].str();
    url.hasExtra = (m[4].matched && m[4].length() > 1) || (m[5].matched && m[5].length() > 1);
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
    static const std::regex four(R"(^([0-9]{1,3})\.([0-9]{1,3})\.[0-9]{1,3}\.[0-9]{1,3}$)");
    std::smatch m;
    if (std::regex_match(h, m, four)) {
        const int a = std::stoi(m[1].str());
        const int b = std::stoi(m[2].str());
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
    static const std::regex onlyScheme(R"(^[a-z][a-z0-9+.\-]*:/*$)", std::regex::icase);
    std::string t = trimSlashes(trim(saved));
    if (t.empty() || std::regex_match(t, onlyScheme)) return std::string(saved);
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
