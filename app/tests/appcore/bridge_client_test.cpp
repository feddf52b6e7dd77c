// The bridge client against the real core library: loading and the start
// checks, framing of calls, reply and stream decoding, handles and
// application callbacks.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cstring>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "qt_gtest_main.hpp"
#include "qt_print.hpp"

#include "bridge/call.hpp"
#include "bridge/callbacks.hpp"
#include "bridge/core_lib.hpp"

using namespace korvo::app::bridge;
namespace calls = korvo::bridge::calls;

/// A stand-in result that notes the thread it was decoded on: the answer of
/// `wallet_error_kind_code` read through it shows where replies are decoded.
struct ThreadProbe {
    std::int32_t code{0};
    std::thread::id decodedOn;
};
template <>
struct korvo::bridge::Codec<ThreadProbe> {
    static void write(Writer& w, const ThreadProbe& p) { w.le<std::int32_t>(p.code); }
    // The thread is noted inside the decoder, so the value tells where decoding ran, not where the
    // result is read later. Only the code travels in the bytes.
    static ThreadProbe read(Reader& r) { return {r.le<std::int32_t>("i32"), std::this_thread::get_id()}; }
    static std::string name() { return "probe"; }
};

namespace {

// Inherits the real call and hides just its result type, so the same core function is asked while
// the reply goes through the probe's codec.
struct ProbedKindCode : calls::wallet_error_kind_code {
    using Result = ThreadProbe;
};

// Folds success into a default BridgeError. Callers recognise success by the empty message, not by
// the kind.
BridgeError run(QCoro::Task<CallResult<void>> t) {
    auto r = QCoro::waitFor(std::move(t));
    return r ? BridgeError{} : r.error();
}

}  // namespace

// Runs first: the process's bridge is still uninitialised here.
TEST(BridgeStart, ALibraryOfAnotherTableOrWithoutTheHashNeverInitialises) {
    // Before initialisation no call reaches a library.
    auto early = callSync<calls::validate_mnemonic>(std::string("abandon"));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, BridgeError::Kind::state);
    EXPECT_EQ(early.error().message, CoreLib::notInitialisedText());

    auto other = openCoreLibrary(QString::fromUtf8(KORVO_FAKE_CORE));
    ASSERT_TRUE(other) << other.error().message.toStdString();
    // The fake library opens without trouble and is turned away at init, where its table hash
    // 123456789 differs from the one compiled into the client.
    auto e = run(CoreLib::instance().init(*other));
    EXPECT_EQ(e.kind, BridgeError::Kind::state);
    EXPECT_EQ(e.message, CoreLib::mismatchText(123456789));
    EXPECT_TRUE(e.message.contains(QString::number(korvo::bridge::content_hash())));
    EXPECT_TRUE(e.message.contains(QStringLiteral("out of sync")));
    EXPECT_FALSE(CoreLib::instance().initialised());
    // A refused library is not kept: calls go on failing, and the bridge stays free for the real
    // initialisation in the next suite.
    EXPECT_FALSE(callSync<calls::validate_mnemonic>(std::string("abandon")));

    auto bare = openCoreLibrary(QString::fromUtf8(KORVO_FAKE_CORE_NO_HASH));
    ASSERT_TRUE(bare);
    e = run(CoreLib::instance().init(*bare));
    // A library without the hash function gets another kind than one with a wrong hash: argument
    // here, state above. The message also names the library's path.
    EXPECT_EQ(e.kind, BridgeError::Kind::argument);
    EXPECT_TRUE(e.message.contains(QStringLiteral("bridge_content_hash")));
    EXPECT_TRUE(e.message.contains(QStringLiteral("not loaded correctly")));
    EXPECT_TRUE(e.message.contains(QString::fromUtf8(KORVO_FAKE_CORE_NO_HASH)));

    // A path that does not exist fails in openCoreLibrary, so init is not involved.
    auto missing = openCoreLibrary(QStringLiteral("/nonexistent/libkorvo_ffi.so"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.contains(QStringLiteral("/nonexistent/libkorvo_ffi.so")));
}

class BridgeCalls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The library lies in lib/ beside the test program, as beside wallet_app.
        ASSERT_TRUE(QFile::exists(bundledKorvoLibrary())) << bundledKorvoLibrary().toStdString();
        // Done once for the whole suite, since the bridge takes one initialisation per process.
        // The start test above has to run earlier, while there is still none.
        auto e = run(initKorvo());
        ASSERT_EQ(e.message, QString());
        ASSERT_TRUE(CoreLib::instance().initialised());
        // Shutdown waits for the end of the whole test run, not of this suite, because the bridge
        // could not simply be initialised again for a later test.
        app_test::atTestsEnd([] { CoreLib::instance().shutdown(); });
    }
};

TEST_F(BridgeCalls, TheSecondInitialisationFailsAndKeepsTheFirst) {
    auto lib = openCoreLibrary(bundledKorvoLibrary());
    ASSERT_TRUE(lib);
    auto e = run(CoreLib::instance().init(*lib));
    EXPECT_EQ(e.kind, BridgeError::Kind::state);
    EXPECT_EQ(e.message, QStringLiteral("the bridge must not be initialised twice"));
    // The refused second attempt must leave the first library in use: this call still reaches the
    // core and gets 37, the code of damagedDatabase.
    auto code =
        QCoro::waitFor(callPort<calls::wallet_error_kind_code>(korvo::bridge::WalletErrorKind::damagedDatabase));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 37);
}

TEST_F(BridgeCalls, SyncAndPortCallsDecodeTheirResultsAndErrors) {
    const std::string phrase =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
    auto valid = callSync<calls::validate_mnemonic>(phrase);
    ASSERT_TRUE(valid);
    EXPECT_TRUE(*valid);
    // A bad phrase is a normal answer here: the call succeeds and its value is false. That is why
    // the result and its content are checked separately.
    auto invalid = callSync<calls::validate_mnemonic>(std::string("abandon about"));
    ASSERT_TRUE(invalid);
    EXPECT_FALSE(*invalid);

    // A synchronous call with an error type answers the core's WalletError.
    auto fp = callSync<calls::wallet_fingerprint>(std::string("not a phrase"), korvo::bridge::Chain::mainnet);
    // The same kind of bad input is an error for this call, because its declaration has an error
    // type. It arrives decoded as a wallet error with a text.
    ASSERT_FALSE(fp);
    EXPECT_EQ(fp.error().kind, BridgeError::Kind::wallet);
    EXPECT_FALSE(fp.error().message.isEmpty());

    // A port call on the pool.
    auto report = QCoro::waitFor(callPort<calls::inbox_report_default>());
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, korvo::bridge::InboxReport{});
}

TEST_F(BridgeCalls, ReplyActionsAndBrokenRepliesBecomeTheirErrors) {
    // decodeReply takes the library's exports besides the bytes, so the hand-made replies below
    // still need the initialised core.
    auto e = CoreLib::instance().exports();
    ASSERT_TRUE(e);
    struct Case {
        Bytes reply;
        BridgeError::Kind kind;
        QString text;
    };
    // A reply starts with an action byte: 0 for a value, 1 for an error, 3 for a panic with its
    // text. The two writers build well-formed replies of the last two kinds.
    korvo::bridge::Writer err;
    err.byte(1);
    korvo::bridge::encode(err, korvo::bridge::WalletError{korvo::bridge::WalletErrorKind::io, 13, "disk full"});
    korvo::bridge::Writer panic;
    panic.byte(3);
    korvo::bridge::encode(panic, std::string("boom"));
    // The texts follow from the bytes. {0} announces a value and holds none, so reading the bool
    // runs out. In {0, 1, 9} the bool takes the 1 and the 9 is left over; positions count after
    // the action byte, hence "byte 1 of 2".
    const Case cases[] = {
        {{4}, BridgeError::Kind::unsupported, "unsupported message action 4"},
        {{2}, BridgeError::Kind::unsupported, "unsupported message action 2"},
        {{}, BridgeError::Kind::unsupported, "empty reply"},
        {{0}, BridgeError::Kind::decode, "buffer ends inside a value of type bool"},
        {{0, 1, 9}, BridgeError::Kind::decode, "arguments end at byte 1 of 2"},
        {err.take(), BridgeError::Kind::wallet, "disk full"},
        {panic.take(), BridgeError::Kind::panic, "boom"},
    };
    for (const auto& c : cases) {
        // wallet_exists suits all rows, as it has both a bool result and an error type.
        auto r = detail::decodeReply<calls::wallet_exists>(c.reply.data(), c.reply.size(), *e);
        ASSERT_FALSE(r) << c.text.toStdString();
        EXPECT_EQ(r.error().kind, c.kind) << c.text.toStdString();
        EXPECT_EQ(r.error().message, c.text);
    }
    // A call without an error type that receives an error reply quotes the raw bytes.
    const Bytes raw{1, 0xab};
    auto none = detail::decodeReply<calls::validate_mnemonic>(raw.data(), raw.size(), *e);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, BridgeError::Kind::generic);
    EXPECT_EQ(none.error().message, QStringLiteral("an error reply arrived without an error decoder: [01 ab]"));
}

TEST_F(BridgeCalls, APortReplyIsDecodedWhereTheCorePostsItAndResumesOnTheUiThread) {
    const auto ui = std::this_thread::get_id();
    std::thread::id resumedOn;
    // The lambda is a coroutine that uses its captures after a suspension, so it is kept in a
    // named variable that lives until waitFor returns.
    auto call = [&]() -> QCoro::Task<CallResult<ThreadProbe>> {
        auto asking = callPort<ProbedKindCode>(korvo::bridge::WalletErrorKind::damagedDatabase);
        auto answer = co_await asking;
        // Noted right after the await, so it shows the thread the caller goes on with once the
        // reply is there.
        resumedOn = std::this_thread::get_id();
        co_return answer;
    };
    auto r = QCoro::waitFor(call());
    ASSERT_TRUE(r) << r.error().message.toStdString();
    EXPECT_EQ(r->code, 37);
    // Decoding happens away from the UI thread, so a codec used for port replies must not touch
    // objects that belong to the UI. Code after the await may.
    EXPECT_NE(r->decodedOn, ui);
    EXPECT_EQ(resumedOn, ui);
}

TEST_F(BridgeCalls, ArgumentBuffersGrowByDoublingFromEightBytes) {
    struct Case {
        std::size_t len;
        std::int32_t cap;
    };
    // The capacity is larger than the length in each case, so a length of exactly 8 already moves
    // on to 16. The last case shows that the result is not simply the next power of two: 100 gives
    // 200, not 128.
    for (auto c : {Case{0, 8}, Case{7, 8}, Case{8, 16}, Case{15, 16}, Case{16, 32}, Case{100, 200}}) {
        EXPECT_EQ(detail::bufferCapacity(c.len), c.cap) << c.len;
    }
}

TEST_F(BridgeCalls, AStreamKeepsItemsUntilListenedToAndEndsAtItsError) {
    using korvo::bridge::RefreshProgress;
    auto s = Stream<RefreshProgress>::make();
    // Builds one item as the core would post it: action byte 0, then the encoded progress.
    auto item = [](std::uint8_t pct) {
        korvo::bridge::Writer w;
        w.byte(0);
        korvo::bridge::encode(w, RefreshProgress{pct, "step", std::nullopt});
        return w.take();
    };
    // Both items come in before anyone listens, so the stream has to hold them back.
    s->receive(item(10));
    s->receive(item(20));
    korvo::bridge::Writer err;
    err.byte(1);
    korvo::bridge::encode(err, korvo::bridge::WalletError{korvo::bridge::WalletErrorKind::nodeUnreachable, 5, "down"});
    s->receive(err.take());
    s->receive(item(30));  // after the end: dropped
    std::vector<int> seen;
    QString error;
    // listen hands over the stored messages before it returns: the checks below follow directly,
    // with no event loop run in between. The error comes after the two items, in the order
    // received.
    s->listen([&](const StreamMessage<RefreshProgress>& m) {
        if (m.isItem())
            seen.push_back(m.item.percent);
        else if (m.what == StreamMessage<RefreshProgress>::What::error)
            error = m.error.message;
    });
    EXPECT_EQ(seen, (std::vector<int>{10, 20}));
    EXPECT_EQ(error, QStringLiteral("down"));
    EXPECT_TRUE(s->ended());
    // The error ends the stream and also closes its port, without a cancel by the listener.
    EXPECT_FALSE(PortHub::instance().isOpen(s->port()));
}

TEST_F(BridgeCalls, ADisposedHandleIsRefusedBeforeAnyCall) {
    auto rt = callSync<calls::KorvoRuntime_new>(korvo::bridge::LogLevel::info);
    ASSERT_TRUE(rt) << rt.error().message.toStdString();
    RuntimeRef runtime = *rt;
    runtime->dispose();
    runtime->dispose();  // once only
    EXPECT_TRUE(runtime->isDisposed());
    // The message names KorvoRuntime, so it is the disposed handle that is refused and not the
    // default store beside it. The check returns an ordinary error where a used-up handle would
    // otherwise reach the core.
    auto r = QCoro::waitFor(callPort<calls::wallet_exists>(runtime, StoreRef{}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, BridgeError::Kind::argument);
    EXPECT_EQ(r.error().message, QStringLiteral("KorvoRuntime was used after being disposed"));
}

TEST_F(BridgeCalls, CallbackAnswersCarryTheReplyOrTheFailureText) {
    auto ok = callbackOutput(korvo::bridge::SecretReply{true, std::string("v")});
    // Byte by byte: 0 for success, 1 for ok being true, 1 for a value being present, then the
    // length 1 as four little-endian bytes, and the letter itself.
    EXPECT_EQ(ok, (Bytes{0, 1, 1, 1, 0, 0, 0, 'v'}));
    auto failed = callbackOutput(std::unexpected(QStringLiteral("locked\n\nat read")));
    ASSERT_FALSE(failed.empty());
    // A failure is tag 1 followed by an encoded string, so line breaks in the text come through
    // unchanged.
    EXPECT_EQ(failed[0], 1);
    korvo::bridge::Reader r(failed.data() + 1, failed.size() - 1);
    EXPECT_EQ(korvo::bridge::decode<std::string>(r), "locked\n\nat read");
}

// A callback that throws, before its first step or after one, still answers
// the core, with the failure tag and the exception's text.
TEST_F(BridgeCalls, ACallbackThatThrowsAnswersWithItsText) {
    using Answer = std::expected<korvo::bridge::SecretReply, QString>;
    // Holds no co_ keyword, so it is a plain function: the exception leaves the call itself,
    // before a task exists. callbackAnswer has to catch that as well as errors from awaiting.
    const SecretCallback atOnce = [](std::vector<std::string>) -> QCoro::Task<Answer> {
        throw std::runtime_error("store gone");
    };
    // This one is a coroutine, so its exception is stored in the task and comes out when the task
    // is awaited. With no inputs it succeeds, which the end of the test uses.
    const SecretCallback later = [](std::vector<std::string> in) -> QCoro::Task<Answer> {
        if (!in.empty()) throw std::runtime_error("bad key " + in.front());
        co_return korvo::bridge::SecretReply{true, std::nullopt};
    };
    // The co_return makes this a coroutine too. It throws an int, which has no what(), so the
    // fixed text "unknown exception" is expected.
    const SecretCallback odd = [](std::vector<std::string>) -> QCoro::Task<Answer> {
        throw 7;
        co_return korvo::bridge::SecretReply{true, std::nullopt};
    };
    for (const auto& [fn, inputs, text] :
         {std::tuple{atOnce, std::vector<std::string>{}, QStringLiteral("store gone\n\n")},
          std::tuple{later, std::vector<std::string>{"k"}, QStringLiteral("bad key k\n\n")},
          std::tuple{odd, std::vector<std::string>{}, QStringLiteral("unknown exception\n\n")}}) {
        const Answer answer = QCoro::waitFor(callbackAnswer(fn, inputs));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), text);
        // The caught exception takes the same way to the core as a returned failure, so its output
        // starts with tag 1 as well.
        const auto bytes = callbackOutput(answer);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], 1);
    }
    const Answer fine = QCoro::waitFor(callbackAnswer(later, {}));
    ASSERT_TRUE(fine);
    EXPECT_TRUE(fine->ok);
}

TEST_F(BridgeCalls, ItemsPostedOnCoreThreadsArriveInOrderOnTheUiThread) {
    using korvo::bridge::WalletEvent;
    auto s = Stream<WalletEvent>::make();
    constexpr std::uint32_t kCount = 2000;
    std::vector<std::uint32_t> seen;
    bool offThread = false;
    s->listen([&](const StreamMessage<WalletEvent>& m) {
        // Sticky: a single delivery on another thread keeps the flag set until the check at the
        // end.
        offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        if (m.isItem()) seen.push_back(m.item.account.value_or(0));
    });
    // Runs on the core thread and takes the port number by value, so it does not touch the stream
    // object there.
    auto postAll = [port = s->port()](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t i = from; i < to; ++i) {
            korvo::bridge::Writer w;
            w.byte(0);
            WalletEvent e;
            e.kind = korvo::bridge::WalletEventKind::balance;
            e.account = i;
            korvo::bridge::encode(w, e);
            // This buffer dies at the end of the loop step, long before the message is handled.
            // The test thus relies on post taking its own copy of typed data.
            auto bytes = w.take();
            KorvoMessage m{};
            m.kind = KORVO_MSG_TYPED_DATA;
            m.value.as_typed_data = {KORVO_TYPED_UINT8, static_cast<intptr_t>(bytes.size()), bytes.data()};
            ASSERT_TRUE(PortHub::post(port, &m));
        }
    };
    std::thread core([&] { postAll(0, kCount); });
    // The join blocks the UI thread, so all 2000 messages are queued before the first one can be
    // delivered.
    core.join();
    QElapsedTimer t;
    // The time limit turns a lost message into a failed size check, not a test that hangs.
    t.start();
    while (seen.size() < kCount && t.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(seen.size(), kCount);
    // Item i must carry number i, which rules out swapped, repeated and lost items at once.
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_FALSE(offThread);
    // A closed port takes nothing more.
    s->cancel();
    KorvoMessage m{};
    m.kind = KORVO_MSG_TYPED_DATA;
    EXPECT_FALSE(PortHub::post(s->port(), &m));
}

namespace {

/// Posts `count` four-byte messages numbered from `from` to `port`, as a core thread does.
void postNumbered(std::int64_t port, std::uint32_t from, std::uint32_t count) {
    for (std::uint32_t i = from; i < from + count; ++i) {
        std::uint8_t bytes[4];
        // Copied in the machine's own byte order; numberOf reads it back the same way in the same
        // process.
        std::memcpy(bytes, &i, sizeof i);
        KorvoMessage m{};
        m.kind = KORVO_MSG_TYPED_DATA;
        m.value.as_typed_data = {KORVO_TYPED_UINT8, 4, bytes};
        ASSERT_TRUE(PortHub::post(port, &m));
    }
}

std::uint32_t numberOf(const Bytes& b) {
    std::uint32_t n = 0;
    // A message of another length answers 0, which the order checks reveal anywhere but in first
    // place.
    if (b.size() == sizeof n) std::memcpy(&n, b.data(), sizeof n);
    return n;
}

}  // namespace

TEST(PortHubSlices, ABurstIsHandedOverInSlicesWithTheEventLoopBetweenAndInOrder) {
    // Each handler takes 100 µs, so the burst's handlers take 20 ms: longer
    // than a slice. Something the event loop got after the burst was posted
    // runs before the burst's end, and the messages still come in order.
    constexpr std::uint32_t kCount = 200;
    std::vector<std::uint32_t> seen;
    const auto port = PortHub::instance().open([&](const Bytes& b) {
        seen.push_back(numberOf(b));
        QElapsedTimer busy;
        busy.start();
        // Spins instead of sleeping, since a sleep this short may last much longer than asked.
        while (busy.nsecsElapsed() < 100'000) {
        }
    });
    std::thread core([&] { postNumbered(port, 0, kCount); });
    core.join();
    std::optional<std::size_t> otherRanAfter;
    // Queued after the join, so the whole burst is already posted when this call enters the event
    // loop. It records how many handlers had run before its turn.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { otherRanAfter = seen.size(); }, Qt::QueuedConnection);
    QElapsedTimer t;
    t.start();
    // Waits for both the burst and the other call, since either may finish last.
    while ((seen.size() < kCount || !otherRanAfter) && t.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    PortHub::instance().close(port);
    ASSERT_EQ(seen.size(), kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], i);
    ASSERT_TRUE(otherRanAfter);
    // More than 0 means the burst had begun before the other call ran; fewer than 200 means the
    // hub gave the event loop a turn before the burst was done.
    EXPECT_GT(*otherRanAfter, 0U);
    EXPECT_LT(*otherRanAfter, kCount);
}

// The core says so on standard error when the application refuses a
// message. While the application closes, the ports it closed meanwhile take
// their last messages (a stream's end) quietly, their bytes given back;
// before that, and for a port it never opened, the refusal stands.
TEST(PortHubClosing, APortClosedWhileTheApplicationClosesTakesItsLastMessageQuietly) {
    auto& hub = PortHub::instance();
    int released = 0;
    // Builds a message whose byte stays the sender's until the attached function is called. That
    // function counts up `released`, so each hand-back can be seen. The byte is static because the
    // message points to it after the lambda has returned.
    auto lent = [&released] {
        KorvoMessage m{};
        m.kind = KORVO_MSG_EXTERNAL_TYPED_DATA;
        static std::uint8_t byte = 2;
        m.value.as_external_typed_data = {KORVO_TYPED_UINT8, 1, &byte, &released,
                                          [](void*, void* counter) { ++*static_cast<int*>(counter); }};
        return m;
    };
    const auto port = hub.open([](const Bytes&) {});
    hub.close(port);
    auto m = lent();
    // A false answer leaves the bytes with the sender, so the hub must not release them too; that
    // would give them back twice.
    EXPECT_FALSE(PortHub::post(port, &m)) << "refused while the application runs";
    EXPECT_EQ(released, 0) << "the core releases a refused message itself";

    hub.setClosingDown(true);
    m = lent();
    // A true answer makes the hub the owner, although no handler will see the message. It must
    // then give the bytes back exactly once, so the count goes from 0 to 1.
    EXPECT_TRUE(PortHub::post(port, &m));
    EXPECT_EQ(released, 1);
    m = lent();
    EXPECT_FALSE(PortHub::post(port + 1'000'000, &m)) << "a port this run never opened";
    EXPECT_EQ(released, 1);
    // The hub is shared by the whole process, so the flag is put back for the tests that follow.
    hub.setClosingDown(false);
}

TEST(PortHubSlices, AHandlerThatRunsAnEventLoopUntilALaterMessageGetsIt) {
    // The first handler waits in an event loop of its own for the second
    // message, queued behind it and posted after it started.
    std::vector<std::uint32_t> seen;
    bool waitedFor = false;
    std::int64_t port = 0;
    // The handler captures `port` by reference before it has its value. That works because
    // messages are delivered by the event loop, which runs after this assignment.
    port = PortHub::instance().open([&](const Bytes& b) {
        seen.push_back(numberOf(b));
        // Only the first message starts the nested loop; the ones delivered inside it are recorded
        // and return at once.
        if (seen.size() != 1) return;
        // Number 2 is posted while the handler of 0 is still running. The nested loop then has to
        // deliver 1, already queued, and after it 2, which makes three. A hub that waited for the
        // first handler to return would stay stuck here until the limit.
        std::thread later([&] { postNumbered(port, 2, 1); });
        later.join();
        QElapsedTimer t;
        t.start();
        while (seen.size() < 3 && t.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        waitedFor = seen.size() == 3;
    });
    std::thread core([&] { postNumbered(port, 0, 2); });
    core.join();
    QElapsedTimer t;
    // This outer loop starts the handler of message 0; the other two are expected inside it.
    t.start();
    while (seen.size() < 3 && t.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    PortHub::instance().close(port);
    // The order alone would also hold if 1 and 2 came after the first handler had given up, so the
    // flag is checked separately.
    EXPECT_TRUE(waitedFor);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(BridgeNames, KindsPrintWithTheirTypeName) {
    // walletErrorKindText puts the type name before the value, while enumName gives the bare
    // value.
    EXPECT_EQ(walletErrorKindText(korvo::bridge::WalletErrorKind::invalidMnemonic),
              QStringLiteral("WalletErrorKind.invalidMnemonic"));
    EXPECT_EQ(walletErrorKindText(korvo::bridge::WalletErrorKind::wrongPairingClass),
              QStringLiteral("WalletErrorKind.wrongPairingClass"));
    EXPECT_EQ(enumName(korvo::bridge::WalletEventKind::paymentCancelled), QStringLiteral("paymentCancelled"));
}
