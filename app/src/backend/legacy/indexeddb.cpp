#include "legacy/indexeddb.hpp"

#include "legacy/format_error.hpp"
#include "legacy/snappy.hpp"
#include "legacy/utf8.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace korvo::app::legacy {

using detail::appendUtf8;
using detail::cleanUtf8;
using detail::Cursor;
using detail::fail;
using detail::FormatError;
using detail::kReplacement;

namespace {

constexpr std::uint64_t kMaxLength = 1'048'576;
constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxValues = 100'000;
constexpr std::size_t kMaxRecords = 100'000;
constexpr std::size_t kMaxSparse = 100'000;
constexpr std::size_t kMaxValueBytes = 16'777'216;
constexpr std::size_t kReportedFailures = 5;
constexpr std::uint8_t kDatabaseNameKey = 201;
constexpr std::uint8_t kStoreMetaKey = 50;

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto b = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, u >= 0xD800 && u < 0xE000 ? kReplacement : u);
    }
    return out;
}

std::string utf16be(std::string_view bytes) {
    if (bytes.size() % 2 != 0 || bytes.size() > kMaxLength) fail("a bad name");
    return utf16(bytes, true);
}

std::string latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) appendUtf8(out, static_cast<std::uint8_t>(c));
    return out;
}

double float64(Cursor& c) { return std::bit_cast<double>(static_cast<std::uint64_t>(c.le(8))); }

std::string numberText(double d) {
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
        return std::to_string(static_cast<std::int64_t>(d));
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// The text a value stands for as a map key or property name.
std::string keyText(const IdbValue& v) {
    if (const auto* t = v.text()) return *t;
    if (const auto* i = v.integer()) return std::to_string(*i);
    if (const auto* d = v.number()) return numberText(*d);
    if (const auto* b = v.boolean()) return *b ? "true" : "false";
    if (v.isNone()) return "null";
    return v.list() ? "[list]" : "[map]";
}

IdbValue textValue(IdbArena& arena, std::string text) {
    arena.texts.push_back(std::move(text));
    return IdbValue(&arena.texts.back());
}

std::uint64_t checkedLength(Cursor& c) {
    const auto n = c.varint();
    if (n > kMaxLength) fail("a string too long");
    return n;
}

struct Prefix {
    std::uint64_t database = 0;
    std::uint64_t store = 0;
    std::uint64_t index = 0;
    bool operator==(const Prefix&) const = default;
};

Prefix readPrefix(Cursor& c) {
    const std::uint8_t first = c.byte();
    Prefix p;
    p.database = c.le(static_cast<std::size_t>((first >> 5) + 1));
    p.store = c.le(static_cast<std::size_t>(((first >> 2) & 7) + 1));
    p.index = c.le(static_cast<std::size_t>((first & 3) + 1));
    return p;
}

std::string stringWithLength(Cursor& c) {
    const auto units = c.varint();
    if (units > kMaxLength) fail("a string too long");
    return utf16be(c.take(units * 2));
}

IdbValue idbKey(Cursor& c, IdbArena& arena, int depth) {
    const std::uint8_t type = c.byte();
    switch (type) {
        case 0: return {};
        case 1: return textValue(arena, stringWithLength(c));
        case 2:
        case 3: return IdbValue(float64(c));
        case 4: {
            const auto count = c.varint();
            if (count > kMaxLength) fail("a key too long");
            if (depth >= kMaxDepth) fail("a key nested too deep");
            IdbList& list = arena.lists.emplace_back();
            for (std::uint64_t i = 0; i < count; ++i) list.items.push_back(idbKey(c, arena, depth + 1));
            return IdbValue(&list);
        }
        case 6: {
            const auto length = c.varint();
            if (length > kMaxLength) fail("a key too long");
            IdbList& list = arena.lists.emplace_back();
            for (const char b : c.take(length))
                list.items.emplace_back(static_cast<std::int64_t>(static_cast<std::uint8_t>(b)));
            return IdbValue(&list);
        }
        default: fail("an unknown key type " + std::to_string(type));
    }
}

// A decoder of one serialized value.
class V8 {
  public:
    V8(std::string_view bytes, IdbArena& arena) : c_(bytes), arena_(arena) {}

    IdbValue read(int depth) {
        if (depth > kMaxDepth) fail("a value nested too deep");
        count(1);
        const std::uint8_t t = tag();
        switch (t) {
            case 0x22: return textValue(arena_, latin1(c_.take(checkedLength(c_))));
            case 0x27: {
                IdbList& list = beginList();
                while (peek() != 0x2C) list.items.push_back(read(depth + 1));
                tag();
                c_.varint();
                return IdbValue(&list);
            }
            case 0x2D:
            case 0x30:
            case 0x5F: return {};
            case 0x3B: {
                IdbMap& map = beginMap();
                while (peek() != 0x3A) {
                    const IdbValue key = read(depth + 1);
                    const IdbValue value = read(depth + 1);
                    map.set(keyText(key), value);
                }
                tag();
                c_.varint();
                return IdbValue(&map);
            }
            case 0x41: {
                const auto length = checkedLength(c_);
                IdbList& list = beginList();
                for (std::uint64_t i = 0; i < length; ++i) list.items.push_back(read(depth + 1));
                IdbMap dropped;
                props(dropped, 0x24, depth);
                c_.varint();
                c_.varint();
                return IdbValue(&list);
            }
            case 0x44:
            case 0x6E: return remember(IdbValue(float64(c_)));
            case 0x46: return IdbValue(false);
            case 0x54: return IdbValue(true);
            case 0x78: return remember(IdbValue(false));
            case 0x79: return remember(IdbValue(true));
            case 0x49: {
                const auto v = c_.varint();
                return IdbValue(static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1));
            }
            case 0x4E: return IdbValue(float64(c_));
            case 0x53: return textValue(arena_, cleanUtf8(c_.take(checkedLength(c_))));
            case 0x55: return IdbValue(static_cast<std::int64_t>(c_.varint()));
            case 0x5A: {
                const auto bytes = c_.varint() / 2;
                if (bytes > kMaxLength) fail("a string too long");
                c_.take(bytes);
                return {};
            }
            case 0x5E: {
                const auto i = c_.varint();
                if (i >= table_.size()) fail("a bad object reference");
                return table_[static_cast<std::size_t>(i)];
            }
            case 0x61: {
                const auto length = checkedLength(c_);
                IdbList& list = beginList();
                IdbMap properties;
                props(properties, 0x40, depth);
                c_.varint();
                c_.varint();
                // Every place the array makes counts toward the record's values, so a
                // small input cannot stand for a huge list.
                const auto places = static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxSparse));
                count(places);
                for (std::size_t i = 0; i < places; ++i) {
                    const IdbValue* v = properties.find(std::to_string(i));
                    list.items.push_back(v ? *v : IdbValue());
                }
                return IdbValue(&list);
            }
            case 0x63: {
                const auto bytes = checkedLength(c_);
                if (bytes % 2 != 0) fail("a bad two-byte string");
                return textValue(arena_, utf16(c_.take(bytes), false));
            }
            case 0x6F: {
                IdbMap& map = beginMap();
                props(map, 0x7B, depth);
                c_.varint();
                return IdbValue(&map);
            }
            case 0x73: {
                const std::size_t place = table_.size();
                table_.emplace_back();
                const IdbValue inner = read(depth + 1);
                table_[place] = inner;
                return inner;
            }
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                std::string hex;
                if (t >= 16) hex.push_back(kHex[t >> 4]);
                hex.push_back(kHex[t & 15]);
                fail("an unsupported value tag 0x" + hex);
            }
        }
    }

  private:
    void count(std::size_t n) {
        values_ += n;
        if (values_ > kMaxValues) fail("a value too large");
    }
    std::uint8_t peek() {
        while (c_.peekByte() == 0) c_.byte();
        return c_.peekByte();
    }
    std::uint8_t tag() {
        peek();
        return c_.byte();
    }
    IdbValue remember(IdbValue v) {
        table_.push_back(v);
        return v;
    }
    IdbList& beginList() {
        IdbList& list = arena_.lists.emplace_back();
        table_.emplace_back(&list);
        return list;
    }
    IdbMap& beginMap() {
        IdbMap& map = arena_.maps.emplace_back();
        table_.emplace_back(&map);
        return map;
    }
    void props(IdbMap& map, std::uint8_t end, int depth) {
        while (peek() != end) {
            const IdbValue name = read(depth + 1);
            if (!name.text() && !name.integer() && !name.number()) fail("a bad property name");
            const IdbValue value = read(depth + 1);
            map.set(keyText(name), value);
        }
        tag();
    }

    Cursor c_;
    IdbArena& arena_;
    std::vector<IdbValue> table_;
    std::size_t values_ = 0;
};

IdbValue decodeInto(std::string_view bytes, IdbArena& arena) {
    std::string unwrapped;
    if (bytes.size() >= 3 && static_cast<std::uint8_t>(bytes[0]) == 0xFF &&
        static_cast<std::uint8_t>(bytes[1]) == 0x11) {
        const auto how = static_cast<std::uint8_t>(bytes[2]);
        if (how == 1) fail("the value is kept in a separate blob file");
        if (how == 2) {
            auto out = snappyDecompress(bytes.substr(3), kMaxValueBytes);
            if (!out) fail(out.error());
            unwrapped = std::move(*out);
            bytes = unwrapped;
        }
    }
    Cursor c(bytes);
    if (!c.atEnd() && c.peekByte() == 0xFF) {
        c.byte();
        const auto version = c.varint();
        if (version >= 21 && !c.atEnd() && c.peekByte() == 0xFE) c.take(13);
    }
    if (!c.atEnd() && c.peekByte() == 0xFF) {
        c.byte();
        c.varint();
    }
    V8 v8(c.rest(), arena);
    return v8.read(0);
}

bool isNumberKey(const IdbValue& v) { return v.number() != nullptr; }

// Numbers by value (negative zero before zero, NaN after every number).
bool numberBefore(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
    if (a == 0 && b == 0) return std::signbit(a) && !std::signbit(b);
    return a < b;
}

struct Pending {
    std::string encodedKey;
    IdbRecord record;
};

bool recordBefore(const Pending& a, const Pending& b) {
    if (isNumberKey(a.record.key) && isNumberKey(b.record.key))
        return numberBefore(*a.record.key.number(), *b.record.key.number());
    return std::lexicographical_compare(
        a.encodedKey.begin(), a.encodedKey.end(), b.encodedKey.begin(), b.encodedKey.end(),
        [](char x, char y) { return static_cast<std::uint8_t>(x) < static_cast<std::uint8_t>(y); });
}

std::optional<std::uint64_t> findDatabase(const LevelDbSnapshot& snapshot) {
    for (const auto& [key, value] : snapshot.values) {
        if (key.size() < 6 || static_cast<std::uint8_t>(key[4]) != kDatabaseNameKey) continue;
        try {
            Cursor c(key);
            if (readPrefix(c) != Prefix{}) continue;
            if (c.byte() != kDatabaseNameKey) continue;
            stringWithLength(c);
            if (stringWithLength(c) != kGuiDatabaseName) continue;
            Cursor v(value);
            return v.varint();
        } catch (const FormatError&) {
            continue;
        }
    }
    return std::nullopt;
}

std::map<std::uint64_t, std::string> findStores(const LevelDbSnapshot& snapshot, std::uint64_t database,
                                                const std::set<std::string>& wanted) {
    std::map<std::uint64_t, std::string> stores;
    for (const auto& [key, value] : snapshot.values) {
        try {
            Cursor c(key);
            if (readPrefix(c) != Prefix{database, 0, 0}) continue;
            if (c.byte() != kStoreMetaKey) continue;
            const auto id = c.varint();
            if (c.byte() != 0 || !c.atEnd()) continue;
            std::string name = utf16be(value);
            if (wanted.contains(name)) stores[id] = std::move(name);
        } catch (const FormatError&) {
            continue;
        }
    }
    return stores;
}

IdbRead fromSnapshot(const LevelDbSnapshot& snapshot, const std::set<std::string>& wanted,
                     std::vector<std::string> problems) {
    IdbRead out;
    const auto database = findDatabase(snapshot);
    if (!database) {
        out.problems = std::move(problems);
        return out;
    }
    const auto stores = findStores(snapshot, *database, wanted);
    std::map<std::string, std::vector<Pending>> records;
    for (const auto& [id, name] : stores) records[name];
    std::size_t taken = 0;
    std::size_t failed = 0;
    for (const auto& [key, value] : snapshot.values) {
        Cursor c(key);
        std::map<std::uint64_t, std::string>::const_iterator store;
        try {
            const Prefix p = readPrefix(c);
            if (p.database != *database || p.index != 1) continue;
            store = stores.find(p.store);
            if (store == stores.end()) continue;
        } catch (const FormatError&) {
            continue;
        }
        if (taken == kMaxRecords) {
            problems.push_back("indexeddb: more than " + std::to_string(kMaxRecords) +
                               " records; the rest were not read");
            break;
        }
        ++taken;
        auto arena = std::make_shared<IdbArena>();
        try {
            const std::string encoded(c.rest());
            IdbValue k = idbKey(c, *arena, 0);
            Cursor v(value);
            v.varint();
            IdbValue decoded = decodeInto(v.rest(), *arena);
            records[store->second].push_back(Pending{encoded, IdbRecord{k, decoded, std::move(arena)}});
        } catch (const FormatError& e) {
            if (++failed <= kReportedFailures)
                problems.push_back("indexeddb: a record in " + store->second + " could not be decoded (" + e.what() +
                                   ")");
        }
    }
    if (failed > kReportedFailures)
        problems.push_back("indexeddb: " + std::to_string(failed - kReportedFailures) +
                           " more records could not be decoded");
    out.found = true;
    for (auto& [name, pending] : records) {
        std::stable_sort(pending.begin(), pending.end(), recordBefore);
        auto& list = out.stores[name];
        list.reserve(pending.size());
        for (auto& p : pending) list.push_back(std::move(p.record));
    }
    out.problems = std::move(problems);
    return out;
}

IdbRead guarded(const LevelDbSnapshot& snapshot, const std::set<std::string>& wanted) {
    try {
        return fromSnapshot(snapshot, wanted, snapshot.problems);
    } catch (const std::exception& e) {
        IdbRead out;
        out.problems = snapshot.problems;
        out.problems.push_back(std::string("indexeddb: ") + e.what());
        return out;
    }
}

}  // namespace

IdbRead idbStoresFromSnapshot(const LevelDbSnapshot& snapshot, const std::set<std::string>& wanted) {
    return guarded(snapshot, wanted);
}

IdbRead readIdbStores(const std::filesystem::path& folder, const std::set<std::string>& wanted,
                      const LevelDbLimits& limits) {
    return guarded(readLevelDb(folder, limits), wanted);
}

std::expected<IdbDecoded, std::string> decodeIdbValue(std::string_view bytes) {
    auto arena = std::make_shared<IdbArena>();
    try {
        IdbValue v = decodeInto(bytes, *arena);
        return IdbDecoded{v, std::move(arena)};
    } catch (const FormatError& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace korvo::app::legacy
