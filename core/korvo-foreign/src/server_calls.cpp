// The JSON-RPC side of the listener: reading a call, the request's Host and
// Content-Type checks, and the answers written back.
#include "korvo/foreign/server.hpp"

#include <fmt/format.h>

#include "wire.hpp"

namespace korvo::foreign {

namespace sys = boost::system;

namespace server {

// --- reading a call and writing answers -----------------------------------------

namespace {
// parse_call sets these codes and failure_answer turns them into text. A code added here needs its
// own case there, or it is answered as "Invalid params".
constexpr int kParseError = -32700, kInvalidRequest = -32600, kMethodNotFound = -32601, kInvalidParams = -32602;
}

// Checks run from the outside in, and the first that fails sets the code. The kind starts as
// Failure, so each early return needs to set only the code.
ParsedCall parse_call(std::string_view body) {
    ParsedCall out;
    out.kind = ParsedCall::Kind::Failure;
    auto req = wire::read_request(body);
    if (!req) {
        out.code = kParseError;
        return out;
    }
    if (req->id) {
        // The id is kept before the later checks, so their failures can still name it. It stays
        // raw JSON (a string keeps its quotes) because the answers paste it in unescaped; an
        // object, array or boolean is therefore refused here.
        if (req->id->size() > kMaxIdText || !wire::id_value(*req->id)) {
            out.code = kInvalidRequest;
            return out;
        }
        out.id = std::string(*req->id);
    }
    // read_request lets a missing or null jsonrpc through, so both end here as an invalid request,
    // not as a parse error.
    if (!req->jsonrpc || *req->jsonrpc != "2.0") {
        out.code = kInvalidRequest;
        return out;
    }
    if (req->method == "check_version") {
        out.kind = ParsedCall::Kind::CheckVersion;
        return out;
    }
    if (req->method != "receive_tx") {
        out.code = kMethodNotFound;
        return out;
    }
    const auto& p = req->params;
    // One to four parameters, the first an object and the rest null or strings: [{...}, null, "x"]
    // passes, while [], ["x"] and [{...}, 5] give kInvalidParams.
    bool ok = !p.empty() && p.size() <= 4 && !p[0].empty() && p[0].front() == '{';
    for (std::size_t i = 1; ok && i < p.size(); ++i) ok = wire::null_or_string(p[i]);
    if (!ok) {
        out.code = kInvalidParams;
        return out;
    }
    out.kind = ParsedCall::Kind::ReceiveTx;
    out.slate = p[0];
    return out;
}

namespace {

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only `a`; `lower` must already be in lower case, or nothing with a capital in it can
// match.
bool same_text_lower(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_char(a[i]) != lower[i]) return false;
    return true;
}

std::string_view trim(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

bool port_digits(std::string_view v) {
    if (v.empty() || v.size() > 5) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Parameters after the first ';' are ignored: "Application/JSON ; charset=utf-8" is cut to
// "Application/JSON ", trimmed and matched. Without a ';' find gives npos and substr keeps the
// whole value.
bool json_content_type(std::string_view value) {
    return same_text_lower(trim(value.substr(0, value.find(';'))), "application/json");
}

// Passes localhost, loopback literals, the bound address and names under .onion. The port has to
// be well formed but is not compared with anything.
bool allowed_host(std::string_view host, HostNames names, const std::optional<asio::ip::address>& bound) {
    if (names == HostNames::Any) return true;
    std::string_view name = host;
    if (!name.empty() && name.front() == '[') {
        const auto close = name.find(']');
        if (close == std::string_view::npos) return false;
        const auto rest = name.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !port_digits(rest.substr(1)))) return false;
        // For "[::1]:8080" close is 4, so the rest is ":8080" and the name becomes the three
        // characters "::1".
        name = name.substr(1, close - 1);
    } else if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
        if (!port_digits(name.substr(colon + 1))) return false;
        name = name.substr(0, colon);
    }
    std::string lowered(name);
    for (auto& c : lowered) c = lower_char(c);
    if (!lowered.empty() && lowered.back() == '.') lowered.pop_back();
    if (lowered == "localhost") return true;
    sys::error_code ec;
    // The error_code overload is needed because most names are no address; the other one would
    // throw on them.
    const auto literal = asio::ip::make_address(lowered, ec);
    if (!ec) {
        // Both sides go through address_key, so an IPv4 address written in its mapped IPv6 form
        // equals the plain one.
        const auto a = address_key(literal);
        return a.is_loopback() || (bound && a == address_key(*bound));
    }
    constexpr std::string_view onion = ".onion";
    // Strictly longer, so a bare ".onion" with no name before it is refused.
    return lowered.size() > onion.size() && lowered.ends_with(onion);
}

bool plausible_payment(std::string_view slate) { return wire::s1_shape(slate); }

// received_answer pastes the reply in unchanged, so it has to be one whole JSON object or the
// answer around it would no longer parse.
bool embeddable_reply(std::string_view reply) {
    return !reply.empty() && reply.front() == '{' && wire::single_json_value(reply);
}

std::string check_version_answer(std::string_view id) {
    return fmt::format(
        R"({{"id":{},"jsonrpc":"2.0","result":{{"Ok":{{"foreign_api_version":2,"supported_slate_versions":["V3","V2"]}}}}}})",
        id);
}

std::string received_answer(std::string_view id, std::string_view reply) {
    std::string out = R"({"id":)";
    out += id;
    out += R"(,"jsonrpc":"2.0","result":{"Ok":)";
    out += reply;
    out += "}}";
    return out;
}

// The refusal travels under result.Err, not as a JSON-RPC error. Its text goes between quotes
// unescaped, so it must hold no quote, backslash or control character.
std::string refused_answer(std::string_view id, const Refusal& r) {
    return fmt::format(R"({{"id":{},"jsonrpc":"2.0","result":{{"Err":{{"GenericError":"{}"}}}}}})", id, r.text());
}

std::string failure_answer(std::string_view id, int code) {
    std::string_view m;
    switch (code) {
        case kParseError: m = "Parse error"; break;
        case kInvalidRequest: m = "Invalid Request"; break;
        case kMethodNotFound: m = "Method not found"; break;
        default: m = "Invalid params"; break;
    }
    return fmt::format(R"({{"id":{},"jsonrpc":"2.0","error":{{"code":{},"message":"{}"}}}})", id, code, m);
}

}  // namespace server
}  // namespace korvo::foreign
