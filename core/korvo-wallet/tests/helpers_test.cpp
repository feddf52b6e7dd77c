// The small shared routines: reading stored hex a byte pair at a time, the
// default send, the spend filter's order and the watched commitment check.
#include <gtest/gtest.h>

#include "korvo/keychain/mnemonic.hpp"
#include "korvo/wallet/helpers.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

// Calls four helpers directly with fixed input, so a failure points to a single rule. The hex and
// default-send tests need no keys. The two after them build a keychain from the same fixed
// entropy, because they need real commitments to set beside an altered amount or unreadable bytes.
// No store is opened: the filter and the commitment check take plain records and bytes.
TEST(StoredHex, ByteByByteTwoDigitsAtATimeAndNothingElse) {
    using hex::HexError;
    struct Case {
        std::string text;
        std::vector<std::uint8_t> bytes;  // read before the first refusal
        std::optional<HexError> refusal;
        std::size_t left;  // characters left at the refusal
    };
    const std::vector<Case> cases{
        {"0aff", {10, 255}, std::nullopt, 0},
        {"0AfF", {10, 255}, std::nullopt, 0},
        {"0a+f", {10}, HexError::NotHex, 2},  // a sign is no digit in stored data
        {"0g", {}, HexError::NotHex, 2},
        {"-1", {}, HexError::NotHex, 2},
        {" a", {}, HexError::NotHex, 2},
        {"0a1", {10}, HexError::Truncated, 1},
        {"", {}, std::nullopt, 0},
        {"\xC3\xA9", {}, HexError::NotHex, 2},
    };
    for (const auto& c : cases) {
        // next_byte_pair advances this view itself, by two characters on success and by none on a
        // refusal. "0a+f" gives 10, leaves "+f" and stops there with 2 left, so a caller can tell
        // where reading ended.
        std::string_view rest = c.text;
        std::vector<std::uint8_t> got;
        std::optional<HexError> refused;
        while (!rest.empty()) {
            auto b = hex::next_byte_pair(rest);
            if (!b) {
                refused = b.error();
                break;
            }
            got.push_back(*b);
        }
        EXPECT_EQ(got, c.bytes) << c.text;
        EXPECT_EQ(refused, c.refusal) << c.text;
        EXPECT_EQ(rest.size(), c.left) << c.text;
    }
    // A zero byte must still give two digits; "0ab5c" could not be read back in pairs.
    const std::vector<std::uint8_t> id{0x00, 0xAB, 0x5c};
    EXPECT_EQ(hex::encode_lower(id), "00ab5c");
}

TEST(DefaultSend, UsualLimitsAndTheWalletsConfirmations) {
    const auto p = default_send_request(3, 123'000);
    EXPECT_EQ(p.account, 3u);
    EXPECT_EQ(p.amount, 123'000u);
    EXPECT_EQ(p.max_inputs, 500u);
    EXPECT_EQ(p.change_outputs, 1u);
    EXPECT_EQ(p.minimum_confirmations, 6u);
    EXPECT_EQ(p.reserved, 0u);
    // An optional that holds zero or an empty text still counts as set here, so these four must be
    // left unset, not given a neutral value.
    EXPECT_FALSE(p.message || p.lock_offset || p.time_to_live || p.proof_receiver);
    EXPECT_TRUE(p.excluded.empty());
}

TEST(SpendFilter, KeepsWhatDerivesInOrderAndTellsOfEachOutputItCannotDerive) {
    std::array<std::uint8_t, 16> entropy{};
    entropy.fill(0x42);
    auto keys = keychain::Keychain::from_seed(*keychain::mnemonic::entropy_from_bytes(entropy), crypto::Chain::Mainnet);
    ASSERT_TRUE(keys);
    // Takes the commitment from the same amount and key path that the record carries, which is
    // what lets the filter derive it again.
    auto derived = [&](std::uint32_t child, std::uint64_t amount) {
        auto o = testing::output(static_cast<std::uint8_t>(child), amount, store::OutputStatus::Unspent, 10 + child);
        o.key_id = keychain::Identifier::from_path(3, {0, 0, child, 0});
        auto c = keys->commit(amount, o.key_id, keychain::SwitchType::Regular);
        EXPECT_TRUE(c);
        std::copy(c->bytes().begin(), c->bytes().end(), o.commitment.begin());
        return o;
    };
    const auto first = derived(1, 500), excluded = derived(2, 600), last = derived(4, 800);
    // The commitment was made for 700, so deriving it again with 701 gives other bytes.
    auto forged = derived(3, 700);
    forged.amount = 701;
    std::vector<store::LogEvent> events;
    store::set_log_sink([&](const store::LogEvent& e) { events.push_back(e); });
    auto kept = keep_derivable_outputs({last, forged, excluded, first}, {excluded.commitment}, *keys);
    // The sink refers to the local `events`, so it is cleared before an ASSERT can leave the test
    // early.
    store::set_log_sink({});
    // The input order stays: `last` was passed first and comes out first, with no sorting by
    // amount or child.
    EXPECT_EQ(kept, (std::vector<store::WalletOutputRecord>{last, first}));
    // One event for two dropped outputs: the forged one is logged, while the excluded one goes
    // silently.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "output not derived for spending skipped");
    EXPECT_EQ(events[0].level, store::LogLevel::Debug);
}

TEST(WatchedCommitment, ARowThatIsNoCommitmentIsADamagedRecord) {
    std::array<std::uint8_t, 16> entropy{};
    entropy.fill(0x42);
    auto keys = keychain::Keychain::from_seed(*keychain::mnemonic::entropy_from_bytes(entropy), crypto::Chain::Mainnet);
    ASSERT_TRUE(keys);
    auto c = keys->commit(1'000, keychain::Identifier::from_path(3, {0, 0, 1, 0}), keychain::SwitchType::Regular);
    ASSERT_TRUE(c);
    store::CommitmentBytes good{};
    std::copy(c->bytes().begin(), c->bytes().end(), good.begin());
    auto read = tx_watch::next_watched_commitment(good);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bytes(), c->bytes());

    store::CommitmentBytes bad{};
    bad.fill(0xFF);
    auto r = tx_watch::next_watched_commitment(bad);
    ASSERT_FALSE(r);
    // Searches the whole error chain, so the context may sit at any level of it.
    EXPECT_NE(r.error().chain().find("watched commitment"), std::string::npos) << r.error().chain();
}

}  // namespace
}  // namespace korvo::wallet
