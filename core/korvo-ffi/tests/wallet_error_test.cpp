#include "korvo/ffi/wallet_error.hpp"

#include <gtest/gtest.h>

#include <set>

namespace korvo::ffi {
namespace {

// The kind numbers, names and codes are read by the application: pin them.
TEST(WalletErrorKinds, NumbersNamesAndCodesArePinned) {
    struct Row {
        int number;
        const char* name;
        std::int32_t code;
    };
    const Row rows[] = {
        {0, "invalidMnemonic", 1},  {1, "wrongPassword", 2},   {3, "walletNotFound", 4},  {7, "invalidArgument", 8},
        {13, "other", 14},          {16, "secretStore", 17},   {20, "panic", 21},         {30, "notDelivered", 31},
        {31, "damagedDatabase", 37}, {32, "httpUrlInvalid", 40}, {54, "contactNotFound", 62}, {69, "wrongPairingClass", 77},
    };
    for (const auto& row : rows) {
        const auto kind = static_cast<WalletErrorKind>(row.number);
        EXPECT_EQ(kind_name(kind), row.name);
        EXPECT_EQ(boundary::kind_code(kind), row.code) << row.name;
    }
    // No code is used twice and the gap 32..36, 38, 39 stays free.
    std::set<std::int32_t> codes;
    for (int n = 0; n < static_cast<int>(kWalletErrorKinds); ++n)
        codes.insert(boundary::kind_code(static_cast<WalletErrorKind>(n)));
    EXPECT_EQ(codes.size(), kWalletErrorKinds);
    for (int free_code : {32, 33, 34, 35, 36, 38, 39}) EXPECT_FALSE(codes.count(free_code)) << free_code;
}

TEST(WalletErrorKinds, MessagesAreCleaned) {
    const auto e = boundary::wallet_error_static(WalletErrorKind::secretStore, "line\none\ttab\x7f \u202eend\u200b.");
    EXPECT_EQ(e.message, "lineonetab end.");
    EXPECT_EQ(e.code, 17);
    const auto long_one = boundary::wallet_error_new(WalletErrorKind::other, std::string(5000, 'x'));
    EXPECT_EQ(long_one.message.size(), kWalletErrorMessageMax);
    // The limit counts characters, not bytes.
    std::string umlauts;
    for (int i = 0; i < 5000; ++i) umlauts += "\xc3\xa4";
    EXPECT_EQ(boundary::clean_message(umlauts).size(), 2 * kWalletErrorMessageMax);
}

}  // namespace
}  // namespace korvo::ffi
