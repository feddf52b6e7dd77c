/* Output recognition in the curve library's internal forms (curve_fast.c). */
#ifndef KORVO_CRYPTO_CURVE_FAST_H
#define KORVO_CRYPTO_CURVE_FAST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the tables of G, H and J (J given compressed) and their blinding
 * from `seed32`; once, before any other call. 1 when done. */
int korvo_curve_fast_init(const unsigned char* j33, const unsigned char* seed32);

/* The amount and the 16 message bytes a bullet proof of the commitment (33
 * bytes) carries for the rewind nonce: 1 when the nonce reads them (64 bits
 * of the recovered scalar are zero), 0 otherwise, -1 before the tables are
 * made. Unlike the library's
 * rewind it does not rebuild and compare the blinding factor. */
int korvo_bulletproof_read(uint64_t* value, unsigned char* message16, const unsigned char* proof, size_t plen,
                           const unsigned char* commit33, const unsigned char* nonce32);

/* Whether the commitment (33 bytes) is value*H + (blind + h)*G with
 * h = SHA-256(blind*G + value*H || blind*J): 1 yes, 0 no, -1 when the blind
 * is no key, the commitment no point or h no scalar. */
int korvo_switch_commit_matches(const unsigned char* blind32, uint64_t value, const unsigned char* commit33);

#ifdef __cplusplus
}
#endif

#endif
