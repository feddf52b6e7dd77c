/*
 * Computes a memory-hard key: argon2id hashes its parameters and inputs into a 64-byte seed,
 * expands that into the first two blocks of each lane, fills the rest of a large block array over
 * several passes, then folds the last column into the output. hash_long stretches or shortens
 * digests at both ends, and fill_block is the compression step between them. The fill order is
 * fixed, since a block is computed from its predecessor and an earlier block picked by
 * pseudo-random words. State lives in local buffers, so calls share nothing.
 */
#include "argon2.hpp"

#include <sodium.h>

#include <cstring>
#include <new>
#include <vector>

namespace korvo::contact::argon2 {
namespace {

constexpr std::size_t kWords = 128;  // 64-bit words in a 1024-byte block
constexpr std::uint32_t kSyncPoints = 4;
constexpr std::uint32_t kVersion = 0x13;
constexpr std::uint32_t kTypeId = 2;

struct Block {
    std::uint64_t v[kWords];
};

// Appends x low byte first whatever the host's byte order, so 1024 becomes 00 04 00 00.
void le32(std::vector<std::uint8_t>& b, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// Unkeyed hash. The digest length is itself an input to BLAKE2b, so a 33-byte result is not the
// start of the 64-byte one. libsodium takes lengths of 16 to 64, which the callers here keep to.
void blake2b(std::uint8_t* out, std::size_t out_len, const std::uint8_t* in, std::size_t in_len) {
    crypto_generichash(out, out_len, in, in_len, nullptr, 0);
}

// The variable-length hash H' of the function's definition.
void hash_long(std::uint8_t* out, std::size_t out_len, const std::uint8_t* in, std::size_t in_len) {
    std::vector<std::uint8_t> first;
    le32(first, static_cast<std::uint32_t>(out_len));
    first.insert(first.end(), in, in + in_len);
    if (out_len <= 64) {
        blake2b(out, out_len, first.data(), first.size());
        sodium_memzero(first.data(), first.size());
        return;
    }
    std::uint8_t v[64], next[64];
    blake2b(v, 64, first.data(), first.size());
    sodium_memzero(first.data(), first.size());
    std::memcpy(out, v, 32);
    out += 32;
    std::size_t left = out_len - 32;
    // Each 64-byte digest gives up its first 32 bytes and is hashed whole into the next; the last
    // one is used in full. For 1024 bytes: 32 before the loop, 29 rounds of 32, then a final 64.
    while (left > 64) {
        blake2b(next, 64, v, 64);
        std::memcpy(v, next, 64);
        std::memcpy(out, v, 32);
        out += 32;
        left -= 32;
    }
    blake2b(next, left, v, 64);
    std::memcpy(out, next, left);
    sodium_memzero(v, sizeof v);
    sodium_memzero(next, sizeof next);
}

inline std::uint64_t rotr(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
// Addition modulo 2^64 plus twice the product of the low halves; g uses it where BLAKE2b has a
// plain addition.
inline std::uint64_t mix(std::uint64_t x, std::uint64_t y) { return x + y + 2 * (x & 0xFFFFFFFFu) * (y & 0xFFFFFFFFu); }
inline void g(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d) {
    a = mix(a, b);
    d = rotr(d ^ a, 32);
    c = mix(c, d);
    b = rotr(b ^ c, 24);
    a = mix(a, b);
    d = rotr(d ^ a, 16);
    c = mix(c, d);
    b = rotr(b ^ c, 63);
}
// Treats the 16 words as a 4 by 4 matrix: four columns first, then four diagonals, so that every
// word can affect every other.
inline void round(std::uint64_t* v[16]) {
    g(*v[0], *v[4], *v[8], *v[12]);
    g(*v[1], *v[5], *v[9], *v[13]);
    g(*v[2], *v[6], *v[10], *v[14]);
    g(*v[3], *v[7], *v[11], *v[15]);
    g(*v[0], *v[5], *v[10], *v[15]);
    g(*v[1], *v[6], *v[11], *v[12]);
    g(*v[2], *v[7], *v[8], *v[13]);
    g(*v[3], *v[4], *v[9], *v[14]);
}

// next = G(prev, ref), XORed into the old next block when `with_xor`.
void fill_block(const Block& prev, const Block& ref, Block& next, bool with_xor) {
    // Working on copies lets next be the same block as ref, as the address generation below needs.
    // tmp keeps the input from before the permutation, with next's old content if asked for,
    // because r is permuted in place.
    Block r, tmp;
    for (std::size_t i = 0; i < kWords; ++i) r.v[i] = ref.v[i] ^ prev.v[i];
    tmp = r;
    if (with_xor)
        for (std::size_t i = 0; i < kWords; ++i) tmp.v[i] ^= next.v[i];
    std::uint64_t* v[16];
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 16; ++k) v[k] = &r.v[16 * i + k];
        round(v);
    }
    // The second sweep takes pairs of words down the eight rows of 16; for i = 1 these are words
    // 2, 3, 18, 19 and so on to 114, 115.
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 8; ++k) {
            v[2 * k] = &r.v[2 * i + 16 * k];
            v[2 * k + 1] = &r.v[2 * i + 16 * k + 1];
        }
        round(v);
    }
    for (std::size_t i = 0; i < kWords; ++i) next.v[i] = tmp.v[i] ^ r.v[i];
    sodium_memzero(&r, sizeof r);
    sodium_memzero(&tmp, sizeof tmp);
}

void block_from_bytes(Block& b, const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < kWords; ++i) {
        std::uint64_t w = 0;
        for (int k = 7; k >= 0; --k) w = (w << 8) | bytes[8 * i + k];
        b.v[i] = w;
    }
}

}  // namespace

bool argon2id(crypto::ByteView password, crypto::ByteView salt, crypto::ByteView secret, crypto::ByteView ad,
              const Params& p, std::span<std::uint8_t> out) {
    if (p.lanes < 1 || p.lanes > 0xFFFFFF || p.passes < 1 || out.size() < 16 || out.size() > 64 * 1024 ||
        salt.size() < 8 || p.memory_kib < 8 * p.lanes || p.memory_kib > (1u << 22))
        return false;
    const std::uint32_t lanes = p.lanes;
    // Rounded down so that every lane has four equal segments: 65,536 KiB with 3 lanes gives
    // 65,532 blocks, 21,844 per lane and 5,461 per segment. The seed still hashes the requested
    // size, so two requests that round alike give different keys.
    const std::uint32_t memory = p.memory_kib / (kSyncPoints * lanes) * (kSyncPoints * lanes);
    const std::uint32_t lane_length = memory / lanes;
    const std::uint32_t segment_length = lane_length / kSyncPoints;

    std::vector<std::uint8_t> h0_input;
    le32(h0_input, lanes);
    le32(h0_input, static_cast<std::uint32_t>(out.size()));
    le32(h0_input, p.memory_kib);
    le32(h0_input, p.passes);
    le32(h0_input, kVersion);
    le32(h0_input, kTypeId);
    // Length prefixes keep the boundaries distinct: moving a byte from the password to the salt
    // changes the seed. An empty part still adds four zero bytes.
    for (auto part : {password, salt, secret, ad}) {
        le32(h0_input, static_cast<std::uint32_t>(part.size()));
        h0_input.insert(h0_input.end(), part.begin(), part.end());
    }
    std::uint8_t h0[72];
    blake2b(h0, 64, h0_input.data(), h0_input.size());
    sodium_memzero(h0_input.data(), h0_input.size());

    std::vector<Block> mem;
    try {
        mem.resize(memory);
    } catch (const std::bad_alloc&) {
        sodium_memzero(h0, sizeof h0);
        return false;
    }
    std::uint8_t block_bytes[1024];
    for (std::uint32_t lane = 0; lane < lanes; ++lane) {
        for (std::uint32_t j = 0; j < 2; ++j) {
            for (int i = 0; i < 4; ++i) {
                h0[64 + i] = static_cast<std::uint8_t>(j >> (8 * i));
                h0[68 + i] = static_cast<std::uint8_t>(lane >> (8 * i));
            }
            hash_long(block_bytes, 1024, h0, 72);
            block_from_bytes(mem[lane * lane_length + j], block_bytes);
        }
    }
    sodium_memzero(h0, sizeof h0);

    Block zero{}, input{}, address{};
    for (std::uint32_t pass = 0; pass < p.passes; ++pass) {
        for (std::uint32_t slice = 0; slice < kSyncPoints; ++slice) {
            for (std::uint32_t lane = 0; lane < lanes; ++lane) {
                // In the first half of the first pass, reference positions come from a counter
                // block instead of memory contents, so the access pattern there does not depend on
                // the password.
                const bool independent = pass == 0 && slice < kSyncPoints / 2;
                if (independent) {
                    std::memset(&input, 0, sizeof input);
                    input.v[0] = pass;
                    input.v[1] = lane;
                    input.v[2] = slice;
                    input.v[3] = memory;
                    input.v[4] = p.passes;
                    input.v[5] = kTypeId;
                }
                auto next_addresses = [&] {
                    ++input.v[6];
                    fill_block(zero, input, address, false);
                    fill_block(zero, address, address, false);
                };
                std::uint32_t start = 0;
                // The seed already filled columns 0 and 1. Starting at 2 skips the i % kWords == 0
                // refill in the loop, so the first 128 addresses must be made here.
                if (pass == 0 && slice == 0) {
                    start = 2;
                    if (independent) next_addresses();
                }
                std::uint64_t cur = static_cast<std::uint64_t>(lane) * lane_length + slice * segment_length + start;
                // Column 0 follows the lane's last block: with lane_length 8, block 8 of lane 1
                // has block 15 as predecessor. At column 1 the loop resets prev, which would
                // otherwise have run past the lane.
                std::uint64_t prev = (cur % lane_length == 0) ? cur + lane_length - 1 : cur - 1;
                for (std::uint32_t i = start; i < segment_length; ++i, ++cur, ++prev) {
                    if (cur % lane_length == 1) prev = cur - 1;
                    std::uint64_t rand;
                    if (independent) {
                        if (i % kWords == 0) next_addresses();
                        rand = address.v[i % kWords];
                    } else {
                        rand = mem[prev].v[0];
                    }
                    std::uint32_t ref_lane = static_cast<std::uint32_t>((rand >> 32) % lanes);
                    if (pass == 0 && slice == 0) ref_lane = lane;
                    const bool same_lane = ref_lane == lane;
                    // Counts the blocks that may be referenced: finished segments, plus this
                    // segment's earlier blocks when in the same lane, but not the immediate
                    // predecessor. Other lanes' current segments stay out, so the result does not
                    // depend on the order in which lanes are filled.
                    std::uint64_t area;
                    if (pass == 0) {
                        if (slice == 0)
                            area = i - 1;
                        else if (same_lane)
                            area = static_cast<std::uint64_t>(slice) * segment_length + i - 1;
                        else
                            area = static_cast<std::uint64_t>(slice) * segment_length - (i == 0 ? 1 : 0);
                    } else {
                        if (same_lane)
                            area = lane_length - segment_length + i - 1;
                        else
                            area = lane_length - segment_length - (i == 0 ? 1 : 0);
                    }
                    std::uint64_t rel = rand & 0xFFFFFFFFu;
                    // Squaring favours recent blocks. With area 100 and a low half of 0x80000000,
                    // the square shifts to 2^30, the product to 25, and rel becomes 74.
                    rel = (rel * rel) >> 32;
                    rel = area - 1 - ((area * rel) >> 32);
                    std::uint64_t start_pos = 0;
                    // After the first pass the window opens at the segment following the current
                    // one, the oldest content, and wraps round the lane.
                    if (pass != 0) start_pos = (slice == kSyncPoints - 1) ? 0 : (slice + 1) * segment_length;
                    const std::uint64_t ref_index = (start_pos + rel) % lane_length;
                    fill_block(mem[prev], mem[static_cast<std::uint64_t>(ref_lane) * lane_length + ref_index], mem[cur],
                               pass != 0);
                }
            }
        }
    }

    Block final_block = mem[lane_length - 1];
    for (std::uint32_t lane = 1; lane < lanes; ++lane)
        for (std::size_t i = 0; i < kWords; ++i) final_block.v[i] ^= mem[lane * lane_length + lane_length - 1].v[i];
    for (std::size_t i = 0; i < kWords; ++i)
        for (int k = 0; k < 8; ++k) block_bytes[8 * i + k] = static_cast<std::uint8_t>(final_block.v[i] >> (8 * k));
    hash_long(out.data(), out.size(), block_bytes, 1024);
    sodium_memzero(block_bytes, sizeof block_bytes);
    sodium_memzero(&final_block, sizeof final_block);
    sodium_memzero(&address, sizeof address);
    sodium_memzero(mem.data(), mem.size() * sizeof(Block));
    return true;
}

}  // namespace korvo::contact::argon2
