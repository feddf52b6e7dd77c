/*
 * Reads and writes a flat field format: one tag byte, a two-byte big-endian length, then the
 * value. split() checks a whole input and cuts it into views, which the lookup helpers then pick
 * from; Writer appends fields to its buffer. The views point into the input, so those bytes must
 * outlive the list. Writer does not check tag order, so callers must put fields in rising order
 * for split() to accept them.
 */
#include "korvo/contact/fields.hpp"

namespace korvo::contact::fields {

// Looks through the ordinary fields alone: a signature or an extension is not found here. The
// pointer leads into the list and must not outlive it.
const Field* FieldList::find(std::uint8_t tag) const noexcept {
    for (const auto& f : ordinary)
        if (f.tag == tag) return &f;
    return nullptr;
}

// A signature_tag of 0 means the format has no signature. As an example, 01 00 02 AA BB is tag 1
// with two bytes of value, and the next field starts at offset 5.
std::expected<FieldList, CodecError> split(ByteView bytes, std::uint8_t highest, std::uint8_t signature_tag) {
    FieldList list;
    list.signed_len = bytes.size();
    std::size_t pos = 0;
    int previous = -1;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 3) return std::unexpected(codec(CodecErrorKind::Truncated));
        const std::uint8_t tag = bytes[pos];
        const std::size_t len = (static_cast<std::size_t>(bytes[pos + 1]) << 8) | bytes[pos + 2];
        // Compared with what remains instead of adding to pos, so nothing can wrap; the check
        // above leaves at least 3 bytes.
        if (bytes.size() - pos - 3 < len) return std::unexpected(codec(CodecErrorKind::Truncated));
        // Tags must rise strictly, which also rules out repeats. Starting from -1 lets tag 0
        // through to the UnknownField error below.
        if (static_cast<int>(tag) <= previous) return std::unexpected(codec(CodecErrorKind::FieldOrder, tag));
        if (list.signature) return std::unexpected(codec(CodecErrorKind::FieldAfterSignature));
        ByteView value = bytes.subspan(pos + 3, len);
        if (signature_tag != 0 && tag == signature_tag) {
            list.signature = value;
            // The signed part ends where the signature field begins, so that field's own tag and
            // length are outside it.
            list.signed_len = pos;
        } else if (tag == 0 || (tag > highest && tag < 128)) {
            return std::unexpected(codec(CodecErrorKind::UnknownField, tag));
        } else if (tag >= 128) {
            // The first extension is kept; later ones still have to pass the order and length
            // checks but are then skipped.
            if (!list.extension) list.extension = Field{tag, value};
        } else {
            list.ordinary.push_back(Field{tag, value});
        }
        previous = tag;
        pos += 3 + len;
    }
    return list;
}

std::expected<void, SealError> Writer::put(std::uint8_t tag, ByteView value) {
    // The largest length two bytes can hold. Testing before the first push_back leaves the buffer
    // unchanged on failure.
    if (value.size() > 0xFFFF) return std::unexpected(SealError(SealErrorKind::FieldTooLong, tag));
    out_.push_back(tag);
    out_.push_back(static_cast<std::uint8_t>(value.size() >> 8));
    out_.push_back(static_cast<std::uint8_t>(value.size()));
    out_.insert(out_.end(), value.begin(), value.end());
    return {};
}

std::expected<void, SealError> Writer::put_u16(std::uint8_t tag, std::uint16_t v) {
    std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return put(tag, b);
}

std::expected<void, SealError> Writer::put_u32(std::uint8_t tag, std::uint32_t v) {
    std::uint8_t b[4];
    crypto::put_u32_be(b, v);
    return put(tag, b);
}

std::expected<void, SealError> Writer::put_u64(std::uint8_t tag, std::uint64_t v) {
    std::uint8_t b[8];
    crypto::put_u64_be(b, v);
    return put(tag, b);
}

std::expected<ByteView, ContactError> required(const FieldList& l, std::uint8_t tag) {
    const Field* f = l.find(tag);
    if (!f) return bad(CodecErrorKind::MissingField, tag);
    return f->value;
}

std::expected<ByteView, ContactError> fixed(ByteView v, std::uint8_t tag, std::size_t len) {
    if (v.size() != len) return bad(CodecErrorKind::FieldLength, tag);
    return v;
}

}  // namespace korvo::contact::fields
