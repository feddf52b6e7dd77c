// Contact edits and removal on a real database.
#include "korvo/wallet/contact_edits.hpp"
#include "contact_steps_fixture.hpp"
#include "korvo/contact/keycheck_store.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/wallet/contact_invoices.hpp"

namespace korvo::wallet {
namespace {

using store::ContactState;
using Tag = contact::PairingError::Tag;
using namespace testing;  // NOLINT
namespace sc = store::contacts;
namespace sk = store::settings_keys;

// The three contacts stand for what the edits tell apart: verified, paired, and still pending.
// Contact 3 has a row, yet the edits treat it as if it did not exist.
class EditSteps : public ::testing::Test {
  protected:
    WalletFixture w;
    void SetUp() override {
        seed(*w.env->store, [&](store::StoreTx& s) {
            add_contact(s, contact_row(1, ContactState::Verified));
            add_contact(s, contact_row(2, ContactState::Paired));
            add_contact(s, contact_row(3, ContactState::PendingInvite), false);
        });
    }
    // The result is dereferenced unchecked, so the contact must exist. Tests that use an id
    // without a row have to avoid this helper.
    sc::ContactRecord row(std::uint8_t id) {
        return *peek(*w.env->store, [&](store::StoreTx& s) { return sc::get_contact(s, cid(id)); });
    }
};

// Switching invoices on needs a verified contact, while switching them off is open to a paired one
// too. A pending contact is answered like an unknown one, even for switching off.
TEST_F(EditSteps, InvoicesAreSwitchedOnOnlyForAVerifiedContact) {
    struct Case {
        std::uint8_t contact;
        bool allow;
        std::optional<Tag> refusal;
    };
    const Case cases[] = {{1, true, std::nullopt},
                          {2, true, Tag::NotVerified},
                          {2, false, std::nullopt},
                          {3, false, Tag::NoSuchContact},
                          {9, false, Tag::NoSuchContact}};
    std::int64_t t = 1'800'000'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.contact));
        // The clock moves before each case, so updated_at shows whether this very case wrote the
        // row. Contact 2 is refused at 1,800,000,002 and must not carry that time; the next case
        // succeeds and must carry 1,800,000,003.
        w.clock->set(++t);
        auto r = db_tasks::set_contact_allow_invoices(*w.env, cid(c.contact), c.allow);
        if (c.refusal) {
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().is(*c.refusal)) << r.error().message();
            // Contact 9 has no row, and row() would dereference an empty optional.
            if (c.contact != 9) {
                EXPECT_NE(row(c.contact).updated_at.secs, t);
            }
        } else {
            ASSERT_TRUE(r.has_value()) << r.error().message();
            EXPECT_EQ(row(c.contact).allow_invoices, c.allow);
            EXPECT_EQ(row(c.contact).updated_at.secs, t);
        }
    }
}

TEST_F(EditSteps, SealLabelAndAttachmentAreSetAndCleared) {
    ASSERT_TRUE(db_tasks::set_contact_seal(*w.env, cid(1), false).has_value());
    EXPECT_EQ(row(1).seal, store::SealState::Off);
    ASSERT_TRUE(db_tasks::set_contact_seal(*w.env, cid(1), true).has_value());
    EXPECT_EQ(row(1).seal, store::SealState::On);
    ASSERT_TRUE(db_tasks::set_contact_label(*w.env, cid(1), "Ann").has_value());
    EXPECT_EQ(row(1).label, "Ann");
    ASSERT_TRUE(db_tasks::set_contact_app_contact(*w.env, cid(1), "card-7").has_value());
    EXPECT_EQ(row(1).app_contact, "card-7");
    // No value clears the attachment, which is different from storing an empty text.
    ASSERT_TRUE(db_tasks::set_contact_app_contact(*w.env, cid(1), std::nullopt).has_value());
    EXPECT_EQ(row(1).app_contact, std::nullopt);
    EXPECT_TRUE(db_tasks::set_contact_label(*w.env, cid(3), "x").error().is(Tag::NoSuchContact));
}

// Removal has to reach data kept in several places: settings, private contexts, and pending
// invoices with their notes. One of each is seeded so that anything left behind shows up.
TEST_F(EditSteps, RemovingAContactTakesItsMarkersInvoicesAndKeys) {
    const std::string unpaired = contact::settings_keys::contact_key(sk::kContactUnpaired, cid(1));
    const std::string stamped = contact::settings_keys::contact_key(sk::kContactStamped, cid(1));
    seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.set_setting(unpaired, "5").has_value());
        ASSERT_TRUE(s.set_setting(stamped, "1").has_value());
        ASSERT_TRUE(s.put_private_context(cid(1), 193, crypto::Bytes{1}).has_value());
    });
    // Contact 1 does not have invoices switched on here. Parking does not ask for that, so the
    // invoice is stored and removal has something to take. A false answer would also be a success,
    // hence the second half of the check below.
    auto parked = db_tasks::park_contact_invoice(*w.env, "{}", cid(1), sid(5), {cid(1), {}, {}, {}});
    ASSERT_TRUE(parked.has_value() && *parked);
    // The answer tells whether anything was removed. A repeated call is a success that says false,
    // so callers may repeat a removal.
    EXPECT_TRUE(db_tasks::remove_contact(*w.env, cid(1)).value());
    EXPECT_FALSE(db_tasks::remove_contact(*w.env, cid(1)).value()) << "a second removal finds nothing";
    EXPECT_FALSE(setting(*w.env->store, unpaired));
    EXPECT_FALSE(setting(*w.env->store, stamped));
    EXPECT_FALSE(setting(*w.env->store, db_tasks::invoice_note_key(sid(5))));
    EXPECT_FALSE(
        peek(*w.env->store, [&](store::StoreTx& s) { return s.get_private_context(cid(1), 193); }).has_value());
    EXPECT_FALSE(
        peek(*w.env->store, [&](store::StoreTx& s) { return store::extra::pending_invoice_status(s, sid(5)); }));
}

// A pairing has its own id, 7, and names contact 3. No contact row has id 7, so the true answer
// comes from the pairing alone. The confirm marker is stored under the pairing's id and has to go
// as well.
TEST_F(EditSteps, ThePendingPairingOfAnIdIsRemovedWithIt) {
    seed(*w.env->store, [&](store::StoreTx& s) {
        sc::PairingRecord p;
        p.id = cid(7);
        p.contact_id = cid(3);
        p.invite_key.fill(7);
        p.expires_at = {1'900'000'000, 0};
        p.our_mailbox = "m";
        p.created_at = {1'800'000'000, 0};
        ASSERT_TRUE(sc::put_pairing(s, p).has_value());
        ASSERT_TRUE(s.set_setting(contact::settings_keys::contact_key(sk::kContactConfirm, cid(7)), "ab").has_value());
    });
    EXPECT_TRUE(db_tasks::remove_contact(*w.env, cid(7)).value());
    EXPECT_FALSE(peek(*w.env->store, [&](store::StoreTx& s) { return sc::get_pairing(s, cid(7)); }).has_value());
    EXPECT_FALSE(setting(*w.env->store, contact::settings_keys::contact_key(sk::kContactConfirm, cid(7))));
    EXPECT_FALSE(db_tasks::remove_contact(*w.env, cid(7)).value());
}

// The application removes by contact id; the pairing row that names the
// contact is kept under its own id and must go with it.
TEST_F(EditSteps, RemovingByContactIdTakesThePairingThatNamesIt) {
    seed(*w.env->store, [&](store::StoreTx& s) {
        sc::PairingRecord p;
        // The two ids differ on purpose. Removal is given 4, has to find the pairing that names
        // it, and must then use the pairing's id 9 to reach the confirm marker.
        p.id = cid(9);
        p.contact_id = cid(4);
        p.invite_key.fill(9);
        p.expires_at = {1'900'000'000, 0};
        p.our_mailbox = "m";
        p.created_at = {1'800'000'000, 0};
        ASSERT_TRUE(sc::put_pairing(s, p).has_value());
        ASSERT_TRUE(s.set_setting(contact::settings_keys::contact_key(sk::kContactConfirm, cid(9)), "ab").has_value());
    });
    EXPECT_TRUE(db_tasks::remove_contact(*w.env, cid(4)).value()) << "no contact row, but its pairing existed";
    EXPECT_FALSE(peek(*w.env->store, [&](store::StoreTx& s) { return sc::get_pairing(s, cid(9)); }).has_value());
    EXPECT_FALSE(setting(*w.env->store, contact::settings_keys::contact_key(sk::kContactConfirm, cid(9))));
    // With the pairing gone nothing refers to contact 4 any more, so the second removal reports
    // false.
    EXPECT_FALSE(db_tasks::remove_contact(*w.env, cid(4)).value());
}

// The answer tells whether this call wrote the marker. The first time is kept as given, even -1,
// and a later notice with 500 does not replace it. An unknown contact gives false and not an
// error.
TEST_F(EditSteps, TheFirstUnpairedNoticeKeepsItsTime) {
    const std::string key = contact::settings_keys::contact_key(sk::kContactUnpaired, cid(2));
    EXPECT_TRUE(db_tasks::mark_contact_unpaired(*w.env, cid(2), -1).value());
    EXPECT_FALSE(db_tasks::mark_contact_unpaired(*w.env, cid(2), 500).value());
    EXPECT_EQ(setting(*w.env->store, key), "-1");
    EXPECT_FALSE(db_tasks::mark_contact_unpaired(*w.env, cid(9), 500).value());
    seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.set_setting(contact::settings_keys::contact_key(sk::kContactOldSalt, cid(2)), "{}").has_value());
    });
    ASSERT_TRUE(db_tasks::drop_old_salt_marker(*w.env, cid(2)).has_value());
    // Dropping a marker that is already gone succeeds, so the step can be repeated.
    ASSERT_TRUE(db_tasks::drop_old_salt_marker(*w.env, cid(2)).has_value());
    EXPECT_FALSE(setting(*w.env->store, contact::settings_keys::contact_key(sk::kContactOldSalt, cid(2))));
}

}  // namespace
}  // namespace korvo::wallet
