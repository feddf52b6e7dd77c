/*
 * Reads one JSON value at the cursor into a WireValue, consuming it even where only its kind is
 * kept. Numbers are sorted last, by whether they fit an unsigned 64-bit integer.
 */
#include "wire_value.hpp"

namespace korvo::transport {

WireValue read_leaf(crypto::json::Cursor& c) {
    using CK = crypto::json::Cursor::Kind;
    WireValue v;
    switch (c.kind()) {
        case CK::Null:
            c.null();
            v.kind = WireValue::Kind::Null;
            return v;
        case CK::Bool:
            (void)c.boolean();
            v.kind = WireValue::Kind::Boolean;
            return v;
        case CK::String:
            v.kind = WireValue::Kind::Text;
            c.string(v.text);
            return v;
        case CK::Array:
        case CK::Object:
            c.skip();
            v.kind = WireValue::Kind::Compound;
            return v;
        case CK::Number: break;
    }
    bool integer = false;
    const auto text = c.number(integer);
    // A fraction or exponent leaves integer false, so 2.0 is never converted.
    const auto n = integer ? crypto::json::as_u64(text) : std::nullopt;
    if (!n) {
        v.kind = WireValue::Kind::OtherNumber;
        return v;
    }
    v.kind = WireValue::Kind::Unsigned;
    v.number = *n;
    // The number alone cannot tell "-0" from "0", so the sign is taken from the text.
    v.signed_number = text.front() == '-';
    return v;
}

}  // namespace korvo::transport
