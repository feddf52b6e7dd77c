#pragma once
// Reading a listed commitment for output recognition.
#include <string_view>

#include "korvo/crypto/curve.hpp"

namespace korvo::crypto {

/// A commitment read as `commitment_from_hex` reads it (the same errors),
/// with its form checked (mark 8 or 9, x below the field size) but not
/// whether x is on the curve, which costs a square root. Only for
/// commitments that nothing uses before one the wallet computed from its
/// own keys has matched them (the outputs of a restore scan's listing,
/// which recognition reads with hashes of their bytes alone): every other
/// use of a commitment takes one from the checked readers.
Result<Commitment> commitment_from_hex_unverified(std::string_view text);

}  // namespace korvo::crypto
