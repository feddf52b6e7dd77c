#pragma once
// The readers' own format error and byte cursor. A format error is thrown
// inside a reader and caught where its problem text is recorded; none leaves
// the library's functions.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvo::app::legacy::detail {

class FormatError : public std::runtime_error {
  public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void fail(const std::string& message) { throw FormatError(message); }

// A byte range with a read position; every read is checked against what
// remains.
class Cursor {
  public:
    explicit Cursor(std::string_view data) : data_(data) {}

    std::size_t pos() const { return pos_; }
    std::size_t left() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }
    std::string_view rest() const { return data_.substr(pos_); }

    std::uint8_t byte() {
        if (atEnd()) fail("cut off");
        return static_cast<std::uint8_t>(data_[pos_++]);
    }
    std::uint8_t peekByte() const {
        if (atEnd()) fail("cut off");
        return static_cast<std::uint8_t>(data_[pos_]);
    }
    // LevelDB's varint: 7 bits per byte, lowest group first, at most 10 bytes.
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift <= 63; shift += 7) {
            const std::uint8_t b = byte();
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return v;
        }
        fail("a bad varint");
    }
    std::uint64_t le(std::size_t n) {
        const std::string_view b = take(n);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(b[i])) << (8 * i);
        return v;
    }
    std::string_view take(std::uint64_t n) {
        if (n > left()) fail("cut off");
        const std::string_view out = data_.substr(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return out;
    }
    std::string_view lengthPrefixed() { return take(varint()); }

  private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

inline std::uint32_t u32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
    return v;
}

inline std::uint64_t u64(std::string_view b, std::size_t at) {
    return static_cast<std::uint64_t>(u32(b, at)) | (static_cast<std::uint64_t>(u32(b, at + 4)) << 32);
}

}  // namespace korvo::app::legacy::detail
