#pragma once
// A password, PIN or recovery phrase in memory of its own: locked in RAM
// where the system allows it, left out of core dumps, wiped when it goes.
#include <cstddef>
#include <span>
#include <string_view>

namespace korvo::crypto {

class Secret {
  public:
    using korvo_secret = void;  // never a log field
    Secret() noexcept = default;
    /// Copies `text` into the secret's own pages; the caller wipes its copy.
    explicit Secret(std::string_view text);
    /// A secret written in place: `fill` gets `capacity` bytes of the
    /// secret's pages and answers how many of them it used. Text that is
    /// derived from another secret is built this way, never in a string.
    template <typename Fill>
    static Secret filled(std::size_t capacity, Fill&& fill) {
        Secret s;
        s.allocate(capacity);
        s.length_ = static_cast<std::size_t>(fill(std::span<char>(static_cast<char*>(s.pages_), capacity)));
        if (s.length_ > capacity) s.length_ = capacity;
        return s;
    }
    Secret(const Secret& other);
    Secret(Secret&& other) noexcept;
    Secret& operator=(const Secret& other);
    Secret& operator=(Secret&& other) noexcept;
    ~Secret();

    std::string_view view() const noexcept;
    std::size_t size() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    /// Whether the pages are locked in RAM (the system may refuse it; the
    /// secret is still wiped and left out of core dumps).
    bool locked() const noexcept { return locked_; }
    /// The address of the secret's bytes, for the checks of its pages.
    const void* data() const noexcept { return pages_; }

    /// Compares in time that depends only on the lengths.
    friend bool operator==(const Secret& a, const Secret& b) noexcept;

  private:
    void allocate(std::size_t capacity);
    void release() noexcept;

    void* pages_{nullptr};
    std::size_t length_{0};
    std::size_t mapped_{0};
    bool locked_{false};
};

/// Stops the process from ever writing a core dump (and other programs of
/// the same user from reading its memory); true once that holds.
bool forbid_core_dumps() noexcept;

}  // namespace korvo::crypto
