#!/usr/bin/env python3
"""A plain Argon2id (version 0x13), written from RFC 9106 on hashlib's BLAKE2b.

It is slow and kept only to compute, independently of libsodium, the key of
the vault fixture pinned in vault_golden_test.cpp:

    argon2id_reference.py --check            # the RFC's own test vector
    argon2id_reference.py PASSWORD SALT_HEX MEMORY_KIB ITERATIONS LANES
"""
import hashlib
import struct
import sys

M64 = (1 << 64) - 1


def le32(n):
    return struct.pack("<I", n)


def h_prime(out_len, data):
    if out_len <= 64:
        return hashlib.blake2b(le32(out_len) + data, digest_size=out_len).digest()
    r = (out_len + 31) // 32 - 2
    v = hashlib.blake2b(le32(out_len) + data, digest_size=64).digest()
    out = v[:32]
    for _ in range(r - 1):
        v = hashlib.blake2b(v, digest_size=64).digest()
        out += v[:32]
    v = hashlib.blake2b(v, digest_size=out_len - 32 * r).digest()
    return out + v


def rotr(x, n):
    return ((x >> n) | (x << (64 - n))) & M64


def gb(v, a, b, c, d):
    def fbla(x, y):
        return (x + y + 2 * (x & 0xFFFFFFFF) * (y & 0xFFFFFFFF)) & M64
    v[a] = fbla(v[a], v[b]); v[d] = rotr(v[d] ^ v[a], 32)
    v[c] = fbla(v[c], v[d]); v[b] = rotr(v[b] ^ v[c], 24)
    v[a] = fbla(v[a], v[b]); v[d] = rotr(v[d] ^ v[a], 16)
    v[c] = fbla(v[c], v[d]); v[b] = rotr(v[b] ^ v[c], 63)


def permute(v, idx):
    w = [v[i] for i in idx]
    gb(w, 0, 4, 8, 12); gb(w, 1, 5, 9, 13); gb(w, 2, 6, 10, 14); gb(w, 3, 7, 11, 15)
    gb(w, 0, 5, 10, 15); gb(w, 1, 6, 11, 12); gb(w, 2, 7, 8, 13); gb(w, 3, 4, 9, 14)
    for k, i in enumerate(idx):
        v[i] = w[k]


def compress(x, y):
    r = [a ^ b for a, b in zip(x, y)]
    q = list(r)
    for row in range(8):
        permute(q, list(range(16 * row, 16 * row + 16)))
    for col in range(8):
        idx = []
        for k in range(8):
            idx += [2 * col + 16 * k, 2 * col + 16 * k + 1]
        permute(q, idx)
    return [a ^ b for a, b in zip(q, r)]


def words(b):
    return list(struct.unpack("<128Q", b))


def argon2id(password, salt, memory_kib, iterations, lanes, tag_len=32, secret=b"", ad=b""):
    h0 = hashlib.blake2b(
        le32(lanes) + le32(tag_len) + le32(memory_kib) + le32(iterations) + le32(0x13) + le32(2)
        + le32(len(password)) + password + le32(len(salt)) + salt
        + le32(len(secret)) + secret + le32(len(ad)) + ad, digest_size=64).digest()
    m = 4 * lanes * (memory_kib // (4 * lanes))
    q = m // lanes
    seg = q // 4
    B = [[None] * q for _ in range(lanes)]
    for l in range(lanes):
        B[l][0] = words(h_prime(1024, h0 + le32(0) + le32(l)))
        B[l][1] = words(h_prime(1024, h0 + le32(1) + le32(l)))
    zero = [0] * 128
    for r in range(iterations):
        for s in range(4):
            for l in range(lanes):
                independent = r == 0 and s < 2
                addresses = []
                counter = 0
                start = 2 if (r == 0 and s == 0) else 0
                if independent and start == 2:
                    counter += 1
                    z = [r, l, s, m, iterations, 2, counter] + [0] * 121
                    addresses = compress(zero, compress(zero, z))
                for i in range(start, seg):
                    curr = s * seg + i
                    prev = curr - 1 if curr > 0 else q - 1
                    if independent:
                        if i % 128 == 0:
                            counter += 1
                            z = [r, l, s, m, iterations, 2, counter] + [0] * 121
                            addresses = compress(zero, compress(zero, z))
                        rand = addresses[i % 128]
                    else:
                        rand = B[l][prev][0]
                    j1 = rand & 0xFFFFFFFF
                    j2 = rand >> 32
                    ref_lane = l if (r == 0 and s == 0) else j2 % lanes
                    same = ref_lane == l
                    if r == 0:
                        if s == 0:
                            area = i - 1
                        elif same:
                            area = s * seg + i - 1
                        else:
                            area = s * seg + (-1 if i == 0 else 0)
                    else:
                        if same:
                            area = q - seg + i - 1
                        else:
                            area = q - seg + (-1 if i == 0 else 0)
                    x = (j1 * j1) >> 32
                    y = (area * x) >> 32
                    zpos = area - 1 - y
                    startpos = 0 if (r == 0 or s == 3) else (s + 1) * seg
                    ref = (startpos + zpos) % q
                    new = compress(B[l][prev], B[ref_lane][ref])
                    if r == 0:
                        B[l][curr] = new
                    else:
                        B[l][curr] = [a ^ b for a, b in zip(B[l][curr], new)]
    c = B[0][q - 1]
    for l in range(1, lanes):
        c = [a ^ b for a, b in zip(c, B[l][q - 1])]
    return h_prime(tag_len, struct.pack("<128Q", *c))


def main():
    if sys.argv[1:] == ["--check"]:
        tag = argon2id(b"\x01" * 32, b"\x02" * 16, 32, 3, 4, 32, b"\x03" * 8, b"\x04" * 12)
        want = "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"
        print("ok" if tag.hex() == want else "MISMATCH " + tag.hex())
        return 0 if tag.hex() == want else 1
    password, salt_hex, mem, it, lanes = sys.argv[1:6]
    print(argon2id(password.encode(), bytes.fromhex(salt_hex), int(mem), int(it), int(lanes)).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
