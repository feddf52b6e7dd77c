#pragma once
// The records of named object stores of the older GUI's IndexedDB database
// (kept by the browser engine in a LevelDB folder), with their keys and
// serialized values decoded into plain values. Damage becomes problem texts;
// records that cannot be decoded are left out.

#include "legacy/leveldb.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace korvo::app::legacy {

struct IdbList;
struct IdbMap;

// A decoded value. Texts, lists and maps live in the arena of their record
// and are shared: an object reference gives the same list or map again, so a
// map may hold itself.
class IdbValue {
  public:
    using Data =
        std::variant<std::monostate, bool, std::int64_t, double, const std::string*, const IdbList*, const IdbMap*>;
    IdbValue() = default;
    explicit IdbValue(Data data) : data_(data) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(data_); }
    const bool* boolean() const { return std::get_if<bool>(&data_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&data_); }
    const double* number() const { return std::get_if<double>(&data_); }
    const std::string* text() const {
        const auto* t = std::get_if<const std::string*>(&data_);
        return t ? *t : nullptr;
    }
    const IdbList* list() const {
        const auto* l = std::get_if<const IdbList*>(&data_);
        return l ? *l : nullptr;
    }
    const IdbMap* map() const {
        const auto* m = std::get_if<const IdbMap*>(&data_);
        return m ? *m : nullptr;
    }
    const Data& data() const { return data_; }

  private:
    Data data_;
};

struct IdbList {
    std::vector<IdbValue> items;
};

// A map from text to value that keeps the order in which its entries were
// first set.
struct IdbMap {
    std::vector<std::pair<std::string, IdbValue>> entries;
    std::unordered_map<std::string, std::size_t> index;

    const IdbValue* find(std::string_view name) const {
        const auto it = index.find(std::string(name));
        return it == index.end() ? nullptr : &entries[it->second].second;
    }
    void set(std::string name, IdbValue value) {
        if (const auto it = index.find(name); it != index.end()) {
            entries[it->second].second = value;
            return;
        }
        index.emplace(name, entries.size());
        entries.emplace_back(std::move(name), value);
    }
};

// Everything one record's key and value are made of.
struct IdbArena {
    std::deque<std::string> texts;
    std::deque<IdbList> lists;
    std::deque<IdbMap> maps;
};

struct IdbDecoded {
    IdbValue value;
    std::shared_ptr<const IdbArena> arena;
};

struct IdbRecord {
    IdbValue key;
    IdbValue value;
    std::shared_ptr<const IdbArena> arena;
};

struct IdbRead {
    // The database was found (even when some of its records were unreadable).
    bool found = false;
    // Each wanted store the database has, its records in key order.
    std::map<std::string, std::vector<IdbRecord>> stores;
    // The LevelDB reader's problems, then this reader's.
    std::vector<std::string> problems;
};

// The database the older GUI kept its users and address book in.
inline constexpr std::string_view kGuiDatabaseName = "Dodivoviru";

IdbRead readIdbStores(const std::filesystem::path& folder, const std::set<std::string>& wanted,
                      const LevelDbLimits& limits = {});
IdbRead idbStoresFromSnapshot(const LevelDbSnapshot& snapshot, const std::set<std::string>& wanted);

// One stored value (after the record's version): the browser's wrapper,
// its header, the serializer's header and one serialized value.
std::expected<IdbDecoded, std::string> decodeIdbValue(std::string_view bytes);

}  // namespace korvo::app::legacy
