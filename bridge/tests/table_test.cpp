// The call table against the lists of ids by mode and the layouts that both
// sides must share; the golden file holds every call's signature line.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "korvo/bridge/calls.hpp"

using namespace korvo::bridge;

namespace {

std::set<int> ids_of(Mode m) {
    std::set<int> s;
    for_each_call([&]<typename C>() {
        if (C::mode == m) s.insert(C::id);
    });
    return s;
}

std::set<int> ranges(std::initializer_list<std::pair<int, int>> rs) {
    std::set<int> s;
    for (auto [a, b] : rs)
        for (int i = a; i <= b; ++i) s.insert(i);
    return s;
}

}  // namespace

TEST(BridgeTable, IdsByMode) {
    int count = 0, last = 0;
    for_each_call([&]<typename C>() {
        ++count;
        EXPECT_EQ(C::id, last + 1) << C::name;
        last = C::id;
    });
    EXPECT_EQ(count, 172);
    EXPECT_EQ(ids_of(Mode::async), ranges({{3, 40},
                                           {42, 45},
                                           {48, 50},
                                           {52, 56},
                                           {59, 61},
                                           {63, 104},
                                           {106, 106},
                                           {109, 115},
                                           {119, 121},
                                           {123, 124},
                                           {151, 152},
                                           {154, 154},
                                           {159, 160},
                                           {166, 166},
                                           {168, 168},
                                           {170, 172}}));
    EXPECT_EQ(ids_of(Mode::pool), (std::set<int>{46, 125, 127, 129, 153, 155, 156, 157, 158, 165}));
    EXPECT_EQ(ids_of(Mode::sync), ranges({{1, 2},
                                          {41, 41},
                                          {47, 47},
                                          {51, 51},
                                          {57, 58},
                                          {62, 62},
                                          {105, 105},
                                          {107, 108},
                                          {116, 118},
                                          {122, 122},
                                          {126, 126},
                                          {128, 128},
                                          {130, 150},
                                          {161, 164},
                                          {167, 167},
                                          {169, 169}}));
}

namespace {
std::string golden(const char* name) {
    std::ifstream in(std::string(KORVO_BRIDGE_GOLDEN_DIR) + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

// The hash is computed from the description alone, the same on both sides:
// the golden files' description answers this build's hash, and any change
// to a signature, a record's fields or an enumeration's variants answers
// another number, which an application built from this table refuses.
TEST(BridgeTable, ContentHashIsComputedFromTheWholeDescription) {
    EXPECT_EQ(layout_text(), golden("layouts.txt"));
    const auto text = description_text();
    ASSERT_EQ(text, golden("calls.txt") + golden("layouts.txt"));
    EXPECT_EQ(content_hash(), content_hash_of(golden("calls.txt") + golden("layouts.txt")));
    // No published number stands in for a description: the one the hash
    // was once published with answers its own fingerprint like any other.
    EXPECT_NE(content_hash(), 1663732635);
    const std::pair<std::string, std::string> edits[] = {
        {"change_outputs: u32", "change_outputs: u64"},
        // Two fields of one type in another order read each other's values.
        {"restore_scan_required: bool, refreshed: bool", "refreshed: bool, restore_scan_required: bool"},
        {"tip_height: u64, last_confirmed_height: u64", "last_confirmed_height: u64, tip_height: u64"},
        {"enum SelectionStrategy(smallest, all)", "enum SelectionStrategy(all, smallest)"},
        {"169 address_signature_chain sync", "169 address_signature_chain async"},
        {"58 DodiVoviru_lock sync error", "58 DodiVoviru_lock sync none"},
    };
    for (const auto& [from, to] : edits) {
        auto changed = text;
        const auto at = changed.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        changed.replace(at, from.size(), to);
        EXPECT_NE(content_hash_of(changed), content_hash()) << to;
        EXPECT_EQ(content_hash_of(changed), content_hash_of(changed)) << "the same description, the same hash";
    }
    EXPECT_NE(content_hash_of(text + "\n"), content_hash());
}

namespace one_build {
struct Pair {
    std::uint64_t total{0};
    std::uint64_t spendable{0};
    bool restore_scan_required{false};
    bool refreshed{false};
    KORVO_BRIDGE_RECORD(Pair, total, spendable, restore_scan_required, refreshed)
};
}  // namespace one_build
namespace other_build {
struct Pair {
    std::uint64_t spendable{0};
    std::uint64_t total{0};
    bool refreshed{false};
    bool restore_scan_required{false};
    KORVO_BRIDGE_RECORD(Pair, spendable, total, refreshed, restore_scan_required)
};
}  // namespace other_build

// Two builds of one record whose fields of the same type stand in another
// order describe different layouts, so their hashes differ and neither side
// reads the other's fields.
TEST(BridgeTable, FieldsOfOneTypeInAnotherOrderGiveAnotherHash) {
    detail::Layouts one, other;
    one.add<one_build::Pair>();
    other.add<other_build::Pair>();
    const auto a = one.take();
    const auto b = other.take();
    EXPECT_EQ(a, "record Pair(total: u64, spendable: u64, restore_scan_required: bool, refreshed: bool)\n");
    EXPECT_NE(a, b);
    EXPECT_NE(content_hash_of(a), content_hash_of(b));
}

TEST(BridgeTable, SignaturesMatchTheGoldenFile) {
    std::ifstream in(std::string(KORVO_BRIDGE_GOLDEN_DIR) + "/calls.txt");
    ASSERT_TRUE(in);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(table_text(), ss.str());
    EXPECT_EQ(table_fingerprint(), 92808287u);
}

TEST(BridgeTable, ArgumentBytesOfTellingCalls) {
    // The HTTP send carries a bool between the address and the message.
    using SendHttp = std::tuple_element_t<4, calls::DodiVoviru_send_http::Args>;
    static_assert(std::is_same_v<SendHttp, bool>);
    static_assert(std::is_same_v<std::tuple_element_t<4, calls::DodiVoviru_send_tor::Args>, Opt<Text>>);
    // A contact send ends with an optional purpose and the relay mode.
    using CS = calls::DodiVoviru_contact_send::Args;
    static_assert(std::is_same_v<std::tuple_element_t<6, CS>, Opt<SlatePurpose>>);
    static_assert(std::is_same_v<std::tuple_element_t<7, CS>, ContactRelayMode>);
    // An invoice to a contact has a plain purpose between two optional texts.
    using CI = calls::DodiVoviru_contact_issue_invoice::Args;
    static_assert(std::is_same_v<std::tuple_element_t<4, CI>, SlatePurpose>);
    // A scan without a start height is the byte 00 between the handle and the bool.
    Writer w;
    encode(w, WalletH{1});
    encode(w, Opt<u64>{});
    encode(w, true);
    encode(w, Sink<ScanProgress>{9});
    EXPECT_EQ(w.bytes(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, '9'}));
    static_assert(calls::DodiVoviru_events::mode == Mode::pool);
    static_assert(!calls::DodiVoviru_refresh::has_error);
    static_assert(calls::wallet_error_kind_code::mode == Mode::pool);
}
