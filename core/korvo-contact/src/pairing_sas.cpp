// The owner's decision on the short authentication words.
#include "korvo/contact/pairing_store.hpp"
#include "pairing_task.hpp"

namespace korvo::contact::pairing {

// Commits the owner's decision first and only then tries to tell the other side. Once the decision
// is recorded the call succeeds, even when no refusal can be posted; such failures are only
// logged.
asio::awaitable<std::expected<void, PairingError>> pairing_sas(const PairingWallet& w, const ContactRelayContext& ctx,
                                                               const store::ContactId& id, SasDecision decision) {
    const auto network = w.keys.network;
    const std::int64_t now = w.now();
    auto step = detail::store_step<std::optional<RefusalTarget>>(
        w, true,
        [id, decision, network, now](store::StoreTx& tx) { return record_sas_check(tx, id, decision, network, now); });
    auto recorded = co_await std::move(step);
    if (!recorded) co_return std::unexpected(recorded.error());
    detail::log(store::LogLevel::Info, "sas check recorded");
    if (decision != SasDecision::Mismatch) co_return std::expected<void, PairingError>{};
    if (!*recorded) {
        // No pairing row is left to reach the other side through (paired in
        // person, or the comparison window has closed).
        detail::log(store::LogLevel::Warn, "pairing refusal not posted", {{"error", "no pairing to refuse through"}});
        co_return std::expected<void, PairingError>{};
    }
    const auto& t = **recorded;
    const auto* secrets = t.private_keys ? &*t.private_keys : nullptr;
    auto slot = slot_mailbox(w.keys, t.account, t.slot, t.box_salt, secrets);
    if (!slot) {
        detail::log(store::LogLevel::Warn, "pairing refusal not posted", {{"error", slot.error().message()}});
        co_return std::expected<void, PairingError>{};
    }
    // handle_reply put the channel key in fourth when it took the reply, and it opens a private
    // pairing's later refusal with that same key.
    std::optional<Key32> psk;
    if (secrets) psk = contacts::copy_key(*secrets->fourth);
    // Reason 2 together with the slot's signature is what take_refusal asks for: it drops other
    // reasons and unsigned refusals. Hence the signing key here, where the refusals sent by
    // handle_reply pass nullptr.
    auto refuse = detail::post_refusal(w, ctx, t.pairing, t.peer_card, 2, &slot->signing, std::nullopt, psk);
    co_await std::move(refuse);
    co_return std::expected<void, PairingError>{};
}

}  // namespace korvo::contact::pairing
