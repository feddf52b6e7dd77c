/* Output recognition in the curve library's internal forms.
 *
 * Recognising an output of the wallet takes two steps: reading the amount
 * and message its range proof carries for the wallet's rewind nonce, then
 * checking that the commitment is the switch commitment of that amount and
 * the key of the message's path. The library's own calls for both pass
 * every point through its serialised form, multiply by the fixed generators
 * G, H and J with its general constant-time multiplication, and end a
 * rewind with a comparison of the blinding it rebuilt from the rewind
 * nonce alone, which a proof made with a private nonce never passes. Here
 * the points stay in the library's group form, G, H and J are multiplied
 * with constant-time tables of their multiples (the library's own method
 * for G), and the rewind stops once the amount and message are read; it
 * takes the commitment's part of the proof's transcript from its bytes, with
 * no square root, which makes refusing another wallet's output cheap.
 *
 * This file is compiled with the library's own configuration and includes
 * only its internal headers of static functions, so it adds no second copy
 * of any of its public functions.
 */
#include <stdint.h>
#include <string.h>

#include "include/secp256k1.h"
#include "include/secp256k1_generator.h"

/* The one object of the group code with external linkage gets a name of
 * this file's own, so it does not clash with the library's. */
#define CURVE_B korvo_curve_fast_curve_b

/* In the order the library's own build includes them. */
// clang-format off
#include "util.h"
#include "num_impl.h"
#include "field_impl.h"
#include "scalar_impl.h"
#include "group_impl.h"
#include "ecmult_impl.h"
#include "ecmult_const_impl.h"
#include "hash_impl.h"
#include "scratch_impl.h"
// clang-format on

#include "curve_fast.h"

/* A table of multiples of one base point for constant-time multiplication
 * by scalars of 4 * windows bits: entry [w][n] is n * 16^w * B + U_w, with
 * U a point whose discrete logarithm nobody knows and the U_w summing to
 * zero (U * 2^w, the last one U * (1 - 2^(windows-1))), as the library's
 * table of G is made. No partial sum is then a known multiple of B, and
 * the additions never meet the point at infinity. */
typedef struct {
    secp256k1_ge_storage (*prec)[16];
    int windows;
    /* Blinding: n * B is computed as initial + (n + blind) * B with
     * initial = -blind * B, started from a randomised projection. */
    secp256k1_scalar blind;
    secp256k1_gej initial;
} korvo_comb;

static korvo_comb g_comb, h_comb, j_comb;
static secp256k1_ge g_h, g_j;
static unsigned char g_h_not_square = 0;
static int g_ready = 0;

static const secp256k1_callback k_no_callback = {NULL, NULL};

static int comb_build(korvo_comb* t, const secp256k1_ge* base, int windows) {
    secp256k1_gej bj, nums_gej, b16, numsbase;
    secp256k1_gej* precj;
    secp256k1_ge* prec;
    int i, w;
    static const unsigned char nums_b32[33] = "The scalar for this x is unknown";
    secp256k1_fe nums_x;
    secp256k1_ge nums_ge;

    t->windows = windows;
    t->prec = (secp256k1_ge_storage(*)[16])malloc(sizeof(secp256k1_ge_storage[16]) * (size_t)windows);
    precj = (secp256k1_gej*)malloc(sizeof(secp256k1_gej) * 16 * (size_t)windows);
    prec = (secp256k1_ge*)malloc(sizeof(secp256k1_ge) * 16 * (size_t)windows);
    if (t->prec == NULL || precj == NULL || prec == NULL) {
        free(t->prec);
        free(precj);
        free(prec);
        t->prec = NULL;
        return 0;
    }
    if (!secp256k1_fe_set_b32(&nums_x, nums_b32) || !secp256k1_ge_set_xo_var(&nums_ge, &nums_x, 0)) {
        free(t->prec);
        free(precj);
        free(prec);
        t->prec = NULL;
        return 0;
    }
    secp256k1_gej_set_ge(&nums_gej, &nums_ge);
    /* Adding the base spreads the bits of x, as the library does for G. */
    secp256k1_gej_add_ge_var(&nums_gej, &nums_gej, base, NULL);

    secp256k1_gej_set_ge(&bj, base);
    b16 = bj;
    numsbase = nums_gej;
    for (w = 0; w < windows; w++) {
        precj[w * 16] = numsbase;
        for (i = 1; i < 16; i++) secp256k1_gej_add_var(&precj[w * 16 + i], &precj[w * 16 + i - 1], &b16, NULL);
        for (i = 0; i < 4; i++) secp256k1_gej_double_var(&b16, &b16, NULL);
        secp256k1_gej_double_var(&numsbase, &numsbase, NULL);
        if (w == windows - 2) {
            secp256k1_gej_neg(&numsbase, &numsbase);
            secp256k1_gej_add_var(&numsbase, &numsbase, &nums_gej, NULL);
        }
    }
    secp256k1_ge_set_all_gej_var(prec, precj, 16 * (size_t)windows, &k_no_callback);
    for (w = 0; w < windows; w++)
        for (i = 0; i < 16; i++) secp256k1_ge_to_storage(&t->prec[w][i], &prec[w * 16 + i]);
    free(precj);
    free(prec);
    secp256k1_scalar_set_int(&t->blind, 0);
    secp256k1_gej_set_infinity(&t->initial);
    return 1;
}

/* Sums the table's entries of the 4-bit windows of `n` onto `r`; every
 * entry of a window is read, whichever is kept. */
static void comb_add(const korvo_comb* t, secp256k1_gej* r, const secp256k1_scalar* n) {
    secp256k1_ge add;
    secp256k1_ge_storage adds;
    int i, w;
    unsigned int bits;
    memset(&adds, 0, sizeof(adds));
    add.infinity = 0;
    for (w = 0; w < t->windows; w++) {
        bits = secp256k1_scalar_get_bits(n, (unsigned int)w * 4, 4);
        for (i = 0; i < 16; i++) secp256k1_ge_storage_cmov(&adds, &t->prec[w][i], (unsigned int)i == bits);
        secp256k1_ge_from_storage(&add, &adds);
        secp256k1_gej_add_ge(r, r, &add);
    }
    secp256k1_ge_clear(&add);
    memset(&adds, 0, sizeof(adds));
}

/* r = n * B for a 256-bit secret n, blinded. */
static void comb_mul(const korvo_comb* t, secp256k1_gej* r, const secp256k1_scalar* n) {
    secp256k1_scalar nb;
    *r = t->initial;
    secp256k1_scalar_add(&nb, n, &t->blind);
    comb_add(t, r, &nb);
    secp256k1_scalar_clear(&nb);
}

/* A random blinding for a full table from `seed`: blind b, initial -b * B in
 * a random projection. */
static int comb_blind(korvo_comb* t, const secp256k1_ge* base, const unsigned char* seed32, unsigned char tag) {
    secp256k1_rfc6979_hmac_sha256 rng;
    unsigned char key[33];
    unsigned char out[32];
    secp256k1_scalar b;
    secp256k1_fe s;
    int overflow;
    memcpy(key, seed32, 32);
    key[32] = tag;
    secp256k1_rfc6979_hmac_sha256_initialize(&rng, key, sizeof key);
    memset(key, 0, sizeof key);
    do {
        secp256k1_rfc6979_hmac_sha256_generate(&rng, out, 32);
        secp256k1_scalar_set_b32(&b, out, &overflow);
    } while (overflow || secp256k1_scalar_is_zero(&b));
    do {
        secp256k1_rfc6979_hmac_sha256_generate(&rng, out, 32);
    } while (!secp256k1_fe_set_b32(&s, out) || secp256k1_fe_is_zero(&s));
    secp256k1_rfc6979_hmac_sha256_finalize(&rng);
    memset(out, 0, sizeof out);
    secp256k1_ecmult_const(&t->initial, base, &b, 256);
    if (secp256k1_gej_is_infinity(&t->initial)) return 0;
    secp256k1_gej_neg(&t->initial, &t->initial);
    secp256k1_gej_rescale(&t->initial, &s);
    t->blind = b;
    secp256k1_scalar_clear(&b);
    secp256k1_fe_clear(&s);
    return 1;
}

/* A commitment's 33 bytes (8 or 9, then x) as a point: y is the square root
 * of x^3 + 7 that is a square, negated for mark 9. */
static int load_commitment(secp256k1_ge* ge, const unsigned char* c33) {
    secp256k1_fe x;
    if ((c33[0] & 0xFE) != 8 || !secp256k1_fe_set_b32(&x, c33 + 1) || !secp256k1_ge_set_xquad(ge, &x)) return 0;
    if (c33[0] & 1) secp256k1_ge_neg(ge, ge);
    return 1;
}

int korvo_curve_fast_init(const unsigned char* j33, const unsigned char* seed32) {
    secp256k1_fe x;
    if (g_ready) return 1;
    /* H as the library keeps it: x then y. */
    if (!secp256k1_fe_set_b32(&g_h.x, &secp256k1_generator_const_h.data[0]) ||
        !secp256k1_fe_set_b32(&g_h.y, &secp256k1_generator_const_h.data[32]))
        return 0;
    g_h.infinity = 0;
    secp256k1_fe_normalize(&g_h.x);
    g_h_not_square = (unsigned char)!secp256k1_fe_is_quad_var(&g_h.y);
    if ((j33[0] != 2 && j33[0] != 3) || !secp256k1_fe_set_b32(&x, j33 + 1) ||
        !secp256k1_ge_set_xo_var(&g_j, &x, j33[0] == 3))
        return 0;
    if (!comb_build(&g_comb, &secp256k1_ge_const_g, 64) || !comb_build(&j_comb, &g_j, 64) ||
        !comb_build(&h_comb, &g_h, 16))
        return 0;
    if (!comb_blind(&g_comb, &secp256k1_ge_const_g, seed32, 'G') || !comb_blind(&j_comb, &g_j, seed32, 'J')) return 0;
    /* Amounts are added to a sum already blinded and projected at random;
     * their table keeps its offsets, which sum to zero. */
    g_ready = 1;
    return 1;
}

int korvo_bulletproof_read(uint64_t* value, unsigned char* message16, const unsigned char* proof, size_t plen,
                           const unsigned char* commit33, const unsigned char* nonce32) {
    secp256k1_sha256 sha256;
    unsigned char commit[32] = {0};
    unsigned char lrparity;
    secp256k1_scalar mu, alpha, rho, x, z;
    int overflow, i;

    /* Without the tables H's part of the transcript is unknown: an error,
     * never a silent "not this wallet's". */
    if (!g_ready) return -1;
    if (plen < 64 + 128 + 1) return 0;
    /* The proof's first scalar (tau_x) must be one; the library refuses a
     * proof otherwise before it reads anything. */
    secp256k1_scalar_set_b32(&mu, &proof[0], &overflow);
    if (overflow || secp256k1_scalar_is_zero(&mu)) return 0;
    secp256k1_scalar_set_b32(&mu, &proof[32], &overflow);
    if (overflow || secp256k1_scalar_is_zero(&mu)) return 0;

    secp256k1_scalar_chacha20(&alpha, &rho, nonce32, 0);

    /* The proof's transcript starts with the hash of the commitment and H:
     * their x and whether their y is a square. Mark 8 is the square root
     * of x^3 + 7 that is a square, mark 9 its negation, which is none
     * (-1 is no square modulo p): so the commitment's part is read from its
     * bytes, with no square root, and H's is fixed. */
    if ((commit33[0] & 0xFE) != 8) return 0;
    {
        unsigned char hx[32];
        secp256k1_fe cx;
        if (!secp256k1_fe_set_b32(&cx, commit33 + 1)) return 0;
        lrparity = (unsigned char)(((commit33[0] & 1) << 1) | g_h_not_square);
        secp256k1_fe_get_b32(hx, &g_h.x);
        secp256k1_sha256_initialize(&sha256);
        secp256k1_sha256_write(&sha256, commit, 32);
        secp256k1_sha256_write(&sha256, &lrparity, 1);
        secp256k1_sha256_write(&sha256, commit33 + 1, 32);
        secp256k1_sha256_write(&sha256, hx, 32);
        secp256k1_sha256_finalize(&sha256, commit);
    }

    /* y, then z, from A and S */
    lrparity = 2 * !!(proof[64] & 1) + !!(proof[64] & 2);
    secp256k1_sha256_initialize(&sha256);
    secp256k1_sha256_write(&sha256, commit, 32);
    secp256k1_sha256_write(&sha256, &lrparity, 1);
    secp256k1_sha256_write(&sha256, &proof[65], 64);
    secp256k1_sha256_finalize(&sha256, commit);

    secp256k1_sha256_initialize(&sha256);
    secp256k1_sha256_write(&sha256, commit, 32);
    secp256k1_sha256_write(&sha256, &lrparity, 1);
    secp256k1_sha256_write(&sha256, &proof[65], 64);
    secp256k1_sha256_finalize(&sha256, commit);
    secp256k1_scalar_set_b32(&z, commit, &overflow);
    if (overflow || secp256k1_scalar_is_zero(&z)) return 0;

    /* x, from T1 and T2 */
    lrparity = 2 * !!(proof[64] & 4) + !!(proof[64] & 8);
    secp256k1_sha256_initialize(&sha256);
    secp256k1_sha256_write(&sha256, commit, 32);
    secp256k1_sha256_write(&sha256, &lrparity, 1);
    secp256k1_sha256_write(&sha256, &proof[129], 64);
    secp256k1_sha256_finalize(&sha256, commit);
    secp256k1_scalar_set_b32(&x, commit, &overflow);
    if (overflow || secp256k1_scalar_is_zero(&x)) return 0;

    /* mu + rho * x + alpha holds the amount and message for the right
     * nonce: its top 64 bits are then zero. */
    secp256k1_scalar_mul(&rho, &rho, &x);
    secp256k1_scalar_add(&mu, &mu, &rho);
    secp256k1_scalar_add(&mu, &mu, &alpha);
    secp256k1_scalar_get_b32(commit, &mu);
    secp256k1_scalar_clear(&alpha);
    secp256k1_scalar_clear(&rho);
    for (i = 0; i < 8; i++)
        if (commit[i] != 0) return 0;
    *value = 0;
    for (i = 24; i < 32; i++) *value = (*value << 8) | commit[i];
    for (i = 23; i >= 8; i--) message16[i - 8] = commit[i];
    memset(commit, 0, sizeof commit);
    return 1;
}

int korvo_switch_commit_matches(const unsigned char* blind32, uint64_t value, const unsigned char* commit33) {
    secp256k1_scalar k, h, v;
    secp256k1_gej p1j, kjj, sum;
    secp256k1_ge p1, kj, c;
    secp256k1_fe zz, zzz, t;
    secp256k1_sha256 sha;
    unsigned char buf[33];
    unsigned char hashed[32];
    int overflow, same;

    if (!g_ready) return -1;
    secp256k1_scalar_set_b32(&k, blind32, &overflow);
    if (overflow || secp256k1_scalar_is_zero(&k)) return -1;
    if (!load_commitment(&c, commit33)) return -1;

    /* The first commitment k*G + v*H, as the hash takes it. */
    comb_mul(&g_comb, &p1j, &k);
    secp256k1_scalar_set_u64(&v, value);
    comb_add(&h_comb, &p1j, &v);
    secp256k1_scalar_clear(&v);
    secp256k1_ge_set_gej(&p1, &p1j);
    secp256k1_fe_normalize(&p1.x);
    secp256k1_fe_normalize(&p1.y);
    buf[0] = 9 ^ secp256k1_fe_is_quad_var(&p1.y);
    secp256k1_fe_get_b32(buf + 1, &p1.x);
    secp256k1_sha256_initialize(&sha);
    secp256k1_sha256_write(&sha, buf, 33);

    /* k*J, compressed */
    comb_mul(&j_comb, &kjj, &k);
    secp256k1_ge_set_gej(&kj, &kjj);
    secp256k1_fe_normalize(&kj.x);
    secp256k1_fe_normalize(&kj.y);
    buf[0] = secp256k1_fe_is_odd(&kj.y) ? 3 : 2;
    secp256k1_fe_get_b32(buf + 1, &kj.x);
    secp256k1_sha256_write(&sha, buf, 33);
    secp256k1_sha256_finalize(&sha, hashed);
    memset(buf, 0, sizeof buf);
    secp256k1_ge_clear(&kj);
    secp256k1_gej_clear(&kjj);
    secp256k1_scalar_clear(&k);

    /* A hash that is no scalar (2^-128) fails as building the factor does. */
    secp256k1_scalar_set_b32(&h, hashed, &overflow);
    memset(hashed, 0, sizeof hashed);
    if (overflow) {
        secp256k1_scalar_clear(&h);
        secp256k1_ge_clear(&p1);
        return -1;
    }
    /* (k + h)*G + v*H = first + h*G, against the commitment in Jacobian
     * form: x = X/Z^2 and y = Y/Z^3. */
    comb_mul(&g_comb, &sum, &h);
    secp256k1_scalar_clear(&h);
    secp256k1_gej_add_ge(&sum, &sum, &p1);
    secp256k1_ge_clear(&p1);
    if (secp256k1_gej_is_infinity(&sum)) return 0;
    secp256k1_fe_sqr(&zz, &sum.z);
    secp256k1_fe_mul(&zzz, &zz, &sum.z);
    secp256k1_fe_mul(&t, &c.x, &zz);
    same = secp256k1_fe_equal_var(&t, &sum.x);
    secp256k1_fe_mul(&t, &c.y, &zzz);
    same &= secp256k1_fe_equal_var(&t, &sum.y);
    secp256k1_gej_clear(&sum);
    return same;
}
