/*
 * Turns loosely typed JSON leaves into checked slate values: integers, ids, keys, signatures,
 * proofs and addresses. A reader first settles the leaf's JSON kind, then its length and digits,
 * and hands decoded bytes to the crypto layer or to the point check here when they must be more
 * than raw bytes. It stops at the first misfit and returns it with the field's path, so which
 * error a bad leaf gets depends on the order of the checks. The hex readers and the slate id
 * parser share one digit decoder, hex_val.
 */
#include "values.hpp"
#include <algorithm>

#include <openssl/bn.h>
#include <openssl/err.h>

#include <memory>

#include "korvo/transport/fields.hpp"

namespace korvo::transport {
namespace {

using K = WireValue::Kind;
using P = FieldProblem::Kind;

std::unexpected<FieldFailure> problem(std::string_view path, P kind) {
    return std::unexpected(FieldFailure{path, FieldProblem::of(kind)});
}

std::unexpected<FieldFailure> hex_problem(std::string_view path, HexError e) {
    FieldProblem p = FieldProblem::of(P::Hex);
    p.hex = e;
    return std::unexpected(FieldFailure{path, std::move(p)});
}

std::unexpected<FieldFailure> crypto_problem(std::string_view path, crypto::CryptoError e) {
    FieldProblem p = FieldProblem::of(P::Crypto);
    p.crypto = e;
    return std::unexpected(FieldFailure{path, std::move(p)});
}

// Takes both letter cases and answers -1 for any other character. Callers test for a negative
// result before they shift and combine the digits.
int hex_val(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs room for text.size() / 2 bytes at out and an even length. A last odd digit is passed over
// without an error ("abc" gives the one byte 0xab), so callers check the length first. After a bad
// digit, out keeps the bytes already written.
bool decode_hex_into(std::string_view text, std::uint8_t* out) noexcept {
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex_val(text[i]), lo = hex_val(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i / 2] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    return true;
}

// --- Ed25519 point checks on OpenSSL big numbers ------------------------------

struct BnCtxFree {
    void operator()(BN_CTX* c) const noexcept { BN_CTX_free(c); }
};
struct BnFree {
    void operator()(BIGNUM* b) const noexcept { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
Bn bn() { return Bn(BN_new()); }

// Arithmetic modulo p on the Ed25519 curve. The pointers are borrowed: the caller owns the numbers
// and must keep them alive while this object is in use.
struct Edwards {
    BN_CTX* ctx;
    BIGNUM* p;
    BIGNUM* d;
    // r = a*b mod p etc.
    void mul(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) { BN_mod_mul(r, a, b, p, ctx); }
    void add(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) { BN_mod_add(r, a, b, p, ctx); }
    void sub(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) { BN_mod_sub(r, a, b, p, ctx); }
    // False when a has no inverse, as for 0; this is how a zero denominator shows up in the
    // callers.
    bool inv(BIGNUM* r, const BIGNUM* a) { return BN_mod_inverse(r, a, p, ctx) != nullptr; }
    /// (x, y) <- 2 (x, y) on -x^2 + y^2 = 1 + d x^2 y^2.
    bool dbl(BIGNUM* x, BIGNUM* y) {
        // Computes x' = 2xy / (1 + d x^2 y^2) and y' = (y^2 + x^2) / (1 - d x^2 y^2), dividing by
        // multiplying with an inverse. The results grow in nx and ny and are copied last, so a
        // false return leaves the point as it was.
        auto xx = bn(), yy = bn(), xy = bn(), t = bn(), den = bn(), one = bn(), nx = bn(), ny = bn();
        BN_one(one.get());
        mul(xx.get(), x, x);
        mul(yy.get(), y, y);
        mul(xy.get(), x, y);
        mul(t.get(), xx.get(), yy.get());
        mul(t.get(), t.get(), d);  // d x^2 y^2
        add(den.get(), one.get(), t.get());
        if (!inv(den.get(), den.get())) return false;
        add(nx.get(), xy.get(), xy.get());
        mul(nx.get(), nx.get(), den.get());
        sub(den.get(), one.get(), t.get());
        if (!inv(den.get(), den.get())) return false;
        add(ny.get(), yy.get(), xx.get());
        mul(ny.get(), ny.get(), den.get());
        BN_copy(x, nx.get());
        BN_copy(y, ny.get());
        return true;
    }
};

}  // namespace

// Accepts 32 bytes that encode a curve point whose order does not divide 8, and returns those same
// bytes. It recovers x from y and the sign bit, then looks at 8 times the point.
std::expected<ProofAddress, ProofAddressError> parse_proof_address(const ProofAddress& bytes) {
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
    auto p = bn(), d = bn(), y = bn(), t = bn(), u = bn(), v = bn(), x = bn(), one = bn();
    if (!ctx || !p || !d || !y || !t || !u || !v || !x || !one) return std::unexpected(ProofAddressError::NotAPoint);
    BN_one(one.get());
    // p = 2^255 - 19
    BN_set_bit(p.get(), 255);
    BN_sub_word(p.get(), 19);
    // d = -121665 / 121666 mod p
    BN_set_word(t.get(), 121666);
    BN_mod_inverse(t.get(), t.get(), p.get(), ctx.get());
    BN_set_word(d.get(), 121665);
    BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get());
    // p - d is the negation, which keeps the constant in the range 0 to p - 1.
    BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get());
    Edwards ed{ctx.get(), p.get(), d.get()};

    std::array<std::uint8_t, 32> le = bytes;
    // The bytes are little-endian: y fills the low 255 bits and the top bit of the last byte gives
    // the parity of x. That bit is cleared before y is read, or it would add 2^255 to y.
    const bool sign = (le[31] & 0x80) != 0;
    le[31] &= 0x7F;
    BN_lebin2bn(le.data(), 32, y.get());
    // Only the reduced y is accepted. Otherwise the 19 values from p to 2^255 - 1 would be second
    // encodings of 0 to 18.
    if (BN_cmp(y.get(), p.get()) >= 0) return std::unexpected(ProofAddressError::NotAPoint);
    // x^2 = (y^2 - 1) / (d y^2 + 1)
    ed.mul(t.get(), y.get(), y.get());
    // t holds y^2 here. The fraction comes from the curve equation rearranged as x^2 (1 + d y^2) =
    // y^2 - 1.
    ed.sub(u.get(), t.get(), one.get());
    ed.mul(v.get(), t.get(), d.get());
    ed.add(v.get(), v.get(), one.get());
    if (!ed.inv(v.get(), v.get())) return std::unexpected(ProofAddressError::NotAPoint);
    ed.mul(t.get(), u.get(), v.get());
    if (BN_is_zero(t.get())) {
        // Zero is its own negative, so a set sign bit selects no point. This branch is reached for
        // y = 1 and y = p - 1.
        if (sign) return std::unexpected(ProofAddressError::NotAPoint);
        BN_zero(x.get());
    } else {
        // A t that is no square is an ordinary outcome for bad input, yet BN_mod_sqrt queues an
        // OpenSSL error for it. The mark drops that entry, so later code that reads the error
        // queue does not meet it.
        ERR_set_mark();
        BIGNUM* r = BN_mod_sqrt(x.get(), t.get(), p.get(), ctx.get());
        ERR_pop_to_mark();
        if (r == nullptr) return std::unexpected(ProofAddressError::NotAPoint);
        // BN_mod_sqrt does not always verify; check the root.
        ed.mul(u.get(), x.get(), x.get());
        if (BN_cmp(u.get(), t.get()) != 0) return std::unexpected(ProofAddressError::NotAPoint);
        // The two roots are x and p - x. As p is odd, exactly one of them is odd, so the
        // subtraction gives the root whose parity matches the sign bit.
        if (BN_is_odd(x.get()) != static_cast<int>(sign)) BN_sub(x.get(), p.get(), x.get());
    }
    // Three doublings give 8 times the point. For y = 0, x^2 is -1 and the point runs (x, 0), (0,
    // p - 1), (0, 1), (0, 1).
    for (int i = 0; i < 3; ++i)
        if (!ed.dbl(x.get(), y.get())) return std::unexpected(ProofAddressError::NotAPoint);
    // (0, 1) is the neutral element, so arriving there means the order is 1, 2, 4 or 8.
    if (BN_is_zero(x.get()) && BN_is_one(y.get())) return std::unexpected(ProofAddressError::SmallOrder);
    return bytes;
}

std::optional<SlateId> parse_slate_id(std::string_view text) noexcept {
    if (text.size() != 36) return std::nullopt;
    SlateId id{};
    std::size_t o = 0;
    for (std::size_t i = 0; i < 36;) {
        // The groups between hyphens have 8, 4, 4, 4 and 12 digits, all even, so a pair never
        // straddles a hyphen and i + 1 stays below 36. The 32 digits fill exactly the 16 bytes of
        // the id.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hex_val(text[i]), lo = hex_val(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id[o++] = static_cast<std::uint8_t>((hi << 4) | lo);
        i += 2;
    }
    return id;
}

std::string slate_id_text(const SlateId& id) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Bytes 4, 6, 8 and 10 begin at digits 8, 12, 16 and 20, which gives the 8-4-4-4-12
        // layout. Digits come out in lower case, so an id read in capitals does not keep its
        // spelling.
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(kHex[id[i] >> 4]);
        s.push_back(kHex[id[i] & 0xF]);
    }
    return s;
}

namespace codecs {

// Takes a JSON number or a text of decimal digits, so 1500 and "1500" read the same. Null,
// booleans and compound values are WrongType.
Read<std::uint64_t> read_integer(std::string_view path, const WireValue& v) {
    switch (v.kind) {
        case K::Absent: return problem(path, P::Missing);
        case K::Unsigned: return v.number;
        case K::OtherNumber: return problem(path, P::IntegerOutOfRange);
        case K::Text: {
            // The loop would not run for an empty text and would leave 0 as the result.
            if (v.text.empty()) return problem(path, P::IntegerOutOfRange);
            std::uint64_t n = 0;
            for (char c : v.text) {
                if (c < '0' || c > '9') return problem(path, P::IntegerOutOfRange);
                // "18446744073709551615" still fits; with a final 6 the multiplication gives
                // 18446744073709551610 and the addition overflows. Leading zeros are harmless:
                // "007" is 7.
                if (__builtin_mul_overflow(n, 10, &n) ||
                    __builtin_add_overflow(n, static_cast<std::uint64_t>(c - '0'), &n))
                    return problem(path, P::IntegerOutOfRange);
            }
            return n;
        }
        default: return problem(path, P::WrongType);
    }
}

Read<std::uint16_t> read_version_number(std::string_view path, const WireValue& v) {
    switch (v.kind) {
        case K::Absent: return problem(path, P::Missing);
        case K::Unsigned:
            // The check must precede the cast, which would turn 65538 into 2.
            if (v.number > 65535) return problem(path, P::IntegerOutOfRange);
            return static_cast<std::uint16_t>(v.number);
        case K::OtherNumber: return problem(path, P::IntegerOutOfRange);
        default: return problem(path, P::WrongType);
    }
}

// Unlike read_integer this takes no decimal text: a count written "2" is WrongType.
Read<std::uint64_t> read_declared_count(const WireValue& v) {
    static constexpr std::string_view path = "num_participants";
    switch (v.kind) {
        case K::Absent: return problem(path, P::Missing);
        case K::Unsigned: return v.number;
        case K::OtherNumber: return problem(path, P::IntegerOutOfRange);
        default: return problem(path, P::WrongType);
    }
}

Read<SlateId> read_slate_id(const WireValue& v) {
    static constexpr std::string_view path = "id";
    if (v.kind == K::Absent) return problem(path, P::Missing);
    if (v.kind != K::Text) return problem(path, P::WrongType);
    auto id = parse_slate_id(v.text);
    if (!id) return problem(path, P::SlateId);
    return *id;
}

template <std::size_t N>
Read<std::array<std::uint8_t, N>> read_hex(std::string_view path, const WireValue& v) {
    if (v.kind == K::Absent) return problem(path, P::Missing);
    if (v.kind != K::Text) return problem(path, P::WrongType);
    // The exact length is settled before decoding, so the decoder fills all N bytes and never
    // meets an odd digit. For N = 33 the text must have 66 digits.
    if (v.text.size() != 2 * N)
        return hex_problem(path,
                           HexError{.kind = HexError::Kind::WrongLength, .expected = 2 * N, .actual = v.text.size()});
    std::array<std::uint8_t, N> out{};
    if (!decode_hex_into(v.text, out.data())) return hex_problem(path, HexError{.kind = HexError::Kind::InvalidDigit});
    return out;
}

// The template body lives in this file, so other sources can link only to the sizes instantiated
// here. A new size needs a line here and its extern twin in the header.
template Read<std::array<std::uint8_t, 32>> read_hex<32>(std::string_view, const WireValue&);
template Read<std::array<std::uint8_t, 33>> read_hex<33>(std::string_view, const WireValue&);
template Read<std::array<std::uint8_t, 64>> read_hex<64>(std::string_view, const WireValue&);

Read<BlindingOffset> read_offset(const WireValue& v) {
    auto b = read_hex<32>("tx.offset", v);
    if (!b) return std::unexpected(b.error());
    // Zero is no offset; anything else must be a scalar below the group order.
    if (std::any_of(b->begin(), b->end(), [](std::uint8_t x) { return x != 0; })) {
        // The key is made only to check the range; the caller gets the plain bytes.
        auto k = crypto::SecretKey::from_bytes(*b);
        if (!k) return crypto_problem("tx.offset", k.error());
    }
    return *b;
}

Read<crypto::Commitment> read_commitment(std::string_view path, const WireValue& v) {
    auto b = read_hex<33>(path, v);
    if (!b) return std::unexpected(b.error());
    // Well-formed hex can still be refused here, which is reported as a Crypto problem and not a
    // Hex one.
    auto c = crypto::commitment_from_bytes(*b);
    if (!c) return crypto_problem(path, c.error());
    return *c;
}

Read<crypto::PublicKey> read_public_key(std::string_view path, const WireValue& v) {
    auto b = read_hex<33>(path, v);
    if (!b) return std::unexpected(b.error());
    auto k = crypto::public_key_from_bytes(*b);
    if (!k) return crypto_problem(path, k.error());
    return *k;
}

Read<std::optional<crypto::Signature>> read_signature(std::string_view path, const WireValue& v) {
    // Null is a valid "no signature" and succeeds with an empty optional. An absent member is not:
    // it goes on to read_hex and fails as Missing.
    if (v.kind == K::Null) return std::optional<crypto::Signature>{};
    auto b = read_hex<64>(path, v);
    if (!b) return std::unexpected(b.error());
    auto s = crypto::signature_from_compact(*b);
    if (!s) return crypto_problem(path, s.error());
    return std::optional<crypto::Signature>{*s};
}

Read<crypto::RangeProof> read_range_proof(const WireValue& v) {
    static constexpr std::string_view path = "tx.body.outputs.proof";
    if (v.kind == K::Absent) return problem(path, P::Missing);
    if (v.kind != K::Text) return problem(path, P::WrongType);
    const auto n = v.text.size();
    // Limits are counted in hex digits, two for each byte. The upper one also keeps decoding
    // within the fixed buffer below.
    if (n < 2 || n > 2 * crypto::kRangeProofMax)
        return hex_problem(
            path,
            HexError{
                .kind = HexError::Kind::LengthOutOfRange, .min = 2, .max = 2 * crypto::kRangeProofMax, .actual = n});
    // A text of 3 digits passes the range check, and the decoder would silently drop its last
    // digit.
    if (n % 2 != 0) return hex_problem(path, HexError{.kind = HexError::Kind::OddLength});
    std::array<std::uint8_t, crypto::kRangeProofMax> buf{};
    if (!decode_hex_into(v.text, buf.data())) return hex_problem(path, HexError{.kind = HexError::Kind::InvalidDigit});
    // The view covers only the n / 2 decoded bytes, not the zero padding after them.
    auto p = crypto::range_proof_from_bytes(crypto::ByteView(buf.data(), n / 2));
    if (!p) return crypto_problem(path, p.error());
    return *p;
}

Read<ProofAddress> read_proof_address(std::string_view path, const WireValue& v) {
    auto b = read_hex<32>(path, v);
    if (!b) return std::unexpected(b.error());
    auto a = parse_proof_address(*b);
    if (!a) {
        // Keeps the reason from the point check, so NotAPoint and SmallOrder stay distinguishable
        // to the caller.
        FieldProblem p = FieldProblem::of(P::ProofAddress);
        p.address = a.error();
        return std::unexpected(FieldFailure{path, std::move(p)});
    }
    return *a;
}

Read<OutputFeatures> read_output_features(std::string_view path, const WireValue& v) {
    if (v.kind == K::Absent) return problem(path, P::Missing);
    if (v.kind != K::Text) return problem(path, P::WrongType);
    // Names match exactly, case included: "plain" is an UnsupportedValue, while a leaf that is not
    // text is WrongType.
    if (v.text == "Plain") return OutputFeatures::Plain;
    if (v.text == "Coinbase") return OutputFeatures::Coinbase;
    return problem(path, P::UnsupportedValue);
}

Read<KernelFeatures> read_kernel_features(const WireValue& v) {
    static constexpr std::string_view path = "tx.body.kernels.features";
    if (v.kind == K::Absent) return problem(path, P::Missing);
    if (v.kind != K::Text) return problem(path, P::WrongType);
    if (v.text == "Plain") return KernelFeatures::Plain;
    if (v.text == "HeightLocked") return KernelFeatures::HeightLocked;
    if (v.text == "Coinbase") return KernelFeatures::Coinbase;
    return problem(path, P::UnsupportedValue);
}

}  // namespace codecs
}  // namespace korvo::transport
