/*
 * Holds sensitive text in private memory pages of its own, which are wiped before they go back to
 * the system. Construction maps the pages and tries to lock them, moves hand the mapping over, and
 * destruction or assignment releases it. Empty text has no mapping, so a null page pointer stands
 * for the empty state throughout.
 */
#include "korvo/crypto/secret.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

#include "korvo/crypto/sodium.hpp"

namespace korvo::crypto {

namespace {

// Rounds up to whole pages: with 4096-byte pages, 1 gives 4096 and 4097 gives 8192.
std::size_t page_rounded(std::size_t n) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return ((n + page - 1) / page) * page;
}

}  // namespace

void Secret::allocate(std::size_t capacity) {
    if (capacity == 0) return;
    mapped_ = page_rounded(capacity);
    void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        mapped_ = 0;
        throw std::bad_alloc();
    }
    // Left out of core dumps and kept off swap where the system allows it.
    (void)::madvise(p, mapped_, MADV_DONTDUMP);
    // A failed lock is tolerated; the flag is kept because it decides how release wipes the pages.
    locked_ = sodium_ready() && sodium_mlock(p, mapped_) == 0;
    pages_ = p;
}

Secret::Secret(std::string_view text) {
    allocate(text.size());
    if (!pages_) return;
    std::memcpy(pages_, text.data(), text.size());
    length_ = text.size();
}

Secret::Secret(const Secret& other) : Secret(other.view()) {}

Secret::Secret(Secret&& other) noexcept
    : pages_(std::exchange(other.pages_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      locked_(std::exchange(other.locked_, false)) {}

Secret& Secret::operator=(const Secret& other) {
    // The copy is built before the old pages are released, so a failed allocation leaves this
    // object unchanged.
    if (this != &other) *this = Secret(other);
    return *this;
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        release();
        pages_ = std::exchange(other.pages_, nullptr);
        length_ = std::exchange(other.length_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        locked_ = std::exchange(other.locked_, false);
    }
    return *this;
}

Secret::~Secret() { release(); }

void Secret::release() noexcept {
    // Makes release harmless on empty and moved-from objects, whose page pointer is null.
    if (!pages_) return;
    // sodium_munlock wipes the pages before it unlocks them.
    if (locked_)
        (void)sodium_munlock(pages_, mapped_);
    else if (sodium_ready())
        sodium_memzero(pages_, mapped_);
    else
        std::memset(pages_, 0, mapped_);
    ::munmap(pages_, mapped_);
    pages_ = nullptr;
    length_ = 0;
    mapped_ = 0;
    locked_ = false;
}

// The view borrows the pages and must not be used after they are released.
std::string_view Secret::view() const noexcept {
    if (!pages_) return {};
    return {static_cast<const char*>(pages_), length_};
}

bool operator==(const Secret& a, const Secret& b) noexcept {
    if (a.length_ != b.length_) return false;
    // Empty secrets have no pages, so they are settled before the pointers reach sodium_memcmp,
    // whose running time does not depend on where the contents differ.
    if (a.length_ == 0) return true;
    return sodium_memcmp(a.pages_, b.pages_, a.length_) == 0;
}

// Applies to the whole process and reads the flag back, so true means the kernel reports the
// setting in force.
bool forbid_core_dumps() noexcept { return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ::prctl(PR_GET_DUMPABLE) == 0; }

}  // namespace korvo::crypto
