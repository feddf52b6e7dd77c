// The application's side of the secret-carrying calls never leaves a
// password, a phrase or a vault text behind in freed memory: the encoder of
// a call's arguments and the output of a secret-store callback. The
// program's allocator looks into every block freed while they run.
#include <gtest/gtest.h>

#include "bridge/call.hpp"
#include "bridge/callbacks.hpp"
#include "freed_blocks.hpp"

using namespace korvo::app::bridge;
namespace calls = korvo::bridge::calls;
namespace freed = korvo::testing::freed;

TEST(CallSecrets, NoFreedBlockHoldsAnArgumentOrACallbackText) {
    // Long enough to outgrow any first guess of a buffer's size.
    std::string phrase;
    for (int i = 0; i < 23; ++i) phrase += "abandon ";
    phrase += "art";
    const std::string vault = "vault text " + std::string(300, 'v') + " end of the vault text";
    freed::add_marker(std::string_view(phrase).substr(0, 24));
    freed::add_marker(std::string_view(phrase).substr(phrase.size() - 24));
    freed::add_marker(std::string_view(vault).substr(0, 24));
    freed::add_marker(std::string_view(vault).substr(vault.size() - 24));
    // The answer a store callback gives, made (with its own copy of the text) before the watch.
    const std::expected<korvo::bridge::SecretReply, QString> answer = korvo::bridge::SecretReply{true, vault};

    freed::watch();
    std::size_t sizes = 0;
    {
        detail::Raised raised;
        const auto args = detail::encodeCall<calls::validate_mnemonic>(raised, phrase);
        ASSERT_TRUE(args);
        sizes += args->size();
        const auto other = detail::encodeCall<calls::DodiVoviru_change_password>(raised, WalletRef{}, phrase, phrase);
        EXPECT_FALSE(other) << "a disposed wallet is refused before anything is sent";
        const auto output = callbackOutput(answer);
        sizes += output.size();
    }
    const auto seen = freed::stop();
    EXPECT_EQ(sizes, 4 + phrase.size() + 1 + 1 + 1 + 4 + vault.size());
    EXPECT_GT(seen.freed, 0u) << "the watch saw no block freed";
    EXPECT_EQ(seen.holding, 0u) << "freed blocks held the phrase or the vault text";
}
