// Display texts, sources and kinds of the wallet operation errors.
#include <gtest/gtest.h>

#include "korvo/wallet/db_tasks/peer_support.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet::errors {
namespace {

using store::TxStatus;

// Checks message() and kind() for one error after another. The message leaves out the source
// detail: mnemonic("x") reads "recovery phrase rejected" with no trace of the x, which is left to
// chain().
TEST(WalletErrors, DisplayTextsAndKinds) {
    keychain::AppDataError damaged;
    damaged.kind = keychain::AppDataError::Kind::Damaged;
    // One row of the table: an error, its exact text and its kind. Nothing checks that the table
    // is complete, so a new kind needs its row added by hand.
    struct Case {
        WalletError e;
        const char* text;
        WalletErrorKind kind;
    };
    // Some factories put their arguments in the text and others do not: unknown_transaction(12)
    // names the 12, while unknown_account(4) says just "account rejected". Different store errors
    // share one text and one kind. The confirmation limits are tried with 0 and 31, the nearest
    // values outside 1 to 30.
    const Case cases[] = {
        {WalletError::locked(), "wallet is locked", WalletErrorKind::Locked},
        {WalletError::wallet_exists(), "a wallet already exists in this secret storage", WalletErrorKind::WalletExists},
        {WalletError::no_wallet(), "no wallet exists in this secret storage", WalletErrorKind::NoWallet},
        {WalletError::wrong_password(), "password did not unlock the wallet", WalletErrorKind::WrongPassword},
        {WalletError::already_open(), "wallet is already open", WalletErrorKind::AlreadyOpen},
        {WalletError::network_mismatch("zevadev", Network::Mainnet),
         "wallet database belongs to a zevadev wallet, the configuration says mainnet",
         WalletErrorKind::NetworkMismatch},
        {WalletError::foreign_database(), "wallet database belongs to a wallet with another seed",
         WalletErrorKind::ForeignDatabase},
        {WalletError::mnemonic("x"), "recovery phrase rejected", WalletErrorKind::Mnemonic},
        {WalletError::wallet_seed_file("x"), "wallet.seed file rejected", WalletErrorKind::WalletSeedFile},
        {WalletError::keychain("x"), "key derivation failed", WalletErrorKind::Keychain},
        {WalletError::secret_store("x"), "secret storage failed", WalletErrorKind::SecretStore},
        {WalletError(store::StoreError::missing(store::RecordKind::Slate)), "wallet database operation failed",
         WalletErrorKind::Store},
        {WalletError(store::StoreError::damaged()), "wallet database operation failed", WalletErrorKind::Store},
        {WalletError(store::StoreError::damaged_set_aside()), "wallet database operation failed",
         WalletErrorKind::Store},
        {WalletError::unknown_account(4), "account rejected", WalletErrorKind::Account},
        {WalletError::unknown_transaction(12), "transaction 12 does not exist", WalletErrorKind::UnknownTransaction},
        {WalletError::transition(3, TxStatus::Confirmed, TxStatus::Cancelled), "transaction state change rejected",
         WalletErrorKind::Transition},
        {WalletError::partner_posted(5, 6), "transaction 5 cannot be cancelled while its self-send partner 6 is posted",
         WalletErrorKind::PartnerPosted},
        {WalletError::on_chain(7), "transaction 7 is already on chain", WalletErrorKind::OnChain},
        {WalletError::in_pool(7), "transaction 7 is in the node's pool", WalletErrorKind::InPool},
        {WalletError::not_releasable(8, {}), "transaction 8 cannot be released", WalletErrorKind::NotReleasable},
        {WalletError::changed_during_cancel(9), "transaction 9 changed while it was being cancelled",
         WalletErrorKind::ChangedDuringCancel},
        {WalletError::restore_scan_required(), "a restore scan must complete before new outputs are created",
         WalletErrorKind::RestoreScanRequired},
        {WalletError::node("x"), "node request failed", WalletErrorKind::Node},
        {WalletError::app_data(damaged), "app data file rejected", WalletErrorKind::AppData},
        {WalletError::task({}), "blocking wallet task did not complete", WalletErrorKind::Task},
        {WalletError::minimum_confirmations_out_of_range(0), "minimum confirmations must be between 1 and 30",
         WalletErrorKind::MinimumConfirmationsOutOfRange},
        {WalletError::minimum_confirmations_out_of_range(31), "minimum confirmations must be between 1 and 30",
         WalletErrorKind::MinimumConfirmationsOutOfRange},
        {WalletError::balance(AmountError::Overflow), "balance out of range", WalletErrorKind::Balance},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.message(), c.text);
        // The text is added to the failure output because a bare kind mismatch would not show
        // which row it came from.
        EXPECT_EQ(c.e.kind(), c.kind) << c.text;
    }
}

// chain() starts with the message and appends each deeper source after a colon, so an error
// wrapped twice, such as the closed keyring, gives three parts.
TEST(WalletErrors, ChainsNameTheirSources) {
    EXPECT_EQ(WalletError::transition(3, TxStatus::Confirmed, TxStatus::Cancelled).chain(),
              "transaction state change rejected: transaction cannot move from confirmed to cancelled");
    EXPECT_EQ(WalletError::secret_vault({VaultAccessError::Kind::Backend, "keyring closed"}).chain(),
              "secret storage failed: secret storage backend failed: keyring closed");
    // from_vault turns a wrong password or a missing entry into the wallet's own error, equal to
    // one made directly, instead of wrapping it as a secret storage failure.
    EXPECT_EQ(WalletError::from_vault({VaultAccessError::Kind::WrongPassword, {}}), WalletError::wrong_password());
    EXPECT_EQ(WalletError::from_vault({VaultAccessError::Kind::NotFound, {}}).message(),
              "no wallet exists in this secret storage");
    EXPECT_EQ(WalletError(store::StoreError::database(5, "database is locked")).chain(),
              "wallet database operation failed: database operation failed: database is locked (code 5)");
    EXPECT_EQ(WalletError::balance(AmountError::Underflow).chain(), "balance out of range: arithmetic underflow");
    // An error without a source gives nullopt here, which is distinct from a source with an empty
    // text.
    EXPECT_EQ(WalletError::locked().source_message(), std::nullopt);
    // The height ends up in the chain, but the Sent status does not appear there.
    const ReleaseRefusal early{ReleaseRefusal::Kind::TooEarly, TxStatus::Sent, 6440};
    EXPECT_EQ(WalletError::not_releasable(2, early).chain(),
              "transaction 2 cannot be released: the kernel was not yet looked up at or above height 6440");
}

// Covers three things in turn on one wallet: a committed write, a failed write that is rolled
// back, and the recording of peer support.
TEST(SingleSteps, WriteStepTakesTheTimeOnceAndCommitsWhole) {
    testing::WalletFixture w;
    // Fixing the clock makes the time passed to the step predictable, so the returned value and
    // the stored text can both be compared with the same number.
    w.clock->set(1'900'000'000);
    auto r = db_tasks::write_step(
        *w.env, [](store::StoreOps& s, const store::Timestamp& now) -> std::expected<std::int64_t, WalletError> {
            if (auto x = s.set_setting("stamped", std::to_string(now.secs)); !x) return std::unexpected(x.error());
            return now.secs;
        });
    EXPECT_EQ(r.value_or(0), 1'900'000'000);
    // The step overwrites the setting first and fails afterwards. Reading the old value back below
    // therefore shows that the write was undone, and not merely that it never happened.
    auto failed = db_tasks::write_step(
        *w.env, [](store::StoreOps& s, const store::Timestamp&) -> std::expected<void, WalletError> {
            (void)s.set_setting("stamped", "overwritten");
            return std::unexpected(WalletError::locked());
        });
    EXPECT_FALSE(failed.has_value());
    auto read = db_tasks::read_step(*w.env, [](store::StoreOps& s) { return lift(s.get_setting("stamped")); });
    EXPECT_EQ(read.value(), "1900000000");

    // Support is recorded for the counterparty's key, and for the sender only
    // when it is the counterparty.
    std::uint32_t tx = 0;
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}).has_value());
        tx = *s.create_transaction(store::TxRecord{});
        ASSERT_TRUE(s.set_counterparty(tx, "keyA@relay").has_value());
    });
    // Takes the part before the '@' as the key, so "keyA@relay" gives "keyA"; an address without
    // '@' has no key. The result is a string of its own and does not depend on the view passed in.
    db_tasks::CounterpartyKey key_of = [](std::string_view cp) -> std::optional<std::string> {
        auto at = cp.find('@');
        if (at == std::string_view::npos) return std::nullopt;
        return std::string(cp.substr(0, at));
    };
    // The sender keyB differs from the counterparty's keyA. That is no error, but it must not mark
    // keyA as capable; the same call with keyA does.
    ASSERT_TRUE(db_tasks::record_sender_support(*w.env, tx, "keyB", key_of).has_value());
    EXPECT_FALSE(db_tasks::read_peer_capability(*w.env, "keyA").value());
    ASSERT_TRUE(db_tasks::record_sender_support(*w.env, tx, "keyA", key_of).has_value());
    EXPECT_TRUE(db_tasks::read_peer_capability(*w.env, "keyA").value());
    // Transaction 999 was never created, and the call still succeeds, so callers cannot take
    // success as proof that support was recorded.
    ASSERT_TRUE(db_tasks::record_counterparty_support(*w.env, 999, key_of).has_value());
}

}  // namespace
}  // namespace korvo::wallet::errors
