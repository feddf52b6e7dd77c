// Pairing records on a real database file: private slots, refusal counts,
// deadlines, and taking a pairing reply in one transaction.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/contact/pairing_store.hpp"
#include "store_test_util.hpp"

namespace korvo::contact {
namespace {

namespace sc = store::contacts;

// Each test gets its own database file in a temporary directory. The directory is declared before
// the store because the store opens a path inside it.
class PairingStore : public ::testing::Test {
  protected:
    store::testing::TempDir dir;
    store::WalletStore db = store::testing::open_store(dir / "wallet.sqlite3");
    crypto::OsRandom rng;

    // Runs the callable with an open write transaction and returns its result, so a test can check
    // both what a function answered and what it left in the database.
    template <typename F>
    auto write(F&& f) {
        return store::testing::write(db, std::forward<F>(f));
    }
    // Opens its own read transaction under the store's lock, so tests call it between writes. An
    // absent key gives nullopt; a failed read makes value() throw.
    std::optional<std::string> setting(std::string_view key) {
        auto lock = db.lock();
        auto tx = store::StoreTx::begin_read(*lock);
        return tx->get_setting(key).value();
    }
};

// The setting holds the next slot to hand out, not the last one used: after slot 65,536 is given,
// it reads 65537.
TEST_F(PairingStore, PrivateSlotsRunFrom65536To131071) {
    auto first = write([&](store::StoreTx& tx) { return pairing::allocate_slot(tx, rng, 0, true); });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->slot, 65'536u);
    EXPECT_TRUE(first->private_keys);
    EXPECT_EQ(setting(store::settings_keys::kContactPrivateSlot), "65537");
    // Moves the counter straight to the end of the range instead of allocating some 65,000 slots.
    ASSERT_TRUE(
        write([](store::StoreTx& tx) { return tx.set_setting(store::settings_keys::kContactPrivateSlot, "131071"); }));
    // 131,071 is itself still a valid slot. Handing it out takes the counter past the range, so
    // the next call must fail rather than run on or start over.
    auto last = write([&](store::StoreTx& tx) { return pairing::allocate_slot(tx, rng, 0, true); });
    ASSERT_TRUE(last);
    EXPECT_EQ(last->slot, 131'071u);
    auto none = write([&](store::StoreTx& tx) { return pairing::allocate_slot(tx, rng, 0, true); });
    EXPECT_EQ(none.error(), PairingError(PairingError::Tag::NoPrivateSlot));
    EXPECT_EQ(none.error().message(), "no private pairing slot is left");
    // Ordinary slots start below 32,768 and count on.
    auto a = write([&](store::StoreTx& tx) { return pairing::allocate_slot(tx, rng, 0, false); });
    auto b = write([&](store::StoreTx& tx) { return pairing::allocate_slot(tx, rng, 0, false); });
    // Ordinary slots can still be had after the private ones have run out, so the two kinds are
    // counted apart. The second slot follows from the stored counter: if the first is 500, the
    // second is 501.
    ASSERT_TRUE(a && b);
    EXPECT_LT(a->slot, 32'768u);
    EXPECT_EQ(b->slot, a->slot + 1);
    EXPECT_FALSE(a->private_keys);
}

// The result says whether one more refusal is allowed. Calls one to three count up and give true;
// the fourth gives false and leaves the stored count at 3.
TEST_F(PairingStore, RefusalsStopAtThree) {
    const store::PairingId id{7};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(write([&](store::StoreTx& tx) { return pairing::count_refusal(tx, id); }), true);
    EXPECT_EQ(write([&](store::StoreTx& tx) { return pairing::count_refusal(tx, id); }), false);
    EXPECT_EQ(setting("contact.refusals." + crypto::to_hex(id)), "3");
}

TEST(PairingDeadlines, ReplyAndPendingWindows) {
    const std::int64_t now = 1'800'000'000;
    // The invite is still open for 7,200 seconds here, and the deadline falls 4,800 seconds after
    // its expiry, at now + 12,000.
    EXPECT_EQ(pairing::reply_deadline(now, now + 7'200), now + 7'200 + 4'800);
    // This invite expired long ago, and 1,000 + 4,800 would lie far in the past, so the deadline
    // is an hour from now instead.
    EXPECT_EQ(pairing::reply_deadline(now, 1'000), now + 3'600);
    // Adding an hour to a time 10 below the maximum would overflow, which is signed overflow and
    // undefined in C++. The function reports no deadline instead.
    EXPECT_EQ(pairing::reply_deadline(std::numeric_limits<std::int64_t>::max() - 10, 0), std::nullopt);
    sc::PairingRecord p;
    p.expires_at = {5'000, 0};
    p.state = store::PairingState::PendingInvite;
    // An unanswered invite is kept 600 seconds past its expiry, 5,000 + 600. A pending reply,
    // checked next, ends at the stored time itself.
    EXPECT_EQ(pairing::pairing_deadline(p), 5'600);
    p.state = store::PairingState::PendingReply;
    EXPECT_EQ(pairing::pairing_deadline(p), 5'000);
}

// Puts the wallet in the inviter's place just before a reply is taken: a contact and its pairing
// are stored, both pending. Tests then call take() with different cards and times.
class TakingAReply : public PairingStore {
  protected:
    test::Party me{0x40};
    test::Party them{0x50};
    // Built from me, so it has to be declared after it.
    ContactCard own = me.card(kMainNetwork, "Me");
    store::PairingId pid{0x11};
    store::ContactId cid{0x22};

    // The two records belong together through the contact id and are written in one call, with the
    // contact first. If that write fails, the callable returns its error and the pairing is not
    // attempted.
    void SetUp() override {
        sc::ContactRecord c;
        c.id = cid;
        c.state = store::ContactState::PendingInvite;
        c.created_at = c.updated_at = {1'800'000'000, 0};
        c.slot = 3;
        c.own_card = own.bytes;
        sc::PairingRecord p;
        p.id = pid;
        p.role = store::PairingRole::Inviter;
        p.contact_id = cid;
        p.secrets[0] = crypto::SecretBytes<16>(Id16{0x33});
        p.invite_key = {1, 2, 3, 4, 5, 6, 7, 8};
        p.expires_at = {1'800'003'600, 0};
        p.our_mailbox = "box@relay.example";
        p.created_at = c.created_at;
        p.invite = {1};
        ASSERT_TRUE(write([&](store::StoreTx& tx) -> store::StoreResult<void> {
            if (auto r = sc::put_contact(tx, c); !r) return r;
            return sc::put_pairing(tx, p);
        }));
    }
    // Everything but the other side's card is fixed, so tests differ only in that card and in the
    // time passed to take(). The signing key is passed as a pointer into the fixture and must
    // outlive the call.
    pairing::SasInput input(const ContactCard& other) {
        pairing::SasInput in;
        in.pairing_id = pid;
        in.contact_id = cid;
        in.other_card = other;
        in.signing = &me.signing;
        in.sas = Sas{1, 2, 3, 4};
        // The SAS window is measured from this time, not from the time the records were created.
        in.given_time = 1'800'000'100;
        in.home_relay = "relay.example:443";
        return in;
    }
    std::expected<pairing::SasOutcome, PairingError> take(const ContactCard& other, std::int64_t now) {
        return write([&](store::StoreTx& tx) { return pairing::store_sas(tx, input(other), kMainNetwork, now, rng); });
    }
};

TEST_F(TakingAReply, PairsStoresTheCodeAndTheConfirm) {
    auto r = take(them.card(), 1'800'000'200);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->kind, pairing::SasOutcome::Kind::Paired);
    auto lock = db.lock();
    auto tx = store::StoreTx::begin_read(*lock);
    auto c = sc::get_contact(*tx, cid)->value();
    EXPECT_EQ(c.state, store::ContactState::Paired);
    EXPECT_EQ(c.sas, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(c.card->sig_key, them.signing.public_key());
    EXPECT_TRUE(sc::get_contact_mailboxes(*tx, cid)->has_value());
    // The stored confirm is the hex form of the bytes returned, filed under the pairing id. A
    // repeated reply is answered from it.
    EXPECT_EQ(tx->get_setting("contact.confirm." + crypto::to_hex(pid)).value(), crypto::to_hex(r->confirm));
    // The confirm opens for the other side, signed by this wallet's card key.
    auto h = envelope::parse_header(r->confirm, kMainNetwork);
    ASSERT_TRUE(h);
    EXPECT_TRUE(envelope::open_confirm(*h, them.enc_secret, nullptr));
}

// The trigger blocks one insert, the confirm setting, and lets the other writes through. The
// checks afterwards therefore show that those writes are undone with it, not merely that they were
// never reached.
TEST_F(TakingAReply, AFailureOnTheWayLeavesNoMarkerAndNoPairedContact) {
    {
        // A second connection to the same file, kept in its own block so that it is gone before
        // the wallet writes.
        store::testing::RawDb raw(dir / "wallet.sqlite3");
        ASSERT_EQ(sqlite3_exec(raw.get(),
                               "CREATE TRIGGER no_confirm BEFORE INSERT ON settings "
                               "WHEN NEW.key LIKE 'contact.confirm.%' BEGIN SELECT RAISE(ABORT, 'full disk'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    auto failed = take(them.card(), 1'800'000'200);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().tag, PairingError::Tag::Store);
    {
        // The block ends the read transaction and releases the lock before the trigger is dropped
        // and take() uses the store again.
        auto lock = db.lock();
        auto tx = store::StoreTx::begin_read(*lock);
        EXPECT_EQ(tx->get_setting("contact.confirm." + crypto::to_hex(pid)).value(), std::nullopt);
        auto c = sc::get_contact(*tx, cid)->value();
        EXPECT_EQ(c.state, store::ContactState::PendingInvite);
        EXPECT_FALSE(c.card);
        EXPECT_FALSE(sc::get_contact_mailboxes(*tx, cid)->has_value());
        EXPECT_EQ(sc::get_pairing(*tx, pid)->value().state, store::PairingState::PendingInvite);
    }
    {
        store::testing::RawDb raw(dir / "wallet.sqlite3");
        ASSERT_EQ(sqlite3_exec(raw.get(), "DROP TRIGGER no_confirm", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // The same reply now succeeds, so the failed attempt left nothing behind that would block a
    // retry.
    auto again = take(them.card(), 1'800'000'200);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->kind, pairing::SasOutcome::Kind::Paired);
    // Taking the same reply again hands back the stored confirm.
    auto repeat = take(them.card(), 1'800'000'300);
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->kind, pairing::SasOutcome::Kind::TakenBefore);
    EXPECT_EQ(repeat->confirm, again->confirm);
}

TEST_F(TakingAReply, OwnCardReflectedOrTooLateIsARefusal) {
    // The wallet's own card sent back to it must not become a contact. This is the first refusal
    // of three, so a retry is still allowed.
    auto reflected = take(own, 1'800'000'200);
    ASSERT_TRUE(reflected);
    EXPECT_EQ(reflected->kind, pairing::SasOutcome::Kind::AlreadyPaired);
    EXPECT_TRUE(reflected->retry_allowed);
    // The time is exactly the given time plus the window, and that already counts as too late.
    auto late = take(them.card(), 1'800'000'100 + pairing::kSasWindow);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->kind, pairing::SasOutcome::Kind::WindowPassed);
    // Both kinds of refusal add to the same count for this pairing.
    EXPECT_EQ(setting("contact.refusals." + crypto::to_hex(pid)), "2");
}

}  // namespace
}  // namespace korvo::contact
