// The pure checks of a payment and the store readers they lean on: the
// receiver's checks of a slate, node refusals that count as posted, stored
// slate rows of every codec, output keys already in use, and the messages a
// transaction's details show.
#include <gtest/gtest.h>

#include "korvo/transport/fields.hpp"
#include "korvo/transport/slate_json.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "slates_fixture.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using namespace slates_testing;
using store::SlateStage;
using store::TxDirection;
using store::TxStatus;

// Starts from the fixture's complete payment and changes one thing at a time, so a refusal can be
// traced to that change. Receipt checks, node refusals and slate rows are tested on values alone.
// The last two tests seed a store, because picking a key and showing a transaction's messages
// depend on saved rows. Ids made here repeat one byte apart from two fixed places, so a different
// number gives a different slate.
store::SlateId slate_id(std::uint8_t n) {
    store::SlateId id{};
    id.fill(n);
    id[6] = 0x40;
    id[8] = 0x80;
    return id;
}

TEST(ReceiveChecks, EachRefusalHasItsOwnError) {
    // Base fee 100,000: the S1 has 1 input and 1 output, the receiver adds
    // one, so the fee must be at least (4 x 2 + 1 - 1) x 100,000 = 800,000.
    const Payment p(slate_id(1), 900);
    struct Case {
        const char* what;
        std::function<void(tp::Slate&)> edit;
        std::uint64_t tip, limit;
        std::string error;  // empty: accepted
    };
    // Both sides of each limit are covered. A tip of 899 passes and 900 does not, so the cutoff
    // height itself is too late; a slate height of 1000 passes and 1001 does not, so the plausible
    // limit is still allowed; a fee of exactly 800,000 is enough.
    const std::vector<Case> cases = {
        {"a good slate", [](tp::Slate&) {}, 899, 1000, ""},
        {"an answer instead of a payment", [&](tp::Slate& s) { s = p.s2; }, 10, 1000,
         "slate at stage S2 is not a payment to receive"},
        {"an amount of zero", [](tp::Slate& s) { s.amount = 0; }, 10, 1000, "slate pays an amount of zero"},
        {"a random sender message signature", [](tp::Slate& s) { s.sender->message->signature = sig(0x33); }, 10, 1000,
         "sender message signature does not verify"},
        {"a message changed after signing", [](tp::Slate& s) { s.sender->message->text = "for dinner"; }, 10, 1000,
         "sender message signature does not verify"},
        {"the tip at the cutoff", [](tp::Slate&) {}, 900, 1000, "slate expired at height 900, the chain tip is at 900"},
        {"a height above the plausible limit", [](tp::Slate& s) { s.height = 1001; }, 10, 1000,
         "slate height 1001 is above the highest plausible height 1000"},
        {"a height at the plausible limit", [](tp::Slate& s) { s.height = 1000; }, 10, 1000, ""},
        {"a fee one below the minimum", [](tp::Slate& s) { s.fee = 799'999; }, 10, 1000,
         "fee is below the minimum for the transaction"},
        {"a fee at the minimum", [](tp::Slate& s) { s.fee = 800'000; }, 10, 1000, ""},
    };
    for (const auto& c : cases) {
        // A copy, so an edit does not reach the next case.
        auto s = p.s1;
        c.edit(s);
        auto r = payments::check_receipt(s);
        // The first check needs the slate alone; this one also needs the chain tip, the height
        // limit and the base fee. It runs only after the first has passed, or its result would
        // replace the first error.
        if (r) r = payments::check_receipt_at(s, c.tip, c.limit, labels::kBaseFee);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.what << ": " << r.error().chain();
        } else {
            ASSERT_FALSE(r) << c.what;
            // The exact text is compared, since a slate refused for some other reason would
            // otherwise pass the test.
            EXPECT_EQ(r.error().message(), c.error) << c.what;
        }
    }
    // A base fee whose product overflows cannot give a minimum.
    auto r = payments::check_receipt_at(p.s1, 10, 1000, UINT64_MAX / 2);
    // Half of the 64-bit range times the weight of 8 does not fit. It has to be an error: a
    // product that wrapped around could give a tiny minimum and let almost any fee through.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "minimum fee could not be computed");
}

TEST(NodeRefusals, OnlyTheExactDuplicateTextCountsAsPosted) {
    struct Case {
        node::RejectionKind kind;
        std::optional<std::string> text;
        bool duplicate, pool_failure;
    };
    // A duplicate needs the whole text, so one trailing blank is enough to lose it, while a pool
    // failure needs just the beginning up to the colon, in this exact case. Both need the Internal
    // kind. Being strict matters because a refusal taken for a duplicate counts as posted.
    const std::vector<Case> cases = {
        {node::RejectionKind::Internal, "Failed to update pool: Duplicate tx", true, true},
        {node::RejectionKind::Internal, "Failed to update pool: Duplicate tx ", false, true},
        {node::RejectionKind::Internal, "Failed to update pool: Duplicate tx, really", false, true},
        {node::RejectionKind::Internal, "Failed to update pool: Duplicate", false, true},
        {node::RejectionKind::Internal, "failed to update pool: Duplicate tx", false, false},
        {node::RejectionKind::Internal, "Failed to update pool", false, false},
        {node::RejectionKind::Internal, std::nullopt, false, false},
        {node::RejectionKind::Argument, "Failed to update pool: Duplicate tx", false, false},
    };
    for (const auto& c : cases) {
        node::NodeError e;
        e.kind = node::NodeErrorKind::Rejected;
        e.rejection.kind = c.kind;
        e.rejection.message = c.text;
        EXPECT_EQ(is_duplicate_tx(e), c.duplicate) << c.text.value_or("(none)");
        EXPECT_EQ(is_pool_update_failure(e), c.pool_failure) << c.text.value_or("(none)");
    }
    // A timeout says nothing about whether the node has the transaction, so it must not count as a
    // duplicate.
    node::NodeError timeout;
    timeout.kind = node::NodeErrorKind::Timeout;
    EXPECT_FALSE(is_duplicate_tx(timeout));
}

TEST(StoredSlates, RowsAreReadWithTheCodecTheyName) {
    const Payment p(slate_id(2), std::nullopt);
    const auto v3 = payments::stored_row(p.s1, SlateStage::S1, Network::Mainnet);
    auto v2 = v3;
    v2.codec = "legacy-v2";
    // The version-2 encoder gives its body as text, while a row stores bytes.
    v2.bytes = [&] {
        const auto text = std::get<std::string>(tp::slate_v2::encode(p.s1, 6)->body);
        return crypto::Bytes(text.begin(), text.end());
    }();
    // The name alone picks the decoder. Bytes that are good version-2 data must fail here, not be
    // recognised by their content.
    auto v2_named_v3 = v2;
    v2_named_v3.codec = "legacy-v3";
    auto unknown = v3;
    unknown.codec = "legacy-v9";
    struct Case {
        const char* what;
        store::SlateRecord row;
        bool reads;
    };
    for (const auto& c : std::vector<Case>{{"a version-3 row", v3, true},
                                           {"a version-2 row", v2, true},
                                           {"version-2 bytes under the version-3 name", v2_named_v3, false},
                                           {"a codec the wallet does not know", unknown, false}}) {
        auto s = payments::decode_row(c.row);
        EXPECT_EQ(s.has_value(), c.reads) << c.what;
        if (s) {
            // The same three fields are compared for both codecs, so a version-2 row must give
            // back the same id, amount and sender as a version-3 row.
            EXPECT_EQ(s->id, p.s1.id) << c.what;
            EXPECT_EQ(s->amount, p.s1.amount) << c.what;
            EXPECT_EQ(s->sender, p.s1.sender) << c.what;
        }
    }
}

TEST(OutputKeys, IdentifiersAlreadyInUseAreSkipped) {
    testing::WalletFixture f;
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        // The counter starts at 5, a child that the outputs below already use.
        ASSERT_TRUE(s.save_account({0, "default", 5}));
        for (std::uint32_t child : {5u, 6u, 9u}) {
            // Spent outputs hold their keys as well: an identifier is not free again once its
            // output is gone.
            auto o = testing::output(static_cast<std::uint8_t>(child), 1000, store::OutputStatus::Spent);
            o.key_id = labels::output_key_id(0, child);
            ASSERT_TRUE(s.insert_output(o));
        }
    });
    auto keys =
        write_transaction(*f.env->store, [](store::StoreTx& s) -> db_tasks::Result<std::vector<keychain::Identifier>> {
            std::vector<keychain::Identifier> out;
            for (int i = 0; i < 3; ++i) {
                // From 5 the search passes 5 and 6 and gives 7, then 8, then passes 9 and gives
                // 10. No output is saved for these keys, so the advancing counter is what keeps
                // the same key from being given twice.
                auto id = payments::next_output_key(s, 0);
                if (!id) return std::unexpected(id.error());
                out.push_back(*id);
            }
            return out;
        });
    ASSERT_TRUE(keys) << keys.error().message();
    EXPECT_EQ(*keys, (std::vector<keychain::Identifier>{labels::output_key_id(0, 7), labels::output_key_id(0, 8),
                                                        labels::output_key_id(0, 10)}));
    auto account = read_transaction(*f.env->store, [](store::StoreTx& s) { return s.get_account(0); });
    // Two layers: the outer result says that the read worked, the inner optional that the account
    // exists.
    ASSERT_TRUE(account && *account);
    // One past the last key given, read in a later transaction, so the new counter was really
    // stored.
    EXPECT_EQ((*account)->next_child, 11u);
}

TEST(DetailMessages, OnlyVerifiedMessagesAreShownAndThoseCleaned) {
    testing::WalletFixture f;
    Payment p(slate_id(3), 900);
    // The sender's note hides its real ending behind a right-to-left
    // override and zero-width spaces; the receiver's signature is forged.
    p.s2.sender = entry("refund \xe2\x80\xaegpj.exe\xe2\x80\x8b\xe2\x80\x8b");
    p.s2.receiver = entry("send more", true);
    p.s2.receiver->part_sig = sig(3);
    TxId id = 0;
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}));
        store::TxRecord t;
        t.direction = TxDirection::Incoming;
        t.state = TxStatus::Received;
        // The details find the stored slate through this id, which both rows share.
        t.slate_id = p.s2.id;
        t.transport = "file";
        t.amount_credited = 5000;
        // The store picks the id, so it is carried out of the lambda for the read below.
        id = *s.create_transaction(t);
        ASSERT_TRUE(s.put_slate(payments::stored_row(p.s2, SlateStage::S2, Network::Mainnet)));
    });
    auto d = tx_list::read_details(*f.env, id);
    ASSERT_TRUE(d) << d.error().message();
    // The override and both zero-width spaces are gone, and the receiver's message is missing
    // altogether. Verification has to use the text as it was sent, because a changed text no
    // longer fits its signature; cleaning comes after that.
    EXPECT_EQ(d->messages, (std::vector<tx_list::SlateMessage>{{tx_list::SlateRole::Sender, "refund gpj.exe"}}));
    // The slate check returns the same cleaned text, so both ways to the message agree.
    EXPECT_EQ(tp::slate_checks::first_verified_message(p.s2), std::optional<std::string>("refund gpj.exe"));
}

}  // namespace
}  // namespace korvo::wallet
