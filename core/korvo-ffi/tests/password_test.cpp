/*
 * Runs a wallet password change against an in-memory store and checks what an unlock makes of each
 * state the change can leave behind. A change writes the resealed vault as a pending item, reads
 * it back, overwrites the current vault and deletes the pending item. The next open settles any
 * pending item left over, by trying the typed password on both vaults. The cases break the store
 * at chosen calls, then reopen the wallet and compare the items, the errors and the log lines.
 * They share one fixture whose open vault, key slot and store stay linked for the whole case.
 */
#include "korvo/ffi/password.hpp"

#include <gtest/gtest.h>

#include "korvo/ffi/pin.hpp"
#include "wallet_fixture.hpp"

namespace korvo::ffi {
namespace {

using namespace testing;
using keychain::SharedSlot;
using keychain::UnlockedVault;

// The same fill byte is handed to the fixture's wallet, so comparing a vault's seed with this
// value shows that the seed came through a change intact.
const crypto::Bytes kSeedBytes(16, 0x5a);

// A stored wallet that is already open under the password "old". It holds two secrets, the seed
// and "contact/key", which is the count the cases expect after reopening.
struct Wallet {
    MemoryStore mem;
    AppSecretStore port = mem.port();
    // Shared with the open vault, so a case can look at the slot's state and persist from it after
    // the vault has changed.
    std::shared_ptr<SharedSlot> slot = std::make_shared<SharedSlot>();
    std::optional<UnlockedVault> vault;

    Wallet() {
        store_wallet(mem, "old", 0x5a, {"contact/key"});
        auto v = session::open_vault(port, slot, crypto::Secret("old"));
        EXPECT_TRUE(v.has_value()) << v.error();
        vault.emplace(std::move(*v));
        // Creating and opening the wallet touch the store too. Clearing the record here lets a
        // case compare the calls of the change alone, or assert that there were none.
        mem.calls.clear();
    }
    // Opens from the store with a slot of its own, so the result depends on the stored items and
    // the slot of the vault that is already open stays untouched.
    std::expected<UnlockedVault, bridge::WalletError> reopen(std::string_view password) {
        return session::open_vault(port, std::make_shared<SharedSlot>(), crypto::Secret(password));
    }
    std::string vault_text() { return mem.items["korvo.vault"]; }
};

// The acceptance table: the store stops working after `calls` calls of the
// change (a crash), then the wallet is opened again with the old and the new
// password in the row's order.
TEST(PasswordChange, InterruptedAfterEachStepFollowsTheTable) {
    struct Row {
        int calls;       // store calls that land before the crash
        bool new_first;  // the order of the two reopen attempts
        bool changed;    // what the change reported
        bool first_opens, second_opens;
    };
    // Calls of a change: set next, get next, set vault, delete next.
    const Row rows[] = {
        {0, false, false, true, false}, {0, true, false, false, true},  // "korvo.vault-next" not written
        {1, false, false, true, false}, {1, true, false, true, false},  // next written, unchecked
        {2, false, false, true, false}, {2, true, false, true, false},  // next checked, vault not written
        {3, false, true, false, true},  {3, true, true, true, false},   // vault written, next left
        {4, false, true, false, true},  {4, true, true, true, false},   // complete
    };
    // The first password that opens decides the change for good. With one call landed the pending
    // vault is new and the current one old: typing "old" first drops the pending vault and "new"
    // is then refused, while typing "new" first finishes the change and "old" is then refused.
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "crash after " << row.calls << (row.new_first ? ", new first" : ", old first"));
        Wallet w;
        // Set after the fixture is built, so the count covers the calls of the change and not
        // those that created the wallet.
        w.mem.crash_after = row.calls;
        auto changed = password::change_wallet_password(w.port, *w.vault, crypto::Secret("new"), weak_params());
        // With three calls landed only the delete is lost, and the change still reports success
        // because the vault is written. With two landed the vault write is lost, so it reports
        // failure although a usable pending vault remains.
        EXPECT_EQ(changed.has_value(), row.changed);
        if (row.calls == 4) {
            EXPECT_EQ(w.mem.calls, (std::vector<std::string>{"set korvo.vault-next", "get korvo.vault-next",
                                                             "set korvo.vault", "delete korvo.vault-next"}));
        }
        // The store works again from here, as after a restart. Otherwise the reopen attempts would
        // fail for the store and not for the password.
        w.mem.crash_after.reset();

        const std::string first = row.new_first ? "new" : "old";
        const std::string second = row.new_first ? "old" : "new";
        auto a = w.reopen(first);
        EXPECT_EQ(a.has_value(), row.first_opens) << (a ? "" : a.error().message);
        if (a) {
            // Holds for either password: the old one drops the pending vault and the new one moves
            // it into place.
            EXPECT_FALSE(w.mem.has("korvo.vault-next")) << "no pending vault after an open";
        }
        auto b = w.reopen(second);
        EXPECT_EQ(b.has_value(), row.second_opens) << (b ? "" : b.error().message);
        if (b) {
            EXPECT_FALSE(w.mem.has("korvo.vault-next"));
        }
        // Looks at both attempts through pointers, so neither result is copied. A refused attempt
        // must say wrong password, not report a store or damage error, whatever the crash left.
        for (auto* opened : {&a, &b}) {
            if (!*opened) {
                EXPECT_EQ(opened->error().kind, bridge::WalletErrorKind::wrongPassword);
                continue;
            }
            EXPECT_EQ((*opened)->size(), 2u) << "the seed and every other secret";
            EXPECT_TRUE((*opened)->get("contact/key").has_value());
        }
        // Nothing is half-written: the current item is a whole vault that one
        // of the passwords opens, holding the seed.
        const bool old_seed = seed_in(w.vault_text(), "old") == kSeedBytes;
        const bool new_seed = seed_in(w.vault_text(), "new") == kSeedBytes;
        // Exactly one password may open the current vault. Both true or both false would fail
        // here, the latter meaning that the seed is lost.
        EXPECT_TRUE(old_seed != new_seed);
    }
}

// A store can report success and still keep nothing, so the change must compare what it reads back
// before it touches the current vault. The old vault is therefore still there to open.
TEST(PasswordChange, StoreThatKeepsNothingFailsAndTheOldPasswordStillOpens) {
    Wallet w;
    w.mem.keep_nothing = true;
    auto r = password::change_wallet_password(w.port, *w.vault, crypto::Secret("new"), weak_params());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::secretStore);
    EXPECT_EQ(r.error().message, "the app's store did not keep the new vault");
    w.mem.keep_nothing = false;
    EXPECT_TRUE(w.reopen("old").has_value());
    EXPECT_FALSE(w.reopen("new").has_value());
}

TEST(PasswordChange, ResealedVaultMissingASecretIsRefusedBeforeTheVaultIsWritten) {
    Wallet w;
    const std::string before = w.vault_text();
    // A resealed copy that lost "contact/key".
    auto resealed =
        vault_port::create_private_vault(keychain::vault::password_bytes("new"), weak_params(), test_seed());
    ASSERT_TRUE(resealed.has_value());
    // Calls the lower step directly with a prepared vault, since a change that reseals the open
    // vault itself would carry every secret over.
    auto r = password::change_password(w.port, *resealed, crypto::Secret("new"), *w.vault);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "the new vault does not hold the wallet's secrets");
    // The unchanged text alone would not exclude a write followed by a repair. The zero count
    // shows that the current item was never written.
    EXPECT_EQ(w.mem.count("set korvo.vault"), 0);
    EXPECT_EQ(w.vault_text(), before);
    EXPECT_FALSE(w.mem.has("korvo.vault-next"));
}

TEST(PasswordChange, FailingDeleteOfThePendingItemIsLoggedAndStillSucceeds) {
    LogCapture log;
    Wallet w;
    // Only the last step fails. By then the new vault is in place, so the change counts as done
    // and the leftover is a matter for the next open.
    w.mem.fail_delete.insert("korvo.vault-next");
    ASSERT_TRUE(password::change_wallet_password(w.port, *w.vault, crypto::Secret("new"), weak_params()).has_value());
    EXPECT_TRUE(log.contains("pending vault not deleted error=\"app secret store failed\""));
    EXPECT_TRUE(w.mem.has("korvo.vault-next"));
    w.mem.fail_delete.clear();
    // Current and pending now both open with "new", which settles as finished and removes the
    // leftover now that deletes work again.
    EXPECT_TRUE(w.reopen("new").has_value());
    EXPECT_TRUE(log.contains("unfinished password change finished"));
    EXPECT_FALSE(w.mem.has("korvo.vault-next"));
}

TEST(PasswordChange, VaultWriteReportedAsFailedIsCheckedByReadingBack) {
    {
        Wallet w;
        // A reported failure is no proof that nothing was written. The change reads the item back,
        // finds the new vault and returns success.
        w.mem.lie_set.insert("korvo.vault");  // kept although reported failed
        EXPECT_TRUE(
            password::change_wallet_password(w.port, *w.vault, crypto::Secret("new"), weak_params()).has_value());
        EXPECT_TRUE(w.reopen("new").has_value());
    }
    {
        Wallet w;
        w.mem.fail_set.insert("korvo.vault");  // really not kept
        auto r = password::change_wallet_password(w.port, *w.vault, crypto::Secret("new"), weak_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, "app secret store failed");
        // Here the read-back finds the old vault, so the outcome is known: the change failed. The
        // pending vault is removed, or a later unlock with "new" would complete a change that was
        // reported as failed.
        EXPECT_FALSE(w.mem.has("korvo.vault-next"));
        EXPECT_TRUE(w.reopen("old").has_value());
    }
}

TEST(PasswordChange, ParametersThatCouldNeverOpenAreRefusedBeforeAnyWrite) {
    Wallet w;
    auto r =
        password::change_wallet_password(w.port, *w.vault, crypto::Secret("new"), keychain::KdfParams{8, 5, 1, true});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "secret storage failed: vault key derivation parameters are invalid");
    // Relies on the fixture having cleared the record. Being empty, it shows that not even a read
    // happened before the parameters were refused.
    EXPECT_TRUE(w.mem.calls.empty());
}

// After a change the open wallet seals later changes for the new password.
TEST(PasswordChange, TheOpenVaultTakesTheNewKey) {
    Wallet w;
    ASSERT_TRUE(password::change_wallet_password(w.port, *w.vault, crypto::Secret("new"), weak_params()).has_value());
    EXPECT_FALSE(w.slot->dirty()) << "the store already holds the new blob";
    ASSERT_TRUE(w.vault->put("later", crypto::Bytes{7}).has_value());
    // Persists through the slot the open vault shares. If that vault still sealed with the old
    // key, this write would bring the old password back and the reopen with "new" below would
    // fail.
    ASSERT_TRUE(vault_port::persist_vault(w.port, *w.slot).has_value());
    auto reopened = w.reopen("new");
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    EXPECT_TRUE(reopened->get("later").has_value());
    EXPECT_FALSE(w.reopen("old").has_value());
}

// The store reports the write of the vault failed and then cannot even be
// read: whether the new vault landed is unknown. The pending vault stays for
// the next unlock, which opens the seed with whichever password took.
TEST(PasswordChange, UnknownOutcomeKeepsThePendingVaultForTheNextUnlock) {
    for (const char* next_password : {"old", "new"}) {
        SCOPED_TRACE(next_password);
        Wallet w;
        w.mem.lie_set.insert("korvo.vault");
        // Reads of the vault start to fail only when it is being written. The earlier read-back is
        // of the pending item, so the change still reaches the write whose result it then cannot
        // check.
        w.mem.on_set = [&](const std::string& name) {
            if (name == "korvo.vault") w.mem.fail_get.insert("korvo.vault");
        };
        auto r = password::change_wallet_password(w.port, *w.vault, crypto::Secret("new"), weak_params());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::secretStore);
        EXPECT_EQ(r.error().message, password::kOutcomeUnknown);
        EXPECT_TRUE(w.mem.has("korvo.vault-next"));
        // All three faults must be lifted before the reopen, which needs to read both items and
        // may write the current one.
        w.mem.on_set = nullptr;
        w.mem.fail_get.clear();
        w.mem.lie_set.clear();
        auto opened = w.reopen(next_password);
        // The lying store kept the new vault: the new password opens it, the
        // old one finds neither item opening and is refused.
        if (std::string_view(next_password) == "new") {
            ASSERT_TRUE(opened.has_value()) << opened.error();
            EXPECT_TRUE(opened->get("contact/key").has_value());
            EXPECT_FALSE(w.mem.has("korvo.vault-next"));
        } else {
            EXPECT_EQ(opened.error().kind, bridge::WalletErrorKind::wrongPassword);
            EXPECT_TRUE(w.mem.has("korvo.vault-next")) << "kept for the password that opens";
        }
    }
}

// Builds the stored text of a vault holding the test seed and one entry per name. Password and
// names are the parameters that vary, so a settling row can differ from another in just the one it
// is about.
std::string sealed_text(std::string_view password, std::vector<std::string> names) {
    auto v = vault_port::create_private_vault(keychain::vault::password_bytes(password), weak_params(), test_seed());
    for (const auto& n : names) EXPECT_TRUE(v->put(n, crypto::Bytes{1}).has_value());
    return misc::encode_stored_vault(*v->sealed_blob());
}

TEST(UnfinishedPasswordChange, SettlingRules) {
    LogCapture log;
    struct Row {
        const char* what;
        std::optional<std::string> current, next;
        const char* typed;
        session::Settled settled;
        bool current_is_next;  // afterwards "korvo.vault" holds the pending text
        bool next_left;
    };
    const std::string old_full = sealed_text("old", {"contact/key"});
    const std::string new_full = sealed_text("new", {"contact/key"});
    const std::string same_pw_short = sealed_text("old", {});
    const std::string same_pw_more = sealed_text("old", {"contact/key", "extra"});
    // When the typed password opens both vaults, their contents decide. A pending vault without
    // "contact/key" is dropped, since taking it would lose a secret, while one that holds
    // "contact/key" and "extra" replaces the current vault.
    const Row rows[] = {
        {"no pending vault", old_full, std::nullopt, "old", session::Settled::Nothing, false, false},
        {"new password finishes", old_full, new_full, "new", session::Settled::Finished, true, false},
        {"old password drops", old_full, new_full, "old", session::Settled::Dropped, false, false},
        {"neither opens: both kept", old_full, new_full, "typo", session::Settled::Kept, false, true},
        {"pending lacks a secret the current holds", old_full, same_pw_short, "old", session::Settled::Dropped, false,
         false},
        {"pending holds more", old_full, same_pw_more, "old", session::Settled::Finished, true, false},
        {"both already new", new_full, new_full, "new", session::Settled::Finished, true, false},
        {"damaged pending is dropped", old_full, std::string("@@@@"), "typo", session::Settled::Dropped, false, false},
        {"no current vault", std::nullopt, new_full, "new", session::Settled::Finished, true, false},
    };
    for (const auto& row : rows) {
        MemoryStore mem;
        if (row.current) mem.items["korvo.vault"] = *row.current;
        if (row.next) mem.items["korvo.vault-next"] = *row.next;
        auto s = session::finish_password_change(mem.port(), crypto::Secret(row.typed));
        // Keeping both items after a mistyped password is a regular outcome and not an error, so a
        // value is expected in every row.
        ASSERT_TRUE(s.has_value()) << row.what;
        EXPECT_EQ(s.value(), row.settled) << row.what;
        if (row.current_is_next) {
            EXPECT_EQ(mem.items["korvo.vault"], *row.next) << row.what;
        } else if (row.current) {
            EXPECT_EQ(mem.items["korvo.vault"], *row.current) << row.what;
        }
        EXPECT_EQ(mem.has("korvo.vault-next"), row.next_left) << row.what;
    }
    EXPECT_TRUE(log.contains("unfinished password change finished"));
    EXPECT_TRUE(log.contains("unfinished password change dropped"));
}

TEST(UnfinishedPasswordChange, DamagedCurrentVaultIsKeptAsideNotOverwritten) {
    MemoryStore mem;
    mem.items["korvo.vault"] = "damaged!";
    mem.items["korvo.vault-next"] = sealed_text("new", {});
    // The current text cannot be read as a vault but the pending one opens, so the open succeeds
    // with it. The unreadable text is moved under its own name first, because it may be the only
    // copy of something.
    auto v = session::open_vault(mem.port(), std::make_shared<SharedSlot>(), crypto::Secret("new"));
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(mem.items["korvo.vault-damaged"], "damaged!");
    EXPECT_FALSE(mem.has("korvo.vault-next"));
}

}  // namespace
}  // namespace korvo::ffi
