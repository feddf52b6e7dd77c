/*
 * Drives the vault from outside: a vault is created in a storage slot, its sealed blob is read
 * back, sometimes altered, and opened again from a slot of its own. The helpers carry that path,
 * so a test can compare the stored bytes, the vault in memory and the reopened one. The byte
 * offsets used throughout follow one layout: 22 bytes of magic, versions and parameters, a 16-byte
 * salt from 22, a 24-byte nonce from 38, then ciphertext and a 16-byte tag from 62. SharedSlot is
 * also tested alone, without a vault.
 */
#include "korvo/keychain/vault.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

namespace korvo::keychain {
namespace {

using crypto::Bytes;
using crypto::ByteView;
using vault::password_bytes;

// Weak parameters keep the tests fast; one test runs the defaults.
KdfParams weak() { return KdfParams{.memory_kib = 8, .iterations = 1, .parallelism = 1, .allow_weak = true}; }

// A shared pointer lets a test keep the slot while the vault holds it too, and so look at what was
// stored or open it a second time.
std::shared_ptr<PrivateSlot> empty_slot() { return std::make_shared<PrivateSlot>(); }

// The default password is the one open_blob uses, so a vault made without naming one reopens the
// same way. Tests about changing the password pass theirs explicitly.
UnlockedVault make_vault(std::shared_ptr<VaultStorage> slot, std::string_view password = "hunter2") {
    auto v = vault::create(std::move(slot), password_bytes(password), weak());
    EXPECT_TRUE(v.has_value()) << v.error();
    return std::move(*v);
}

// EXPECT is used because a fatal ASSERT returns void and would not compile in a function with a
// result. On failure the caller gets empty Bytes and goes on.
Bytes blob_of(const UnlockedVault& v) {
    auto b = v.sealed_blob();
    EXPECT_TRUE(b.has_value());
    return b.value_or(Bytes{});
}

// The slot is new for the call, so the outcome depends on the blob and the password alone and
// shares nothing with the vault that sealed it.
std::expected<UnlockedVault, VaultError> open_blob(const Bytes& blob, std::string_view password = "hunter2") {
    return vault::open(std::make_shared<PrivateSlot>(blob), password_bytes(password));
}

// Four digits come first, so for i from 0 to 63 the names differ and sort by i; name_of(3, 8)
// gives 1003xxxx. A len below 4 would cut digits off and make names collide.
std::string name_of(std::size_t i, std::size_t len) {
    std::string n = std::to_string(1000 + i);
    n.resize(len, 'x');
    return n;
}

// A slot whose writes can be made to fail.
class FlakySlot final : public VaultStorage {
  public:
    bool fail_writes = false;
    int writes = 0;
    std::expected<std::optional<Bytes>, std::string> read() override { return inner.read(); }
    // A refused write returns before the inner slot is touched, so the last good blob stays in
    // place. Reads ignore the flag.
    std::expected<void, std::string> write(Bytes blob) override {
        if (fail_writes) return std::unexpected(std::string("disk full"));
        ++writes;
        return inner.write(std::move(blob));
    }
    // Public so that a test can read the stored blob without going through the vault.
    PrivateSlot inner;
};

TEST(VaultFormat, EmptyAndFullVaultsHaveExactSizesAndReopen) {
    auto empty = make_vault(empty_slot());
    // 62 header bytes, a 2-byte entry count and the 16-byte tag make 80.
    EXPECT_EQ(blob_of(empty).size(), 80u);
    EXPECT_EQ(blob_of(empty).size(), vault::kMinBlobLen);

    auto full = make_vault(empty_slot());
    const Bytes value(4096, 0xA5);
    for (std::size_t i = 0; i < 64; ++i) ASSERT_TRUE(full.put(name_of(i, 64), value).has_value());
    const Bytes blob = blob_of(full);
    // An entry takes 1 byte for the name length, 64 for the name, 4 for the value length and 4096
    // for the value, 4165 in all. 64 of them are 266560, and the 80 bytes of an empty vault bring
    // that to 266640.
    EXPECT_EQ(blob.size(), 266640u);

    auto reopened = open_blob(blob);
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    EXPECT_EQ(reopened->size(), 64u);
    EXPECT_TRUE(reopened->same_secrets(full));
    EXPECT_EQ(reopened->get(name_of(17, 64))->size(), 4096u);
}

TEST(VaultFormat, HeaderLayoutIsTheDocumentedOne) {
    auto v = make_vault(empty_slot());
    const Bytes blob = blob_of(v);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 8), "ZODERUVI");
    EXPECT_EQ(blob[8], 1);
    EXPECT_EQ(blob[9], 1);
    // The numbers from weak() are stored big-endian as memory, iterations and parallelism. The
    // salt follows directly at 22, so allow_weak is not part of the header.
    EXPECT_EQ(crypto::get_u32_be(blob.data() + 10), 8u);
    EXPECT_EQ(crypto::get_u32_be(blob.data() + 14), 1u);
    EXPECT_EQ(crypto::get_u32_be(blob.data() + 18), 1u);
    auto parsed = vault::parse_header(blob);
    ASSERT_TRUE(parsed.has_value());
    // Writing the parsed header back must give the blob's own first bytes: unseal receives a
    // parsed header, not raw bytes, and the tag covers the serialized form.
    const auto again = vault::header_bytes(parsed->header);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), blob.begin()));
    // An empty vault seals just the 2-byte count, and the tag adds 16.
    EXPECT_EQ(parsed->sealed.size(), 18u);
}

TEST(VaultFormat, LengthBoundsAreCheckedFirst) {
    // Zero bytes have no valid magic either, so getting Truncated and not NotAVault shows that the
    // length is looked at first.
    auto shortp = vault::parse_header(Bytes(79, 0));
    ASSERT_FALSE(shortp.has_value());
    EXPECT_EQ(shortp.error().kind, VaultError::Kind::Truncated);
    EXPECT_EQ(shortp.error().message(), "vault file is truncated, 79 bytes where at least 80 are needed");

    // One byte more than a vault with 64 entries of the largest size needs. Again the bad magic
    // must not be what is reported.
    auto longp = vault::parse_header(Bytes(266641, 0));
    ASSERT_FALSE(longp.has_value());
    EXPECT_EQ(longp.error().kind, VaultError::Kind::TooLong);
    EXPECT_EQ(longp.error().message(), "vault file has 266641 bytes, the limit is 266640");
}

// Header fields are rewritten in a valid blob; every row must be refused by
// the header checks. The parameter rows carry values that an Argon2id run
// could not finish quickly (or at all), so a refusal with KdfParams shows
// that no key derivation was tried.
TEST(VaultFormat, BadHeadersAreRefusedBeforeAnyKeyDerivation) {
    const Bytes good = blob_of(make_vault(empty_slot()));
    // With u32 set, value is written as four big-endian bytes at offset; otherwise its low byte
    // replaces the single byte there.
    struct Row {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        bool u32;
        VaultError::Kind kind;
        const char* text;
    };
    const Row rows[] = {
        {"magic", 0, 'X', false, VaultError::Kind::NotAVault, "file is not a korvo vault"},
        {"version 2", 8, 2, false, VaultError::Kind::UnsupportedVersion, "vault format version 2 is not supported"},
        {"kdf 0", 9, 0, false, VaultError::Kind::UnsupportedKdf, "vault key derivation 0 is not supported"},
        {"parallelism 9", 18, 9, true, VaultError::Kind::KdfParams, "vault key derivation parameters are invalid"},
        {"parallelism 0", 18, 0, true, VaultError::Kind::KdfParams, "vault key derivation parameters are invalid"},
        {"iterations 5", 14, 5, true, VaultError::Kind::KdfParams, "vault key derivation parameters are invalid"},
        {"iterations 0", 14, 0, true, VaultError::Kind::KdfParams, "vault key derivation parameters are invalid"},
        {"memory 131073", 10, 131073, true, VaultError::Kind::KdfParams, "vault key derivation parameters are invalid"},
        {"memory 4 TiB", 10, 0xFFFFFFFFu, true, VaultError::Kind::KdfParams,
         "vault key derivation parameters are invalid"},
    };
    for (const auto& row : rows) {
        // A fresh copy per row keeps one field wrong at a time, so the error can be tied to that
        // field.
        Bytes blob = good;
        if (row.u32)
            crypto::put_u32_be(blob.data() + row.offset, row.value);
        else
            blob[row.offset] = static_cast<std::uint8_t>(row.value);
        auto opened = open_blob(blob);
        ASSERT_FALSE(opened.has_value()) << row.what;
        EXPECT_EQ(opened.error().kind, row.kind) << row.what;
        EXPECT_EQ(opened.error().message(), row.text) << row.what;
    }
    // memory 15 KiB with two lanes is below 8 KiB per lane.
    Bytes blob = good;
    crypto::put_u32_be(blob.data() + 10, 15);
    crypto::put_u32_be(blob.data() + 18, 2);
    auto opened = open_blob(blob);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, VaultError::Kind::KdfParams);
    // Two lanes need 16 KiB, so 15 misses by one. Iterations keep the 1 that weak() wrote, and the
    // error reports memory, iterations and parallelism in that order.
    EXPECT_EQ(opened.error().params, (KdfParamsError{15, 1, 2}));
}

TEST(VaultFormat, AnyFlippedBitOrWrongPasswordDoesNotDecrypt) {
    auto v = make_vault(empty_slot());
    ASSERT_TRUE(v.put("wallet/seed", Bytes(32, 7)).has_value());
    const Bytes good = blob_of(v);
    // The untouched blob has to open, otherwise the refusals below would prove nothing about the
    // flipped bits.
    ASSERT_TRUE(open_blob(good).has_value());

    struct Row {
        const char* what;
        std::size_t offset;
    };
    // The blob has 128 bytes: 62 of header, 2 of count, 48 for the entry (1 + 11 + 4 + 32) and 16
    // of tag. The ciphertext therefore ends at offset 111 and the tag runs from 112 to 127.
    const Row rows[] = {
        {"salt first byte", 22},
        {"salt last byte", 37},
        {"nonce first byte", 38},
        {"nonce last byte", 61},
        {"ciphertext", 62},
        {"ciphertext end", good.size() - 17},
        {"tag first byte", good.size() - 16},
        {"tag last byte", good.size() - 1},
        {"memory cost", 13},
    };
    for (const auto& row : rows) {
        // In the memory row these bits turn the low byte 8 into 9 or 136. Both values are within
        // the accepted bounds, so the header checks let them pass and the refusal has to come from
        // decryption, as the expected message demands.
        for (int bit : {0, 7}) {
            Bytes blob = good;
            blob[row.offset] ^= static_cast<std::uint8_t>(1u << bit);
            auto opened = open_blob(blob);
            ASSERT_FALSE(opened.has_value()) << row.what << " bit " << bit;
            EXPECT_EQ(opened.error().message(), "vault did not decrypt with this password") << row.what;
        }
    }
    auto wrong = open_blob(good, "hunter3");
    ASSERT_FALSE(wrong.has_value());
    // A wrong password gives the same kind of error as a damaged blob, so a caller cannot tell the
    // two apart.
    EXPECT_EQ(wrong.error().kind, VaultError::Kind::Decryption);
}

// Payloads that decrypt but break the format rules, sealed by hand with the
// right key so only the payload checks can refuse them.
TEST(VaultFormat, MalformedPayloadsAreRefused) {
    auto v = make_vault(empty_slot());
    auto parsed = vault::parse_header(blob_of(v));
    ASSERT_TRUE(parsed.has_value());
    const VaultHeader header = parsed->header;
    // Password, parameters and salt are those of the vault, so this derives its key again. With
    // another key the tag would fail and the payload checks would not be reached.
    auto key = vault::derive_vault_key(password_bytes("hunter2"), weak(), header.salt);
    ASSERT_TRUE(key.has_value());

    // Builds an entry without checking it, so that bad names can be encoded. entry("a", {1}) gives
    // seven bytes: 1, 'a', 0, 0, 0, 1, 1.
    auto entry = [](std::string_view name, Bytes value) {
        Bytes e(1 + name.size() + 4 + value.size(), 0);
        e[0] = static_cast<std::uint8_t>(name.size());
        std::copy(name.begin(), name.end(), e.begin() + 1);
        crypto::put_u32_be(e.data() + 1 + name.size(), static_cast<std::uint32_t>(value.size()));
        std::copy(value.begin(), value.end(), e.begin() + static_cast<std::ptrdiff_t>(5 + name.size()));
        return e;
    };
    // The count is passed separately from the entries so that it can disagree with them:
    // payload(2, ...) with one entry starts with 0, 2 and then holds a single entry.
    auto payload = [](std::uint16_t count, std::initializer_list<Bytes> entries) {
        Bytes p{static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
        for (const auto& e : entries) p.insert(p.end(), e.begin(), e.end());
        return p;
    };
    struct Row {
        const char* what;
        Bytes plain;
    };
    // The count and its one entry are valid and fill 9 bytes; the tenth belongs to nothing.
    Bytes trailing = payload(1, {entry("a", {1})});
    trailing.push_back(0);
    Bytes big = entry("a", {});
    // Byte 0 is the name length and byte 1 the name, so the value length starts at offset 2. It
    // now claims 4097 bytes although no value follows.
    crypto::put_u32_be(big.data() + 2, 4097);
    const Row rows[] = {
        {"one byte", Bytes{0}},
        {"count 65", payload(65, {})},
        {"count beyond entries", payload(2, {entry("a", {1})})},
        {"unsorted names", payload(2, {entry("b", {1}), entry("a", {1})})},
        {"same name twice", payload(2, {entry("a", {1}), entry("a", {2})})},
        {"upper-case name", payload(1, {entry("A", {1})})},
        {"empty name", payload(1, {entry("", {1})})},
        {"value over 4096", payload(1, {big})},
        {"bytes after the last entry", trailing},
    };
    for (const auto& row : rows) {
        // The header bytes go in as associated data. They must match the header handed to unseal,
        // or the tag check fails before the contents are looked at.
        const auto head = vault::header_bytes(header);
        Bytes sealed(row.plain.size() + 16);
        unsigned long long clen = 0;
        ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &clen, row.plain.data(), row.plain.size(),
                                                             head.data(), head.size(), nullptr, header.nonce.data(),
                                                             key->data()),
                  0);
        auto out = vault::unseal(header, sealed, *key);
        ASSERT_FALSE(out.has_value()) << row.what;
        // This message differs from the one for a wrong password, so it also shows that the tag
        // was accepted.
        EXPECT_EQ(out.error().message(), "vault decrypted but its contents are malformed") << row.what;
    }
    // The empty payload itself is fine.
    const auto head = vault::header_bytes(header);
    Bytes plain = payload(0, {});
    Bytes sealed(plain.size() + 16);
    unsigned long long clen = 0;
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &clen, plain.data(), plain.size(), head.data(),
                                                         head.size(), nullptr, header.nonce.data(), key->data()),
              0);
    // Sealed in the same way as the rows above, this one opens, which shows that those were
    // refused for their contents and not for how they were sealed.
    EXPECT_TRUE(vault::unseal(header, sealed, *key).has_value());
}

TEST(VaultKeys, NewVaultsAreHeldToStrengthAndOpenBounds) {
    struct Row {
        KdfParams params;
        bool ok;
        VaultError::Kind kind;
    };
    // The first three rows mark the strength limit: 19455 KiB fails even with 3 iterations, 19456
    // KiB fails with 1 and passes with 2. Setting allow_weak lifts that limit, but not the bounds
    // an open applies. The kind of an accepted row is not read.
    const Row rows[] = {
        {{19455, 3, 1, false}, false, VaultError::Kind::WeakKdf},
        {{19456, 1, 1, false}, false, VaultError::Kind::WeakKdf},
        {{19456, 2, 1, false}, true, {}},
        {{8, 1, 1, true}, true, {}},
        // Never accepted, weak or not: an open of the blob would refuse it.
        {{131073, 1, 1, true}, false, VaultError::Kind::KdfParams},
        {{65536, 5, 1, true}, false, VaultError::Kind::KdfParams},
        {{65536, 3, 9, true}, false, VaultError::Kind::KdfParams},
        {{65536, 0, 1, true}, false, VaultError::Kind::KdfParams},
    };
    for (const auto& row : rows) {
        auto slot = empty_slot();
        auto v = vault::create(slot, password_bytes("pw"), row.params);
        EXPECT_EQ(v.has_value(), row.ok) << row.params.memory_kib << "/" << row.params.iterations;
        if (!row.ok) {
            EXPECT_EQ(v.error().kind, row.kind);
            // The arrow reaches through the read result to the optional inside it: the read itself
            // works, and an empty optional means that no blob is stored.
            EXPECT_FALSE(slot->read()->has_value()) << "nothing may be written";
        }
    }
    auto weak_err = vault::create(empty_slot(), password_bytes("pw"), KdfParams{19455, 3, 1, false});
    EXPECT_EQ(weak_err.error().message(), "argon2id parameters m=19455 KiB t=3 are too weak for a new vault");
}

TEST(VaultKeys, DefaultParametersCreateAndOpen) {
    auto slot = empty_slot();
    auto v = vault::create(slot, password_bytes("correct horse"), KdfParams::defaults());
    ASSERT_TRUE(v.has_value()) << v.error();
    ASSERT_TRUE(v->put("wallet/seed", Bytes(16, 1)).has_value());
    auto reopened = vault::open(slot, password_bytes("correct horse"));
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    // Opening is given no parameters, so these values can come only from the stored header.
    EXPECT_EQ(reopened->params(), KdfParams::defaults());
    EXPECT_EQ(crypto::get_u32_be(blob_of(*reopened).data() + 10), 65536u);
}

TEST(VaultLifecycle, CreateRefusesAFilledSlotAndOpenAnEmptyOne) {
    auto slot = empty_slot();
    // The returned vault is dropped at once, but the blob stays in the slot the test still holds.
    make_vault(slot);
    auto again = vault::create(slot, password_bytes("x"), weak());
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "a vault is already stored");
    auto none = vault::open(empty_slot(), password_bytes("x"));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(), "no vault is stored");
}

TEST(VaultLifecycle, PutLimitsAndNames) {
    auto v = make_vault(empty_slot());
    auto big = v.put("a", Bytes(4097, 0));
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().message(), "secret has 4097 bytes, the store accepts at most 4096");

    for (std::size_t i = 0; i < 64; ++i) ASSERT_TRUE(v.put(name_of(i, 8), Bytes{1}).has_value());
    // The name and value are valid, so the count of 64 is the one thing that can refuse this put.
    auto more = v.put("one-too-many", Bytes{1});
    ASSERT_FALSE(more.has_value());
    EXPECT_EQ(more.error().kind, SecretStoreError::Kind::TooManySecrets);
    EXPECT_EQ(more.error().message(), "secret store holds 64 secrets, the most it can");
    ASSERT_TRUE(v.put(name_of(3, 8), Bytes{2, 2}).has_value()) << "replacing at 64 is allowed";
    // Reading through a reopened blob shows that the replacement was sealed too, not just changed
    // in memory.
    EXPECT_EQ(open_blob(blob_of(v))->get(name_of(3, 8))->size(), 2u);

    struct Row {
        std::string name;
        const char* text;
    };
    // The names are checked by byte, not by character: the accented letter in the last row takes
    // two bytes, and the first of them, at index 3, is reported. The 65-byte name uses valid
    // letters, so just its length is wrong.
    const Row rows[] = {
        {"", "secret name has 0 bytes, expected 1 to 64"},
        {std::string(65, 'a'), "secret name has 65 bytes, expected 1 to 64"},
        {"Wallet/seed", "secret name byte 0 is not a lowercase letter, digit, '-', '_', '.' or '/'"},
        {"app wallet", "secret name byte 3 is not a lowercase letter, digit, '-', '_', '.' or '/'"},
        {"caf\xc3\xa9", "secret name byte 3 is not a lowercase letter, digit, '-', '_', '.' or '/'"},
    };
    auto small = make_vault(empty_slot());
    const Bytes before = blob_of(small);
    for (const auto& row : rows) {
        auto r = small.put(row.name, Bytes{1});
        ASSERT_FALSE(r.has_value()) << row.name;
        EXPECT_EQ(r.error().kind, SecretStoreError::Kind::BadName);
        EXPECT_EQ(r.error().message(), row.text);
    }
    // Equal bytes also rule out a reseal with unchanged contents, because a new nonce would have
    // altered the blob.
    EXPECT_EQ(blob_of(small), before);
    EXPECT_EQ(small.size(), 0u);
    EXPECT_TRUE(vault::secret_name("wallet/seed-2_x.y").has_value());
}

TEST(VaultLifecycle, FailedResealPutsMemoryBackToTheStoredBlob) {
    auto slot = std::make_shared<FlakySlot>();
    auto v = make_vault(slot);
    ASSERT_TRUE(v.put("kept", Bytes{1}).has_value());
    slot->fail_writes = true;
    auto replaced = v.put("kept", Bytes{9});
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().message(), "secret store backend failed");
    // The outer message stays general; the vault error that caused it is kept in source.
    EXPECT_EQ(replaced.error().source.kind, VaultError::Kind::Storage);
    auto added = v.put("new", Bytes{1});
    ASSERT_FALSE(added.has_value());

    // The failed put had offered 9, so reading 1 shows that the old value was restored and not
    // merely that the name still exists.
    EXPECT_EQ(v.get("kept")->view()[0], 1);
    EXPECT_FALSE(v.get("new").has_value());
    // Reads the inner slot directly to compare what is really stored with what the vault holds in
    // memory.
    auto stored = open_blob(*slot->inner.read().value());
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->same_secrets(v));
}

TEST(VaultLifecycle, EachSealUsesAFreshNonce) {
    auto v = make_vault(empty_slot());
    ASSERT_TRUE(v.put("a", Bytes{1}).has_value());
    const Bytes first = blob_of(v);
    ASSERT_TRUE(v.put("a", Bytes{1}).has_value());
    const Bytes second = blob_of(v);
    // Name, value and key are the same in both puts, so the blobs differ through the nonce.
    EXPECT_NE(first, second);
    // The first 38 bytes end just before the nonce. The salt among them must stay, since a new one
    // would call for deriving the key again from the password.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 38, second.begin())) << "salt and params stay";
    EXPECT_TRUE(open_blob(first).has_value());
    EXPECT_TRUE(open_blob(second).has_value());
}

TEST(VaultLifecycle, ChangePasswordReplacesKeyAndRefusesUnopenableParams) {
    auto slot = std::make_shared<FlakySlot>();
    auto v = make_vault(slot, "old");
    ASSERT_TRUE(v.put("wallet/seed", Bytes(16, 3)).has_value());
    const Bytes old_blob = blob_of(v);

    // Parameters an open would refuse leave everything as it was.
    auto refused = v.change_password(password_bytes("new"), KdfParams{8, 5, 1, true});
    // Five iterations are over the bound for opening, and allow_weak does not change that.
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, VaultError::Kind::KdfParams);
    EXPECT_EQ(blob_of(v), old_blob);

    // A failing write keeps the old key: a later put still seals for "old".
    slot->fail_writes = true;
    ASSERT_FALSE(v.change_password(password_bytes("new"), weak()).has_value());
    slot->fail_writes = false;
    // If the failed change had left the new key or salt in memory, this put would store a blob
    // that "old" cannot open.
    ASSERT_TRUE(v.put("x", Bytes{1}).has_value());
    EXPECT_TRUE(open_blob(blob_of(v), "old").has_value());

    ASSERT_TRUE(v.change_password(password_bytes("new"), KdfParams{16, 2, 1, true}).has_value());
    const Bytes blob = blob_of(v);
    // Bytes 22 to 37 are the salt, which a password change draws anew.
    EXPECT_NE(std::vector(blob.begin() + 22, blob.begin() + 38),
              std::vector(old_blob.begin() + 22, old_blob.begin() + 38));
    EXPECT_FALSE(open_blob(blob, "old").has_value());
    auto reopened = open_blob(blob, "new");
    ASSERT_TRUE(reopened.has_value());
    EXPECT_TRUE(reopened->same_secrets(v));
    // The vault was changed with allow_weak set, but the flag is not stored, so it comes back as
    // false.
    EXPECT_EQ(reopened->params(), (KdfParams{16, 2, 1, false}));
    // Later puts reseal under the new key.
    ASSERT_TRUE(v.put("y", Bytes{2}).has_value());
    EXPECT_TRUE(open_blob(blob_of(v), "new").has_value());
}

TEST(VaultSlots, SharedSlotStaysDirtyWhenWrittenDuringAPersist) {
    SharedSlot slot;
    EXPECT_FALSE(slot.dirty_snapshot().has_value());
    ASSERT_TRUE(slot.write(Bytes{1}).has_value());
    auto first = slot.dirty_snapshot();
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(slot.write(Bytes{2}).has_value());  // a put while the first blob is being written
    // The snapshot's generation is older than the second write, so marking it persisted must not
    // clear the dirty state, or blob 2 would never be saved.
    slot.mark_persisted(first->generation);
    EXPECT_TRUE(slot.dirty());
    auto second = slot.dirty_snapshot();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->blob, Bytes{2});
    slot.mark_persisted(second->generation);
    EXPECT_FALSE(slot.dirty());
    // Loading brings in a blob from outside and does not count as a change to be saved, unlike
    // write.
    slot.load(Bytes{3});
    EXPECT_FALSE(slot.dirty());
}

TEST(VaultLifecycle, PrivateCopyAndAdoptCarryTheNewKey) {
    auto shared = std::make_shared<SharedSlot>();
    auto live = make_vault(shared, "old");
    ASSERT_TRUE(live.put("wallet/seed", Bytes(16, 4)).has_value());
    auto copy = live.private_copy();
    ASSERT_TRUE(copy.has_value());
    // Separate storage is what allows the copy to change its password without overwriting the live
    // vault's blob.
    EXPECT_NE(copy->storage(), live.storage());
    ASSERT_TRUE(copy->change_password(password_bytes("new"), weak()).has_value());
    EXPECT_TRUE(open_blob(blob_of(live), "old").has_value()) << "the live vault is untouched";

    ASSERT_TRUE(live.adopt(std::move(*copy)).has_value());
    ASSERT_TRUE(live.put("later", Bytes{5}).has_value());
    // Opening with "new" shows that the put after adopt sealed under the adopted key. The two
    // secrets are the one copied earlier and the one added since.
    auto reopened = open_blob(blob_of(live), "new");
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->size(), 2u);
}

}  // namespace
}  // namespace korvo::keychain
