/*
 * Finds which of this wallet's recipients an envelope is meant for, by recomputing the hint each
 * candidate would give with the envelope's enc and comparing it with the hint received. Contacts
 * are tried first and the reply keys of open transactions second; the first match ends the search,
 * and a result holding monostate means that nothing matched. The keys come from RecipientCache,
 * which derives them on first use and keeps them until clear(). Store and derivation failures
 * travel up as FindFailure, so a search that broke off is not mistaken for one without a match.
 */
#include "korvo/contact/lookup.hpp"

#include <cstring>

namespace korvo::contact::collect {

// The store's own text is used only if the kind says Store and the detail is present; the fixed
// text covers a failure that carries no detail.
std::string FindFailure::message() const {
    if (kind == FindError::Store && store) return store->message();
    if (derive) return keys::message(*derive);
    return "contact key derivation failed";
}

// A failed secret or derivation is not cached, so the next call tries again. The pointer leads
// into the cache itself and must not be used after clear().
std::expected<const crypto::SecretBytes<32>*, keys::DeriveError> RecipientCache::root(std::uint32_t account) {
    auto it = roots_.find(account);
    if (it == roots_.end()) {
        auto secret = secret_(account);
        if (!secret) return std::unexpected(secret.error());
        it = roots_.emplace(account, keys::contact_root(*secret, domain_)).first;
    }
    return &it->second;
}

// A miss here goes through root(), so one call can fill both maps. If only the last derivation
// fails, the root stays cached and no hint key is stored.
std::expected<const crypto::SecretBytes<32>*, keys::DeriveError> RecipientCache::hint_key(std::uint32_t account,
                                                                                          std::uint32_t slot) {
    auto it = hints_.find({account, slot});
    if (it == hints_.end()) {
        auto r = root(account);
        if (!r) return std::unexpected(r.error());
        auto h = keys::hint_key(**r, slot);
        if (!h) return std::unexpected(h.error());
        it = hints_.emplace(std::pair{account, slot}, std::move(*h)).first;
    }
    return &it->second;
}

void RecipientCache::clear() noexcept {
    roots_.clear();
    hints_.clear();
}

namespace {
FindFailure derive_failure(keys::DeriveError e) { return FindFailure{FindError::Derivation, std::nullopt, e}; }
FindFailure store_failure(store::StoreError e) { return FindFailure{FindError::Store, std::move(e), std::nullopt}; }
}  // namespace

// A derivation error ends the whole search at once, with later candidates untried.
std::expected<EnvelopeRecipient, FindFailure> find_recipient_in(
    const std::vector<store::contacts::ContactRecord>& contacts, const std::vector<ReplyCandidate>& replies,
    RecipientCache& cache, const Key32& enc, const Hint& hint) {
    // Groups by (account, slot), in order of first appearance; only contacts with a card.
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::size_t>>> groups;
    // Maps a key to its index in groups, which keeps the order of first appearance that the map
    // alone would lose. Contacts with (0,3), (0,5), (0,3) give the groups (0,3) with members 0 and
    // 2, and (0,5) with member 1: the third emplace finds the key taken and yields index 0.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> where;
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        if (!contacts[i].card) continue;
        const auto key = std::pair{contacts[i].account, contacts[i].slot};
        auto [it, fresh] = where.emplace(key, groups.size());
        if (fresh) groups.push_back({key, {}});
        groups[it->second].second.push_back(i);
    }
    for (const auto& [key, members] : groups) {
        const auto [account, slot] = key;
        if (slot >= store::contacts::kSlotLimit) continue;  // private slots carry their own keys
        auto h = cache.hint_key(account, slot);
        if (!h) return std::unexpected(derive_failure(h.error()));
        Key32 hk;
        std::memcpy(hk.data(), (*h)->data(), 32);
        const Hint candidate = hints::keyed(hk, enc);
        // The plain copy of the hint key is wiped before the comparison, so that neither the
        // continue nor a return leaves it on the stack.
        crypto::wipe(hk.data(), hk.size());
        if (!crypto::equal_ct(candidate, hint)) continue;
        const auto& first = contacts[members.front()];
        auto root = cache.root(account);
        if (!root) return std::unexpected(derive_failure(root.error()));
        auto slot_keys = keys::slot_keys(**root, slot, crypto::SecretBytes<16>(first.box_salt));
        if (!slot_keys) return std::unexpected(derive_failure(slot_keys.error()));
        ContactsRecipient r{{}, std::move(*slot_keys)};
        // The hint tells slots apart, not contacts, so a match hands over the whole group and the
        // caller has to settle which contact it was.
        for (auto i : members) r.contacts.push_back(contacts[i]);
        return EnvelopeRecipient(std::move(r));
    }
    for (const auto& c : replies) {
        auto root = cache.root(c.account);
        if (!root) return std::unexpected(derive_failure(root.error()));
        auto reply = keys::reply_key(**root, crypto::SecretBytes<16>(c.slate_id));
        if (!reply) return std::unexpected(derive_failure(reply.error()));
        if (crypto::equal_ct(hints::reply(keys::x25519_public_of(*reply), enc), hint))
            return EnvelopeRecipient(ReplyRecipient{c.tx_id, std::move(*reply)});
    }
    return EnvelopeRecipient{};
}

std::expected<EnvelopeRecipient, FindFailure> find_recipient(store::StoreTx& tx, RecipientCache& cache,
                                                             const Key32& enc, const Hint& hint) {
    auto contacts = store::contacts::list_readable_contacts(tx);
    if (!contacts) return std::unexpected(store_failure(contacts.error()));
    auto found = find_recipient_in(*contacts, {}, cache, enc, hint);
    // An error and a match both end here; only a clean search without a match goes on to the
    // transactions.
    if (!found || !std::holds_alternative<std::monostate>(*found)) return found;
    // Transactions still waiting for an answer may get one sealed to their reply key.
    auto accounts = tx.list_accounts();
    if (!accounts) return std::unexpected(store_failure(accounts.error()));
    std::vector<ReplyCandidate> replies;
    for (const auto& a : *accounts) {
        auto txs = tx.list_transactions(a.idx);
        if (!txs) return std::unexpected(store_failure(txs.error()));
        // Only transactions with a slate id qualify, since the reply key is derived from that id
        // and the account's root.
        for (const auto& t : *txs)
            if (t.slate_id && (t.state == store::TxStatus::Sent || t.state == store::TxStatus::Received))
                replies.push_back(ReplyCandidate{t.id, a.idx, *t.slate_id});
    }
    return find_recipient_in({}, replies, cache, enc, hint);
}

}  // namespace korvo::contact::collect
