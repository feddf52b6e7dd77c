// Contact backup entries: the import conversion with each field's check,
// the value forms, and the mailbox row's previous home through the table.
#include <gtest/gtest.h>

#include "korvo/store/contact_backup.hpp"
#include "store_test_util.hpp"

namespace korvo::store::contacts::backup {
namespace {

// A reader that refuses cards starting with 0xff and gives back other bytes
// for cards starting with 0xee.
std::optional<CardRecord> reader(crypto::ByteView bytes) {
    if (!bytes.empty() && bytes[0] == 0xff) return std::nullopt;
    CardRecord r;
    r.card.assign(bytes.begin(), bytes.end());
    // The extra byte makes the card differ from what was read: "ee01" comes back as ee 01 00. The
    // import must notice this and call the card malformed, even though the reader accepted it.
    if (!bytes.empty() && bytes[0] == 0xee) r.card.push_back(0);
    // Cards with different first bytes get different signing keys.
    r.sig_key.fill(bytes.empty() ? 0 : bytes[0]);
    r.seq = 3;
    r.name = "Ann";
    return r;
}

// A valid entry from which the tests start, changing only what they are about. Its cards begin
// with 0a and 0c, so the reader takes both unchanged.
Entry good() {
    Entry e;
    e.contact_id = "00112233445566778899AABBCCDDEEFF";
    e.account = 2;
    e.slot = 7;
    e.box_salt = std::string(32, 'a');
    e.sas = "01020304";
    e.own_card = "0a0b";
    e.label = "Ann";
    e.state = "verified";
    e.verified_at = "2024-05-01T10:20:30+02:00";
    e.allow_invoices = true;
    e.seal = "degraded";
    e.created_at = "2024-05-01T10:20:30Z";
    e.updated_at = "2024-05-01T10:20:30.5Z";
    e.peer = {"0c0d"};
    e.mailbox = MailboxEntry{"peer@r", "our@r", "r:443", std::nullopt, std::nullopt};
    return e;
}

TEST(ContactBackup, AGoodEntryBecomesAnImportedContactAndItsMailbox) {
    auto r = contact_from_backup_entry(good(), reader);
    ASSERT_TRUE(r) << r.error().message();
    const auto& c = r->contact;
    EXPECT_EQ(c.id[0], 0x00);
    // Byte 10 comes from digits 20 and 21, the first upper-case pair of the id.
    EXPECT_EQ(c.id[10], 0xaa) << "upper-case digits are taken";
    EXPECT_EQ(c.state, ContactState::Verified);
    EXPECT_EQ(c.seal, SealState::Degraded);
    EXPECT_EQ(c.verified_at, (Timestamp{1'714'551'630, 0})) << "10:20:30+02:00 is 08:20:30 UTC";
    EXPECT_EQ(c.created_at, (Timestamp{1'714'558'830, 0}));
    // The fraction .5 is half a second, not 5 nanoseconds.
    EXPECT_EQ(c.updated_at, (Timestamp{1'714'558'830, 500'000'000}));
    EXPECT_EQ(c.own_card, (crypto::Bytes{0x0a, 0x0b}));
    ASSERT_TRUE(c.card);
    EXPECT_EQ(c.card->card, (crypto::Bytes{0x0c, 0x0d}));
    EXPECT_EQ(c.card->name, "Ann");
    EXPECT_EQ(c.sas, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_TRUE(c.imported_from_backup);
    EXPECT_TRUE(c.allow_invoices);
    EXPECT_EQ(c.account, 2u);
    EXPECT_EQ(c.slot, 7u);
    ASSERT_TRUE(r->mailbox);
    // The mailbox entry has no contact id of its own; the import fills it in from the contact.
    EXPECT_EQ(r->mailbox->contact_id, c.id);
    EXPECT_EQ(r->mailbox->previous, std::nullopt);
    // An id given in upper case therefore does not come back letter for letter, though it names
    // the same 16 bytes.
    EXPECT_EQ(backup_hex(c.id), "00112233445566778899aabbccddeeff") << "written in lower case";
}

TEST(ContactBackup, EachMalformedFieldIsNamedByItsLabel) {
    struct Case {
        const char* label;
        void (*spoil)(Entry&);
    };
    // Some cases look valid elsewhere. The two pending states are proper contact states but may
    // not be imported. A leading plus sign must not pass as a hex digit, as number parsers may
    // allow. Card "ee01" is readable but reads back as other bytes, and the alternate card shares
    // the label of the main one. February 30 has the right shape but is no date.
    const Case cases[] = {
        {"state", [](Entry& e) { e.state = "pending-reply"; }},
        {"state", [](Entry& e) { e.state = "pending-invite"; }},
        {"state", [](Entry& e) { e.state = "Verified"; }},
        {"contact id", [](Entry& e) { e.contact_id.resize(30); }},
        {"contact id", [](Entry& e) { e.contact_id += "00"; }},
        {"contact id", [](Entry& e) { e.contact_id[5] = 'g'; }},
        {"contact id", [](Entry& e) { e.contact_id[0] = '+'; }},
        {"own card", [](Entry& e) { e.own_card = "0a0"; }},
        {"own card", [](Entry& e) { e.own_card = "ff00"; }},
        {"box salt", [](Entry& e) { e.box_salt = "aa"; }},
        {"sas", [](Entry& e) { e.sas = "010203"; }},
        {"card", [](Entry& e) { e.peer.card = "ff01"; }},
        {"card", [](Entry& e) { e.peer.card = "ee01"; }},
        {"card", [](Entry& e) { e.alternate = CardEntry{"zz"}; }},
        {"verified at", [](Entry& e) { e.verified_at = "2024-05-01T10:20:30"; }},
        {"seal", [](Entry& e) { e.seal = "closed"; }},
        {"last sealed in", [](Entry& e) { e.last_sealed_in = "2024-02-30T00:00:00Z"; }},
        {"created at", [](Entry& e) { e.created_at = "2024-05-01 10:20:30Z"; }},
        {"updated at", [](Entry& e) { e.updated_at = "2024-05-01T10:20:30.Z"; }},
        {"previous until",
         [](Entry& e) {
             // good() fills in the mailbox, so it can be dereferenced here.
             e.mailbox->previous = PreviousEntry{"old:443", "p", "o", "yesterday"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy for each case leaves one bad field at a time, so the label in the message
        // can only come from that field.
        Entry e = good();
        c.spoil(e);
        auto r = contact_from_backup_entry(e, reader);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), std::string("stored contact has a malformed ") + c.label);
    }
}

TEST(ContactBackup, OptionalFieldsMayBeAbsent) {
    Entry e = good();
    e.sas.reset();
    e.verified_at.reset();
    e.mailbox.reset();
    // Besides "verified", this state can be imported too, and it needs no verification time.
    e.state = "keys-changed";
    auto r = contact_from_backup_entry(e, reader);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_FALSE(r->contact.sas);
    EXPECT_FALSE(r->contact.verified_at);
    EXPECT_FALSE(r->mailbox);
}

TEST(ContactBackup, TimestampTextsRoundTripAndRefuseWhatIsNotRfc3339) {
    struct Case {
        Timestamp t;
        const char* text;
    };
    // The writer drops trailing zeros of the fraction and leaves out a zero fraction: 120,000,000
    // ns becomes .12, while 1 ns needs all nine digits. Dates before 1970 and the leap day of 2000
    // are covered as well.
    const Case written[] = {
        {{1'714'558'830, 0}, "2024-05-01T10:20:30Z"}, {{1'714'558'830, 120'000'000}, "2024-05-01T10:20:30.12Z"},
        {{0, 1}, "1970-01-01T00:00:00.000000001Z"},   {{-1, 0}, "1969-12-31T23:59:59Z"},
        {{951'782'400, 0}, "2000-02-29T00:00:00Z"},
    };
    for (const auto& c : written) {
        EXPECT_EQ(backup_timestamp_text(c.t), c.text);
        EXPECT_EQ(backup_timestamp(c.text), c.t) << c.text;
    }
    // Lower-case t and z are accepted, and a tenth fraction digit is allowed but lost, as
    // nanoseconds hold nine.
    EXPECT_EQ(backup_timestamp("2024-05-01t10:20:30.1234567891z"), (Timestamp{1'714'558'830, 123'456'789}));
    // A negative offset is added to reach UTC: 00:20:30-01:30 is 01:50:30 UTC.
    EXPECT_EQ(backup_timestamp("2024-05-01T00:20:30-01:30"), (Timestamp{1'714'528'230, 0}));
    // Shape and calendar are both checked: 2023 is no leap year, hour 24 does not exist, the
    // offset needs its colon, and neither a trailing space nor a signed year is allowed.
    for (const char* bad : {"", "2024-05-01", "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2024-05-01T24:00:00Z",
                            "2024-05-01T10:20:30+0200", "2024-05-01T10:20:30Z ", "+024-05-01T10:20:30Z"}) {
        EXPECT_EQ(backup_timestamp(bad), std::nullopt) << bad;
    }
}

TEST(ContactBackup, ThePreviousHomeTravelsThroughTheMailboxRowAndTheExport) {
    testing::TempDir dir;
    WalletStore db = testing::open_store(dir / "wallet.sqlite3");
    Entry e = good();
    e.mailbox->onion = "x.onion";
    // The time is already written in UTC with Z. The record keeps only the instant, so a text with
    // another offset would not come back equal in the export.
    e.mailbox->previous = PreviousEntry{"old:443", "oldpeer", "oldour", "2024-05-02T00:00:00Z"};
    auto r = contact_from_backup_entry(e, reader);
    ASSERT_TRUE(r) << r.error().message();
    auto back = testing::write(db, [&](StoreTx& tx) -> StoreResult<std::optional<MailboxRecord>> {
        if (auto p = put_contact(tx, r->contact); !p) return std::unexpected(p.error());
        if (auto p = put_contact_mailboxes(tx, *r->mailbox); !p) return std::unexpected(p.error());
        return get_contact_mailboxes(tx, r->contact.id);
    });
    // There are two layers to check: the outer one says whether the write succeeded, the inner one
    // whether a row was found. The error may be read only when the outer one failed.
    ASSERT_TRUE(back && *back) << (back ? "" : back.error().message());
    EXPECT_EQ(**back, *r->mailbox);
    EXPECT_EQ(mailbox_to_backup_entry(**back), *e.mailbox);
    // Writing the row again without a previous home clears it.
    auto cleared = testing::write(db, [&](StoreTx& tx) -> StoreResult<std::optional<MailboxRecord>> {
        // A copy of the row just read, so that the previous home is the only difference.
        auto m = **back;
        m.previous.reset();
        if (auto p = put_contact_mailboxes(tx, m); !p) return std::unexpected(p.error());
        return get_contact_mailboxes(tx, r->contact.id);
    });
    ASSERT_TRUE(cleared && *cleared);
    EXPECT_FALSE((*cleared)->previous);
}

}  // namespace
}  // namespace korvo::store::contacts::backup
