// Two installations of one wallet pairing privately with a relay kept in
// memory: their slot keys come from the pairing's own keys, both show the
// same private short words, and the refusals of a private pairing (the
// slot range used up, the class of the other side, a reply sealed under
// another key, a mismatch that takes the keys with the contact).
#include <gtest/gtest.h>

#include "korvo/contact/link.hpp"
#include "korvo/contact/private_keys.hpp"
#include "korvo/store/settings_keys.hpp"
#include "pairing_wallets.hpp"

namespace korvo::contact {
namespace {

using namespace test;
using pairing::SasDecision;
using Tag = PairingError::Tag;
using Reading = contacts::PrivateKeysReading;
Id16 id_of_secret(const crypto::SecretBytes<16>& s) {
    Id16 out;
    std::copy(s.data(), s.data() + 16, out.begin());
    return out;
}

// Two installations of one wallet: the desk invites, the laptop answers.
class PrivatePairing : public TwoWallets {
  protected:
    TestWallet& desk = alice;
    TestWallet& laptop = bob;

    static pairing::InviteArgs private_invite() {
        return invite_args("Desk", false, pairing::InviteExpiry::OneHour, std::nullopt, true);
    }
    std::string invite(TestWallet& w) {
        auto r = w.run(pairing::pairing_invite(w.w, ctx, private_invite()));
        EXPECT_TRUE(r) << r.error();
        return r ? r->link : std::string();
    }
    void collect(TestWallet& w) {
        auto r = w.run(pairing::collect_pairing_mail(w.w, ctx));
        EXPECT_TRUE(r) << r.error();
    }
    /// The desk invites privately, the laptop answers through the relay, both collect.
    void pair_by_mail() {
        auto answer = laptop.run(pairing::pairing_accept(laptop.w, ctx, invite(desk), "Laptop", false, true));
        ASSERT_TRUE(answer) << answer.error();
        ASSERT_TRUE(answer->posted);
        collect(desk);
        collect(laptop);
    }
    static Reading secrets(TestWallet& w, const sc::ContactRecord& c) {
        return w.read([&](store::StoreTx& tx) { return contacts::load_private_keys(tx, c).value(); });
    }
    static bool has_private_context(TestWallet& w, const store::ContactId& id) {
        return w.read([&](store::StoreTx& tx) {
            return tx.get_private_context(id, pairing::kPrivateParticipant).value().has_value();
        });
    }
};

TEST_F(PrivatePairing, BothSidesPairWithKeysOfTheirOwnAndShowTheSamePrivateWords) {
    pair_by_mail();
    auto d = desk.contacts();
    auto l = laptop.contacts();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(d[0].state, store::ContactState::Paired);
    EXPECT_EQ(l[0].state, store::ContactState::Paired);
    EXPECT_GE(d[0].slot, sc::kSlotLimit);
    EXPECT_GE(l[0].slot, sc::kSlotLimit);
    EXPECT_TRUE(has_event(desk.take_events(), wallet::WalletEventKind::PairingReplied));
    EXPECT_TRUE(has_event(laptop.take_events(), wallet::WalletEventKind::PairingConfirmed));

    // Both records hold the invite's secret, the reply's value and its
    // channel key alike; the first key is each side's own.
    const auto ds = secrets(desk, d[0]), ls = secrets(laptop, l[0]);
    ASSERT_EQ(ds.kind, Reading::Kind::Keys);
    ASSERT_EQ(ls.kind, Reading::Kind::Keys);
    EXPECT_NE(ds.keys->first, ls.keys->first);
    EXPECT_EQ(ds.keys->second, ls.keys->second);
    ASSERT_TRUE(ds.keys->third && ds.keys->fourth);
    EXPECT_EQ(ds.keys->third, ls.keys->third);
    EXPECT_EQ(ds.keys->fourth, ls.keys->fourth);

    // The cards carry the private slot's keys, not the seed's for that slot.
    const auto own = card::decode_card(d[0].own_card, kTestNetwork).value();
    const auto slot = pairing::mailbox_for_record(desk.w.keys, d[0], ds).value();
    EXPECT_EQ(own.fields.signature_key, slot.signing.public_key());
    const auto seeded = pairing::mailbox_for_slot(desk.w.keys, d[0].account, d[0].slot, d[0].box_salt).value();
    EXPECT_NE(own.fields.signature_key, seeded.signing.public_key());
    EXPECT_EQ(pairing::mailbox_for_record(desk.w.keys, d[0]).error(), PairingError(Tag::OtherClass));

    // The private words: the same on both sides, and not the standard words
    // of the same cards and values.
    ASSERT_TRUE(d[0].sas && l[0].sas);
    EXPECT_EQ(*d[0].sas, *l[0].sas);
    const auto peer = card::decode_card(d[0].card->card, kTestNetwork).value();
    const auto pairing_row = desk.pairings();
    ASSERT_EQ(pairing_row.size(), 1u);
    const Id16 v1 = id_of_secret(*pairing_row[0].secrets[1]), v2 = id_of_secret(*pairing_row[0].secrets[2]);
    EXPECT_EQ(pairing::sas_of_pairing(kTestNetwork, own, peer, v1, v2, ds), d[0].sas);
    EXPECT_NE(pairing::sas(kTestNetwork, own, peer, v1, v2), *d[0].sas);
    ASSERT_TRUE(ds.keys && ds.keys->third);
    Reading short_of_third = ds;
    short_of_third.keys->third = std::nullopt;
    EXPECT_FALSE(pairing::sas_of_pairing(kTestNetwork, own, peer, v1, v2, short_of_third));

    for (auto* w : {&desk, &laptop}) {
        const auto id = w->contacts()[0].id;
        ASSERT_TRUE(w->run(pairing::pairing_sas(w->w, ctx, id, SasDecision::Match)));
        EXPECT_EQ(w->contact(id)->state, store::ContactState::Verified);
    }
}

TEST_F(PrivatePairing, PastedTextsPairPrivatelyWithoutAnyRelay) {
    ctx.relay = nullptr;
    auto answer = laptop.run(pairing::pairing_accept(laptop.w, ctx, invite(desk), "Laptop", true, true));
    ASSERT_TRUE(answer) << answer.error();
    auto confirm = desk.run(pairing::pairing_enter_link(desk.w, ctx, answer->reply_link));
    ASSERT_TRUE(confirm) << confirm.error();
    ASSERT_EQ(confirm->outcome, pairing::LinkResult::Outcome::Confirm);
    auto paired = laptop.run(pairing::pairing_enter_link(laptop.w, ctx, confirm->second.value_or("")));
    ASSERT_TRUE(paired) << paired.error();
    EXPECT_EQ(paired->outcome, pairing::LinkResult::Outcome::Paired);
    EXPECT_EQ(*laptop.contacts()[0].sas, *desk.contacts()[0].sas);
}

TEST_F(PrivatePairing, TheOtherClassOnEitherSideIsRefusedAndStoresNothing) {
    ctx.relay = nullptr;
    struct Case {
        const char* what;
        bool private_invite, private_expected;
    };
    for (const Case& k : {Case{"a private invite answered as a contact", true, false},
                          Case{"a contact invite answered as private", false, true}}) {
        auto args = private_invite();
        args.private_class = k.private_invite;
        auto made = desk.run(pairing::pairing_invite(desk.w, ctx, args));
        ASSERT_TRUE(made) << made.error();
        auto r = laptop.run(pairing::pairing_accept(laptop.w, ctx, made->link, "Laptop", true, k.private_expected));
        ASSERT_FALSE(r) << k.what;
        EXPECT_EQ(r.error(), PairingError(Tag::OtherClass)) << k.what;
        EXPECT_EQ(r.error().message(), "the pairing is of another class");
    }
    EXPECT_TRUE(laptop.contacts().empty());
    EXPECT_TRUE(laptop.pairings().empty());
}

TEST_F(PrivatePairing, WithNoPrivateSlotLeftNeitherSideStoresAnything) {
    auto link = invite(laptop);
    for (auto* w : {&desk, &laptop}) {
        auto lock = w->env->store->lock();
        auto tx = store::StoreTx::begin_write(*lock);
        ASSERT_TRUE(tx->set_setting(store::settings_keys::kContactPrivateSlot, "131072"));
        ASSERT_TRUE(tx->commit());
    }
    auto made = desk.run(pairing::pairing_invite(desk.w, ctx, private_invite()));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "no private pairing slot is left");
    auto answered = desk.run(pairing::pairing_accept(desk.w, ctx, link, "Desk", false, true));
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error(), PairingError(Tag::NoPrivateSlot));
    EXPECT_TRUE(desk.contacts().empty());
    EXPECT_TRUE(desk.pairings().empty());
    EXPECT_EQ(memory->posts, 0u);
}

TEST_F(PrivatePairing, AReplySealedUnderAnotherKeyIsDroppedAndThePairingWaits) {
    // The laptop answers an invite whose private secret was changed on the
    // way: its reply is sealed under a key the desk does not hold.
    auto body = invite::read_pair_link(invite(desk), kTestNetwork).value();
    auto fields = body.fields;
    fields.private_secret->at(0) ^= 1;
    const auto forged = invite::pair_link(invite::encode(kTestNetwork, fields).value());
    auto answer = laptop.run(pairing::pairing_accept(laptop.w, ctx, forged, "Laptop", false, true));
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(answer->posted);
    collect(desk);
    auto d = desk.contacts();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FALSE(d[0].card) << "no reply was taken";
    EXPECT_EQ(d[0].state, store::ContactState::PendingInvite);
    EXPECT_FALSE(has_event(desk.take_events(), wallet::WalletEventKind::PairingReplied));
    // Pasted by hand, the same reply is ignored as well.
    auto entered = desk.run(pairing::pairing_enter_link(desk.w, ctx, answer->reply_link));
    ASSERT_TRUE(entered) << entered.error();
    EXPECT_EQ(entered->outcome, pairing::LinkResult::Outcome::Ignored);
}

// A mismatch on either side reaches the other installation, sealed under
// the pairing's channel key, and the private keys go with both contacts.
class PrivateMismatch : public PrivatePairing, public ::testing::WithParamInterface<bool> {};

TEST_P(PrivateMismatch, RemovesBothContactsWithTheirKeys) {
    pair_by_mail();
    desk.take_events();
    laptop.take_events();
    TestWallet& refuser = GetParam() ? desk : laptop;
    TestWallet& other = GetParam() ? laptop : desk;
    const auto mine = refuser.contacts()[0].id, theirs = other.contacts()[0].id;
    ASSERT_TRUE(has_private_context(refuser, mine));
    ASSERT_TRUE(refuser.run(pairing::pairing_sas(refuser.w, ctx, mine, SasDecision::Mismatch)));
    EXPECT_TRUE(refuser.contacts().empty());
    EXPECT_FALSE(has_private_context(refuser, mine));

    collect(other);
    EXPECT_TRUE(other.contacts().empty());
    EXPECT_TRUE(other.pairings().empty());
    EXPECT_FALSE(has_private_context(other, theirs));
    EXPECT_TRUE(has_event(other.take_events(), wallet::WalletEventKind::PairingFailed, 2));
}
INSTANTIATE_TEST_SUITE_P(EitherSide, PrivateMismatch, ::testing::Bool());

}  // namespace
}  // namespace korvo::contact
