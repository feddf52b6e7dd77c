// Card updates and mailbox moves between two wallets paired in person: the
// move of the provisional mailboxes, the update the other side takes, the
// limits on updates and the rule for moving to another relay.
#include <gtest/gtest.h>

#include "korvo/contact/card_updates.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/store/contact_outbox.hpp"
#include "pairing_wallets.hpp"

namespace korvo::contact {
namespace {

using namespace test;
constexpr std::int64_t kStart = TwoWallets::kPairingStart;

class CardUpdates : public TwoWallets {
  protected:
    store::ContactId at_alice{};  // Bob, as Alice's contact
    store::ContactId at_bob{};    // Alice, as Bob's contact

    /// Alice (of the given card kind) and Bob pair in person.
    void pair(std::uint8_t alice_kind = 0) {
        auto a = alice.run(pairing::pairing_show_card(alice.w, ctx, "Alice", alice_kind, std::nullopt));
        auto b = bob.run(pairing::pairing_show_card(bob.w, ctx, "Bob", 0, std::nullopt));
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(alice.run(pairing::pairing_scan_card(alice.w, ctx, a->contact_id, b->link)));
        ASSERT_TRUE(bob.run(pairing::pairing_scan_card(bob.w, ctx, b->contact_id, a->link)));
        at_alice = a->contact_id;
        at_bob = b->contact_id;
    }

    template <typename F>
    auto write(TestWallet& t, F&& f) {
        auto lock = t.env->store->lock();
        auto tx = store::StoreTx::begin_write(*lock);
        auto r = f(*tx);
        if (r) {
            EXPECT_TRUE(tx->commit());
        }
        return r;
    }
    std::expected<std::uint64_t, PairingError> move(TestWallet& t, std::int64_t now) {
        return write(t, [&](store::StoreTx& tx) {
            crypto::OsRandom random;
            return contacts::move_inperson_mailboxes(tx, random, t.w.keys, ctx.relays, now);
        });
    }
    std::expected<bool, PairingError> apply(TestWallet& t, const store::ContactId& id, const ContactCard& card,
                                            std::optional<std::vector<transport::RelayEndpoint>> relays,
                                            std::int64_t now) {
        return write(t, [&](store::StoreTx& tx) {
            crypto::OsRandom random;
            return collect::apply_card_update(tx, random, t.w.keys, {id, card, std::move(relays)}, now);
        });
    }
    std::vector<sc::ContactOutboxEntry> outbox(TestWallet& t, const store::ContactId& id) {
        return t.read([&](store::StoreTx& tx) { return sc::list_contact_outbox(tx, id).value(); });
    }
    std::optional<sc::MailboxRecord> boxes(TestWallet& t, const store::ContactId& id) {
        return t.read([&](store::StoreTx& tx) { return sc::get_contact_mailboxes(tx, id).value(); });
    }
    /// The card an armoured card update holds, opened as the receiving
    /// wallet's collection opens it: with its slot key, from the contact.
    ContactCard open_update(TestWallet& t, const store::ContactId& id, const std::string& armoured) {
        auto rec = t.contact(id).value();
        auto slot = pairing::mailbox_for_record(t.w.keys, rec).value();
        auto bytes = envelope::unarmor(armoured).value();
        auto header = envelope::parse_header(bytes, kTestNetwork).value();
        auto opened = envelope::open_from_contact(header, slot.encryption, rec.card->sig_key);
        EXPECT_TRUE(opened);
        EXPECT_EQ(opened->type, MessageType::CardUpdate);
        return card::decode_card(opened->payload, kTestNetwork).value();
    }
    /// Alice's card for Bob with its mailbox on another relay (or the same
    /// one when `host` is empty), a name and a sequence number.
    ContactCard alice_card(std::uint32_t sequence, std::string_view host = {}, std::uint16_t port = 443,
                           std::string name = "Alice") {
        auto rec = alice.contact(at_alice).value();
        auto slot = pairing::mailbox_for_record(alice.w.keys, rec).value();
        auto own = card::decode_card(rec.own_card, kTestNetwork).value();
        CardFields f = own.fields;
        f.name = std::move(name);
        f.sequence = sequence;
        if (!host.empty()) {
            auto id = pairing::mailbox_identity(slot, transport::RelayNetwork::Zevadev,
                                                transport::address::relay_endpoint(host, port, false));
            f.mailbox = transport::address::format_address(id.value().address());
        }
        return card::encode_card(kTestNetwork, f, slot.signing).value();
    }
};

TEST_F(CardUpdates, InPersonContactsMoveToMailboxesOfTheirOwnAndTheOtherSideFollows) {
    pair();
    const auto before = alice.contact(at_alice).value();
    const auto old_boxes = boxes(alice, at_alice).value();
    const std::int64_t now = kStart + 10;

    auto moved = move(alice, now);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, 1u);
    const auto after = alice.contact(at_alice).value();
    EXPECT_NE(after.box_salt, before.box_salt);
    auto own = card::decode_card(after.own_card, kTestNetwork).value();
    EXPECT_EQ(own.fields.sequence, 2u);
    EXPECT_NE(own.fields.mailbox, old_boxes.our_mailbox);
    alice.read([&](store::StoreTx& tx) {
        EXPECT_FALSE(tx.get_setting("contact.inperson." + crypto::to_hex(at_alice)).value());
        EXPECT_EQ(tx.get_setting("contact.oldsalt." + crypto::to_hex(at_alice)).value(),
                  "{\"salt\":\"" + crypto::to_hex(before.box_salt) + "\"}");
        return 0;
    });
    const auto new_boxes = boxes(alice, at_alice).value();
    EXPECT_EQ(new_boxes.our_mailbox, own.fields.mailbox);
    EXPECT_EQ(new_boxes.peer_mailbox, old_boxes.peer_mailbox);
    ASSERT_TRUE(new_boxes.previous);
    EXPECT_EQ(
        *new_boxes.previous,
        (sc::PreviousHome{old_boxes.home_relay, old_boxes.peer_mailbox, old_boxes.our_mailbox, {now + 604'800, 0}}));
    auto queued = outbox(alice, at_alice);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].destination, old_boxes.peer_mailbox);
    EXPECT_EQ(queued[0].state, store::ContactOutboxState::Queued);
    // The marker is gone: a second run moves nothing.
    EXPECT_EQ(move(alice, now + 1).value(), 0u);

    // Bob takes the update as it arrives in a card-update envelope.
    const auto update = open_update(bob, at_bob, queued[0].payload);
    EXPECT_EQ(update, own);
    auto taken = apply(bob, at_bob, update, std::vector<transport::RelayEndpoint>{}, now + 20);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_TRUE(*taken);
    EXPECT_EQ(boxes(bob, at_bob)->peer_mailbox, own.fields.mailbox);
    EXPECT_EQ(bob.contact(at_bob)->card->seq, 2u);
    // The same card again changes nothing.
    EXPECT_FALSE(apply(bob, at_bob, update, std::vector<transport::RelayEndpoint>{}, now + 30).value());
}

TEST_F(CardUpdates, WhatAnUpdateMayChange) {
    pair();
    const auto old_peer = boxes(bob, at_bob)->peer_mailbox;
    using Relays = std::optional<std::vector<transport::RelayEndpoint>>;
    const Relays in_update = std::vector<transport::RelayEndpoint>{};
    struct Case {
        const char* what;
        ContactCard card;
        Relays relays;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"the same sequence number", alice_card(1, {}, 443, "Alicia"), std::nullopt, false},
        {"another mailbox outside an update", alice_card(2, "other.example"), std::nullopt, false},
        {"a person moving to another relay", alice_card(2, "other.example"), in_update, false},
        {"a new name outside an update", alice_card(2, {}, 443, "Alicia"), std::nullopt, true},
    };
    for (const auto& k : cases) {
        auto r = apply(bob, at_bob, k.card, k.relays, kStart + 5);
        ASSERT_TRUE(r) << k.what << ": " << r.error();
        EXPECT_EQ(*r, k.changed) << k.what;
    }
    EXPECT_EQ(bob.contact(at_bob)->card->name, "Alicia");
    EXPECT_EQ(boxes(bob, at_bob)->peer_mailbox, old_peer);
    EXPECT_TRUE(outbox(bob, at_bob).empty());
}

TEST_F(CardUpdates, AShopMovesToAPublicRelayAndTheWalletMovesItsMailboxAlong) {
    pair(1);
    const auto old_boxes = boxes(bob, at_bob).value();
    using Relays = std::vector<transport::RelayEndpoint>;
    // A port other than 443 needs the relay listed.
    EXPECT_FALSE(apply(bob, at_bob, alice_card(2, "other.example", 8443), Relays{}, kStart).value());
    EXPECT_EQ(boxes(bob, at_bob).value(), old_boxes);

    // The rule itself: staying is always allowed; a shop moves to a listed
    // relay or a domain name on 443, never to a bare address unless listed.
    auto to = [](std::string host, std::optional<std::uint16_t> port) {
        transport::RelayAddress a;
        a.domain = std::move(host);
        a.port = port;
        a.network = transport::RelayNetwork::Zevadev;
        return a;
    };
    const Relays listed{transport::address::relay_endpoint("10.1.2.3", 443, false)};
    struct Rule {
        const char* what;
        transport::RelayAddress next;
        bool moving;
        bool allowed;
    };
    const std::vector<Rule> rules = {
        {"a person staying", to("relay.example", std::nullopt), false, true},
        {"a person moving", to("other.example", 443), false, false},
        {"a shop to a domain on 443", to("other.example", std::nullopt), true, true},
        {"a shop to a domain on 8443", to("other.example", 8443), true, false},
        {"a shop to an IPv6 address", to("[2001:db8::1]", 443), true, false},
        {"a shop to an IPv4 address", to("192.0.2.7", 443), true, false},
        {"a shop to a listed IPv4 address", to("10.1.2.3", std::nullopt), true, true},
    };
    for (const auto& k : rules)
        EXPECT_EQ(collect::relay_move_allowed(old_boxes.peer_mailbox, k.next, k.moving, listed,
                                              transport::RelayNetwork::Zevadev),
                  k.allowed)
            << k.what;

    const auto card = alice_card(2, "other.example", 8443);
    auto r =
        apply(bob, at_bob, card, Relays{transport::address::relay_endpoint("other.example", 8443, false)}, kStart + 60);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(*r);
    const auto moved = boxes(bob, at_bob).value();
    EXPECT_EQ(moved.home_relay, "other.example:8443");
    EXPECT_EQ(moved.peer_mailbox, card.fields.mailbox);
    ASSERT_TRUE(moved.previous);
    EXPECT_EQ(*moved.previous,
              (sc::PreviousHome{
                  old_boxes.home_relay, old_boxes.peer_mailbox, old_boxes.our_mailbox, {kStart + 60 + 604'800, 0}}));
    auto queued = outbox(bob, at_bob);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].destination, card.fields.mailbox);
    // Alice reads Bob's update: his mailbox for her is on her new relay now.
    const auto update = open_update(alice, at_alice, queued[0].payload);
    EXPECT_EQ(update.fields.mailbox, moved.our_mailbox);
    EXPECT_EQ(update.fields.sequence, 2u);
}

TEST_F(CardUpdates, UpdateLimitsPerContactAndInAll) {
    auto check = [&](std::uint8_t contact, std::int64_t now) {
        return write(
                   alice,
                   [&](store::StoreTx& tx) { return collect::check_update_limits(tx, store::ContactId{contact}, now); })
            .value();
    };
    const std::int64_t t0 = kStart;
    EXPECT_TRUE(check(1, t0));
    EXPECT_TRUE(check(1, t0 + 10));
    EXPECT_TRUE(check(1, t0 + 20));
    EXPECT_FALSE(check(1, t0 + 30));
    // The oldest is a day old exactly: it no longer counts.
    EXPECT_TRUE(check(1, t0 + 86'400));

    // A hundred updates of all contacts within the hour, then even a new contact waits.
    for (std::uint8_t i = 0; i < 97; ++i) ASSERT_TRUE(check(static_cast<std::uint8_t>(10 + i), t0 + 86'401)) << int(i);
    // Within the hour: contact 1's latest and these 97, 98 so far.
    EXPECT_TRUE(check(200, t0 + 86'402));
    EXPECT_TRUE(check(201, t0 + 86'402));
    EXPECT_FALSE(check(202, t0 + 86'402));

    // An unreadable document starts afresh.
    ASSERT_TRUE(write(alice, [](store::StoreTx& tx) { return tx.set_setting("contact.updates", "[1,"); }));
    EXPECT_TRUE(check(202, t0 + 86'403));
}

}  // namespace
}  // namespace korvo::contact
