#pragma once
// The leaves of a slate document as its readers keep them: only their JSON
// kind and, for unsigned integers and texts, their value. Slates and the
// texts that carry them are read with the base layer's JSON reader, within
// the limits here.
#include <cstdint>
#include <string>

#include "korvo/crypto/json_reader.hpp"
#include "korvo/transport/errors.hpp"
#include "korvo/transport/payload.hpp"

namespace korvo::transport {

/// A slate document: at most a payload's size, nested at most 128 deep.
inline constexpr crypto::json::Limits kSlateJson{kMaxPayloadLen, 128};

/// A leaf member held only by its JSON kind and, for unsigned and text, its value.
struct WireValue {
    enum class Kind : std::uint8_t { Absent, Null, Boolean, Unsigned, OtherNumber, Text, Compound };
    Kind kind{Kind::Absent};
    std::uint64_t number{0};
    std::string text{};
    bool signed_number{false};  // an unsigned value written with a minus sign ("-0")
    bool present() const noexcept { return kind != Kind::Absent; }
    bool is_null() const noexcept { return kind == Kind::Null; }
};

/// The value at the cursor, which then stands after it; compound values are
/// passed over. Integers beyond 64 bits and negative ones other than "-0"
/// are OtherNumber, like numbers with a fraction or an exponent.
WireValue read_leaf(crypto::json::Cursor& c);

/// Where reading stopped, as a slate error reports it.
inline JsonPosition position_of(crypto::json::Pos at) noexcept { return JsonPosition{at.line, at.column}; }

}  // namespace korvo::transport
