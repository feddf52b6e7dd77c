// The contact key derivations and the pairing's secret hashes leave nothing
// secret behind in freed memory: neither the 16- and 32-byte values a caller
// hands in nor the keys they give. The program's allocator looks into every
// block freed while a derivation runs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fixtures.hpp"
#include "freed_blocks.hpp"
#include "korvo/contact/keys.hpp"
#include "korvo/contact/pairing.hpp"
#include "korvo/crypto/random.hpp"

namespace korvo::contact {
namespace {

namespace freed = korvo::testing::freed;

// Gives N random bytes. A fixed pattern such as all zeros could turn up in an unrelated block,
// while a random 16- or 32-byte value found there is almost surely a copy of this one.
template <std::size_t N>
crypto::SecretBytes<N> fresh() {
    crypto::SecretBytes<N> b;
    crypto::OsRandom().fill(b.mut());
    return b;
}

template <std::size_t N>
void mark(const crypto::SecretBytes<N>& b) {
    freed::add_marker(std::span<const unsigned char>(b.data(), N));
}

// The mailbox goes to add_marker directly, with the length its own view reports, while the other
// two keys take theirs from their type through mark.
void mark_keys(const keys::SlotKeys& k) {
    mark(k.encryption);
    mark(k.hint);
    freed::add_marker(std::span<const unsigned char>(k.mailbox.data(), k.mailbox.view().size()));
}

TEST(DerivationSecrets, NothingSecretStaysInAFreedBlock) {
    const auto wallet_secret = fresh<32>();
    const auto root = keys::contact_root(wallet_secret, 7);
    const auto value16 = fresh<16>();
    const auto secret32 = fresh<32>();
    const auto value32 = fresh<32>();
    const auto a = fresh<32>();
    const auto b = fresh<32>();
    const test::Party inviter(1), invitee(9);
    InviteFields f;
    f.name = "Alice";
    f.reply_key = inviter.enc_public;
    f.relay = "relay.example";
    // A name before :: is looked up only among namespaces and types, so encode is still found
    // although the variable invite is already in scope here.
    const auto invite = *invite::encode(kMainNetwork, f);
    const auto card = invitee.card();
    const auto key_of = [](const crypto::SecretBytes<32>& s) {
        Key32 k;
        std::memcpy(k.data(), s.data(), 32);
        return k;
    };
    struct Case {
        std::string name;
        // Marks what must not stay behind, then derives once under the watch.
        std::function<void()> mark;
        // Each derive gives back nothing, so a failing ASSERT_TRUE leaves only the lambda and the
        // loop below still reaches freed::stop.
        std::function<void()> derive;
    };
    // The lambdas hold references to the locals above. Where a case marks an output, it relies on
    // equal inputs giving equal bytes: slot_keys(root, 3, value16) runs once to learn the keys to
    // look for and again under the watch.
    const Case cases[] = {
        {"contact root",
         [&] {
             mark(wallet_secret);
             mark(root);
         },
         [&] { (void)keys::contact_root(wallet_secret, 7); }},
        {"slot keys",
         [&] {
             mark(root);
             mark(value16);
             mark_keys(*keys::slot_keys(root, 3, value16));
         },
         [&] { ASSERT_TRUE(keys::slot_keys(root, 3, value16)); }},
        {"reply key",
         [&] {
             mark(value16);
             mark(*keys::reply_key(root, value16));
         },
         [&] { ASSERT_TRUE(keys::reply_key(root, value16)); }},
        {"private slot keys",
         [&] {
             mark(secret32);
             mark(value32);
             mark_keys(*keys::private_slot_keys(secret32, value32, 65'600));
         },
         [&] { ASSERT_TRUE(keys::private_slot_keys(secret32, value32, 65'600)); }},
        {"private reply key",
         [&] {
             mark(secret32);
             mark(crypto::SecretBytes<32>(pairing::private_reply_key(key_of(secret32))));
         },
         [&] { (void)pairing::private_reply_key(key_of(secret32)); }},
        {"channel key",
         [&] {
             mark(a);
             mark(b);
             mark(crypto::SecretBytes<32>(pairing::channel_key(key_of(a), key_of(b), invite, card)));
         },
         [&] { (void)pairing::channel_key(key_of(a), key_of(b), invite, card); }},
        {"private short words",
         [&] {
             // Only the two input keys are looked for here; the words that come out are not
             // marked.
             mark(a);
             mark(b);
         },
         [&] { (void)pairing::private_sas(2, card, card, {}, {}, key_of(a), key_of(b)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Marking comes before the watch because it may derive the keys itself, and blocks freed
        // by that first run must not count.
        c.mark();
        freed::watch();
        c.derive();
        // The derived result is a temporary that dies inside derive, so whatever it frees is still
        // watched. Stopping before the check keeps the test's own message strings out of the
        // count.
        const auto seen = freed::stop();
        EXPECT_EQ(seen.holding, 0u) << "of " << seen.freed << " freed blocks";
    }
}

}  // namespace
}  // namespace korvo::contact
