// Byte layouts of the bridge codec, pinned so both sides write and read the
// same bytes; the application side reuses these vectors.
#include <gtest/gtest.h>

#include <limits>

#include "korvo/bridge/records.hpp"

using namespace korvo::bridge;

namespace {

// Takes ints so that tests can mix numbers and character literals in one list without narrowing
// errors. Each keeps its low eight bits, so entries should lie in 0 to 255.
Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// Decodes one value and insists that it uses the whole buffer. On failure it returns no value and,
// if asked, hands over the reader's reason; on success it leaves *error untouched, so a reused
// string may still hold an earlier reason.
template <typename T>
std::optional<T> read_all(const Bytes& b, std::string* error = nullptr) {
    Reader r(b);
    // Decoding returns a T even when the input is bad, and the failure is kept in the reader. The
    // value counts only after finish has succeeded.
    T v = decode<T>(r);
    // Fails both for an earlier decoding error and for bytes left over: an empty text followed by
    // a 7 ends at byte 4 of 5.
    if (!r.finish(b.size())) {
        if (error) *error = r.error();
        return std::nullopt;
    }
    return v;
}

}  // namespace

TEST(BridgeCodec, PrimitiveAndTextLayouts) {
    EXPECT_EQ(to_bytes(std::string{}), B({0, 0, 0, 0}));
    EXPECT_EQ(to_bytes(std::string("abc")), B({3, 0, 0, 0, 0x61, 0x62, 0x63}));
    EXPECT_EQ(to_bytes(Opt<Text>{}), B({0}));
    // The flag 1 and a count of 0, five bytes, against the single 0 of an absent text in the line
    // above.
    EXPECT_EQ(to_bytes(Opt<Text>{Text{}}), B({1, 0, 0, 0, 0}));
    EXPECT_EQ(to_bytes(true), B({1}));
    // Little-endian: the low byte 0x34 comes first. The next line shows that negative numbers use
    // two's complement.
    EXPECT_EQ(to_bytes(std::uint16_t{0x1234}), B({0x34, 0x12}));
    EXPECT_EQ(to_bytes(std::int32_t{-2}), B({0xfe, 0xff, 0xff, 0xff}));
    EXPECT_EQ(to_bytes(std::numeric_limits<std::uint64_t>::max()), Bytes(8, 0xff));
    EXPECT_EQ(to_bytes(Chain::zevadev), B({1, 0, 0, 0}));
    EXPECT_EQ(to_bytes(Bytes{9}), B({1, 0, 0, 0, 9}));
    // Writing true gives 1, but reading accepts 2 as true as well, so a decoded flag need not
    // encode back to the same byte.
    EXPECT_EQ(read_all<bool>(B({2})), true);
    EXPECT_EQ(read_all<std::uint64_t>(Bytes(8, 0xff)), std::numeric_limits<std::uint64_t>::max());
}

TEST(BridgeCodec, MalformedBuffersFailWithTheirReason) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    // In the UTF-8 rows, 0x28 cannot follow 0xc3, 0xc0 0xaf is an overlong slash, and 0xed 0xa0
    // 0x80 is the surrogate U+D800. Counts are signed, so 0x80000000 is reported as negative, not
    // as too large for the buffer.
    const std::vector<Case> cases = {
        {"text not UTF-8", B({2, 0, 0, 0, 0xc3, 0x28}), "text is not well-formed UTF-8"},
        {"overlong UTF-8", B({2, 0, 0, 0, 0xc0, 0xaf}), "text is not well-formed UTF-8"},
        {"surrogate", B({3, 0, 0, 0, 0xed, 0xa0, 0x80}), "text is not well-formed UTF-8"},
        {"negative count", B({0xff, 0xff, 0xff, 0xff}), "negative count -1 for text"},
        {"count beyond buffer", B({5, 0, 0, 0, 1}), "count 5 for text exceeds the 1 bytes left"},
        {"count 2^31", B({0, 0, 0, 0x80}), "negative count -2147483648 for text"},
        {"short", B({1, 0, 0}), "buffer ends inside a value of type text"},
        {"trailing byte", B({0, 0, 0, 0, 7}), "arguments end at byte 4 of 5"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_FALSE(read_all<Text>(c.bytes, &err)) << c.what;
        // Compares the full message, so the wording and the numbers in it are part of what is
        // pinned.
        EXPECT_EQ(err, c.error) << c.what;
    }
}

TEST(BridgeCodec, EnumerationsCheckTheirRange) {
    std::string err;
    EXPECT_EQ(read_all<InviteExpiry>(B({2, 0, 0, 0})), InviteExpiry::sevenDays);
    EXPECT_FALSE(read_all<InviteExpiry>(B({3, 0, 0, 0}), &err));
    EXPECT_EQ(err, "Invalid variant for InviteExpiry: 3");
    // With 71 variants the highest number is 70, so 71 is the first invalid one. The next case
    // reads four 0xff bytes as -1 and covers the lower bound.
    EXPECT_FALSE(read_all<WalletErrorKind>(B({71, 0, 0, 0}), &err));
    EXPECT_EQ(err, "Invalid variant for WalletErrorKind: 71");
    EXPECT_FALSE(read_all<WalletErrorKind>(B({0xff, 0xff, 0xff, 0xff}), &err));
    EXPECT_EQ(err, "Invalid variant for WalletErrorKind: -1");
    // Counts of every enumeration, so a variant added on one side shows here.
    EXPECT_EQ(EnumInfo<Chain>::count, 2);
    EXPECT_EQ(EnumInfo<ContactKind>::count, 3);
    EXPECT_EQ(EnumInfo<HttpExposure>::count, 2);
    EXPECT_EQ(EnumInfo<LogLevel>::count, 5);
    EXPECT_EQ(EnumInfo<PairingClass>::count, 2);
    EXPECT_EQ(EnumInfo<SlatePurpose>::count, 5);
    EXPECT_EQ(EnumInfo<WalletErrorKind>::count, 71);
    EXPECT_EQ(EnumInfo<SelectionStrategy>::count, 2);
    EXPECT_EQ(EnumInfo<SasDecision>::count, 3);
    EXPECT_EQ(EnumInfo<KeysDecision>::count, 2);
    EXPECT_EQ(EnumInfo<CollectTrigger>::count, 4);
    EXPECT_EQ(EnumInfo<ContactRelayMode>::count, 3);
    EXPECT_EQ(EnumInfo<TxStatus>::count, 7);
    EXPECT_EQ(EnumInfo<ImportedTxKind>::count, 8);
    EXPECT_EQ(EnumInfo<LegacyImportStatus>::count, 9);
    EXPECT_EQ(EnumInfo<TorEventKind>::count, 9);
    EXPECT_EQ(EnumInfo<ListenerEventKind>::count, 8);
    EXPECT_EQ(EnumInfo<WalletEventKind>::count, 35);
    // A count does not notice two variants changing places. These two lines fix the numbers at the
    // end of the list, where 35 variants end at 34.
    EXPECT_EQ(static_cast<int>(WalletEventKind::paymentCancelled), 33);
    EXPECT_EQ(static_cast<int>(WalletEventKind::invoiceFromContactRefused), 34);
}

TEST(BridgeCodec, VariantNamesBothWays) {
    // The first and last variants, a middle one, and a list whose items
    // continue on further lines of the declaration.
    struct Row {
        WalletErrorKind kind;
        std::string_view name;
    };
    for (auto [k, name] : {Row{WalletErrorKind::invalidMnemonic, "invalidMnemonic"},
                           Row{WalletErrorKind::damagedDatabase, "damagedDatabase"},
                           Row{WalletErrorKind::urCodeTooLarge, "urCodeTooLarge"},
                           Row{WalletErrorKind::implausibleNodeData, "implausibleNodeData"}}) {
        EXPECT_EQ(enum_name(k), name);
        EXPECT_EQ(enum_from_name<WalletErrorKind>(name), k) << name;
    }
    // Also shows that the names are distinct: if two variants shared a name, the lookup could
    // return only one of them and the row of the other would fail.
    for (int n = 0; n < EnumInfo<WalletErrorKind>::count; ++n) {
        const auto k = static_cast<WalletErrorKind>(n);
        EXPECT_EQ(enum_from_name<WalletErrorKind>(enum_name(k)), k) << n;
    }
    // Checked while compiling, so enum_name has to stay usable in constant expressions.
    static_assert(enum_name(InviteExpiry::sevenDays) == "sevenDays");
    // Numbers and names that are no variant.
    EXPECT_EQ(enum_name(static_cast<WalletErrorKind>(71)), "");
    EXPECT_EQ(enum_name(static_cast<WalletErrorKind>(-1)), "");
    // Near misses for a lookup in the declared list: no text, wrong case, a trailing space, a
    // comma taken along, and two neighbouring names with their separator.
    for (std::string_view bad : {"", "InvalidMnemonic", "invalidMnemonic ", "other,", "locked, foreignWallet"})
        EXPECT_EQ(enum_from_name<WalletErrorKind>(bad), std::nullopt) << bad;
}

TEST(BridgeCodec, ErrorKindCodes) {
    struct Row {
        WalletErrorKind kind;
        std::uint32_t code;
    };
    // The rows include both sides of each break in the numbering: 31 for variant 30, 37 for 31 and
    // 40 for 32, then the last two variants.
    for (auto [k, c] : {Row{WalletErrorKind::invalidMnemonic, 1}, Row{WalletErrorKind::io, 13},
                        Row{WalletErrorKind::cancelled, 19}, Row{WalletErrorKind::panic, 21},
                        Row{WalletErrorKind::notDelivered, 31}, Row{WalletErrorKind::damagedDatabase, 37},
                        Row{WalletErrorKind::httpUrlInvalid, 40}, Row{WalletErrorKind::torNotRunning, 43},
                        Row{WalletErrorKind::wrongPairingClass, 77}, Row{WalletErrorKind::implausibleNodeData, 78}})
        EXPECT_EQ(wallet_error_code(k), c) << static_cast<int>(k);
    // Both numbers travel: the variant 20 first, then the code 21, then the text.
    EXPECT_EQ(to_bytes(WalletError{WalletErrorKind::panic, 21, "x"}), B({20, 0, 0, 0, 21, 0, 0, 0, 1, 0, 0, 0, 'x'}));
}

TEST(BridgeCodec, StreamSinkPortText) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> port;
    };
    // The port is a decimal text that has to fit a signed 64-bit number. A leading plus is
    // accepted, both limits are covered, and one above the maximum, trailing letters, a lone sign
    // and a leading space are refused.
    for (const auto& c : std::vector<Case>{{"+42", 42},
                                           {"42", 42},
                                           {"-7", -7},
                                           {"9223372036854775807", INT64_MAX},
                                           {"-9223372036854775808", INT64_MIN},
                                           {"9223372036854775808", std::nullopt},
                                           {"42a", std::nullopt},
                                           {"", std::nullopt},
                                           {"+", std::nullopt},
                                           {" 1", std::nullopt}}) {
        const auto bytes = to_bytes(Text(c.text));
        auto s = read_all<Sink<LogEntry>>(bytes);
        // An assertion and not an expectation: once both sides agree on having a value, the port
        // can be dereferenced below.
        ASSERT_EQ(s.has_value(), c.port.has_value()) << c.text;
        if (s) {
            EXPECT_EQ(s->port, *c.port) << c.text;
        }
    }
}

TEST(BridgeCodec, HandlesAndCallbacks) {
    EXPECT_EQ(to_bytes(Handle<DodiVoviruObject>{5}), B({5, 0, 0, 0, 0, 0, 0, 0}));
    // Eight bytes of handle, then the size hint 104 in four bytes, little-endian. The plain handle
    // above ends after its eight.
    EXPECT_EQ(to_bytes(NewHandle<AppSecretStoreObject>{7}), B({7, 0, 0, 0, 0, 0, 0, 0, 104, 0, 0, 0}));
    EXPECT_EQ(to_bytes(NewHandle<DodiVoviruObject>{1}).back(), 0);
    EXPECT_EQ(NewHandle<KorvoRuntimeObject>{}.size_hint, 64);
    EXPECT_EQ(NewHandle<MockChainObject>{}.size_hint, 56);
    EXPECT_EQ(to_bytes(AppObject{-2}), B({0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
}

TEST(BridgeCodec, WalletConfigLayout) {
    WalletConfig c;
    c.data_dir = "d";
    c.chain = Chain::zevadev;
    c.node_url = "u";
    c.murabox_domain = "m";
    c.murabox_port = 443;
    // Sets the first and the last of the 34 tuning values and leaves the others 0, so the checks
    // below find both ends of the nested block.
    c.net.node.connect_timeout_s = 1;
    c.net.tor.request_timeout_s = 34;
    const auto b = to_bytes(c);
    // 5 + 4 + 5 + 1 (absent secret) + 5 + 2 + 4 (no routes) + 34 * 4 tuning values.
    ASSERT_EQ(b.size(), 5u + 4 + 5 + 1 + 5 + 2 + 4 + 34 * 4);
    EXPECT_EQ(b[14], 0);                                                // node_api_secret absent
    EXPECT_EQ(Bytes(b.begin() + 22, b.begin() + 26), B({0, 0, 0, 0}));  // empty onion route list
    EXPECT_EQ(b[26], 1);
    EXPECT_EQ(b.back(), 0);
    // The last value occupies bytes 158 to 161. Its low byte holds the 34, and the line above
    // checks that its high byte is 0.
    EXPECT_EQ(b[b.size() - 4], 34);
    EXPECT_EQ(read_all<WalletConfig>(b), c);
}

TEST(BridgeCodec, ResultRecordLayouts) {
    // A balance event: kind, two absent fields, the summary, then 21 absent fields.
    WalletEvent e;
    e.kind = WalletEventKind::balance;
    // Filled by position with different numbers, so the first one, 10, can be recognised at byte 7
    // below.
    e.summary = WalletSummary{10, 9, 8, 7, 6, 5, 4, 3, true, false};
    const auto b = to_bytes(e);
    ASSERT_EQ(b.size(), 4u + 1 + 1 + 1 + 8 * 8 + 2 + 21);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 7), B({1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(b[7], 10);
    // Seven bytes come before the summary and its eight numbers take 64, which puts the first flag
    // at byte 71 and the second at 72.
    EXPECT_EQ(b[6 + 1 + 64], 1);      // the summary's restore flag
    EXPECT_EQ(b[6 + 1 + 64 + 1], 0);  // not just refreshed
    EXPECT_EQ(Bytes(b.end() - 21, b.end()), Bytes(21, 0));
    // The round trip compares whole records, but would also pass if writing and reading shared a
    // wrong order; the fixed offsets above guard against that.
    EXPECT_EQ(read_all<WalletEvent>(b), e);

    // A transaction without any optional value: 28 fields, each absent one a single 0.
    const auto t = to_bytes(TransactionDetails{});
    // One term per field in wire order, 73 bytes altogether. A new field needs its own term here.
    EXPECT_EQ(t.size(), 4u + 4 + 4 + 1 + 1 + 8 + 8 + 1 + 8 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 1 + 1 + 4 + 4 +
                            1 + 1 + 1 + 1);

    EXPECT_EQ(to_bytes(InboxReport{}), Bytes(32, 0));
    EXPECT_EQ(to_bytes(List<ContactView>{}), B({0, 0, 0, 0}));
    // The two records have the same layout, so their bytes agree when their contents do.
    EXPECT_EQ(to_bytes(PaidInvoice{3, "s", 4, 5}), to_bytes(SentTx{3, "s", 4, 5}));
    EXPECT_EQ(to_bytes(SecretReply{true, std::nullopt}), B({1, 0}));
    EXPECT_EQ(to_bytes(SendOptions{SelectionStrategy::all, 11, {}}), B({1, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0}));
    // The four zero bytes after 'm' are the empty span list, which still takes its place before
    // the count of fields.
    EXPECT_EQ(
        to_bytes(LogEntry{LogLevel::warn, "t", "m", {}, {{"a", "b"}}}),
        B({1, 0, 0, 0, 1, 0, 0, 0, 't', 1, 0, 0, 0, 'm', 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'a', 1, 0, 0, 0, 'b'}));
}
