// Every JSON text this component takes from outside (relay frames, sealed
// message bodies, discovery documents, payload markers) is read here: the
// size is checked first, then the text is parsed with a depth limit, and
// only then are the expected members taken out.
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "korvo/crypto/bytes.hpp"
#include "korvo/murabox/constants.hpp"
#include "korvo/murabox/frames.hpp"
#include "korvo/murabox/markers.hpp"
#include "korvo/murabox/seal.hpp"
#include "korvo/murabox/tunnel.hpp"

namespace korvo::murabox {
namespace {

using json = nlohmann::json;
using Cat = JsonProblem::Category;

struct TooDeep {
    std::size_t at;
};
struct Duplicate {};

JsonProblem problem_at(std::string_view text, std::size_t offset, Cat c) {
    JsonProblem p{c, 1, 1};
    offset = std::min(offset, text.size());
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    }
    return p;
}

/// Parses one JSON value with the nesting limit. A top-level member named
/// in `unique` given twice throws `Duplicate`.
std::expected<json, JsonProblem> parse_bounded(std::string_view text, std::initializer_list<std::string_view> unique = {}) {
    std::set<std::string> seen;
    const std::set<std::string_view> watched(unique.begin(), unique.end());
    json::parser_callback_t cb = [&](int depth, json::parse_event_t ev, json& parsed) {
        if ((ev == json::parse_event_t::object_start || ev == json::parse_event_t::array_start) && depth >= kMaxJsonDepth)
            throw TooDeep{0};
        if (ev == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto& k = parsed.get_ref<const std::string&>();
            if (watched.contains(k) && !seen.insert(k).second) throw Duplicate{};
        }
        return true;
    };
    try {
        return json::parse(text.begin(), text.end(), cb, true);
    } catch (const json::parse_error& e) {
        const std::size_t at = e.byte == 0 ? 0 : e.byte - 1;
        return std::unexpected(problem_at(text, at, at >= text.size() ? Cat::UnexpectedEnd : Cat::Syntax));
    } catch (const TooDeep&) {
        return std::unexpected(JsonProblem{Cat::Read, 1, 1});
    } catch (const json::out_of_range&) {
        // A number too large for any reading ("6666E6666") is as bad as bad syntax.
        return std::unexpected(problem_at(text, 0, Cat::Syntax));
    }
}

/// Leading white space, ASCII and the Unicode space characters.
std::size_t skip_unicode_space(std::string_view t) noexcept {
    std::size_t i = 0;
    while (i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0d)) {
            ++i;
            continue;
        }
        auto at = [&](std::size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u; };
        if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) {
            i += 2;
            continue;
        }
        if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) {  // U+1680
            i += 3;
            continue;
        }
        if (c == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF)) {
            i += 3;
            continue;
        }
        if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) {  // U+205F
            i += 3;
            continue;
        }
        if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) {  // U+3000
            i += 3;
            continue;
        }
        break;
    }
    return i;
}

const std::string* text_member(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

const JsonProblem kWrongValue{Cat::UnexpectedValue, 1, 1};

std::expected<RelayFrame, FrameError> fields_failure(std::string_view type) {
    return std::unexpected(FrameError{.kind = FrameError::Kind::Fields, .json = kWrongValue, .type_name = std::string(type)});
}

std::optional<std::uint16_t> port_number(const json& v) {
    if (!v.is_number_unsigned() && !v.is_number_integer()) return std::nullopt;
    if (v.is_number_integer() && v.get<std::int64_t>() < 0) return std::nullopt;
    const auto n = v.get<std::uint64_t>();
    if (n > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

}  // namespace

namespace frames {

std::expected<RelayFrame, FrameError> read_relay_frame(std::string_view text) {
    if (text.size() > kMaxFrameLen)
        return std::unexpected(FrameError{.kind = FrameError::Kind::TooLong, .actual = text.size(), .max = kMaxFrameLen});
    const auto start = skip_unicode_space(text);
    if (start >= text.size() || text[start] != '{') return RelayFrame{.kind = RelayFrame::Kind::NotObject};
    static const std::initializer_list<std::string_view> named{
        "type", "str", "kind", "description", "from", "signature", "challenge", "muraboxmsgid", "ver"};
    auto parsed = [&]() -> std::expected<json, FrameError> {
        try {
            auto j = parse_bounded(text.substr(start), named);
            if (!j) return std::unexpected(FrameError{.kind = FrameError::Kind::Json, .json = j.error()});
            return std::move(*j);
        } catch (const Duplicate&) {
            return std::unexpected(FrameError{.kind = FrameError::Kind::Fields, .json = kWrongValue});
        }
    }();
    if (!parsed) {
        auto e = parsed.error();
        if (e.kind != FrameError::Kind::Fields) return std::unexpected(e);
        // A named member given twice: a field error of the frame's type when
        // the type itself can be told, else a frame without a type.
        return std::unexpected(e);
    }
    const json& o = *parsed;
    const auto* type = text_member(o, "type");
    if (!type) return std::unexpected(FrameError{.kind = FrameError::Kind::MissingType});
    RelayFrame f;
    if (*type == "Ok") {
        f.kind = RelayFrame::Kind::Ok;
    } else if (*type == "Challenge" || *type == "GetVersion") {
        const auto* s = text_member(o, "str");
        if (!s) return fields_failure(*type);
        if (*type == "Challenge") {
            if (!challenge_ok(*s)) return std::unexpected(FrameError{.kind = FrameError::Kind::Challenge});
            f.kind = RelayFrame::Kind::Challenge;
        } else {
            f.kind = RelayFrame::Kind::GetVersion;
        }
        f.text = *s;
    } else if (*type == "Error") {
        const auto* k = text_member(o, "kind");
        const auto* d = text_member(o, "description");
        if (!k || !d) return fields_failure(*type);
        f.kind = RelayFrame::Kind::Error;
        f.error = RelayErrorKind::from_text(*k);
        f.description = *d;
    } else if (*type == "Slate") {
        const auto* from = text_member(o, "from");
        const auto* str = text_member(o, "str");
        const auto* sig = text_member(o, "signature");
        const auto* ch = text_member(o, "challenge");
        if (!from || !str || !sig || !ch) return fields_failure(*type);
        f.kind = RelayFrame::Kind::Slate;
        f.slate = SlateFrame{*from, *str, *sig, *ch, std::nullopt, std::nullopt};
        for (auto [key, out] : {std::pair{"muraboxmsgid", &f.slate.muraboxmsgid}, std::pair{"ver", &f.slate.ver}}) {
            auto it = o.find(key);
            if (it == o.end() || it->is_null()) continue;
            if (!it->is_string()) return fields_failure(*type);
            *out = it->get<std::string>();
        }
        if (f.slate.muraboxmsgid && !message_id_ok(*f.slate.muraboxmsgid)) return fields_failure(*type);
    } else {
        f.kind = RelayFrame::Kind::Unknown;
        f.text = *type;
    }
    return f;
}

}  // namespace frames

namespace seal {

std::expected<SealedMessage, RelayMessageError> read_message_json(std::string_view text) {
    using K = RelayMessageError::Kind;
    using F = RelayMessageError::Field;
    if (text.size() > kMaxMessageJsonLen)
        return std::unexpected(RelayMessageError{.kind = K::TooLong, .actual = text.size(), .expected = kMaxMessageJsonLen});
    std::expected<json, JsonProblem> parsed = std::unexpected(kWrongValue);
    try {
        parsed = parse_bounded(text, {"destination", "encrypted_message", "salt", "nonce"});
    } catch (const Duplicate&) {
        return std::unexpected(RelayMessageError{.kind = K::Json, .json = kWrongValue});
    }
    if (!parsed) return std::unexpected(RelayMessageError{.kind = K::Json, .json = parsed.error()});
    const json& o = *parsed;
    auto shape = std::unexpected(RelayMessageError{.kind = K::Json, .json = kWrongValue});
    if (!o.is_object()) return shape;
    auto dest = o.find("destination");
    if (dest == o.end() || !dest->is_object()) return shape;
    const auto* pk = text_member(*dest, "public_key");
    const auto* domain = text_member(*dest, "domain");
    if (!pk || !domain) return shape;
    SealedMessage m;
    m.public_key = *pk;
    m.domain = *domain;
    if (auto p = dest->find("port"); p != dest->end() && !p->is_null()) {
        auto n = port_number(*p);
        if (!n) return shape;
        m.port = *n;
    }
    const auto* enc = text_member(o, "encrypted_message");
    const auto* salt = text_member(o, "salt");
    const auto* nonce = text_member(o, "nonce");
    if (!enc || !salt || !nonce) return shape;
    auto hex = [](const std::string& t, F field) -> std::expected<crypto::Bytes, RelayMessageError> {
        auto b = crypto::from_hex(t);
        if (!b) return std::unexpected(RelayMessageError{.kind = K::InvalidHex, .field = field});
        return std::move(*b);
    };
    auto c = hex(*enc, F::EncryptedMessage);
    if (!c) return std::unexpected(c.error());
    auto s = hex(*salt, F::Salt);
    if (!s) return std::unexpected(s.error());
    auto n = hex(*nonce, F::Nonce);
    if (!n) return std::unexpected(n.error());
    if (s->size() != kSaltLen)
        return std::unexpected(RelayMessageError{.kind = K::WrongLength, .actual = s->size(), .expected = kSaltLen, .field = F::Salt});
    if (n->size() != kNonceLen)
        return std::unexpected(RelayMessageError{.kind = K::WrongLength, .actual = n->size(), .expected = kNonceLen, .field = F::Nonce});
    if (c->size() < kTagLen) return std::unexpected(RelayMessageError{.kind = K::CiphertextTooShort, .actual = c->size()});
    m.ciphertext = std::move(*c);
    std::copy(s->begin(), s->end(), m.salt.begin());
    std::copy(n->begin(), n->end(), m.nonce.begin());
    return m;
}

}  // namespace seal

namespace tunnel {

std::expected<Document, DiscoveryError> read_document(std::string_view body) {
    const auto bad = std::unexpected(DiscoveryError{DiscoveryError::Kind::DocumentUnparsable});
    if (body.size() > kMaxDiscoveryBody) return std::unexpected(DiscoveryError{DiscoveryError::Kind::AnswerTooLarge});
    std::expected<json, JsonProblem> parsed = std::unexpected(kWrongValue);
    try {
        parsed = parse_bounded(body);
    } catch (const Duplicate&) {
        return bad;
    }
    if (!parsed || !parsed->is_object()) return bad;
    const json& o = *parsed;
    const auto* domain = text_member(o, "domain");
    const auto* onion = text_member(o, "onion");
    const auto* tls_name = text_member(o, "tls_name");
    auto port = o.find("port");
    auto onion_port = o.find("onion_port");
    if (!domain || !onion || !tls_name || port == o.end() || onion_port == o.end()) return bad;
    auto p = port_number(*port);
    auto op = port_number(*onion_port);
    if (!p || !op) return bad;
    return Document{*domain, *p, *onion, *op, *tls_name};
}

}  // namespace tunnel

namespace client {
namespace {

/// The `korvo` member of a JSON object payload, after the screening steps.
std::optional<json> marker_of(const transport::SlatePayload& payload) {
    if (!transport::check_payload_size(payload)) return std::nullopt;
    auto text = transport::payload_text(payload);
    if (!text) return std::nullopt;
    const auto start = skip_unicode_space(*text);
    if (start >= text->size() || (*text)[start] != '{') return std::nullopt;
    auto parsed = parse_bounded(text->substr(start));
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto it = parsed->find("korvo");
    if (it == parsed->end() || !it->is_object()) return std::nullopt;
    return *it;
}

using Key = std::array<std::uint8_t, 32>;

/// Small-order u-coordinates of Curve25519 (top bit of the last byte cleared).
bool small_order(Key k) {
    k[31] &= 0x7f;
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
    if (!m) return false;
    auto v = m->find("version");
    if (v == m->end() || !v->is_number_unsigned()) return false;
    return v->get<std::uint64_t>() != 0;
}

std::optional<std::array<std::uint8_t, 32>> payload_reply_key(const transport::SlatePayload& payload) {
    auto m = marker_of(payload);
    if (!m) return std::nullopt;
    const auto* reply = text_member(*m, "reply");
    if (!reply || reply->size() != 64) return std::nullopt;
    if (!std::all_of(reply->begin(), reply->end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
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
