/*
 * Builds store rows from single bytes, so a test can name a contact or slate by a small number and
 * reach the same id everywhere. A card passes from make_card through card_record into contact_row,
 * whose result a test may alter before add_contact writes it. Transactions and slates are tied
 * together only by the slate id, so either can be stored without the other. The add helpers work
 * inside the caller's open StoreTx, while raw, setting and peek open a transaction of their own.
 */
#pragma once
// A wallet database with contacts, their mailboxes, transactions and
// slates, for the contact store steps.
#include <gtest/gtest.h>

#include <string>

#include "korvo/contact/card.hpp"
#include "korvo/contact/keys.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/store/testing/raw_sql.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet::testing {

// Every byte is the same, so id[0] gives the number back; add_contact uses that to name the peer
// mailbox.
inline store::ContactId cid(std::uint8_t b) {
    store::ContactId id{};
    id.fill(b);
    return id;
}
inline store::SlateId sid(std::uint8_t b) {
    store::SlateId id{};
    id.fill(b);
    return id;
}

/// A real signed card of a seed byte, with the given flags.
inline contact::ContactCard make_card(std::uint8_t seed, std::uint16_t flags) {
    contact::Key32 secret{};
    secret.fill(seed);
    crypto::SecretBytes<32> enc(secret);
    contact::Key32 sign_seed{};
    // Consecutive seeds keep the three keys of one card different: seed 1 gives bytes 1, 2 and 3.
    // The same seed always gives the same keys, and the cast wraps 255 + 1 to 0.
    sign_seed.fill(static_cast<std::uint8_t>(seed + 1));
    auto signing = contact::SigningKey::from_seed(crypto::ByteView(sign_seed.data(), sign_seed.size()));
    contact::CardFields f;
    f.name = "Card";
    f.encryption_key = contact::keys::x25519_public_of(enc);
    f.signature_key = signing.public_key();
    f.hint_key.fill(static_cast<std::uint8_t>(seed + 2));
    f.mailbox = "key@relay.example";
    f.flags = flags;
    f.sequence = 1;
    auto card = contact::card::encode_card(contact::kMainNetwork, f, signing);
    // A fatal gtest assertion needs a void function, so a card that cannot be encoded ends the run
    // here.
    if (!card) std::abort();
    return *card;
}

// Stores the decoded fields beside the raw card bytes. Altering the bytes afterwards leaves the
// fields as they were, which is how a test gets a damaged card.
inline store::contacts::CardRecord card_record(const contact::ContactCard& c) {
    store::contacts::CardRecord r;
    r.card = c.bytes;
    r.sig_key = c.fields.signature_key;
    r.enc_key = c.fields.encryption_key;
    r.hint_key = c.fields.hint_key;
    r.seq = c.fields.sequence;
    r.name = c.fields.name;
    return r;
}

// The slot equals the id, so it is low unless a test raises it. The flags argument reaches only
// the peer's card; the own card has flags 7.
inline store::contacts::ContactRecord contact_row(std::uint8_t id, store::ContactState state,
                                                  std::uint16_t card_flags = 7) {
    store::contacts::ContactRecord r;
    r.id = cid(id);
    r.state = state;
    r.label = "c";
    r.created_at = {1'700'000'000, 0};
    r.updated_at = r.created_at;
    r.slot = id;
    // The offset gives the own card other keys than the peer's: contact 1 uses seed 101 here and
    // seed 1 below.
    r.own_card = make_card(static_cast<std::uint8_t>(id + 100), 7).bytes;
    // Pending contacts have no peer card yet, so the optional stays empty and must not be
    // dereferenced for them.
    if (state != store::ContactState::PendingInvite && state != store::ContactState::PendingReply) {
        r.card = card_record(make_card(id, card_flags));
    }
    return r;
}

// Leaving the mailboxes out gives a contact that the steps report as missing. A failed ASSERT
// returns from this helper only; the calling lambda goes on.
inline void add_contact(store::StoreTx& s, const store::contacts::ContactRecord& r, bool mailboxes = true) {
    ASSERT_TRUE(store::contacts::put_contact(s, r).has_value());
    if (mailboxes) {
        // id[0] is promoted to int, so contact 1 gets the text "peer-1" and not a control
        // character.
        store::contacts::MailboxRecord m{
            r.id, "peer-" + std::to_string(r.id[0]), "our", "relay.example:443", std::nullopt, std::nullopt};
        ASSERT_TRUE(store::contacts::put_contact_mailboxes(s, m).has_value());
    }
}

/// A transaction of the slate, optionally linked to a contact.
inline TxId add_tx(store::StoreTx& s, const store::SlateId& slate, store::TxDirection d, store::TxStatus st,
                   std::optional<store::ContactId> contact = std::nullopt, std::string transport = "murabox") {
    store::TxRecord t;
    t.direction = d;
    t.state = st;
    t.slate_id = slate;
    t.transport = std::move(transport);
    t.created_at = {1'700'000'000, 0};
    t.updated_at = t.created_at;
    auto id = s.create_transaction(t);
    EXPECT_TRUE(id.has_value());
    if (contact) {
        EXPECT_TRUE(store::extra::link_transaction_contact(s, *id, *contact).has_value());
    }
    return id.value_or(0);
}

inline void add_slate(store::StoreTx& s, const store::SlateId& slate, store::SlateStage stage, std::string text) {
    store::SlateRecord r{slate, stage, "legacy-v3", crypto::Bytes(text.begin(), text.end())};
    ASSERT_TRUE(s.put_slate(r).has_value());
}

inline void raw(store::WalletStore& st, const std::string& sql) {
    auto r = write_transaction(st, [&](store::StoreTx& s) { return store::testing::exec_sql(s, sql.c_str()); });
    ASSERT_TRUE(r.has_value()) << r.error().message();
}

// An absent key gives an empty optional. A failed read does too, but it also fails the test, so
// the two are not confused.
inline std::optional<std::string> setting(store::WalletStore& st, const std::string& key) {
    auto r = read_transaction(st, [&](store::StoreTx& s) { return s.get_setting(key); });
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::nullopt);
}

/// Runs `body` in a read transaction and returns its value (failing on error).
template <typename Body>
auto peek(store::WalletStore& st, Body&& body) {
    // The value is moved out after the transaction has ended, so the body has to return data of
    // its own and nothing that points into the transaction.
    auto r = read_transaction(st, std::forward<Body>(body));
    EXPECT_TRUE(r.has_value());
    return std::move(r).value();
}

}  // namespace korvo::wallet::testing
