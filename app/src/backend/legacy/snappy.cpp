/*
 * Reads the block's stated length by hand so that the caller's limit is applied before the output
 * is allocated, then has libsnappy confirm that length and decompress into a buffer of exactly
 * that size. Only when libsnappy refuses the data does a second walk over the same bytes run, to
 * turn the refusal into a message.
 */
#include "legacy/snappy.hpp"

#include <cstdint>

#include <snappy.h>

namespace korvo::app::legacy {
namespace {

// Reads the stated length: 7 bits per byte, lowest group first, at most 5
// bytes.
bool statedLength(std::string_view in, std::size_t& pos, std::uint64_t& length) {
    length = 0;
    for (int shift = 0; shift <= 28; shift += 7) {
        if (pos >= in.size()) return false;
        const auto b = static_cast<std::uint8_t>(in[pos++]);
        // Bytes AC 02 give 0x2C | (2 << 7) = 300. A fifth byte can reach bit 34, hence the 64-bit
        // length.
        length |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

std::uint64_t littleEndian(std::string_view in, std::size_t pos, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in[pos + i])) << (8 * i);
    return v;
}

// Names why a block that libsnappy refused is bad: a walk over its elements
// that counts the bytes they would write and copies none.
std::string whyRefused(std::string_view in, std::size_t pos, std::uint64_t stated) {
    // Stays at or below `stated`, so `stated - written` cannot wrap.
    std::uint64_t written = 0;
    while (pos < in.size()) {
        const auto tag = static_cast<std::uint8_t>(in[pos++]);
        const unsigned kind = tag & 3U;
        if (kind == 0) {
            std::uint64_t length = tag >> 2;
            if (length >= 60) {
                // 60 to 63 mean that 1 to 4 length bytes follow: tag 0xF0 gives 60, so one byte.
                const std::size_t n = length - 59;
                if (in.size() - pos < n) return "snappy: literal length cut off";
                length = littleEndian(in, pos, n);
                pos += n;
            }
            length += 1;
            // Compared by subtraction, as adding a length from the input to `pos` could overflow.
            if (length > in.size() - pos || length > stated - written) return "snappy: literal overruns";
            pos += length;
            written += length;
            continue;
        }
        std::uint64_t length = 0;
        std::uint64_t offset = 0;
        if (kind == 1) {
            if (pos >= in.size()) return "snappy: copy cut off";
            length = 4 + ((tag >> 2) & 7U);
            // Tag 0x2D followed by 0x10 is a copy of 4 + 3 = 7 bytes from offset 256 + 16 = 272.
            offset = (static_cast<std::uint64_t>(tag >> 5) << 8) | static_cast<std::uint8_t>(in[pos++]);
        } else {
            const std::size_t n = kind == 2 ? 2 : 4;
            if (in.size() - pos < n) return "snappy: copy cut off";
            length = 1 + (tag >> 2);
            offset = littleEndian(in, pos, n);
            pos += n;
        }
        // An offset smaller than the length is allowed: such a copy repeats bytes it has just
        // written.
        if (offset == 0 || offset > written || length > stated - written) return "snappy: bad copy";
        written += length;
    }
    if (written != stated) return "snappy: shorter than stated";
    // libsnappy refused what the walk accepts: name the likeliest fault.
    return "snappy: bad copy";
}

}  // namespace

std::expected<std::string, std::string> snappyDecompress(std::string_view input, std::size_t maxSize) {
    std::size_t pos = 0;
    std::uint64_t stated = 0;
    if (!statedLength(input, pos, stated)) return std::unexpected(std::string("snappy: bad length"));
    if (stated > maxSize) return std::unexpected("snappy: " + std::to_string(stated) + " bytes is too large");
    std::size_t libLength = 0;
    // RawUncompress writes as many bytes as libsnappy's own reading of the length says, so `out`
    // fits only if both readings agree.
    if (!snappy::GetUncompressedLength(input.data(), input.size(), &libLength) || libLength != stated)
        return std::unexpected(std::string("snappy: bad length"));
    std::string out(stated, '\0');
    if (!snappy::RawUncompress(input.data(), input.size(), out.data()))
        return std::unexpected(whyRefused(input, pos, stated));
    return out;
}

}  // namespace korvo::app::legacy
