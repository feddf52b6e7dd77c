// The keys a wallet derives from its phrase: address keys, the relay
// mailbox identity and the onion service key, pinned for a fixed phrase and
// the same in a wallet restored from that phrase.
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/payments.hpp"
#include "ops_fixture.hpp"

using namespace korvo;
using namespace korvo::wallet;
using namespace korvo::wallet::ops_testing;

namespace {

// A standard test mnemonic. Its last word carries the checksum, so the phrase can't be edited
// freely, and any other phrase would invalidate every constant pinned below.
const std::string kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Comparing keys as hex makes a mismatch readable in the test output.
std::string key_hex(const crypto::SecretKey& k) { return crypto::to_hex(k.view()); }

// GoogleTest builds a new fixture object for each test, so env, a and b are never shared between
// tests.
class DerivedKeys : public ::testing::Test {
  protected:
    Env env;
    Folder a, b;
    // Uses EXPECT because ASSERT needs a function returning void. After a failed restore the
    // wallet is still returned and the test carries on with it, so look at the first failure
    // reported.
    std::shared_ptr<Wallet> restored(const Folder& f, Network net) {
        auto w = env.wallet(f.path, std::make_shared<MemorySecretStorage>(), nullptr, net);
        auto r = env.run(restore(*w, korvo::crypto::Secret("pass-word"), korvo::crypto::Secret(kPhrase)));
        EXPECT_TRUE(r) << r.error().chain();
        return w;
    }
};

}  // namespace

// Values of the fixed phrase; the onion address and the relay key texts
// were computed from the address key apart from this code.
constexpr std::string_view kAddressKey0 = "56f1ab465132815003633d99c9aa92dc7f10fea6f6fccb664776a394cf4f795f";
// Index 1 is pinned as well, so a derivation that ignored the index would fail.
constexpr std::string_view kAddressKey1 = "14b798b3b3884e03a894c95368e21a018bc970624e9dca3dc4d516d35bdb7f9d";
constexpr std::string_view kOnionPublic = "88d43744b0cf7aaaa1827a8dd33369d025571b379d325a914a06f8c529de692c";
// 32 key bytes, 2 checksum bytes and 1 version byte make 280 bits, which is 56 base32 characters
// before ".onion".
constexpr std::string_view kOnionAddress = "rdkdorfqz55kvimcpkg5gm3j2asvogzxtuzfvekka34mkko6newjppid.onion";
// The two relay texts encode the same key. They differ because the network is part of the
// encoding.
constexpr std::string_view kRelayKeyZevadev = "zzRekZoXn1yThiQegngnQdCqRZjGBRAGPTh61TqfmRdDmJbbWJoB";
constexpr std::string_view kRelayKeyMainnet = "esZtzcoBy7NmBLcBUV1L8xLbaUQYeWHQFNyMuginzM8RUHYBymzU";

TEST_F(DerivedKeys, FixedPhraseGivesFixedKeys) {
    // Keys must not depend on the network; only the relay key text may.
    for (auto net : {Network::Zevadev, Network::Mainnet}) {
        // A new folder for each pass, so the second restore does not meet the first wallet's
        // files.
        Folder f;
        auto w = restored(f, net);
        auto k0 = address_key(*w, labels::kRelayKeyIndex);
        ASSERT_TRUE(k0) << k0.error().chain();
        EXPECT_EQ(key_hex(*k0), kAddressKey0);
        EXPECT_EQ(key_hex(address_key(*w, 1).value()), kAddressKey1);

        auto onion = onion_key::onion_secret_key(*w);
        ASSERT_TRUE(onion) << onion.error().chain();
        EXPECT_EQ(crypto::to_hex(onion->public_key), kOnionPublic);
        // The onion seed is address key 0 itself, so changing how that key is derived also moves
        // the onion address.
        EXPECT_EQ(crypto::to_hex(onion->seed()), kAddressKey0);
        EXPECT_EQ(onion_key::onion_address(onion->public_key), kOnionAddress);
        // The onion key is the key pair of the payment-proof address.
        EXPECT_EQ(payments::proof_address(*w->open_state().value()->keys).value(), onion->public_key);

        const std::string key(net == Network::Zevadev ? kRelayKeyZevadev : kRelayKeyMainnet);
        // Without a port the address text ends at the domain; the local case below, with 3420,
        // ends in ":3420".
        auto id = murabox_identity(*w, RelayConfig{net, "relay.example", std::nullopt}, labels::kRelayKeyIndex);
        ASSERT_TRUE(id) << id.error().chain();
        EXPECT_EQ(transport::address::format_address(id->address()), key + "@relay.example");
        EXPECT_EQ(key_hex(id->secret_key()), kAddressKey0);
        auto local = murabox_identity(*w, RelayConfig{net, "127.0.0.1", 3420}, labels::kRelayKeyIndex);
        ASSERT_TRUE(local);
        EXPECT_EQ(transport::address::format_address(local->address()), key + "@127.0.0.1:3420");
        // The text parses back to the same mailbox on the wallet's network.
        auto parsed =
            transport::address::parse_address(transport::address::format_address(local->address()), relay_network(net));
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, local->address());
    }
}

TEST_F(DerivedKeys, RestoredWalletDerivesTheSameKeys) {
    // The wallets have separate folders, secret stores and passwords, so the phrase is the only
    // thing that can make their keys agree.
    auto first = env.wallet(a.path, std::make_shared<MemorySecretStorage>());
    auto phrase = env.run(create(*first, korvo::crypto::Secret("pass-word"), WordCount::Words12));
    ASSERT_TRUE(phrase) << phrase.error().chain();
    auto second = env.wallet(b.path, std::make_shared<MemorySecretStorage>());
    ASSERT_TRUE(env.run(restore(*second, korvo::crypto::Secret("other-word"),
                                korvo::crypto::Secret(std::string(phrase->view().begin(), phrase->view().end())))));

    const RelayConfig relay{Network::Zevadev, "relay.example", 8443};
    // 7 skips ahead, showing that an index can be derived without using the ones before it.
    for (std::uint32_t n : {0u, 1u, 7u}) {
        EXPECT_EQ(key_hex(address_key(*first, n).value()), key_hex(address_key(*second, n).value())) << n;
        EXPECT_EQ(murabox_identity(*first, relay, n).value().address(),
                  murabox_identity(*second, relay, n).value().address())
            << n;
    }
    EXPECT_NE(key_hex(address_key(*first, 0).value()), kAddressKey0);  // another phrase, other keys
    const auto o1 = onion_key::onion_secret_key(*first).value();
    const auto o2 = onion_key::onion_secret_key(*second).value();
    EXPECT_EQ(o1.public_key, o2.public_key);
    EXPECT_EQ(onion_key::onion_address(o1.public_key), onion_key::onion_address(o2.public_key));
}

TEST_F(DerivedKeys, RefusalsAndTheirTexts) {
    auto w = restored(a, Network::Zevadev);
    // The wallet is still open here, so the refusal comes from the network mismatch and not from
    // the lock.
    auto other_net = murabox_identity(*w, RelayConfig{Network::Mainnet, "relay.example", std::nullopt}, 0);
    ASSERT_FALSE(other_net);
    EXPECT_EQ(other_net.error().chain(), "murabox transport serves another network than the wallet");
    EXPECT_EQ(other_net.error().kind, RelayInvoiceError::Kind::NetworkMismatch);
    auto bad_domain = murabox_identity(*w, RelayConfig{Network::Zevadev, "relay_example", std::nullopt}, 0);
    ASSERT_FALSE(bad_domain);
    // message() gives only the outermost text, so the underlying cause is not pinned here.
    EXPECT_EQ(bad_domain.error().message(), "murabox identity rejected");

    // Must come after the cases above, which need an open wallet.
    w->lock();
    EXPECT_EQ(address_key(*w, 0).error().message(), "wallet is locked");
    EXPECT_EQ(onion_key::onion_secret_key(*w).error().message(), "wallet is locked");
    // Network and domain match the wallet and the accepted form, leaving the lock as the only
    // reason to refuse.
    auto locked = murabox_identity(*w, RelayConfig{Network::Zevadev, "relay.example", std::nullopt}, 0);
    ASSERT_FALSE(locked);
    // The relay error wraps the wallet's own: chain() joins both texts, and the wallet field keeps
    // the inner kind, so callers can still recognise Locked.
    EXPECT_EQ(locked.error().chain(), "wallet operation failed: wallet is locked");
    EXPECT_EQ(locked.error().kind, RelayInvoiceError::Kind::Wallet);
    EXPECT_EQ(locked.error().wallet.kind(), errors::WalletErrorKind::Locked);
}

TEST(OnionAddress, FormOfTheText) {
    // Every version-3 service id ends in "d": its last five bits hold version 3.
    std::array<std::uint8_t, 32> zero{};
    const auto text = onion_key::onion_address(zero);
    ASSERT_EQ(text.size(), 56u + 6u);
    EXPECT_TRUE(text.ends_with("d.onion"));
    // The first character outside the base32 alphabet is the dot at index 56, which proves that
    // all 56 before it are valid.
    EXPECT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), 56u);
}
