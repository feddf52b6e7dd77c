/*
 * Builds and reads links made of a scheme, a kind, a version and an encoded payload. build writes
 * version 1 and parse takes the same parts off from the left, both using kind_text; the answer
 * functions wrap them, with reading capped at kLinkEnvelope for whichever kind is asked.
 */
#include "korvo/contact/link.hpp"

#include <cctype>

#include "korvo/contact/labels.hpp"
#include "korvo/contact/text.hpp"

namespace korvo::contact::link {

std::string_view kind_text(Kind k) noexcept {
    switch (k) {
        case Kind::Contact: return "contact";
        case Kind::Pair: return "pair";
        case Kind::PairReply: return "pair-reply";
        case Kind::PairConfirm: return "pair-confirm";
    }
    return "contact";
}

std::size_t kind_limit(Kind k) noexcept {
    return (k == Kind::PairReply || k == Kind::PairConfirm) ? limits::kLinkEnvelope : limits::kRecord;
}

std::string build(Kind kind, crypto::ByteView record) {
    return std::string(kScheme) + std::string(kind_text(kind)) + "/1/" + text::encode_payload(record);
}

std::expected<crypto::Bytes, ContactError> parse(std::string_view input, Kind kind, std::size_t limit) {
    std::string_view s = text::trim_space(input);
    if (s.size() < kScheme.size()) return bad(CodecErrorKind::LinkPrefix);
    // The scheme matches in either case, while the kind below must match exactly.
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != kScheme[i]) return bad(CodecErrorKind::LinkPrefix);
    s.remove_prefix(kScheme.size());
    const auto kt = kind_text(kind);
    // The slash tells the kinds apart: pair-reply/1/ starts with pair, but has a hyphen where
    // Kind::Pair needs a slash.
    if (s.substr(0, kt.size()) != kt || s.size() <= kt.size() || s[kt.size()] != '/')
        return bad(CodecErrorKind::LinkPrefix);
    s.remove_prefix(kt.size() + 1);
    const auto slash = s.find('/');
    // At most three digits keep version from overflowing. 001 reads as 1, and 256 is refused
    // below.
    if (slash == std::string_view::npos || slash < 1 || slash > 3) return bad(CodecErrorKind::LinkPrefix);
    unsigned version = 0;
    for (std::size_t i = 0; i < slash; ++i) {
        if (s[i] < '0' || s[i] > '9') return bad(CodecErrorKind::LinkPrefix);
        version = version * 10 + static_cast<unsigned>(s[i] - '0');
    }
    if (version == 0 || version > 255) return bad(CodecErrorKind::LinkPrefix);
    // Versions 2 to 255 are well formed but newer, so the caller learns that before the payload is
    // decoded.
    if (version >= 2) return std::unexpected(ContactError::newer(static_cast<std::uint8_t>(version)));
    return text::decode_payload(s.substr(slash + 1), limit);
}

std::string answer_link(Kind kind, crypto::ByteView envelope) { return build(kind, envelope); }

std::expected<crypto::Bytes, ContactError> read_answer_link(std::string_view text, Kind kind) {
    return parse(text, kind, limits::kLinkEnvelope);
}

}  // namespace korvo::contact::link
