#include "korvo/ffi/wallet_error.hpp"

#include "api/errors.hpp"
#include "korvo/wallet_contacts/errors.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace korvo::ffi {
namespace {

// The kind numbers, names and codes are read by the application: pin them.
TEST(WalletErrorKinds, NumbersNamesAndCodesArePinned) {
    struct Row {
        int number;
        const char* name;
        std::uint32_t code;
    };
    const Row rows[] = {
        {0, "invalidMnemonic", 1},  {1, "wrongPassword", 2},     {3, "walletNotFound", 4},
        {7, "invalidArgument", 8},  {13, "other", 14},           {16, "secretStore", 17},
        {20, "panic", 21},          {30, "notDelivered", 31},    {31, "damagedDatabase", 37},
        {32, "httpUrlInvalid", 40}, {54, "contactNotFound", 62}, {69, "wrongPairingClass", 77},
    };
    for (const auto& row : rows) {
        const auto kind = static_cast<bridge::WalletErrorKind>(row.number);
        EXPECT_EQ(bridge::enum_name(kind), row.name);
        EXPECT_EQ(bridge::wallet_error_code(kind), row.code) << row.name;
    }
    // No code is used twice and the gap 32..36, 38, 39 stays free.
    constexpr int kinds = bridge::EnumInfo<bridge::WalletErrorKind>::count;
    std::set<std::uint32_t> codes;
    for (int n = 0; n < kinds; ++n) codes.insert(bridge::wallet_error_code(static_cast<bridge::WalletErrorKind>(n)));
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(kinds));
    for (std::uint32_t free_code : {32u, 33u, 34u, 35u, 36u, 38u, 39u})
        EXPECT_FALSE(codes.count(free_code)) << free_code;
}

// The core's error families name the bridge kind they become as text; a
// name the bridge does not declare would silently become `other`.
TEST(WalletErrorKinds, EveryKindNameTheCoreGivesIsDeclaredByTheBridge) {
    using wallet::errors::BridgeKind;
    for (int n = 0; n <= static_cast<int>(BridgeKind::Other); ++n) {
        const auto name = wallet::errors::bridge_kind_name(static_cast<BridgeKind>(n));
        EXPECT_EQ(bridge::enum_name(boundary::kind_from_name(name)), name) << n;
    }
    for (std::size_t n = 0; n < wallet_contacts::kContactsErrorKinds; ++n) {
        const wallet_contacts::ContactsError e(static_cast<wallet_contacts::ContactsErrorKind>(n));
        if (e.api_kind().empty()) continue;  // passes its carried error's kind on
        EXPECT_EQ(bridge::enum_name(boundary::kind_from_name(e.api_kind())), e.api_kind()) << n;
    }
    EXPECT_EQ(boundary::kind_from_name("notAKind"), bridge::WalletErrorKind::other);
    EXPECT_EQ(boundary::kind_from_name(""), bridge::WalletErrorKind::other);
}

TEST(WalletErrorKinds, MessagesAreCleaned) {
    const auto e =
        boundary::wallet_error_static(bridge::WalletErrorKind::secretStore, "line\none\ttab\x7f \u202eend\u200b.");
    EXPECT_EQ(e.message, "line one tab end.");
    EXPECT_EQ(e.code, 17u);
    const auto long_one = boundary::wallet_error_new(bridge::WalletErrorKind::other, std::string(5000, 'x'));
    EXPECT_EQ(long_one.message, std::string(kWalletErrorMessageMax - 1, 'x') + "\u2026");
    // The limit counts characters, not bytes.
    std::string umlauts;
    for (int i = 0; i < 5000; ++i) umlauts += "\xc3\xa4";
    EXPECT_EQ(boundary::clean_message(umlauts).size(), 2 * (kWalletErrorMessageMax - 1) + 3);
}

TEST(WalletErrorKinds, MessageCleaningRules) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {std::string(4128, 'a'), std::string(4128, 'a')},
        {"two\r\n\r\nwords", "two words"},
        {"a \n b", "a   b"},
        {"\x01\x02\x7f", ""},
        {"x\n\x01\ny", "x y"},  // a dropped character does not end a run of breaks
        {"left\u2028\u2029right", "left right"},
        {"\u061c\u2060\ufeffz", "z"},
    };
    for (const auto& c : cases) EXPECT_EQ(boundary::clean_message(c.in), c.out) << c.in;
    EXPECT_EQ(boundary::clean_message(std::string(300, 'c'), 256), std::string(255, 'c') + "\u2026");
}

TEST(WalletErrorKinds, CauseChainsCutEachTextAndDropRepeats) {
    std::string seventeen;
    for (int i = 0; i < 17; ++i) seventeen += (i ? ": t" : "t") + std::to_string(i);
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += (i ? ": t" : "t") + std::to_string(i);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"wallet operation failed: wallet is locked", "wallet operation failed: wallet is locked"},
        {"slate file failed: slate file failed: gone", "slate file failed: gone"},
        {"a: b: a", "a: b: a"},  // only a text equal to the one before it is dropped
        {"outer: " + std::string(300, 'x'), "outer: " + std::string(255, 'x') + "\u2026"},
        {seventeen, sixteen},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(boundary::chain_message(in), out) << in;
}

}  // namespace
}  // namespace korvo::ffi
