/*
 * Drives the wallet's vault through the app's secret store: callback replies become values or
 * errors, the stored text is loaded into a SharedSlot, a vault is opened over that slot, and
 * changes are persisted back as text. The slot is the shared state: a put changes it and marks it
 * dirty, and persist_vault writes to the store only while it is dirty. The expected order is
 * therefore load, open, put, persist. The last tests pin which wallet error each vault failure
 * becomes.
 */
#include "korvo/ffi/vault_port.hpp"

#include <gtest/gtest.h>

#include "korvo/ffi/password.hpp"
#include "wallet_fixture.hpp"

namespace korvo::ffi {
namespace {

using namespace testing;
using keychain::SharedSlot;
using keychain::vault::password_bytes;

TEST(SecretStorePort, RepliesBecomeValuesOrTheStoreError) {
    MemoryStore mem;
    auto port = mem.port();
    EXPECT_EQ(secret_store::read(port, "x").value(), std::nullopt) << "ok and no value is absent";
    ASSERT_TRUE(secret_store::write(port, "x", "1").has_value());
    EXPECT_EQ(secret_store::read(port, "x").value(), std::optional<std::string>("1"));

    // A cleared flag is a failure whatever value comes with it.
    AppSecretStore failing(
        [](std::string) {
            // The reply carries a value next to the cleared flag on purpose: read has to report
            // the failure and not hand that value out.
            return SecretReply{false, std::string("value")};
        },
        [](std::string, std::string) {
            return SecretReply{false, std::nullopt};
        },
        [](std::string) {
            return SecretReply{false, std::nullopt};
        });
    // The three errors are copied or moved into the list, and the loop keeps the list alive, so e
    // does not refer into a temporary result.
    for (const auto& e : {secret_store::read(failing, "x").error(), secret_store::write(failing, "x", "1").error(),
                          secret_store::remove(failing, "x").error()}) {
        EXPECT_EQ(e.kind, bridge::WalletErrorKind::secretStore);
        EXPECT_EQ(e.message, "app secret store failed");
    }

    // A callback that fails outside its reply is no answer of the store: the
    // failure goes on to the guard of the call that asked (kind panic there).
    AppSecretStore faulty([](std::string) -> SecretReply { throw std::runtime_error("boom"); },
                          [](std::string, std::string) -> SecretReply { throw std::runtime_error("boom"); },
                          [](std::string) -> SecretReply { throw std::runtime_error("boom"); });
    // The exception must arrive unchanged. Turning it into a secretStore error would make a broken
    // callback look like an answer of the store.
    EXPECT_THROW((void)secret_store::read(faulty, "x"), std::runtime_error);
    EXPECT_THROW((void)secret_store::write(faulty, "x", "1"), std::runtime_error);
    EXPECT_THROW((void)secret_store::remove(faulty, "x"), std::runtime_error);
}

TEST(VaultPort, LoadWithoutAVaultLeavesTheSlotEmpty) {
    MemoryStore mem;
    auto slot = std::make_shared<SharedSlot>();
    // The slot starts with a byte in it, so the empty read below shows that loading from a store
    // without a vault clears old contents and does not merely leave an unused slot alone.
    ASSERT_TRUE(slot->write(crypto::Bytes{1}).has_value());
    ASSERT_TRUE(vault_port::load_vault(mem.port(), *slot).has_value());
    EXPECT_FALSE(slot->read()->has_value());
    // A clean slot matters here: a dirty one would make the next persist write although nothing
    // was changed.
    EXPECT_FALSE(slot->dirty());
    auto opened = keychain::vault::open(slot, password_bytes("pw"));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message(), "no vault is stored");
    // The same absence has two wordings: the vault's own error above, and the wallet error the
    // application gets once the vault error is translated.
    EXPECT_EQ(vault_port::check_password(slot, crypto::Secret("pw")).error().message,
              "no wallet exists in this secret storage");
}

TEST(VaultPort, DamagedStoredVaultIsReportedAndLeftAlone) {
    // The first row is one character longer than the longest accepted text. The third has padding
    // after a complete group of four characters, and the fourth has six characters, so its last
    // group is incomplete.
    const std::string too_long(355521, 'A');
    const std::string rows[] = {too_long, "not base64!", "QUJD=", "QUJDRA"};
    for (const auto& text : rows) {
        MemoryStore mem;
        mem.items["korvo.vault"] = text;
        SharedSlot slot;
        auto r = vault_port::load_vault(mem.port(), slot);
        ASSERT_FALSE(r.has_value()) << text.substr(0, 12);
        EXPECT_EQ(r.error().kind, bridge::WalletErrorKind::secretStore);
        EXPECT_EQ(r.error().message, "stored vault is damaged");
        // A refused load must not touch the store: the text stays byte for byte and no set is
        // made, so what was stored can still be examined or recovered.
        EXPECT_EQ(mem.items["korvo.vault"], text);
        EXPECT_EQ(mem.count("set korvo.vault"), 0);
    }
    // The limit itself is accepted: 355520 characters are 88880 groups of four, or 266640 bytes. A
    // run of one letter passes, so decoding judges the text form and length, not whether the bytes
    // form a vault.
    EXPECT_TRUE(misc::decode_stored_vault(std::string(355520, 'A')).has_value());
}

// A stored wallet already opened, with the vault and the tests sharing one slot. The port is
// initialised from mem, so mem has to stay declared before it.
struct OpenWallet {
    MemoryStore mem;
    AppSecretStore port = mem.port();
    std::shared_ptr<SharedSlot> slot = std::make_shared<SharedSlot>();
    std::optional<keychain::UnlockedVault> vault;

    explicit OpenWallet(std::string_view password = "pw") {
        store_wallet(mem, password);
        auto v = session::open_vault(port, slot, crypto::Secret(password));
        EXPECT_TRUE(v.has_value()) << v.error();
        vault.emplace(std::move(*v));
        // Forgets the store calls made during setup, so that counts in the tests start at zero.
        mem.calls.clear();
    }
};

TEST(VaultPort, PersistWritesOnlyWhenChanged) {
    OpenWallet w;
    ASSERT_TRUE(vault_port::persist_vault(w.port, *w.slot).has_value());
    EXPECT_EQ(w.mem.count("set korvo.vault"), 0) << "nothing changed since the load";

    // The put alone reaches only the slot. The first persist writes it and leaves the slot clean,
    // the second finds nothing to do, hence one set for two calls.
    ASSERT_TRUE(w.vault->put("contact/key", crypto::Bytes{4}).has_value());
    ASSERT_TRUE(vault_port::persist_vault(w.port, *w.slot).has_value());
    ASSERT_TRUE(vault_port::persist_vault(w.port, *w.slot).has_value());
    EXPECT_EQ(w.mem.count("set korvo.vault"), 1);

    // Opens the text in the store with the password, independently of the slot, to prove that the
    // written blob holds the new entry.
    auto reopened = password::vault_blocking(w.mem.items["korvo.vault"], crypto::Secret("pw"));
    ASSERT_TRUE(reopened.has_value());
    EXPECT_TRUE(reopened->get("contact/key").has_value());
}

TEST(VaultPort, FailedPersistStaysDirtyAndRetries) {
    OpenWallet w;
    ASSERT_TRUE(w.vault->put("a", crypto::Bytes{1}).has_value());
    w.mem.fail_set.insert("korvo.vault");
    auto failed = vault_port::persist_vault(w.port, *w.slot);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "app secret store failed");
    // The dirty mark may go only after the store has accepted the text. Cleared earlier, the retry
    // below would write nothing and the entry would be lost at the next load.
    EXPECT_TRUE(w.slot->dirty());
    w.mem.fail_set.clear();
    ASSERT_TRUE(vault_port::persist_vault(w.port, *w.slot).has_value());
    EXPECT_FALSE(w.slot->dirty());
    EXPECT_TRUE(password::vault_blocking(w.mem.items["korvo.vault"], crypto::Secret("pw"))->get("a").has_value());
}

// A put that lands while the previous blob is being written must not be
// marked as persisted with it.
TEST(VaultPort, PutDuringAPersistIsNotLost) {
    OpenWallet w;
    ASSERT_TRUE(w.vault->put("first", crypto::Bytes{1}).has_value());
    // The hook runs again in the second persist. Without this flag it would put once more and the
    // slot would never end clean.
    bool once = true;
    w.mem.on_set = [&](const std::string& name) {
        if (name == "korvo.vault" && once) {
            once = false;
            ASSERT_TRUE(w.vault->put("second", crypto::Bytes{2}).has_value());
        }
    };
    ASSERT_TRUE(vault_port::persist_vault(w.port, *w.slot).has_value());
    // The slot now holds a newer blob than the one just written, so it has to stay dirty even
    // though the persist succeeded.
    EXPECT_TRUE(w.slot->dirty());
    EXPECT_FALSE(password::vault_blocking(w.mem.items["korvo.vault"], crypto::Secret("pw"))->get("second").has_value());

    ASSERT_TRUE(vault_port::persist_vault(w.port, *w.slot).has_value());
    EXPECT_FALSE(w.slot->dirty());
    auto stored = password::vault_blocking(w.mem.items["korvo.vault"], crypto::Secret("pw"));
    EXPECT_TRUE(stored->get("first").has_value());
    EXPECT_TRUE(stored->get("second").has_value());
}

TEST(VaultPort, RevealPhrase) {
    OpenWallet w;
    auto phrase = vault_port::reveal_phrase(w.slot, crypto::Secret("pw"));
    ASSERT_TRUE(phrase.has_value()) << phrase.error();
    const auto expected = keychain::mnemonic::phrase_string(test_seed());
    EXPECT_EQ(std::string(phrase->view().begin(), phrase->view().end()), expected);

    auto wrong = vault_port::reveal_phrase(w.slot, crypto::Secret("nope"));
    EXPECT_EQ(wrong.error().kind, bridge::WalletErrorKind::wrongPassword);
    EXPECT_EQ(wrong.error().message, "password did not unlock the wallet");

    // Overwrites the seed with 17 bytes and does not persist: reveal_phrase works on the slot. The
    // password still unlocks the vault, so the error is about the stored data and not
    // wrongPassword.
    ASSERT_TRUE(w.vault->put("wallet/seed", crypto::Bytes(17, 1)).has_value());
    auto malformed = vault_port::reveal_phrase(w.slot, crypto::Secret("pw"));
    EXPECT_EQ(malformed.error().kind, bridge::WalletErrorKind::secretStore);
    EXPECT_EQ(malformed.error().message, "stored seed is malformed");

    // This vault exists and its password is right, but no seed was put into it. That is reported
    // as walletNotFound, with a text that differs from the one for a missing vault.
    auto empty_slot = std::make_shared<SharedSlot>();
    auto v = keychain::vault::create(empty_slot, password_bytes("pw"), weak_params());
    ASSERT_TRUE(v.has_value());
    auto none = vault_port::reveal_phrase(empty_slot, crypto::Secret("pw"));
    EXPECT_EQ(none.error().kind, bridge::WalletErrorKind::walletNotFound);
    EXPECT_EQ(none.error().message, "no seed is stored");
}

TEST(VaultPort, VaultErrorsBecomeWalletErrors) {
    using K = keychain::VaultError::Kind;
    struct Row {
        K kind;
        bridge::WalletErrorKind wallet_kind;
        const char* text;
    };
    const Row rows[] = {
        {K::AlreadyExists, bridge::WalletErrorKind::walletAlreadyExists,
         "a wallet already exists in this secret storage"},
        {K::NotFound, bridge::WalletErrorKind::walletNotFound, "no wallet exists in this secret storage"},
        {K::Decryption, bridge::WalletErrorKind::wrongPassword, "password did not unlock the wallet"},
        {K::CorruptPayload, bridge::WalletErrorKind::secretStore,
         "secret storage failed: vault decrypted but its contents are malformed"},
        {K::Storage, bridge::WalletErrorKind::secretStore, "secret storage failed: vault storage failed"},
    };
    // NotFound, AlreadyExists and Decryption get texts of their own, while the two secretStore
    // rows keep the vault's words behind the prefix "secret storage failed: ".
    for (const auto& row : rows) {
        const auto e = vault_port::from_vault_error(keychain::VaultError::of(row.kind));
        EXPECT_EQ(e.kind, row.wallet_kind);
        EXPECT_EQ(e.message, row.text);
    }
    // Creating a vault with parameters an open refuses fails before anything exists.
    auto bad = vault_port::create_private_vault(password_bytes("pw"), keychain::KdfParams{8, 5, 1, true}, test_seed());
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "secret storage failed: vault key derivation parameters are invalid");
}

}  // namespace
}  // namespace korvo::ffi
