#pragma once
// Field checks shared by the record readers (cards, invites, envelope bodies).
#include <expected>
#include <string>

#include "korvo/contact/errors.hpp"
#include "korvo/contact/fields.hpp"
#include "korvo/contact/keys.hpp"

namespace korvo::contact::record {

std::expected<void, ContactError> check_size_and_version(ByteView bytes);
std::expected<std::uint8_t, ContactError> byte_field(const fields::FieldList& l, std::uint8_t tag);
std::expected<void, ContactError> version_and_network(const fields::FieldList& l, std::uint8_t network);
std::expected<std::uint8_t, ContactError> index_field(const fields::FieldList& l, std::uint8_t tag, std::uint8_t count);
std::expected<Key32, ContactError> key_field(const fields::FieldList& l, std::uint8_t tag);
std::expected<Key32, ContactError> x25519_field(const fields::FieldList& l, std::uint8_t tag);
std::string as_text(ByteView v);
ByteView text_bytes(const std::string& s);
/// The label followed by the bytes: what a record signature signs.
Bytes labelled(std::string_view label, ByteView bytes);

}  // namespace korvo::contact::record
