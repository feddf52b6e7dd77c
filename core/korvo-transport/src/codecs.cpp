/*
 * Turns wire payloads into slates and slates back into payloads. On the way in, the size is
 * checked first, then a codec is picked by sniffing the content, and that codec's decode result is
 * final; the version-checked path probes the JSON before it joins the sniffing path. On the way
 * out, a policy picks a codec name and perhaps versions, and encode_reply looks the codec up and
 * stamps that choice on a copy of the slate. Codecs and transports live in lists that refuse a
 * second entry of the same name, so a name finds at most one handle.
 */
#include "korvo/transport/codecs.hpp"

#include <fmt/format.h>

#include "korvo/crypto/utf8.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/transport/slate_json.hpp"
#include "wire_value.hpp"

namespace korvo::transport {

// --- payloads and codec lists ------------------------------------------------------

std::size_t SlatePayload::size() const noexcept {
    return std::visit([](const auto& b) { return b.size(); }, body);
}

// The limit is inclusive: a payload of exactly kMaxPayloadLen bytes passes, one byte more is
// refused with both numbers in the error.
std::expected<void, SlateCodecError> check_payload_size(const SlatePayload& payload) {
    if (payload.size() > kMaxPayloadLen)
        return std::unexpected(SlateCodecError::too_large(payload.size(), kMaxPayloadLen));
    return {};
}

// The view points into the payload's own storage, so the payload must outlive it and stay
// unchanged. Byte payloads are checked as UTF-8 here and give nullopt when they fail; a body
// already held as a string is returned without that check.
std::optional<std::string_view> payload_text(const SlatePayload& payload) {
    if (const auto* t = std::get_if<std::string>(&payload.body)) return std::string_view(*t);
    const auto& b = std::get<std::vector<std::uint8_t>>(payload.body);
    std::string_view view(reinterpret_cast<const char*>(b.data()), b.size());
    if (!crypto::valid_utf8(view)) return std::nullopt;
    return view;
}

// Returns nullopt on success and the refused name on a clash. A null handle is refused too, with
// an empty string because there is no name to report. The list is left as it was in both refusals.
std::optional<std::string> SlateCodecList::register_codec(CodecHandle codec) {
    if (!codec) return std::string{};
    const auto id = codec->name();
    if (find_id(id)) return std::string(id);
    // Appending matters: select_codec sniffs in registration order, so the position here decides
    // which codec wins a payload that two of them recognise.
    codecs_.push_back(std::move(codec));
    return std::nullopt;
}

CodecHandle SlateCodecList::find_id(std::string_view id) const {
    for (const auto& c : codecs_)
        if (c->name() == id) return c;
    return nullptr;
}

// The size check comes before sniffing, so no codec scans an oversized payload. The first codec in
// the list whose sniff accepts wins, even if a later one would accept as well.
std::expected<CodecHandle, SlateCodecError> SlateCodecList::select_codec(const SlatePayload& payload) const {
    if (auto r = check_payload_size(payload); !r) return std::unexpected(r.error());
    for (const auto& c : codecs_)
        if (c->sniff(payload)) return c;
    return std::unexpected(SlateCodecError::unknown_format());
}

// Once a codec is selected its decode result stands. If it fails, the error goes to the caller and
// the remaining codecs are not tried.
std::expected<Slate, SlateCodecError> SlateCodecList::decode_detected(const SlatePayload& payload) const {
    auto c = select_codec(payload);
    if (!c) return std::unexpected(c.error());
    return (*c)->decode(payload);
}

SlateCodecList new_codec_list() { return SlateCodecList{}; }

// The results of registration are dropped: a null handle is simply left out, and if both codecs
// share a name the list holds just the first.
SlateCodecList pair_codecs(CodecHandle first, CodecHandle second) {
    SlateCodecList l;
    l.register_codec(std::move(first));
    l.register_codec(std::move(second));
    return l;
}

// The order gives BareV3Codec the first sniff in select_codec. inspect_by_sniffing has its own
// fixed order and does not depend on this one.
SlateCodecList default_codecs(Fee fee_base) {
    return pair_codecs(std::make_shared<BareV3Codec>(fee_base), std::make_shared<BareV2Codec>(fee_base));
}

// --- codec objects ------------------------------------------------------------------

SlatePayload add_codec_marker(SlatePayload written, const std::optional<ReplyKey>& reply) {
    auto text = payload_text(written);
    // Output that is not text ending in a closing brace is handed back unmarked. The test looks at
    // the very last byte, so even a trailing newline after the brace means no marker.
    if (!text || text->empty() || text->back() != '}') return written;
    // The final brace is cut off so that one more member can be appended: {"a":1} becomes
    // {"a":1,"korvo":{"version":1}}. The comma that follows relies on the object already having a
    // member.
    std::string out(text->substr(0, text->size() - 1));
    out += ",\"korvo\":{\"version\":1";
    if (reply) {
        out += ",\"reply\":\"";
        out += crypto::to_hex(*reply);
        out += '"';
    }
    // The first brace closes the marker object, the second replaces the one cut from the slate
    // object.
    out += "}}";
    return SlatePayload::text(std::move(out));
}

template <std::uint16_t Version, CodecMarker Marker>
bool JsonSlateCodec<Version, Marker>::sniff(const SlatePayload& p) const {
    // The branch is settled at compile time, and a Version other than 2 takes the v3 path. Adding
    // a third version therefore needs its own branch here and in decode and encode.
    if constexpr (Version == 2)
        return slate_v2::sniff(p);
    else
        return slate_v3::sniff(p);
}

// Marker plays no part in reading: codecs of the same Version decode alike whether or not they
// write a marker. The fee base held by the codec is passed to the reader along with the payload.
template <std::uint16_t Version, CodecMarker Marker>
std::expected<Slate, SlateCodecError> JsonSlateCodec<Version, Marker>::decode(const SlatePayload& p) const {
    if constexpr (Version == 2)
        return slate_v2::decode(fee_base_, p);
    else
        return slate_v3::decode(fee_base_, p);
}

template <std::uint16_t Version, CodecMarker Marker>
std::expected<SlatePayload, Unrepresentable> JsonSlateCodec<Version, Marker>::encode(const Slate& s,
                                                                                     std::uint16_t h) const {
    std::expected<SlatePayload, Unrepresentable> written;
    if constexpr (Version == 2)
        written = slate_v2::encode(s, h);
    else
        written = slate_v3::encode(s, h);
    // The marker is added after the version's writer has succeeded; an Unrepresentable error falls
    // through to the return below untouched.
    if constexpr (Marker == CodecMarker::Written) {
        if (written) return add_codec_marker(std::move(*written), reply_);
    }
    return written;
}

// The member templates are defined in this source file, so the combinations other sources link
// against have to be instantiated here. A new Version and Marker pair needs a line of its own.
template class JsonSlateCodec<2, CodecMarker::Written>;
template class JsonSlateCodec<3, CodecMarker::Written>;
template class JsonSlateCodec<2, CodecMarker::None>;
template class JsonSlateCodec<3, CodecMarker::None>;

// --- inspection -------------------------------------------------------------------------

namespace {

using crypto::json::Cursor;
using CK = Cursor::Kind;

/// What inspection learns of a text without reading the slate.
struct VersionProbe {
    // Set when the key is seen, whatever its value is. With a value that is not an object, this is
    // true while info_version stays absent.
    bool has_version_info{false};
    WireValue info_version;  // inside version_info; Absent when not there
    // Lets the caller tell a text with a bare top-level version from one that has no version at
    // all.
    bool top_version{false};
};

// Validation runs before the walk, which is why the cursor calls below have no error handling.
// Looks at the top-level keys and the direct children of version_info; other values are skipped
// unread. Gives nullopt for invalid JSON and for a top-level value that is not an object.
std::optional<VersionProbe> probe_version(std::string_view text) {
    if (!crypto::json::validate(text, kSlateJson)) return std::nullopt;
    Cursor c(text);
    if (c.kind() != CK::Object) return std::nullopt;
    VersionProbe p;
    std::string key;
    // The loop reads a key before it asks for more, so it may be entered only when open() reports
    // a first member; an empty object goes straight to the return with nothing found.
    if (c.open()) {
        do {
            c.key(key);
            if (key == "version_info") {
                p.has_version_info = true;
                // Starting afresh keeps a version found under an earlier version_info from
                // surviving into a later one that lacks it.
                p.info_version = WireValue{};
                if (c.kind() == CK::Object) {
                    std::string k2;
                    if (c.open()) {
                        do {
                            c.key(k2);
                            if (k2 == "version")
                                p.info_version = read_leaf(c);
                            else
                                c.skip();
                        } while (c.more());
                    }
                } else {
                    // The value still has to be consumed so that the cursor stands at the next
                    // member.
                    c.skip();
                }
            } else {
                if (key == "version") p.top_version = true;
                c.skip();
            }
        } while (c.more());
    }
    return p;
}

}  // namespace

// The checks run from coarse to fine: size, UTF-8, JSON object, version_info, its version, the
// number. The first that fails decides the error, so a caller gets the field at fault rather than
// a general unknown format where possible.
std::expected<Slate, SlateCodecError> inspect_by_version(const SlateCodecList& codecs, const SlatePayload& payload) {
    if (auto r = check_payload_size(payload); !r) return std::unexpected(r.error());
    auto text = payload_text(payload);
    if (!text) return std::unexpected(SlateCodecError::unknown_format());
    auto probe = probe_version(*text);
    if (!probe) return std::unexpected(SlateCodecError::unknown_format());
    if (!probe->has_version_info) {
        // The probe records that a top-level version exists, not its value, so the error reports
        // version 1 whatever number the text holds.
        if (probe->top_version) return std::unexpected(SlateCodecError::unsupported_version(kCodecV3, 1));
        return std::unexpected(
            SlateCodecError::of_field("version_info", FieldProblem::of(FieldProblem::Kind::Missing)));
    }
    const auto& v = probe->info_version;
    // Covers an empty version_info, one without a version key, and one that is not an object.
    if (!v.present())
        return std::unexpected(
            SlateCodecError::of_field("version_info.version", FieldProblem::of(FieldProblem::Kind::Missing)));
    // The kind has to be settled before number is compared below; a value that is not a plain
    // unsigned number is a type error, not an unsupported version.
    if (v.kind != WireValue::Kind::Unsigned || v.signed_number)
        return std::unexpected(
            SlateCodecError::of_field("version_info.version", FieldProblem::of(FieldProblem::Kind::WrongType)));
    // The text's shape picks the reader, as on every other path; that reader
    // refuses a declared version other than its own, so a text is never
    // rewritten here and never read two ways.
    if (v.number != 2 && v.number != 3)
        return std::unexpected(SlateCodecError::unsupported_version(kCodecV3, v.number));
    return inspect_by_sniffing(codecs, payload);
}

// Tries the two known names in a fixed order, V3 before V2, regardless of how the list was filled.
// Codecs registered under other names are not consulted here, and a known one that is not
// registered is skipped.
std::expected<Slate, SlateCodecError> inspect_by_sniffing(const SlateCodecList& codecs, const SlatePayload& payload) {
    if (auto r = check_payload_size(payload); !r) return std::unexpected(r.error());
    for (auto id : {kCodecV3, kCodecV2}) {
        auto c = codecs.find_id(id);
        if (c && c->sniff(payload)) return c->decode(payload);
    }
    return std::unexpected(SlateCodecError::unknown_format());
}

// --- formats and encoding ----------------------------------------------------------

std::string PolicyEncodeError::message() const {
    if (kind == Kind::Unrepresentable) return "slate cannot be encoded in the chosen format";
    return fmt::format("codec {} chosen by the format policy is not registered", codec);
}

// All encoding by policy ends here. The choice travels to the codec inside kept_format, since
// encode takes no version argument beyond the default header version.
std::expected<SlatePayload, PolicyEncodeError> encode_reply(const SlateCodecList& codecs, const FormatChoice& choice,
                                                            const Slate& slate, std::uint16_t default_header_version) {
    auto c = codecs.find_id(choice.codec);
    if (!c)
        return std::unexpected(
            PolicyEncodeError{PolicyEncodeError::Kind::CodecNotRegistered, std::nullopt, choice.codec});
    // The caller's slate is const, so the choice is written to a copy. Without an override,
    // kept_format is cleared, so that the format the slate arrived in cannot steer the encoding.
    Slate copy = slate;
    if (choice.version_override)
        copy.kept_format = KeptFormat{choice.codec, choice.version_override};
    else
        copy.kept_format.reset();
    auto out = c->encode(copy, default_header_version);
    if (!out) return std::unexpected(PolicyEncodeError{PolicyEncodeError::Kind::Unrepresentable, out.error(), {}});
    return std::move(*out);
}

// The first two version numbers are fixed at 3 and just the block header version is carried over.
// A slate kept with header version 2 gives {3, 3, 2} even if the default is 3.
FormatChoice file_format(const Slate& slate, std::uint16_t default_header_version) {
    std::uint16_t h = default_header_version;
    if (slate.kept_format && slate.kept_format->versions) h = slate.kept_format->versions->block_header_version;
    return FormatChoice{VersionInfo{3, 3, h}, std::string(kCodecV3)};
}

// Keeps the incoming codec when it is one of the two known names and otherwise falls back to V2.
// The result may view the caller's own string, which must then outlive it.
std::string_view relay_reply_codec(std::optional<std::string_view> kept_codec) {
    if (kept_codec && (*kept_codec == kCodecV3 || *kept_codec == kCodecV2)) return *kept_codec;
    return kCodecV2;
}

std::expected<SlatePayload, PolicyEncodeError> relay_encode_send(const SlateCodecList& codecs, const Slate& slate,
                                                                 std::uint16_t default_header_version) {
    return encode_reply(codecs, FormatChoice{std::nullopt, std::string(kCodecV2)}, slate, default_header_version);
}

// The header version is used twice: the policy may build it into the chosen versions, and
// encode_reply hands it to the codec as the default.
std::expected<SlatePayload, PolicyEncodeError> FormatPolicy::encode_send(const SlateCodecList& codecs,
                                                                         const Slate& slate,
                                                                         std::uint16_t header) const {
    return encode_reply(codecs, send_format(slate, header), slate, header);
}

std::expected<SlatePayload, PolicyEncodeError> FormatPolicy::encode_answer(const SlateCodecList& codecs,
                                                                           const Slate& slate,
                                                                           std::uint16_t header) const {
    return encode_reply(codecs, answer_format(slate, header), slate, header);
}

FormatChoice FilePolicy::send_format(const Slate& s, std::uint16_t h) const { return file_format(s, h); }
FormatChoice FilePolicy::answer_format(const Slate& s, std::uint16_t h) const { return file_format(s, h); }
std::expected<Slate, SlateCodecError> FilePolicy::inspect(const SlateCodecList& c, const SlatePayload& p) const {
    return inspect_by_version(c, p);
}

FormatChoice RelayPolicy::send_format(const Slate&, std::uint16_t) const {
    return FormatChoice{std::nullopt, std::string(kCodecV2)};
}
FormatChoice RelayPolicy::answer_format(const Slate& s, std::uint16_t) const {
    // The kept versions are reused only if the reply stays in the same codec. When an unknown kept
    // codec falls back to V2, its versions belong to another format and are dropped.
    if (s.kept_format) {
        const auto id = relay_reply_codec(s.kept_format->codec);
        if (id == s.kept_format->codec) return FormatChoice{s.kept_format->versions, std::string(id)};
    }
    return FormatChoice{std::nullopt, std::string(kCodecV2)};
}
// Skips the version probe that FilePolicy makes, so a declared version is left to the codec that
// recognises the payload.
std::expected<Slate, SlateCodecError> RelayPolicy::inspect(const SlateCodecList& c, const SlatePayload& p) const {
    return inspect_by_sniffing(c, p);
}

// --- transports --------------------------------------------------------------------------

std::string TransportError::message() const {
    switch (kind) {
        case Kind::UnsupportedLocation:
            return fmt::format("transport {} does not handle this kind of location", transport);
        case Kind::UnknownDestination: return fmt::format("transport {} does not know the destination", transport);
        case Kind::UnknownAcknowledgement:
            return fmt::format("transport {} has no unacknowledged envelope with this token", transport);
        case Kind::File: return "slate file failed";
        case Kind::Backend: return fmt::format("transport {} failed", transport);
    }
    return {};
}

// The cause of a File error is the nested file error, that of a Backend error the stored source
// text. The other kinds explain themselves in message().
std::optional<std::string> TransportError::cause_message() const {
    if (kind == Kind::File && file) return file->message();
    if (kind == Kind::Backend) return source;
    return std::nullopt;
}

// Joins the levels with colons, outermost first. A failed open gives "slate file failed: could not
// open the slate file: " followed by the system's text. An error code of zero, as for an existing
// file, adds no third part.
std::string TransportError::chain() const {
    auto out = message();
    if (auto c = cause_message(); c && !c->empty()) out += ": " + *c;
    if (kind == Kind::File && file && file->source) out += ": " + file->source.message();
    return out;
}

std::optional<std::string> TransportRegistry::register_transport(TransportHandle transport) {
    if (!transport) return std::string{};
    // The name is copied to a string because a refused transport may be destroyed on return, and
    // the name has to survive that.
    const std::string name(transport->name());
    if (find_by_name(name)) return name;
    entries_.push_back(std::move(transport));
    return std::nullopt;
}

TransportHandle TransportRegistry::find_by_name(std::string_view name) const {
    for (const auto& t : entries_)
        if (t->name() == name) return t;
    return nullptr;
}

}  // namespace korvo::transport
