// Key checks between real wallets paired through the in-memory relay: a
// wallet restored from its phrase answers for the slot of its old contact,
// a wallet that still holds the old record answers found, another wallet
// answers that it holds no such slot; the one-day rules, unanswered checks
// and the decision on changed keys.
#include <gtest/gtest.h>

#include <set>

#include "korvo/contact/keycheck_ops.hpp"
#include "pairing_wallets.hpp"

namespace korvo::contact {
namespace {

using namespace test;
using Tag = PairingError::Tag;
// The wallets' clocks start at this second, so a stamp sealed before a test advances a clock
// equals it exactly.
constexpr std::int64_t kStart = 1'800'000'000;

// The checker and the other wallets share one runtime and one in-memory relay. Pairing goes
// through the relay, but the key check itself is carried by hand: start returns the request,
// answer gives it to the other wallet, and take brings the reply back to the checker. A test can
// therefore hold back, repeat or delay a single step. The runtime and the relay are declared first
// because the members after them are built from them.
class KeyCheckWallets : public ::testing::Test {
  protected:
    std::shared_ptr<wallet::TaskRuntime> runtime = std::make_shared<wallet::TaskRuntime>(2);
    std::shared_ptr<MemoryRelay> memory = std::make_shared<MemoryRelay>();
    ContactRelayContext ctx = memory_relay_context(memory);
    TestWallet checker{1, runtime, kStart};

    // Wallets local to a test body are already destroyed when this runs; the checker, a fixture
    // member, still exists.
    void TearDown() override { runtime->shutdown(); }

    /// Pairs the checker with `other`; the two new contact ids (checker's, other's).
    std::pair<store::ContactId, store::ContactId> pair(TestWallet& other) {
        auto ids = [](const std::vector<sc::ContactRecord>& v) {
            std::set<store::ContactId> out;
            for (const auto& c : v) out.insert(c.id);
            return out;
        };
        // The pairing calls do not hand the new ids to the test, so the ids are noted before and
        // compared with those after. That also works when the same two wallets pair a second time.
        const auto before_c = ids(checker.contacts());
        const auto before_o = ids(other.contacts());
        // The order matters: the link must exist before it can be accepted, and the checker has to
        // collect the acceptance before the other side collects in turn.
        auto invite = checker.run(pairing::pairing_invite(checker.w, ctx, invite_args("Checker"))).value();
        EXPECT_TRUE(other.run(pairing::pairing_accept(other.w, ctx, invite.link, "Other", false, false)));
        EXPECT_TRUE(checker.run(pairing::collect_pairing_mail(checker.w, ctx)));
        EXPECT_TRUE(other.run(pairing::collect_pairing_mail(other.w, ctx)));
        auto added = [](const std::set<store::ContactId>& before, const std::set<store::ContactId>& after) {
            for (const auto& id : after)
                if (!before.count(id)) return id;
            // ADD_FAILURE records the failure without stopping, so a placeholder id is still
            // returned to the caller.
            ADD_FAILURE() << "no new contact";
            return store::ContactId{};
        };
        return {added(before_c, ids(checker.contacts())), added(before_o, ids(other.contacts()))};
    }
    // Runs f with a transaction on the store of wallet t, so what one side writes stays out of the
    // other side's database.
    template <typename F>
    auto in_write(TestWallet& t, F&& f) {
        return store::testing::write(*t.env->store, std::forward<F>(f));
    }
    // Each wallet has its own clock, which lets a test move one side by a day and leave the other
    // where it was.
    crypto::TimePoint at(const TestWallet& t) const { return t.clock->now(); }
    // The result is returned unopened so that tests can compare the error; answer and take call
    // value(), which throws on an error.
    std::expected<keycheck::StartOutcome, PairingError> start(const store::ContactId& fresh,
                                                              const store::ContactId& old) {
        return in_write(checker, [&](store::StoreTx& tx) {
            crypto::OsRandom r;
            return keycheck::start_check(tx, r, checker.w.keys, fresh, old, at(checker));
        });
    }
    // An empty optional means that the wallet chose to send no reply, which is different from an
    // error. The sender's record is read before the write begins and passed in as the contact the
    // request came from.
    std::optional<Bytes> answer(TestWallet& t, const store::ContactId& sender, const Bytes& request) {
        auto record = t.contact(sender).value();
        return in_write(t,
                        [&](store::StoreTx& tx) {
                            crypto::OsRandom r;
                            return keycheck::handle_key_check(tx, r, t.w.keys, record, request, at(t));
                        })
            .value();
    }
    keycheck::AnswerOutcome take(const store::ContactId& fresh, const Bytes& a) {
        return in_write(
                   checker,
                   [&](store::StoreTx& tx) { return keycheck::take_answer(tx, checker.w.keys, fresh, a, at(checker)); })
            .value();
    }
};

// The restored wallet has the phrase but not the record, so it must find the old slot from the
// request. The checker then updates its old contact, and the restored wallet moves its new contact
// into the old slot.
TEST_F(KeyCheckWallets, ARestoredWalletAnswersForTheOldSlotAndBothSidesMoveToIt) {
    TestWallet original{2, runtime, kStart};
    auto [old_c, old_o] = pair(original);
    // The card and the slot are copied now, since the checker's old record is replaced later and
    // the slot number is known only to the original wallet.
    const auto old_card = checker.contact(old_c)->card.value();
    const auto old_slot = original.contact(old_o)->slot;
    // The same phrase in a new database: no record of the old pairing.
    TestWallet restored{2, runtime, kStart};
    auto [new_c, new_r] = pair(restored);
    auto request = start(new_c, old_c);
    ASSERT_TRUE(request) << request.error();
    ASSERT_EQ(request->kind, keycheck::StartOutcome::Kind::Request);

    auto reply = answer(restored, new_r, request->envelope);
    ASSERT_TRUE(reply);
    // Both carry their send time: a contact's intake refuses unstamped mail
    // once it had a stamped envelope.
    auto stamp_of = [](TestWallet& at, const store::ContactId& from, const Bytes& sealed) {
        // Opens the envelope as its receiver would: the receiver's own record gives the decryption
        // key, and the sender's card gives the signature key to check against.
        auto record = at.contact(from).value();
        auto slot = pairing::mailbox_for_record(at.w.keys, record).value();
        auto header = envelope::parse_header(sealed, kTestNetwork).value();
        return envelope::open_from_contact(header, slot.encryption, record.card->sig_key).value().stamp;
    };
    EXPECT_EQ(stamp_of(restored, new_r, request->envelope), std::optional<std::uint64_t>(kStart));
    EXPECT_EQ(stamp_of(checker, new_c, *reply), std::optional<std::uint64_t>(kStart));
    EXPECT_EQ(take(new_c, *reply), keycheck::AnswerOutcome::Restored);
    // The joined record sits under the old id and keeps the old signing and encryption keys. Its
    // card has a higher seq, which shows that the answer brought a newer card for the same keys.
    auto joined = checker.contact(old_c).value();
    EXPECT_EQ(joined.card->sig_key, old_card.sig_key);
    EXPECT_EQ(joined.card->enc_key, old_card.enc_key);
    EXPECT_GT(joined.card->seq, old_card.seq);

    // Answering does not yet move the restored wallet's own contact; this separate step does, and
    // it returns true when it has moved it.
    auto folded = in_write(restored, [&](store::StoreTx& tx) {
        return keycheck::apply_restored_key_check(tx, restored.w.keys, new_r, at(restored));
    });
    ASSERT_TRUE(folded) << folded.error();
    EXPECT_TRUE(*folded);
    auto moved = restored.contact(new_r).value();
    EXPECT_EQ(moved.slot, old_slot);
    EXPECT_EQ(moved.own_card, joined.card->card);  // what the checker now holds is this wallet's card
    EXPECT_EQ(joined.own_card, moved.card->card);  // and the other way round
}

// One wallet is paired twice, so the checker has two contacts for the same peer and asks through
// the new one about the old one.
TEST_F(KeyCheckWallets, AWalletThatStillHoldsTheOldRecordAnswersFound) {
    TestWallet same{2, runtime, kStart};
    auto [old_c, old_o] = pair(same);
    auto [new_c, new_s] = pair(same);
    auto request = start(new_c, old_c).value();
    auto reply = answer(same, new_s, request.envelope);
    ASSERT_TRUE(reply);
    EXPECT_EQ(take(new_c, *reply), keycheck::AnswerOutcome::Answered);
    // Besides returning Answered, take_answer leaves a marker under the new contact's id for a
    // later step to act on.
    EXPECT_EQ(checker.read(
                  [&](store::StoreTx& tx) { return tx.get_setting("contact.fold." + crypto::to_hex(new_c)).value(); }),
              "1");
    // Each pairing is answered once.
    EXPECT_FALSE(answer(same, new_s, request.envelope));
    (void)old_o;
}

// The question concerns a contact held by one wallet but reaches another. That wallet still
// replies, and it is the new contact, not the old one, that becomes KeysChanged.
TEST_F(KeyCheckWallets, AnotherWalletAnswersThatItHoldsNoSuchSlot) {
    TestWallet someone{2, runtime, kStart};
    TestWallet stranger{3, runtime, kStart};
    auto [old_c, old_s] = pair(someone);
    auto [new_c, new_x] = pair(stranger);
    auto request = start(new_c, old_c).value();
    auto reply = answer(stranger, new_x, request.envelope);
    ASSERT_TRUE(reply);
    EXPECT_EQ(take(new_c, *reply), keycheck::AnswerOutcome::KeysChanged);
    EXPECT_EQ(checker.contact(new_c)->state, store::ContactState::KeysChanged);
    (void)old_s;

    // Using the new contact removes the old one; the new one is paired again.
    ASSERT_TRUE(in_write(checker, [&](store::StoreTx& tx) {
        return keycheck::resolve_changed_keys(tx, new_c, keycheck::KeysDecision::UseNew);
    }));
    EXPECT_FALSE(checker.contact(old_c));
    EXPECT_EQ(checker.contact(new_c)->state, store::ContactState::Paired);
}

TEST_F(KeyCheckWallets, ChecksOutsideTheirDayAreRefusedWithoutClaimingChangedKeys) {
    TestWallet other{2, runtime, kStart};
    auto [old_c, old_o] = pair(other);
    auto [new_c, new_o] = pair(other);
    // A contact cannot be checked against itself.
    EXPECT_EQ(start(old_c, old_c).error(), PairingError(Tag::NoSuchContact));
    // Exactly 86'400 seconds is already too late. The refusal must also leave the contact Paired,
    // because a check that was never sent says nothing about the keys.
    checker.clock->advance(86'400);
    EXPECT_EQ(start(new_c, old_c).error(), PairingError(Tag::NoKeyCheckNow));
    EXPECT_EQ(checker.contact(new_c)->state, store::ContactState::Paired);

    // A check that arrives a day after the pairing is dropped by the answering side.
    checker.clock->advance(-86'400);
    auto request = start(new_c, old_c).value();
    // A second start while the first is unanswered succeeds but reports UnderWay instead of making
    // another request.
    EXPECT_EQ(start(new_c, old_c)->kind, keycheck::StartOutcome::Kind::UnderWay);
    other.clock->advance(86'400);
    EXPECT_FALSE(answer(other, new_o, request.envelope));

    // Unanswered for a day: reported once, the contact keeps its state.
    checker.clock->advance(86'400);
    // The checker is now exactly one day past the start of its check, the first moment at which it
    // counts as unanswered.
    auto swept = in_write(checker, [&](store::StoreTx& tx) { return keycheck::sweep_unanswered(tx, at(checker)); });
    ASSERT_TRUE(swept);
    EXPECT_EQ(*swept, std::vector<store::ContactId>{new_c});
    EXPECT_EQ(checker.contact(new_c)->state, store::ContactState::Paired);
    auto again = in_write(checker, [&](store::StoreTx& tx) { return keycheck::sweep_unanswered(tx, at(checker)); });
    EXPECT_TRUE(again->empty());
    (void)old_o;
}

// UseNew removes the contact named in the marker. Here the marker names the contact itself, so
// following it blindly would delete the one that is to be kept.
TEST_F(KeyCheckWallets, KeepingAContactNeverRemovesItselfThroughItsOwnMarker) {
    TestWallet other{2, runtime, kStart};
    auto [id, theirs] = pair(other);
    // The return type is written out because the lambda returns both an unexpected value and an
    // empty success; the record from mark_keys_changed is not needed.
    ASSERT_TRUE(in_write(checker, [&](store::StoreTx& tx) -> std::expected<void, PairingError> {
        auto r = keycheck::mark_keys_changed(tx, sc::get_contact(tx, id).value().value(), crypto::to_hex(id));
        if (!r) return std::unexpected(r.error());
        return {};
    }));
    ASSERT_TRUE(in_write(checker, [&](store::StoreTx& tx) {
        return keycheck::resolve_changed_keys(tx, id, keycheck::KeysDecision::UseNew);
    }));
    EXPECT_EQ(checker.contact(id)->state, store::ContactState::Paired);
    // The decision above put the contact back to Paired, so there is nothing left to decide and a
    // second decision is refused.
    auto not_changed = in_write(checker, [&](store::StoreTx& tx) {
        return keycheck::resolve_changed_keys(tx, id, keycheck::KeysDecision::KeepOld);
    });
    EXPECT_EQ(not_changed.error(), PairingError(Tag::NoSuchContact));
    (void)theirs;
}

}  // namespace
}  // namespace korvo::contact
