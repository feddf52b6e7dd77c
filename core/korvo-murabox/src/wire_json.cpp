// Every JSON text this component takes from outside (relay frames, sealed
// message bodies, discovery documents, payload markers) is read here, by
// the base layer's bounded reader: the size is checked first, then the text
// is read once within the nesting limit, and only then are the expected
// members taken out. No tree is built.
#include <algorithm>

#include <fmt/format.h>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/json_reader.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/murabox/constants.hpp"
#include "korvo/murabox/frames.hpp"
#include "korvo/murabox/markers.hpp"
#include "korvo/murabox/seal.hpp"
#include "korvo/murabox/tunnel.hpp"

namespace korvo::murabox {
namespace {

namespace json = crypto::json;
using json::Cursor;
using json::Members;
using Cat = JsonProblem::Category;

const JsonProblem kWrongValue{Cat::UnexpectedValue, 1, 1};

/// Where reading stopped in `text`, as this component reports it: the line
/// and the column (from 1) of the byte that could not be read, the one after
/// the last at the end of the text; nesting too deep is a read failure.
JsonProblem problem_of(std::string_view text, const json::Error& e) {
    switch (e.kind) {
        case json::ErrorKind::TooDeep: return JsonProblem{Cat::Read, 1, 1};
        // The reader's column is moved one on, to the place where the next byte was expected:
        // stopping at column 4 is reported as column 5.
        case json::ErrorKind::Eof: return JsonProblem{Cat::UnexpectedEnd, e.at.line, e.at.column + 1};
        case json::ErrorKind::TooLarge:  // sizes are checked before reading
        case json::ErrorKind::Syntax: break;
    }
    if (e.at.column == 0 && e.at.line > 1) {
        // The byte that could not be read was a line end: it is named on its own line.
        std::uint64_t line = 1, column = 0;
        for (char c : text) {
            if (c == '\n' && line + 1 == e.at.line) return JsonProblem{Cat::Syntax, line, column + 1};
            if (c == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
    }
    return JsonProblem{Cat::Syntax, e.at.line, std::max<std::uint64_t>(e.at.column, 1)};
}

/// Reads one JSON value of at most `max_bytes` within the nesting limit.
std::expected<Cursor, JsonProblem> read_bounded(std::string_view text, std::size_t max_bytes) {
    // The whole text is validated before a Cursor exists, so later member lookups never start on
    // malformed JSON. The Cursor reads the caller's bytes, which have to outlive it and the
    // Members taken from it.
    if (auto ok = json::validate(text, json::Limits{max_bytes, static_cast<std::size_t>(kMaxJsonDepth)}); !ok)
        return std::unexpected(problem_of(text, ok.error()));
    return Cursor(text);
}

/// The named members of the object at the cursor; none when the value there is no object.
std::optional<Members> object_of(Cursor c, std::initializer_list<std::string_view> names) {
    return Members::of(c, names);
}

/// The length of the leading white space, ASCII and the Unicode space characters.
std::size_t skip_unicode_space(std::string_view t) noexcept {
    // The trimmed view is a tail of `t`, so the difference in length is the offset of the first
    // byte that is not space; for all-space text it equals `t.size()`.
    return t.size() - crypto::trim_unicode_space_start(t).size();
}

// A missing member and one that is not text give the same nullopt. Callers for which null or
// absence is allowed use `find` themselves and look at the kind first.
std::optional<std::string> text_member(const Members& o, std::string_view key) {
    auto v = o.find(key);
    return v ? json::text_value(*v) : std::nullopt;
}

std::expected<RelayFrame, FrameError> fields_failure(std::string_view type) {
    return std::unexpected(
        FrameError{.kind = FrameError::Kind::Fields, .json = kWrongValue, .type_name = std::string(type)});
}

std::optional<std::uint16_t> port_number(Cursor v) {
    const auto n = json::unsigned_value(v);
    // The range is checked before the cast: 65535 passes, while 65536 would otherwise wrap to port
    // 0.
    if (!n || *n > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*n);
}

}  // namespace

namespace frames {

// Text that is no object and a type that is not known are successful results, as the kinds
// NotObject and Unknown; errors are kept for oversized text, malformed JSON and known frames with
// bad members. Only the members belonging to the type are checked, so `{"type":"Ok","str":5}`
// still reads as Ok.
std::expected<RelayFrame, FrameError> read_relay_frame(std::string_view text) {
    if (text.size() > kMaxFrameLen)
        return std::unexpected(
            FrameError{.kind = FrameError::Kind::TooLong, .actual = text.size(), .max = kMaxFrameLen});
    // JSON itself allows just four white space characters, so wider Unicode space has to be cut
    // off before validation. Positions in a reported problem therefore count from the opening
    // brace, not from the start of the frame.
    const auto start = skip_unicode_space(text);
    // The length test comes first because empty or all-space text leaves `start` at the end, where
    // `text[start]` must not be read.
    if (start >= text.size() || text[start] != '{') return RelayFrame{.kind = RelayFrame::Kind::NotObject};
    auto doc = read_bounded(text.substr(start), kMaxFrameLen);
    if (!doc) return std::unexpected(FrameError{.kind = FrameError::Kind::Json, .json = doc.error()});
    const auto o = object_of(
        *doc, {"type", "str", "kind", "description", "from", "signature", "challenge", "muraboxmsgid", "ver"});
    if (!o) return RelayFrame{.kind = RelayFrame::Kind::NotObject};
    // A named member given twice is refused, before the type is looked at.
    if (o->repeated()) return std::unexpected(FrameError{.kind = FrameError::Kind::Fields, .json = kWrongValue});
    const auto type = text_member(*o, "type");
    if (!type) return std::unexpected(FrameError{.kind = FrameError::Kind::MissingType});
    RelayFrame f;
    if (*type == "Ok") {
        f.kind = RelayFrame::Kind::Ok;
    } else if (*type == "Challenge" || *type == "GetVersion") {
        auto s = text_member(*o, "str");
        if (!s) return fields_failure(*type);
        if (*type == "Challenge") {
            // A challenge that breaks the rule has an error kind of its own, apart from the Fields
            // failure for a missing `str`.
            if (!challenge_ok(*s)) return std::unexpected(FrameError{.kind = FrameError::Kind::Challenge});
            f.kind = RelayFrame::Kind::Challenge;
        } else {
            f.kind = RelayFrame::Kind::GetVersion;
        }
        f.text = std::move(*s);
    } else if (*type == "Error") {
        auto k = text_member(*o, "kind");
        auto d = text_member(*o, "description");
        if (!k || !d) return fields_failure(*type);
        f.kind = RelayFrame::Kind::Error;
        f.error = RelayErrorKind::from_text(*k);
        f.description = std::move(*d);
    } else if (*type == "Slate") {
        auto from = text_member(*o, "from");
        auto str = text_member(*o, "str");
        auto sig = text_member(*o, "signature");
        auto ch = text_member(*o, "challenge");
        if (!from || !str || !sig || !ch) return fields_failure(*type);
        f.kind = RelayFrame::Kind::Slate;
        f.slate =
            SlateFrame{std::move(*from), std::move(*str), std::move(*sig), std::move(*ch), std::nullopt, std::nullopt};
        // The pointers lead into `f.slate`, so the loop has to follow its assignment. An absent or
        // null member stays nullopt, but one that is present and not text, such as `"ver":3`,
        // fails the whole frame instead of being dropped.
        for (auto [key, out] : {std::pair{"muraboxmsgid", &f.slate.muraboxmsgid}, std::pair{"ver", &f.slate.ver}}) {
            auto v = o->find(key);
            if (!v || v->kind() == Cursor::Kind::Null) continue;
            *out = json::text_value(*v);
            if (!*out) return fields_failure(*type);
        }
        // A slate without an id is accepted; the rule binds only an id that was given. The failure
        // keeps the Fields kind and adds the rule's text.
        if (f.slate.muraboxmsgid && !message_id_ok(*f.slate.muraboxmsgid)) {
            auto failure = fields_failure(*type);
            failure.error().rule =
                fmt::format("relay message id is empty, longer than {} bytes or not [A-Za-z0-9_-]", kMaxTokenLen);
            return failure;
        }
    } else {
        // The unknown type's name travels in `text`, so the caller can tell what came without
        // treating it as a failure.
        f.kind = RelayFrame::Kind::Unknown;
        f.text = *type;
    }
    return f;
}

}  // namespace frames

namespace seal {

// Problems are reported in a fixed order: size, JSON, members, hex, then lengths. Unlike relay
// frames, the text goes to the reader as it stands, with no Unicode space removed.
std::expected<SealedMessage, RelayMessageError> read_message_json(std::string_view text) {
    using K = RelayMessageError::Kind;
    using F = RelayMessageError::Field;
    if (text.size() > kMaxMessageJsonLen)
        return std::unexpected(
            RelayMessageError{.kind = K::TooLong, .actual = text.size(), .expected = kMaxMessageJsonLen});
    auto doc = read_bounded(text, kMaxMessageJsonLen);
    if (!doc) return std::unexpected(RelayMessageError{.kind = K::Json, .json = doc.error()});
    auto shape = std::unexpected(RelayMessageError{.kind = K::Json, .json = kWrongValue});
    const auto o = object_of(*doc, {"destination", "encrypted_message", "salt", "nonce"});
    if (!o || o->repeated()) return shape;
    const auto dest_at = o->find("destination");
    // A missing destination and one that is no object both leave `dest` empty and end in the same
    // shape error.
    const auto dest = dest_at ? object_of(*dest_at, {"public_key", "domain", "port"}) : std::nullopt;
    if (!dest) return shape;
    auto pk = text_member(*dest, "public_key");
    auto domain = text_member(*dest, "domain");
    if (!pk || !domain) return shape;
    SealedMessage m;
    m.public_key = std::move(*pk);
    m.domain = std::move(*domain);
    // Null counts as no port and leaves `m.port` at its initial value; a number out of range, such
    // as 70000, refuses the message rather than being ignored.
    if (auto p = dest->find("port"); p && p->kind() != Cursor::Kind::Null) {
        auto n = port_number(*p);
        if (!n) return shape;
        m.port = *n;
    }
    const auto enc = text_member(*o, "encrypted_message");
    const auto salt = text_member(*o, "salt");
    const auto nonce = text_member(*o, "nonce");
    if (!enc || !salt || !nonce) return shape;
    // Ties a decoding failure to its field, since the three hex members share one error kind.
    auto hex = [](const std::string& t, F field) -> std::expected<crypto::Bytes, RelayMessageError> {
        auto b = crypto::from_hex(t);
        if (!b) return std::unexpected(RelayMessageError{.kind = K::InvalidHex, .field = field});
        return std::move(*b);
    };
    // All three members are decoded before a length is compared, so a nonce with bad hex is
    // reported even when the salt also has the wrong length.
    auto c = hex(*enc, F::EncryptedMessage);
    if (!c) return std::unexpected(c.error());
    auto s = hex(*salt, F::Salt);
    if (!s) return std::unexpected(s.error());
    auto n = hex(*nonce, F::Nonce);
    if (!n) return std::unexpected(n.error());
    // The copies at the end write as many bytes as were decoded, with no bound of their own; the
    // exact length checks here and for the nonce keep them inside `m.salt` and `m.nonce`.
    if (s->size() != kSaltLen)
        return std::unexpected(
            RelayMessageError{.kind = K::WrongLength, .actual = s->size(), .expected = kSaltLen, .field = F::Salt});
    if (n->size() != kNonceLen)
        return std::unexpected(
            RelayMessageError{.kind = K::WrongLength, .actual = n->size(), .expected = kNonceLen, .field = F::Nonce});
    // A ciphertext of exactly kTagLen bytes passes: it holds the tag and an empty message.
    if (c->size() < kTagLen)
        return std::unexpected(RelayMessageError{.kind = K::CiphertextTooShort, .actual = c->size()});
    m.ciphertext = std::move(*c);
    std::copy(s->begin(), s->end(), m.salt.begin());
    std::copy(n->begin(), n->end(), m.nonce.begin());
    return m;
}

}  // namespace seal

namespace tunnel {

// Except for an oversized body, every failure becomes DocumentUnparsable and the JSON position is
// dropped. All five members are required, the ports included.
std::expected<Document, DiscoveryError> read_document(std::string_view body) {
    const auto bad = std::unexpected(DiscoveryError{DiscoveryError::Kind::DocumentUnparsable});
    if (body.size() > kMaxDiscoveryBody) return std::unexpected(DiscoveryError{DiscoveryError::Kind::AnswerTooLarge});
    auto doc = read_bounded(body, kMaxDiscoveryBody);
    const auto o = doc ? object_of(*doc, {"domain", "onion", "tls_name", "port", "onion_port"}) : std::nullopt;
    if (!o) return bad;
    auto domain = text_member(*o, "domain");
    auto onion = text_member(*o, "onion");
    auto tls_name = text_member(*o, "tls_name");
    const auto port = o->find("port");
    const auto onion_port = o->find("onion_port");
    if (!domain || !onion || !tls_name || !port || !onion_port) return bad;
    auto p = port_number(*port);
    auto op = port_number(*onion_port);
    if (!p || !op) return bad;
    // The members are filled by position, and the two ports have the same type: swapping `*p` and
    // `*op` would compile and pair each host with the other's port.
    return Document{std::move(*domain), *p, std::move(*onion), *op, std::move(*tls_name)};
}

}  // namespace tunnel

namespace client {
namespace {

/// The members of the `korvo` object of a JSON object payload, after the
/// screening steps; their cursors read the payload's own bytes.
std::optional<Members> marker_of(const transport::SlatePayload& payload) {
    // Each step that fails gives nullopt, so a payload that is too large, not text, not JSON or
    // simply unmarked looks the same to both callers. The payload must outlive the returned
    // Members.
    if (!transport::check_payload_size(payload)) return std::nullopt;
    const auto text = transport::payload_text(payload).value_or(std::string_view{});
    if (text.empty()) return std::nullopt;
    const auto start = skip_unicode_space(text);
    if (start >= text.size() || text[start] != '{') return std::nullopt;
    auto doc = read_bounded(text.substr(start), transport::kMaxPayloadLen);
    const auto o = doc ? object_of(*doc, {"korvo"}) : std::nullopt;
    const auto marker = o ? o->find("korvo") : std::nullopt;
    return marker ? object_of(*marker, {"version", "reply"}) : std::nullopt;
}

using Key = std::array<std::uint8_t, 32>;

/// Small-order u-coordinates of Curve25519 (top bit of the last byte cleared).
bool small_order(Key k) {
    // X25519 ignores this bit, so a key ending in ff is the same point as one ending in 7f and has
    // to match the same entry. `k` is a copy; the caller's key keeps its bit.
    k[31] &= 0x7f;
    // With such a key X25519 gives the same shared value whatever the private key is. Entries are
    // compared as text, so they must be spelled as `to_hex` writes them, with the top bit cleared.
    static const std::array<std::string_view, 7> refused{
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    const auto hex = crypto::to_hex(k);
    return std::find(refused.begin(), refused.end(), hex) != refused.end();
}

}  // namespace

bool payload_has_marker(const transport::SlatePayload& payload) {
    auto m = marker_of(payload);
    const auto v = m ? m->find("version") : std::nullopt;
    const auto version = v ? json::unsigned_value(*v) : std::nullopt;
    // Any version from 1 up counts as a marker; 0, a missing version or one that is no unsigned
    // number does not. The reply key plays no part here.
    return version && *version != 0;
}

// Returns the key only if it is written as 64 lower-case hex digits and is not of small order. The
// marker's version is not looked at; that is left to `payload_has_marker`.
std::optional<std::array<std::uint8_t, 32>> payload_reply_key(const transport::SlatePayload& payload) {
    auto m = marker_of(payload);
    if (!m) return std::nullopt;
    const auto reply = text_member(*m, "reply");
    if (!reply || reply->size() != 64) return std::nullopt;
    // Upper-case digits are refused even though they name the same bytes, so a key has one
    // accepted spelling.
    if (!std::all_of(reply->begin(), reply->end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    auto bytes = crypto::from_hex(*reply);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    Key k{};
    std::copy(bytes->begin(), bytes->end(), k.begin());
    if (small_order(k)) return std::nullopt;
    return k;
}

}  // namespace client
}  // namespace korvo::murabox
