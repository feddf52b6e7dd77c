/*
 * Changes and removes contact records in the wallet's store. The four setters share one path: edit
 * loads the paired contact, lets the setter change or refuse it, stamps the time and puts it back,
 * all within one write. Removal and the marker steps go round that path, because they must also
 * cope with a contact that is absent. Removal takes the pairings, invoices, settings and private
 * context that belong to the id along with the record.
 */
#include "korvo/wallet/contact_edits.hpp"

#include "frame.hpp"
#include "korvo/contact/contact_rules.hpp"
#include "korvo/contact/keycheck_store.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/contact/pairing_store.hpp"
#include "korvo/store/settings_keys.hpp"

namespace korvo::wallet::db_tasks {

using namespace contact_detail;  // NOLINT
namespace sc = store::contacts;
namespace sk = store::settings_keys;

namespace {
constexpr std::uint8_t kPrivateKeysParticipant = 193;

std::string key_of(std::string_view prefix, const store::ContactId& id) {
    return contact::settings_keys::contact_key(prefix, id);
}

/// Loads the paired contact, lets `change` edit it, stamps and stores it.
template <typename Change>
ContactResult<void> edit(const WalletEnv& env, const store::ContactId& id, Change&& change) {
    const store::Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> ContactResult<void> {
        KORVO_CONTACT_TRY(c, contact::contacts::get_paired_contact(s, id));
        // A refusal returns before the stamp and the store, so the saved record and its time of
        // change stay as they were.
        if (auto r = change(*c); !r) return r;
        c->updated_at = now;
        return lift(sc::put_contact(s, *c));
    });
}
}  // namespace

ContactResult<void> set_contact_allow_invoices(const WalletEnv& env, const store::ContactId& contact, bool allow) {
    return edit(env, contact, [&](sc::ContactRecord& c) -> ContactResult<void> {
        // Only switching on needs a verified contact; switching off works for any contact edit can
        // load.
        if (allow && c.state != store::ContactState::Verified)
            return std::unexpected(ContactStepError(Tag::NotVerified));
        c.allow_invoices = allow;
        return {};
    });
}

ContactResult<void> set_contact_app_contact(const WalletEnv& env, const store::ContactId& contact,
                                            std::optional<std::string> app_contact) {
    return edit(env, contact, [&](sc::ContactRecord& c) -> ContactResult<void> {
        // An empty optional clears the field.
        c.app_contact = std::move(app_contact);
        return {};
    });
}

ContactResult<void> set_contact_seal(const WalletEnv& env, const store::ContactId& contact, bool on) {
    return edit(env, contact, [&](sc::ContactRecord& c) -> ContactResult<void> {
        // Replaces whatever state was there, including a degraded one that note_contact_sealed
        // would otherwise restore on the next sealed message.
        c.seal = on ? store::SealState::On : store::SealState::Off;
        return {};
    });
}

ContactResult<void> set_contact_label(const WalletEnv& env, const store::ContactId& contact, std::string label) {
    return edit(env, contact, [&](sc::ContactRecord& c) -> ContactResult<void> {
        c.label = std::move(label);
        return {};
    });
}

// True when a pairing or a contact was there to remove, so a second call with the same id gives
// false. The id may name a pairing that has no contact record.
WalletResult<bool> remove_contact(const WalletEnv& env, const store::ContactId& id) {
    using errors::WalletError;
    return write(env, [&](store::StoreTx& s) -> WalletResult<bool> {
        // Pairing rows are keyed by their own id: the row the id names as a
        // pairing, and the row that names the id as its contact, both go.
        const auto store_failure = [](const contact::PairingError& e) {
            // The pairing steps fail here only with a store failure.
            return std::unexpected(WalletError(e.store.value_or(store::StoreError{})));
        };
        // Read before it is forgotten, because the answer needs to know whether the row existed.
        auto pairing = sc::get_pairing(s, id);
        if (!pairing) return std::unexpected(WalletError(std::move(pairing.error())));
        bool had_pairing = pairing->has_value();
        if (auto f = contact::pairing::forget_pairing(s, id); !f) return store_failure(f.error());
        auto of_contact = contact::pairing::pairing_of_contact(s, id);
        if (!of_contact) return store_failure(of_contact.error());
        // The pairing found through the contact is forgotten by its own id, which need not be the
        // contact's.
        if (*of_contact) {
            had_pairing = true;
            if (auto f = contact::pairing::forget_pairing(s, (**of_contact).id); !f) return store_failure(f.error());
        }
        if (auto d = sc::drop_contact_invoices(s, id); !d) return std::unexpected(WalletError(std::move(d.error())));
        // A leftover unpaired marker would make mark_contact_unpaired answer false for a contact
        // later stored under the same id.
        for (auto prefix : {sk::kContactUnpaired, sk::kContactStamped, sk::kContactWords}) {
            if (auto d = s.delete_setting(key_of(prefix, id)); !d)
                return std::unexpected(WalletError(std::move(d.error())));
        }
        auto existed = sc::delete_contact(s, id);
        if (!existed) return std::unexpected(WalletError(std::move(existed.error())));
        if (auto d = s.delete_private_context(id, kPrivateKeysParticipant); !d) {
            return std::unexpected(WalletError(std::move(d.error())));
        }
        return had_pairing || *existed;
    });
}

// Only the first mark counts: after a call with 100, one with 200 returns false and the setting
// still says 100. False also stands for a contact that does not exist, so true means that this
// call wrote the marker.
WalletResult<bool> mark_contact_unpaired(const WalletEnv& env, const store::ContactId& contact, std::int64_t secs) {
    return write(env, [&](store::StoreTx& s) -> WalletResult<bool> {
        auto c = errors::lift(sc::get_contact(s, contact));
        if (!c) return std::unexpected(c.error());
        if (!*c) return false;
        const std::string key = key_of(sk::kContactUnpaired, contact);
        auto marked = errors::lift(s.get_setting(key));
        if (!marked) return std::unexpected(marked.error());
        if (*marked) return false;
        if (auto w = errors::lift(s.set_setting(key, std::to_string(secs))); !w) return std::unexpected(w.error());
        return true;
    });
}

// Does not look the contact up first, so it also works on a marker whose contact is already gone.
WalletResult<void> drop_old_salt_marker(const WalletEnv& env, const store::ContactId& contact) {
    return write(
        env, [&](store::StoreTx& s) { return errors::lift(s.delete_setting(key_of(sk::kContactOldSalt, contact))); });
}

}  // namespace korvo::wallet::db_tasks
