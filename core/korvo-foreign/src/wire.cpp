/*
 * Reads JSON-RPC requests, answers and slates without building a tree. Each text is first
 * validated as a whole against the size and depth limits, then a cursor walks once over the
 * members of the top object, and known members are picked out while others are skipped. Most
 * values are handed on as raw pieces of the input text, so that text must outlive them. In the
 * requests, answers and slate ids read here, a known member given twice makes the whole reading
 * fail, so two readers cannot disagree about which one counts.
 */
#include "wire.hpp"

#include <utility>

#include "korvo/crypto/json_reader.hpp"
#include "korvo/crypto/utf8.hpp"

namespace korvo::foreign::wire {

namespace json = crypto::json;
using json::Cursor;
using CK = Cursor::Kind;

namespace {

/// A message: at most its size limit, a document and 128 levels under it.
constexpr json::Limits kMessageJson{kMaxMessage, 129};

/// A cursor at the text's one value, when the text is JSON within the limits.
std::optional<Cursor> document(std::string_view text) {
    // The whole text is validated before a cursor exists, so the readers below walk only over text
    // already known to be well formed.
    if (!json::validate(text, kMessageJson)) return std::nullopt;
    return Cursor(text);
}

/// The raw text of the value at the cursor, which then stands after it.
std::string_view raw_value(Cursor& c) {
    // The text is taken before the skip, since skip moves the cursor off the value.
    const auto raw = c.raw();
    c.skip();
    return raw;
}

/// A string member read in place: its text between the quotes; none when
/// it is no string or holds an escape sequence.
std::optional<std::string_view> plain_string(Cursor& c) {
    if (c.kind() != CK::String) return std::nullopt;
    const auto raw = raw_value(c);
    if (raw.find('\\') != std::string_view::npos) return std::nullopt;
    return raw.substr(1, raw.size() - 2);
}

/// `on(name, cursor)` for each member of the object at the cursor, in
/// order; it leaves the cursor after the member's value and says whether
/// the reading goes on. False when the value is no object or `on` stopped.
template <class On>
bool each_member(Cursor& c, On&& on) {
    // `on` has to consume the value before returning true, because c.more() expects the cursor
    // behind it. The key's buffer is reused, so the name is valid only during the call. An empty
    // object calls `on` not once and gives true.
    if (c.kind() != CK::Object) return false;
    std::string key;
    if (c.open()) {
        do {
            c.key(key);
            if (!on(std::string_view(key), c)) return false;
        } while (c.more());
    }
    return true;
}

/// A member that must not be given twice.
bool first_time(bool& seen) { return !std::exchange(seen, true); }

}  // namespace

bool valid_utf8(std::string_view text) { return crypto::valid_utf8(text); }

// Gives nullopt for broken text, for a known member given twice or of the wrong type, and for a
// missing method; parse_call answers all of these as a parse error. Whether the version, method
// name and parameters are acceptable is left to parse_call.
std::optional<RawRequest> read_request(std::string_view body) {
    auto doc = valid_utf8(body) ? document(body) : std::nullopt;
    if (!doc) return std::nullopt;
    RawRequest out;
    bool seen_jsonrpc = false, seen_method = false, seen_id = false, seen_params = false;
    const bool ok = each_member(*doc, [&](std::string_view key, Cursor& c) {
        if (key == "jsonrpc") {
            if (!first_time(seen_jsonrpc)) return false;
            // Null counts as not given, but still has to be consumed for the walk to go on.
            if (c.kind() == CK::Null) {
                c.null();
                return true;
            }
            out.jsonrpc = plain_string(c);
            return out.jsonrpc.has_value();
        }
        if (key == "method") {
            if (!first_time(seen_method)) return false;
            auto method = plain_string(c);
            if (!method) return false;
            out.method = *method;
            return true;
        }
        if (key == "id") {
            if (!first_time(seen_id)) return false;
            const auto raw = raw_value(c);
            // A null id is left unset, like a missing one. Any other value is kept raw, and
            // parse_call checks its type with id_value.
            if (raw != "null") out.id = raw;
            return true;
        }
        if (key == "params") {
            if (!first_time(seen_params)) return false;
            if (c.kind() == CK::Null) {
                c.null();
                return true;
            }
            // Parameters are accepted by position only; an object with named ones fails the whole
            // request.
            if (c.kind() != CK::Array) return false;
            if (c.open()) {
                // Each element is kept as raw text, so a large slate is not taken apart here.
                do out.params.push_back(raw_value(c));
                while (c.more());
            }
            return true;
        }
        c.skip();
        return true;
    });
    if (!ok || !seen_method) return std::nullopt;
    return out;
}

// Takes the raw text of one value and reads it again just to learn its kind.
bool id_value(std::string_view raw) {
    auto doc = document(raw);
    return doc && (doc->kind() == CK::Null || doc->kind() == CK::String || doc->kind() == CK::Number);
}

bool null_or_string(std::string_view raw) {
    auto doc = document(raw);
    return doc && (doc->kind() == CK::Null || doc->kind() == CK::String);
}

// A cheap shape test: id, amount and participant_data must each stand exactly once at the top
// level. Their types and contents are not looked at, and a repeated member brings its count to 2
// and fails.
bool s1_shape(std::string_view text) {
    auto doc = valid_utf8(text) ? document(text) : std::nullopt;
    if (!doc) return false;
    int id = 0, amount = 0, parts = 0;
    const bool ok = each_member(*doc, [&](std::string_view key, Cursor& c) {
        if (key == "id")
            ++id;
        else if (key == "amount")
            ++amount;
        else if (key == "participant_data")
            ++parts;
        c.skip();
        return true;
    });
    return ok && id == 1 && amount == 1 && parts == 1;
}

bool single_json_value(std::string_view text) { return valid_utf8(text) && document(text).has_value(); }

// Returns the raw text under result.Ok, a view into `body`. For {"result":{"Ok":{"a":1}}} that is
// {"a":1}.
std::expected<std::string_view, RpcError> envelope_ok(std::string_view body) {
    // Tested apart from the document limits, so that an oversized answer gets its own error and
    // not NotAnAnswer.
    if (body.size() > kMaxMessage) return std::unexpected(RpcError::BodyTooLarge);
    std::optional<std::string_view> result_ok, result_err, error;
    bool has_result = false;
    auto doc = valid_utf8(body) ? document(body) : std::nullopt;
    bool seen_result = false, seen_error = false;
    const bool ok = doc && each_member(*doc, [&](std::string_view key, Cursor& c) {
                        if (key == "error") {
                            if (!first_time(seen_error)) return false;
                            const auto raw = raw_value(c);
                            if (raw != "null") error = raw;
                            return true;
                        }
                        if (key != "result") {
                            c.skip();
                            return true;
                        }
                        if (!first_time(seen_result)) return false;
                        // A null result leaves has_result false and so counts as missing; a result
                        // that is neither null nor an object fails the walk.
                        if (c.kind() == CK::Null) {
                            c.null();
                            return true;
                        }
                        has_result = true;
                        bool seen_ok = false, seen_err = false;
                        return each_member(c, [&](std::string_view k, Cursor& v) {
                            auto* slot = k == "Ok" ? &result_ok : k == "Err" ? &result_err : nullptr;
                            if (!slot) {
                                v.skip();
                                return true;
                            }
                            if (!first_time(k == "Ok" ? seen_ok : seen_err)) return false;
                            const auto raw = raw_value(v);
                            // A null Ok or Err leaves its slot empty, so {"Err":null,"Ok":{}}
                            // still reads as a success.
                            if (raw != "null") *slot = raw;
                            return true;
                        });
                    });
    if (!ok) return std::unexpected(RpcError::NotAnAnswer);
    // The order decides mixed answers: a non-null error wins over any result, and a non-null Err
    // wins over an Ok beside it. Only an answer with neither can succeed.
    if (error) return std::unexpected(RpcError::Refused);
    if (!has_result) return std::unexpected(RpcError::NotAnAnswer);
    if (result_err) return std::unexpected(RpcError::Refused);
    if (!result_ok) return std::unexpected(RpcError::NotAnAnswer);
    return *result_ok;
}

// Both members are required. The shape is judged before the version, so a malformed answer gives
// NotAnAnswer even when its version is too low.
std::expected<VersionAnswer, RpcError> version_of(std::string_view ok) {
    VersionAnswer out;
    bool seen_api = false, seen_list = false, too_many = false;
    auto doc = document(ok);
    const bool read = doc && each_member(*doc, [&](std::string_view key, Cursor& c) {
                          if (key == "foreign_api_version") {
                              if (!first_time(seen_api) || c.kind() != CK::Number) return false;
                              bool integer = false;
                              const auto text = c.number(integer);
                              // Takes only whole numbers from 0 to 65535, so the cast below loses
                              // nothing: 65536, -1 and 2.5 are refused.
                              const auto v = integer && text.front() != '-' ? json::as_u64(text) : std::nullopt;
                              if (!v || *v > 0xFFFF) return false;
                              out.foreign_api_version = static_cast<std::uint16_t>(*v);
                              return true;
                          }
                          if (key == "supported_slate_versions") {
                              if (!first_time(seen_list) || c.kind() != CK::Array) return false;
                              std::size_t n = 0;
                              std::string text;
                              if (c.open()) {
                                  do {
                                      if (c.kind() != CK::String) return false;
                                      c.string(text);
                                      // Exactly kMaxVersions entries are still accepted. One more
                                      // only sets the flag; the list is read on and the answer
                                      // refused at the end.
                                      if (++n > kMaxVersions) too_many = true;
                                      // Unknown version names are passed over, so a peer may list
                                      // newer ones.
                                      if (text == "V3") out.v3 = true;
                                      if (text == "V2") out.v2 = true;
                                  } while (c.more());
                              }
                              return true;
                          }
                          c.skip();
                          return true;
                      });
    if (!read || !seen_api || !seen_list || too_many) return std::unexpected(RpcError::NotAnAnswer);
    if (out.foreign_api_version < 2) return std::unexpected(RpcError::ApiTooOld);
    return out;
}

// Finds the id at the top level of a slate; nested ids are skipped with the values around them.
std::optional<std::string> slate_id(std::string_view text) {
    std::optional<std::string> id;
    auto doc = valid_utf8(text) ? document(text) : std::nullopt;
    const bool ok = doc && each_member(*doc, [&](std::string_view key, Cursor& c) {
                        if (key != "id") {
                            c.skip();
                            return true;
                        }
                        // The optional itself marks a first id, so a second one fails the reading.
                        if (id || c.kind() != CK::String) return false;
                        c.string(id.emplace());
                        return true;
                    });
    // The size is measured on the decoded string, after escapes have been resolved.
    if (!ok || !id || id->size() > kMaxIdText) return std::nullopt;
    return id;
}

}  // namespace korvo::foreign::wire
