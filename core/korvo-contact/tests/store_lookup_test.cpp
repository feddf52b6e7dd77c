// Contact rows, slot counters and the recipient lookup on real database files.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/contact/lookup.hpp"
#include "korvo/crypto/hash.hpp"
#include "korvo/store/contacts.hpp"
#include "store_test_util.hpp"

namespace korvo::contact {
namespace {

namespace sc = store::contacts;
using store::testing::TempDir;

// Builds a paired contact row in which the id bytes, label, creation time and box salt all follow
// from `id`. The salt is filled with id + 1, so record(3, ...) holds sixteen bytes of 4, and the
// recipient test passes that salt when it derives slot keys itself. Without `peer` the card stays
// unset.
sc::ContactRecord record(std::uint8_t id, std::uint32_t account, std::uint32_t slot,
                         std::optional<test::Party> peer = std::nullopt) {
    sc::ContactRecord r;
    r.id.fill(id);
    r.label = "contact " + std::to_string(id);
    r.state = store::ContactState::Paired;
    r.created_at = {1'700'000'000 + id, 0};
    r.updated_at = r.created_at;
    r.account = account;
    r.slot = slot;
    r.box_salt.fill(static_cast<std::uint8_t>(id + 1));
    r.own_card = {1, 2, 3};
    if (peer) {
        auto card = peer->card();
        r.card = sc::CardRecord{card.bytes,
                                card.fields.signature_key,
                                card.fields.encryption_key,
                                card.fields.hint_key,
                                card.fields.sequence,
                                store::ContactKind::Person,
                                "Peer"};
    }
    return r;
}

// Runs `body` in a write through the store's test helper and hands its result back. Bodies return
// a StoreResult, so an error returned early inside one shows up in the caller's ASSERT_TRUE.
template <typename F>
auto in_write(store::WalletStore& s, F&& body) {
    return store::testing::write(s, std::forward<F>(body));
}

// `dir` has to be declared before `db`: the store opens a file inside that directory, and members
// are destroyed in reverse order, so the store goes first.
class ContactStore : public ::testing::Test {
  protected:
    TempDir dir;
    store::WalletStore db = store::testing::open_store(dir / "wallet.sqlite3");
};

TEST_F(ContactStore, SlotCountersHandOutOrdinarySlotsOnly) {
    auto r = in_write(db, [](store::StoreTx& tx) -> store::StoreResult<void> {
        // Account 0 has no counter yet, so the given first value is used and the counter then
        // stands at 65,535.
        auto first = sc::allocate_slot(tx, 0, 65'534);
        EXPECT_EQ(first.value(), 65'534u);
        EXPECT_EQ(sc::allocate_slot(tx, 0, 0).value(), 65'535u);  // the stored counter wins over the first value
        // Handing out 65,535 moved the counter to 65,536, one past the last ordinary slot, so
        // nothing is left to allocate.
        EXPECT_EQ(sc::allocate_slot(tx, 0, 0).error(),
                  store::StoreError::contact_cap_reached(store::ContactCap::ContactSlots));
        EXPECT_EQ(sc::allocate_slot(tx, 1, 65'536).error(), store::StoreError::out_of_range("slot start"));
        // The refused call above stored no counter for account 1; otherwise this first value would
        // not win.
        EXPECT_EQ(sc::allocate_slot(tx, 1, 12).value(), 12u);
        // Slot 12 left the counter at 13. A lower bump still succeeds, but changes nothing.
        EXPECT_TRUE(sc::bump_slot_counter(tx, 1, 5));  // never lowers
        EXPECT_EQ(sc::get_next_slot(tx, 1).value(), std::optional<std::uint32_t>(13));
        EXPECT_TRUE(sc::bump_slot_counter(tx, 1, 200));
        EXPECT_EQ(sc::get_next_slot(tx, 1).value(), std::optional<std::uint32_t>(200));
        // A counter may stand at 65,536, meaning used up, but not beyond it. The refusal leaves
        // 200 in place, as the listing at the end shows.
        EXPECT_FALSE(sc::bump_slot_counter(tx, 1, 65'537));
        // Contact rows take private slots up to 131,071.
        EXPECT_TRUE(sc::put_contact(tx, record(1, 0, 65'536)));
        // The highest private slot: 131,071 is 2 × 65,536 - 1, and the next number is refused.
        EXPECT_TRUE(sc::put_contact(tx, record(2, 0, 131'071)));
        EXPECT_EQ(sc::put_contact(tx, record(3, 0, 131'072)).error(), store::StoreError::out_of_range("slot"));
        return {};
    });
    ASSERT_TRUE(r);
    auto lock = db.lock();
    auto tx = store::StoreTx::begin_read(*lock);
    // Read in a new transaction, so these are the committed values. Account 0 still stands at
    // 65,536 although a row with slot 131,071 was stored: putting a contact does not move the
    // counter.
    EXPECT_EQ(sc::list_slot_counters(*tx).value(),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 65'536}, {1, 200}}));
}

TEST_F(ContactStore, RowsRoundTripAndOneDamagedRowHidesNoOther) {
    test::Party p1(1), p2(2);
    auto a = record(1, 0, 3, p1), b = record(2, 0, 4, p2), c = record(3, 0, 5);
    // Only `a` gets these optional fields, so the comparisons below cover rows with and without
    // them.
    a.sas = std::array<std::uint8_t, 4>{1, 2, 3, 4};
    a.verified_at = store::Timestamp{1'700'000'100, 5};
    a.app_contact = "app-1";
    ASSERT_TRUE(in_write(db, [&](store::StoreTx& tx) -> store::StoreResult<void> {
        for (const auto* r : {&a, &b, &c}) {
            auto put = sc::put_contact(tx, *r);
            if (!put) return put;
        }
        // Another contact with a's signing key is refused.
        auto dup = record(4, 0, 6, p1);
        // The refused duplicate does not undo the write: the body still returns success, and the
        // three earlier rows are found below.
        EXPECT_EQ(sc::put_contact(tx, dup).error(), store::StoreError::duplicate(store::RecordKind::Contact));
        return {};
    }));
    {
        // The state is changed over a raw connection, past the store's own checks. The label picks
        // out `b`, which record() named after id 2, and the block closes the connection before the
        // store reads again.
        store::testing::RawDb raw(dir / "wallet.sqlite3");
        ASSERT_EQ(sqlite3_exec(raw.get(), "UPDATE contacts SET state = 'bogus' WHERE label = 'contact 2'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
    }
    auto lock = db.lock();
    auto tx = store::StoreTx::begin_read(*lock);
    auto all = sc::list_contacts(*tx);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ(std::get<sc::ContactRecord>((*all)[0]), a);
    // The damaged row keeps its place in the list and still gives its id, so a caller can tell
    // which contact is affected.
    const auto& damaged = std::get<sc::DamagedContact>((*all)[1]);
    EXPECT_EQ(damaged.id, b.id);
    EXPECT_EQ(damaged.error, store::StoreError::corrupt(store::RecordKind::Contact, "state"));
    EXPECT_EQ(std::get<sc::ContactRecord>((*all)[2]), c);
    // This listing leaves the damaged row out instead of reporting it: 3 rows, 2 readable.
    EXPECT_EQ(sc::list_readable_contacts(*tx)->size(), 2u);
    EXPECT_EQ(sc::get_contact(*tx, b.id).error(), damaged.error);
    EXPECT_EQ(sc::find_contact_by_sig_key(*tx, p1.signing.public_key())->value(), a);
}

// A repeatable secret for each account, the SHA-256 of its big-endian number. The test's own
// derivation and the cache's callback both use it; if they differed, no lookup below would match.
crypto::SecretBytes<32> account_secret(std::uint32_t account) {
    std::uint8_t b[4];
    crypto::put_u32_be(b, account);
    auto h = crypto::sha256(b);
    return crypto::SecretBytes<32>(h);
}

TEST_F(ContactStore, FindRecipientByHintAmongSeveralContacts) {
    test::Party peer(9);
    // Contacts on several slots of two accounts; two records share account 1, slot 2.
    std::vector<sc::ContactRecord> rows = {record(1, 0, 1, test::Party(11)), record(2, 0, 2, test::Party(12)),
                                           record(3, 1, 2, test::Party(13)), record(4, 1, 2, test::Party(14)),
                                           record(5, 1, 7, test::Party(15)), record(6, 1, 8)};
    ASSERT_TRUE(in_write(db, [&](store::StoreTx& tx) -> store::StoreResult<void> {
        for (const auto& r : rows)
            if (auto put = sc::put_contact(tx, r); !put) return put;
        store::TxRecord t;
        // Account and slate id together determine the reply key derived at the end of this test,
        // so both must stay the same in the two places.
        t.account = 0;
        t.slate_id = store::SlateId{0xAA};
        t.created_at = t.updated_at = {1'700'000'000, 0};
        if (auto a = tx.save_account({0, "default", 0}); !a) return a;
        if (auto a = tx.save_account({1, "second", 0}); !a) return a;
        auto id = tx.create_transaction(t);
        if (!id) return std::unexpected(id.error());
        return {};
    }));

    // Derives slot keys without the cache, so the lookup's answer is compared with an independent
    // result.
    auto keys_of = [&](std::uint32_t account, std::uint32_t slot, std::uint8_t salt) {
        auto root = keys::contact_root(account_secret(account), kMainNetwork);
        std::array<std::uint8_t, 16> s;
        s.fill(salt);
        return *keys::slot_keys(root, slot, crypto::SecretBytes<16>(s));
    };
    collect::RecipientCache cache([](std::uint32_t a) { return account_secret(a); }, kMainNetwork);
    crypto::OsRandom rng;
    // Looks up an envelope by the two header fields `enc` and `hint`. Each call takes the lock and
    // a read transaction and releases both on return, while the cache is shared by all three
    // lookups.
    auto find = [&](const Bytes& envelope) {
        auto h = envelope::parse_header(envelope, kMainNetwork);
        EXPECT_TRUE(h);
        auto lock = db.lock();
        auto tx = store::StoreTx::begin_read(*lock);
        return collect::find_recipient(*tx, cache, h->enc, h->hint);
    };
    EnvelopeContents c;
    c.payload = {1};
    // Sealed to this wallet's account 1, slot 2, with that slot's keyed hint.
    auto slot = keys_of(1, 2, 4);
    // `salt` 4 above is the box salt of record(3, ...).
    Key32 hint_key;
    std::copy(slot.hint.data(), slot.hint.data() + 32, hint_key.begin());
    // The signing key belongs to party 9, who is none of the stored contacts, so the match cannot
    // come from the sender.
    auto to_slot = envelope::seal(kMainNetwork, slot.encryption_public(), SealHint::keyed(hint_key), c, &peer.signing,
                                  nullptr, rng);
    auto found = find(*to_slot);
    ASSERT_TRUE(found) << found.error().message();
    auto* group = std::get_if<collect::ContactsRecipient>(&*found);
    ASSERT_NE(group, nullptr);
    // Both rows of account 1, slot 2 come back, in stored order, although their box salts differ
    // (4 and 5). Account 0's slot 2 is not among them.
    ASSERT_EQ(group->contacts.size(), 2u);
    EXPECT_EQ(group->contacts[0].id, rows[2].id);
    EXPECT_EQ(group->contacts[1].id, rows[3].id);
    EXPECT_EQ(group->keys.encryption_public(), slot.encryption_public());
    auto h = envelope::parse_header(*to_slot, kMainNetwork);
    // Opening the envelope shows that the returned secret key fits too, not just the public one
    // compared above.
    EXPECT_TRUE(envelope::open_base(*h, group->keys.encryption));

    // A hint of nobody's.
    auto stranger =
        envelope::seal(kMainNetwork, peer.enc_public, SealHint::keyed(test::key32(1)), c, nullptr, nullptr, rng);
    auto none = find(*stranger);
    ASSERT_TRUE(none);
    // Finding no recipient is a successful lookup with an empty alternative, not an error.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*none));

    // A reply to the transaction's reply key.
    auto root0 = keys::contact_root(account_secret(0), kMainNetwork);
    // Derived from account 0's root and the slate id of the transaction saved above, which is how
    // the lookup can reach the same secret.
    auto reply = keys::reply_key(root0, crypto::SecretBytes<16>(store::SlateId{0xAA}));
    auto to_reply =
        envelope::seal(kMainNetwork, keys::x25519_public_of(*reply), SealHint::reply(), c, nullptr, nullptr, rng);
    auto r = find(*to_reply);
    ASSERT_TRUE(r);
    auto* rr = std::get_if<collect::ReplyRecipient>(&*r);
    ASSERT_NE(rr, nullptr);
    EXPECT_EQ(rr->reply_secret, *reply);
}

}  // namespace
}  // namespace korvo::contact
