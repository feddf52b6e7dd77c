#pragma once
// Byte strings, hexadecimal text and memory wiping.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

/// Lower-case hexadecimal text of the bytes.
std::string to_hex(ByteView bytes);
/// Decodes hexadecimal text (either case); nullopt when a character is not a
/// hex digit or the text has an odd length.
std::optional<Bytes> from_hex(std::string_view text);
/// Decodes hexadecimal text of exactly 2 × out.size() characters into `out`;
/// false (with `out` undefined) when a character is not a hex digit.
bool from_hex_into(std::string_view text, std::span<std::uint8_t> out) noexcept;

/// Overwrites memory with zeros in a way the compiler keeps.
void wipe(void* data, std::size_t len) noexcept;
template <typename T>
void wipe(std::span<T> s) noexcept {
    wipe(s.data(), s.size_bytes());
}

/// Constant-time comparison of two equal-length byte strings.
bool equal_ct(ByteView a, ByteView b) noexcept;

/// A fixed-size secret buffer that wipes itself when dropped and never prints.
template <std::size_t N>
class SecretBytes {
  public:
    using korvo_secret = void;  // never a log field
    SecretBytes() noexcept { data_.fill(0); }
    explicit SecretBytes(ByteView bytes) noexcept {
        data_.fill(0);
        for (std::size_t i = 0; i < N && i < bytes.size(); ++i) data_[i] = bytes[i];
    }
    SecretBytes(const SecretBytes& o) noexcept : data_(o.data_) {}
    SecretBytes& operator=(const SecretBytes& o) noexcept {
        data_ = o.data_;
        return *this;
    }
    ~SecretBytes() { wipe(data_.data(), N); }

    std::uint8_t* data() noexcept { return data_.data(); }
    const std::uint8_t* data() const noexcept { return data_.data(); }
    static constexpr std::size_t size() noexcept { return N; }
    std::span<const std::uint8_t, N> view() const noexcept { return data_; }
    std::span<std::uint8_t, N> mut() noexcept { return data_; }
    bool operator==(const SecretBytes& o) const noexcept { return equal_ct(data_, o.data_); }

  private:
    std::array<std::uint8_t, N> data_;
};

/// A growable secret buffer that wipes itself when dropped.
class SecretVec {
  public:
    using korvo_secret = void;  // never a log field
    SecretVec() = default;
    explicit SecretVec(ByteView bytes) : data_(bytes.begin(), bytes.end()) {}
    explicit SecretVec(Bytes&& bytes) noexcept : data_(std::move(bytes)) {}
    SecretVec(const SecretVec& o) : data_(o.data_) {}
    SecretVec(SecretVec&& o) noexcept : data_(std::move(o.data_)) { o.data_.clear(); }
    SecretVec& operator=(const SecretVec& o) {
        if (this != &o) {
            clear();
            data_ = o.data_;
        }
        return *this;
    }
    SecretVec& operator=(SecretVec&& o) noexcept {
        if (this != &o) {
            clear();
            data_ = std::move(o.data_);
            o.data_.clear();
        }
        return *this;
    }
    ~SecretVec() { clear(); }
    void clear() noexcept {
        wipe(data_.data(), data_.capacity());
        data_.clear();
    }
    std::uint8_t* data() noexcept { return data_.data(); }
    const std::uint8_t* data() const noexcept { return data_.data(); }
    std::size_t size() const noexcept { return data_.size(); }
    bool empty() const noexcept { return data_.empty(); }
    ByteView view() const noexcept { return data_; }
    bool operator==(const SecretVec& o) const noexcept {
        return data_.size() == o.data_.size() && equal_ct(data_, o.data_);
    }

  private:
    Bytes data_;
};

/// Writes `v` big-endian into 8 bytes at `out`.
void put_u64_be(std::uint8_t* out, std::uint64_t v) noexcept;
void put_u32_be(std::uint8_t* out, std::uint32_t v) noexcept;
std::uint64_t get_u64_be(const std::uint8_t* in) noexcept;
std::uint32_t get_u32_be(const std::uint8_t* in) noexcept;

}  // namespace korvo::crypto
