// Sealed slate steps on a real database: which contact takes a sealed
// slate, the slate a transaction seals, its links, and the plain fallback.
#include "korvo/wallet/contact_sealed.hpp"
#include "contact_steps_fixture.hpp"
#include "korvo/wallet/contact_collect.hpp"

namespace korvo::wallet {
namespace {

using store::ContactState;
using store::SealState;
using store::SlateStage;
using store::TxDirection;
using store::TxStatus;
using Tag = contact::PairingError::Tag;
using namespace testing;  // NOLINT
namespace sc = store::contacts;

// The same network make_card encodes its cards for, so no refusal below comes from a network
// mismatch.
constexpr std::uint8_t kNet = contact::kMainNetwork;

/// Records what it sealed and answers with a marked text.
struct RecordingSealer {
    // Stays empty when a step refuses before sealing, which is how the tests prove that a slate
    // never got as far as the sealer.
    std::vector<std::string> sealed;
    // The returned function holds a pointer to this object, so the recorder must outlive it. As a
    // fixture member it does.
    db_tasks::SlateSealer fn() {
        return [this](const db_tasks::SealInput& in) -> db_tasks::ContactResult<std::string> {
            sealed.emplace_back(in.slate_text);
            // The card handed to the sealer has to be byte for byte the stored one. ADD_FAILURE is
            // used because a fatal assertion returns void, which this lambda cannot do.
            if (in.peer_card.bytes != in.contact.card->card) ADD_FAILURE() << "another card";
            return "sealed:" + std::string(in.slate_text);
        };
    }
};

// The tests name these contacts by number. Contact 1 is the plain good case, and 2 to 8 each
// depart from a usable contact in one way: seal off, seal degraded, keys changed, still pending,
// other card flags, a high slot, no mailboxes. Contact 9 is left out on purpose of the setup and
// serves as the unknown id.
class SealedSteps : public ::testing::Test {
  protected:
    WalletFixture w;
    RecordingSealer sealer;
    void SetUp() override {
        seed(*w.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
            add_contact(s, contact_row(1, ContactState::Verified));
            auto off = contact_row(2, ContactState::Paired);
            off.seal = SealState::Off;
            add_contact(s, off);
            auto degraded = contact_row(3, ContactState::Paired);
            degraded.seal = SealState::Degraded;
            add_contact(s, degraded);
            add_contact(s, contact_row(4, ContactState::KeysChanged));
            add_contact(s, contact_row(5, ContactState::PendingReply));
            add_contact(s, contact_row(6, ContactState::Paired, /*card_flags=*/2));
            auto high = contact_row(7, ContactState::Paired);
            // 65,536 is 2^16, the first slot that does not fit in 16 bits. This step refuses it
            // with OtherClass, whereas payload sending accepts slots above 70,000.
            high.slot = 65'536;
            add_contact(s, high);
            add_contact(s, contact_row(8, ContactState::Paired), false);
        });
    }
};

// Forcing overrides one thing only, a seal that is Off: contact 2 is refused without it and
// accepted with it. It does not help contact 6, whose card flags rule sealed slates out, nor
// changed keys or a pending contact. A Degraded seal needs no forcing.
TEST_F(SealedSteps, WhoTakesASealedSlate) {
    struct Case {
        std::uint8_t contact;
        bool force;
        std::optional<Tag> refusal;
    };
    const Case cases[] = {
        {1, false, std::nullopt},       {2, false, Tag::NoSealedSlates}, {2, true, std::nullopt},
        {3, false, std::nullopt},       {4, true, Tag::NoSuchContact},   {5, true, Tag::NoSuchContact},
        {6, true, Tag::NoSealedSlates}, {7, false, Tag::OtherClass},     {8, false, Tag::NoSuchContact},
        {9, false, Tag::NoSuchContact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.contact) << (c.force ? " forced" : ""));
        auto r = db_tasks::read_contact_for_send(*w.env, cid(c.contact), kNet, c.force);
        if (c.refusal) {
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().is(*c.refusal)) << r.error().message();
        } else {
            EXPECT_TRUE(r.has_value()) << r.error().message();
        }
    }
    seed(*w.env->store, [&](store::StoreTx& s) {
        auto c = contact_row(10, ContactState::Paired);
        // Flips one bit after the card was signed. The contact is otherwise usable, so the error
        // has to say that stored data is unreadable and not that the contact is missing.
        c.card->card[3] ^= 1;  // the stored card no longer verifies
        add_contact(s, c);
    });
    EXPECT_TRUE(db_tasks::read_contact_for_send(*w.env, cid(10), kNet).error().is(Tag::StoredUnreadable));
}

// The caller gives only a transaction id; the step finds the slate itself. With two stages stored,
// the later one is sealed: S2 over I1 for the incoming payment, I2 over S1 for the outgoing one.
// Success also links the transaction to the contact.
TEST_F(SealedSteps, ATransactionSealsItsOwnLatestSlateAndIsLinked) {
    TxId in = 0, out = 0;
    seed(*w.env->store, [&](store::StoreTx& s) {
        in = add_tx(s, sid(20), TxDirection::Incoming, TxStatus::Received);
        add_slate(s, sid(20), SlateStage::I1, "i1");
        add_slate(s, sid(20), SlateStage::S2, "s2");
        out = add_tx(s, sid(21), TxDirection::Outgoing, TxStatus::Sent);
        add_slate(s, sid(21), SlateStage::S1, "s1");
        add_slate(s, sid(21), SlateStage::I2, "i2");
    });
    EXPECT_EQ(db_tasks::seal_transaction_slate(*w.env, cid(1), in, kNet, false, sealer.fn()).value(), "sealed:s2");
    // Contact 2 has its seal Off, so this works only because it is forced. The same contact
    // without forcing is refused below.
    EXPECT_EQ(db_tasks::seal_transaction_slate(*w.env, cid(2), out, kNet, true, sealer.fn()).value(), "sealed:i2");
    EXPECT_EQ(db_tasks::read_contact_of_transaction(*w.env, in).value(), cid(1));
    EXPECT_EQ(db_tasks::read_contact_of_transaction(*w.env, out).value(), cid(2));
    auto off = db_tasks::seal_transaction_slate(*w.env, cid(2), in, kNet, false, sealer.fn());
    EXPECT_TRUE(off.error().is(Tag::NoSealedSlates));
    EXPECT_TRUE(
        db_tasks::seal_transaction_slate(*w.env, cid(1), 999, kNet, false, sealer.fn()).error().is(Tag::NoSuchSlate));
    // Neither the refused contact nor the unknown transaction reached the sealer, so only the two
    // successes are recorded.
    EXPECT_EQ(sealer.sealed.size(), 2u);
}

// Sealing an answer has no force argument, so contact 2 with its seal Off has no way through here,
// unlike in seal_transaction_slate.
TEST_F(SealedSteps, AnAnswerIsNeverSealedToAContactWhoseKeysChangedOrWhoseSealIsOff) {
    TxId tx = 0;
    seed(*w.env->store, [&](store::StoreTx& s) { tx = add_tx(s, sid(30), TxDirection::Incoming, TxStatus::Received); });
    for (std::uint8_t refused : {2, 4, 5, 6, 7}) {
        SCOPED_TRACE(int(refused));
        auto r = db_tasks::seal_slate_for_contact(*w.env, "answer", cid(refused), tx, kNet, sealer.fn());
        EXPECT_FALSE(r.has_value());
    }
    EXPECT_TRUE(sealer.sealed.empty()) << "nothing reached the sealer";
    EXPECT_EQ(db_tasks::read_contact_of_transaction(*w.env, tx).value(), std::nullopt) << "and nothing was linked";
    // Contact 3 is Degraded and still gets the answer. Using the same transaction shows that the
    // refusals above came from the contacts and left it usable.
    EXPECT_EQ(db_tasks::seal_slate_for_contact(*w.env, "answer", cid(3), tx, kNet, sealer.fn()).value(),
              "sealed:answer");
    EXPECT_EQ(db_tasks::read_contact_of_transaction(*w.env, tx).value(), cid(3));
}

// The contact and the slate are both good, so the sealer is the only thing that can fail. Its
// error comes back unchanged, and the link is absent because a transaction must not point to a
// contact that was sent nothing.
TEST_F(SealedSteps, AFailedSealingLinksNothing) {
    TxId tx = 0;
    seed(*w.env->store, [&](store::StoreTx& s) {
        tx = add_tx(s, sid(31), TxDirection::Incoming, TxStatus::Received);
        add_slate(s, sid(31), SlateStage::S2, "s2");
    });
    auto failing = [](const db_tasks::SealInput&) -> db_tasks::ContactResult<std::string> {
        return std::unexpected(ContactStepError(Tag::MessageNotBuilt));
    };
    EXPECT_TRUE(
        db_tasks::seal_transaction_slate(*w.env, cid(1), tx, kNet, false, failing).error().is(Tag::MessageNotBuilt));
    EXPECT_EQ(db_tasks::read_contact_of_transaction(*w.env, tx).value(), std::nullopt);
}

// Claiming returns the slate id and stage and can be repeated by the same contact. A second
// contact gets NoSuchSlate, the same answer as for a transaction without a slate, and the link to
// the first contact stays.
TEST_F(SealedSteps, ClaimingLinksTheSlateUnlessAnotherContactHoldsIt) {
    TxId tx = 0, bare = 0;
    seed(*w.env->store, [&](store::StoreTx& s) {
        tx = add_tx(s, sid(40), TxDirection::Outgoing, TxStatus::Sent);
        add_slate(s, sid(40), SlateStage::S1, "s1");
        // Has a transaction but no stored slate, so there is nothing to claim.
        bare = add_tx(s, sid(41), TxDirection::Outgoing, TxStatus::Sent);
    });
    EXPECT_EQ(db_tasks::claim_transaction_slate(*w.env, tx, cid(1)).value(),
              (db_tasks::ClaimedSlate{sid(40), SlateStage::S1}));
    EXPECT_TRUE(db_tasks::claim_transaction_slate(*w.env, tx, cid(1)).has_value()) << "the same contact again";
    EXPECT_TRUE(db_tasks::claim_transaction_slate(*w.env, tx, cid(2)).error().is(Tag::NoSuchSlate));
    EXPECT_EQ(db_tasks::read_contact_of_slate(*w.env, sid(40)).value(), cid(1));
    EXPECT_TRUE(db_tasks::claim_transaction_slate(*w.env, bare, cid(1)).error().is(Tag::NoSuchSlate));
}

// The fallback returns the later stage, S2 and not I1, as the stored bytes without sealing. It
// also writes Degraded to the linked contact, a state in which read_contact_for_send still accepts
// it.
TEST_F(SealedSteps, ThePlainFallbackResendsTheOwnSlateAndDegradesTheSeal) {
    TxId received = 0, confirmed = 0;
    seed(*w.env->store, [&](store::StoreTx& s) {
        received = add_tx(s, sid(50), TxDirection::Incoming, TxStatus::Received, cid(1));
        add_slate(s, sid(50), SlateStage::I1, "i1");
        add_slate(s, sid(50), SlateStage::S2, "s2");
        // Differs from the first payment in being Confirmed. It has a slate and a contact, so its
        // status alone causes the refusal.
        confirmed = add_tx(s, sid(51), TxDirection::Incoming, TxStatus::Confirmed, cid(1));
        add_slate(s, sid(51), SlateStage::S2, "s2");
    });
    auto plain = db_tasks::write_plain_fallback(*w.env, received);
    ASSERT_TRUE(plain.has_value()) << plain.error().message();
    EXPECT_EQ(plain->stage, SlateStage::S2);
    EXPECT_EQ(std::string(plain->bytes.begin(), plain->bytes.end()), "s2");
    auto c = *peek(*w.env->store, [&](store::StoreTx& s) { return sc::get_contact(s, cid(1)); });
    EXPECT_EQ(c.seal, SealState::Degraded);
    EXPECT_TRUE(db_tasks::write_plain_fallback(*w.env, confirmed).error().is(Tag::NoSuchSlate));
    EXPECT_TRUE(db_tasks::write_plain_fallback(*w.env, 999).error().is(Tag::NoSuchSlate));
}

}  // namespace
}  // namespace korvo::wallet
