/*
 * Turns bytes and hex into keys, commitments, range proofs and signatures, and does the wallet's
 * arithmetic on them through the shared secp256k1 context. Input is tested on the way in and then
 * kept as plain bytes; an operation loads those bytes into the library's own form, calls the
 * library and saves the result as bytes again. Failures come back as a CryptoError inside the
 * Result. Two recognition steps, matching a switch commitment and reading a range proof, go to
 * separate C routines instead, and those need the tables from fast_tables() made first.
 */
#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/commitment_read.hpp"
#include "korvo/crypto/proof_read.hpp"

#include <secp256k1.h>
#include <secp256k1_aggsig.h>
#include <secp256k1_bulletproofs.h>
#include <secp256k1_commitment.h>
#include <secp256k1_ecdh.h>
#include <secp256k1_generator.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "context.hpp"
#include "curve_fast.h"
#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/random.hpp"

namespace korvo::crypto {

// Writes straight into the byte storage of the value types. Nothing is tested here, so each caller
// has to have checked the length and, where it matters, the content before it builds a value this
// way.
struct CurveAccess {
    static PublicKey make_public(const std::uint8_t* b) {
        PublicKey k;
        std::memcpy(k.bytes_.data(), b, kPublicKeyLen);
        return k;
    }
    static Commitment make_commitment(const std::uint8_t* b) {
        Commitment c;
        std::memcpy(c.bytes_.data(), b, kCommitmentLen);
        return c;
    }
    static Signature make_signature(const std::uint8_t* b) {
        Signature s;
        std::memcpy(s.bytes_.data(), b, kSignatureLen);
        return s;
    }
    /// The proof of `text` decoded in place; false when it is not hex.
    static bool proof_from_hex(std::string_view text, RangeProof& p) noexcept {
        // The length is set before the text is decoded and the span trusts it, so the caller must
        // first make sure that the text has no more than 2 * kRangeProofMax digits. After a false
        // return the proof holds partly decoded bytes and must be dropped.
        p.len_ = text.size() / 2;
        return from_hex_into(text, std::span(p.buf_.data(), p.len_));
    }
    // Copies len bytes with no bound of its own; the callers refuse anything above kRangeProofMax
    // beforehand.
    static RangeProof make_proof(const std::uint8_t* b, std::size_t len) {
        RangeProof p;
        std::memcpy(p.buf_.data(), b, len);
        p.len_ = len;
        return p;
    }
    static EcdsaSignature make_ecdsa(Bytes der) {
        EcdsaSignature s;
        s.der_ = std::move(der);
        return s;
    }
};

namespace {

using detail::backend;

// Bullet proofs are single-commitment 64-bit range proofs of this size.
constexpr std::size_t kBulletProofLen = 675;
// A proof covers amounts from 0 to 2^64 - 1, which is the whole range of the std::uint64_t values
// that are committed to.
constexpr std::size_t kBits = 64;
// The library carries 16 bytes of message inside the proof; the remaining
// bytes of the 20-byte proof message read back as zero.
constexpr std::size_t kLibraryMessageLen = 16;
// Room for the multi-exponentiations of a full batch.
constexpr std::size_t kScratchSize = 256u * (1u << 20);
// 1 MiB for making or verifying one proof. The space is created for the call and released when its
// Scratch goes out of scope, also on the early error returns.
constexpr std::size_t kSingleScratchSize = 1u << 20;

// The switch-commitment generator J, the one the library's commitment module is tested with.
constexpr std::uint8_t kGeneratorJ[33] = {0x02, 0xb8, 0x60, 0xf5, 0x67, 0x95, 0xfc, 0x03, 0xf3, 0xc2, 0x16,
                                          0x85, 0x38, 0x3d, 0x1b, 0x5a, 0x2f, 0x29, 0x54, 0xf4, 0x9b, 0x7e,
                                          0x39, 0x8b, 0x8d, 0x2a, 0x01, 0x93, 0x93, 0x36, 0x21, 0x15, 0x5f};

CryptoError err(CryptoErrorKind k) { return CryptoError::of(k); }

// T does not appear in the returned type: the std::unexpected converts to whatever Result the
// caller returns, and T only states at the call which one that is.
template <typename T>
std::unexpected<CryptoError> fail(CryptoErrorKind k) {
    return std::unexpected(err(k));
}

// Decompresses the stored key, which costs a field square root at each load, and gives nullopt
// when the bytes do not encode a point of the curve.
std::optional<secp256k1_pubkey> load_pubkey(const PublicKey& k) {
    secp256k1_pubkey pk;
    if (!secp256k1_ec_pubkey_parse(backend().ctx, &pk, k.bytes().data(), kPublicKeyLen)) return std::nullopt;
    return pk;
}

PublicKey save_pubkey(const secp256k1_pubkey& pk) {
    std::uint8_t out[kPublicKeyLen];
    // Goes in as the room in out and comes back as the bytes written; the compressed form fills
    // the buffer exactly.
    std::size_t len = kPublicKeyLen;
    (void)secp256k1_ec_pubkey_serialize(backend().ctx, out, &len, &pk, SECP256K1_EC_COMPRESSED);
    return CurveAccess::make_public(out);
}

// A Commitment is made only from bytes the library parsed (or wrote), and
// parsing a valid commitment gives back its own 33 bytes; so its bytes are
// the library's form already and loading one is a copy, not the field square
// root and residue test of a parse. Only the one that was never set (all
// zero) is refused.
std::optional<secp256k1_pedersen_commitment> load_commitment(const Commitment& c) {
    const auto& b = c.bytes();
    // Clearing the lowest bit maps both marks to 8: 0x08 and 0x09 pass, while the 0x00 of an unset
    // commitment gives 0 and is refused.
    if ((b[0] & 0xFE) != 8) return std::nullopt;
    // Zeroed first, so that bytes of the library's struct beyond the ones copied have a defined
    // value.
    secp256k1_pedersen_commitment pc{};
    std::memcpy(pc.data, b.data(), kCommitmentLen);
    return pc;
}

/// The switch generator J, parsed once.
const secp256k1_pubkey& generator_j() {
    static const secp256k1_pubkey j = [] {
        secp256k1_pubkey p{};
        // A constant of this file, checked by the tests of the switch commitment.
        [[maybe_unused]] const int parsed =
            secp256k1_ec_pubkey_parse(backend().ctx, &p, kGeneratorJ, sizeof kGeneratorJ);
        return p;
    }();
    return j;
}

/// The tables of G, H and J that recognition multiplies with, made once
/// with a blinding of their own.
void fast_tables() {
    // Both users of the tables, switch_commitment_matches and read_range_proof, call this before
    // their C routine. Threads that arrive during the first call wait until it is done, and later
    // calls cost no more than the flag test.
    static std::once_flag once;
    std::call_once(once, [] {
        std::array<std::uint8_t, 32> seed{};
        OsRandom().fill(seed);
        [[maybe_unused]] const int made = korvo_curve_fast_init(kGeneratorJ, seed.data());
        wipe(seed.data(), seed.size());
    });
}

Commitment save_commitment(const secp256k1_pedersen_commitment& pc) {
    std::uint8_t out[kCommitmentLen];
    (void)secp256k1_pedersen_commitment_serialize(backend().ctx, out, &pc);
    return CurveAccess::make_commitment(out);
}

// Hex text of bytes: a character that is not a hex digit, or an odd number of
// digits (which no byte string has), is not valid hex.
template <typename T, typename F>
Result<T> from_hex_with(std::string_view text, CryptoItem item, F&& parse) {
    // Empty text counts as the hex of no bytes, so it passes here and is refused by the length
    // test in parse. A caller thus sees a wrong length of 0 for "", but invalid hex for "0" or
    // "zz".
    auto bytes = from_hex(text);
    if (!bytes) return std::unexpected(CryptoError::invalid_hex(item));
    SecretVec guard(std::move(*bytes));
    return parse(guard.view(), guard.size());
}

}  // namespace

// --- secret keys ------------------------------------------------------------
Result<SecretKey> SecretKey::from_bytes(ByteView bytes) {
    if (bytes.size() != kSecretKeyLen)
        return std::unexpected(CryptoError::wrong_length(CryptoItem::SecretKey, kSecretKeyLen, bytes.size()));
    // Refuses zero and every number at or above the group order. The length test has to come
    // first, because the library reads 32 bytes whatever the view's size.
    if (!secp256k1_ec_seckey_verify(backend().ctx, bytes.data()))
        return fail<SecretKey>(CryptoErrorKind::InvalidSecretKey);
    SecretKey k;
    std::memcpy(k.bytes_.data(), bytes.data(), kSecretKeyLen);
    return k;
}

SecretKey SecretKey::random() {
    SecretBytes<32> buf;
    // Draws again instead of reducing modulo the group order, which keeps each valid key equally
    // likely. A draw is refused with a chance of about 2^-128, so in practice the loop runs once.
    for (;;) {
        OsRandom().fill(buf.mut());
        if (secp256k1_ec_seckey_verify(backend().ctx, buf.data())) break;
    }
    SecretKey k;
    std::memcpy(k.bytes_.data(), buf.data(), kSecretKeyLen);
    return k;
}

Result<SecretKey> secret_key_from_hex(std::string_view text) {
    return from_hex_with<SecretKey>(text, CryptoItem::SecretKey, [](ByteView b, std::size_t n) -> Result<SecretKey> {
        if (n != kSecretKeyLen)
            return std::unexpected(CryptoError::wrong_length(CryptoItem::SecretKey, kSecretKeyLen, n));
        return SecretKey::from_bytes(b);
    });
}

// --- public keys ------------------------------------------------------------
Result<PublicKey> public_key_from_bytes(ByteView bytes) {
    // Only the compressed form is taken. The library's parser would also read the 65-byte
    // uncompressed form, but that has the wrong length here, so equal keys have equal bytes.
    if (bytes.size() != kPublicKeyLen)
        return std::unexpected(CryptoError::wrong_length(CryptoItem::PublicKey, kPublicKeyLen, bytes.size()));
    secp256k1_pubkey pk;
    if (!secp256k1_ec_pubkey_parse(backend().ctx, &pk, bytes.data(), kPublicKeyLen))
        return fail<PublicKey>(CryptoErrorKind::InvalidPublicKey);
    return save_pubkey(pk);
}

Result<PublicKey> public_key_from_hex(std::string_view text) {
    return from_hex_with<PublicKey>(text, CryptoItem::PublicKey, [](ByteView b, std::size_t n) -> Result<PublicKey> {
        if (n != kPublicKeyLen)
            return std::unexpected(CryptoError::wrong_length(CryptoItem::PublicKey, kPublicKeyLen, n));
        return public_key_from_bytes(b);
    });
}

std::array<std::uint8_t, kPublicKeyLen> public_key_bytes(const PublicKey& key) noexcept { return key.bytes(); }

// Computes secret×G. A key that came through SecretKey::from_bytes is already known to be in
// range, so a refusal by the library is reported as Backend and not as an invalid key.
Result<PublicKey> public_key_of(const SecretKey& secret) {
    secp256k1_pubkey pk;
    if (!secp256k1_ec_pubkey_create(backend().ctx, &pk, secret.data()))
        return fail<PublicKey>(CryptoErrorKind::Backend);
    return save_pubkey(pk);
}

Result<PublicKey> public_key_sum(std::span<const PublicKey> keys) {
    if (keys.empty()) return std::unexpected(CryptoError::empty_batch(CryptoItem::PublicKey));
    std::vector<secp256k1_pubkey> loaded;
    loaded.reserve(keys.size());
    // One key that does not load fails the whole sum; none is skipped, since a sum over fewer keys
    // would look like a valid but different key.
    for (const auto& k : keys) {
        auto pk = load_pubkey(k);
        if (!pk) return fail<PublicKey>(CryptoErrorKind::InvalidPublicKey);
        loaded.push_back(*pk);
    }
    std::vector<const secp256k1_pubkey*> ptrs;
    // The addresses are taken only once loaded is complete, because a vector that grows may move
    // its elements.
    for (auto& p : loaded) ptrs.push_back(&p);
    secp256k1_pubkey out;
    // Points can cancel: a key 02 || x and the key 03 || x are negatives of each other, and their
    // sum is the point at infinity, which has no public-key encoding. That case is SumIsZero.
    if (!secp256k1_ec_pubkey_combine(backend().ctx, &out, ptrs.data(), ptrs.size()))
        return fail<PublicKey>(CryptoErrorKind::SumIsZero);
    return save_pubkey(out);
}

// Diffie-Hellman on the curve: both sides reach the same point, since a×(b×G) = b×(a×G). The
// result is the bare x coordinate and has not been hashed.
Result<std::array<std::uint8_t, 32>> shared_x(const PublicKey& pub, const SecretKey& secret) {
    auto pk = load_pubkey(pub);
    if (!pk) return fail<std::array<std::uint8_t, 32>>(CryptoErrorKind::InvalidPublicKey);
    // Multiplies in place, so from here on pk holds the shared point and no longer the other
    // side's key.
    if (!secp256k1_ec_pubkey_tweak_mul(backend().ctx, &*pk, secret.data()))
        return fail<std::array<std::uint8_t, 32>>(CryptoErrorKind::Backend);
    auto ser = save_pubkey(*pk).bytes();
    std::array<std::uint8_t, 32> x{};
    // Skips the first byte, which only tells the parity of y.
    std::memcpy(x.data(), ser.data() + 1, 32);
    return x;
}

// --- commitments ------------------------------------------------------------
Result<Commitment> commitment_from_bytes(ByteView bytes) {
    if (bytes.size() != kCommitmentLen)
        return std::unexpected(CryptoError::wrong_length(CryptoItem::Commitment, kCommitmentLen, bytes.size()));
    // A commitment is its mark (8 or 9) and an x of the curve: the library's
    // parse takes the square root of x³ + 7 and then tests y for a square,
    // which a valid mark and x already settle. The public-key parse of the
    // same x takes the one root and refuses the same inputs.
    if ((bytes[0] & 0xFE) != 8) return fail<Commitment>(CryptoErrorKind::InvalidCommitment);
    std::uint8_t point[kPublicKeyLen];
    // Either parity byte would do here, because y and -y share the same x and only x is being
    // tested. The mark survives because the given bytes are stored at the end, not this point.
    point[0] = 0x02;
    std::memcpy(point + 1, bytes.data() + 1, 32);
    secp256k1_pubkey pk;
    if (!secp256k1_ec_pubkey_parse(backend().ctx, &pk, point, sizeof point))
        return fail<Commitment>(CryptoErrorKind::InvalidCommitment);
    return CurveAccess::make_commitment(bytes.data());
}

Result<Commitment> commitment_from_hex(std::string_view text) {
    return from_hex_with<Commitment>(text, CryptoItem::Commitment, [](ByteView b, std::size_t n) -> Result<Commitment> {
        if (n != kCommitmentLen)
            return std::unexpected(CryptoError::wrong_length(CryptoItem::Commitment, kCommitmentLen, n));
        return commitment_from_bytes(b);
    });
}

// Tests the form alone: hex digits, length, mark, and an x below the field size. Whether that x
// belongs to a point of the curve is not tested, unlike in commitment_from_hex, which pays for a
// square root to find out.
Result<Commitment> commitment_from_hex_unverified(std::string_view text) {
    std::array<std::uint8_t, kCommitmentLen> b{};
    if (text.size() != 2 * kCommitmentLen) {
        // Text of the wrong size is decoded only to pick the error. 64 good digits report a wrong
        // length of 32 bytes; 64 characters with a 'g' among them, or 65 digits, report invalid
        // hex.
        if (text.size() % 2 != 0 || !from_hex(text))
            return std::unexpected(CryptoError::invalid_hex(CryptoItem::Commitment));
        return std::unexpected(CryptoError::wrong_length(CryptoItem::Commitment, kCommitmentLen, text.size() / 2));
    }
    if (!from_hex_into(text, b)) return std::unexpected(CryptoError::invalid_hex(CryptoItem::Commitment));
    // The field's size p = 2^256 - 2^32 - 977, big-endian.
    static constexpr std::uint8_t kFieldSize[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFC, 0x2F};
    // Both numbers are big-endian and 32 bytes long, so memcmp orders them as numbers. An x equal
    // to p is refused too, as field elements end at p - 1.
    if ((b[0] & 0xFE) != 8 || std::memcmp(b.data() + 1, kFieldSize, 32) >= 0)
        return fail<Commitment>(CryptoErrorKind::InvalidCommitment);
    return CurveAccess::make_commitment(b.data());
}

// Reads the commitment as the plain curve point it is. When the committed value is 0 that point is
// blind×G, so it is the public key of the blinding factor; verify_kernel_signature depends on
// this.
Result<PublicKey> commitment_to_public_key(const Commitment& c) {
    auto pc = load_commitment(c);
    if (!pc) return fail<PublicKey>(CryptoErrorKind::InvalidCommitment);
    secp256k1_pubkey pk;
    if (!secp256k1_pedersen_commitment_to_pubkey(backend().ctx, &pk, &*pc))
        return fail<PublicKey>(CryptoErrorKind::InvalidCommitment);
    return save_pubkey(pk);
}

// Computes blind×G + value×H. The library takes the generator of the value before the generator of
// the blinding factor; swapping the two would still compile but give commitments that match
// nothing else.
Result<Commitment> commit(std::uint64_t value, const SecretKey& blind) {
    secp256k1_pedersen_commitment pc;
    if (!secp256k1_pedersen_commit(backend().ctx, &pc, blind.data(), value, &secp256k1_generator_const_h,
                                   &secp256k1_generator_const_g))
        return fail<Commitment>(CryptoErrorKind::Backend);
    return save_commitment(pc);
}

// Computes value×H with no blinding, so anyone who knows the value can rebuild it. The zero factor
// is a raw array because SecretKey::from_bytes refuses zero. For value 0 the result is the point
// at infinity, which no commitment can encode.
Result<Commitment> commit_value(std::uint64_t value) {
    const std::uint8_t zero[32] = {};
    secp256k1_pedersen_commitment pc;
    if (!secp256k1_pedersen_commit(backend().ctx, &pc, zero, value, &secp256k1_generator_const_h,
                                   &secp256k1_generator_const_g))
        return fail<Commitment>(CryptoErrorKind::Backend);
    return save_commitment(pc);
}

// The value goes into the hash as well as the key, so one blind gives a different factor for each
// value. The result is used with commit() and the same value.
Result<SecretKey> blind_switch(std::uint64_t value, const SecretKey& blind) {
    const secp256k1_pubkey& j = generator_j();
    SecretBytes<32> out;
    if (!secp256k1_blind_switch(backend().ctx, out.data(), blind.data(), value, &secp256k1_generator_const_h,
                                &secp256k1_generator_const_g, &j))
        return fail<SecretKey>(CryptoErrorKind::Backend);
    return SecretKey::from_bytes(out.view());
}

// The switch blinding factor is blind + h with h = SHA-256(blind×G + value×H
// || blind×J). Its commitment is therefore (blind×G + value×H) + h×G: the
// first commitment, which the hash needs anyway, plus one multiple of G,
// compared with the given commitment as curve points. Recognition asks this
// of every output it reads back, so it runs in the library's group form
// with tables of G, H and J (curve_fast.c).
Result<bool> switch_commitment_matches(std::uint64_t value, const SecretKey& blind, const Commitment& commitment) {
    // The C routine gets the raw bytes and not a loaded commitment, so the mark is tested here as
    // load_commitment would do it.
    if ((commitment.bytes()[0] & 0xFE) != 8) return fail<bool>(CryptoErrorKind::InvalidCommitment);
    fast_tables();
    const int same = korvo_switch_commit_matches(blind.data(), value, commitment.bytes().data());
    // A hash that is no key (2^-128) fails as building the factor does.
    if (same < 0) return fail<bool>(CryptoErrorKind::Backend);
    // A commitment that does not match is a successful Result holding false. Callers have to look
    // at the bool as well as at whether the Result holds a value.
    return same == 1;
}

Result<SecretKey> blind_sum(std::span<const SecretKey> positive, std::span<const SecretKey> negative) {
    const std::size_t n = positive.size() + negative.size();
    if (n == 0) return std::unexpected(CryptoError::empty_batch(CryptoItem::SecretKey));
    if (n > kMaxBlindSumKeys)
        return std::unexpected(CryptoError::batch_too_large(CryptoItem::SecretKey, kMaxBlindSumKeys, n));
    std::vector<const unsigned char*> ptrs;
    ptrs.reserve(n);
    // The order matters: the library gets one list and the count of positive keys. With two
    // positive keys and one negative the list is p0, p1, n0, the first two are added and the third
    // is subtracted.
    for (const auto& k : positive) ptrs.push_back(k.data());
    for (const auto& k : negative) ptrs.push_back(k.data());
    SecretBytes<32> out;
    if (!secp256k1_pedersen_blind_sum(backend().ctx, out.data(), ptrs.data(), n, positive.size()))
        return fail<SecretKey>(CryptoErrorKind::SumIsZero);
    static constexpr std::uint8_t kZero[32] = {};
    // Keys that occur on both sides cancel, and the sum may come out as zero. Caught here it is
    // reported as SumIsZero; from_bytes would refuse the same bytes as an invalid secret key.
    if (equal_ct(out.view(), kZero)) return fail<SecretKey>(CryptoErrorKind::SumIsZero);
    return SecretKey::from_bytes(out.view());
}

// Adds and subtracts curve points, which adds and subtracts the hidden values and blinding factors
// with them. commit(5, a) + commit(3, b) - commit(8, a + b) leaves the point at infinity and so
// ends in SumIsZero: a sum that balances completely is an error here and not a commitment.
Result<Commitment> commit_sum(std::span<const Commitment> positive, std::span<const Commitment> negative) {
    std::vector<secp256k1_pedersen_commitment> pos, neg;
    pos.reserve(positive.size());
    neg.reserve(negative.size());
    for (const auto& c : positive) {
        auto pc = load_commitment(c);
        if (!pc) return fail<Commitment>(CryptoErrorKind::InvalidCommitment);
        pos.push_back(*pc);
    }
    for (const auto& c : negative) {
        auto pc = load_commitment(c);
        if (!pc) return fail<Commitment>(CryptoErrorKind::InvalidCommitment);
        neg.push_back(*pc);
    }
    // The pointers refer into pos and neg, so neither vector may be added to after this.
    std::vector<const secp256k1_pedersen_commitment*> pp, np;
    for (auto& c : pos) pp.push_back(&c);
    for (auto& c : neg) np.push_back(&c);
    secp256k1_pedersen_commitment out;
    // The library wants non-null arrays even when a side is empty.
    const secp256k1_pedersen_commitment* const dummy = nullptr;
    if (!secp256k1_pedersen_commit_sum(backend().ctx, &out, pp.empty() ? &dummy : pp.data(), pp.size(),
                                       np.empty() ? &dummy : np.data(), np.size()))
        return fail<Commitment>(CryptoErrorKind::SumIsZero);
    return save_commitment(out);
}

// --- range proofs -----------------------------------------------------------
Result<RangeProof> range_proof_from_bytes(ByteView bytes) {
    // Only the length is tested. A proof of another size than kBulletProofLen can be held and
    // passed on, but verifying, rewinding and reading all refuse it.
    if (bytes.empty() || bytes.size() > kRangeProofMax)
        return std::unexpected(
            CryptoError::length_out_of_range(CryptoItem::RangeProof, 1, kRangeProofMax, bytes.size()));
    return CurveAccess::make_proof(bytes.data(), bytes.size());
}

// Decoded straight into the proof's buffer: a proof is no secret, and the
// listings of a scan carry a thousand of them per answer.
Result<RangeProof> range_proof_from_hex(std::string_view text) {
    const std::size_t n = text.size() / 2;
    if (text.size() % 2 != 0 || n == 0 || n > kRangeProofMax) {
        // Not hex is told before a wrong length, as for every other item.
        if (text.size() % 2 != 0 || !from_hex(text))
            return std::unexpected(CryptoError::invalid_hex(CryptoItem::RangeProof));
        return std::unexpected(CryptoError::length_out_of_range(CryptoItem::RangeProof, 1, kRangeProofMax, n));
    }
    // Built inside the Result so that the digits are decoded into the object that is returned,
    // without copying the large proof buffer on the way.
    Result<RangeProof> out{std::in_place};
    if (!CurveAccess::proof_from_hex(text, *out))
        return std::unexpected(CryptoError::invalid_hex(CryptoItem::RangeProof));
    return out;
}

ByteView range_proof_bytes(const RangeProof& proof) noexcept { return proof.bytes(); }

// The library's single-party prover derives every proof scalar from the
// rewind nonce. To keep the proof's own blinding scalars under the private
// nonce, the proof is made in the library's three multi-party steps with this
// wallet as the only party: public T1/T2, then tau_x, then the proof.
Result<RangeProof> create_range_proof(std::uint64_t value, const SecretKey& blind, const SecretKey& rewind_nonce,
                                      const SecretKey& private_nonce, const ProofMessage& message) {
    const auto& be = backend();
    auto com = commit(value, blind);
    if (!com) return fail<RangeProof>(CryptoErrorKind::RangeProofCreationFailed);
    auto pc = load_commitment(*com);
    if (!pc) return fail<RangeProof>(CryptoErrorKind::RangeProofCreationFailed);
    const secp256k1_pedersen_commitment* commits[1] = {&*pc};
    const unsigned char* blinds[1] = {blind.data()};
    std::uint8_t msg[kLibraryMessageLen];
    std::memcpy(msg, message.data(), kLibraryMessageLen);
    secp256k1_pubkey t_one, t_two;
    SecretBytes<32> tau_x;
    // The room beyond kRangeProofMax lets an overlong proof show up in plen, where the test below
    // refuses it before make_proof copies it into a RangeProof.
    std::uint8_t buf[kRangeProofMax + 64];
    std::size_t plen = sizeof buf;
    detail::Scratch scratch(kSingleScratchSize);
    // The pointers left null select the step: with none given the library writes t_one and t_two,
    // with taux alone it writes tau_x, and with proof and len it writes the proof. Both points are
    // captured by reference, so the later steps read what the first one wrote.
    auto step = [&](unsigned char* proof, std::size_t* len, unsigned char* taux) {
        return secp256k1_bulletproof_rangeproof_prove(
            be.ctx, scratch.get(), be.gens, proof, len, taux, &t_one, &t_two, &value, nullptr, blinds, commits, 1,
            &secp256k1_generator_const_h, kBits, rewind_nonce.data(), private_nonce.data(), nullptr, 0, msg);
    };
    // The steps build on each other and must run in this order with the same nonces; the && stops
    // at the first one that fails.
    const bool ok =
        step(nullptr, nullptr, nullptr) && step(nullptr, nullptr, tau_x.data()) && step(buf, &plen, tau_x.data());
    wipe(msg, sizeof msg);
    if (!ok) return fail<RangeProof>(CryptoErrorKind::RangeProofCreationFailed);
    if (plen == 0)
        return std::unexpected(CryptoError::length_out_of_range(CryptoItem::RangeProof, 1, kRangeProofMax, 0));
    if (plen > kRangeProofMax) return fail<RangeProof>(CryptoErrorKind::RangeProofCreationFailed);
    auto proof = CurveAccess::make_proof(buf, plen);
    // The new proof is verified against its own commitment before it is handed out, so a faulty
    // one becomes a creation error here and not a refused transaction later.
    if (!verify_range_proof(*com, proof)) return fail<RangeProof>(CryptoErrorKind::RangeProofCreationFailed);
    return proof;
}

Result<void> verify_range_proof(const Commitment& commitment, const RangeProof& proof) {
    if (proof.size() != kBulletProofLen) return fail<void>(CryptoErrorKind::InvalidRangeProof);
    // A commitment that cannot be loaded is also reported as InvalidRangeProof, so a caller cannot
    // tell from the error which of the two was at fault.
    auto pc = load_commitment(commitment);
    if (!pc) return fail<void>(CryptoErrorKind::InvalidRangeProof);
    const auto& be = backend();
    detail::Scratch scratch(kSingleScratchSize);
    if (!secp256k1_bulletproof_rangeproof_verify(be.ctx, scratch.get(), be.gens, proof.bytes().data(), proof.size(),
                                                 nullptr, &*pc, 1, kBits, &secp256k1_generator_const_h, nullptr, 0))
        return fail<void>(CryptoErrorKind::InvalidRangeProof);
    return {};
}

Result<void> verify_range_proofs(std::span<const std::pair<Commitment, RangeProof>> batch) {
    if (batch.empty()) return std::unexpected(CryptoError::empty_batch(CryptoItem::RangeProof));
    if (batch.size() > kMaxProofBatch)
        return std::unexpected(CryptoError::batch_too_large(CryptoItem::RangeProof, kMaxProofBatch, batch.size()));
    // The library takes one length for the whole batch, so a proof of another size has to be
    // refused before the call or it would be read with the wrong length.
    for (const auto& [c, p] : batch)
        if (p.size() != kBulletProofLen) return fail<void>(CryptoErrorKind::InvalidRangeProof);
    std::vector<secp256k1_pedersen_commitment> commits;
    commits.reserve(batch.size());
    for (const auto& [c, p] : batch) {
        auto pc = load_commitment(c);
        if (!pc) return fail<void>(CryptoErrorKind::InvalidRangeProof);
        commits.push_back(*pc);
    }
    std::vector<const unsigned char*> proofs;
    std::vector<const secp256k1_pedersen_commitment*> cptrs;
    proofs.reserve(batch.size());
    cptrs.reserve(batch.size());
    // Runs after commits is full, since cptrs points into it. Position i has to mean the same pair
    // in both lists, because the library matches proofs and commitments by index.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        proofs.push_back(batch[i].second.bytes().data());
        cptrs.push_back(&commits[i]);
    }
    // One value generator per proof.
    std::vector<secp256k1_generator> value_gens(batch.size(), secp256k1_generator_const_h);
    const auto& be = backend();
    detail::Scratch scratch(kScratchSize);
    // One answer for the whole batch: a single bad proof fails all of them without telling which
    // it was. To find it, each pair has to go through verify_range_proof.
    if (!secp256k1_bulletproof_rangeproof_verify_multi(be.ctx, scratch.get(), be.gens, proofs.data(), proofs.size(),
                                                       kBulletProofLen, nullptr, cptrs.data(), 1, kBits,
                                                       value_gens.data(), nullptr, nullptr))
        return fail<void>(CryptoErrorKind::InvalidRangeProof);
    return {};
}

// The library's rewind reads the amount and message with the rewind nonce,
// then also rebuilds the blinding factor from that nonce and compares it with
// the commitment. Proofs made with a separate private nonce never pass that
// last comparison, so success is judged by whether the amount and message
// were read (which needs the right nonce: 64 bits of the recovered scalar
// must be zero); callers confirm ownership by recomputing the commitment.
Result<RewoundProof> rewind_range_proof(const RangeProof& proof, const Commitment& commitment, const SecretKey& nonce) {
    if (proof.size() != kBulletProofLen) return fail<RewoundProof>(CryptoErrorKind::RangeProofRewindFailed);
    auto pc = load_commitment(commitment);
    if (!pc) return fail<RewoundProof>(CryptoErrorKind::RangeProofRewindFailed);
    const auto& be = backend();
    constexpr std::uint64_t kValueMark = 0x5a5a5a5a5a5a5a5aULL;
    constexpr std::uint8_t kMessageMark = 0xa5;
    // Value and message start out with marks, which later show whether the library wrote anything,
    // as its return value alone does not tell a wrong nonce from a failed final comparison.
    std::uint64_t value = kValueMark;
    std::uint8_t msg[kLibraryMessageLen];
    std::memset(msg, kMessageMark, sizeof msg);
    SecretBytes<32> blind;
    const int full = secp256k1_bulletproof_rangeproof_rewind(
        be.ctx, be.gens, &value, blind.data(), proof.bytes().data(), proof.size(), 0, &*pc,
        &secp256k1_generator_const_h, nonce.data(), nullptr, 0, msg);
    if (!full) {
        // Both marks must be intact for this to count as a failure. An amount that happens to
        // equal kValueMark is still accepted, unless all 16 message bytes are 0xa5 as well.
        const bool untouched =
            value == kValueMark && std::all_of(msg, msg + sizeof msg, [](std::uint8_t b) { return b == kMessageMark; });
        if (untouched) return fail<RewoundProof>(CryptoErrorKind::RangeProofRewindFailed);
    }
    RewoundProof out;
    out.value = value;
    out.message.fill(0);
    // Copies 16 bytes; the fill before it is what makes the last four of the 20 read as zero.
    std::memcpy(out.message.data(), msg, kLibraryMessageLen);
    return out;
}

// The library's rewind ends by rebuilding the blinding factor from the rewind
// nonce and comparing its commitment, which a proof made with a separate
// private nonce never passes; reading the amount and message is all a
// rewind tells this wallet, and stopping there saves a commitment.
Result<RewoundProof> read_range_proof(const RangeProof& proof, const Commitment& commitment, const SecretKey& nonce) {
    if (proof.size() != kBulletProofLen) return fail<RewoundProof>(CryptoErrorKind::RangeProofRewindFailed);
    fast_tables();
    RewoundProof out;
    std::uint8_t msg[kLibraryMessageLen];
    const int read = korvo_bulletproof_read(&out.value, msg, proof.bytes().data(), proof.size(),
                                            commitment.bytes().data(), nonce.data());
    // Negative means that the routine itself failed, zero that the nonce does not open this proof.
    // When scanning outputs the second is the ordinary answer for one that belongs to somebody
    // else.
    if (read < 0) return fail<RewoundProof>(CryptoErrorKind::Backend);
    if (read == 0) return fail<RewoundProof>(CryptoErrorKind::RangeProofRewindFailed);
    out.message.fill(0);
    std::memcpy(out.message.data(), msg, kLibraryMessageLen);
    wipe(msg, sizeof msg);
    return out;
}

// --- signatures -------------------------------------------------------------
std::array<std::uint8_t, kSignatureLen> signature_to_compact(const Signature& sig) noexcept { return sig.bytes(); }

Result<Signature> signature_from_compact(ByteView bytes) {
    if (bytes.size() != kSignatureLen)
        return std::unexpected(CryptoError::wrong_length(CryptoItem::Signature, kSignatureLen, bytes.size()));
    secp256k1_ecdsa_signature s;
    // The parse is only a test that each 32-byte half is below the group order; s is not used
    // further, and the signature keeps the bytes as they were given.
    if (!secp256k1_ecdsa_signature_parse_compact(backend().ctx, &s, bytes.data()))
        return fail<Signature>(CryptoErrorKind::InvalidSignature);
    return CurveAccess::make_signature(bytes.data());
}

Result<Signature> signature_from_hex(std::string_view text) {
    return from_hex_with<Signature>(text, CryptoItem::Signature, [](ByteView b, std::size_t n) -> Result<Signature> {
        if (n != kSignatureLen)
            return std::unexpected(CryptoError::wrong_length(CryptoItem::Signature, kSignatureLen, n));
        return signature_from_compact(b);
    });
}

namespace {
// Each signer computes s = k + e×x, where e hashes the nonce sum, the key and the message. Partial
// signatures add up only if every signer used the same e, so all of them must pass the same
// nonce_sum and key_for_e. A secret nonce must serve one signature only: two signatures with the
// same k and different e reveal the secret key.
Result<Signature> sign_impl(const Message32& msg, const SecretKey& secret, const SecretKey& secret_nonce,
                            const PublicKey& nonce_sum, const PublicKey& key_for_e) {
    auto rn = load_pubkey(nonce_sum);
    if (!rn) return fail<Signature>(CryptoErrorKind::InvalidPublicKey);
    auto pk = load_pubkey(key_for_e);
    if (!pk) return fail<Signature>(CryptoErrorKind::InvalidPublicKey);
    std::array<std::uint8_t, 32> seed{};
    OsRandom().fill(seed);
    std::uint8_t sig[kSignatureLen];
    // The nonce sum is passed twice, once for the hash e and once as the total nonce of the
    // signature.
    int ok = secp256k1_aggsig_sign_single(backend().ctx, sig, msg.data(), secret.data(), secret_nonce.data(), nullptr,
                                          &*rn, &*rn, &*pk, seed.data());
    wipe(seed.data(), seed.size());
    if (!ok) return fail<Signature>(CryptoErrorKind::Backend);
    return CurveAccess::make_signature(sig);
}

// Shared by partial and complete signatures. key is the one the equation is checked with, while
// key_total goes into the hash e. A partial signature also needs the public nonces it was made
// with, whereas a complete one carries what is needed and passes null.
Result<void> verify_impl(const Signature& sig, const Message32& msg, const PublicKey* nonce, const PublicKey& key,
                         const PublicKey& key_total, bool partial) {
    std::optional<secp256k1_pubkey> rn;
    if (nonce != nullptr) {
        rn = load_pubkey(*nonce);
        if (!rn) return fail<void>(CryptoErrorKind::InvalidPublicKey);
    }
    auto pk = load_pubkey(key);
    auto pt = load_pubkey(key_total);
    if (!pk || !pt) return fail<void>(CryptoErrorKind::InvalidPublicKey);
    secp256k1_ecdsa_signature parsed;
    // Tests the range of both halves, so that malformed bytes give InvalidSignature and a
    // well-formed signature that does not fit gives SignatureMismatch. The check below reads the
    // raw bytes, not parsed.
    if (!secp256k1_ecdsa_signature_parse_compact(backend().ctx, &parsed, sig.bytes().data()))
        return fail<void>(CryptoErrorKind::InvalidSignature);
    if (!secp256k1_aggsig_verify_single(backend().ctx, sig.bytes().data(), msg.data(), rn ? &*rn : nullptr, &*pk, &*pt,
                                        nullptr, partial ? 1 : 0))
        return fail<void>(CryptoErrorKind::SignatureMismatch);
    return {};
}
}  // namespace

// For a lone signer: the key in the hash is the signer's own public key, so the result passes
// verify_signature with that key when public_nonce_sum belongs to secret_nonce.
Result<Signature> sign_single(const Message32& msg, const SecretKey& secret, const SecretKey& secret_nonce,
                              const PublicKey& public_nonce_sum) {
    auto pub = public_key_of(secret);
    if (!pub) return std::unexpected(pub.error());
    return sign_impl(msg, secret, secret_nonce, public_nonce_sum, *pub);
}

// The key in the hash is the sum over all signers, while the secret is this signer's share. The
// result passes verify_partial, and becomes a full signature only through add_signatures.
Result<Signature> sign_partial(const Message32& msg, const SecretKey& secret, const SecretKey& secret_nonce,
                               const PublicKey& public_nonce_sum, const PublicKey& public_key_sum) {
    return sign_impl(msg, secret, secret_nonce, public_nonce_sum, public_key_sum);
}

// Adds the partial signatures without checking them. A wrong one still gives 64 bytes of
// signature, and the mistake shows only in verify_signature on the sum or in verify_partial on
// each part.
Result<Signature> add_signatures(std::span<const Signature> partials, const PublicKey& public_nonce_sum) {
    if (partials.empty()) return std::unexpected(CryptoError::empty_batch(CryptoItem::Signature));
    if (partials.size() > kMaxSignatureSum)
        return std::unexpected(CryptoError::batch_too_large(CryptoItem::Signature, kMaxSignatureSum, partials.size()));
    auto rn = load_pubkey(public_nonce_sum);
    if (!rn) return fail<Signature>(CryptoErrorKind::InvalidPublicKey);
    std::vector<const unsigned char*> ptrs;
    ptrs.reserve(partials.size());
    for (const auto& s : partials) ptrs.push_back(s.bytes().data());
    std::uint8_t out[kSignatureLen];
    if (!secp256k1_aggsig_add_signatures_single(backend().ctx, out, ptrs.data(), ptrs.size(), &*rn))
        return fail<Signature>(CryptoErrorKind::Backend);
    return CurveAccess::make_signature(out);
}

Result<void> verify_partial(const Signature& sig, const Message32& msg, const PublicKey& public_nonce,
                            const PublicKey& public_key, const PublicKey& public_key_sum) {
    return verify_impl(sig, msg, &public_nonce, public_key, public_key_sum, true);
}

// With a complete signature the key that is checked and the key in the hash are the same, so
// public_key fills both places. For one made by several signers it has to be the sum of their
// keys.
Result<void> verify_signature(const Signature& sig, const Message32& msg, const PublicKey& public_key) {
    return verify_impl(sig, msg, nullptr, public_key, public_key, false);
}

// A valid signature shows that the signer knows the excess as a multiple of G alone. If the excess
// also held some value×H, nobody could know such a key, so this check also shows that the kernel
// hides no value.
Result<void> verify_kernel_signature(const Signature& sig, const Message32& msg, const Commitment& excess) {
    auto pk = commitment_to_public_key(excess);
    if (!pk) return fail<void>(CryptoErrorKind::InvalidCommitment);
    return verify_signature(sig, msg, *pk);
}

// --- ECDSA ------------------------------------------------------------------
Result<EcdsaSignature> ecdsa_sign(const Message32& msg, const SecretKey& secret) {
    secp256k1_ecdsa_signature s;
    // With no nonce function given the library derives the nonce from key and message as in RFC
    // 6979, so signing the same message with the same key gives the same signature again.
    if (!secp256k1_ecdsa_sign(backend().ctx, &s, msg.data(), secret.data(), nullptr, nullptr))
        return fail<EcdsaSignature>(CryptoErrorKind::Backend);
    std::uint8_t der[kEcdsaDerMax];
    std::size_t len = sizeof der;
    if (!secp256k1_ecdsa_signature_serialize_der(backend().ctx, der, &len, &s))
        return fail<EcdsaSignature>(CryptoErrorKind::Backend);
    // DER has no fixed length, as each integer drops its leading zeros; len now holds the bytes
    // written and only those are kept.
    return CurveAccess::make_ecdsa(Bytes(der, der + len));
}

Result<void> ecdsa_verify(const EcdsaSignature& sig, const Message32& msg, const PublicKey& key) {
    static constexpr std::uint8_t kZero[32] = {};
    // For a message of all zeros, numbers r and s that satisfy the equation can be computed from
    // the public key alone, so a match would say nothing about who signed.
    if (std::equal(msg.begin(), msg.end(), kZero)) return fail<void>(CryptoErrorKind::SignatureMismatch);
    secp256k1_ecdsa_signature s;
    if (!secp256k1_ecdsa_signature_parse_der(backend().ctx, &s, sig.der().data(), sig.der().size()))
        return fail<void>(CryptoErrorKind::SignatureMismatch);
    // The library's verify accepts only the lower of the two possible s values. A signature from
    // elsewhere may hold the higher one, and this replaces it: s = n - 5, with n the group order,
    // becomes 5. Only the local copy changes.
    secp256k1_ecdsa_signature_normalize(backend().ctx, &s, &s);
    auto pk = load_pubkey(key);
    if (!pk) return fail<void>(CryptoErrorKind::SignatureMismatch);
    if (!secp256k1_ecdsa_verify(backend().ctx, &s, msg.data(), &*pk))
        return fail<void>(CryptoErrorKind::SignatureMismatch);
    return {};
}

Result<EcdsaSignature> ecdsa_signature_from_der(ByteView bytes) {
    if (bytes.size() < kEcdsaDerMin || bytes.size() > kEcdsaDerMax)
        return std::unexpected(
            CryptoError::length_out_of_range(CryptoItem::EcdsaSignature, kEcdsaDerMin, kEcdsaDerMax, bytes.size()));
    secp256k1_ecdsa_signature s;
    if (!secp256k1_ecdsa_signature_parse_der(backend().ctx, &s, bytes.data(), bytes.size()))
        return fail<EcdsaSignature>(CryptoErrorKind::InvalidSignature);
    // Keeps the DER bytes exactly as received, a high s included; ecdsa_verify normalises its own
    // copy when it needs to.
    return CurveAccess::make_ecdsa(Bytes(bytes.begin(), bytes.end()));
}

}  // namespace korvo::crypto
