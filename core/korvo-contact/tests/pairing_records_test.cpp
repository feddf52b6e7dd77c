// The store steps of pairings on a real database file: the short-code
// decision, completing and in-person writes, the contact and pairing reads,
// and the send-time check of arriving envelopes.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/contact/pairing_reads.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/contact/pairing_store.hpp"
#include "pairing_wallets.hpp"

namespace korvo::contact {
namespace {

namespace sc = store::contacts;
using Tag = PairingError::Tag;
using pairing::SasDecision;
// The time at which the fixture's contacts and pairing rows are created; deadlines and windows
// below are offsets from it.
constexpr std::int64_t kNow = 1'800'000'000;

class PairingRecords : public ::testing::Test {
  protected:
    // Declared above db, which opens a file in it, so the store is closed before the directory
    // object is destroyed.
    store::testing::TempDir dir;
    store::WalletStore db = store::testing::open_store(dir / "wallet.sqlite3");
    // The store belongs to me, them is the usual other side, and stranger supplies a second,
    // different card where a test needs two contacts.
    test::Party me{0x40};
    test::Party them{0x50};
    test::Party stranger{0x60};
    ContactCard own = me.card(kTestNetwork, "Me");
    ContactCard peer = them.card(kTestNetwork, "Them");

    template <typename F>
    auto write(F&& f) {
        return store::testing::write(db, std::forward<F>(f));
    }
    // Holds the store's lock and one read transaction while f runs. Both end on return, so f has
    // to hand back values and nothing that points into the transaction.
    template <typename F>
    auto read(F&& f) {
        auto lock = db.lock();
        auto tx = store::StoreTx::begin_read(*lock);
        return f(*tx);
    }
    // Without a card the record is a placeholder, as during a pairing in progress. The default
    // slot 3 is an ordinary one; tests for private pairings pass a slot beyond the limit.
    sc::ContactRecord contact(std::uint8_t id, store::ContactState state, std::optional<ContactCard> card,
                              std::uint32_t slot = 3) {
        auto r = pairing::new_contact_record(store::ContactId{id}, 0, slot, {}, own, state, kNow);
        if (card) r.card = pairing::card_record(*card);
        return r;
    }
    // The id also goes into the secret and the invite key, so that two rows made here differ in
    // them. The row is a waiting one; a test that wants a completed pairing adds a contact with a
    // card and the "contact.confirmout." setting.
    sc::PairingRecord pairing_row(std::uint8_t id, std::uint8_t contact, std::int64_t expires) {
        sc::PairingRecord p;
        p.id = store::PairingId{id};
        p.role = store::PairingRole::Invitee;
        p.contact_id = store::ContactId{contact};
        p.secrets[0] = crypto::SecretBytes<16>(Id16{id});
        p.invite_key = {id, 2, 3, 4, 5, 6, 7, 8};
        // This is the deadline the tests vary. The expiry inside the encoded invite is a separate
        // value and stays at kNow.
        p.expires_at = {expires, 0};
        p.our_mailbox = "box@relay.example";
        p.peer_mailbox = "peer@relay.example";
        p.state = store::PairingState::PendingReply;
        p.created_at = {kNow, 0};
        InviteFields f;
        f.name = "Them";
        f.relay = "relay.example:8443";
        f.expires_at = kNow;
        f.reply_key = them.enc_public;
        f.commitment = test::key32(0x77);
        // The invite has to be a real encoding, because the list of pending pairings reads the
        // relay's host and port out of it.
        p.invite = invite::encode(kTestNetwork, f).value().bytes;
        return p;
    }
    void put(const sc::ContactRecord& c) {
        ASSERT_TRUE(write([&](store::StoreTx& tx) { return sc::put_contact(tx, c); }));
    }
    void put(const sc::PairingRecord& p) {
        ASSERT_TRUE(write([&](store::StoreTx& tx) { return sc::put_pairing(tx, p); }));
    }
    // The result has two layers: an error when there is nothing to decide on, and otherwise an
    // optional target, set only when a refusal should still be sent to the other side.
    std::expected<std::optional<pairing::RefusalTarget>, PairingError> decide(std::uint8_t id, SasDecision d,
                                                                              std::int64_t now = kNow) {
        return write([&](store::StoreTx& tx) {
            return pairing::record_sas_check(tx, store::ContactId{id}, d, kTestNetwork, now);
        });
    }
    std::expected<pairing::PeerWords, PairingError> peer_says(std::uint8_t id, bool matched, std::int64_t now) {
        return write(
            [&](store::StoreTx& tx) { return pairing::record_peer_words(tx, store::ContactId{id}, matched, now); });
    }
    std::optional<sc::ContactRecord> get(std::uint8_t id) {
        return read([&](store::StoreTx& tx) { return sc::get_contact(tx, store::ContactId{id}).value(); });
    }
};

TEST_F(PairingRecords, MatchSkipAndPendingContacts) {
    put(contact(1, store::ContactState::Paired, peer));
    put(contact(2, store::ContactState::PendingReply, std::nullopt));
    // Contact 2 exists but has no card, contact 9 does not exist. Both get the same answer, and
    // the check below shows that the placeholder was not touched.
    EXPECT_EQ(decide(2, SasDecision::Match).error(), PairingError(Tag::NoSuchContact));
    EXPECT_EQ(decide(9, SasDecision::Skip).error(), PairingError(Tag::NoSuchContact));
    EXPECT_EQ(get(2)->state, store::ContactState::PendingReply);

    ASSERT_TRUE(decide(1, SasDecision::Skip));
    EXPECT_EQ(get(1)->state, store::ContactState::Paired);
    EXPECT_FALSE(get(1)->verified_at);
    ASSERT_TRUE(decide(1, SasDecision::Match, kNow + 5));
    // Saying Match a second time is allowed and moves nothing forward, since the other side's
    // verdict is still missing.
    ASSERT_TRUE(decide(1, SasDecision::Match, kNow + 9));
    EXPECT_EQ(get(1)->state, store::ContactState::Paired) << "the other side has not said so yet";
    EXPECT_TRUE(
        read([](store::StoreTx& tx) { return pairing::waiting_for_peer_words(tx, store::ContactId{1}); }).value());
    ASSERT_EQ(peer_says(1, true, kNow + 12).value(), pairing::PeerWords::Verified);
    EXPECT_EQ(get(1)->state, store::ContactState::Verified);
    // The time is that of the verdict which completed the comparison, kNow + 12, and not that of
    // this side's own Match at kNow + 5 or kNow + 9.
    EXPECT_EQ(get(1)->verified_at, (store::Timestamp{kNow + 12, 0}));
    EXPECT_FALSE(
        read([](store::StoreTx& tx) { return pairing::waiting_for_peer_words(tx, store::ContactId{1}); }).value());
    // A recheck of a verified pairing keeps it verified.
    ASSERT_TRUE(decide(1, SasDecision::Match, kNow + 20));
    EXPECT_EQ(get(1)->state, store::ContactState::Verified);
}

// A pairing is verified only once both sides said the words match, in
// either order; either side's mismatch ends it; the other side's verdict
// alone verifies nothing; a private pairing is verified by this side.
TEST_F(PairingRecords, APairingIsVerifiedOnlyWhenBothSidesSaidTheWordsMatch) {
    // One verdict, either this side's through record_sas_check or the other's through
    // record_peer_words. A case plays its steps in order on one contact.
    enum class Step { Ours, TheirsMatch, TheirsMismatch, OursMismatch };
    struct Case {
        const char* what;
        std::uint32_t slot;
        std::vector<Step> steps;
        std::optional<store::ContactState> end;  // none: the contact is gone
        pairing::PeerWords last_peer;
    };
    using PW = pairing::PeerWords;
    // last_peer is the answer to the last verdict from the other side, not the final state. With
    // theirs first it is Waiting although the contact ends Verified, because this side's own Match
    // finished the comparison. Where the other side says nothing, or the pairing is private,
    // Ignored is expected.
    const std::vector<Case> cases = {
        {"this side first, then theirs",
         3,
         {Step::Ours, Step::TheirsMatch},
         store::ContactState::Verified,
         PW::Verified},
        {"theirs first, then this side",
         3,
         {Step::TheirsMatch, Step::Ours},
         store::ContactState::Verified,
         PW::Waiting},
        {"only this side (an older peer that never tells)", 3, {Step::Ours}, store::ContactState::Paired, PW::Ignored},
        {"only theirs", 3, {Step::TheirsMatch}, store::ContactState::Paired, PW::Waiting},
        {"theirs twice", 3, {Step::TheirsMatch, Step::TheirsMatch}, store::ContactState::Paired, PW::Waiting},
        {"this side matched, theirs did not", 3, {Step::Ours, Step::TheirsMismatch}, std::nullopt, PW::Removed},
        {"theirs did not match before this side answered", 3, {Step::TheirsMismatch}, std::nullopt, PW::Removed},
        {"theirs matched, this side did not", 3, {Step::TheirsMatch, Step::OursMismatch}, std::nullopt, PW::Waiting},
        {"a private pairing", sc::kSlotLimit + 4, {Step::Ours}, store::ContactState::Verified, PW::Ignored},
        {"a private pairing ignores the other side's words",
         sc::kSlotLimit + 4,
         {Step::TheirsMismatch},
         store::ContactState::Paired,
         PW::Ignored},
    };
    for (const auto& k : cases) {
        put(contact(1, store::ContactState::Paired, peer, k.slot));
        // Ignored is also the starting value, so a case without a verdict from the other side
        // expects it without any call having returned it.
        PW last = PW::Ignored;
        for (auto step : k.steps) {
            switch (step) {
                case Step::Ours: ASSERT_TRUE(decide(1, SasDecision::Match)) << k.what; break;
                case Step::OursMismatch: ASSERT_TRUE(decide(1, SasDecision::Mismatch)) << k.what; break;
                case Step::TheirsMatch:
                case Step::TheirsMismatch: {
                    auto r = peer_says(1, step == Step::TheirsMatch, kNow);
                    ASSERT_TRUE(r) << k.what << ": " << r.error();
                    last = *r;
                    break;
                }
            }
        }
        EXPECT_EQ(last, k.last_peer) << k.what;
        auto got = get(1);
        // Presence is compared first, so that the state check below can dereference k.end whenever
        // the contact was found.
        ASSERT_EQ(got.has_value(), k.end.has_value()) << k.what;
        if (got) {
            EXPECT_EQ(got->state, *k.end) << k.what;
        }
        // The "contact.words." setting keeps a verdict until the other one arrives. It must be
        // gone once the contact is verified or removed; a contact that is merely Paired may still
        // have one, so that is not checked.
        read([&](store::StoreTx& tx) {
            if (!got || got->state == store::ContactState::Verified) {
                EXPECT_FALSE(tx.get_setting("contact.words." + crypto::to_hex(store::ContactId{1})).value())
                    << k.what << ": no half-done comparison is left behind";
            }
            // Removing the contact has to take its mailboxes along.
            if (!got) {
                EXPECT_FALSE(sc::get_contact_mailboxes(tx, store::ContactId{1}).value()) << k.what;
            }
            return 0;
        });
        // Every case uses contact 1, so a leftover verdict would count in the next one. After
        // "only this side", for example, the stored Match would turn "only theirs" into a verified
        // pairing.
        ASSERT_TRUE(write([](store::StoreTx& tx) -> std::expected<void, PairingError> {
            if (auto d = sc::delete_contact(tx, store::ContactId{1}); !d)
                return std::unexpected(PairingError(d.error()));
            if (auto d = tx.delete_setting("contact.words." + crypto::to_hex(store::ContactId{1})); !d)
                return std::unexpected(PairingError(d.error()));
            return {};
        }));
    }
    // Words for a contact that is not paired change nothing.
    put(contact(2, store::ContactState::PendingReply, std::nullopt));
    // A mismatch is the harsher verdict, and even that must leave the placeholder in place.
    EXPECT_EQ(peer_says(2, false, kNow).value(), PW::Ignored);
    EXPECT_EQ(peer_says(9, true, kNow).value(), PW::Ignored);
    EXPECT_TRUE(get(2));
}

TEST_F(PairingRecords, AMismatchKeepsWhatTheRefusalNeedsOnlyWhileTheWindowIsOpen) {
    struct Case {
        const char* what;
        bool with_pairing;
        std::int64_t now;
        bool target;
    };
    // The window closes at the deadline itself: with a row that ends at kNow + 3,600, a mismatch
    // at kNow + 10 yields a target and one at exactly kNow + 3,600 does not.
    const std::vector<Case> cases = {
        {"no pairing row (paired in person)", false, kNow, false},
        {"a completed pairing inside its window", true, kNow + 10, true},
        {"a completed pairing after its window", true, kNow + 3'600, false},
    };
    for (const auto& k : cases) {
        // The contact is already verified, so this also shows that a later mismatch still ends the
        // pairing.
        put(contact(1, store::ContactState::Verified, peer));
        if (k.with_pairing) {
            put(pairing_row(7, 1, kNow + 3'600));
            // This setting marks that the confirm went out. Together with the contact's card it
            // makes the row a completed pairing instead of a waiting one.
            ASSERT_TRUE(write([](store::StoreTx& tx) {
                return tx.set_setting("contact.confirmout." + crypto::to_hex(store::PairingId{7}), "1");
            }));
        }
        auto r = decide(1, SasDecision::Mismatch, k.now);
        ASSERT_TRUE(r) << k.what << ": " << r.error();
        EXPECT_EQ(r->has_value(), k.target) << k.what;
        if (*r) {
            // The row and the contact are deleted in the same step, so the target must carry the
            // card and the pairing that the refusal is built from.
            EXPECT_EQ((*r)->peer_card, peer);
            EXPECT_EQ((*r)->pairing.id, store::PairingId{7});
        }
        // The target decides only whether the other side can be told. Contact, row, marker and
        // mailboxes go in all three cases, which is also why the loop needs no clean-up.
        EXPECT_FALSE(get(1)) << k.what;
        read([&](store::StoreTx& tx) {
            EXPECT_FALSE(sc::get_pairing(tx, store::PairingId{7}).value()) << k.what;
            EXPECT_FALSE(tx.get_setting("contact.confirmout." + crypto::to_hex(store::PairingId{7})).value()) << k.what;
            EXPECT_FALSE(sc::get_contact_mailboxes(tx, store::ContactId{1}).value()) << k.what;
            return 0;
        });
    }
}

TEST_F(PairingRecords, FinishingReadsTheContactAgainAndKeepsTheRowMarkedCompleted) {
    put(contact(1, store::ContactState::PendingReply, std::nullopt));
    put(pairing_row(7, 1, kNow + 3'600));
    const Sas code{9, 8, 7, 6};
    // A card of a contact paired before is refused, and nothing is written.
    put(contact(2, store::ContactState::Paired, stranger.card(kTestNetwork, "Stranger")));
    // The stranger's card already belongs to contact 2, so pairing 7 may not bring it in a second
    // time under contact 1.
    auto taken = write([&](store::StoreTx& tx) {
        return pairing::finish_pairing(tx, store::PairingId{7}, stranger.card(kTestNetwork, "Stranger"), code,
                                       "relay.example:8443", kTestNetwork, kNow);
    });
    EXPECT_EQ(taken.error(), PairingError(Tag::AlreadyPaired));
    EXPECT_FALSE(get(1)->card);

    // The failed attempt must leave the pairing usable: the same row now completes with the right
    // card.
    auto done = write([&](store::StoreTx& tx) {
        return pairing::finish_pairing(tx, store::PairingId{7}, peer, code, "relay.example:8443", kTestNetwork, kNow);
    });
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(get(1)->state, store::ContactState::Paired);
    EXPECT_EQ(get(1)->sas, code);
    read([&](store::StoreTx& tx) {
        // The row outlives the completion because a mismatch found while comparing the words still
        // needs it to address the refusal. The marker tells it from a row that is still waiting.
        EXPECT_TRUE(sc::get_pairing(tx, store::PairingId{7}).value());
        EXPECT_EQ(tx.get_setting("contact.confirmout." + crypto::to_hex(store::PairingId{7})).value(), "1");
        auto mb = sc::get_contact_mailboxes(tx, store::ContactId{1}).value();
        EXPECT_EQ(mb->home_relay, "relay.example:8443");
        EXPECT_EQ(mb->peer_mailbox, peer.fields.mailbox);
        return 0;
    });
    // A second confirm finds the contact completed already.
    auto again = write([&](store::StoreTx& tx) {
        return pairing::finish_pairing(tx, store::PairingId{7}, peer, code, "relay.example:8443", kTestNetwork, kNow);
    });
    // The decision rests on the contact as it is now. It has a card, so there is no placeholder
    // left to complete, although the row is still there.
    EXPECT_EQ(again.error(), PairingError(Tag::NoSuchContact));
}

TEST_F(PairingRecords, TheSweepEndsPairingsAnHourPastTheirDeadline) {
    // The sweep acts 3,600 s after this moment: at deadline + 3,599 the pairing stays, at deadline
    // + 3,600 it goes.
    const std::int64_t deadline = kNow + 3'600;
    struct Case {
        const char* what;
        bool card;          // the other side's card arrived
        bool confirm_sent;  // "contact.confirmout." is set
        std::int64_t now;
        std::optional<std::uint8_t> cause;  // reported
        bool contact_stays;
        bool row_stays;
    };
    // Both the card and the marker count. Without a card the pairing expired; with a card but no
    // marker the confirm never left, so the contact goes too; with both, only the spent row is
    // removed and nothing is reported.
    const std::vector<Case> cases = {
        {"waiting, inside the hour after the deadline", false, false, deadline + 3'599, std::nullopt, true, true},
        {"waiting, an hour after the deadline", false, false, deadline + 3'600, pairing::kCauseExpired, false, false},
        {"completed and confirmed", true, true, deadline + 3'600, std::nullopt, true, false},
        {"completed, the confirm never went out", true, false, deadline + 3'600, pairing::kCauseNotConfirmed, false,
         false},
    };
    for (const auto& k : cases) {
        put(contact(1, k.card ? store::ContactState::Paired : store::ContactState::PendingReply,
                    k.card ? std::optional<ContactCard>(peer) : std::nullopt));
        put(pairing_row(7, 1, deadline));
        if (k.confirm_sent) {
            ASSERT_TRUE(write([](store::StoreTx& tx) {
                return tx.set_setting("contact.confirmout." + crypto::to_hex(store::PairingId{7}), "1");
            }));
        }
        auto swept = write([&](store::StoreTx& tx) { return pairing::sweep_pairings(tx, k.now); });
        ASSERT_TRUE(swept) << k.what << ": " << swept.error();
        if (k.cause) {
            ASSERT_EQ(swept->size(), 1u) << k.what;
            EXPECT_EQ((*swept)[0], (pairing::SettledPairing{store::PairingId{7}, store::ContactId{1}, *k.cause}))
                << k.what;
        } else {
            EXPECT_TRUE(swept->empty()) << k.what;
        }
        EXPECT_EQ(get(1).has_value(), k.contact_stays) << k.what;
        read([&](store::StoreTx& tx) {
            EXPECT_EQ(sc::get_pairing(tx, store::PairingId{7}).value().has_value(), k.row_stays) << k.what;
            if (!k.row_stays) {
                // The marker has to go with its row, or it would remain for a pairing that no
                // longer exists.
                EXPECT_FALSE(tx.get_setting("contact.confirmout." + crypto::to_hex(store::PairingId{7})).value())
                    << k.what;
            }
            return 0;
        });
        // Clean slate for the next case.
        ASSERT_TRUE(write([](store::StoreTx& tx) -> store::StoreResult<void> {
            // The cases reuse the same ids, and two of them leave a contact behind, so row, marker
            // and contact are deleted whether or not they are still there.
            if (auto d = sc::delete_pairing(tx, store::PairingId{7}); !d) return std::unexpected(d.error());
            if (auto d = tx.delete_setting("contact.confirmout." + crypto::to_hex(store::PairingId{7})); !d) return d;
            if (auto d = sc::delete_contact(tx, store::ContactId{1}); !d) return std::unexpected(d.error());
            return {};
        }));
    }
}

TEST_F(PairingRecords, ExpiryAtTheDeadlineLeavesAnUnconfirmedContactAndTheSweepTakesShownCardsNobodyScanned) {
    // At the deadline itself a completed pairing whose confirm never went
    // out stays; only the sweep an hour later removes it.
    put(contact(1, store::ContactState::Paired, peer));
    put(pairing_row(7, 1, kNow));
    // Unlike the sweep, this call is given the pairings to look at and works from the deadline
    // itself, without the extra hour.
    auto expired = write([&](store::StoreTx& tx) { return pairing::expire_pairings(tx, {store::PairingId{7}}, kNow); });
    ASSERT_TRUE(expired) << expired.error();
    EXPECT_TRUE(expired->empty());
    EXPECT_TRUE(get(1));
    // A waiting one is abandoned at its deadline, not a second before.
    put(contact(2, store::ContactState::PendingReply, std::nullopt));
    put(pairing_row(8, 2, kNow));
    // One second before the deadline the call succeeds with an empty list and leaves the pairing
    // alone.
    auto early =
        write([&](store::StoreTx& tx) { return pairing::expire_pairings(tx, {store::PairingId{8}}, kNow - 1); });
    ASSERT_TRUE(early);
    EXPECT_TRUE(early->empty());
    auto due = write([&](store::StoreTx& tx) { return pairing::expire_pairings(tx, {store::PairingId{8}}, kNow); });
    ASSERT_TRUE(due);
    ASSERT_EQ(due->size(), 1u);
    EXPECT_EQ((*due)[0].cause, pairing::kCauseExpired);
    EXPECT_FALSE(get(2));

    // A card shown in person that nobody scanned: gone an hour after it was made.
    put(contact(3, store::ContactState::PendingInvite, std::nullopt));
    // Pairing 7 had its deadline at kNow, so at kNow + 3,599 it too is one second short of the
    // sweep.
    auto young = write([&](store::StoreTx& tx) { return pairing::sweep_pairings(tx, kNow + 3'599); });
    ASSERT_TRUE(young);
    EXPECT_TRUE(get(3));
    auto old = write([&](store::StoreTx& tx) { return pairing::sweep_pairings(tx, kNow + 3'600); });
    ASSERT_TRUE(old);
    // Two contacts go in this sweep but one is reported. Contact 3 has no pairing row, so there is
    // no pairing to name for it.
    ASSERT_EQ(old->size(), 1u);  // the unconfirmed contact of pairing 7, now an hour past
    EXPECT_EQ((*old)[0],
              (pairing::SettledPairing{store::PairingId{7}, store::ContactId{1}, pairing::kCauseNotConfirmed}));
    EXPECT_FALSE(get(1));
    EXPECT_FALSE(get(3));
}

TEST_F(PairingRecords, AScanForAContactOfAPairingInProgressIsRefused) {
    // A placeholder without a card is what a scan normally fills. The row below ties it to a
    // pairing by link, and that alone makes the scan refused.
    put(contact(1, store::ContactState::PendingInvite, std::nullopt));
    put(pairing_row(7, 1, kNow + 3'600));
    auto r = write([&](store::StoreTx& tx) {
        return pairing::store_in_person(tx, store::ContactId{1}, peer, kTestNetwork, kNow);
    });
    EXPECT_EQ(r.error(), PairingError(Tag::NoSuchContact));
}

TEST_F(PairingRecords, ContactListsSeparateOrdinaryAndPrivateSlots) {
    // These two slots sit on either side of the limit: 65,535 is the last ordinary one and 65,536
    // the first private one.
    put(contact(1, store::ContactState::Paired, peer, 65'535));
    put(contact(2, store::ContactState::Paired, stranger.card(kTestNetwork, "S"), 65'536));
    put(contact(3, store::ContactState::PendingReply, std::nullopt, 10));
    auto views = read([](store::StoreTx& tx) { return reads::read_contact_views(tx, {kNow, 0}); });
    ASSERT_TRUE(views);
    std::vector<store::ContactId> ids;
    for (const auto& v : *views) ids.push_back(v.summary.id);
    // Contact 3 has an ordinary slot but no card, so it is missing from the list just as the
    // private contact 2 is.
    EXPECT_EQ(ids, (std::vector<store::ContactId>{store::ContactId{1}}));
    auto privates = read([](store::StoreTx& tx) { return reads::read_private_pairings(tx, {kNow, 0}); });
    ASSERT_EQ(privates->size(), 1u);
    EXPECT_EQ((*privates)[0].summary.id, store::ContactId{2});

    // Only pairings whose placeholder has no card yet are pending.
    auto empty = read([](store::StoreTx& tx) { return reads::read_pending_pairings(tx, kTestNetwork); });
    ASSERT_TRUE(empty);
    // Contact 3 waits for a reply, but without a pairing row it does not count as a pending
    // pairing.
    EXPECT_TRUE(empty->empty());
    put(pairing_row(7, 3, kNow + 3'600));
    // Row 8 belongs to contact 1, which already has a card, so it must not show up next to row 7.
    put(pairing_row(8, 1, kNow + 3'600));
    auto pending = read([](store::StoreTx& tx) { return reads::read_pending_pairings(tx, kTestNetwork); });
    ASSERT_TRUE(pending) << pending.error();
    ASSERT_EQ(pending->size(), 1u);
    EXPECT_EQ((*pending)[0].pairing_id, store::PairingId{7});
    EXPECT_EQ((*pending)[0].host, "relay.example");
    // Host and port come from the relay text in the stored invite, "relay.example:8443", split
    // into its two parts.
    EXPECT_EQ((*pending)[0].port, 8443);

    auto unpair = read([](store::StoreTx& tx) { return reads::read_unpair_target(tx, store::ContactId{3}); });
    ASSERT_TRUE(unpair);
    // A contact without a card has nobody to notify, which is a success with an empty result; a
    // contact that does not exist is an error, as the next check shows.
    EXPECT_FALSE(*unpair);
    EXPECT_EQ(read([](store::StoreTx& tx) {
                  return reads::read_contact_view(tx, store::ContactId{9}, {kNow, 0});
              }).error(),
              PairingError(Tag::NoSuchContact));
}

TEST_F(PairingRecords, SendTimesOfArrivingEnvelopes) {
    struct Case {
        std::optional<std::int64_t> sent;
        bool kept;
        bool marks;
    };
    // No contact with this id is stored: the check works from the setting under the key below and
    // does not look the contact up.
    const store::ContactId id{5};
    const std::string key = "contact.stamped." + crypto::to_hex(id);
    auto check = [&](std::optional<std::int64_t> sent) {
        return write([&](store::StoreTx& tx) { return reads::check_envelope_stamp(tx, id, sent, kNow); }).value();
    };
    // The setting records that a stamped envelope from this contact was once accepted. From then
    // on an ordinary envelope without a stamp is dropped.
    auto marked = [&] { return read([&](store::StoreTx& tx) { return tx.get_setting(key).value().has_value(); }); };
    EXPECT_TRUE(check(std::nullopt));  // never stamped before: kept
    // A stamp may lie up to 86,400 s ahead and 2,592,000 s back, one day and thirty days. The
    // order of the cases matters: the refused stamps come first to show that they set no marker,
    // and the accepted one sets it for the rest of the test. With the smallest value, a plain kNow
    // - sent would overflow.
    const std::vector<Case> cases = {
        {kNow + 86'401, false, false},
        {kNow - 2'592'001, false, false},
        {std::numeric_limits<std::int64_t>::min(), false, false},
        {kNow + 86'400, true, true},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(check(k.sent), k.kept) << *k.sent;
        EXPECT_EQ(marked(), k.marks) << *k.sent;
    }
    // Exactly thirty days back is still kept, one second more was dropped above.
    EXPECT_TRUE(check(kNow - 2'592'000));
    EXPECT_FALSE(check(std::nullopt));  // stamped before: an unstamped one is dropped
    // Save a key check or its answer, which earlier versions sent unstamped.
    for (auto type : {MessageType::KeyCheck, MessageType::KeyCheckAnswer})
        EXPECT_TRUE(write([&](store::StoreTx& tx) {
                        // The same call without a type was dropped just before, so what lets this
                        // one through is the message type alone.
                        return reads::check_envelope_stamp(tx, id, std::nullopt, kNow, type);
                    }).value());
}

}  // namespace
}  // namespace korvo::contact
