/*
 * Checks the node's height against the wallet's own chain data, draws the random secrets of a new
 * slate, and turns transport errors and slate stages into texts or store values. checked_tip asks
 * the node first and runs its store job only with the height it got, so a TipFailure tells which
 * side broke. draw_slate_material calls draw_key three times under one hold of the random source's
 * lock. Nothing here keeps state between calls.
 */
#include "ops/common.hpp"

#include <cerrno>
#include <system_error>

#include "korvo/transport/files.hpp"

#include "korvo/transport/fields.hpp"
#include "korvo/wallet/db_tasks/chain.hpp"

namespace korvo::wallet::ops {

// `open` is read again after the node call has suspended, so the caller must keep it alive until
// the coroutine finishes.
boost::asio::awaitable<std::expected<CheckedTip, TipFailure>> checked_tip(const Wallet& w, const OpenWallet& open) {
    auto node = w.context().node;
    if (!node) {
        co_return std::unexpected(TipFailure{true, "no node is configured", {}});
    }
    auto tip = co_await node::client::get_tip(*node);
    if (!tip) co_return std::unexpected(TipFailure{true, tip.error().chain(), {}});
    const std::uint64_t height = tip->height;
    auto job_env1 = open.env;
    auto job1 = [height](const WalletEnv& env) { return db_tasks::confirmed_tip(env, height); };
    auto limit = co_await run_store_job(job_env1, std::move(job1));
    if (!limit) co_return std::unexpected(TipFailure{false, {}, limit.error()});
    co_return CheckedTip{height, *limit};
}

std::optional<crypto::SecretKey> draw_key(crypto::RandomSource& rng) {
    for (int i = 0; i < kKeyDraws; ++i) {
        std::array<std::uint8_t, 32> b{};
        rng.fill(b);
        auto k = crypto::SecretKey::from_bytes(b);
        crypto::wipe(b.data(), b.size());
        if (k) return *k;
    }
    return std::nullopt;
}

std::optional<SlateMaterial> draw_slate_material(LockedRandom& rng) {
    return rng.with([](crypto::RandomSource& r) -> std::optional<SlateMaterial> {
        store::SlateId id{};
        r.fill(id);
        // Only the top bits are overwritten and the rest stays random: 0xAB in byte 6 becomes
        // 0x4B, 0xFF in byte 8 becomes 0xBF.
        id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);  // version 4
        id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);  // variant 1
        auto offset = draw_key(r);
        if (!offset) return std::nullopt;
        auto nonce = draw_key(r);
        if (!nonce) return std::nullopt;
        auto message_nonce = draw_key(r);
        if (!message_nonce) return std::nullopt;
        return SlateMaterial{id, *offset, *nonce, *message_nonce};
    });
}

std::string file_cause(const transport::TransportError& e) {
    const auto head = e.message();
    auto all = e.chain();
    // Skips the message and a two-character separator: "write failed: no access" with the head
    // "write failed" leaves "no access". A chain with nothing after the separator is returned
    // whole.
    if (all.size() > head.size() + 2 && all.starts_with(head)) return all.substr(head.size() + 2);
    return all;
}

std::string not_written_reason(const transport::TransportError& e, std::string_view otherwise) {
    // The quota error is compared by its raw number because std::errc has no name for it.
    const bool full = e.kind == transport::TransportError::Kind::File && e.file &&
                      e.file->kind == transport::FileTransportError::Kind::Io &&
                      (e.file->source == std::errc::no_space_on_device || e.file->source.value() == EDQUOT);
    return std::string(full ? kDiskFull : otherwise);
}

std::string slate_id_text(const store::SlateId& id) { return transport::slate_id_text(id); }

std::string stage_text(transport::SlateStage s) {
    static constexpr const char* kWords[] = {"S1", "S2", "S3", "I1", "I2", "I3"};
    return kWords[static_cast<std::size_t>(s) % 6];
}

// Both casts keep the number, so the two enums must list their stages with equal values.
store::SlateStage store_stage(transport::SlateStage s) noexcept { return static_cast<store::SlateStage>(s); }
transport::SlateStage slate_stage(store::SlateStage s) noexcept { return static_cast<transport::SlateStage>(s); }

}  // namespace korvo::wallet::ops
