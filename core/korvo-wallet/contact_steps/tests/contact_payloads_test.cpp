// Kept contact payloads on a real database: listing what reads, keeping,
// acknowledging, and the check before posting to a contact.
#include "korvo/wallet/contact_payloads.hpp"
#include "contact_steps_fixture.hpp"
#include "korvo/contact/keycheck_store.hpp"
#include "korvo/contact/payload.hpp"
#include "korvo/store/settings_keys.hpp"

namespace korvo::wallet {
namespace {

using store::ContactState;
using Tag = contact::PairingError::Tag;
using namespace testing;  // NOLINT
namespace cp = contact::payload;

// Contact 1 is Verified and keeps the low slot contact_row gives it, which is enough for keeping
// payloads. A payload is stored as two settings, its own row and an entry in a shared index, and
// the tests edit the two separately to make them disagree.
class PayloadSteps : public ::testing::Test {
  protected:
    WalletFixture w;
    void SetUp() override {
        seed(*w.env->store, [&](store::StoreTx& s) { add_contact(s, contact_row(1, ContactState::Verified)); });
    }
    // The text form the index uses; an index entry is the pair of payload id and contact id, in
    // that order.
    std::string id_text(std::uint8_t b) { return contact::contacts::contact_id_text(cid(b)); }
};

// Listing walks the index and looks up each row, dropping whatever does not read without failing.
// Of the ids 0x10 to 0x13 only the first two survive, and a row that no readable index entry names
// is not listed either.
TEST_F(PayloadSteps, OnlyReadablePayloadsAreListedInIndexOrder) {
    w.clock->set(1'700'000'000);
    ASSERT_EQ(db_tasks::keep_contact_payload(*w.env, cid(1), cid(0x10), crypto::Bytes{1, 2}).value(),
              cp::StoreOutcome::Stored);
    // The second keep under the same id changes nothing: the listing below still shows the bytes
    // 1, 2 and not 9.
    ASSERT_EQ(db_tasks::keep_contact_payload(*w.env, cid(1), cid(0x10), crypto::Bytes{9}).value(),
              cp::StoreOutcome::AlreadyStored);
    // An empty payload is a valid one, and has to be listed rather than taken for a missing row.
    ASSERT_EQ(db_tasks::keep_contact_payload(*w.env, cid(1), cid(0x11), crypto::Bytes{}).value(),
              cp::StoreOutcome::Stored);
    ASSERT_EQ(db_tasks::keep_contact_payload(*w.env, cid(1), cid(0x12), crypto::Bytes{3}).value(),
              cp::StoreOutcome::Stored);
    ASSERT_EQ(db_tasks::keep_contact_payload(*w.env, cid(1), cid(0x13), crypto::Bytes{4}).value(),
              cp::StoreOutcome::Stored);
    seed(*w.env->store, [&](store::StoreTx& s) {
        // 0x12's row is damaged; 0x13's row is gone; an entry in a sign-prefixed form and an upper-case one.
        ASSERT_TRUE(s.set_setting(contact::settings_keys::payload_key(cid(0x12)), "{\"received_at\":1}").has_value());
        // Only the row goes; the index entry for 0x13 stays behind and now points at nothing.
        ASSERT_TRUE(s.delete_setting(contact::settings_keys::payload_key(cid(0x13))).has_value());
        auto index = cp::read_payload_index(s).value();
        // Dropping the first character keeps the text at its usual length, so a length check alone
        // would not reject the sign.
        index.emplace_back("+" + id_text(0x14).substr(1), id_text(1));
        index.emplace_back("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", id_text(1));
        ASSERT_TRUE(cp::write_payload_index(s, index).has_value());
        // A complete, readable row for 0xaa. If the upper-case index text were parsed leniently it
        // would lead here and a third payload would be listed.
        ASSERT_TRUE(
            s.set_setting(contact::settings_keys::payload_key(cid(0xaa)), "{\"received_at\":1,\"payload\":\"00\"}")
                .has_value());
    });
    auto listed = db_tasks::read_contact_payloads(*w.env);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0], (db_tasks::PayloadView{cid(1), cid(0x10), {1, 2}, {1'700'000'000, 0}}));
    EXPECT_EQ((*listed)[1].payload_id, cid(0x11));
    EXPECT_TRUE((*listed)[1].payload.empty());
}

// Times are stored in milliseconds and split by rounding down, so the nanoseconds stay positive:
// -1 ms becomes second -1 plus 999,000,000 ns. Plain truncating division would give second 0 with
// a negative rest.
TEST_F(PayloadSteps, ReceivedTimesKeepTheirMillisecondsAlsoBeforeTheEpoch) {
    seed(*w.env->store, [&](store::StoreTx& s) {
        // The index is written by hand because keeping a payload takes its time from the clock and
        // could not produce these rows.
        ASSERT_TRUE(cp::write_payload_index(
                        s, {{id_text(0x20), id_text(1)}, {id_text(0x21), id_text(1)}, {id_text(0x22), id_text(1)}})
                        .has_value());
        ASSERT_TRUE(
            s.set_setting(contact::settings_keys::payload_key(cid(0x20)), "{\"received_at\":-1,\"payload\":\"\"}")
                .has_value());
        ASSERT_TRUE(s.set_setting(contact::settings_keys::payload_key(cid(0x21)),
                                  "{\"received_at\":253402207200001,\"payload\":\"\"}")
                        .has_value());
        // The time is in range here; the upper-case payload text alone makes the row unreadable.
        ASSERT_TRUE(s.set_setting(contact::settings_keys::payload_key(cid(0x22)),
                                  "{\"received_at\":1700000000999,\"payload\":\"0A\"}")
                        .has_value());
    });
    auto listed = db_tasks::read_contact_payloads(*w.env).value();
    ASSERT_EQ(listed.size(), 1u) << "out of range and upper-case hex are not read";
    EXPECT_EQ(listed[0].received_at, (store::Timestamp{-1, 999'000'000}));
}

// The returned count and the deleted rows can differ. Three ids are acknowledged, but 0x40 has no
// index entry, so the count is 2 while its row is deleted all the same. The payload that was not
// named, 0x31, stays listed.
TEST_F(PayloadSteps, AcknowledgingCountsIndexEntriesAndDeletesEveryGivenRow) {
    for (std::uint8_t p : {0x30, 0x31, 0x32}) {
        ASSERT_EQ(db_tasks::keep_contact_payload(*w.env, cid(1), cid(p), crypto::Bytes{p}).value(),
                  cp::StoreOutcome::Stored);
    }
    seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.set_setting(contact::settings_keys::payload_key(cid(0x40)), "{}").has_value());
    });
    auto removed = db_tasks::ack_contact_payloads(*w.env, {cid(0x30), cid(0x32), cid(0x40)});
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(*removed, 2u);
    EXPECT_FALSE(setting(*w.env->store, contact::settings_keys::payload_key(cid(0x40))));
    auto left = db_tasks::read_contact_payloads(*w.env).value();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].payload_id, cid(0x31));
}

// Contact 2 meets every condition, and contacts 3 and 4 each miss one: 3 is only Paired, 4 has no
// private context.
TEST_F(PayloadSteps, PayloadsGoOnlyToAVerifiedPrivatePairingWithItsKeys) {
    seed(*w.env->store, [&](store::StoreTx& s) {
        for (std::uint8_t id : {2, 3, 4}) {
            auto c = contact_row(id, id == 3 ? ContactState::Paired : ContactState::Verified);
            // Moves these contacts out of the low slots. Contact 1 keeps slot 1 and is refused
            // with OtherClass for it.
            c.slot = 70'000u + id;
            add_contact(s, c);
            if (id != 4) {
                ASSERT_TRUE(s.put_private_context(cid(id), 193, crypto::Bytes{1}).has_value());
            }
        }
        add_contact(s, contact_row(5, ContactState::PendingReply));
    });
    struct Case {
        std::uint8_t contact;
        std::optional<Tag> refusal;
    };
    // Contact 5 has a low slot as well, yet gets NoSuchContact and not OtherClass, so its pending
    // state is judged before its slot. Contact 4 without its keys is also reported as no contact.
    const Case cases[] = {{2, std::nullopt},       {1, Tag::OtherClass},    {3, Tag::NotVerified},
                          {4, Tag::NoSuchContact}, {5, Tag::NoSuchContact}, {9, Tag::NoSuchContact}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.contact));
        auto r = db_tasks::read_payload_contact(*w.env, cid(c.contact));
        if (c.refusal) {
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().is(*c.refusal)) << r.error().message();
        } else {
            EXPECT_TRUE(r.has_value()) << r.error().message();
        }
    }
}

}  // namespace
}  // namespace korvo::wallet
