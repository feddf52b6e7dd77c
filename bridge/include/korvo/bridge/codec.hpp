#pragma once
// The bridge's value codec: every value that crosses between the
// application and the core, written one after another with nothing between
// them (little-endian numbers, texts and byte lists as a 32-bit count and the
// bytes, optional values behind a presence byte, enumerations as a 32-bit
// variant number, records field by field). Header-only, standard C++ only,
// shared by both sides.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvo::bridge {

using Bytes = std::vector<std::uint8_t>;

/// No value.
struct Unit {
    bool operator==(const Unit&) const = default;
};

// ---------------------------------------------------------------- writer

/// Overwrites memory with zeros in a way the compiler keeps.
inline void wipe(void* data, std::size_t len) noexcept {
    // Called through a volatile pointer: the compiler cannot see which
    // function runs, so it cannot drop the call as a dead store.
    static void* (*const volatile zero)(void*, int, std::size_t) = std::memset;
    if (data && len) zero(data, 0, len);
}

/// The bytes of a call or a reply that carries a secret (a phrase, a
/// password, a PIN, a vault text): one buffer made at its final size, wiped
/// before it is freed. Both sides hold such bytes only in this type.
class WipedBytes {
  public:
    WipedBytes() = default;
    explicit WipedBytes(Bytes&& bytes) noexcept : bytes_(std::move(bytes)) {}
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    WipedBytes(WipedBytes&& o) noexcept : bytes_(std::move(o.bytes_)) { o.bytes_ = Bytes{}; }
    WipedBytes& operator=(WipedBytes&& o) noexcept {
        if (this != &o) {
            clear();
            bytes_ = std::move(o.bytes_);
            o.bytes_ = Bytes{};
        }
        return *this;
    }
    ~WipedBytes() { clear(); }
    void clear() noexcept {
        wipe(bytes_.data(), bytes_.capacity());
        bytes_ = Bytes{};
    }
    /// Hands the bytes over to a holder that wipes them in its turn (the
    /// core's reply path, which owns every posted reply in this type again).
    Bytes take() && noexcept { return std::exchange(bytes_, Bytes{}); }
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::uint8_t* data() noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }
    std::uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }
    friend bool operator==(const WipedBytes& a, const Bytes& b) noexcept { return a.bytes_ == b; }

  private:
    Bytes bytes_;
};

class Writer {
  public:
    Writer() { buf_.reserve(64); }
    /// A writer that keeps nothing and only counts: the first pass of bytes
    /// that are then written once into a buffer of exactly that size.
    static Writer measuring() noexcept { return Writer(Measure{}); }
    /// A writer whose buffer is made once at `size` bytes.
    static Writer sized(std::size_t size) {
        Writer w(Measure{});
        w.measuring_ = false;
        w.buf_.reserve(size);
        return w;
    }
    Writer(Writer&& o) noexcept : buf_(std::exchange(o.buf_, {})), measuring_(o.measuring_), count_(o.count_) {}
    Writer& operator=(Writer&& o) noexcept {
        if (this != &o) {
            wipe(buf_.data(), buf_.capacity());
            buf_ = std::exchange(o.buf_, {});
            measuring_ = o.measuring_;
            count_ = o.count_;
        }
        return *this;
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    /// Every buffer a writer lets go of is wiped: it may hold a secret.
    ~Writer() { wipe(buf_.data(), buf_.capacity()); }

    void put(const void* p, std::size_t n) {
        if (measuring_) {
            count_ += n;
            return;
        }
        room(n);
        const auto* b = static_cast<const std::uint8_t*>(p);
        buf_.insert(buf_.end(), b, b + n);
    }
    void byte(std::uint8_t b) {
        if (measuring_) {
            ++count_;
            return;
        }
        room(1);
        buf_.push_back(b);
    }
    template <typename T>
    void le(T v) {
        static_assert(std::is_integral_v<T>);
        using U = std::make_unsigned_t<T>;
        auto u = static_cast<U>(v);
        std::array<std::uint8_t, sizeof(T)> b{};
        for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xff);
        put(b.data(), b.size());
    }
    /// The bytes written (or, measuring, counted) so far.
    std::size_t size() const noexcept { return measuring_ ? count_ : buf_.size(); }
    std::vector<std::uint8_t>& bytes() noexcept { return buf_; }
    std::vector<std::uint8_t> take() noexcept { return std::exchange(buf_, {}); }

  private:
    struct Measure {};
    explicit Writer(Measure) noexcept : measuring_(true) {}
    /// Grows the buffer for `n` more bytes; the buffer it leaves is wiped
    /// first, so a grown value never stays behind in freed memory.
    void room(std::size_t n) {
        if (buf_.capacity() - buf_.size() >= n) return;
        Bytes bigger;
        bigger.reserve(std::max(buf_.capacity() * 2, buf_.size() + n));
        bigger.assign(buf_.begin(), buf_.end());
        wipe(buf_.data(), buf_.capacity());
        buf_.swap(bigger);
    }

    std::vector<std::uint8_t> buf_;
    bool measuring_{false};
    std::size_t count_{0};
};

// ---------------------------------------------------------------- reader

/// A cursor over a buffer. The first failure is kept; after it every read
/// fails and the position stands at the end.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t len) : data_(data), len_(len) {}
    explicit Reader(const std::vector<std::uint8_t>& v) : Reader(v.data(), v.size()) {}

    bool ok() const noexcept { return error_.empty(); }
    const std::string& error() const noexcept { return error_; }
    std::size_t pos() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return len_ - pos_; }

    void fail(std::string message) {
        if (error_.empty()) error_ = message.empty() ? std::string("malformed argument buffer") : std::move(message);
        pos_ = len_;
    }
    bool take(void* out, std::size_t n, std::string_view what) {
        if (!ok()) return false;
        if (remaining() < n) {
            fail("buffer ends inside a value of type " + std::string(what));
            return false;
        }
        if (n) std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    template <typename T>
    T le(std::string_view what) {
        std::array<std::uint8_t, sizeof(T)> b{};
        if (!take(b.data(), b.size(), what)) return T{};
        std::make_unsigned_t<T> u = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(b[i]) << (8 * i);
        return static_cast<T>(u);
    }
    /// A count: signed 32-bit, not negative, and not more than the bytes
    /// left (every element takes at least one byte).
    std::size_t count(std::string_view what) {
        const auto n = le<std::int32_t>(what);
        if (!ok()) return 0;
        if (n < 0) {
            fail("negative count " + std::to_string(n) + " for " + std::string(what));
            return 0;
        }
        if (static_cast<std::size_t>(n) > remaining()) {
            fail("count " + std::to_string(n) + " for " + std::string(what) + " exceeds the " +
                 std::to_string(remaining()) + " bytes left");
            return 0;
        }
        return static_cast<std::size_t>(n);
    }
    /// The end check: the position must equal the data length.
    bool finish(std::size_t data_len) {
        if (!ok()) return false;
        if (pos_ != data_len) {
            fail("arguments end at byte " + std::to_string(pos_) + " of " + std::to_string(data_len));
            return false;
        }
        return true;
    }
    const std::uint8_t* cursor() const noexcept { return data_ + pos_; }
    void skip(std::size_t n) noexcept { pos_ += n; }

  private:
    const std::uint8_t* data_;
    std::size_t len_;
    std::size_t pos_{0};
    std::string error_;
};

/// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool valid_utf8(const std::uint8_t* s, std::size_t n) noexcept {
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07, min = 0x10000;
        else
            return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

/// A signed 64-bit decimal: optional sign, one or more digits, nothing else.
inline std::optional<std::int64_t> parse_port(std::string_view t) noexcept {
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    const std::uint64_t limit = neg ? 9223372036854775808ull : 9223372036854775807ull;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(ch - '0');
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    if (neg) return v == 9223372036854775808ull ? INT64_MIN : -static_cast<std::int64_t>(v);
    return static_cast<std::int64_t>(v);
}

// ---------------------------------------------------------------- special values

/// Object types whose instances live in the core's handle tables.
struct KorvoRuntimeObject {
    static constexpr std::string_view name = "KorvoRuntime";
    static constexpr std::int32_t size_hint = 64;
};
struct DodiVoviruObject {
    static constexpr std::string_view name = "DodiVoviru";
    static constexpr std::int32_t size_hint = 64;
};
struct AppSecretStoreObject {
    static constexpr std::string_view name = "AppSecretStore";
    static constexpr std::int32_t size_hint = 104;
};
struct MockChainObject {
    static constexpr std::string_view name = "MockChain";
    static constexpr std::int32_t size_hint = 56;
};
struct MockRelayObject {
    static constexpr std::string_view name = "MockRelay";
    static constexpr std::int32_t size_hint = 56;
};
struct MockStockPeerObject {
    static constexpr std::string_view name = "MockStockPeer";
    static constexpr std::int32_t size_hint = 56;
};

/// A core object passed as an argument: its id.
template <typename Object>
struct Handle {
    std::uint64_t id{0};
    bool operator==(const Handle&) const = default;
};
/// A new core object in a result: its id and the size hint of its type.
template <typename Object>
struct NewHandle {
    std::uint64_t id{0};
    std::int32_t size_hint{Object::size_hint};
    bool operator==(const NewHandle&) const = default;
};
/// A stream sink: the application port that receives the items of type Item.
template <typename Item>
struct Sink {
    std::int64_t port{0};
    bool operator==(const Sink&) const = default;
};
/// An application object (a callback): the address the core's
/// `bridge_app_handle_encode` returned for it.
struct AppObject {
    std::int64_t address{0};
    bool operator==(const AppObject&) const = default;
};

// ---------------------------------------------------------------- enumerations

template <typename E>
struct EnumInfo;

namespace detail {
constexpr std::int32_t count_items(std::string_view list) {
    std::int32_t n = list.empty() ? 0 : 1;
    for (char c : list)
        if (c == ',') ++n;
    return n;
}
}  // namespace detail

#define KORVO_BRIDGE_ENUM(Name, ...)                                                              \
    enum class Name : std::int32_t { __VA_ARGS__ };                                               \
    template <>                                                                                   \
    struct EnumInfo<Name> {                                                                       \
        static constexpr std::string_view name = #Name;                                           \
        static constexpr std::string_view variants = #__VA_ARGS__;                                \
        static constexpr std::int32_t count = ::korvo::bridge::detail::count_items(#__VA_ARGS__); \
    };

template <typename T>
concept BridgeEnum = requires {
    EnumInfo<T>::count;
};

namespace detail {
/// The item at `index` of a comma-separated list, without surrounding
/// spaces; empty when the list is shorter.
constexpr std::string_view list_item(std::string_view list, std::int32_t index) {
    if (index < 0) return {};
    for (std::int32_t i = 0;; ++i) {
        const auto comma = list.find(',');
        auto item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (i == index) return item;
        if (comma == std::string_view::npos) return {};
        list.remove_prefix(comma + 1);
    }
}
}  // namespace detail

/// A variant's name as the enumeration declares it; empty for a number
/// that is no variant.
template <BridgeEnum E>
constexpr std::string_view enum_name(E value) {
    return detail::list_item(EnumInfo<E>::variants, static_cast<std::int32_t>(value));
}

/// The variant of a name; none for a name that is no variant.
template <BridgeEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
    for (std::int32_t i = 0; i < EnumInfo<E>::count; ++i)
        if (detail::list_item(EnumInfo<E>::variants, i) == name) return static_cast<E>(i);
    return std::nullopt;
}

/// A record: `wire_fields()` ties its members in wire order.
#define KORVO_BRIDGE_RECORD(Name, ...)                            \
    static constexpr std::string_view record_name = #Name;        \
    static constexpr std::string_view field_names = #__VA_ARGS__; \
    auto wire_fields() { return std::tie(__VA_ARGS__); }          \
    auto wire_fields() const { return std::tie(__VA_ARGS__); }    \
    bool operator==(const Name&) const = default;

template <typename T>
concept BridgeRecord = requires(T& t) {
    T::record_name;
    T::field_names;
    t.wire_fields();
};

// ---------------------------------------------------------------- codec

template <typename T>
struct Codec;

template <typename T>
void encode(Writer& w, const T& v) {
    Codec<T>::write(w, v);
}
template <typename T>
T decode(Reader& r) {
    return Codec<T>::read(r);
}

template <typename T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)struct Codec<T> {
    static void write(Writer& w, T v) { w.le<T>(v); }
    static T read(Reader& r) { return r.le<T>(name()); }
    static std::string name() { return std::string(std::is_signed_v<T> ? "i" : "u") + std::to_string(8 * sizeof(T)); }
};

template <>
struct Codec<bool> {
    static void write(Writer& w, bool v) { w.byte(v ? 1 : 0); }
    static bool read(Reader& r) {
        std::uint8_t b = 0;
        r.take(&b, 1, "bool");
        return b != 0;
    }
    static std::string name() { return "bool"; }
};

template <>
struct Codec<Unit> {
    static void write(Writer&, const Unit&) {}
    static Unit read(Reader&) { return {}; }
    static std::string name() { return "unit"; }
};

/// A text from a view: the same bytes as the text's own codec writes.
inline void encode_text(Writer& w, std::string_view s) {
    w.le<std::int32_t>(static_cast<std::int32_t>(s.size()));
    w.put(s.data(), s.size());
}

template <>
struct Codec<std::string> {
    static void write(Writer& w, const std::string& s) { encode_text(w, s); }
    static std::string read(Reader& r) {
        const auto n = r.count("text");
        if (!r.ok()) return {};
        if (!valid_utf8(r.cursor(), n)) {
            r.fail("text is not well-formed UTF-8");
            return {};
        }
        std::string s(reinterpret_cast<const char*>(r.cursor()), n);
        r.skip(n);
        return s;
    }
    static std::string name() { return "text"; }
};

template <>
struct Codec<Bytes> {
    static void write(Writer& w, const Bytes& b) {
        w.le<std::int32_t>(static_cast<std::int32_t>(b.size()));
        w.put(b.data(), b.size());
    }
    static Bytes read(Reader& r) {
        const auto n = r.count("bytes");
        if (!r.ok()) return {};
        Bytes b(r.cursor(), r.cursor() + n);
        r.skip(n);
        return b;
    }
    static std::string name() { return "bytes"; }
};

template <typename T>
struct Codec<std::vector<T>> {
    static void write(Writer& w, const std::vector<T>& v) {
        w.le<std::int32_t>(static_cast<std::int32_t>(v.size()));
        for (const auto& e : v) Codec<T>::write(w, e);
    }
    static std::vector<T> read(Reader& r) {
        const auto n = r.count("list<" + Codec<T>::name() + ">");
        std::vector<T> v;
        if (!r.ok()) return v;
        v.reserve(n);
        for (std::size_t i = 0; i < n && r.ok(); ++i) v.push_back(Codec<T>::read(r));
        return v;
    }
    static std::string name() { return "list<" + Codec<T>::name() + ">"; }
};

template <typename T>
struct Codec<std::optional<T>> {
    static void write(Writer& w, const std::optional<T>& v) {
        w.byte(v ? 1 : 0);
        if (v) Codec<T>::write(w, *v);
    }
    static std::optional<T> read(Reader& r) {
        if (!Codec<bool>::read(r) || !r.ok()) return std::nullopt;
        return Codec<T>::read(r);
    }
    static std::string name() { return "opt<" + Codec<T>::name() + ">"; }
};

template <BridgeEnum E>
struct Codec<E> {
    static void write(Writer& w, E v) { w.le<std::int32_t>(static_cast<std::int32_t>(v)); }
    static E read(Reader& r) {
        const auto n = r.le<std::int32_t>(EnumInfo<E>::name);
        if (r.ok() && (n < 0 || n >= EnumInfo<E>::count))
            r.fail("Invalid variant for " + std::string(EnumInfo<E>::name) + ": " + std::to_string(n));
        return r.ok() ? static_cast<E>(n) : E{};
    }
    static std::string name() { return std::string(EnumInfo<E>::name); }
};

template <BridgeRecord R>
struct Codec<R> {
    static void write(Writer& w, const R& v) {
        std::apply([&](const auto&... f) { (encode(w, f), ...); }, v.wire_fields());
    }
    static R read(Reader& r) {
        R v{};
        std::apply([&](auto&... f) { ((f = decode<std::remove_cvref_t<decltype(f)>>(r)), ...); }, v.wire_fields());
        return v;
    }
    static std::string name() { return std::string(R::record_name); }
};

template <typename O>
struct Codec<Handle<O>> {
    static void write(Writer& w, const Handle<O>& h) { w.le<std::uint64_t>(h.id); }
    static Handle<O> read(Reader& r) { return {r.le<std::uint64_t>(O::name)}; }
    static std::string name() { return "handle<" + std::string(O::name) + ">"; }
};

template <typename O>
struct Codec<NewHandle<O>> {
    static void write(Writer& w, const NewHandle<O>& h) {
        w.le<std::uint64_t>(h.id);
        w.le<std::int32_t>(h.size_hint);
    }
    static NewHandle<O> read(Reader& r) {
        NewHandle<O> h;
        h.id = r.le<std::uint64_t>(O::name);
        h.size_hint = r.le<std::int32_t>(O::name);
        return h;
    }
    static std::string name() { return "new<" + std::string(O::name) + ">"; }
};

template <typename Item>
struct Codec<Sink<Item>> {
    static void write(Writer& w, const Sink<Item>& s) { Codec<std::string>::write(w, std::to_string(s.port)); }
    static Sink<Item> read(Reader& r) {
        const auto text = Codec<std::string>::read(r);
        if (!r.ok()) return {};
        const auto port = parse_port(text);
        if (!port) {
            r.fail("stream sink \"" + text.substr(0, 32) + "\" is not a port number");
            return {};
        }
        return {*port};
    }
    static std::string name() { return "sink<" + Codec<Item>::name() + ">"; }
};

template <>
struct Codec<AppObject> {
    static void write(Writer& w, const AppObject& o) { w.le<std::int64_t>(o.address); }
    static AppObject read(Reader& r) { return {r.le<std::int64_t>("application object")}; }
    static std::string name() { return "callback"; }
};

template <typename T>
std::string type_name() {
    return Codec<T>::name();
}

/// Encodes one value into a fresh byte vector.
template <typename T>
std::vector<std::uint8_t> to_bytes(const T& v) {
    Writer w;
    encode(w, v);
    return w.take();
}

/// Bytes that carry a secret, written once into a buffer of their exact
/// size: `write(writer)` runs twice, measuring first, then writing.
template <typename F>
WipedBytes encode_wiped(F&& write) {
    auto measure = Writer::measuring();
    write(measure);
    auto w = Writer::sized(measure.size());
    write(w);
    return WipedBytes(w.take());
}

}  // namespace korvo::bridge
