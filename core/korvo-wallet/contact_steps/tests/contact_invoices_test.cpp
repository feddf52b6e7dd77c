// Contact invoice steps on a real database: parking with its note and
// link, declining, listing, the checks before issuing and paying, and
// dropping a contact's unpaid invoices.
#include <variant>

#include "contact_steps_fixture.hpp"
#include "korvo/store/pending_invoices.hpp"
#include "korvo/wallet/contact_collect.hpp"
#include "korvo/wallet/contact_invoices.hpp"

namespace korvo::wallet {
namespace {

using store::ContactState;
using store::PendingInvoiceStatus;
using store::TxDirection;
using store::TxStatus;
using Tag = contact::PairingError::Tag;
using namespace testing;  // NOLINT
namespace sx = store::extra;

// The same note is used for storing and for the later comparison, so a field lost on the way
// through the database makes the two differ.
db_tasks::InvoiceNote note_of(std::uint8_t contact) { return {cid(contact), 3, std::string("ref"), 1'900'000'000u}; }

// Contact 1 meets every condition for having its invoice paid. Contact 2 lacks verification and
// contact 3 is still waiting for a reply, so a refusal in the tests can be traced to one of these
// differences.
class InvoiceSteps : public ::testing::Test {
  protected:
    WalletFixture w;
    void SetUp() override {
        seed(*w.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
            auto verified = contact_row(1, ContactState::Verified);
            verified.allow_invoices = true;
            add_contact(s, verified);
            add_contact(s, contact_row(2, ContactState::Paired));
            add_contact(s, contact_row(3, ContactState::PendingReply));
        });
    }
    // The slate text contains the slate's number, so a test can tell which invoice it got back.
    // False means the step worked but parked nothing; a real error fails the test here, and its
    // message is read only in that case.
    bool park(std::uint8_t slate, std::uint8_t contact = 1) {
        auto r = db_tasks::park_contact_invoice(*w.env, "{\"slate\":" + std::to_string(slate) + "}", cid(contact),
                                                sid(slate), note_of(contact));
        EXPECT_TRUE(r.has_value()) << r.error().message();
        return r.value_or(false);
    }
    // An empty result means there is no pending row at all, which the tests keep apart from a row
    // that is Paid or Declined.
    std::optional<PendingInvoiceStatus> status(std::uint8_t slate) {
        return peek(*w.env->store, [&](store::StoreTx& s) { return sx::pending_invoice_status(s, sid(slate)); });
    }
};

TEST_F(InvoiceSteps, AnInvoiceIsParkedWithItsNoteAndLinkOrAnsweredFalse) {
    ASSERT_TRUE(park(10));
    auto inv = peek(*w.env->store, [&](store::StoreTx& s) { return sx::get_pending_invoice(s, sid(10)); });
    ASSERT_TRUE(inv.has_value());
    // The sender key is the word contact and the id in hex: id 1 fills sixteen bytes with 01. The
    // note's key uses the slate id in dashed form instead, so slate 10 appears as groups of 0a.
    EXPECT_EQ(inv->row.sender_key, "contact:01010101010101010101010101010101");
    EXPECT_EQ(inv->row.sender_address, "peer-1");
    EXPECT_EQ(inv->codec, "legacy-v3");
    EXPECT_EQ(setting(*w.env->store, db_tasks::invoice_note_key(sid(10))),
              "{\"contact\":\"01010101010101010101010101010101\",\"purpose\":3,\"reference\":\"ref\",\"expires\":"
              "1900000000}");
    EXPECT_EQ(db_tasks::invoice_note_key(sid(10)), "contact.invoice.0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0a");
    EXPECT_EQ(db_tasks::read_contact_of_slate(*w.env, sid(10)).value(), std::optional<store::ContactId>(cid(1)));

    // Refusals answer false and store nothing.
    EXPECT_FALSE(park(10)) << "already parked";
    // Two other ways a slate id can be in use: slate 11 by a transaction, slate 12 by a link to
    // contact 2. Contact 1 must not take over either of them.
    seed(*w.env->store, [&](store::StoreTx& s) {
        add_tx(s, sid(11), TxDirection::Outgoing, TxStatus::Sent);
        ASSERT_TRUE(sx::link_slate_contact(s, sid(12), cid(2)).has_value());
    });
    EXPECT_FALSE(park(11)) << "a transaction carries the slate id";
    EXPECT_FALSE(park(12)) << "another contact holds the slate id";
    EXPECT_FALSE(status(11));
    EXPECT_FALSE(status(12));
    // The refusal of slate 12 must leave no note, since a note without its invoice would be found
    // by nothing that starts from the invoice.
    EXPECT_FALSE(setting(*w.env->store, db_tasks::invoice_note_key(sid(12))));

    // An unknown contact is an error, unlike the refusals above, which are ordinary false answers.
    auto unknown = db_tasks::park_contact_invoice(*w.env, "{}", cid(9), sid(13), note_of(9));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_TRUE(unknown.error().is(Tag::NoSuchContact));
}

// Slates 100 to 109 fill contact 1's ten places. Slate 110 is answered false and leaves neither
// row nor note. The limit is counted per contact, so contact 2 can still park.
TEST_F(InvoiceSteps, TheEleventhParkedInvoiceOfAContactIsDroppedWithNothingStored) {
    for (std::uint8_t n = 0; n < 10; ++n) ASSERT_TRUE(park(static_cast<std::uint8_t>(100 + n))) << int(n);
    EXPECT_FALSE(park(110));
    EXPECT_FALSE(status(110));
    EXPECT_FALSE(setting(*w.env->store, db_tasks::invoice_note_key(sid(110))));
    EXPECT_TRUE(park(111, 2)) << "another contact still parks";
}

// Declining deletes the row and its note and returns the contact, so status is empty afterwards
// and not Declined. The invoice must be parked and linked to a contact.
TEST_F(InvoiceSteps, DecliningDeletesOnlyAParkedInvoiceLinkedToAContact) {
    ASSERT_TRUE(park(20));
    ASSERT_TRUE(park(21));
    ASSERT_TRUE(park(22));
    seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(sx::set_pending_invoice_status(s, sid(21), PendingInvoiceStatus::Paid).has_value());
        ASSERT_TRUE(sx::set_pending_invoice_status(s, sid(22), PendingInvoiceStatus::Declined).has_value());
        // This invoice is parked directly, without the contact step, so it has no link and no
        // note. It is in the right state but belongs to no contact.
        sx::PendingInvoiceRecord relay{
            {sid(23), "relaykey", "relay@x", {1, 0}, PendingInvoiceStatus::Parked}, "v2", "{}"};
        ASSERT_TRUE(sx::park_invoice(s, relay).has_value());
    });
    auto declined = db_tasks::decline_contact_invoice(*w.env, sid(20));
    ASSERT_TRUE(declined.has_value()) << declined.error().message();
    EXPECT_EQ(*declined, cid(1));
    EXPECT_FALSE(status(20));
    EXPECT_FALSE(setting(*w.env->store, db_tasks::invoice_note_key(sid(20))));
    // Paid, already declined, not linked and not stored all get the same message, so a caller
    // cannot tell these cases apart by it.
    for (std::uint8_t slate : {21, 22, 23, 24}) {
        SCOPED_TRACE(int(slate));
        auto refused = db_tasks::decline_contact_invoice(*w.env, sid(slate));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message(), "invoice was not handled");
    }
    EXPECT_EQ(status(21), PendingInvoiceStatus::Paid);
    EXPECT_EQ(status(23), PendingInvoiceStatus::Parked);
}

// Of five invoices two are listed. Slate 31 is paid, 32 has a note whose contact is a number, and
// 33 has no note; these are left out silently. Slate 34 has a good note but a slate that cannot be
// opened, so it is reported as damaged.
TEST_F(InvoiceSteps, ContactInvoicesAreTheParkedOnesWithAReadableNote) {
    ASSERT_TRUE(park(30));
    ASSERT_TRUE(park(31));
    ASSERT_TRUE(park(32));
    ASSERT_TRUE(park(33));
    ASSERT_TRUE(park(34));
    seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(sx::set_pending_invoice_status(s, sid(31), PendingInvoiceStatus::Paid).has_value());
        ASSERT_TRUE(s.set_setting(db_tasks::invoice_note_key(sid(32)), "{\"contact\":1}").has_value());
        ASSERT_TRUE(s.delete_setting(db_tasks::invoice_note_key(sid(33))).has_value());
    });
    // Row 34's slate no longer opens: it is reported, the others still show.
    raw(*w.env->store, "UPDATE pending_invoices SET sender_key = 'x' WHERE slate_id = x'" + std::string(32, '2') + "'");
    auto listed = db_tasks::read_contact_invoices(*w.env);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    ASSERT_EQ(listed->size(), 2u);
    const auto& first = std::get<db_tasks::ContactInvoice>((*listed)[0]);
    EXPECT_EQ(first.invoice.row.slate_id, sid(30));
    EXPECT_EQ(first.invoice.slate, "{\"slate\":30}");
    EXPECT_EQ(first.note, note_of(1));
    const auto& damaged = std::get<db_tasks::DamagedContactInvoice>((*listed)[1]);
    // The raw update found this row by thirty-two digits 2, because 34 is 0x22 and fills the
    // sixteen bytes. It changed only the sender key, so the slate opens only together with the
    // sender key it was stored with.
    EXPECT_EQ(damaged.slate_id, sid(34));
    EXPECT_EQ(damaged.error.message(), "stored pending invoice could not be decrypted");
}

// Reading accepts just the form that writing produces. Upper-case hex, a plus sign in the id, an
// extra digit, a purpose of 256, a text field holding a number and a negative expiry are each
// refused as a whole note.
TEST_F(InvoiceSteps, NotesReadOnlyInTheirOwnForm) {
    // Absent fields are written as null and read back as absent. A key that is left out altogether
    // is refused, as the text without expires shows.
    const db_tasks::InvoiceNote bare{cid(0xab), std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(db_tasks::parse_invoice_note(db_tasks::invoice_note_json(bare)), bare);
    EXPECT_EQ(db_tasks::parse_invoice_note(db_tasks::invoice_note_json(note_of(7))), note_of(7));
    const char* refused[] = {
        R"({"contact":"ABABABABABABABABABABABABABABABAB","purpose":null,"reference":null,"expires":null})",
        R"({"contact":"+bababababababababababababababab","purpose":null,"reference":null,"expires":null})",
        R"({"contact":"abababababababababababababababab0","purpose":null,"reference":null,"expires":null})",
        R"({"contact":"abababababababababababababababab","purpose":256,"reference":null,"expires":null})",
        R"({"contact":"abababababababababababababababab","purpose":null,"reference":null})",
        R"({"contact":"abababababababababababababababab","purpose":null,"reference":7,"expires":null})",
        R"({"contact":"abababababababababababababababab","purpose":null,"reference":null,"expires":-1})",
        "not json",
    };
    for (const char* text : refused) EXPECT_EQ(db_tasks::parse_invoice_note(text), std::nullopt) << text;
}

TEST_F(InvoiceSteps, OnlyAPairedContactOnAnOrdinarySlotWithMailboxesIsInvoiced) {
    seed(*w.env->store, [&](store::StoreTx& s) {
        auto high = contact_row(4, ContactState::Paired);
        // Slot 65,536 is 2^16. The contact is otherwise like contact 2, so its separate refusal,
        // OtherClass, comes from the slot alone.
        high.slot = 65'536;
        add_contact(s, high);
        add_contact(s, contact_row(5, ContactState::KeysChanged));
        add_contact(s, contact_row(6, ContactState::Verified), false);
    });
    struct Case {
        std::uint8_t contact;
        std::optional<Tag> refusal;
    };
    // Contact 2 passes, so sending an invoice to a contact needs no verification, unlike paying
    // one from it. Pending, changed keys, an absent mailbox and an unknown id all give
    // NoSuchContact.
    const Case cases[] = {{1, std::nullopt},      {2, std::nullopt},       {3, Tag::NoSuchContact},
                          {4, Tag::OtherClass},   {5, Tag::NoSuchContact}, {6, Tag::NoSuchContact},
                          {9, Tag::NoSuchContact}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.contact));
        auto r = db_tasks::read_invoice_contact(*w.env, cid(c.contact));
        if (c.refusal) {
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().is(*c.refusal)) << r.error().message();
        } else {
            EXPECT_TRUE(r.has_value());
        }
    }
}

// Parking does not require verification, so slate 42 from contact 2 is stored, and the refusal
// comes when it is to be paid. That case has its own tag, while paid, unlinked and unknown slates
// share InvoiceNotHandled.
TEST_F(InvoiceSteps, OnlyAParkedInvoiceOfAVerifiedContactThatAllowsInvoicesIsPaid) {
    ASSERT_TRUE(park(40));
    ASSERT_TRUE(park(41));
    ASSERT_TRUE(park(42, 2));
    seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(sx::set_pending_invoice_status(s, sid(41), PendingInvoiceStatus::Paid).has_value());
        sx::PendingInvoiceRecord relay{
            {sid(43), "relaykey", "relay@x", {1, 0}, PendingInvoiceStatus::Parked}, "v2", "{}"};
        ASSERT_TRUE(sx::park_invoice(s, relay).has_value());
    });
    auto ok = db_tasks::read_contact_invoice_to_pay(*w.env, sid(40));
    ASSERT_TRUE(ok.has_value()) << ok.error().message();
    EXPECT_EQ(ok->contact, cid(1));
    EXPECT_EQ(ok->invoice.slate, "{\"slate\":40}");
    EXPECT_TRUE(db_tasks::read_contact_invoice_to_pay(*w.env, sid(41)).error().is(Tag::InvoiceNotHandled));
    EXPECT_TRUE(db_tasks::read_contact_invoice_to_pay(*w.env, sid(42)).error().is(Tag::NotVerified));
    EXPECT_TRUE(db_tasks::read_contact_invoice_to_pay(*w.env, sid(43)).error().is(Tag::InvoiceNotHandled));
    EXPECT_TRUE(db_tasks::read_contact_invoice_to_pay(*w.env, sid(44)).error().is(Tag::InvoiceNotHandled));
}

// Parked and declined invoices of the contact go, and their slate ids are returned so the caller
// knows which ones. The paid invoice stays together with its note.
TEST_F(InvoiceSteps, DroppingAContactsInvoicesKeepsPaidOnesAndOtherContacts) {
    ASSERT_TRUE(park(50));
    ASSERT_TRUE(park(51));
    ASSERT_TRUE(park(52));
    ASSERT_TRUE(park(53, 2));
    seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(sx::set_pending_invoice_status(s, sid(51), PendingInvoiceStatus::Paid).has_value());
        ASSERT_TRUE(sx::set_pending_invoice_status(s, sid(52), PendingInvoiceStatus::Declined).has_value());
    });
    auto dropped = db_tasks::drop_contact_invoices(*w.env, cid(1));
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(*dropped, (std::vector<store::SlateId>{sid(50), sid(52)}));
    EXPECT_FALSE(status(50));
    EXPECT_FALSE(setting(*w.env->store, db_tasks::invoice_note_key(sid(50))));
    EXPECT_EQ(status(51), PendingInvoiceStatus::Paid);
    EXPECT_TRUE(setting(*w.env->store, db_tasks::invoice_note_key(sid(51))));
    EXPECT_EQ(status(53), PendingInvoiceStatus::Parked);
    // The paid invoice is still there, yet the second call returns nothing: it is passed over, not
    // counted as dropped.
    EXPECT_TRUE(db_tasks::drop_contact_invoices(*w.env, cid(1)).value().empty());
}

}  // namespace
}  // namespace korvo::wallet
