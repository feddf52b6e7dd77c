#pragma once
// The tag-length-value field list under envelope bodies, contact cards and
// invite bodies: a tag byte, a 16-bit big-endian length and the value; tags
// strictly increasing; 128 to 255 are extensions (the first one kept).
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "korvo/contact/errors.hpp"
#include "korvo/crypto/bytes.hpp"

namespace korvo::contact::fields {

using crypto::Bytes;
using crypto::ByteView;

struct Field {
    std::uint8_t tag{0};
    ByteView value;
};

struct FieldList {
    std::vector<Field> ordinary;     // tags 1 to the highest ordinary tag, in order
    std::optional<Field> extension;  // the first extension field
    std::optional<ByteView> signature;
    std::size_t signed_len{0};  // bytes before the signature field (all when unsigned)

    const Field* find(std::uint8_t tag) const noexcept;
};

/// Splits `bytes` into fields. `signature_tag` 0 means the record is unsigned.
std::expected<FieldList, CodecError> split(ByteView bytes, std::uint8_t highest, std::uint8_t signature_tag);

/// Writes fields in the order they are put.
class Writer {
  public:
    std::expected<void, SealError> put(std::uint8_t tag, ByteView value);
    std::expected<void, SealError> put_byte(std::uint8_t tag, std::uint8_t v) { return put(tag, ByteView(&v, 1)); }
    std::expected<void, SealError> put_u16(std::uint8_t tag, std::uint16_t v);
    std::expected<void, SealError> put_u32(std::uint8_t tag, std::uint32_t v);
    std::expected<void, SealError> put_u64(std::uint8_t tag, std::uint64_t v);
    const Bytes& bytes() const noexcept { return out_; }
    Bytes take() noexcept { return std::move(out_); }

  private:
    Bytes out_;
};

/// Field checks shared by the record readers: each gives the error its rule names.
std::expected<ByteView, ContactError> required(const FieldList& l, std::uint8_t tag);
std::expected<ByteView, ContactError> fixed(ByteView v, std::uint8_t tag, std::size_t len);

}  // namespace korvo::contact::fields
