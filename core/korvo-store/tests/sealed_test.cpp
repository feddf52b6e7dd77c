/*
 * Pins the store key derivation and the sealed value format, then checks that a sealed value opens
 * only with the key and associated data it was sealed with. Most tests call the derivation and
 * sealing functions directly on byte strings. The last one goes through StoreTx and a real SQLite
 * file, which it edits through a raw connection between two openings. Error messages are compared
 * word for word, so rewording one in the store breaks tests here.
 */
#include <gtest/gtest.h>

#include "korvo/crypto/bytes.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/store/sealed.hpp"
#include "korvo/store/store_key.hpp"
#include "store_test_util.hpp"

namespace korvo::store {
namespace {

using testing::RawDb;
using testing::TempDir;

SlateId sealed_slate(std::uint8_t b) {
    SlateId s{};
    s.fill(b);
    return s;
}

crypto::Bytes bytes_of(std::string_view s) { return crypto::Bytes(s.begin(), s.end()); }

TEST(StoreKeyTest, LabelAndDerivationArePinned) {
    // Changing either would make every sealed column of every wallet unreadable.
    EXPECT_EQ(kStoreKeyLabel, "korvo-store/private-context-key/v01");
    // The secret is the bytes 00 to 1f, and the hex texts below are the fixed results for it. A
    // failure here means existing wallets would derive a different key.
    crypto::Bytes secret(32);
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i);
    auto derived = derive_store_key_from(secret);
    ASSERT_TRUE(derived.has_value());
    auto key = *derived;
    // Both ends of the length range are refused with an error: no bytes at all, and 65 bytes.
    EXPECT_FALSE(derive_store_key_from(crypto::ByteView{}).has_value());
    EXPECT_FALSE(derive_store_key_from(crypto::Bytes(65, 1)).has_value());
    EXPECT_EQ(crypto::to_hex(key.view()), "7c501fb0c589ecf0f6facba69f58df3ef2e9dd61e78abab9d677a9def0e85cf1");

    // A 16-byte entropy is pinned on its own, using the first half of the same secret, because it
    // takes the other entry point and yields another key.
    auto seed16 = keychain::mnemonic::entropy_from_bytes(crypto::ByteView(secret.data(), 16));
    ASSERT_TRUE(seed16.has_value());
    EXPECT_EQ(crypto::to_hex(derive_store_key(*seed16).view()),
              "ce7572d7e279d043b4dc3cf342ba099702c1619a10077e8eeda1c093a59c3d81");
    auto seed32 = keychain::mnemonic::entropy_from_bytes(secret);
    ASSERT_TRUE(seed32.has_value());
    // For the same 32 bytes the entropy overload has to agree with derive_store_key_from, so the
    // two entry points cannot drift apart.
    EXPECT_EQ(derive_store_key(*seed32), key);
}

TEST(SealedTest, LabelsAreDistinctFixedTexts) {
    EXPECT_EQ(kPrivateContextLabel, "korvo-store private-context v1");
    EXPECT_EQ(kPairingLabel, "korvo-store pairing v1");
    EXPECT_EQ(kPendingInvoiceLabel, "korvo-store pending-invoice v1");
    // The sizes show that label, ids and text are joined with nothing in between: 30 label bytes +
    // 16 slate id bytes + 1 participant byte = 47. The pending invoice likewise has 30 + 16 + 3
    // for "abc" = 49, and pairing has 22 label bytes plus 24 for its two ids.
    EXPECT_EQ(private_context_aad(sealed_slate(1), 3).size(), 47u);
    EXPECT_EQ(pairing_aad(PairingId{}, InviteId{}).size(), 46u);
    EXPECT_EQ(pending_invoice_aad(sealed_slate(1), "abc").size(), 49u);
}

TEST(SealedTest, LayoutAndFreshNonces) {
    auto key = testing::test_key();
    auto& rnd = *crypto::os_random();
    auto empty = seal(key, bytes_of("ad"), {}, rnd);
    ASSERT_TRUE(empty.has_value());
    // Sealing an empty plaintext shows the fixed overhead: 41 bytes, of which the first is the
    // version byte, 1.
    EXPECT_EQ(empty->size(), 41u);
    EXPECT_EQ((*empty)[0], 1);
    auto plain = bytes_of("context bytes");
    auto a = seal(key, bytes_of("ad"), plain, rnd);
    auto b = seal(key, bytes_of("ad"), plain, rnd);
    ASSERT_TRUE(a && b);
    // Key, associated data and plaintext are equal in both calls, so only the random nonce can
    // make the results differ.
    EXPECT_NE(*a, *b);
    auto opened = open_sealed(key, bytes_of("ad"), *a);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(crypto::Bytes(opened->view().begin(), opened->view().end()), plain);
}

TEST(SealedTest, EachTamperingGivesItsOwnError) {
    auto key = testing::test_key();
    auto other = testing::test_key(99);
    auto& rnd = *crypto::os_random();
    auto sealed = seal_private_context(key, rnd, sealed_slate(1), 0, bytes_of("secret"));
    ASSERT_TRUE(sealed.has_value());
    auto first_byte = *sealed;
    first_byte[0] = 2;
    // 40 bytes is one less than the smallest sealed value, and the version byte is still 1, so the
    // length alone is at fault.
    auto truncated = crypto::Bytes(sealed->begin(), sealed->begin() + 40);
    auto flipped = *sealed;
    // The last byte lies in the authentication tag; the length and version byte stay valid, so the
    // failure has to come from decryption.
    flipped.back() ^= 1;

    // Each case departs in one respect from the call that succeeds at the end of the test. The
    // keys are pointers to the locals above, and what labels a failing case.
    struct Case {
        const char* what;
        const StoreKey* key;
        SlateId slate;
        std::uint8_t participant;
        crypto::Bytes value;
        const char* error;
    };
    // Two kinds of failure are kept apart. A wrong version or length is reported as malformed,
    // while a well-formed value that fails authentication gives one common message, whether the
    // key, slate, participant or bytes differ.
    const Case cases[] = {
        {"other participant", &key, sealed_slate(1), 1, *sealed, "private context could not be decrypted"},
        {"other slate", &key, sealed_slate(2), 0, *sealed, "private context could not be decrypted"},
        {"other store key", &other, sealed_slate(1), 0, *sealed, "private context could not be decrypted"},
        {"altered tag", &key, sealed_slate(1), 0, flipped, "private context could not be decrypted"},
        {"version byte 2", &key, sealed_slate(1), 0, first_byte, "stored private context has a malformed sealed bytes"},
        {"40 bytes", &key, sealed_slate(1), 0, truncated, "stored private context has a malformed sealed bytes"},
    };
    for (const auto& c : cases) {
        auto r = open_private_context(*c.key, c.slate, c.participant, c.value);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().message(), c.error) << c.what;
    }
    // The unchanged inputs still open, which shows that the failures above come from the altered
    // part and not from the setup.
    EXPECT_TRUE(open_private_context(key, sealed_slate(1), 0, *sealed).has_value());
}

TEST(SealedTest, PendingInvoiceIsBoundToItsSender) {
    auto key = testing::test_key();
    auto sealed = seal_pending_invoice(key, *crypto::os_random(), sealed_slate(5), "sender-a", bytes_of("invoice"));
    ASSERT_TRUE(sealed.has_value());
    EXPECT_TRUE(open_pending_invoice(key, sealed_slate(5), "sender-a", *sealed).has_value());
    auto r = open_pending_invoice(key, sealed_slate(5), "sender-b", *sealed);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "stored pending invoice could not be decrypted");
    // Ten bytes of value 1 carry a valid version byte, so it is the length that makes this value
    // malformed.
    auto c = open_pending_invoice(key, sealed_slate(5), "sender-a", crypto::Bytes(10, 1));
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().message(), "stored pending invoice has a malformed sealed bytes");
}

TEST(SealedTest, PairingSecretsRoundTripAndRejectBadPlaintexts) {
    auto key = testing::test_key();
    PairingId pid{};
    pid.fill(3);
    InviteId iid{};
    iid.fill(4);
    PairingSecrets secrets;
    crypto::Bytes s0(16, 0xAA), s2(16, 0xBB);
    // Slots 1 and 3 stay empty, so presence has to survive the round trip as well as the secret
    // bytes.
    secrets[0] = crypto::SecretBytes<16>(s0);
    secrets[2] = crypto::SecretBytes<16>(s2);
    auto sealed = seal_pairing_secrets(key, *crypto::os_random(), pid, iid, secrets);
    ASSERT_TRUE(sealed.has_value());
    // The plaintext is 4 slots of 1 presence byte and 16 secret bytes, 4 * 17 = 68. Empty slots
    // take the same room, so the sealed size does not depend on how many secrets are set.
    EXPECT_EQ(sealed->size(), 41u + 68u);
    auto back = open_pairing_secrets(key, pid, iid, *sealed);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE((*back)[0] && (*back)[2]);
    EXPECT_FALSE((*back)[1] || (*back)[3]);
    EXPECT_EQ(*(*back)[2], *secrets[2]);

    InviteId other{};
    auto wrong = open_pairing_secrets(key, pid, other, *sealed);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message(), "stored pending pairing could not be decrypted");

    // A sealed plaintext of the wrong length or with a presence byte of 2.
    crypto::Bytes short_plain(67, 0);
    crypto::Bytes bad_flag(68, 0);
    // Slots are 17 bytes long, so offset 17 is the presence byte of slot 1.
    bad_flag[17] = 2;
    for (const auto& p : {short_plain, bad_flag}) {
        // Sealed with the right key and associated data, so decryption succeeds and the check of
        // the plaintext itself is what has to refuse it.
        auto v = seal(key, pairing_aad(pid, iid), p, *crypto::os_random());
        ASSERT_TRUE(v.has_value());
        auto r = open_pairing_secrets(key, pid, iid, *v);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "stored pending pairing has a malformed secrets");
    }
}

TEST(SealedTest, ContextsInTheDatabaseFailWhenMovedOrOpenedUnderAnotherKey) {
    TempDir dir;
    auto path = dir / "wallet.sqlite3";
    {
        auto store = testing::open_store(path);
        auto r = testing::write(store, [](StoreTx& tx) {
            return tx.put_private_context(sealed_slate(1), 0, bytes_of("participant zero"));
        });
        ASSERT_TRUE(r.has_value());
    }
    {
        // Copy participant 0's sealed value by hand into participant 1's row.
        RawDb raw(path);
        // The copied bytes are intact and the slate id is the same; only the participant number of
        // the row differs from the one bound at sealing.
        raw.exec(
            "INSERT INTO private_contexts (slate_id, participant, sealed) SELECT slate_id, 1, sealed "
            "FROM private_contexts WHERE participant = 0");
        // Settings are not sealed, so this row has to stay readable when the store is later opened
        // under another key.
        raw.exec("INSERT INTO settings (key, value) VALUES ('plain', 'still readable')");
    }
    {
        auto store = testing::open_store(path);
        auto lock = store.lock();
        auto tx = StoreTx::begin_read(*lock);
        auto own = tx->get_private_context(sealed_slate(1), 0);
        ASSERT_TRUE(own.has_value() && own->has_value());
        auto moved = tx->get_private_context(sealed_slate(1), 1);
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().message(), "private context could not be decrypted");
        // A row that does not exist is a success holding an empty optional, not an error, so
        // callers can tell it from a value that fails to open.
        EXPECT_FALSE(tx->get_private_context(sealed_slate(9), 0)->has_value());
    }
    {
        // Opening under the wrong key succeeds; the mismatch shows up only when a sealed value is
        // read.
        auto store = testing::open_store(path, 42);  // another wallet's key
        auto lock = store.lock();
        auto tx = StoreTx::begin_read(*lock);
        EXPECT_EQ(*tx->get_setting("plain"), std::optional<std::string>("still readable"));
        auto r = tx->get_private_context(sealed_slate(1), 0);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, StoreErrorKind::ContextUndecryptable);
    }
}

}  // namespace
}  // namespace korvo::store
