// The library as the application drives it: loaded with dlopen, checked by
// its content hash, then used purely through function ids and encoded
// buffers. One node stand-in serves the whole binary.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#ifdef KORVO_MURA_BIN
// Must come before app_wallets.hpp, which includes the node's process helper and compiles the Node
// class only when this name is defined.
#define MURA_PROGRAM KORVO_MURA_BIN
#endif
#include "app_wallets.hpp"
#include "relay_launcher.hpp"

using namespace harness;
namespace fs = std::filesystem;

namespace {

// Both passwords are later searched for in the collected log text, so a test must not log these
// strings itself.
const std::string kPasswordA = "correct-horse-A-91";
const std::string kPasswordB = "battery-staple-B-37";

using mura_test::TempDir;

// The same object the callback thread reads and writes while it answers the core. Its mutex has to
// be held wherever a callback may run at the same moment.
SecretStores& g_stores = SecretStores::get();

// The library, its runtime object and the callback thread are static members of AppWallets, so the
// tests of this binary share one loaded core. Tests keep apart by using folder names and secret
// store numbers of their own; a number used twice would let one wallet see another's items.
class Harness : public ::testing::Test, protected AppWallets {
  protected:
    static inline std::int64_t log_port = 0;
    static inline TempDir* dirs = nullptr;

    // gtest runs this once for each suite, so also for the fixture derived from this one. load()
    // returns at once the second time, while the folder, the log ring and the log stream's port
    // are made anew and replace the earlier ones.
    static void SetUpTestSuite() {
        dirs = new TempDir;
        load();
        // A failed ASSERT inside load() only leaves load() itself. Without this check the lines
        // below would go on with a library that is not set up.
        if (::testing::Test::HasFatalFailure()) return;
        // Only version 2 of the native interface is taken.
        KorvoNativeApi v1{1, 0, native_entries()}, v3{3, 0, native_entries()};
        ASSERT_EQ(lib->init_native_api(&v1), -1);
        ASSERT_EQ(lib->init_native_api(&v3), -1);
        auto ring = call_port(*lib, b::calls::KorvoRuntime_open_log_ring::id,
                              encode_args(borrow_runtime(), (dirs->path / "logs").string(), b::u64{1 << 20}));
        ASSERT_EQ(ring.tag, KORVO_TAG_SUCCESS);
        // Stays open for the whole suite: log entries queue up here from now on, until a test
        // takes them out and searches them.
        log_port = Runtime::get().open_port();
        auto logs = call_port(*lib, b::calls::KorvoRuntime_logs::id,
                              encode_args(borrow_runtime(), b::Sink<b::LogEntry>{log_port}));
        ASSERT_EQ(logs.tag, KORVO_TAG_SUCCESS);
    }

    /// A wallet of the test network with a relay that is never reached.
    static b::WalletConfig config(const fs::path& dir, const std::string& node_url) {
        // The qualified name is needed, because this function hides the base class's one and a
        // plain call would call itself. The name "relay.invalid" lies in a top-level domain
        // reserved for names that never resolve, so these wallets have a relay setting but no
        // relay.
        auto c = AppWallets::config(dir, node_url);
        c.murabox_domain = "relay.invalid";
        c.murabox_port = 443;
        return c;
    }
};

/// Each call's arguments with default values and valid handles.
struct Handles {
    // Ids that default_args encodes for handle arguments. They must belong to live objects, since
    // a strong count is raised on each before it is encoded.
    std::uint64_t runtime{0}, wallet{0}, store{0};
};

// Builds a complete, well-formed argument buffer for call C from the types in its Args tuple,
// using a default value for each plain argument. `enum_past` names one enumeration argument,
// counted from 0 among the enumerations only, that gets a value just past its range; the default
// of -1 matches none. Each buffer is good for one dispatch, because its handles carry a count and
// its sinks a port of their own.
template <typename C>
Bytes default_args(Library& lib, const Handles& h, int enum_past = -1) {
    b::Writer w;
    int index = 0;
    auto one = [&]<typename A>() {
        if constexpr (std::is_same_v<A, b::RuntimeH>) {
            // A handle argument carries one strong count into the call. Raising it first leaves
            // the count held by the test untouched when the core lets go of the argument.
            lib.raise_runtime(reinterpret_cast<const void*>(h.runtime));
            b::encode(w, A{h.runtime});
        } else if constexpr (std::is_same_v<A, b::WalletH>) {
            lib.raise_wallet(reinterpret_cast<const void*>(h.wallet));
            b::encode(w, A{h.wallet});
        } else if constexpr (std::is_same_v<A, b::StoreH>) {
            lib.raise_store(reinterpret_cast<const void*>(h.store));
            b::encode(w, A{h.store});
        } else if constexpr (requires { A::port; }) {
            // A type with a `port` member is a stream sink; it gets a real, empty port, so
            // anything the core posts to it finds a queue.
            b::encode(w, A{Runtime::get().open_port()});
        } else if constexpr (b::BridgeEnum<A>) {
            // Values run from 0 to count - 1, so count is the smallest invalid one: an enumeration
            // of 4 values gets 4 written in place of 0. The index moves on only for enumerations,
            // which keeps it independent of handles and texts standing before them.
            if (index++ == enum_past)
                w.le<std::int32_t>(b::EnumInfo<A>::count);
            else
                b::encode(w, A{});
        } else {
            b::encode(w, A{});
        }
    };
    // The null tuple pointer serves only to let the compiler deduce the argument types; no tuple
    // is made and nothing is read through it. The comma fold visits the types in the declared
    // order, which is the order the decoder reads them in.
    [&]<typename... A>(std::tuple<A...>*) {
        (one.template operator()<A>(), ...);
    }(static_cast<typename C::Args*>(nullptr));
    return w.take();
}

template <typename A>
std::string enum_name() {
    // Empty for a type that is no enumeration, which is what lets first_enum step over it.
    if constexpr (b::BridgeEnum<A>)
        return std::string(b::EnumInfo<A>::name);
    else
        return {};
}

/// The name of a call's first enumeration argument, if any.
template <typename C>
std::string first_enum() {
    // The fold assigns only while the name is still empty, so the first enumeration wins: for
    // arguments (handle, enumeration X, text, enumeration Y) the result is X's name. A call
    // without one gives an empty string.
    std::string name;
    [&]<typename... A>(std::tuple<A...>*) {
        ((name.empty() ? (name = enum_name<A>(), 0) : 0), ...);
    }(static_cast<typename C::Args*>(nullptr));
    return name;
}

/// Dispatches a buffer of `len` bytes and returns every reply the call gave.
template <typename C>
std::vector<Reply> dispatch_raw(Library& lib, const Bytes& args, std::size_t len) {
    // `len` may differ from the size of the encoded arguments. One less cuts off the last byte;
    // one more adds a byte that is not written here, so a check may rest on the length but not on
    // that byte's value. The smaller of the two sizes bounds the copy, so neither buffer is
    // overrun.
    auto* buf = lib.vec_new(static_cast<std::int32_t>(len));
    std::memcpy(buf, args.data(), std::min(len, args.size()));
    std::vector<Reply> out;
    if constexpr (C::mode == b::Mode::sync) {
        // The length is passed both as the used length and as the capacity, and the result is
        // copied out before it is freed.
        auto res = lib.dispatch_sync(C::id, buf, static_cast<std::int32_t>(len), static_cast<std::int32_t>(len));
        out.push_back(split(Bytes(res.ptr, res.ptr + res.len)));
        lib.free_sync_result(res.ptr, res.len);
    } else {
        auto& rt = Runtime::get();
        const auto port = rt.open_port();
        lib.dispatch_primary(C::id, port, buf, static_cast<std::int32_t>(len), static_cast<std::int32_t>(len));
        // Waits with the usual long limit. If nothing arrives the list stays empty, and the
        // caller's check for exactly one reply reports it.
        if (auto m = rt.next(port)) out.push_back(split(*m));
        // A failed decoding posts once and never starts the work: nothing more arrives.
        while (auto more = rt.next(port, std::chrono::milliseconds(0))) out.push_back(split(*more));
    }
    return out;
}

}  // namespace

TEST_F(Harness, UnknownIdsAnswerAnErrorAndTheProcessLives) {
    // 1 lies inside the range of known ids and is refused too, so the port dispatcher looks at a
    // call's mode and not just at the bounds. The same holds for 3 in the synchronous loop below.
    for (int id : {0, 1, static_cast<int>(b::kLastCallId) + 1, -5}) {
        const auto port = Runtime::get().open_port();
        // Even a call without arguments hands over a buffer from the core's allocator, here one of
        // length 0.
        lib->dispatch_primary(id, port, lib->vec_new(0), 0, 0);
        auto m = Runtime::get().next(port);
        ASSERT_TRUE(m) << id;
        auto r = split(*m);
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR) << id;
        EXPECT_EQ(r.error().kind, b::WalletErrorKind::invalidArgument);
    }
    for (int id : {0, 3, static_cast<int>(b::kLastCallId) + 1}) {
        auto r = call_sync(*lib, id, {});
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR) << id;
        EXPECT_EQ(r.error().message, "function id " + std::to_string(id) + " is not a synchronous call");
    }
    // The default report encodes to 32 zero bytes. The raw payload is compared, so a field added
    // to the report or a default that is not zero shows here.
    EXPECT_EQ(call_port(*lib, b::calls::inbox_report_default::id, {}).payload, Bytes(32, 0));
    // The code is compared as a plain number, since the application knows the kinds by these
    // codes: a change to the mapping has to fail a test.
    auto code = call_port(*lib, b::calls::wallet_error_kind_code::id, encode_args(b::WalletErrorKind::damagedDatabase));
    EXPECT_EQ(code.value<b::i32>(), 37);
}

#ifdef KORVO_MURA_BIN

TEST_F(Harness, CreatesOpensRefreshesAndPaysASecondWalletBySlateText) {
    TempDir node_dir;
    Node node(node_dir.path);
    ASSERT_NE(node.port(), 0) << node.stderr_text();
    // Coinbases of this chain mature after 30 blocks, so at height 40 the oldest ones can already
    // be spent. The check for a spendable balance further down depends on that.
    ASSERT_TRUE(node.mine(40));

    const auto dir_a = dirs->path / "wallet-a", dir_b = dirs->path / "wallet-b";
    // The numbers 1 and 2 are the keys under which the callbacks keep each wallet's items in
    // g_stores, which is why item 1 is looked up below for wallet A.
    const auto store_a = new_store(1), store_b = new_store(2);

    // A: restored from the phrase the node pays, then locked, let go and opened again.
    auto created = call_port(*lib, b::calls::DodiVoviru_create::id,
                             encode_args(borrow_runtime(), config(dir_a, node.url()), borrow_store(store_a),
                                         b::Opt<b::Text>(kPhrase), kPasswordA));
    ASSERT_EQ(created.tag, KORVO_TAG_SUCCESS) << (created.tag == 1 ? created.error().message : "");
    auto first = created.value<b::NewWallet>().id;
    EXPECT_TRUE(g_stores.items[1].contains("korvo.vault"));
    // The right password on a folder whose wallet is still open: the answer has to be about the
    // folder being in use.
    auto busy = call_port(*lib, b::calls::DodiVoviru_open::id,
                          encode_args(borrow_runtime(), config(dir_a, node.url()), borrow_store(store_a), kPasswordA));
    ASSERT_EQ(busy.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(busy.error().kind, b::WalletErrorKind::walletBusy);
    // Locking and then dropping the only count sets the folder free. The next open proves it by
    // failing on its password and no longer with walletBusy.
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(borrow_wallet(first))).tag, KORVO_TAG_SUCCESS);
    lib->lower_wallet(reinterpret_cast<const void*>(first));
    auto wrong =
        call_port(*lib, b::calls::DodiVoviru_open::id,
                  encode_args(borrow_runtime(), config(dir_a, node.url()), borrow_store(store_a), std::string("nope")));
    ASSERT_EQ(wrong.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(wrong.error().kind, b::WalletErrorKind::wrongPassword);
    auto opened =
        call_port(*lib, b::calls::DodiVoviru_open::id,
                  encode_args(borrow_runtime(), config(dir_a, node.url()), borrow_store(store_a), kPasswordA));
    ASSERT_EQ(opened.tag, KORVO_TAG_SUCCESS) << (opened.tag == 1 ? opened.error().message : "");
    const auto a = opened.value<b::NewWallet>().id;

    // A restored wallet scans before it refreshes.
    auto scan = [&](std::uint64_t w) -> std::optional<b::ScanProgress> {
        const auto port = Runtime::get().open_port();
        auto r = call_port(*lib, b::calls::DodiVoviru_scan::id,
                           encode_args(borrow_wallet(w), b::Opt<b::u64>{}, false, b::Sink<b::ScanProgress>{port}));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS);
        // Progress items while it runs, then the report; nothing after it.
        std::vector<b::ScanProgress> items;
        for (const auto& item : drain(port)) {
            EXPECT_EQ(item.tag, KORVO_TAG_SUCCESS) << text_of(item);
            if (item.tag == KORVO_TAG_SUCCESS) items.push_back(item.value<b::ScanProgress>());
        }
        EXPECT_GE(items.size(), 2u) << "progress before the report";
        // `k + 1 < size` leaves out the report at the end and also holds for an empty list, where
        // size - 1 would wrap around. The expected percentage is an integer division: height 13 of
        // 40 gives 1300 / 40 = 32.
        for (std::size_t k = 0; k + 1 < items.size(); ++k) {
            EXPECT_EQ(items[k].step, "scanning");
            EXPECT_FALSE(items[k].done);
            EXPECT_FALSE(items[k].result);
            EXPECT_LE(items[k].height, items[k].tip);
            EXPECT_EQ(items[k].percent,
                      b::Opt<std::uint8_t>(static_cast<std::uint8_t>(items[k].height * 100 / items[k].tip)));
        }
        return items.empty() ? std::nullopt : std::optional(items.back());
    };
    const auto scan_done = scan(a);
    // The three conditions stand in this order because the later ones read through the optional,
    // and the checks below read its result.
    ASSERT_TRUE(scan_done && scan_done->done && scan_done->result);
    EXPECT_EQ(scan_done->step, "scan completed");
    EXPECT_EQ(scan_done->percent, b::Opt<std::uint8_t>(100));
    EXPECT_EQ(scan_done->height, 40u);
    EXPECT_EQ(scan_done->tip, 40u);
    EXPECT_GT(scan_done->result->restored, 0u) << "outputs restored by the scan";
    {
        // A start above the chain tip skips the scan and says so in its report.
        const auto port = Runtime::get().open_port();
        ASSERT_EQ(call_port(*lib, b::calls::DodiVoviru_scan::id,
                            encode_args(borrow_wallet(a), b::Opt<b::u64>(1000), false, b::Sink<b::ScanProgress>{port}))
                      .tag,
                  KORVO_TAG_SUCCESS);
        // No progress item comes before the report here: the single item is already marked done,
        // with the asked start of 1000 and the real tip of 40 side by side.
        const auto items = drain(port);
        ASSERT_EQ(items.size(), 1u);
        ASSERT_EQ(items[0].tag, KORVO_TAG_SUCCESS) << text_of(items[0]);
        const auto skipped = items[0].value<b::ScanProgress>();
        EXPECT_TRUE(skipped.done);
        EXPECT_EQ(skipped.step, "scan skipped: the start height is above the chain tip");
        EXPECT_EQ(skipped.percent, b::Opt<std::uint8_t>(100));
        ASSERT_TRUE(skipped.result);
        EXPECT_EQ(skipped.result->start_height, 1000u);
        EXPECT_EQ(skipped.result->tip_height, 40u);
    }

    // Hides the fixture's function of the same name, which only tells success from failure. This
    // one checks both items and returns the summary of the last, so the ASSERT_TRUE on its result
    // also demands that a summary came.
    auto refresh = [&](std::uint64_t w) {
        const auto port = Runtime::get().open_port();
        auto r = call_port(*lib, b::calls::DodiVoviru_refresh::id,
                           encode_args(borrow_wallet(w), b::Sink<b::RefreshProgress>{port}));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS);
        // Exactly two items: the start without a summary, then the end with it.
        const auto items = drain(port);
        EXPECT_EQ(items.size(), 2u);
        std::optional<b::WalletSummary> last;
        for (std::size_t k = 0; k < items.size(); ++k) {
            EXPECT_EQ(items[k].tag, KORVO_TAG_SUCCESS) << text_of(items[k]);
            if (items[k].tag != KORVO_TAG_SUCCESS) continue;
            const auto p = items[k].value<b::RefreshProgress>();
            EXPECT_EQ(p.step, k == 0 ? "checking your funds" : "up to date");
            EXPECT_EQ(p.percent, k == 0 ? 0 : 100);
            EXPECT_EQ(p.summary.has_value(), k == 1);
            last = p.summary;
        }
        return last;
    };
    // Also hides the fixture's version. It decodes the reply in any case, so after a failed call
    // the decoding most likely throws and the test ends there.
    auto summary = [&](std::uint64_t w) {
        auto r = call_port(*lib, b::calls::DodiVoviru_summary::id, encode_args(borrow_wallet(w), false));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << (r.tag == 1 ? r.error().message : "");
        return r.value<b::WalletSummary>();
    };
    ASSERT_TRUE(refresh(a));
    const auto before = summary(a);
    EXPECT_EQ(before.tip_height, 40u);
    // Without spendable coins no payment below can be built; the balances are printed to tell
    // "nothing found" from "not mature yet".
    ASSERT_GT(before.spendable, 0u) << before.total << " " << before.immature << " " << before.tip_height;

    // B: a new wallet of its own.
    auto made_b = call_port(
        *lib, b::calls::DodiVoviru_create::id,
        encode_args(borrow_runtime(), config(dir_b, node.url()), borrow_store(store_b), b::Opt<b::Text>{}, kPasswordB));
    ASSERT_EQ(made_b.tag, KORVO_TAG_SUCCESS) << (made_b.tag == 1 ? made_b.error().message : "");
    const auto wb = made_b.value<b::NewWallet>().id;
    // B has no coins, but it goes through the same scan, so an empty wallet has to give progress
    // items and a report as well.
    ASSERT_TRUE(scan(wb));

    const b::u64 amount = 150'000'000;
    // Asked before the slate is made, so that the fee promised here can be compared with the one
    // inside the slate and with the one in the finished transaction.
    auto est = call_port(*lib, b::calls::DodiVoviru_estimate_fee::id,
                         encode_args(borrow_wallet(a), amount, b::u64{1}, b::Opt<b::SendOptions>{}));
    ASSERT_EQ(est.tag, KORVO_TAG_SUCCESS) << (est.tag == 1 ? est.error().message : "");
    const auto fee = est.value<b::FeeEstimate>().fee;
    ASSERT_GT(fee, 0u);
    // 11 change outputs is one more than the range allows; the text is compared in full because it
    // reaches the user.
    auto bad = call_port(*lib, b::calls::DodiVoviru_estimate_fee::id,
                         encode_args(borrow_wallet(a), amount, b::u64{1},
                                     b::Opt<b::SendOptions>(b::SendOptions{b::SelectionStrategy::smallest, 11, {}})));
    ASSERT_EQ(bad.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(bad.error().message, "change outputs must be from 1 to 10");

    // First of three steps: A makes the slate, B answers it, and A finalizes and posts the answer.
    // Each step takes the text made by the one before, so the order cannot change, and the slate
    // id ties them together.
    auto slate =
        call_port(*lib, b::calls::DodiVoviru_create_send_slate::id,
                  encode_args(borrow_wallet(a), amount, b::u64{1}, b::Opt<b::Text>("for B"), b::Opt<b::SendOptions>{}));
    ASSERT_EQ(slate.tag, KORVO_TAG_SUCCESS) << (slate.tag == 1 ? slate.error().message : "");
    const auto s1 = slate.value<b::Slate>();
    // The slate described without a wallet; text that is no slate is refused.
    auto info = call_port(*lib, b::calls::inspect_slate::id, encode_args(s1.slate, b::Chain::zevadev));
    ASSERT_EQ(info.tag, KORVO_TAG_SUCCESS) << (info.tag == 1 ? info.error().message : "");
    const auto described = info.value<b::SlateInfo>();
    EXPECT_EQ(described.id, s1.slate_id);
    EXPECT_EQ(described.stage, b::SlateStage::s1);
    EXPECT_EQ(described.amount, amount);
    EXPECT_EQ(described.fee, fee);
    ASSERT_EQ(described.messages.size(), 1u);
    EXPECT_EQ(described.messages[0].text, "for B");
    // 8388609 characters is one more than 8 MiB (8 * 1024 * 1024 = 8388608). Both texts have to
    // give the same error kind, so size and content are refused alike.
    for (const std::string& bad : {std::string("not a slate"), std::string(8388609, ' ')}) {
        auto r = call_port(*lib, b::calls::inspect_slate::id, encode_args(bad, b::Chain::zevadev));
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR);
        EXPECT_EQ(r.error().kind, b::WalletErrorKind::invalidSlate);
    }
    auto received = call_port(*lib, b::calls::DodiVoviru_receive_slate::id, encode_args(borrow_wallet(wb), s1.slate));
    ASSERT_EQ(received.tag, KORVO_TAG_SUCCESS) << (received.tag == 1 ? received.error().message : "");
    const auto s2 = received.value<b::ReceivedSlate>();
    EXPECT_EQ(s2.slate_id, s1.slate_id);
    auto finalized =
        call_port(*lib, b::calls::DodiVoviru_finalize_and_post::id, encode_args(borrow_wallet(a), s2.reply));
    ASSERT_EQ(finalized.tag, KORVO_TAG_SUCCESS) << (finalized.tag == 1 ? finalized.error().message : "");
    EXPECT_EQ(finalized.value<b::FinalizedTx>().tx_id, s1.tx_id);
    // The same answer again, posted and then confirmed: answered as the
    // payment stands, never pushed twice.
    const auto pushed = node.pushes();
    EXPECT_GE(pushed, 1u);
    // A failed ASSERT in here leaves only the lambda, and the test goes on. The label tells which
    // of the two uses failed.
    auto finalize_again = [&](const char* when) {
        auto again =
            call_port(*lib, b::calls::DodiVoviru_finalize_and_post::id, encode_args(borrow_wallet(a), s2.reply));
        ASSERT_EQ(again.tag, KORVO_TAG_SUCCESS) << when << ": " << (again.tag == 1 ? again.error().message : "");
        EXPECT_EQ(again.value<b::FinalizedTx>().tx_id, s1.tx_id) << when;
        EXPECT_EQ(node.pushes(), pushed) << when;
    };
    finalize_again("posted");

    // Past the default minimum confirmations of a spendable output.
    ASSERT_TRUE(node.mine(10));
    // The balances and the status come from what the wallet last learned, so both wallets refresh
    // after the new blocks and before anything is compared.
    ASSERT_TRUE(refresh(a));
    ASSERT_TRUE(refresh(wb));
    finalize_again("confirmed");
    const auto after_b = summary(wb);
    // B receives exactly the amount, so the fee was paid by A on top of it.
    EXPECT_EQ(after_b.total, amount);
    EXPECT_EQ(after_b.spendable, amount) << after_b.awaiting_confirmation << " " << after_b.immature << " "
                                         << after_b.locked << " " << after_b.tip_height << " "
                                         << after_b.last_confirmed_height;
    auto tx = call_port(*lib, b::calls::DodiVoviru_transaction::id, encode_args(borrow_wallet(a), s1.tx_id));
    ASSERT_EQ(tx.tag, KORVO_TAG_SUCCESS);
    const auto sent = tx.value<b::TransactionDetails>();
    EXPECT_EQ(sent.status, b::TxStatus::confirmed);
    EXPECT_EQ(sent.fee, fee);
    // The change comes back to A, so the difference of the two sums is what really left. With an
    // input of 1,000,000,000 and a fee f, the change is 850,000,000 - f and the difference
    // 150,000,000 + f.
    EXPECT_EQ(sent.amount_debited - sent.amount_credited, amount + fee);
    // The coins reserved for the payment are spent by now; a lock left behind would make them look
    // unavailable for good.
    EXPECT_EQ(summary(a).locked, 0u);
    auto list_b = call_port(*lib, b::calls::DodiVoviru_transactions::id, encode_args(borrow_wallet(wb)));
    ASSERT_EQ(list_b.tag, KORVO_TAG_SUCCESS);
    const auto rows = list_b.value<b::List<b::TransactionDetails>>();
    // One row only, although B saw the payment in the receipt, in the refresh and in the scan
    // data: the steps have to meet in a single transaction.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].direction, b::TxDirection::incoming);
    EXPECT_EQ(rows[0].amount_credited, amount);

    // The largest send A can make, then a second payment by files: the send
    // writes the path, the receipt writes "<path>.response" beside it (never
    // over a file already there), the finalize reads that answer.
    auto most = call_port(*lib, b::calls::DodiVoviru_estimate_max::id,
                          encode_args(borrow_wallet(a), b::u64{1}, b::Opt<b::SendOptions>{}));
    ASSERT_EQ(most.tag, KORVO_TAG_SUCCESS) << (most.tag == 1 ? most.error().message : "");
    EXPECT_GT(most.value<b::FeeEstimate>().amount, amount);
    // The largest send still has to pay its own fee, so amount and fee together must fit into what
    // is spendable; the amount alone would prove too little.
    EXPECT_LE(most.value<b::FeeEstimate>().amount + most.value<b::FeeEstimate>().fee, summary(a).spendable);
    const b::u64 second = 20'000'000;
    const auto pay = dirs->path / "pay.tx";
    auto sent_file = call_port(
        *lib, b::calls::DodiVoviru_send_file::id,
        encode_args(borrow_wallet(a), second, b::u64{1}, pay.string(), b::Opt<b::Text>{}, b::Opt<b::SendOptions>{}));
    ASSERT_EQ(sent_file.tag, KORVO_TAG_SUCCESS) << (sent_file.tag == 1 ? sent_file.error().message : "");
    EXPECT_EQ(sent_file.value<b::SentTx>().amount, second);
    ASSERT_TRUE(fs::exists(pay));
    auto got_file =
        call_port(*lib, b::calls::DodiVoviru_receive_file::id, encode_args(borrow_wallet(wb), pay.string()));
    ASSERT_EQ(got_file.tag, KORVO_TAG_SUCCESS) << (got_file.tag == 1 ? got_file.error().message : "");
    const auto answer = fs::path(pay.string() + ".response");
    // The file must hold the same text that the call returned, so either of them can be carried
    // back to the payer.
    EXPECT_EQ(mura_test::slurp(answer), got_file.value<b::ReceivedSlate>().reply);
    // The answer file from the first receipt is still in place, so the second call meets it and
    // must leave it alone. The finalize below reads that very file.
    auto again = call_port(*lib, b::calls::DodiVoviru_receive_file::id, encode_args(borrow_wallet(wb), pay.string()));
    ASSERT_EQ(again.tag, KORVO_TAG_ERROR) << "an answer file already there is not replaced";
    EXPECT_EQ(again.error().kind, b::WalletErrorKind::transportFailed);
    auto fin_file =
        call_port(*lib, b::calls::DodiVoviru_finalize_file::id, encode_args(borrow_wallet(a), answer.string()));
    ASSERT_EQ(fin_file.tag, KORVO_TAG_SUCCESS) << (fin_file.tag == 1 ? fin_file.error().message : "");
    ASSERT_TRUE(node.mine(10));
    ASSERT_TRUE(refresh(wb));
    // 150,000,000 by slate text and 20,000,000 by file make 170,000,000, all spendable after ten
    // more blocks.
    EXPECT_EQ(summary(wb).spendable, amount + second);

    // The outputs list agrees with the summary; no staged slate file is left.
    auto outs = call_port(*lib, b::calls::DodiVoviru_outputs::id, encode_args(borrow_wallet(wb)));
    ASSERT_EQ(outs.tag, KORVO_TAG_SUCCESS);
    // Adds up the spendable outputs one by one, which checks the list against the balance the
    // summary works out.
    b::u64 spendable = 0;
    for (const auto& o : outs.value<b::List<b::WalletOutput>>())
        if (o.category == b::OutputCategory::spendable) spendable += o.value;
    EXPECT_EQ(spendable, amount + second);
    // The prefix ends in a hyphen, so the folder's `.korvo.lock` is not matched; it may stay.
    for (const auto& folder : {dir_a, dir_b})
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_FALSE(e.path().filename().string().starts_with(".korvo-")) << e.path();

    // Nothing secret reached a log line: not the ring, not the stream.
    std::string logs;
    // Reads the ring's files as they lie on disk and checks their mode at the same time: read and
    // write for the owner in the files, and the folder open to the owner alone. The mask drops
    // bits outside the ordinary permissions.
    for (const auto& e : fs::directory_iterator(dirs->path / "logs")) {
        logs += mura_test::slurp(e.path());
        EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(fs::status(dirs->path / "logs").permissions() & fs::perms::all, fs::perms::owner_all);
    // Takes what has queued up since the suite began, without waiting. Target, message and each
    // field go into the searched text, because a secret could sit in any of them.
    while (auto m = Runtime::get().next(log_port, std::chrono::milliseconds(0))) {
        auto r = split(*m);
        if (r.tag != KORVO_TAG_SUCCESS) continue;
        auto e = r.value<b::LogEntry>();
        logs += e.target + " " + e.message;
        for (const auto& f : e.fields) logs += " " + f.name + "=" + f.value;
        logs += "\n";
    }
    // A search of an empty text would find no secret either, so the text must hold something
    // before its silence counts.
    EXPECT_FALSE(logs.empty());
    // Parts are searched as well as whole values: two words of the phrase in a row, and the first
    // 24 characters of the stored vault item. A log line that cut a secret short would still be
    // caught.
    for (const auto& secret : {kPhrase, std::string("abandon abandon"), kPasswordA, kPasswordB,
                               g_stores.items[1]["korvo.vault"].substr(0, 24)})
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;

    // Gives back the count that came with each new handle. The borrowed counts went into the
    // calls, so these are the last ones the test holds.
    for (auto w : {a, wb}) lib->lower_wallet(reinterpret_cast<const void*>(w));
}

#endif

// Password and PIN wallets through bridge calls only: the counter item the
// core keeps in the application's store, the phrase, the password check, a
// password change and a PIN change with its confirmation.
TEST_F(Harness, PasswordAndPinLifecycleThroughBridgeCalls) {
    const auto dir = dirs->path / "lifecycle";
    const auto store = new_store(11);
    // No node is started for this address. The steps below have to work offline, since they
    // concern the secret store and the folder only.
    const std::string node = "http://127.0.0.1:9";
    auto error_text = [](const Reply& r) { return r.tag == KORVO_TAG_ERROR ? r.error().message : std::string(); };
    // Returns a copy made under the lock, because the callback thread changes the map while calls
    // run. Each check takes a fresh copy, so it sees the store as it stands after the call before
    // it.
    auto items = [&]() {
        std::lock_guard lk(g_stores.mu);
        return g_stores.items[11];
    };
    // Returns the raw reply and not a handle, since half of its uses expect an error.
    auto open = [&](const std::string& password) {
        return call_port(*lib, b::calls::DodiVoviru_open::id,
                         encode_args(borrow_runtime(), config(dir, node), borrow_store(store), password));
    };
    // Lock first, then drop the count from the create or open call. The lock itself gets a
    // borrowed count, so the handle is still alive while that call runs.
    auto release = [&](std::uint64_t w) {
        EXPECT_EQ(call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(borrow_wallet(w))).tag, KORVO_TAG_SUCCESS);
        lib->lower_wallet(reinterpret_cast<const void*>(w));
    };

    auto created =
        call_port(*lib, b::calls::DodiVoviru_create::id,
                  encode_args(borrow_runtime(), config(dir, node), borrow_store(store), b::Opt<b::Text>{}, kPasswordA));
    ASSERT_EQ(created.tag, KORVO_TAG_SUCCESS) << error_text(created);
    auto w = created.value<b::NewWallet>().id;
    auto phrase = call_port(*lib, b::calls::DodiVoviru_mnemonic::id, encode_args(borrow_wallet(w), kPasswordA));
    ASSERT_EQ(phrase.tag, KORVO_TAG_SUCCESS) << error_text(phrase);
    const auto words = phrase.value<b::Text>();
    // A wrong password is a normal answer for this call: success with the value false. It counts
    // as a failed attempt all the same, which the counter item shows.
    auto checked = call_port(*lib, b::calls::DodiVoviru_check_password::id, encode_args(borrow_wallet(w), kPasswordB));
    ASSERT_EQ(checked.tag, KORVO_TAG_SUCCESS) << error_text(checked);
    EXPECT_FALSE(checked.value<bool>());
    EXPECT_EQ(items()["korvo.pin-failures"], "1");
    release(w);

    auto wrong = open("not the password");
    ASSERT_EQ(wrong.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(wrong.error().kind, b::WalletErrorKind::wrongPassword);
    // The counter goes on from 1 to 2 although the first failure came from another call on an
    // earlier handle. It lives in the application's store, so closing the wallet does not reset
    // it; only the right password removes the item.
    EXPECT_EQ(items()["korvo.pin-failures"], "2");
    auto right = open(kPasswordA);
    ASSERT_EQ(right.tag, KORVO_TAG_SUCCESS) << error_text(right);
    EXPECT_FALSE(items().contains("korvo.pin-failures"));
    w = right.value<b::NewWallet>().id;

    auto changed = call_port(*lib, b::calls::DodiVoviru_change_password::id,
                             encode_args(borrow_wallet(w), kPasswordA, kPasswordB));
    ASSERT_EQ(changed.tag, KORVO_TAG_SUCCESS) << error_text(changed);
    // Once the change has finished, no second vault item may be left beside the real one.
    EXPECT_FALSE(items().contains("korvo.vault-next"));
    release(w);
    EXPECT_EQ(open(kPasswordA).tag, KORVO_TAG_ERROR);
    auto renewed = open(kPasswordB);
    ASSERT_EQ(renewed.tag, KORVO_TAG_SUCCESS) << error_text(renewed);
    w = renewed.value<b::NewWallet>().id;
    // Asked again after the password change: the new password must open the same phrase, so the
    // change touched how it is sealed and not the wallet itself.
    auto again = call_port(*lib, b::calls::DodiVoviru_mnemonic::id, encode_args(borrow_wallet(w), kPasswordB));
    ASSERT_EQ(again.tag, KORVO_TAG_SUCCESS);
    EXPECT_EQ(again.value<b::Text>(), words);
    release(w);

    // A PIN wallet in a folder and store of its own, restored from the same phrase.
    const auto pin_dir = dirs->path / "lifecycle-pin";
    // Store 12 keeps this wallet's items away from store 11, which still holds the password wallet
    // of the same phrase.
    const auto pin_store = new_store(12);
    auto pin_made = call_port(*lib, b::calls::DodiVoviru_create_with_pin::id,
                              encode_args(borrow_runtime(), config(pin_dir, node), borrow_store(pin_store),
                                          b::Opt<b::Text>(words), std::string("135790")));
    ASSERT_EQ(pin_made.tag, KORVO_TAG_SUCCESS) << error_text(pin_made);
    // The reply carries two things: the wallet handle and a sealed text. The caller keeps that
    // text and passes it back with the PIN in the calls below.
    const auto pin_wallet = pin_made.value<b::PinWallet>();
    auto pin_phrase =
        call_port(*lib, b::calls::DodiVoviru_mnemonic_with_pin::id,
                  encode_args(borrow_wallet(pin_wallet.wallet.id), std::string("135790"), pin_wallet.sealed_pin));
    ASSERT_EQ(pin_phrase.tag, KORVO_TAG_SUCCESS) << error_text(pin_phrase);
    EXPECT_EQ(pin_phrase.value<b::Text>(), words);
    // Changing a PIN takes two calls. This one returns the new sealed text, and the confirm call
    // then hands the same text back, so the application can store it before the change is settled.
    auto next = call_port(*lib, b::calls::DodiVoviru_change_pin::id,
                          encode_args(borrow_wallet(pin_wallet.wallet.id), pin_wallet.sealed_pin, std::string("135790"),
                                      std::string("864200")));
    ASSERT_EQ(next.tag, KORVO_TAG_SUCCESS) << error_text(next);
    const auto next_text = next.value<b::Text>();
    auto confirmed = call_port(*lib, b::calls::DodiVoviru_confirm_pin_change::id,
                               encode_args(borrow_wallet(pin_wallet.wallet.id), next_text));
    ASSERT_EQ(confirmed.tag, KORVO_TAG_SUCCESS) << error_text(confirmed);
    release(pin_wallet.wallet.id);
    auto pin_open = [&](const std::string& pin, const std::string& text) {
        return call_port(*lib, b::calls::DodiVoviru_open_with_pin::id,
                         encode_args(borrow_runtime(), config(pin_dir, node), borrow_store(pin_store), pin, text));
    };
    // After the confirmation the old PIN fails even with the sealed text that once belonged to it,
    // and the new PIN works with the new text.
    auto old_pin = pin_open("135790", pin_wallet.sealed_pin);
    ASSERT_EQ(old_pin.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(old_pin.error().kind, b::WalletErrorKind::wrongPassword);
    auto new_pin = pin_open("864200", next_text);
    ASSERT_EQ(new_pin.tag, KORVO_TAG_SUCCESS) << error_text(new_pin);
    release(new_pin.value<b::NewWallet>().id);

    // The folder's lock file held by someone else (a lock of another open
    // file, as another process holds it): the open waits about 2 s, then
    // answers walletBusy, and opens once the holder lets go.
    const int fd = ::open((dir / ".korvo.lock").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto t0 = std::chrono::steady_clock::now();
    auto held = open(kPasswordB);
    const auto waited = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(held.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(held.error().kind, b::WalletErrorKind::walletBusy);
    // 1900 ms leaves a little room below the two seconds of waiting. There is no upper bound, so a
    // slow machine does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    ::close(fd);
    auto free_again = open(kPasswordB);
    ASSERT_EQ(free_again.tag, KORVO_TAG_SUCCESS) << error_text(free_again);
    release(free_again.value<b::NewWallet>().id);

    // A lost password is reset from the phrase; a phrase of another wallet is refused.
    auto other = call_port(*lib, b::calls::reset_password::id,
                           encode_args(borrow_runtime(), config(dir, node), borrow_store(store), kPhrase,
                                       std::string("reset password 1")));
    ASSERT_EQ(other.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(other.error().kind, b::WalletErrorKind::phraseMismatch);
    auto reset = call_port(
        *lib, b::calls::reset_password::id,
        encode_args(borrow_runtime(), config(dir, node), borrow_store(store), words, std::string("reset password 1")));
    ASSERT_EQ(reset.tag, KORVO_TAG_SUCCESS) << error_text(reset);
    // The old password has to stop working, or the reset would only have added a second way in.
    EXPECT_EQ(open(kPasswordB).tag, KORVO_TAG_ERROR);
    auto after_reset = open("reset password 1");
    ASSERT_EQ(after_reset.tag, KORVO_TAG_SUCCESS) << error_text(after_reset);
    release(after_reset.value<b::NewWallet>().id);

    // Deleting removes every item and the database; the store then holds no wallet.
    auto deleted = call_port(*lib, b::calls::delete_wallet::id,
                             encode_args(borrow_runtime(), config(dir, node), borrow_store(store)));
    ASSERT_EQ(deleted.tag, KORVO_TAG_SUCCESS) << error_text(deleted);
    // The map must be empty, which covers the vault, the failure counter and any other item the
    // core put there.
    EXPECT_TRUE(items().empty());
    EXPECT_FALSE(fs::exists(dir / "wallet.sqlite3"));
    auto exists = call_port(*lib, b::calls::wallet_exists::id, encode_args(borrow_runtime(), borrow_store(store)));
    ASSERT_EQ(exists.tag, KORVO_TAG_SUCCESS);
    EXPECT_FALSE(exists.value<bool>());
}

#ifdef KORVO_MURA_BIN
// Two copies of one wallet, the second restored after a burst of blocks: each
// reads its first chain point, and the copies offer each other theirs. The
// later copy takes the earlier one's (it bounds tips lower), the earlier one
// keeps its own, and what cannot be a chain point is refused.
TEST_F(Harness, TwoCopiesOfOneWalletEndOnTheEarlierFirstChainPoint) {
    TempDir node_dir;
    Node node(node_dir.path);
    ASSERT_NE(node.port(), 0) << node.stderr_text();
    ASSERT_TRUE(node.mine(40));
    const auto desktop =
        create(config(dirs->path / "anchor-desktop", node.url()), 71, b::Opt<b::Text>(kPhrase), kPasswordA);
    ASSERT_TRUE(desktop);
    // Scanned before the next blocks are mined, so this copy's first chain point is taken at the
    // lower height. Swapping the two steps would leave no difference between the copies.
    ASSERT_TRUE(scan_and_refresh(desktop));
    ASSERT_TRUE(node.mine(200));
    const auto laptop =
        create(config(dirs->path / "anchor-laptop", node.url()), 72, b::Opt<b::Text>(kPhrase), kPasswordA);
    ASSERT_TRUE(laptop);
    ASSERT_TRUE(scan_and_refresh(laptop));

    // The point is optional: a wallet that has not yet seen a chain has none, and a failed call is
    // turned into the same empty value after the failure is noted.
    const auto first = [](std::uint64_t w) {
        auto r = call_port(*lib, b::calls::DodiVoviru_chain_first::id, encode_args(borrow_wallet(w)));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << text_of(r);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::Opt<b::ChainPoint>>() : b::Opt<b::ChainPoint>{};
    };
    // The value in the reply tells whether the offered point replaced the wallet's own: true for
    // taken, false for kept.
    const auto offer = [](std::uint64_t w, const b::ChainPoint& p) {
        return call_port(*lib, b::calls::DodiVoviru_offer_chain_first::id, encode_args(borrow_wallet(w), p));
    };
    const auto at_desktop = first(desktop);
    const auto at_laptop = first(laptop);
    ASSERT_TRUE(at_desktop && at_laptop);
    // With the first point read at height 40, the later one must be at 240 or above.
    ASSERT_GE(at_laptop->height, at_desktop->height + 200) << "the laptop saw the chain after the burst";

    const auto heard_by_desktop = offer(desktop, *at_laptop);
    ASSERT_EQ(heard_by_desktop.tag, KORVO_TAG_SUCCESS) << text_of(heard_by_desktop);
    EXPECT_FALSE(heard_by_desktop.value<bool>()) << "the laptop's point is the looser one";
    const auto heard_by_laptop = offer(laptop, *at_desktop);
    ASSERT_EQ(heard_by_laptop.tag, KORVO_TAG_SUCCESS) << text_of(heard_by_laptop);
    EXPECT_TRUE(heard_by_laptop.value<bool>());
    // Checked on both sides after both offers: the wallet that kept its point still has it, and
    // the other now holds the same one, so the copies agree.
    EXPECT_EQ(first(desktop), at_desktop);
    EXPECT_EQ(first(laptop), at_desktop);
    EXPECT_TRUE(refresh(laptop)) << "the chain the laptop took is still within the shared bound";

    // Wall-clock seconds, since a chain point pairs a height with a time and both refused points
    // are wrong in relation to now.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const struct {
        const char* what;
        b::ChainPoint point;
    } refused[] = {
        {"dated an hour from now", {at_desktop->height, now + 3600}},
        {"a billion blocks high a minute ago", {1'000'000'000, now - 60}},
    };
    for (const auto& c : refused) {
        const auto r = offer(laptop, c.point);
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR) << c.what;
        EXPECT_EQ(r.error().kind, b::WalletErrorKind::implausibleNodeData) << c.what;
    }
    EXPECT_EQ(first(laptop), at_desktop) << "a refused point changes nothing";

    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(borrow_wallet(laptop))).tag,
              KORVO_TAG_SUCCESS);
    // Both calls run before the first check, and each gets a borrowed count of its own. A locked
    // wallet must neither tell its point nor take one.
    for (const auto& r : {call_port(*lib, b::calls::DodiVoviru_chain_first::id, encode_args(borrow_wallet(laptop))),
                          offer(laptop, *at_desktop)}) {
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR);
        EXPECT_EQ(r.error().kind, b::WalletErrorKind::locked);
    }
    lib->lower_wallet(reinterpret_cast<const void*>(desktop));
    lib->lower_wallet(reinterpret_cast<const void*>(laptop));
}
#endif

TEST_F(Harness, WalletExistsAsksTheSecretStore) {
    const auto store = new_store(7);
    auto exists = call_port(*lib, b::calls::wallet_exists::id, encode_args(borrow_runtime(), borrow_store(store)));
    ASSERT_EQ(exists.tag, KORVO_TAG_SUCCESS);
    EXPECT_FALSE(exists.value<bool>());
    // The value is no real vault. The call must answer true all the same, so it looks only at
    // whether the item is there and does not try to open it.
    g_stores.items[7]["korvo.vault"] = "x";
    EXPECT_TRUE(
        call_port(*lib, b::calls::wallet_exists::id, encode_args(borrow_runtime(), borrow_store(store))).value<bool>());
}

TEST_F(Harness, ModeSweepOverEveryId) {
    // A wallet to borrow: the sweep never lets a body start.
    TempDir dir;
    // Store and wallet have to be real, because the buffers below must fail for the reason under
    // test and not over a dead handle.
    const auto store = new_store(3);
    auto made = call_port(*lib, b::calls::DodiVoviru_create::id,
                          encode_args(borrow_runtime(), config(dir.path, "http://127.0.0.1:9"), borrow_store(store),
                                      b::Opt<b::Text>{}, std::string("sweep-password")));
    ASSERT_EQ(made.tag, KORVO_TAG_SUCCESS) << (made.tag == 1 ? made.error().message : "");
    const Handles h{runtime, made.value<b::NewWallet>().id, store};

    int short_checked = 0, enum_checked = 0, trailing_checked = 0;
    // The lambda is instantiated for each call in the table. A failed ASSERT leaves only the
    // current instance, so the sweep goes on, and the totals at the end show that something was
    // missed.
    b::for_each_call([&]<typename C>() {
        // Every dispatch needs a newly built buffer: the counts raised for its handles go with it,
        // so encoding once and sending twice would take a count the test still needs.
        const auto args = default_args<C>(*lib, h);
        // A call without arguments has no byte to cut off; it is tested with the trailing byte
        // only.
        if (!args.empty()) {
            // One byte short: exactly one reply, a panic reply with a text.
            auto replies = dispatch_raw<C>(*lib, args, args.size() - 1);
            ASSERT_EQ(replies.size(), 1u) << C::name;
            EXPECT_EQ(replies[0].tag, KORVO_TAG_PANIC) << C::name;
            EXPECT_FALSE(replies[0].panic().empty()) << C::name;
            ++short_checked;
        }
        // One trailing byte: the end check fails although every argument decoded.
        {
            // Built again because the counts in the first buffer are used up.
            const auto again = default_args<C>(*lib, h);
            auto replies = dispatch_raw<C>(*lib, again, again.size() + 1);
            ASSERT_EQ(replies.size(), 1u) << C::name;
            EXPECT_EQ(replies[0].tag, KORVO_TAG_PANIC) << C::name;
            // Calls whose first argument fails first: the test doubles, and the callbacks here (address 0).
            const bool mock = std::string_view(C::name).starts_with("Mock") || C::id == 1;
            // The text is compared only where the end of the buffer is what fails. For a call
            // whose arguments take 12 bytes it reads "arguments end at byte 12 of 13", and for one
            // without arguments "arguments end at byte 0 of 1".
            if (!mock) {
                EXPECT_EQ(replies[0].panic(), "arguments end at byte " + std::to_string(again.size()) + " of " +
                                                  std::to_string(again.size() + 1))
                    << C::name;
            }
            ++trailing_checked;
        }
        // The first enumeration one past its range.
        if (const auto e = first_enum<C>(); !e.empty() && !std::string_view(C::name).starts_with("Mock")) {
            // Index 0 is the same enumeration that first_enum named, so the name in the expected
            // text and the spoiled argument belong together.
            const auto bad = default_args<C>(*lib, h, 0);
            auto replies = dispatch_raw<C>(*lib, bad, bad.size());
            ASSERT_EQ(replies.size(), 1u) << C::name;
            ASSERT_EQ(replies[0].tag, KORVO_TAG_PANIC) << C::name;
            EXPECT_TRUE(replies[0].panic().starts_with("Invalid variant for " + e + ": "))
                << C::name << " " << replies[0].panic();
            ++enum_checked;
        }
    });
    // The exact totals guard the sweep itself: a call added to or dropped from the table changes
    // them and has to be noticed here. The two calls without arguments make the difference between
    // 172 and 170.
    EXPECT_EQ(short_checked, 170);  // all but the two calls without arguments
    EXPECT_EQ(trailing_checked, 172);
    EXPECT_GE(enum_checked, 25);
    // Drops the count that came with the wallet. The borrowed ones went into the buffers of the
    // sweep.
    lib->lower_wallet(reinterpret_cast<const void*>(h.wallet));
}

namespace {

/// An application object this program lets go of in its exit handlers. The library was loaded after this
/// program's own statics were made, so its statics end first: the release finds the library as a call that
/// ends on a bridge thread while the process exits finds it.
struct ReleasedAtExit {
    // Null unless the exit test fills it, so at the end of an ordinary run the destructor does
    // nothing.
    Library* lib{nullptr};
    const void* box{nullptr};
    ~ReleasedAtExit() {
        if (lib && box) (void)lib->app_handle_decode(box);
    }
};
// A global made before main, and so before the library is opened; objects are destroyed in the
// reverse order. Making it a local or a lazily made static would turn that order round and the
// test would prove nothing.
ReleasedAtExit g_released_at_exit;

}  // namespace

TEST_F(Harness, AnApplicationObjectLetGoOfAsTheProcessExitsFindsTheLibrarysRegistryWhole) {
    // In this style the child process starts the test binary afresh and runs up to the statement,
    // in place of going on from a fork. The loaded core has threads, and a plain fork would carry
    // over only the calling one. The two fields are set in the child alone, and std::exit is what
    // runs the destructors there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_released_at_exit.lib = lib;
            g_released_at_exit.box =
                lib->app_handle_encode(reinterpret_cast<KorvoAppHandle>(std::uintptr_t{4}), Runtime::kCallbackPort);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Harness, HandleArgumentsComeBackToTheirCount) {
    // A released id fails the call; two borrows of one id both work.
    auto gone = call_sync(*lib, b::calls::KorvoRuntime_stop_logs::id, encode_args(b::RuntimeH{987654}));
    ASSERT_EQ(gone.tag, KORVO_TAG_PANIC);
    EXPECT_EQ(gone.panic(), "no KorvoRuntime object has the id 987654");
    // The tag goes in as "Send-Screen/1" and is expected in the bundle as "SendScreen1": the
    // hyphen and the slash are dropped on the way, letters and digits stay.
    auto msg =
        call_sync(*lib, b::calls::KorvoRuntime_log_message::id,
                  encode_args(borrow_runtime(), b::LogLevel::info, std::string("Send-Screen/1"), std::string("shown")));
    EXPECT_EQ(msg.tag, KORVO_TAG_SUCCESS);
    // Borrows the runtime once more after the log call. Both work, so the first call gave back
    // only the count it was given.
    auto bundle = call_port(*lib, b::calls::KorvoRuntime_export_support_bundle::id, encode_args(borrow_runtime()));
    ASSERT_EQ(bundle.tag, KORVO_TAG_SUCCESS);
    const auto text = bundle.value<std::string>();
    // The head of the bundle is compared up to the export time, which differs from run to run and
    // is left out.
    EXPECT_TRUE(text.starts_with("korvo support bundle\nformat: 1\nversion: 0.1.0\nexported_at: "));
    EXPECT_NE(text.find("appside: shown tag=SendScreen1\n"), std::string::npos);
}

namespace {

/// A node that takes connections and never answers, on a free loopback port.
class SilentNode {
  public:
    // The address is zeroed first, so the port asked for is 0 and the system picks a free one;
    // getsockname then reads back which. The socket already listens when the thread starts, so a
    // client may connect as soon as the constructor is done.
    SilentNode() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        // Takes connections and keeps them open without reading or writing. A client therefore
        // connects and then waits for an answer, which holds a core operation in the middle for as
        // long as a test needs.
        thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                // The way out of the loop: accept fails once the destructor has shut the listening
                // socket down.
                if (c < 0) return;
                std::lock_guard lk(mu_);
                held_.push_back(c);
                cv_.notify_all();
            }
        });
    }
    // The order matters. The shutdown wakes the thread blocked in accept, the join waits until it
    // has ended, and only then are the held connections closed, since until that point the thread
    // may still add one.
    ~SilentNode() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        for (int c : held_) ::close(c);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    /// Waits until a request is on its way (more than `before` held).
    bool wait_connection(std::chrono::seconds limit, std::size_t before = 0) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, limit, [&] { return held_.size() > before; });
    }
    /// The requests held so far (a new wallet asks for the chain's tip once).
    std::size_t held() {
        std::lock_guard lk(mu_);
        return held_.size();
    }

  private:
    int fd_{-1};
    std::uint16_t port_{0};
    // Started in the constructor's body, when the mutex, the condition variable and the list
    // declared after it already exist.
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<int> held_;
};

}  // namespace

// One scan at a time: while a scan waits on its node, a second one is
// refused with walletBusy and the first goes on; a start height together
// with deleting unconfirmed outputs is refused; cancel_scan ends the first
// with `cancelled`, and a new scan may start right after.
TEST_F(Harness, ScanSlotRefusesASecondScanAndCancelScanEndsTheFirst) {
    SilentNode node;
    const auto w = create(config(dirs->path / "scans", node.url()), 23, b::Opt<b::Text>{}, kPasswordA);
    ASSERT_NE(w, 0u);
    // A scan that was started but not awaited: one port for its items, the other for the reply of
    // the call.
    struct Started {
        std::int64_t stream, reply;
    };
    // call_port would not do here, because it waits for the reply, and the reply to a scan comes
    // when the scan ends. With a silent node that would block the test.
    auto scan = [&](b::Opt<b::u64> from, bool delete_unconfirmed) {
        Started s{Runtime::get().open_port(), Runtime::get().open_port()};
        const auto args = encode_args(borrow_wallet(w), from, delete_unconfirmed, b::Sink<b::ScanProgress>{s.stream});
        lib->dispatch_primary(b::calls::DodiVoviru_scan::id, s.reply, core_buffer(*lib, args),
                              static_cast<std::int32_t>(args.size()), static_cast<std::int32_t>(args.size()));
        return s;
    };
    // The error item a stream ended with, after any progress items.
    auto ending = [&](const Started& s) {
        std::optional<b::WalletError> error;
        // Reads the stream to its end first and the reply after it. An error is kept rather than
        // failed on, since each use expects one; a progress item is allowed as long as it does not
        // claim to be the finished report.
        for (const auto& item : drain(s.stream, std::chrono::seconds(60))) {
            if (item.tag == KORVO_TAG_ERROR)
                error = item.error();
            else
                EXPECT_FALSE(item.value<b::ScanProgress>().done) << "no report from a scan that did not end";
        }
        // The reply is a success even when the scan was refused or cancelled. What went wrong
        // travels on the stream alone.
        EXPECT_EQ(split(*Runtime::get().next(s.reply)).tag, KORVO_TAG_SUCCESS) << "a stream call answers once";
        return error;
    };

    // The new wallet's own request for the tip is held too: wait for the scan's own.
    const auto held_before = node.held();
    const auto first = scan(b::Opt<b::u64>{}, false);
    // Until its connection shows up, the first scan may not have begun, and the second one might
    // then get the slot in its place.
    ASSERT_TRUE(node.wait_connection(std::chrono::seconds(60), held_before));
    const struct {
        const char* what;
        b::Opt<b::u64> from;
        bool delete_unconfirmed;
        b::WalletErrorKind kind;
        const char* message;
    } refused[] = {
        {"a second scan", {}, false, b::WalletErrorKind::walletBusy, "a scan of this wallet is running"},
        {"from height 0 deleting unconfirmed", b::u64{0}, true, b::WalletErrorKind::invalidArgument,
         "a scan with delete_unconfirmed starts from the beginning of the chain"},
    };
    // Both refusals are tried while the first scan still hangs on its node; that it can be
    // cancelled afterwards shows that neither disturbed it.
    for (const auto& c : refused) {
        auto e = ending(scan(c.from, c.delete_unconfirmed));
        ASSERT_TRUE(e) << c.what;
        EXPECT_EQ(e->kind, c.kind) << c.what;
        EXPECT_EQ(e->message, c.message) << c.what;
    }

    // A synchronous call, so it needs no reply port and returns while the scan is still winding
    // down. The stream's last item tells when it has ended.
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_cancel_scan::id, encode_args(borrow_wallet(w))).tag,
              KORVO_TAG_SUCCESS);
    auto cancelled = ending(first);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->kind, b::WalletErrorKind::cancelled);
    EXPECT_EQ(cancelled->message, "scan was cancelled");

    // The slot is free again: the next scan is not refused as busy (it waits on the node until cancelled).
    const auto again = scan(b::Opt<b::u64>{}, true);
    std::optional<b::WalletError> second;
    // An upper bound for the loop, so that a scan which never ends fails the check after it and
    // does not hang the run.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!second && std::chrono::steady_clock::now() < limit) {
        // Cancelled until it ends: the scan may not have claimed the slot yet.
        ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_cancel_scan::id, encode_args(borrow_wallet(w))).tag,
                  KORVO_TAG_SUCCESS);
        // Waits up to 100 ms for the stream and then cancels again. A walletBusy would also arrive
        // as an error item; the check of the kind after the loop tells it from the expected
        // `cancelled`.
        if (auto m = Runtime::get().next(again.stream, std::chrono::milliseconds(100))) {
            auto item = split(*m);
            ASSERT_EQ(item.tag, KORVO_TAG_ERROR) << "no progress before the node answers";
            second = item.error();
        }
    }
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind, b::WalletErrorKind::cancelled) << second->message;
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(borrow_wallet(w))).tag, KORVO_TAG_SUCCESS);
    lib->lower_wallet(reinterpret_cast<const void*>(w));
}

// A lock aborts every operation the wallet runs: a refresh stream ends with
// a `cancelled` item, an awaited call answers `cancelled`; the wallet's
// handle stays usable and a new open works again.
TEST_F(Harness, LockAbortsTheWalletsRunningOperations) {
    SilentNode node;
    const auto dir = dirs->path / "aborted";
    const auto store = new_store(21);
    auto made = call_port(
        *lib, b::calls::DodiVoviru_create::id,
        encode_args(borrow_runtime(), config(dir, node.url()), borrow_store(store), b::Opt<b::Text>{}, kPasswordA));
    ASSERT_EQ(made.tag, KORVO_TAG_SUCCESS) << (made.tag == 1 ? made.error().message : "");
    const auto w = made.value<b::NewWallet>().id;
    // Both calls started, neither awaited: a stream call answers its reply port when it ends.
    auto start = [&](std::int32_t id, const Bytes& args) {
        const auto port = Runtime::get().open_port();
        lib->dispatch_primary(id, port, core_buffer(*lib, args), static_cast<std::int32_t>(args.size()),
                              static_cast<std::int32_t>(args.size()));
        return port;
    };
    // The new wallet's own request for the tip is held too: wait for the calls' own.
    const auto held_before = node.held();
    // The stream's port is opened apart from the reply port: the refresh ends with an item on the
    // first and a plain success on the second.
    const auto refresh_port = Runtime::get().open_port();
    const auto refresh_reply = start(b::calls::DodiVoviru_refresh::id,
                                     encode_args(borrow_wallet(w), b::Sink<b::RefreshProgress>{refresh_port}));
    const auto est_port = start(b::calls::DodiVoviru_estimate_fee::id,
                                encode_args(borrow_wallet(w), b::u64{1000}, b::u64{1}, b::Opt<b::SendOptions>{}));
    ASSERT_TRUE(node.wait_connection(std::chrono::seconds(60), held_before));
    // The lock is synchronous and has to return although two operations still wait on a node that
    // never answers.
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(borrow_wallet(w))).tag, KORVO_TAG_SUCCESS);

    std::optional<b::WalletError> refresh_error;
    // Reads until the close message, or until a wait runs out, and keeps the last error seen.
    // Items before it are passed over, as a refresh may already have told that it started.
    for (auto m = Runtime::get().next(refresh_port); m && split(*m).tag != KORVO_TAG_CLOSE_STREAM;
         m = Runtime::get().next(refresh_port))
        if (split(*m).tag == KORVO_TAG_ERROR) refresh_error = split(*m).error();
    ASSERT_TRUE(refresh_error);
    EXPECT_EQ(split(*Runtime::get().next(refresh_reply)).tag, KORVO_TAG_SUCCESS);
    EXPECT_EQ(refresh_error->kind, b::WalletErrorKind::cancelled);
    EXPECT_EQ(refresh_error->message, "refresh was cancelled");
    // An awaited call has no stream, so its cancellation comes as the reply itself and names the
    // call.
    auto est = split(*Runtime::get().next(est_port));
    ASSERT_EQ(est.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(est.error().kind, b::WalletErrorKind::cancelled);
    EXPECT_EQ(est.error().message, "estimate_fee was cancelled");

    // The locked handle answers `locked`; the same folder opens again once it is let go.
    auto locked = call_port(*lib, b::calls::DodiVoviru_summary::id, encode_args(borrow_wallet(w), false));
    ASSERT_EQ(locked.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(locked.error().kind, b::WalletErrorKind::locked);
    // The last count has to go before the folder is opened again; a successful open also proves
    // that the aborted operations hold nothing of the old wallet.
    lib->lower_wallet(reinterpret_cast<const void*>(w));
    auto opened = call_port(*lib, b::calls::DodiVoviru_open::id,
                            encode_args(borrow_runtime(), config(dir, node.url()), borrow_store(store), kPasswordA));
    ASSERT_EQ(opened.tag, KORVO_TAG_SUCCESS) << (opened.tag == 1 ? opened.error().message : "");
    const auto again = opened.value<b::NewWallet>().id;
    // Answers although the node is still silent, so this summary needs nothing from the network.
    EXPECT_EQ(call_port(*lib, b::calls::DodiVoviru_summary::id, encode_args(borrow_wallet(again), false)).tag,
              KORVO_TAG_SUCCESS);
    lib->lower_wallet(reinterpret_cast<const void*>(again));
}

#if defined(KORVO_MURA_BIN) && defined(KORVO_RELAY_BIN)

namespace {

/// The relay stand-in on a free loopback port (plain WebSocket), for this binary.
class Relay {
  public:
    // Made on first use and kept until the process ends, so the tests of this binary share one
    // relay on one port. The addresses made from that port stay comparable between calls.
    static Relay& get() {
        static Relay r;
        return r;
    }
    std::uint16_t port() const { return program_.plain_port(); }
    /// Sets one of the stand-in's faults ("clear" clears them all).
    void fault(const std::string& name) const { program_.fault(name); }

  private:
    Relay() = default;
    // Started with the object and ended with it.
    relay_test::RelayProgram program_;
};

/// The items of a listener stream up to the first of `kind` (or its end).
std::vector<b::ListenerEvent> items_until(std::int64_t port, b::ListenerEventKind kind, bool* closed = nullptr) {
    // Stops at the first item of the wanted kind, at the close, at an error, or after 120 seconds
    // without a message. The list may therefore be empty or end with another kind, and a caller
    // has to look at the last item. What was read is gone from the port, so the next call goes on
    // behind it. `closed` is only ever set to true; the caller starts it as false.
    std::vector<b::ListenerEvent> out;
    for (;;) {
        auto m = Runtime::get().next(port, std::chrono::seconds(120));
        if (!m) break;
        auto r = split(*m);
        if (r.tag == KORVO_TAG_CLOSE_STREAM) {
            if (closed) *closed = true;
            break;
        }
        if (r.tag != KORVO_TAG_SUCCESS) {
            ADD_FAILURE() << "stream error: " << (r.tag == KORVO_TAG_ERROR ? r.error().message : r.panic());
            break;
        }
        out.push_back(r.value<b::ListenerEvent>());
        if (out.back().kind == kind) break;
    }
    return out;
}

std::string kinds_of(const std::vector<b::ListenerEvent>& items) {
    // Numbers with a space after each, for failure texts: kinds 0, 2 and 5 print as "0 2 5 ".
    std::string s;
    for (const auto& e : items) s += std::to_string(static_cast<int>(e.kind)) + " ";
    return s;
}

}  // namespace

class RelayHarness : public Harness {
  protected:
    static b::WalletConfig relay_config(const fs::path& dir, const std::string& node_url) {
        auto c = config(dir, node_url);
        // Asking for the port starts the relay when no test has done so yet.
        c.murabox_domain = "127.0.0.1";
        c.murabox_port = Relay::get().port();
        return c;
    }
    static std::uint64_t open_wallet(const fs::path& dir, const std::string& url, std::uintptr_t store,
                                     b::Opt<b::Text> phrase, const std::string& password) {
        return create(relay_config(dir, url), store, std::move(phrase), password);
    }
    // Returns an empty string after a failure, so the caller's comparison fails as well but the
    // test does not break off.
    static std::string address_of(std::uint64_t w) {
        auto r = call_port(*lib, b::calls::DodiVoviru_murabox_address::id, encode_args(borrow_wallet(w)));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << (r.tag == 1 ? r.error().message : "");
        return r.tag == KORVO_TAG_SUCCESS ? r.value<std::string>() : std::string();
    }
    // The call is answered while the listener goes on running; its events keep arriving on the
    // returned port. The reply is a success even when the listener cannot run, since such an error
    // goes to the stream.
    static std::int64_t start_listener(std::uint64_t w) {
        const auto port = Runtime::get().open_port();
        auto r = call_port(*lib, b::calls::DodiVoviru_start_listener::id,
                           encode_args(borrow_wallet(w), b::Sink<b::ListenerEvent>{port}));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS);
        return port;
    }
    /// Wallet A restored from the phrase (the node's coinbases) and an empty
    /// wallet B, in folders "<name>-a" and "<name>-b", both scanned; zeros
    /// when any step fails.
    std::pair<std::uint64_t, std::uint64_t> scanned_pair(const std::string& url, const std::string& name,
                                                         std::uintptr_t store) {
        // A takes the given store number and B the next one, so a test has to leave both free.
        const auto a = open_wallet(dirs->path / (name + "-a"), url, store, b::Opt<b::Text>(kPhrase), kPasswordA);
        const auto wb = open_wallet(dirs->path / (name + "-b"), url, store + 1, b::Opt<b::Text>{}, kPasswordB);
        // The checks stop at the first failure, so no scan is tried on a handle of 0.
        if (!a || !wb || !scan_and_refresh(a) || !scan_and_refresh(wb)) return {0, 0};
        return {a, wb};
    }
    /// B's listener receives the payment and A's finalizes it, with no user step.
    static void received_and_finalized(std::int64_t listen_a, std::int64_t listen_b, b::u32 tx_id) {
        // B is read first because A can finalize only after B's answer has gone back through the
        // relay. The function returns nothing, as ASSERT requires, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop with it.
        auto got_b = items_until(listen_b, b::ListenerEventKind::received);
        ASSERT_FALSE(got_b.empty());
        EXPECT_EQ(got_b.back().kind, b::ListenerEventKind::received) << kinds_of(got_b);
        auto fin_a = items_until(listen_a, b::ListenerEventKind::finalized);
        ASSERT_FALSE(fin_a.empty());
        ASSERT_EQ(fin_a.back().kind, b::ListenerEventKind::finalized) << kinds_of(fin_a);
        EXPECT_EQ(fin_a.back().tx_id, b::Opt<b::u32>(tx_id));
    }
    static bool running(std::uint64_t w) {
        return call_sync(*lib, b::calls::DodiVoviru_listener_running::id, encode_args(borrow_wallet(w))).value<bool>();
    }
};

// Two wallets pay each other by relay through bridge calls only, each with
// its listener streaming; the answer is finalized and posted with no user step.
TEST_F(RelayHarness, PaysBetweenTwoListeningWalletsByRelay) {
    ASSERT_NE(Relay::get().port(), 0);
    TempDir node_dir;
    Node node(node_dir.path);
    ASSERT_NE(node.port(), 0) << node.stderr_text();
    ASSERT_TRUE(node.mine(40));
    // The same folders that scanned_pair makes from the name "relay"; the two have to change
    // together.
    const auto dir_a = dirs->path / "relay-a", dir_b = dirs->path / "relay-b";
    const auto [a, wb] = scanned_pair(node.url(), "relay", 41);
    ASSERT_TRUE(a && wb);

    const auto addr_a = address_of(a), addr_b = address_of(wb);
    EXPECT_TRUE(addr_b.ends_with("@127.0.0.1:" + std::to_string(Relay::get().port()))) << addr_b;
    EXPECT_NE(addr_a, addr_b);
    EXPECT_EQ(address_of(wb), addr_b) << "the address is derived again, the same";

    // Both listeners run before anything is sent, because the payment is completed by them and by
    // nothing else in this test.
    const auto listen_a = start_listener(a), listen_b = start_listener(wb);
    const auto second = start_listener(wb);
    EXPECT_TRUE(running(wb));
    // Waits until each side has reached the relay, so a later failure to deliver cannot be put
    // down to a listener that was still connecting.
    auto up_a = items_until(listen_a, b::ListenerEventKind::connected);
    auto up_b = items_until(listen_b, b::ListenerEventKind::connected);
    ASSERT_FALSE(up_a.empty());
    ASSERT_EQ(up_b.back().kind, b::ListenerEventKind::connected) << kinds_of(up_b);
    // A second start while one runs gives its stream no item: it only closes.
    EXPECT_EQ(split(*Runtime::get().next(second)).tag, KORVO_TAG_CLOSE_STREAM);
    // Succeeds with a report of 32 zero bytes. Draining beside a running listener would have two
    // readers take the same messages, and the call keeps out of its way.
    auto drained = call_port(*lib, b::calls::DodiVoviru_drain_murabox::id, encode_args(borrow_wallet(wb)));
    ASSERT_EQ(drained.tag, KORVO_TAG_SUCCESS);
    EXPECT_EQ(drained.payload, Bytes(32, 0)) << "no drain while the listener runs";

    // Bad addresses are refused before anything is stored.
    for (const std::string& bad : {std::string("no-relay-here"), addr_b.substr(0, addr_b.find('@'))}) {
        auto r = call_port(
            *lib, b::calls::DodiVoviru_send_murabox::id,
            encode_args(borrow_wallet(a), b::u64{1000}, b::u64{1}, bad, b::Opt<b::Text>{}, b::Opt<b::SendOptions>{}));
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR);
        EXPECT_EQ(r.error().message, "not an murabox address with a relay on this network");
    }

    const b::u64 amount = 210'000'000;
    auto sent = call_port(*lib, b::calls::DodiVoviru_send_murabox::id,
                          encode_args(borrow_wallet(a), amount, b::u64{1}, addr_b, b::Opt<b::Text>("by relay"),
                                      b::Opt<b::SendOptions>{}));
    ASSERT_EQ(sent.tag, KORVO_TAG_SUCCESS) << (sent.tag == 1 ? sent.error().message : "");
    const auto tx = sent.value<b::SentTx>();
    ASSERT_NO_FATAL_FAILURE(received_and_finalized(listen_a, listen_b, tx.tx_id));

    // Mined past the confirmations: both balances exact.
    const auto spendable_before = summary(a).total;
    // Ten blocks take the payment past the confirmations a spendable output needs.
    ASSERT_TRUE(node.mine(10));
    ASSERT_TRUE(scan_and_refresh(a));
    ASSERT_TRUE(scan_and_refresh(wb));
    EXPECT_EQ(summary(wb).total, amount);
    auto detail = call_port(*lib, b::calls::DodiVoviru_transaction::id, encode_args(borrow_wallet(a), tx.tx_id));
    ASSERT_EQ(detail.tag, KORVO_TAG_SUCCESS);
    EXPECT_EQ(detail.value<b::TransactionDetails>().status, b::TxStatus::confirmed);
    EXPECT_EQ(detail.value<b::TransactionDetails>().fee, tx.fee);
    // A lower bound and not an equality: the node pays the coinbases of the ten new blocks to A's
    // phrase, so A's total also grows.
    EXPECT_GE(summary(a).total + amount + tx.fee, spendable_before) << "only the payment and its fee left A";

    // Server switches while B listens: refused ones change nothing; the same
    // relay keeps the run; another relay takes the run over on the same stream.
    auto switch_to = [&](b::WalletConfig c) {
        return call_port(*lib, b::calls::DodiVoviru_set_servers::id, encode_args(borrow_wallet(wb), c));
    };
    // Three configurations that each differ in one field from the working one: the chain, the
    // missing relay domain, and a node address with its scheme in capitals. Each expected text
    // names the field at fault.
    auto other_chain = relay_config(dir_b, node.url());
    other_chain.chain = b::Chain::mainnet;
    auto no_relay = relay_config(dir_b, node.url());
    no_relay.murabox_domain.clear();
    auto bad_node = relay_config(dir_b, "HTTP://127.0.0.1:1");
    for (auto [c, text] : {std::pair{other_chain, "servers are switched for the open wallet only"},
                           std::pair{no_relay, "murabox is turned on or off by opening the wallet again"},
                           std::pair{bad_node, "node url is not an http or https url with a host"}}) {
        auto r = switch_to(c);
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR) << text;
        EXPECT_EQ(r.error().message, text);
    }
    // The same folder under a longer spelling, "<folder>/../<name>". It must be accepted as the
    // open wallet's own, so the paths are not compared as plain text.
    auto via_parent = relay_config(dir_b / ".." / dir_b.filename(), node.url());
    ASSERT_EQ(switch_to(via_parent).tag, KORVO_TAG_SUCCESS);
    EXPECT_TRUE(running(wb));
    auto elsewhere = relay_config(dir_b, node.url());
    elsewhere.murabox_domain = "localhost";
    auto switched = switch_to(elsewhere);
    ASSERT_EQ(switched.tag, KORVO_TAG_SUCCESS) << (switched.tag == 1 ? switched.error().message : "");
    // Read from the port of the first start: the stream has to survive the change, and the caller
    // gets no new one.
    auto rerun = items_until(listen_b, b::ListenerEventKind::connected);
    ASSERT_FALSE(rerun.empty());
    EXPECT_EQ(rerun.back().kind, b::ListenerEventKind::connected) << kinds_of(rerun);
    for (const auto& e : rerun) EXPECT_NE(e.kind, b::ListenerEventKind::stopped) << "no stop between the runs";
    EXPECT_TRUE(running(wb));
    EXPECT_TRUE(address_of(wb).ends_with("@localhost:" + std::to_string(Relay::get().port()))) << address_of(wb);

    // A resend of a file send is refused; a stop ends each stream with `stopped` and no error.
    auto resend = call_port(*lib, b::calls::DodiVoviru_resend_murabox::id, encode_args(borrow_wallet(a), b::u32{9999}));
    EXPECT_EQ(resend.tag, KORVO_TAG_ERROR);
    for (auto [w, port] : {std::pair{a, listen_a}, std::pair{wb, listen_b}}) {
        ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_stop_listener::id, encode_args(borrow_wallet(w))).tag,
                  KORVO_TAG_SUCCESS);
        // The listener counts as stopped as soon as the stop call returns, while its last items
        // may still wait in the queue.
        EXPECT_FALSE(running(w));
        bool closed = false;
        auto rest = items_until(port, b::ListenerEventKind::stopped, &closed);
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.back().kind, b::ListenerEventKind::stopped) << kinds_of(rest);
        for (const auto& e : rest) EXPECT_NE(e.kind, b::ListenerEventKind::error) << e.message;
        // items_until leaves as soon as it sees `stopped`, so the close that follows is still
        // queued and is checked by itself.
        if (!closed) {
            EXPECT_EQ(split(*Runtime::get().next(port)).tag, KORVO_TAG_CLOSE_STREAM);
        }
    }
    // Without a listener the drain runs (nothing waits).
    auto drain = call_port(*lib, b::calls::DodiVoviru_drain_murabox::id, encode_args(borrow_wallet(wb)));
    EXPECT_EQ(drain.tag, KORVO_TAG_SUCCESS) << (drain.tag == 1 ? drain.error().message : "");
    // The relay steps stage slate files in the wallet folder as well; none may be left once the
    // calls are over.
    for (const auto& folder : {dir_a, dir_b})
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_FALSE(e.path().filename().string().starts_with(".korvo-")) << e.path();
    for (auto w : {a, wb}) lib->lower_wallet(reinterpret_cast<const void*>(w));
}

// A relay that keeps the post and still answers it with an error: the send
// through the bridge is no failure (told "not delivered", the user would
// cancel or pay again a payment the payee holds); the payee answers it and
// the payer finalizes it with no user step.
TEST_F(RelayHarness, APostTheRelayKeptButAnsweredWithAnErrorIsSentNotFailed) {
    ASSERT_NE(Relay::get().port(), 0);
    TempDir node_dir;
    Node node(node_dir.path);
    ASSERT_NE(node.port(), 0) << node.stderr_text();
    ASSERT_TRUE(node.mine(40));
    // Stores 51 and 52, and folders that begin with "kept".
    const auto [a, wb] = scanned_pair(node.url(), "kept", 51);
    ASSERT_TRUE(a && wb);
    // Both sides listen before the send, so payee and payer can complete the payment by
    // themselves.
    const auto listen_a = start_listener(a), listen_b = start_listener(wb);
    ASSERT_FALSE(items_until(listen_a, b::ListenerEventKind::connected).empty());
    ASSERT_EQ(items_until(listen_b, b::ListenerEventKind::connected).back().kind, b::ListenerEventKind::connected);

    // Switched on for this one send and cleared right after it, before any check can leave the
    // test. The relay is shared, so a fault left on would spoil the tests that follow, and the
    // answer has to travel back through a relay that works.
    Relay::get().fault("error-after-keep");
    auto sent = call_port(*lib, b::calls::DodiVoviru_send_murabox::id,
                          encode_args(borrow_wallet(a), b::u64{120'000'000}, b::u64{1}, address_of(wb),
                                      b::Opt<b::Text>{}, b::Opt<b::SendOptions>{}));
    Relay::get().fault("clear");
    ASSERT_EQ(sent.tag, KORVO_TAG_SUCCESS) << (sent.tag == 1 ? sent.error().message : "");
    const auto tx = sent.value<b::SentTx>();
    // The real proof that the relay kept the message: the payee gets it and the payer's listener
    // finalizes the same transaction the send reported.
    ASSERT_NO_FATAL_FAILURE(received_and_finalized(listen_a, listen_b, tx.tx_id));
    for (auto [w, port] : {std::pair{a, listen_a}, std::pair{wb, listen_b}}) {
        ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_stop_listener::id, encode_args(borrow_wallet(w))).tag,
                  KORVO_TAG_SUCCESS);
        bool closed = false;
        // The items are not looked at here; the call only moves the stream up to `stopped`, and
        // the check after it wants the close.
        items_until(port, b::ListenerEventKind::stopped, &closed);
        if (!closed) {
            EXPECT_EQ(split(*Runtime::get().next(port)).tag, KORVO_TAG_CLOSE_STREAM);
        }
    }
    for (auto w : {a, wb}) lib->lower_wallet(reinterpret_cast<const void*>(w));
}

// A wallet without a relay domain: the listener stream gets one error, the
// relay calls answer `unsupported`.
TEST_F(RelayHarness, RelayCallsWithoutARelayAnswerUnsupported) {
    TempDir dir;
    auto c = config(dir.path, "http://127.0.0.1:9");
    // An empty domain means a wallet without a relay, which is a valid setup: the create call
    // below succeeds.
    c.murabox_domain.clear();
    auto made = call_port(*lib, b::calls::DodiVoviru_create::id,
                          encode_args(borrow_runtime(), c, borrow_store(new_store(43)), b::Opt<b::Text>{},
                                      std::string("no-relay-password")));
    ASSERT_EQ(made.tag, KORVO_TAG_SUCCESS) << (made.tag == 1 ? made.error().message : "");
    const auto w = made.value<b::NewWallet>().id;
    // start_listener expects a success reply in this case too; the refusal arrives as the first
    // and only item of the stream.
    const auto port = start_listener(w);
    auto item = split(*Runtime::get().next(port));
    ASSERT_EQ(item.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(item.error().kind, b::WalletErrorKind::unsupported);
    EXPECT_EQ(item.error().message, "murabox is not configured for this wallet");
    EXPECT_EQ(split(*Runtime::get().next(port)).tag, KORVO_TAG_CLOSE_STREAM);
    EXPECT_FALSE(running(w));
    // Two calls with a plain reply: here the same refusal is the reply itself.
    for (auto id : {b::calls::DodiVoviru_drain_murabox::id, b::calls::DodiVoviru_murabox_address::id}) {
        auto r = call_port(*lib, id, encode_args(borrow_wallet(w)));
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR);
        EXPECT_EQ(r.error().kind, b::WalletErrorKind::unsupported);
    }
    // A relay domain that is no host name fails the open before anything is made.
    for (std::string_view bad : {"-relay.example", "relay..example", "relay.example.", "re lay", "relay_1.example"}) {
        // The refused names are, in turn, one with a leading hyphen, one with an empty part
        // between two dots, one that ends in a dot, one with a space and one with an underscore.
        // The folder is not the one used above, so its absence afterwards shows that the check
        // comes before anything is made.
        auto bc = config(dir.path / "other", "http://127.0.0.1:9");
        bc.murabox_domain = std::string(bad);
        auto r = call_port(*lib, b::calls::DodiVoviru_create::id,
                           encode_args(borrow_runtime(), bc, borrow_store(new_store(44)), b::Opt<b::Text>{},
                                       std::string("no-relay-password")));
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR) << bad;
        EXPECT_EQ(r.error().message, "murabox domain is not a host name") << bad;
        EXPECT_FALSE(fs::exists(dir.path / "other")) << bad;
    }
    lib->lower_wallet(reinterpret_cast<const void*>(w));
}

// Reshaping the wallet's own outputs by self-sends, priced first; and the
// address key's signatures, checked without a wallet.
TEST_F(RelayHarness, SplitsConsolidatesSpendsToSelfAndSignsWithTheAddressKey) {
    TempDir node_dir;
    Node node(node_dir.path);
    ASSERT_NE(node.port(), 0) << node.stderr_text();
    ASSERT_TRUE(node.mine(40));
    const auto w = open_wallet(dirs->path / "self", node.url(), 45, b::Opt<b::Text>(kPhrase), kPasswordA);
    ASSERT_TRUE(w);
    ASSERT_TRUE(scan_and_refresh(w));
    // Shortens the many awaited calls below. `port` is a call here and not a port number.
    auto port = [&](std::int32_t id, const Bytes& args) { return call_port(*lib, id, args); };
    auto message = [](const Reply& r) { return r.tag == KORVO_TAG_ERROR ? r.error().message : std::string(); };

    // Node tips, with and without the wallet; a bad tuning value is refused before any traffic.
    auto tip =
        port(b::calls::node_tip::id, encode_args(borrow_runtime(), relay_config(dirs->path / "self", node.url())));
    ASSERT_EQ(tip.tag, KORVO_TAG_SUCCESS) << message(tip);
    EXPECT_EQ(tip.value<b::NodeTip>().height, 40u);
    EXPECT_FALSE(tip.value<b::NodeTip>().node_version.empty());
    auto tip_for = port(b::calls::DodiVoviru_node_tip_for::id,
                        encode_args(borrow_wallet(w), relay_config(dirs->path / "self", node.url())));
    ASSERT_EQ(tip_for.tag, KORVO_TAG_SUCCESS) << message(tip_for);
    EXPECT_EQ(tip_for.value<b::NodeTip>().height, 40u);
    auto zero = relay_config(dirs->path / "self", node.url());
    // One tuning value set to 0 with all else valid; the text names exactly that value.
    zero.net.node.connect_timeout_s = 0;
    auto refused_tip = port(b::calls::node_tip::id, encode_args(borrow_runtime(), zero));
    ASSERT_EQ(refused_tip.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(refused_tip.error().message, "tuning node.connect_timeout_s is out of range");
    // Nothing is expected to listen at this address, so the connection fails and the error kind
    // says that the node was not reached.
    auto gone = port(b::calls::node_tip::id,
                     encode_args(borrow_runtime(), relay_config(dirs->path / "self", "http://127.0.0.1:9")));
    ASSERT_EQ(gone.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(gone.error().kind, b::WalletErrorKind::nodeUnreachable);

    // The split count is checked before the node or the store is asked.
    for (b::u32 n : {0u, 1u, 11u}) {
        // The counts 0, 1 and 11 lie just outside the allowed 2 to 10. The estimate has to refuse
        // them with the same text as the real split, or a price could be shown for a split that
        // cannot be made.
        for (auto id : {b::calls::DodiVoviru_split_outputs::id, b::calls::DodiVoviru_estimate_split::id}) {
            auto r = port(id, encode_args(borrow_wallet(w), n, b::u64{1}));
            ASSERT_EQ(r.tag, KORVO_TAG_ERROR) << n;
            EXPECT_EQ(r.error().kind, b::WalletErrorKind::invalidArgument);
            EXPECT_EQ(r.error().message, "a split makes from 2 to 10 outputs");
        }
    }
    // Two event streams of one wallet both see what happens after they began.
    const auto events_a = Runtime::get().open_port(), events_b = Runtime::get().open_port();
    for (auto p : {events_a, events_b})
        ASSERT_EQ(port(b::calls::DodiVoviru_events::id, encode_args(borrow_wallet(w), b::Sink<b::WalletEvent>{p})).tag,
                  KORVO_TAG_SUCCESS);
    // Priced first with the same count and the same confirmations, so the fee and the number of
    // inputs can be compared with what the split really used.
    auto est = port(b::calls::DodiVoviru_estimate_split::id, encode_args(borrow_wallet(w), b::u32{3}, b::u64{1}));
    ASSERT_EQ(est.tag, KORVO_TAG_SUCCESS) << message(est);
    const auto priced = est.value<b::FeeEstimate>();
    auto split_r = port(b::calls::DodiVoviru_split_outputs::id, encode_args(borrow_wallet(w), b::u32{3}, b::u64{1}));
    ASSERT_EQ(split_r.tag, KORVO_TAG_SUCCESS) << message(split_r);
    const auto split = split_r.value<b::SelfSentTx>();
    EXPECT_EQ(split.outputs, 3u);
    EXPECT_EQ(split.fee, priced.fee);
    EXPECT_EQ(split.change_outputs, priced.inputs) << "the fifth field counts the inputs";
    EXPECT_NE(split.inputs, split.tx_id) << "the second field names the receiving half";
    for (auto p : {events_a, events_b}) {
        std::optional<b::WalletEvent> self_send;
        // Other events may come first and are passed over; the wait of 30 seconds applies to each
        // message. Reading one stream takes nothing from the other.
        while (auto m = Runtime::get().next(p, std::chrono::seconds(30))) {
            // Qualified, because the local result named `split` hides the function.
            auto r = harness::split(*m);
            ASSERT_EQ(r.tag, KORVO_TAG_SUCCESS);
            if (auto e = r.value<b::WalletEvent>(); e.kind == b::WalletEventKind::selfSend) {
                self_send = e;
                break;
            }
        }
        ASSERT_TRUE(self_send);
        EXPECT_EQ(self_send->tx_id, b::Opt<b::u32>(split.tx_id));
        EXPECT_EQ(self_send->amount, b::Opt<b::u64>(split.amount));
    }
    // The new outputs have to be confirmed before they can be spent in the next steps.
    ASSERT_TRUE(node.mine(10));
    ASSERT_TRUE(scan_and_refresh(w));

    auto outs = port(b::calls::DodiVoviru_outputs::id, encode_args(borrow_wallet(w)));
    ASSERT_EQ(outs.tag, KORVO_TAG_SUCCESS);
    std::vector<b::WalletOutput> spendable;
    for (const auto& o : outs.value<b::List<b::WalletOutput>>())
        if (o.category == b::OutputCategory::spendable) spendable.push_back(o);
    // The split made three outputs, so at least that many must be found; two are spent below by
    // name.
    ASSERT_GE(spendable.size(), 3u);
    std::string shouted = spendable[0].commitment;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may have.
    for (auto& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto spend = [&](b::List<b::Text> list) {
        return port(b::calls::DodiVoviru_spend_outputs_to_self::id, encode_args(borrow_wallet(w), list, b::u64{1}));
    };
    // A text is trimmed and must be the lowercase hex of an output: the
    // refusal names the text as trimmed.
    for (const auto& [list, named] : std::vector<std::pair<b::List<b::Text>, std::string>>{
             {{" " + shouted + "\t"}, shouted},
             {{" " + spendable[0].commitment + "\t", " " + std::string(66, '0') + " "}, std::string(66, '0')}}) {
        // The first list has one right commitment in capital letters, which is refused because
        // only lowercase matches. The second has a good one followed by 66 zeros: the text must
        // name the bad entry and not the first.
        auto none = spend(list);
        ASSERT_EQ(none.tag, KORVO_TAG_ERROR);
        EXPECT_EQ(none.error().message, "commitment " + named + " is not an output of this wallet");
    }
    auto empty = spend({});
    ASSERT_EQ(empty.tag, KORVO_TAG_ERROR);
    EXPECT_NE(message(empty).find("no outputs were named"), std::string::npos) << message(empty);
    // One entry carries a space in front and a newline behind it; it must still match once
    // trimmed.
    auto moved = spend({" " + spendable[0].commitment + "\n", spendable[1].commitment});
    ASSERT_EQ(moved.tag, KORVO_TAG_SUCCESS) << message(moved);
    EXPECT_EQ(moved.value<b::SelfSentTx>().change_outputs, 2u);
    EXPECT_EQ(moved.value<b::SelfSentTx>().outputs, 1u);
    // With a single output and no payee, the named coins become that output and the fee. Coins of
    // 70,000,000 and 50,000,000 with a fee of 8,000,000 would give an amount of 112,000,000.
    EXPECT_EQ(moved.value<b::SelfSentTx>().amount + moved.value<b::SelfSentTx>().fee,
              spendable[0].value + spendable[1].value);
    // The same commitment again, before any block is mined. It still belongs to the wallet, so the
    // answer has to be a different one from that for an unknown commitment.
    auto again = spend({spendable[0].commitment});
    ASSERT_EQ(again.tag, KORVO_TAG_ERROR) << "a locked output passes the matching and is refused as not spendable";
    EXPECT_NE(message(again).find("named output 0 is not spendable"), std::string::npos) << message(again);
    // The estimate and the consolidation see the same coins, as nothing happens between them, so
    // the fees must be equal.
    auto est_c = port(b::calls::DodiVoviru_estimate_consolidate::id, encode_args(borrow_wallet(w), b::u64{1}));
    ASSERT_EQ(est_c.tag, KORVO_TAG_SUCCESS) << message(est_c);
    auto cons = port(b::calls::DodiVoviru_consolidate_outputs::id, encode_args(borrow_wallet(w), b::u64{1}));
    ASSERT_EQ(cons.tag, KORVO_TAG_SUCCESS) << message(cons);
    EXPECT_EQ(cons.value<b::SelfSentTx>().fee, est_c.value<b::FeeEstimate>().fee);
    EXPECT_EQ(cons.value<b::SelfSentTx>().outputs, 1u);

    // Address-key signatures: deterministic, checked against the address and its chain.
    const auto address = address_of(w);
    const b::Bytes text{'p', 'a', 'y', ' ', 'm', 'e'};
    auto sign = [&](const b::Bytes& m) {
        return port(b::calls::DodiVoviru_sign_with_address_key::id, encode_args(borrow_wallet(w), m));
    };
    auto sig = sign(text);
    ASSERT_EQ(sig.tag, KORVO_TAG_SUCCESS) << message(sig);
    const auto sig_text = sig.value<std::string>();
    // Two hex characters make one byte, so 144 characters are 72 bytes at most.
    EXPECT_LE(sig_text.size(), 144u);
    EXPECT_EQ(sign(text).value<std::string>(), sig_text);
    // 65536 bytes is the longest message that can be signed and 65537 the first that is refused,
    // so both sides of the limit are covered.
    const b::Bytes longest(65536, 'x'), too_long(65537, 'x');
    auto sig_long = sign(longest);
    ASSERT_EQ(sig_long.tag, KORVO_TAG_SUCCESS);
    auto refused = sign(too_long);
    ASSERT_EQ(refused.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(refused.error().message, "message too long to sign");
    // Needs only the address, the message and the signature, so anyone who holds those can check
    // it; no wallet handle goes in.
    auto verify = [&](const b::Bytes& m, const std::string& s) {
        return call_sync(*lib, b::calls::verify_address_signature::id, encode_args(address, m, s)).value<bool>();
    };
    auto chain_of = [&](const b::Bytes& m, const std::string& s) {
        return call_sync(*lib, b::calls::address_signature_chain::id, encode_args(address, m, s))
            .value<b::Opt<b::Chain>>();
    };
    EXPECT_TRUE(verify(text, sig_text));
    EXPECT_EQ(chain_of(text, sig_text), b::Opt<b::Chain>(b::Chain::zevadev))
        << "the wallet's chain matched, not mainnet";
    EXPECT_TRUE(verify(longest, sig_long.value<std::string>()));
    // A message over the limit is answered with false and not with an error, unlike in the signing
    // call.
    EXPECT_FALSE(verify(too_long, sig_long.value<std::string>()));
    // Differs from the signed text in the case of its last letter only, so a single changed byte
    // has to break the signature.
    const b::Bytes other{'p', 'a', 'y', ' ', 'm', 'E'};
    EXPECT_FALSE(verify(other, sig_text));
    EXPECT_EQ(chain_of(other, sig_text), b::Opt<b::Chain>{});
    auto valid = [&](const std::string& a, b::Chain c) {
        return call_sync(*lib, b::calls::validate_murabox_address::id, encode_args(a, c)).value<bool>();
    };
    // The address belongs to one chain: the same text is valid for the test network and not for
    // mainnet.
    EXPECT_TRUE(valid(address, b::Chain::zevadev));
    EXPECT_FALSE(valid(address, b::Chain::mainnet));
    EXPECT_FALSE(valid(address.substr(0, address.find('@')), b::Chain::zevadev)) << "no relay, no address";

    // A locked wallet makes no self-send.
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(borrow_wallet(w))).tag, KORVO_TAG_SUCCESS);
    // The count of 2 is a valid one, so the refusal can come only from the lock.
    auto locked = port(b::calls::DodiVoviru_split_outputs::id, encode_args(borrow_wallet(w), b::u32{2}, b::u64{1}));
    ASSERT_EQ(locked.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(locked.error().kind, b::WalletErrorKind::locked);
    lib->lower_wallet(reinterpret_cast<const void*>(w));
}

#endif

#if defined(KORVO_MURA_BIN) && defined(KORVO_RELAY_BIN)

namespace {

/// The staged slate files left in a wallet folder.
std::vector<std::string> staged_files(const fs::path& folder) {
    // Looks only at the folder itself, not below it, and returns the names so that a failed check
    // can show them.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".korvo-")) out.push_back(e.path().filename().string());
    return out;
}

// Empty for any reply that is no error, so it can be printed without looking at the tag first.
std::string error_text(const Reply& r) { return r.tag == KORVO_TAG_ERROR ? r.error().message : std::string(); }

}  // namespace

// B asks A for two payments, once by slate text and once by file; A pays
// each, B finalizes and posts; both balances come out exact. Paying twice,
// a wrong amount, an answer file already there and a zero amount are
// refused, and no staged slate file outlives its call.
TEST_F(RelayHarness, InvoicesBySlateTextAndFileBetweenTwoWallets) {
    TempDir node_dir;
    Node node(node_dir.path);
    ASSERT_NE(node.port(), 0) << node.stderr_text();
    ASSERT_TRUE(node.mine(40));
    const auto dir_a = dirs->path / "inv-a", dir_b = dirs->path / "inv-b";
    const auto a = open_wallet(dir_a, node.url(), 61, b::Opt<b::Text>(kPhrase), kPasswordA);
    const auto wb = open_wallet(dir_b, node.url(), 62, b::Opt<b::Text>{}, kPasswordB);
    ASSERT_TRUE(a && wb);
    // A gets its coins from this scan; B has none, and the invoice runs the other way round from a
    // send: the payee asks first and the payer answers.
    ASSERT_TRUE(scan_and_refresh(a));
    ASSERT_TRUE(scan_and_refresh(wb));
    auto port = [&](std::int32_t id, const Bytes& args) { return call_port(*lib, id, args); };
    auto rows = [&](std::uint64_t w) {
        auto r = port(b::calls::DodiVoviru_transactions::id, encode_args(borrow_wallet(w)));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::List<b::TransactionDetails>>()
                                          : b::List<b::TransactionDetails>{};
    };

    // Nothing asked, nothing issued: no file, no transaction.
    const auto zero_file = dirs->path / "zero.slate";
    // Both forms of the call run before the checks begin, and the lines after the loop make sure
    // that neither left a trace.
    for (const auto& r : {port(b::calls::DodiVoviru_issue_invoice_slate::id,
                               encode_args(borrow_wallet(wb), b::u64{0}, b::Opt<b::Text>{})),
                          port(b::calls::DodiVoviru_issue_invoice_file::id,
                               encode_args(borrow_wallet(wb), b::u64{0}, zero_file.string(), b::Opt<b::Text>{}))}) {
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR);
        EXPECT_EQ(r.error().kind, b::WalletErrorKind::invalidArgument);
        EXPECT_EQ(r.error().message, "an invoice asks for more than nothing");
    }
    EXPECT_FALSE(fs::exists(zero_file));
    EXPECT_TRUE(rows(wb).empty());

    // By slate text.
    const b::u64 first = 120'000'000;
    auto issued = port(b::calls::DodiVoviru_issue_invoice_slate::id,
                       encode_args(borrow_wallet(wb), first, b::Opt<b::Text>("lunch")));
    ASSERT_EQ(issued.tag, KORVO_TAG_SUCCESS) << error_text(issued);
    const auto i1 = issued.value<b::Slate>();
    // 36 characters is the length of an id written as 32 hex digits with four hyphens.
    EXPECT_EQ(i1.slate_id.size(), 36u);
    auto described = call_port(*lib, b::calls::inspect_slate::id, encode_args(i1.slate, b::Chain::zevadev));
    ASSERT_EQ(described.tag, KORVO_TAG_SUCCESS) << error_text(described);
    EXPECT_EQ(described.value<b::SlateInfo>().stage, b::SlateStage::i1);
    EXPECT_EQ(described.value<b::SlateInfo>().amount, first);
    // The slate was handed over as text, so no file may be left behind from making it.
    EXPECT_TRUE(staged_files(dir_b).empty());

    // The payer states the amount it means to pay. The wallet compares it with the one in the
    // invoice, so a changed invoice cannot take more than was agreed.
    auto pay_text = [&](const std::string& slate, b::u64 amount) {
        return port(
            b::calls::DodiVoviru_pay_invoice_slate::id,
            encode_args(borrow_wallet(a), slate, amount, b::u64{1}, b::Opt<b::Text>{}, b::Opt<b::SendOptions>{}));
    };
    struct Refusal {
        std::string slate;
        b::u64 amount;
        b::WalletErrorKind kind;
    };
    for (const auto& [slate, amount, kind] :
         {Refusal{i1.slate, first + 1, b::WalletErrorKind::amountMismatch},
          Refusal{"not a slate", first, b::WalletErrorKind::invalidSlate},
          Refusal{std::string(8388609, ' '), first, b::WalletErrorKind::invalidSlate}}) {
        // These come before the real payment on purpose of the order: if a refusal had used up the
        // invoice, the payment after the loop would fail.
        auto r = pay_text(slate, amount);
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR) << amount;
        EXPECT_EQ(r.error().kind, kind) << error_text(r);
    }
    auto paid = pay_text(i1.slate, first);
    ASSERT_EQ(paid.tag, KORVO_TAG_SUCCESS) << error_text(paid);
    const auto p1 = paid.value<b::PaidInvoiceSlate>();
    EXPECT_EQ(p1.slate_id, i1.slate_id);
    EXPECT_EQ(p1.amount, first);
    EXPECT_GT(p1.fee, 0u);
    // The same invoice and the same amount, right after it was paid and before anything is posted.
    // The wallet has to remember the slate id, or it would pay twice.
    auto twice = pay_text(i1.slate, first);
    ASSERT_EQ(twice.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(twice.error().kind, b::WalletErrorKind::invoiceAlreadyPaid) << error_text(twice);
    EXPECT_TRUE(staged_files(dir_a).empty());

    // The payer's answer finalizes as an invoice through the ordinary finalize call.
    auto fin = port(b::calls::DodiVoviru_finalize_and_post::id, encode_args(borrow_wallet(wb), p1.reply));
    ASSERT_EQ(fin.tag, KORVO_TAG_SUCCESS) << error_text(fin);
    EXPECT_EQ(fin.value<b::FinalizedTx>().tx_id, i1.tx_id);
    EXPECT_EQ(fin.value<b::FinalizedTx>().slate_id, i1.slate_id);

    // By file: the answer lands beside the invoice, never over a file already there.
    const b::u64 second = 30'000'000;
    const auto invoice = dirs->path / "invoice.slate";
    const auto answer = fs::path(invoice.string() + ".response");
    auto issued_file = port(b::calls::DodiVoviru_issue_invoice_file::id,
                            encode_args(borrow_wallet(wb), second, invoice.string(), b::Opt<b::Text>{}));
    ASSERT_EQ(issued_file.tag, KORVO_TAG_SUCCESS) << error_text(issued_file);
    const auto i2 = issued_file.value<b::IssuedInvoice>();
    EXPECT_EQ(i2.amount, second);
    ASSERT_TRUE(fs::exists(invoice));
    // Pays the shared invoice file unless another path is given; the long-named copy below uses
    // that.
    auto pay_file = [&](const fs::path& from = {}) {
        return port(b::calls::DodiVoviru_pay_invoice_file::id,
                    encode_args(borrow_wallet(a), (from.empty() ? invoice : from).string(), second, b::u64{1},
                                b::Opt<b::Text>("here"), b::Opt<b::SendOptions>{}));
    };
    // Coins reserved for payments not yet confirmed. Compared before and after a refused payment.
    auto locked = [&] {
        auto r = port(b::calls::DodiVoviru_summary::id, encode_args(borrow_wallet(a), false));
        EXPECT_EQ(r.tag, KORVO_TAG_SUCCESS) << error_text(r);
        return r.tag == KORVO_TAG_SUCCESS ? r.value<b::WalletSummary>().locked : b::u64{0};
    };
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the payment is tried.
        std::ofstream(answer) << "keep me";
        const auto before = rows(a).size();
        auto refused = pay_file();
        ASSERT_EQ(refused.tag, KORVO_TAG_ERROR);
        EXPECT_EQ(refused.error().kind, b::WalletErrorKind::transportFailed);
        EXPECT_EQ(mura_test::slurp(answer), "keep me");
        // The list of transactions is compared by its length: a payment stored without a written
        // answer would lock coins while the payee never gets its reply.
        EXPECT_EQ(rows(a).size(), before) << "nothing is paid when the answer could not be kept";
        fs::remove(answer);
    }
    {
        // An answer whose name is longer than any folder takes passes the
        // check for a file already there; the payment is built and its
        // answer written before it is stored, so it is not stored at all.
        const auto long_named = dirs->path / std::string(250, 'i');
        fs::copy_file(invoice, long_named);
        const auto before = rows(a).size();
        const auto held = locked();
        auto refused = pay_file(long_named);
        ASSERT_EQ(refused.tag, KORVO_TAG_ERROR);
        EXPECT_EQ(refused.error().kind, b::WalletErrorKind::transportFailed) << error_text(refused);
        EXPECT_EQ(rows(a).size(), before) << "a payment was stored without its answer";
        EXPECT_EQ(locked(), held) << "coins are locked for a payment that was not stored";
        fs::remove(long_named);
    }
    // The same invoice pays normally now, so neither refusal above marked it as paid.
    auto paid_file = pay_file();
    ASSERT_EQ(paid_file.tag, KORVO_TAG_SUCCESS) << error_text(paid_file);
    const auto p2 = paid_file.value<b::PaidInvoiceSlate>();
    EXPECT_EQ(mura_test::slurp(answer), p2.reply);
    // Removed so that the second payment cannot fail over the file in its way; the refusal must
    // come from the invoice having been paid.
    fs::remove(answer);
    auto twice_file = pay_file();
    ASSERT_EQ(twice_file.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(twice_file.error().kind, b::WalletErrorKind::invoiceAlreadyPaid);
    EXPECT_FALSE(fs::exists(answer));
    // Puts the answer back for B to finalize, as the file was taken away for the check above.
    std::ofstream(answer) << p2.reply;
    auto fin_file = port(b::calls::DodiVoviru_finalize_file::id, encode_args(borrow_wallet(wb), answer.string()));
    ASSERT_EQ(fin_file.tag, KORVO_TAG_SUCCESS) << error_text(fin_file);
    EXPECT_EQ(fin_file.value<b::FinalizedTx>().tx_id, i2.tx_id);

    ASSERT_TRUE(node.mine(10));
    ASSERT_TRUE(scan_and_refresh(a));
    ASSERT_TRUE(scan_and_refresh(wb));
    const auto b_now = summary(wb);
    // 120,000,000 by text and 30,000,000 by file make 150,000,000; the fees were paid by A.
    EXPECT_EQ(b_now.total, first + second);
    EXPECT_EQ(b_now.spendable, first + second);
    // Keyed by slate id, because A's list also holds other rows and its order is not relied on.
    // Two entries mean one row for each invoice.
    std::map<std::string, b::TransactionDetails> paid_rows;
    for (const auto& t : rows(a))
        if (t.flow == b::TxFlow::invoice) paid_rows[t.slate_id.value_or("")] = t;
    ASSERT_EQ(paid_rows.size(), 2u);
    for (const auto& p : {p1, p2}) {
        const auto& t = paid_rows[p.slate_id];
        EXPECT_EQ(t.direction, b::TxDirection::outgoing);
        EXPECT_EQ(t.status, b::TxStatus::confirmed);
        EXPECT_EQ(t.fee, b::Opt<b::u64>(p.fee));
        // The change returns to A here too, so debit less credit is the amount and the fee: for
        // the first invoice 120,000,000 plus its fee.
        EXPECT_EQ(t.amount_debited - t.amount_credited, p.amount + p.fee);
    }
    // B never did anything but ask, so each of its rows has to be a confirmed invoice.
    for (const auto& t : rows(wb)) {
        EXPECT_EQ(t.flow, b::TxFlow::invoice);
        EXPECT_EQ(t.status, b::TxStatus::confirmed);
    }
    EXPECT_TRUE(staged_files(dir_a).empty());
    EXPECT_TRUE(staged_files(dir_b).empty());
    for (auto w : {a, wb}) lib->lower_wallet(reinterpret_cast<const void*>(w));
}

// The sweep: its time to live is checked before the wallet, an issued
// invoice nobody paid is cancelled once it is older than that, and a locked
// wallet sweeps nothing.
TEST_F(RelayHarness, SweepCancelsIssuedInvoicesPastTheirTime) {
    TempDir node_dir;
    Node node(node_dir.path);
    ASSERT_NE(node.port(), 0) << node.stderr_text();
    ASSERT_TRUE(node.mine(5));
    const auto w = open_wallet(dirs->path / "sweep", node.url(), 63, b::Opt<b::Text>{}, kPasswordB);
    ASSERT_TRUE(w);
    // The time to live is in seconds; without one the wallet uses its own.
    auto sweep = [&](b::Opt<b::u64> ttl) {
        return call_port(*lib, b::calls::DodiVoviru_sweep_invoices::id, encode_args(borrow_wallet(w), ttl));
    };
    auto nothing = sweep(std::nullopt);
    ASSERT_EQ(nothing.tag, KORVO_TAG_SUCCESS) << error_text(nothing);
    EXPECT_EQ(nothing.value<b::InvoiceSweep>(), b::InvoiceSweep{});
    // 172800 seconds are two days (48 * 3600), the largest value allowed; 172801 is refused below.
    EXPECT_EQ(sweep(b::u64{172800}).tag, KORVO_TAG_SUCCESS);

    auto issued = call_port(*lib, b::calls::DodiVoviru_issue_invoice_slate::id,
                            encode_args(borrow_wallet(w), b::u64{5000}, b::Opt<b::Text>{}));
    ASSERT_EQ(issued.tag, KORVO_TAG_SUCCESS) << error_text(issued);
    const auto tx_id = issued.value<b::Slate>().tx_id;
    auto young = sweep(b::u64{3600});
    ASSERT_EQ(young.tag, KORVO_TAG_SUCCESS);
    EXPECT_TRUE(young.value<b::InvoiceSweep>().expired.empty()) << "an hour has not passed";
    // 2.1 seconds put at least two whole seconds between issue and sweep, so the invoice is older
    // than the limit of 1 even if times are kept in whole seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    auto old = sweep(b::u64{1});
    ASSERT_EQ(old.tag, KORVO_TAG_SUCCESS) << error_text(old);
    EXPECT_EQ(old.value<b::InvoiceSweep>().expired, b::List<b::u32>{tx_id});
    auto tx = call_port(*lib, b::calls::DodiVoviru_transaction::id, encode_args(borrow_wallet(w), tx_id));
    ASSERT_EQ(tx.tag, KORVO_TAG_SUCCESS);
    // The sweep must change the stored transaction, not just list it in its answer.
    EXPECT_EQ(tx.value<b::TransactionDetails>().status, b::TxStatus::cancelled);

    // Locked before the bad values are tried. They still get invalidArgument and not `locked`,
    // which shows that the value is checked first; the sweep without a value then gets as far as
    // the lock.
    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(borrow_wallet(w))).tag, KORVO_TAG_SUCCESS);
    for (b::u64 bad : {b::u64{0}, b::u64{172801}}) {
        auto r = sweep(bad);
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR) << bad;
        EXPECT_EQ(r.error().kind, b::WalletErrorKind::invalidArgument);
        EXPECT_EQ(r.error().message, "invoice expiry must be positive and at most two days");
    }
    auto locked = sweep(std::nullopt);
    ASSERT_EQ(locked.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(locked.error().kind, b::WalletErrorKind::locked);
    EXPECT_EQ(locked.error().message, "wallet is locked");
    lib->lower_wallet(reinterpret_cast<const void*>(w));
}

// A push registration is signed with the relay address key: the action and
// token are checked first, the address is the wallet's relay address, and
// the same text always gives the same signature.
TEST_F(RelayHarness, PushSignatureSignsWithTheRelayAddressKey) {
    // No node and no scan are needed, since a signature takes only the wallet's keys.
    const auto w = open_wallet(dirs->path / "push", "http://127.0.0.1:9", 64, b::Opt<b::Text>{}, kPasswordA);
    ASSERT_TRUE(w);
    // The time is fixed, so the signatures of two calls can be compared.
    auto push = [&](const std::string& action, const std::string& token) {
        return call_port(*lib, b::calls::DodiVoviru_push_signature::id,
                         encode_args(borrow_wallet(w), action, token, b::u64{1700000000}));
    };
    const std::string action_text = "push action must be \"register\" or \"unregister\"";
    const std::string token_text = "push token must be 1 to 4096 characters of [A-Za-z0-9_:.-]";
    struct Case {
        std::string action, token, message;
    };
    // Each case has its expected text. In the third one both action and token are bad and the
    // action's text must come, which fixes the order of the checks. The last token has 4097
    // characters, one too many.
    for (const auto& c :
         {Case{"Register", "tok", action_text}, Case{"register ", "tok", action_text},
          Case{"Register", "a/b", action_text}, Case{"register", "", token_text}, Case{"register", "a/b", token_text},
          Case{"unregister", std::string(4097, 'x'), token_text}}) {
        auto r = push(c.action, c.token);
        ASSERT_EQ(r.tag, KORVO_TAG_ERROR) << c.action << " " << c.token.size();
        EXPECT_EQ(r.error().kind, b::WalletErrorKind::invalidArgument);
        EXPECT_EQ(r.error().message, c.message);
    }
    // 4090 letters and the six characters "_:.-z9" make 4096, the longest token allowed, and use
    // each kind of sign that is permitted.
    const std::string longest = std::string(4090, 'A') + "_:.-z9";
    auto signed_once = push("unregister", longest);
    ASSERT_EQ(signed_once.tag, KORVO_TAG_SUCCESS) << error_text(signed_once);
    const auto s = signed_once.value<b::PushedSignature>();
    EXPECT_EQ(s.address, address_of(w));
    EXPECT_TRUE(s.signature.starts_with("30")) << "a DER sequence";
    // Lowercase hex and nothing else, as find_first_not_of finds no other character.
    EXPECT_EQ(s.signature.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(push("unregister", longest).value<b::PushedSignature>(), s);
    // Only the action differs, so it has to be part of what is signed; a signature for one action
    // must not serve for the other.
    EXPECT_NE(push("register", longest).value<b::PushedSignature>().signature, s.signature);

    ASSERT_EQ(call_sync(*lib, b::calls::DodiVoviru_lock::id, encode_args(borrow_wallet(w))).tag, KORVO_TAG_SUCCESS);
    // Action and token are valid here, so the lock is the only reason left to refuse.
    auto locked = push("register", "tok");
    ASSERT_EQ(locked.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(locked.error().kind, b::WalletErrorKind::locked);
    lib->lower_wallet(reinterpret_cast<const void*>(w));

    auto no_relay = relay_config(dirs->path / "push-plain", "http://127.0.0.1:9");
    // Without a domain the wallet has no relay address to sign for, and a valid request must say
    // so in place of giving a signature.
    no_relay.murabox_domain.clear();
    auto plain =
        call_port(*lib, b::calls::DodiVoviru_create::id,
                  encode_args(borrow_runtime(), no_relay, borrow_store(new_store(65)), b::Opt<b::Text>{}, kPasswordA));
    ASSERT_EQ(plain.tag, KORVO_TAG_SUCCESS) << error_text(plain);
    const auto p = plain.value<b::NewWallet>().id;
    auto unsupported = call_port(*lib, b::calls::DodiVoviru_push_signature::id,
                                 encode_args(borrow_wallet(p), std::string("register"), std::string("tok"), b::u64{1}));
    ASSERT_EQ(unsupported.tag, KORVO_TAG_ERROR);
    EXPECT_EQ(unsupported.error().message, "murabox is not configured for this wallet");
    lib->lower_wallet(reinterpret_cast<const void*>(p));
}

#endif
