#pragma once
// The tables of core objects that the application holds by id. Each entry
// keeps a shared reference and the application's count; a call that
// borrows an object holds a shared reference of its own for its duration
// and lowers the count once when its argument is dropped.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace korvo::ffi::glue {

/// Ids run from 1 to this value, then start again at 1.
inline constexpr std::uint64_t kLastObjectId = 2147483600;

template <typename T>
class HandleTable {
  public:
    /// A new entry with count 1. An id still in use is refused, never replaced.
    std::expected<std::uint64_t, std::string> create(std::shared_ptr<T> obj) {
        std::unique_lock lk(mu_);
        const auto id = next_;
        if (entries_.contains(id)) return std::unexpected("object id " + std::to_string(id) + " is still in use");
        next_ = id < kLastObjectId ? id + 1 : 1;
        entries_.emplace(id, Entry{std::move(obj), 1});
        return id;
    }
    void raise(std::uint64_t id) {
        std::unique_lock lk(mu_);
        if (auto it = entries_.find(id); it != entries_.end()) ++it->second.count;
    }
    void lower(std::uint64_t id) {
        std::shared_ptr<T> released;
        {
            std::unique_lock lk(mu_);
            auto it = entries_.find(id);
            if (it == entries_.end()) return;
            if (--it->second.count <= 0) {
                released = std::move(it->second.obj);
                entries_.erase(it);
            }
        }
        // `released` ends after the lock is let go.
    }
    std::shared_ptr<T> lookup(std::uint64_t id) const {
        std::shared_lock lk(mu_);
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : it->second.obj;
    }
    /// The application's count of an id, 0 when it is not in the table.
    std::int32_t count(std::uint64_t id) const {
        std::shared_lock lk(mu_);
        auto it = entries_.find(id);
        return it == entries_.end() ? 0 : it->second.count;
    }
    /// Tests: where the next id is taken from.
    void set_next_id(std::uint64_t id) {
        std::unique_lock lk(mu_);
        next_ = id;
    }

  private:
    struct Entry {
        std::shared_ptr<T> obj;
        std::int32_t count{0};
    };
    mutable std::shared_mutex mu_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t next_{1};
};

/// A borrowed object: the call's shared reference; dropping it lowers the
/// application's count once.
template <typename T>
class Borrowed {
  public:
    Borrowed() = default;
    Borrowed(HandleTable<T>* table, std::uint64_t id, std::shared_ptr<T> obj)
        : table_(table), id_(id), obj_(std::move(obj)) {}
    Borrowed(Borrowed&& o) noexcept : table_(std::exchange(o.table_, nullptr)), id_(o.id_), obj_(std::move(o.obj_)) {}
    Borrowed& operator=(Borrowed&& o) noexcept {
        if (this != &o) {
            reset();
            table_ = std::exchange(o.table_, nullptr);
            id_ = o.id_;
            obj_ = std::move(o.obj_);
        }
        return *this;
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    ~Borrowed() { reset(); }

    T& operator*() const noexcept { return *obj_; }
    T* operator->() const noexcept { return obj_.get(); }
    const std::shared_ptr<T>& shared() const noexcept { return obj_; }
    std::uint64_t id() const noexcept { return id_; }

  private:
    void reset() {
        obj_.reset();
        if (table_) table_->lower(id_);
        table_ = nullptr;
    }
    HandleTable<T>* table_{nullptr};
    std::uint64_t id_{0};
    std::shared_ptr<T> obj_;
};

}  // namespace korvo::ffi::glue
