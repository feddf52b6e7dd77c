/*
 * Turns the JSON text of a slate into uppercase `ur:` strings that fit QR codes, and reads such
 * strings back. On the way out the text is checked, deflated, wrapped in CBOR and either written
 * as one code or cut into equal fragments, sent first plain and then as XOR mixes. On the way in
 * each string is decoded and checked alone, then a fountain decoder solves the fragments and the
 * joined payload is unpacked. Both directions get the fragments of a part from the same generator
 * and sampler, so a change to their arithmetic or draw order makes old and new codes incompatible.
 */
#include "korvo/transport/ur.hpp"

#include <zlib.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <bitset>

#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/json_reader.hpp"
#include "korvo/crypto/utf8.hpp"

namespace korvo::transport {
namespace ur {
namespace {

// The 256 Bytewords in byte order; minimal style keeps the first and last letter.
constexpr const char* kWords =
    "able acid also apex aqua arch atom aunt away axis back bald barn belt beta bias blue body brag brew bulb buzz "
    "calm cash cats chef city claw code cola cook cost crux curl cusp cyan dark data days deli dice diet door down "
    "draw drop drum dull duty each easy echo edge epic even exam exit eyes fact fair fern figs film fish fizz flap "
    "flew flux foxy free frog fuel fund gala game gear gems gift girl glow good gray grim guru gush gyro half hang "
    "hard hawk heat help high hill holy hope horn huts iced idea idle inch inky into iris iron item jade jazz join "
    "jolt jowl judo jugs jump junk jury keep keno kept keys kick kiln king kite kiwi knob lamb lava lazy leaf legs "
    "liar limp lion list logo loud love luau luck lung main many math maze memo menu meow mild mint miss monk nail "
    "navy need news next noon note numb obey oboe omit onyx open oval owls paid part peck play plus poem pool pose "
    "puff puma purr quad quiz race ramp real redo rich road rock roof ruby ruin runs rust safe saga scar sets silk "
    "skew slot soap solo song stub surf swan taco task taxi tent tied time tiny toil tomb toys trip tuna twin ugly "
    "undo unit urge user vast very veto vial vibe view visa void vows wall wand warm wasp wave waxy webs what when "
    "whiz wolf work yank yawn yell yoga yurt zaps zero zest zinc zone zoom";

// Lookup in both directions. Each word is four letters and a space, so word i starts at i * 5.
// "acid" is word 1 with the letters a and d, so `decode[0 * 26 + 3]` holds 1. This works only
// while no two words share both first and last letter.
struct Tables {
    std::array<std::array<char, 2>, 256> minimal{};
    std::array<std::int16_t, 26 * 26> decode{};
    Tables() {
        // Zero is a real byte value ("able"), so pairs that name no word need -1.
        decode.fill(-1);
        for (int i = 0; i < 256; ++i) {
            const char* w = kWords + i * 5;
            minimal[i] = {w[0], w[3]};
            decode[(w[0] - 'a') * 26 + (w[3] - 'a')] = static_cast<std::int16_t>(i);
        }
    }
};
// Built on the first call; the language makes that initialisation thread-safe.
const Tables& tables() {
    static const Tables t;
    return t;
}

// k must lie in 1 to 63, since a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }

}  // namespace

// The `::` reaches zlib's function, which this function's own name hides here.
std::uint32_t crc32(std::span<const std::uint8_t> data) noexcept {
    return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}

// Appends the CRC-32 of the data, high byte first, so n bytes become 2n + 8 letters.
std::string bytewords_minimal(std::span<const std::uint8_t> data) {
    const auto& t = tables();
    std::string out;
    out.reserve((data.size() + 4) * 2);
    auto put = [&](std::uint8_t b) {
        out.push_back(t.minimal[b][0]);
        out.push_back(t.minimal[b][1]);
    };
    for (auto b : data) put(b);
    const auto c = crc32(data);
    for (int s = 24; s >= 0; s -= 8) put(static_cast<std::uint8_t>(c >> s));
    return out;
}

// Takes lowercase letters only, so callers fold case first. The shortest accepted text has 10
// letters: one data byte and four checksum bytes.
std::optional<std::vector<std::uint8_t>> bytewords_minimal_decode(std::string_view text) {
    if (text.size() % 2 != 0 || text.size() < 10) return std::nullopt;
    const auto& t = tables();
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const char a = text[i], b = text[i + 1];
        // Keeps the table index within 0 to 675; "zz" would be 25 * 26 + 25 = 675.
        if (a < 'a' || a > 'z' || b < 'a' || b > 'z') return std::nullopt;
        const auto v = t.decode[(a - 'a') * 26 + (b - 'a')];
        if (v < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    // The length test above leaves at least five bytes here, so this cannot wrap. The four
    // checksum bytes are cut off before the CRC is taken over the rest.
    const std::size_t n = out.size() - 4;
    const std::uint32_t want = (std::uint32_t{out[n]} << 24) | (std::uint32_t{out[n + 1]} << 16) |
                               (std::uint32_t{out[n + 2]} << 8) | std::uint32_t{out[n + 3]};
    out.resize(n);
    if (crc32(out) != want) return std::nullopt;
    return out;
}

// The 32 bytes of the SHA-256 digest fill the four state words, each read high byte first. The
// byte order is part of the format, because it decides every later draw.
Xoshiro256::Xoshiro256(std::span<const std::uint8_t> seed) {
    const auto d = crypto::sha256(seed);
    for (int i = 0; i < 4; ++i) {
        std::uint64_t v = 0;
        for (int n = 0; n < 8; ++n) v = (v << 8) | d[static_cast<std::size_t>(i * 8 + n)];
        s_[i] = v;
    }
}

// The xoshiro256** step. Each line uses words already changed by the lines before it, and `t` must
// be taken before `s_[1]` changes, so the order is fixed.
std::uint64_t Xoshiro256::next() noexcept {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

double Xoshiro256::next_double() noexcept {
    // UINT64_MAX already rounds to 2^64 as a double, and adding 1.0 leaves it there, so the
    // divisor is 2^64.
    const double m = static_cast<double>(UINT64_MAX) + 1.0;
    return static_cast<double>(next()) / m;
}

// Both ends are inclusive and one draw is used. With low 0, high 4 and a draw of 0.5, 0.5 * 5 =
// 2.5 is cut to 2.
std::uint64_t Xoshiro256::next_int(std::uint64_t low, std::uint64_t high) noexcept {
    return static_cast<std::uint64_t>(next_double() * static_cast<double>(high - low + 1)) + low;
}

namespace {

/// Walker's alias sampler over the degree weights 1/1, 1/2, ... 1/n.
class DegreeSampler {
  public:
    // Builds the alias table in which each column holds its own index up to `probs_` and one other
    // index above it. For n = 2 the scaled weights are 1.333 and 0.667; column 1 keeps 0.667 and
    // gives the rest to index 0, which is then drawn twice as often as index 1.
    explicit DegreeSampler(std::size_t n) : probs_(n, 0.0), aliases_(n, 0) {
        std::vector<double> p(n);
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += 1.0 / static_cast<double>(i + 1);
        // Scales the weights to an average of 1. The order of the operations settles the rounding,
        // which can tip a comparison below and so change the table.
        for (std::size_t i = 0; i < n; ++i) p[i] = (1.0 / static_cast<double>(i + 1)) * static_cast<double>(n) / sum;
        std::vector<std::size_t> small, large;
        // Runs downwards so that `back()` yields the lowest index first. Another order would give
        // a different, equally valid table, but other fragments for the same part number.
        for (std::size_t k = n; k-- > 0;) (p[k] < 1 ? small : large).push_back(k);
        while (!small.empty() && !large.empty()) {
            const auto a = small.back();
            small.pop_back();
            const auto g = large.back();
            large.pop_back();
            probs_[a] = p[a];
            aliases_[a] = g;
            // Column a borrowed 1 - p[a] from g, so g loses that much and is sorted again by what
            // is left.
            p[g] += p[a] - 1;
            (p[g] < 1 ? small : large).push_back(g);
        }
        // What remains in either list differs from 1 only by rounding, so these columns keep their
        // own index and their alias goes unused.
        for (auto k : large) probs_[k] = 1;
        for (auto k : small) probs_[k] = 1;
    }
    // Takes two draws even when the column has no alias, because the picks that follow depend on
    // how far the generator has moved.
    std::size_t next(Xoshiro256& rng) const {
        const double r1 = rng.next_double();
        const double r2 = rng.next_double();
        // The first draw picks the column, the second its own index or the alias. In the n = 2
        // table, 0.6 picks column 1; then 0.5 returns 1, while 0.9 returns 0.
        const auto i = static_cast<std::size_t>(static_cast<double>(probs_.size()) * r1);
        return r2 < probs_[i] ? i : aliases_[i];
    }

  private:
    std::vector<double> probs_;
    std::vector<std::size_t> aliases_;
};

}  // namespace

// Gives the zero-based fragments XORed into a part, in ascending order. Parts 1 to `seq_len` carry
// one fragment each, so part 3 gives {2}; later numbers give a pseudo-random set that sender and
// reader both derive. `seq_num` must not be 0, which `ur_read_sequence` refuses.
std::vector<std::size_t> choose_fragments(std::uint32_t seq_num, std::size_t seq_len, std::uint32_t checksum) {
    if (seq_num <= seq_len) return {static_cast<std::size_t>(seq_num - 1)};
    // The seed is the part number followed by the message checksum, both high byte first, so the
    // mixes differ between parts and between messages.
    std::array<std::uint8_t, 8> seed{};
    for (int i = 0; i < 4; ++i) {
        seed[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(seq_num >> (24 - 8 * i));
        seed[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(checksum >> (24 - 8 * i));
    }
    Xoshiro256 rng(seed);
    // The sampler returns 0 to `seq_len` - 1, hence the + 1. Degree 1 has the greatest weight, so
    // a later part may simply repeat a plain fragment.
    const std::size_t degree = DegreeSampler(seq_len).next(rng) + 1;
    std::vector<std::size_t> remaining(seq_len);
    for (std::size_t i = 0; i < seq_len; ++i) remaining[i] = i;
    std::vector<std::size_t> chosen;
    chosen.reserve(degree);
    // Draws without repeats. Erasing keeps the others in order, which matters for the next index:
    // from {0,1,2,3} index 1 takes 1, and index 1 again then takes 2 from {0,2,3}.
    while (!remaining.empty() && chosen.size() < degree) {
        const auto idx = static_cast<std::size_t>(rng.next_int(0, remaining.size() - 1));
        chosen.push_back(remaining[idx]);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(idx));
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

}  // namespace ur

namespace {

using UK = SlateUrError::Kind;

// --- CBOR, only the few forms this layer needs -------------------------------------

void cbor_head(std::vector<std::uint8_t>& out, std::uint8_t major, std::uint64_t v) {
    // The top three bits hold the major type. The low five hold the value itself below 24, or 24
    // to 27 to announce 1, 2, 4 or 8 bytes, high byte first. A byte string of 300 bytes starts
    // with 59 01 2C in hex.
    const auto m = static_cast<std::uint8_t>(major << 5);
    if (v < 24) {
        out.push_back(static_cast<std::uint8_t>(m | v));
    } else if (v < 0x100) {
        out.push_back(m | 24);
        out.push_back(static_cast<std::uint8_t>(v));
    } else if (v < 0x10000) {
        out.push_back(m | 25);
        for (int s = 8; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
    } else if (v <= 0xFFFFFFFFu) {
        out.push_back(m | 26);
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
    } else {
        out.push_back(m | 27);
        for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
    }
}

// `value` is the number itself for integers and the length or count for strings, arrays and maps.
// It is 0 and means nothing when `indefinite` is set.
struct CborHead {
    std::uint8_t major;
    bool indefinite;
    std::uint64_t value;
};

// A forward cursor over bytes it does not own, which must outlive it. `pos_` never passes the end,
// so `b_.size() - pos_` cannot wrap. A failed `head` may already have moved the cursor, so callers
// stop at the first failure.
class CborReader {
  public:
    explicit CborReader(std::span<const std::uint8_t> b) : b_(b) {}
    std::optional<CborHead> head() {
        if (pos_ >= b_.size()) return std::nullopt;
        const auto ib = b_[pos_++];
        const std::uint8_t major = ib >> 5, ai = ib & 0x1F;
        if (ai < 24) return CborHead{major, false, ai};
        if (ai == 31) return CborHead{major, true, 0};
        // 28 to 30 are reserved in CBOR.
        if (ai > 27) return std::nullopt;
        // 24, 25, 26 and 27 give 1, 2, 4 and 8 bytes. Forms longer than needed are accepted: 18 05
        // in hex reads as 5.
        const std::size_t n = std::size_t{1} << (ai - 24);
        if (b_.size() - pos_ < n) return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b_[pos_++];
        return CborHead{major, false, v};
    }
    std::optional<std::span<const std::uint8_t>> take(std::uint64_t n) {
        // Compares with the bytes left instead of adding n to `pos_`, as a 64-bit n from the input
        // could overflow the sum.
        if (b_.size() - pos_ < n) return std::nullopt;
        auto s = b_.subspan(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return s;
    }
    bool done() const noexcept { return pos_ == b_.size(); }

  private:
    std::span<const std::uint8_t> b_;
    std::size_t pos_{0};
};

std::vector<std::uint8_t> fountain_cbor(std::uint32_t seq_num, std::uint32_t seq_len, std::uint32_t msg_len,
                                        std::uint32_t checksum, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    // 24 covers the heads: 1 byte for the array, up to 5 for each of four 32-bit numbers, and 3
    // for a data length below 65536.
    out.reserve(data.size() + 24);
    cbor_head(out, 4, 5);
    cbor_head(out, 0, seq_num);
    cbor_head(out, 0, seq_len);
    cbor_head(out, 0, msg_len);
    cbor_head(out, 0, checksum);
    cbor_head(out, 2, data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Accepts exactly the array `fountain_cbor` writes, with no bytes after it. Whether the numbers
// make sense together is left to `ur_read_sequence`.
std::optional<UrPart> parse_fountain_cbor(std::span<const std::uint8_t> bytes) {
    CborReader r(bytes);
    auto arr = r.head();
    if (!arr || arr->major != 4 || arr->indefinite || arr->value != 5) return std::nullopt;
    std::uint32_t v[4];
    for (auto& x : v) {
        auto h = r.head();
        // The bound makes the cast below lossless.
        if (!h || h->major != 0 || h->indefinite || h->value > 0xFFFFFFFFu) return std::nullopt;
        x = static_cast<std::uint32_t>(h->value);
    }
    auto bs = r.head();
    if (!bs || bs->major != 2 || bs->indefinite) return std::nullopt;
    auto data = r.take(bs->value);
    if (!data || !r.done()) return std::nullopt;
    UrPart p;
    p.single = false;
    p.seq_num = v[0];
    p.seq_len = v[1];
    p.message_len = v[2];
    p.checksum = v[3];
    p.bytes.assign(data->begin(), data->end());
    return p;
}

// QR codes have a compact alphanumeric mode that knows capitals but no small letters; digits, ":",
// "/" and "-" belong to it as they are.
std::string to_upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

/// Fountain decoder for one call: solved fragments and reduced mixed parts.
class FountainDecoder {
  public:
    using Set = std::bitset<kMaxFragments>;
    // `seq_len` must not exceed `kMaxFragments`, the size of `Set`; `ur_read_sequence` refuses
    // larger counts before a part gets here.
    FountainDecoder(std::size_t seq_len, std::size_t frag_len)
        : seq_len_(seq_len), frag_len_(frag_len), solved_(seq_len) {}

    /// False when parts contradict each other.
    bool receive(const UrPart& part) {
        // Parts after the last solved fragment are not compared with the result; the CRC test in
        // `ur_assemble` judges the whole.
        if (complete()) return true;
        const auto idx = ur::choose_fragments(part.seq_num, seq_len_, part.checksum);
        Set s;
        for (auto i : idx) s.set(i);
        return add(s, part.bytes);
    }
    bool complete() const noexcept { return solved_count_ == seq_len_; }
    std::size_t solved() const noexcept { return solved_count_; }
    // Call only once `complete()` is true, since every slot is dereferenced. The result still
    // carries the zero padding of the last fragment.
    std::vector<std::uint8_t> joined() const {
        std::vector<std::uint8_t> out;
        out.reserve(seq_len_ * frag_len_);
        for (const auto& f : solved_) out.insert(out.end(), f->begin(), f->end());
        return out;
    }

  private:
    // b must be at least as long as a; `ur_assemble` guarantees this by refusing parts of unequal
    // length.
    static void xor_into(std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        for (std::size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
    }

    // Solves by elimination: a part is a set of fragments and their XOR, so XORing out a known
    // subset leaves a valid smaller part. Every part that shrinks goes back into the queue, since
    // it may now solve a fragment. With {0,1} stored, the arrival of {0} solves 0, sends {0,1}
    // round again as {1} and solves 1 as well.
    bool add(Set s, std::vector<std::uint8_t> data) {
        std::vector<std::pair<Set, std::vector<std::uint8_t>>> queue;
        queue.emplace_back(s, std::move(data));
        while (!queue.empty()) {
            auto [set, bytes] = std::move(queue.back());
            queue.pop_back();
            // Take out every solved fragment.
            for (std::size_t i = 0; i < seq_len_; ++i)
                if (set.test(i) && solved_[i]) {
                    xor_into(bytes, *solved_[i]);
                    set.reset(i);
                }
            // Reduce by mixed parts that are subsets of this one.
            for (const auto& [ms, md] : mixed_)
                if ((ms & ~set).none() && ms != set && ms.any()) {
                    // The set shrinks during the loop, so later entries are tested against what is
                    // left. An equal set is passed over so that it reaches the duplicate check
                    // below.
                    set &= ~ms;
                    xor_into(bytes, md);
                }
            if (set.none()) {
                // All fragments have cancelled out, so the bytes must be zero too. A repeated part
                // ends here harmlessly; anything else contradicts what is known.
                if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; })) return false;
                continue;
            }
            if (set.count() == 1) {
                std::size_t i = 0;
                while (!set.test(i)) ++i;
                // The slot is still empty, because solved fragments were taken out of the set
                // above, so the count rises once per fragment.
                solved_[i] = bytes;
                ++solved_count_;
                // Every mixed part holding this fragment shrinks.
                std::vector<std::pair<Set, std::vector<std::uint8_t>>> keep;
                for (auto& [ms, md] : mixed_) {
                    if (ms.test(i))
                        queue.emplace_back(ms, std::move(md));
                    else
                        keep.emplace_back(ms, std::move(md));
                }
                mixed_ = std::move(keep);
                continue;
            }
            bool known = false;
            for (const auto& [ms, md] : mixed_)
                if (ms == set) {
                    // The same unsolved set must carry the same bytes.
                    if (md != bytes) return false;
                    known = true;
                }
            if (known) continue;
            // Mixed parts that contain this one shrink by it.
            std::vector<std::pair<Set, std::vector<std::uint8_t>>> keep;
            // With {0,1,2} stored and {0,1} arriving, {2} is queued and will be solved. `bytes`
            // may be moved away only after this loop, since each larger part is XORed with it.
            for (auto& [ms, md] : mixed_) {
                if ((set & ~ms).none()) {
                    Set ns = ms & ~set;
                    auto nd = std::move(md);
                    xor_into(nd, bytes);
                    queue.emplace_back(ns, std::move(nd));
                } else {
                    keep.emplace_back(ms, std::move(md));
                }
            }
            mixed_ = std::move(keep);
            mixed_.emplace_back(set, std::move(bytes));
        }
        return true;
    }

    std::size_t seq_len_, frag_len_;
    // A slot stays empty until its fragment is solved.
    std::vector<std::optional<std::vector<std::uint8_t>>> solved_;
    std::size_t solved_count_{0};
    // Between calls each entry has a distinct set of at least two fragments, none of them solved.
    std::vector<std::pair<Set, std::vector<std::uint8_t>>> mixed_;
};

}  // namespace

namespace codecs {

namespace {
/// A slate text to be shown as QR parts: its own size limit, a slate's nesting.
constexpr crypto::json::Limits kSlateTextJson{kMaxSlateTextLen, 128};
}  // namespace

// Used when writing and when reading, so both accept the same texts. The size is tested first,
// which bounds the work of the JSON check.
std::expected<void, SlateTextError> check_slate_text(std::string_view text) {
    if (text.empty()) return std::unexpected(SlateTextError{.kind = SlateTextError::Kind::Empty});
    if (text.size() > kMaxSlateTextLen)
        return std::unexpected(
            SlateTextError{.kind = SlateTextError::Kind::TextTooLong, .len = text.size(), .max = kMaxSlateTextLen});
    if (!crypto::json::validate(text, kSlateTextJson))
        return std::unexpected(SlateTextError{.kind = SlateTextError::Kind::NotJson});
    return {};
}

std::vector<std::uint8_t> ur_write_payload(std::string_view text) {
    std::vector<std::uint8_t> deflated(compressBound(static_cast<uLong>(text.size())) + 64);
    z_stream zs{};
    // Negative window bits mean raw deflate, without zlib's header and checksum; `ur_read_payload`
    // must inflate with the same setting.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = deflated.data();
    zs.avail_out = static_cast<uInt>(deflated.size());
    // Z_OK after Z_FINISH means the output is full. Resizing may move the buffer, so the output
    // pointer is rebuilt from the count already written.
    while (deflate(&zs, Z_FINISH) == Z_OK) {
        const auto used = deflated.size() - zs.avail_out;
        deflated.resize(deflated.size() * 2);
        zs.next_out = deflated.data() + used;
        zs.avail_out = static_cast<uInt>(deflated.size() - used);
    }
    deflated.resize(zs.total_out);
    deflateEnd(&zs);
    // A map of two pairs: key 1 with the value 1, then key 2, whose byte string follows. The
    // reader takes the keys in this order and compares the first value with `kUrPayloadVersion`,
    // so the two must change together.
    std::vector<std::uint8_t> out{0xA2, 0x01, 0x01, 0x02};
    cbor_head(out, 2, deflated.size());
    out.insert(out.end(), deflated.begin(), deflated.end());
    return out;
}

std::uint64_t ur_extra_parts(std::uint64_t m) noexcept {
    // Small messages get a fixed 10 extra parts: 5 fragments give 15 parts in all, 6 give 18. The
    // doubling stops at the maximum instead of wrapping.
    if (m < 6) return 10;
    return m > UINT64_MAX / 2 ? UINT64_MAX : 2 * m;
}

std::optional<std::uint32_t> ur_parse_index(std::string_view text) noexcept {
    // The largest 32-bit number has ten digits, and ten digits cannot overflow the 64-bit sum.
    // Leading zeros pass, so "007" is 7.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// Reads an index such as "7-4" and its body. A number above the count is valid and means a mixed
// part. A second dash ends up in the count and fails as a non-digit.
std::expected<UrPart, SlateUrError> ur_read_sequence(std::string_view index, std::string_view body) {
    const auto dash = index.find('-');
    if (dash == std::string_view::npos) return std::unexpected(SlateUrError::invalid_part(UrPartError::Index));
    const auto n = ur_parse_index(index.substr(0, dash));
    const auto count = ur_parse_index(index.substr(dash + 1));
    if (!n || !count || *n == 0 || *count == 0) return std::unexpected(SlateUrError::invalid_part(UrPartError::Index));
    if (*count > kMaxFragments) return std::unexpected(SlateUrError::of(UK::SequenceTooLong, *count, kMaxFragments));
    auto bytes = ur::bytewords_minimal_decode(body);
    if (!bytes) return std::unexpected(SlateUrError::invalid_part(UrPartError::Bytewords));
    auto part = parse_fountain_cbor(*bytes);
    if (!part) return std::unexpected(SlateUrError::invalid_part(UrPartError::Cbor));
    // The Bytewords checksum covers only the CBOR, not the index written before it, so the two
    // copies are compared.
    if (part->seq_num != *n || part->seq_len != *count)
        return std::unexpected(SlateUrError::invalid_part(UrPartError::IndexMismatch));
    const auto len = part->bytes.size();
    if (len == 0 || len > kMaxFragmentLen)
        return std::unexpected(SlateUrError::invalid_part(UrPartError::FragmentLength, len));
    // The message must need exactly this many fragments: 3 of 100 bytes allow 201 to 300, as 200
    // would fit in two. `ur_assemble` relies on this when it cuts off the padding.
    const std::uint64_t c = *count, m = part->message_len;
    if (!((c - 1) * len < m && m <= c * len))
        return std::unexpected(SlateUrError::invalid_part(UrPartError::MessageLength));
    return std::move(*part);
}

// Reads "ur:type/body" as a single code and "ur:type/index/body" as one of a sequence, in either
// letter case.
std::expected<UrPart, SlateUrError> ur_decode_parts(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 128) return std::unexpected(SlateUrError::of(UK::NotUr));
    std::string lower(text);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string_view t = lower;
    if (!t.starts_with("ur:")) return std::unexpected(SlateUrError::of(UK::NotUr));
    t.remove_prefix(3);
    const auto slash = t.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash > kMaxUrTypeLen)
        return std::unexpected(SlateUrError::of(UK::NotUr));
    const auto type = t.substr(0, slash);
    for (char c : type)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return std::unexpected(SlateUrError::of(UK::NotUr));
    // A well-formed code of another type gets its own error with the type in it, so the caller can
    // tell it from text that is no UR at all.
    if (type != kUrSlateType) {
        auto e = SlateUrError::of(UK::OtherType);
        e.ur_type = std::string(type);
        return std::unexpected(e);
    }
    const auto rest = t.substr(slash + 1);
    const auto second = rest.find('/');
    // Any further slash stays in the body and fails there as a non-letter.
    if (second != std::string_view::npos) return ur_read_sequence(rest.substr(0, second), rest.substr(second + 1));
    auto bytes = ur::bytewords_minimal_decode(rest);
    if (!bytes) return std::unexpected(SlateUrError::invalid_part(UrPartError::Bytewords));
    UrPart p;
    p.single = true;
    p.bytes = std::move(*bytes);
    return p;
}

// Expects parts that passed `ur_read_sequence`, in any order and with repeats allowed. All must
// agree on count, message length, checksum and fragment size, or they belong to different
// messages.
std::expected<UrProgress, SlateUrError> ur_assemble(std::span<const UrPart> parts) {
    if (parts.empty()) return UrProgress{};
    const auto& f = parts.front();
    for (const auto& p : parts) {
        if (p.single) return std::unexpected(SlateUrError::of(UK::MixedCodes));
        if (p.seq_len != f.seq_len || p.message_len != f.message_len || p.checksum != f.checksum ||
            p.bytes.size() != f.bytes.size())
            return std::unexpected(SlateUrError::of(UK::MixedCodes));
    }
    FountainDecoder dec(f.seq_len, f.bytes.size());
    for (const auto& p : parts)
        if (!dec.receive(p)) return std::unexpected(SlateUrError::invalid_part(UrPartError::Reassembly));
    UrProgress progress{std::nullopt, dec.solved(), f.seq_len};
    // Too few parts is no error: the result has no text, only the solved and total counts.
    if (!dec.complete()) return progress;
    auto message = dec.joined();
    // Removes the padding. The checksum was taken over the unpadded payload, so this has to come
    // before the comparison.
    message.resize(f.message_len);
    if (ur::crc32(message) != f.checksum) return std::unexpected(SlateUrError::invalid_part(UrPartError::Reassembly));
    auto text = ur_read_payload(message);
    if (!text) return std::unexpected(text.error());
    progress.text = std::move(*text);
    return progress;
}

// Accepts only a map with keys 1 and 2 in that order and nothing after it, then inflates, checks
// UTF-8 and checks the text.
std::expected<std::string, SlateUrError> ur_read_payload(std::span<const std::uint8_t> payload) {
    using PE = UrPayloadError;
    CborReader r(payload);
    auto map = r.head();
    if (!map || map->major != 5 || map->indefinite) return std::unexpected(SlateUrError::malformed(PE::NotAMap));
    if (map->value == 0) return std::unexpected(SlateUrError::malformed(PE::MissingKey, 1));
    auto expect_key = [&](std::uint64_t key) -> std::expected<void, SlateUrError> {
        auto h = r.head();
        if (!h || h->major != 0 || h->indefinite) return std::unexpected(SlateUrError::malformed(PE::WrongType));
        if (h->value != key) return std::unexpected(SlateUrError::malformed(PE::UnexpectedKey));
        return {};
    };
    if (auto k = expect_key(1); !k) return std::unexpected(k.error());
    auto version = r.head();
    if (!version || version->major != 0 || version->indefinite)
        return std::unexpected(SlateUrError::malformed(PE::WrongType));
    if (version->value != kUrPayloadVersion)
        return std::unexpected(SlateUrError::of(UK::UnsupportedVersion, version->value));
    // The key count is judged only after the version, so a payload of another version with more
    // keys is reported as unsupported, not as malformed.
    if (map->value == 1) return std::unexpected(SlateUrError::malformed(PE::MissingKey, 2));
    if (map->value > 2) return std::unexpected(SlateUrError::malformed(PE::UnexpectedKey));
    if (auto k = expect_key(2); !k) return std::unexpected(k.error());
    auto bs = r.head();
    if (!bs || bs->major != 2 || bs->indefinite) return std::unexpected(SlateUrError::malformed(PE::WrongType));
    auto deflated = r.take(bs->value);
    if (!deflated) return std::unexpected(SlateUrError::malformed(PE::WrongType));
    if (!r.done()) return std::unexpected(SlateUrError::malformed(PE::TrailingBytes));

    // One byte more than the limit: if that byte gets filled the text is too large, and no more
    // than this is ever inflated.
    std::string out(kMaxSlateTextLen + 1, '\0');
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return std::unexpected(SlateUrError::of(UK::InvalidDeflate));
    zs.next_in = const_cast<Bytef*>(deflated->data());
    zs.avail_in = static_cast<uInt>(deflated->size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    const auto produced = zs.total_out;
    const auto left_in = zs.avail_in;
    inflateEnd(&zs);
    // Tested before `rc`, because output that overruns the buffer also keeps inflate from reaching
    // the end and would pass for broken data. Input left over after the end of the stream is
    // refused below.
    if (produced > kMaxSlateTextLen) return std::unexpected(SlateUrError::of(UK::InflatesTooLarge, kMaxSlateTextLen));
    if (rc != Z_STREAM_END || left_in != 0) return std::unexpected(SlateUrError::of(UK::InvalidDeflate));
    out.resize(produced);
    if (!crypto::valid_utf8(out)) return std::unexpected(SlateUrError::of(UK::NotUtf8));
    // Every failure of the check becomes NotJson, including an empty text.
    if (!check_slate_text(out)) return std::unexpected(SlateUrError::of(UK::NotJson));
    return out;
}

}  // namespace codecs

// Returns one code when the payload fits in `max_fragment_len` bytes, otherwise a numbered
// sequence. The limit counts payload bytes, not letters; each byte takes two letters, and the
// heads and checksum come on top.
std::expected<std::vector<std::string>, SlateTextError> slate_to_text(std::string_view text,
                                                                      std::size_t max_fragment_len) {
    const auto F = max_fragment_len;
    if (F < kMinFragmentLen || F > kMaxFragmentLen)
        return std::unexpected(SlateTextError{
            .kind = SlateTextError::Kind::FragmentLength, .len = F, .min = kMinFragmentLen, .max = kMaxFragmentLen});
    if (auto r = codecs::check_slate_text(text); !r) return std::unexpected(r.error());
    const auto payload = codecs::ur_write_payload(text);
    const std::string prefix = fmt::format("ur:{}/", kUrSlateType);
    std::vector<std::string> parts;
    if (payload.size() <= F) {
        parts.push_back(to_upper(prefix + ur::bytewords_minimal(payload)));
        return parts;
    }
    const std::size_t L = payload.size();
    // Rounds up twice: first the fewest fragments that fit, then the smallest equal size. A
    // payload of 1001 bytes with a limit of 300 gives 4 fragments of 251 bytes, padded to 1004,
    // instead of three full ones and a short one.
    const std::size_t m = (L + F - 1) / F;
    if (m > kMaxFragments)
        return std::unexpected(
            SlateTextError{.kind = SlateTextError::Kind::TooManyFragments, .len = m, .max = kMaxFragments});
    const std::size_t frag_len = (L + m - 1) / m;
    std::vector<std::uint8_t> padded(payload);
    padded.resize(m * frag_len, 0);
    // Taken over the payload without padding, as the reader checks it after cutting.
    const auto checksum = ur::crc32(payload);
    const auto total = m + codecs::ur_extra_parts(m);
    parts.reserve(total);
    std::vector<std::uint8_t> mix(frag_len);
    // Part numbers start at 1. With 4 fragments there are 14 parts: 1 to 4 are the plain
    // fragments, 5 to 14 are mixes that can stand in for parts the reader missed.
    for (std::size_t seq = 1; seq <= total; ++seq) {
        std::fill(mix.begin(), mix.end(), 0);
        for (auto i : ur::choose_fragments(static_cast<std::uint32_t>(seq), m, checksum))
            for (std::size_t b = 0; b < frag_len; ++b) mix[b] ^= padded[i * frag_len + b];
        const auto cbor = fountain_cbor(static_cast<std::uint32_t>(seq), static_cast<std::uint32_t>(m),
                                        static_cast<std::uint32_t>(L), checksum, mix);
        parts.push_back(to_upper(fmt::format("{}{}-{}/{}", prefix, seq, m, ur::bytewords_minimal(cbor))));
    }
    return parts;
}

// Keeps nothing between calls, so the caller passes all parts collected so far each time. One part
// that cannot be decoded fails the whole call.
std::expected<UrProgress, SlateUrError> slate_from_text(std::span<const std::string> parts) {
    if (parts.size() > kMaxPartsPerCall)
        return std::unexpected(SlateUrError::of(UK::TooManyParts, parts.size(), kMaxPartsPerCall));
    std::size_t total = 0;
    // All lengths are checked before anything is decoded, which bounds the memory and time one
    // call can take.
    for (const auto& p : parts) {
        if (p.size() > kMaxPartTextLen)
            return std::unexpected(SlateUrError::of(UK::PartTooLong, p.size(), kMaxPartTextLen));
        total += p.size();
    }
    if (total > kMaxPartsTextLen) return std::unexpected(SlateUrError::of(UK::TooMuchText, total, kMaxPartsTextLen));
    if (parts.empty()) return UrProgress{};
    std::vector<UrPart> decoded;
    decoded.reserve(parts.size());
    for (const auto& p : parts) {
        auto d = codecs::ur_decode_parts(p);
        if (!d) return std::unexpected(d.error());
        decoded.push_back(std::move(*d));
    }
    // The same single code may be passed several times, but not next to a different one or a
    // sequence part. If a sequence part comes first, `ur_assemble` refuses the single ones.
    if (decoded.front().single) {
        for (const auto& d : decoded)
            if (!d.single || d.bytes != decoded.front().bytes) return std::unexpected(SlateUrError::of(UK::MixedCodes));
        auto text = codecs::ur_read_payload(decoded.front().bytes);
        if (!text) return std::unexpected(text.error());
        return UrProgress{std::move(*text), 1, 1};
    }
    return codecs::ur_assemble(decoded);
}

}  // namespace korvo::transport
