// The contact backup: exported by one wallet and read back by a wallet
// restored from the same phrase (contacts back unverified, mailboxes
// derived again), refused as another wallet's, and the document faults an
// import refuses whole. And the contact book operations around it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "contacts_fixture.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/wallet/contact_outbox_steps.hpp"
#include "korvo/wallet_contacts/collect.hpp"
#include "korvo/wallet_contacts/manage.hpp"

namespace korvo::wallet_contacts::testing {
namespace {

using Json = nlohmann::ordered_json;
using wallet::WalletEventKind;

// A and every "restored" wallet below are built from this phrase, which is what makes A's document
// their own on import.
const std::string kPhraseA =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

/// What the caller is told: a store refusal's own text (the wallet error
/// that carries it says only that the database operation failed).
std::string why(const ContactsError& e) {
    // Either pointer may be null: an error without a wallet error, or a wallet error without a
    // store error, falls through to its own message.
    if (const auto* w = e.wallet_error())
        if (const auto* s = w->store_error()) return s->message();
    return e.message();
}

// Each test starts from A and B already paired and A's export in `document`. `env` is declared
// first because the wallets are made from it, and so it is also destroyed after them.
struct Backup : ::testing::Test {
    ContactsEnv env;
    std::unique_ptr<TestWallet> a = env.wallet(nullptr, kPhraseA), b = env.wallet();
    // `b_at_a` is A's record of B and `a_at_b` is B's record of A; an id is only good in the
    // wallet that holds the record.
    sc::ContactRecord b_at_a, a_at_b;
    std::string document;

    void SetUp() override {
        std::tie(b_at_a, a_at_b) = env.pair(*a, *b);
        auto d = env.run(contacts_export(*a->cw));
        // A fatal failure in SetUp keeps the test body from running on an empty document.
        ASSERT_TRUE(d) << d.error().message();
        document = *d;
    }
    Result<backup::ImportSummary> import(TestWallet& t, const std::string& text) {
        return env.run(contacts_import(*t.cw, text));
    }
    sc::MailboxRecord boxes(TestWallet& t, const store::ContactId& id) {
        return wallet::db_tasks::read_contact_with_mailboxes(t.env(), id).value().mailboxes;
    }
};

TEST_F(Backup, RestoredWalletGetsItsContactsBackUnverifiedWithTheirMailboxesDerivedAgain) {
    auto doc = Json::parse(document);
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["network"], "zevadev");
    ASSERT_EQ(doc["contacts"].size(), 1u);
    EXPECT_EQ(doc["contacts"][0]["state"], "verified");
    // Whatever the document says of onions and earlier homes, the mailboxes
    // come from the cards.
    doc["contacts"][0]["mailbox"]["onion"] = "abc.onion";
    doc["contacts"][0]["mailbox"]["our_mailbox"] = "somewhere@else.example";
    // The label hides a right-to-left override (U+202E, three bytes in UTF-8) and a bell
    // character. The import drops both, which leaves "Bob Smith".
    doc["contacts"][0]["label"] = "Bob\xE2\x80\xAE\x07 Smith";

    auto restored = env.wallet(nullptr, kPhraseA);
    auto got = import(*restored, doc.dump());
    ASSERT_TRUE(got) << got.error().message();
    // The counts are contacts added, contacts already there and contacts skipped as another
    // wallet's. The same document gives {1, 0, 0} here and {0, 1, 0} when it is read a second
    // time.
    EXPECT_EQ(*got, (backup::ImportSummary{1, 0, 0}));
    auto c = restored->only_contact();
    EXPECT_EQ(c.id, b_at_a.id);
    // The document still says "verified", but that standing does not survive an import: the
    // contact is back at Paired, with no verification time.
    EXPECT_EQ(c.state, store::ContactState::Paired);
    EXPECT_FALSE(c.verified_at);
    EXPECT_FALSE(c.allow_invoices);
    EXPECT_TRUE(c.imported_from_backup);
    EXPECT_EQ(c.label, "Bob Smith");
    EXPECT_EQ(c.card, b_at_a.card);
    auto m = boxes(*restored, c.id);
    auto original = boxes(*a, b_at_a.id);
    EXPECT_EQ(m.peer_mailbox, original.peer_mailbox);
    EXPECT_EQ(m.our_mailbox, original.our_mailbox);
    EXPECT_EQ(m.home_relay, original.home_relay);
    EXPECT_FALSE(m.onion);
    EXPECT_FALSE(m.previous);

    // The restored wallet reaches B again: B's notice of unpairing arrives.
    auto again = import(*restored, doc.dump());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, (backup::ImportSummary{0, 1, 0}));
    // The notice goes to the mailbox A and the restored wallet share, so A must not collect in
    // between or it could take the notice first.
    ASSERT_TRUE(env.run(contact_unpair(env.ctx, *b->cw, a_at_b.id)));
    ASSERT_TRUE(env.run(contacts_collect_only(env.ctx, *restored->cw, CollectTrigger::Pull, std::nullopt)));
    EXPECT_EQ(restored->count(WalletEventKind::ContactUnpaired), 1u);
}

TEST_F(Backup, AnotherWalletsDocumentIsSkipped) {
    auto other = env.wallet();
    auto got = import(*other, document);
    ASSERT_TRUE(got) << got.error().message();
    // A foreign document is no error: the import succeeds and reports its one contact as skipped.
    EXPECT_EQ(*got, (backup::ImportSummary{0, 0, 1}));
    EXPECT_TRUE(other->contacts().empty());
}

TEST_F(Backup, DocumentFaultsRefuseTheWholeImport) {
    const auto base = Json::parse(document);
    struct Row {
        const char* what;
        std::function<std::string()> text;
        std::string error;
    };
    // Each row edits a fresh copy of `base`, so no fault leaks into the next row. The inner lambda
    // captures by value because `edit` is a parameter, gone by the time the row runs.
    auto edited = [&](std::function<void(Json&)> edit) {
        return [=] {
            Json j = base;
            edit(j);
            return j.dump();
        };
    };
    // Faults of shape end in "backup", while a well-formed value that is not acceptable names its
    // field: slot "7" as text is a malformed backup, slot 70,000 a malformed slot.
    const std::string malformed = "stored contact has a malformed ";
    // Duplicate keys and trailing text cannot be held in a Json value, so those rows splice the
    // exported text itself: they cut its last character, the closing brace, and add it again after
    // the extra member.
    const std::vector<Row> rows = {
        {"version 2", edited([](Json& j) { j["version"] = 2; }),
         "contact backup is version 2, which this build cannot read"},
        {"other network", edited([](Json& j) {
             j["network"] = "mainnet";
             // The planted counter would show up in the store if anything were written before the
             // network is refused.
             j["slot_counters"] = Json::array({Json{{"account", 0}, {"next_slot", 900}}});
         }),
         "contact backup is for the other network"},
        {"duplicate key", [&] { return document.substr(0, document.size() - 1) + ",\"version\":1}"; },
         malformed + "backup"},
        {"trailing text", [&] { return document + " x"; }, malformed + "backup"},
        {"duplicate key in an unread member",
         [&] { return document.substr(0, document.size() - 1) + ",\"extra\":[{\"a\":1,\"a\":2}]}"; },
         malformed + "backup"},
        {"nested past 128 levels",
         [&] {
             // The document's own object is one level and the 128 arrays make 129, just past the
             // limit.
             return document.substr(0, document.size() - 1) + ",\"extra\":" + std::string(128, '[') +
                    std::string(128, ']') + "}";
         },
         malformed + "backup"},
        {"no label", edited([](Json& j) { j["contacts"][0].erase("label"); }), malformed + "backup"},
        {"slot as text", edited([](Json& j) { j["contacts"][0]["slot"] = "7"; }), malformed + "backup"},
        {"private slot", edited([](Json& j) { j["contacts"][0]["slot"] = 70'000; }), malformed + "slot"},
        {"counter past the slots", edited([](Json& j) {
             // The largest unsigned 32-bit number: it fits the width, so only a check of the range
             // can refuse it.
             j["slot_counters"] = Json::array({Json{{"account", 0}, {"next_slot", 4'294'967'295u}}});
         }),
         malformed + "next slot"},
        {"0x id", edited([](Json& j) {
             // "0x" replaces the first two digits, so the length stays right and only the
             // characters are wrong.
             j["contacts"][0]["contact_id"] = "0x" + j["contacts"][0]["contact_id"].get<std::string>().substr(2);
         }),
         malformed + "contact id"},
        {"pending", edited([](Json& j) { j["contacts"][0]["state"] = "pending-reply"; }), malformed + "state"},
    };
    // One wallet serves all rows, so anything a refused import left behind would also fail the
    // rows after it.
    auto restored = env.wallet(nullptr, kPhraseA);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto got = import(*restored, r.text());
        ASSERT_FALSE(got);
        EXPECT_EQ(why(got.error()), r.error);
        EXPECT_TRUE(restored->contacts().empty());
        // Counters are checked besides contacts, since an import that stopped halfway could have
        // moved a counter without adding a contact.
        auto counters = restored->read([](store::StoreTx& s) { return sc::list_slot_counters(s); }).value();
        EXPECT_TRUE(counters.empty());
    }
    // One byte over the limit of 33,554,432 (32 x 1,048,576). Spaces alone are no JSON either, so
    // the size message shows that the length is checked before the text is parsed.
    auto huge = import(*restored, std::string(kMaxBackupText + 1, ' '));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message(), "text is larger than 33554432 bytes");
}

TEST_F(Backup, RecordsAsListsReadAsObjectsAndCapitalHexIsAccepted) {
    auto j = Json::parse(document);
    Json entry = Json::array();
    // With the member names gone, position alone tells the values apart. `ordered_json` keeps the
    // exported order; the plain `json` type would sort by name and mix up the fields.
    for (auto& [k, v] : j["contacts"][0].items()) entry.push_back(v);
    // A reference into `entry`, so the capitalised id must be assigned before `entry` is copied
    // into the document.
    auto& id = entry[0];
    std::string upper = id.get<std::string>();
    // The cast to unsigned char is needed because `toupper` is undefined for negative values.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    id = upper;
    j["contacts"][0] = entry;
    auto restored = env.wallet(nullptr, kPhraseA);
    auto got = import(*restored, j.dump());
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, (backup::ImportSummary{1, 0, 0}));
    EXPECT_EQ(restored->only_contact().id, b_at_a.id);
}

TEST_F(Backup, ContactBookListsSwitchesInvoicesAndUnpairs) {
    auto list = env.run(contacts_list(*a->cw));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_TRUE(env.run(pairings_pending(*a->cw))->empty());

    ASSERT_TRUE(env.run(contact_set_allow_invoices(*a->cw, b_at_a.id, true)));
    EXPECT_TRUE(a->only_contact().allow_invoices);
    ASSERT_TRUE(env.run(contact_set_allow_invoices(*a->cw, b_at_a.id, false)));
    EXPECT_FALSE(a->only_contact().allow_invoices);
    store::ContactId nobody{};
    nobody.fill(0x31);
    auto unknown = env.run(contact_set_allow_invoices(*a->cw, nobody, true));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "no such contact");
    // Removing an unknown contact succeeds with false, whereas switching its invoices is an error.
    EXPECT_EQ(env.run(contact_remove(*a->cw, nobody)).value(), false);

    // Offline: removed without a word to the contact.
    auto offline = env.ctx;
    // Set on a copy, so `env.ctx` stays online for A's unpairing below.
    offline.mode = ContactRelayMode::Offline;
    const auto posts = env.relay->posts;
    // B goes first and silently, so A still holds its contact and has something to unpair online.
    EXPECT_EQ(env.run(contact_unpair(offline, *b->cw, a_at_b.id)).value(), true);
    EXPECT_EQ(env.relay->posts, posts);
    EXPECT_TRUE(b->contacts().empty());
    // Online: the contact hears of it first, then it is gone here too.
    EXPECT_EQ(env.run(contact_unpair(env.ctx, *a->cw, b_at_a.id)).value(), true);
    // Exactly one post: A's notice. It is sent although B has already dropped the contact, because
    // A was never told.
    EXPECT_EQ(env.relay->posts, posts + 1);
    EXPECT_TRUE(a->contacts().empty());
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing
