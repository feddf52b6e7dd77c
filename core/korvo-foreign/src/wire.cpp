#include "wire.hpp"

#include "json_reader.hpp"

namespace korvo::foreign::wire {

namespace json = transport::json;
using json::Reader;

namespace {

/// The raw text of the next value, read and checked.
std::string_view raw_value(Reader& r, int depth) {
    r.skip_ws();
    const auto start = r.offset();
    r.skip_value(depth);
    return r.source().substr(start, r.offset() - start);
}

/// A string member read in place: its text between the quotes, which must
/// hold no escape sequence.
std::string_view plain_string(Reader& r) {
    r.skip_ws();
    const auto start = r.offset();
    if (r.peek() != '"') r.fail("expected a string");
    (void)r.read_string();
    const auto raw = r.source().substr(start, r.offset() - start);
    if (raw.find('\\') != std::string_view::npos) r.fail("escaped text");
    return raw.substr(1, raw.size() - 2);
}

template <class F>
bool reads(std::string_view text, F&& f) {
    if (text.size() > kMaxMessage) return false;
    try {
        Reader r(text);
        f(r);
        r.finish();
        return true;
    } catch (const json::Failure&) {
        return false;
    }
}

}  // namespace

bool valid_utf8(std::string_view text) { return json::valid_utf8(text); }

std::optional<RawRequest> read_request(std::string_view body) {
    RawRequest out;
    bool seen_jsonrpc = false, seen_method = false, seen_id = false, seen_params = false;
    const bool ok = valid_utf8(body) && reads(body, [&](Reader& r) {
        r.expect('{');
        bool first = true;
        std::string key;
        while (r.next_member(first, key)) {
            if (key == "jsonrpc") {
                if (std::exchange(seen_jsonrpc, true)) r.fail("repeated member");
                if (r.peek() == 'n') {
                    r.read_literal("null");
                } else {
                    out.jsonrpc = plain_string(r);
                }
            } else if (key == "method") {
                if (std::exchange(seen_method, true)) r.fail("repeated member");
                out.method = plain_string(r);
            } else if (key == "id") {
                if (std::exchange(seen_id, true)) r.fail("repeated member");
                auto raw = raw_value(r, 1);
                if (raw != "null") out.id = raw;
            } else if (key == "params") {
                if (std::exchange(seen_params, true)) r.fail("repeated member");
                const char c = r.peek();
                if (c == 'n') {
                    r.read_literal("null");
                } else if (c == '[') {
                    r.expect('[');
                    bool f = true;
                    while (r.next_element(f)) out.params.push_back(raw_value(r, 2));
                } else {
                    r.fail("params are not a list");
                }
            } else {
                r.skip_value(1);
            }
        }
    });
    if (!ok || !seen_method) return std::nullopt;
    return out;
}

bool id_value(std::string_view raw) {
    return reads(raw, [](Reader& r) {
        const char c = r.peek();
        if (c == 'n') return r.read_literal("null");
        if (c == '"' || c == '-' || (c >= '0' && c <= '9')) return r.skip_value(0);
        r.fail("not an id");
    });
}

bool null_or_string(std::string_view raw) {
    return reads(raw, [](Reader& r) {
        const char c = r.peek();
        if (c == 'n') return r.read_literal("null");
        if (c == '"') return r.skip_value(0);
        r.fail("not a string");
    });
}

bool s1_shape(std::string_view text) {
    if (!valid_utf8(text)) return false;
    return reads(text, [](Reader& r) {
        r.expect('{');
        bool first = true;
        std::string key;
        int id = 0, amount = 0, parts = 0;
        while (r.next_member(first, key)) {
            if (key == "id") ++id;
            else if (key == "amount") ++amount;
            else if (key == "participant_data") ++parts;
            r.skip_value(1);
        }
        if (id != 1 || amount != 1 || parts != 1) r.fail("not a payment");
    });
}

bool single_json_value(std::string_view text) {
    return valid_utf8(text) && reads(text, [](Reader& r) { r.skip_value(0); });
}

std::expected<std::string_view, RpcError> envelope_ok(std::string_view body) {
    if (body.size() > kMaxMessage) return std::unexpected(RpcError::BodyTooLarge);
    std::optional<std::string_view> result_ok, result_err, error;
    bool has_result = false;
    const bool ok = valid_utf8(body) && reads(body, [&](Reader& r) {
        r.expect('{');
        bool first = true, seen_result = false, seen_error = false;
        std::string key;
        while (r.next_member(first, key)) {
            if (key == "error") {
                if (std::exchange(seen_error, true)) r.fail("repeated member");
                auto raw = raw_value(r, 1);
                if (raw != "null") error = raw;
            } else if (key == "result") {
                if (std::exchange(seen_result, true)) r.fail("repeated member");
                if (r.peek() == 'n') {
                    r.read_literal("null");
                    continue;
                }
                has_result = true;
                r.expect('{');
                bool f = true, seen_ok = false, seen_err = false;
                std::string k;
                while (r.next_member(f, k)) {
                    if (k == "Ok") {
                        if (std::exchange(seen_ok, true)) r.fail("repeated member");
                        auto raw = raw_value(r, 2);
                        if (raw != "null") result_ok = raw;
                    } else if (k == "Err") {
                        if (std::exchange(seen_err, true)) r.fail("repeated member");
                        auto raw = raw_value(r, 2);
                        if (raw != "null") result_err = raw;
                    } else {
                        r.skip_value(2);
                    }
                }
            } else {
                r.skip_value(1);
            }
        }
    });
    if (!ok) return std::unexpected(RpcError::NotAnAnswer);
    if (error) return std::unexpected(RpcError::Refused);
    if (!has_result) return std::unexpected(RpcError::NotAnAnswer);
    if (result_err) return std::unexpected(RpcError::Refused);
    if (!result_ok) return std::unexpected(RpcError::NotAnAnswer);
    return *result_ok;
}

std::expected<VersionAnswer, RpcError> version_of(std::string_view ok) {
    VersionAnswer out;
    bool seen_api = false, seen_list = false, too_many = false;
    const bool read = reads(ok, [&](Reader& r) {
        r.expect('{');
        bool first = true;
        std::string key;
        while (r.next_member(first, key)) {
            if (key == "foreign_api_version") {
                if (std::exchange(seen_api, true)) r.fail("repeated member");
                auto v = r.read_wire(1);
                if (v.kind != json::WireValue::Kind::Unsigned || v.signed_number || v.number > 0xFFFF)
                    r.fail("not a version");
                out.foreign_api_version = static_cast<std::uint16_t>(v.number);
            } else if (key == "supported_slate_versions") {
                if (std::exchange(seen_list, true)) r.fail("repeated member");
                r.expect('[');
                bool f = true;
                std::size_t n = 0;
                while (r.next_element(f)) {
                    if (r.peek() != '"') r.fail("not a text");
                    auto text = r.read_string();
                    if (++n > kMaxVersions) too_many = true;
                    if (text == "V3") out.v3 = true;
                    if (text == "V2") out.v2 = true;
                }
            } else {
                r.skip_value(1);
            }
        }
    });
    if (!read || !seen_api || !seen_list || too_many) return std::unexpected(RpcError::NotAnAnswer);
    if (out.foreign_api_version < 2) return std::unexpected(RpcError::ApiTooOld);
    return out;
}

std::optional<std::string> slate_id(std::string_view text) {
    std::optional<std::string> id;
    const bool ok = valid_utf8(text) && reads(text, [&](Reader& r) {
        r.expect('{');
        bool first = true;
        std::string key;
        while (r.next_member(first, key)) {
            if (key == "id") {
                if (id) r.fail("repeated member");
                if (r.peek() != '"') r.fail("id is not a text");
                id = r.read_string();
            } else {
                r.skip_value(1);
            }
        }
    });
    if (!ok || !id || id->size() > kMaxIdText) return std::nullopt;
    return id;
}

}  // namespace korvo::foreign::wire
