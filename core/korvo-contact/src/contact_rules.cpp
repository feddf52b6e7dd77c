/*
 * Read-only rules about stored contacts: whether one is paired, whether a sealed slate may go to
 * it, whether a slate is its own, and what a summary shows. The lookups read through the caller's
 * transaction, while the gate and the summary work on a record that is already loaded.
 */
#include "korvo/contact/contact_rules.hpp"

#include "korvo/crypto/curve.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/store/extra_lookups.hpp"

namespace korvo::contact {
namespace contacts {

namespace sc = store::contacts;
using Tag = PairingError::Tag;

bool is_paired_with_card(const sc::ContactRecord& r) noexcept {
    return (r.state == store::ContactState::Paired || r.state == store::ContactState::Verified) && r.card.has_value();
}

// Asks only for a stored card and does not look at the state; is_paired_with_card tests both.
std::expected<sc::ContactRecord, PairingError> get_paired_contact(store::StoreTx& tx, const store::ContactId& id) {
    auto r = sc::get_contact(tx, id);
    if (!r) return std::unexpected(PairingError(r.error()));
    if (!*r || !(*r)->card) return std::unexpected(PairingError(Tag::NoSuchContact));
    return std::move(**r);
}

// The slot limit is tested before the state, so it decides which error is given. Force overrides a
// contact whose seal is Off, but not sealing being switched off as a whole.
std::expected<void, PairingError> sealed_slate_gate(const sc::ContactRecord& r, bool sealing_on, bool force) {
    if (r.slot >= sc::kSlotLimit) return std::unexpected(PairingError(Tag::OtherClass));
    if (r.state == store::ContactState::Paired || r.state == store::ContactState::Verified) {
        if (sealing_on && (force || r.seal != store::SealState::Off)) return {};
        return std::unexpected(PairingError(Tag::NoSealedSlates));
    }
    return std::unexpected(PairingError(Tag::NoSuchContact));
}

// Looks for a contradiction rather than for proof: a slate with no link and no transaction gives
// true. Once a transaction exists, it must have the expected direction and be linked to this very
// contact.
std::expected<bool, PairingError> slate_belongs_to(store::StoreTx& tx, const store::SlateId& slate,
                                                   const store::ContactId& contact, store::TxDirection expected) {
    auto linked = store::extra::contact_of_slate(tx, slate);
    if (!linked) return std::unexpected(PairingError(linked.error()));
    if (*linked && **linked != contact) return false;
    for (auto direction : {store::TxDirection::Outgoing, store::TxDirection::Incoming}) {
        auto t = tx.find_transaction_by_slate(slate, direction);
        if (!t) return std::unexpected(PairingError(t.error()));
        if (!*t) continue;
        if ((*t)->direction != expected) return false;
        auto of = store::extra::contact_of_transaction(tx, (*t)->id);
        if (!of) return std::unexpected(PairingError(of.error()));
        if (!*of || **of != contact) return false;
    }
    return true;
}

ContactSummary contact_summary(const sc::ContactRecord& r, std::optional<std::string> text, crypto::TimePoint now,
                               bool flag) {
    ContactSummary s;
    s.id = r.id;
    s.label = r.label;
    if (r.card) {
        s.claimed_name = r.card->name;
        s.kind = r.card->kind;
    }
    s.state = r.state;
    s.seal = r.seal;
    s.allow_invoices = r.allow_invoices;
    s.imported = r.imported_from_backup;
    s.app_contact = r.app_contact;
    s.verified_at = r.verified_at;
    s.last_sealed_in = r.last_sealed_in;
    s.created_at = r.created_at;
    s.account = r.account;
    if (r.sas) s.sas_words = pairing::sas_words(*r.sas);
    s.text = std::move(text);
    s.flag = flag;
    // Counts from the last sealed message, or from creation if there is none. A contact created at
    // 1000 with none is stale from 1000 + kStaleAfter onward, that second included. A sum that
    // overflows means not stale.
    const std::int64_t since = r.last_sealed_in ? r.last_sealed_in->secs : r.created_at.secs;
    std::int64_t until;
    s.stale = !__builtin_add_overflow(since, kStaleAfter, &until) && crypto::TimePoint{until, 0} <= now;
    return s;
}

}  // namespace contacts

namespace collect {
std::array<std::uint8_t, 32> envelope_digest(crypto::ByteView envelope) { return crypto::blake2b_256(envelope); }
}  // namespace collect

}  // namespace korvo::contact
