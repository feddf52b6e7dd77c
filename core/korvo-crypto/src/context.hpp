#pragma once
// The one process-wide secp256k1-zkp context and bullet-proof generators.
#include <cstddef>

#include <secp256k1.h>
#include <secp256k1_bulletproofs.h>

namespace korvo::crypto::detail {

struct Backend {
    secp256k1_context* ctx{nullptr};
    secp256k1_bulletproof_generators* gens{nullptr};
};

/// Created on first use (once, thread-safely), read-only afterwards.
const Backend& backend();
/// True once the context exists.
bool backend_created() noexcept;

/// Scratch space of one call; never shared across threads.
class Scratch {
  public:
    explicit Scratch(std::size_t max_size);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    secp256k1_scratch_space* get() const noexcept { return s_; }

  private:
    secp256k1_scratch_space* s_;
};

}  // namespace korvo::crypto::detail
