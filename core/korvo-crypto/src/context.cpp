/*
 * Builds the one secp256k1 context and its bullet-proof generators under a single once flag and
 * hands them out read-only. Whichever comes first, backend() or init_context(), runs the creation:
 * init_context() brings its own seed for the context's blinding, while backend() draws one from
 * OsRandom. init_context() therefore has to run before the first use of backend(), or it reports
 * ContextAlreadyCreated and its seed goes unused.
 */
#include "context.hpp"

#include <atomic>
#include <mutex>

#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/random.hpp"

namespace korvo::crypto::detail {

namespace {
// Argument errors are refused by the library with a zero result; they must
// never abort the process.
void ignore_callback(const char*, void*) {}

std::once_flag g_once;
Backend g_backend;
// Stored last and with release order, so a thread that reads true in backend_created() also sees
// the finished backend; g_once itself cannot be asked whether it has run.
std::atomic<bool> g_created{false};
std::array<std::uint8_t, 32> g_seed{};
bool g_seed_given = false;

void create_backend() {
    g_backend.ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    secp256k1_context_set_illegal_callback(g_backend.ctx, ignore_callback, nullptr);
    std::array<std::uint8_t, 32> seed{};
    if (g_seed_given) {
        seed = g_seed;
    } else {
        OsRandom().fill(seed);
    }
    if (!secp256k1_context_randomize(g_backend.ctx, seed.data())) {
        // An unrandomised context is still correct; only side-channel blinding is lost.
    }
    wipe(seed.data(), seed.size());
    wipe(g_seed.data(), g_seed.size());
    g_backend.gens = secp256k1_bulletproof_generators_create(g_backend.ctx, &secp256k1_generator_const_g, 256);
    g_created.store(true, std::memory_order_release);
}
}  // namespace

const Backend& backend() {
    std::call_once(g_once, create_backend);
    return g_backend;
}

bool backend_created() noexcept { return g_created.load(std::memory_order_acquire); }

Scratch::Scratch(std::size_t max_size) : s_(secp256k1_scratch_space_create(backend().ctx, max_size)) {}
Scratch::~Scratch() {
    if (s_ != nullptr) secp256k1_scratch_space_destroy(s_);
}

}  // namespace korvo::crypto::detail

namespace korvo::crypto {

Result<void> init_context(const std::array<std::uint8_t, 32>& randomise_seed) {
    bool ran = false;
    std::call_once(detail::g_once, [&] {
        detail::g_seed = randomise_seed;
        detail::g_seed_given = true;
        detail::create_backend();
        ran = true;
    });
    if (!ran) return std::unexpected(CryptoError::of(CryptoErrorKind::ContextAlreadyCreated));
    return {};
}

}  // namespace korvo::crypto
