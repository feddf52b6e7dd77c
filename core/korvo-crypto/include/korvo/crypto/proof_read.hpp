#pragma once
// Reading a range proof back for output recognition.
#include "korvo/crypto/curve.hpp"

namespace korvo::crypto {

/// The amount and message the proof carries for the rewind nonce, as the
/// rewind reads them, without its comparison of a rebuilt blinding factor
/// (which proofs made with a separate private nonce never pass): a wrong
/// nonce fails with RangeProofRewindFailed.
Result<RewoundProof> read_range_proof(const RangeProof& proof, const Commitment& commitment, const SecretKey& nonce);

}  // namespace korvo::crypto
