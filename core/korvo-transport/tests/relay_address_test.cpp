// Relay addresses: the key text of known keys on both networks, the parser's
// order of checks with their texts, writing back, and key ownership.
#include <gtest/gtest.h>

#include "korvo/transport/relay_address.hpp"

namespace korvo::transport {
namespace {

using K = AddressError::Kind;

// Builds the secret key whose value is n: 31 zero bytes, then n as the last and lowest byte. n
// must not be 0, since zero is not a valid secret key and the result is dereferenced unchecked.
crypto::SecretKey small_key(std::uint8_t n) {
    crypto::Bytes b(32, 0);
    b[31] = n;
    return *crypto::SecretKey::from_bytes(b);
}
// Gives n*G, so pub_of(1) is the generator point itself. The tests use it as the owner of the key
// texts for key 1.
crypto::PublicKey pub_of(std::uint8_t n) { return *crypto::public_key_of(small_key(n)); }

// Key texts of the secret keys 1 and 2, computed apart from this code.
constexpr std::string_view kKey1Mainnet = "esXEUSzaQgaEtFRx69W8DnErs9R6Q6UwgR52Qc2c6mAFtfCu8sku";
// The same public key as the Mainnet text, but the network's version bytes are part of what is
// encoded, so the whole text differs and not just a prefix.
constexpr std::string_view kKey1Zevadev = "zzNzEPzvDbAwQdERJTBaVT76iEjow1MopVnkWP9Usqf4BgFp1uva";
constexpr std::string_view kKey2Mainnet = "esXp4m7P6QgfToykWPBt2SgvrfAtXPEr7BuL1RkacGM4rwxATjkc";

TEST(RelayKeyText, KnownKeysOnBothNetworks) {
    EXPECT_EQ(address::key_text(pub_of(1), RelayNetwork::Mainnet), kKey1Mainnet);
    EXPECT_EQ(address::key_text(pub_of(1), RelayNetwork::Zevadev), kKey1Zevadev);
    EXPECT_EQ(address::key_text(pub_of(2), RelayNetwork::Mainnet), kKey2Mainnet);
    EXPECT_EQ(key_version_bytes(RelayNetwork::Mainnet), (std::array<std::uint8_t, 2>{0x01, 0x00}));
    EXPECT_EQ(key_version_bytes(RelayNetwork::Zevadev), (std::array<std::uint8_t, 2>{0x01, 0x88}));
    // The round trip uses one key on both networks, so it shows that the network is taken from the
    // argument in both directions.
    for (auto n : {RelayNetwork::Mainnet, RelayNetwork::Zevadev}) {
        auto back = address::decode_key_text(address::key_text(pub_of(2), n), n);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, pub_of(2));
    }
}

TEST(RelayAddressParse, FormsThatParse) {
    const std::string key(kKey1Mainnet);
    // The field written is what format_address returns, which is not always the text that was
    // parsed: the scheme and a port of 443 are dropped, while the domain keeps its capitals.
    struct Case {
        std::string text;
        std::string domain;
        std::optional<std::uint16_t> port;
        std::string written;
    };
    // Leading zeros in a port are accepted, so 000443 is read as 443 and then left out when
    // written. Port 0 is a real value, different from no port, and is written back. A domain of
    // three dots passes because only its length and characters are checked, not its structure.
    const std::vector<Case> cases = {
        {key + "@relay.example", "relay.example", std::nullopt, key + "@relay.example"},
        {"murabox://" + key + "@relay.example", "relay.example", std::nullopt, key + "@relay.example"},
        {key + "@Relay.Example:8443", "Relay.Example", 8443, key + "@Relay.Example:8443"},
        {key + "@relay.example:000443", "relay.example", 443, key + "@relay.example"},
        {key + "@relay.example:0", "relay.example", 0, key + "@relay.example:0"},
        {key + "@127.0.0.1:3420", "127.0.0.1", 3420, key + "@127.0.0.1:3420"},
        {key + "@...", "...", std::nullopt, key + "@..."},
    };
    for (const auto& c : cases) {
        auto a = address::parse_address(c.text, RelayNetwork::Mainnet);
        ASSERT_TRUE(a) << c.text << ": " << a.error();
        EXPECT_EQ(a->key, pub_of(1)) << c.text;
        EXPECT_EQ(a->domain, c.domain) << c.text;
        // The port is compared as an optional: an address without one stays without one, and 443
        // is not filled in while parsing.
        EXPECT_EQ(a->port, c.port) << c.text;
        EXPECT_EQ(a->network, RelayNetwork::Mainnet);
        EXPECT_EQ(address::format_address(*a), c.written) << c.text;
        // The key text is produced from the parsed key and network, so this shows that nothing of
        // the original spelling has to be stored.
        EXPECT_EQ(address::address_key_text(*a), key);
    }
}

// The checks run from total length through key length, alphabet, checksum and network to domain
// and port, and the first failure is reported. Texts with two faults pin the order: 513 letters
// are also too long for a key, yet the result is TooLong, and a short key before a bad domain
// gives KeyLength.
TEST(RelayAddressParse, RefusalsInTheOrderOfTheChecks) {
    const std::string key(kKey1Mainnet);
    std::string bad_sum = key;
    // Swaps the last character for another one from the base58 alphabet. Length and alphabet stay
    // valid, so only the checksum can object. The condition makes sure the character really
    // changes: this key ends in u and gets v.
    bad_sum.back() = bad_sum.back() == 'u' ? 'v' : 'u';
    struct Case {
        std::string what;
        std::string text;
        K kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"513 bytes", std::string(513, 'a'), K::TooLong, "address has 513 bytes, the limit is 512"},
        {"512 bytes reach the key", std::string(512, 'a'), K::KeyLength, "address key has 512 characters, expected 52"},
        {"scheme alone", "murabox://", K::KeyLength, "address key has 0 characters, expected 52"},
        {"51 characters", key.substr(1) + "@relay.example", K::KeyLength, "address key has 51 characters, expected 52"},
        {"53 characters", key + "1@relay.example", K::KeyLength, "address key has 53 characters, expected 52"},
        {"scheme in capitals", "MURABOX://" + key + "@relay.example", K::KeyLength,
         "address key has 62 characters, expected 52"},
        {"zero", "0" + key.substr(1) + "@relay.example", K::NotBase58, "address key is not base58"},
        {"capital O", "O" + key.substr(1) + "@relay.example", K::NotBase58, "address key is not base58"},
        {"capital I", key.substr(0, 51) + "I@relay.example", K::NotBase58, "address key is not base58"},
        {"small l", key.substr(0, 51) + "l@relay.example", K::NotBase58, "address key is not base58"},
        {"one character changed", bad_sum + "@relay.example", K::Checksum, "address checksum does not match"},
        {"other network", std::string(kKey1Zevadev) + "@relay.example", K::WrongNetwork,
         "address is not a Mainnet address"},
        {"bare key", key, K::MissingDomain, "address names no domain and no default domain was given"},
        {"empty domain", key + "@", K::InvalidDomain,
         "address domain is empty, too long or has characters outside [a-zA-Z0-9.]"},
        {"underscore", key + "@re_lay.example", K::InvalidDomain,
         "address domain is empty, too long or has characters outside [a-zA-Z0-9.]"},
        {"254-byte domain", key + "@" + std::string(254, 'a'), K::InvalidDomain,
         "address domain is empty, too long or has characters outside [a-zA-Z0-9.]"},
        {"empty port", key + "@relay.example:", K::InvalidPort, "address port is not a number from 0 to 65535"},
        {"signed port", key + "@relay.example:+443", K::InvalidPort, "address port is not a number from 0 to 65535"},
        {"port 65536", key + "@relay.example:65536", K::InvalidPort, "address port is not a number from 0 to 65535"},
        {"second colon", key + "@relay.example:80:81", K::InvalidPort, "address port is not a number from 0 to 65535"},
        {"bad key before bad domain", key.substr(1) + "@re_lay", K::KeyLength,
         "address key has 51 characters, expected 52"},
    };
    for (const auto& c : cases) {
        auto a = address::parse_address(c.text, RelayNetwork::Mainnet);
        ASSERT_FALSE(a) << c.what;
        EXPECT_EQ(a.error().kind, c.kind) << c.what;
        // The texts are compared in full because they carry the measured values, such as the
        // number of characters found.
        EXPECT_EQ(a.error().message(), c.message) << c.what;
    }
    // A 253-byte domain is the longest accepted.
    EXPECT_TRUE(address::parse_address(key + "@" + std::string(253, 'a'), RelayNetwork::Mainnet));
}

TEST(RelayAddressParse, BareKeysAndDefaultDomains) {
    const std::string key(kKey1Zevadev);
    // This form wants only the key, so a bare key text is enough, where parse_address reports
    // MissingDomain.
    auto owned = address::parse_address_owned(key, RelayNetwork::Zevadev);
    ASSERT_TRUE(owned) << owned.error();
    EXPECT_EQ(*owned, pub_of(1));
    auto owned_full = address::parse_address_owned(key + "@relay.example:9", RelayNetwork::Zevadev);
    ASSERT_TRUE(owned_full);
    EXPECT_EQ(*owned_full, pub_of(1));
    // A domain that is present is still checked, although the result does not contain it. A wrong
    // address is refused and not silently cut down to its key.
    EXPECT_EQ(address::parse_address_owned(key + "@bad_domain", RelayNetwork::Zevadev).error().kind, K::InvalidDomain);
    // The default domain is taken as it is, without the domain check.
    auto with_default = address::parse_address_with_default(key, RelayNetwork::Zevadev, std::string_view("any_host"));
    ASSERT_TRUE(with_default);
    // The underscore would be refused inside an address text. A caller that passes a default
    // domain is therefore responsible for its form.
    EXPECT_EQ(with_default->domain, "any_host");
    EXPECT_FALSE(with_default->port);
}

TEST(RelayAddressBuild, BuiltAddressesParseBackAndKeysMustBelong) {
    // The port 3420 is not the default, so it has to survive both the writing and the parsing for
    // the two addresses to be equal.
    auto built = address::build_address(pub_of(1), "relay.example", 3420, RelayNetwork::Zevadev);
    ASSERT_TRUE(built);
    EXPECT_EQ(address::format_address(*built), std::string(kKey1Zevadev) + "@relay.example:3420");
    auto parsed = address::parse_address(address::format_address(*built), RelayNetwork::Zevadev);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, *built);
    // Building checks the domain as parsing does, so an address that could not be read back is not
    // created from an empty domain.
    EXPECT_EQ(address::build_address(pub_of(1), "", std::nullopt, RelayNetwork::Zevadev).error().kind,
              K::InvalidDomain);

    // Success returns an object that holds the address together with its secret key, so later code
    // can take the pair as already matched. The check derives from the key passed in: key 1 fits
    // the address built from pub_of(1), key 2 does not.
    auto mine = address::check_key_belongs(small_key(1), *built);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->address(), *built);
    EXPECT_EQ(mine->secret_key(), small_key(1));
    auto other = address::check_key_belongs(small_key(2), *built);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "murabox secret key does not belong to the address");
}

TEST(RelayAddressCompare, OneMailboxIsOneKeyOnOneRelay) {
    auto a = *address::parse_address(std::string(kKey1Mainnet) + "@relay.example", RelayNetwork::Mainnet);
    // Differs from the first address in the capitals of the domain and in a written port, and is
    // still the same mailbox.
    auto same = *address::parse_address(std::string(kKey1Mainnet) + "@RELAY.example:443", RelayNetwork::Mainnet);
    auto other_relay = *address::parse_address(std::string(kKey1Mainnet) + "@relay2.example", RelayNetwork::Mainnet);
    auto other_key = *address::parse_address(std::string(kKey2Mainnet) + "@relay.example", RelayNetwork::Mainnet);
    EXPECT_TRUE(address::same_mailbox(a, same));
    EXPECT_FALSE(address::same_mailbox(a, other_relay));
    EXPECT_FALSE(address::same_mailbox(a, other_key));
    // Works on a copy in which only the network changes, so key and domain are equal and the
    // network alone makes the difference.
    auto other_network = a;
    other_network.network = RelayNetwork::Zevadev;
    EXPECT_FALSE(address::same_mailbox(a, other_network));

    const std::string key(kKey1Mainnet);
    // The overload for texts parses both sides on the given network before comparing. The port
    // plays no part even when it is not the default: no port and 8443 still name one mailbox.
    EXPECT_TRUE(address::same_mailbox(key + "@relay.example", "murabox://" + key + "@Relay.Example:8443",
                                      RelayNetwork::Mainnet));
    // Equal texts are not enough. If a side does not parse, the answer is false: here the key
    // belongs to the other network, then a domain is missing, and last both texts are empty.
    EXPECT_FALSE(address::same_mailbox(key + "@relay.example", key + "@relay.example", RelayNetwork::Zevadev));
    EXPECT_FALSE(address::same_mailbox(key + "@relay.example", key, RelayNetwork::Mainnet));
    EXPECT_FALSE(address::same_mailbox("", "", RelayNetwork::Mainnet));
}

// Only the name localhost, in any case, and complete dotted addresses starting with 127 count as
// local. The test works on the text alone, so near misses such as a trailing dot or space, three
// or five parts, a part of 256 or an empty part all give false. The IPv6 loopback is not accepted
// either, with or without brackets.
TEST(RelayEndpoints, LoopbackHostsAreOnlyLocalhostAndOneTwoSeven) {
    const std::vector<std::pair<std::string_view, bool>> cases{
        {"localhost", true},
        {"LocalHost", true},
        {"LOCALHOST", true},
        {"127.0.0.1", true},
        {"127.255.3.9", true},
        {"127.1.1.1", true},
        {"::1", false},
        {"[::1]", false},
        {"localhost.", false},
        {"a.localhost", false},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"127.0.0", false},
        {"127.0.0.1.5", false},
        {"127.0.0.256", false},
        {"127.0.0.1 ", false},
        {"127..0.1", false},
        {"1270.0.0.1", false},
        {"", false},
        {"relay.example", false},
    };
    for (const auto& [host, local] : cases) EXPECT_EQ(address::is_local_host(host), local) << host;
}

TEST(RelayEndpoints, OnlyPublicAddressesArePublic) {
    // Every address a relay named by a contact must not be reached at:
    // loopback, private, shared, link- and site-local, documentation,
    // reserved, and IPv6 forms that carry such an IPv4 address.
    for (const char* a : {"127.0.0.1",
                          "10.9.9.9",
                          "172.16.0.1",
                          "172.31.255.255",
                          "192.168.0.1",
                          "169.254.1.1",
                          "100.64.0.1",
                          "0.0.0.0",
                          "192.0.2.1",
                          "198.51.100.7",
                          "203.0.113.9",
                          "198.18.0.1",
                          "224.0.0.1",
                          "255.255.255.255",
                          "::",
                          "::1",
                          "fd00::1",
                          "fc00::1",
                          "fe80::1",
                          "febf::1",
                          "fec0::1",
                          "feff::1",
                          "ff02::1",
                          "::ffff:10.0.0.1",
                          "::ffff:127.0.0.1",
                          "::127.0.0.1",
                          "::8.8.8.8",
                          "::ffff:0:127.0.0.1",
                          "64:ff9b::7f00:1",
                          "2002:7f00:1::1",
                          "2001:db8::1",
                          "2001::1",
                          "100::1",
                          "not an address",
                          ""})
        EXPECT_TRUE(address::non_public_address(a)) << a;
    for (const char* a : {"93.184.216.34", "8.8.8.8", "172.32.0.1", "100.128.0.1", "2606:2800:220:1::1",
                          "::ffff:93.184.216.34", "64:ff9b::808:808", "2002:5db8:d822::1"})
        EXPECT_FALSE(address::non_public_address(a)) << a;
}

// Without a port the flag decides: 443 when it is false, 80 when it is true. A given port is kept
// as it is in both cases, and the flag is carried on in the endpoint, so the port alone never
// tells whether the connection is plain.
TEST(RelayEndpoints, DefaultPortsFollowThePlainFlag) {
    EXPECT_EQ(address::relay_endpoint("relay.example", std::nullopt, false),
              (RelayEndpoint{"relay.example", 443, false}));
    EXPECT_EQ(address::relay_endpoint("localhost", std::nullopt, true), (RelayEndpoint{"localhost", 80, true}));
    EXPECT_EQ(address::relay_endpoint("localhost", 8080, true), (RelayEndpoint{"localhost", 8080, true}));
    EXPECT_EQ(address::relay_endpoint("relay.example", 3420, false), (RelayEndpoint{"relay.example", 3420, false}));
}

}  // namespace
}  // namespace korvo::transport
