// The device book's records: what a stored book reads back as, which damage
// drops one entry and which makes the whole book unreadable or fails the read.
#include <gtest/gtest.h>

#include "qt_print.hpp"

#include "devices/device_book.hpp"

using namespace korvo::app::devices;

namespace {

const QString kId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kOther = QStringLiteral("fedcba9876543210fedcba9876543210");

QString commit(int i) { return QStringLiteral("%1").arg(i, 66, 16, QLatin1Char('0')); }

// Fills the fields with values that differ from one another, so that a field lost or swapped in
// writing or reading shows up when the books are compared. Other tests damage one part of this
// book and expect the rest unchanged.
DeviceBook fullBook() {
    DeviceBook b;
    b.id = kId;
    b.deviceName = QStringLiteral("Desk");
    LinkedDevice d;
    d.id = kOther;
    d.name = QStringLiteral("Laptop");
    d.relay = QStringLiteral("relay.example");
    d.pairings = {{QStringLiteral("b.example"), QStringLiteral("p2")},
                  {QStringLiteral("a.example"), QStringLiteral("p1")}};
    d.linkedAt = 1'700'000'000'123;
    d.lastSeen = 1'700'000'100'000;
    d.seqOut = 4;
    d.seqIn = 3;
    // The key is a number here but becomes text in JSON, where object keys are strings, so reading
    // has to turn it back.
    d.waiting[5] = WaitingNotice{1'700'000'200'000, QStringLiteral("{}")};
    d.seenIds = {QStringLiteral("x"), QStringLiteral("y")};
    d.pending = {
        PendingPairing{QStringLiteral("c.example"), QStringLiteral("p3"), true, 5, QStringLiteral("p1"), true}};
    b.devices = {d};
    HeldPayment h;
    h.deviceId = kOther;
    h.slateId = QStringLiteral("s1");
    h.commits = {commit(1), commit(2)};
    // Above the signed 64-bit limit of about 9.22e18 and below the unsigned one of about 18.4e18,
    // so an amount read as signed or through a double could not be relied on to come back exact.
    h.amount = 18'000'000'000'000'000'000ULL;
    h.lockedAt = 42;
    h.state = HoldState::posted;
    h.fee = 7;
    h.recipient = QStringLiteral("Ann");
    h.postedHeight = 900;
    b.holds = {h};
    b.servers = {QStringLiteral("a.example")};
    b.serversVersion = 3;
    b.proposal = ServerProposal{{QStringLiteral("z.example")}, 4, true, {kOther}};
    b.paused = true;
    b.announced = {{QStringLiteral("s9"), AnnouncedState::posted}, {QStringLiteral("recv:s8"), AnnouncedState::sent}};
    b.outbox = {OutboxEntry{kOther, QStringLiteral("{\"v\":1}")}};
    b.removedBy = QStringLiteral("Laptop");
    b.relaySent = QStringLiteral("relay.example");
    b.theirReceives = {{QStringLiteral("s7"), {commit(3)}}};
    return b;
}

// Keeps two outcomes apart: a failed read fails the test at once, while an unreadable book comes
// back as nullopt for the caller to check. 99 is the time of reading, used where a stored time is
// absent.
std::optional<DeviceBook> read(const Json& j) {
    auto r = DeviceBook::fromJson(j, 99);
    // The text after << is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    EXPECT_TRUE(r.has_value()) << r.error().message.toStdString();
    return r ? *r : std::nullopt;
}

}  // namespace

TEST(DeviceBook, ReadsBackWhatItWrote) {
    const DeviceBook b = fullBook();
    const Json j = Json::parse(b.toJson().dump());
    // Keys keep the order in which they were written; sorted by name, "announced" would come
    // before "v".
    EXPECT_EQ(j.begin().key(), "v");
    EXPECT_EQ(read(j), b);
}

TEST(DeviceBook, AnIdOtherThan32LowercaseHexDigitsMakesTheBookUnreadable) {
    // One digit short, one digit too many, and the right length with capitals.
    for (const char* id :
         {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0", "0123456789ABCDEF0123456789abcdef"}) {
        Json j = fullBook().toJson();
        j["id"] = id;
        EXPECT_EQ(read(j), std::nullopt) << id;
    }
    Json noName = fullBook().toJson();
    noName["name"] = 5;
    EXPECT_EQ(read(noName), std::nullopt);
    // A list in place of an object counts as an unreadable book, not as a failed read.
    EXPECT_EQ(read(Json::array()), std::nullopt);
}

TEST(DeviceBook, DamagedEntriesAreDroppedOneByOne) {
    Json j = fullBook().toJson();
    // Each entry added from here on has one fault: a device id that is a number, an unknown state,
    // a malformed id, a hold without its device, an amount with a fraction, and outputs that are
    // not a list.
    j["outbox"].push_back(Json{{"dev", 5}, {"json", "{}"}});
    j["announced"] = Json{{"s1", "posted"}, {"s2", "gone"}};
    Json badDevice = j["devices"][0];
    badDevice["id"] = "nope";
    j["devices"].push_back(badDevice);
    j["holds"].push_back(Json{{"slate", "s2"}, {"amount", "5"}});
    j["holds"].push_back(Json{{"dev", kOther.toStdString()}, {"slate", "s3"}, {"amount", "1.5"}});
    j["theirReceives"]["s6"] = "not a list";
    const auto b = read(j);
    ASSERT_TRUE(b);
    // The undamaged book is the measure: beside each dropped entry, the good ones must survive
    // unchanged.
    const DeviceBook want = fullBook();
    EXPECT_EQ(b->outbox, want.outbox);
    EXPECT_EQ(b->announced, (std::vector<std::pair<QString, AnnouncedState>>{{"s1", AnnouncedState::posted}}));
    EXPECT_EQ(b->devices, want.devices);
    EXPECT_EQ(b->holds, want.holds);
    EXPECT_EQ(b->theirReceives, want.theirReceives);
}

// Unlike a damaged entry, a wrong kind in these fields is not dropped quietly: the whole read
// returns an error, even when it sits deep in one device or hold.
TEST(DeviceBook, AValueOfTheWrongKindFailsTheRead) {
    struct Case {
        const char* what;
        std::function<void(Json&)> damage;
    };
    const std::vector<Case> cases{
        {"servers holding an object", [](Json& j) { j["servers"] = Json::object(); }},
        {"a device's out holding a text", [](Json& j) { j["devices"][0]["out"] = "1"; }},
        {"a device's relay holding a number", [](Json& j) { j["devices"][0]["relay"] = 5; }},
        {"a hold's commits holding a text", [](Json& j) { j["holds"][0]["commits"] = "c"; }},
        {"relayAsk holding a list", [](Json& j) { j["relayAsk"] = Json::array(); }},
    };
    for (const auto& c : cases) {
        Json j = fullBook().toJson();
        c.damage(j);
        // Calls fromJson directly, since the read helper would report the expected error as a test
        // failure.
        EXPECT_FALSE(DeviceBook::fromJson(j, 0).has_value()) << c.what;
    }
}

TEST(DeviceBook, ADeviceStoredWithoutTimesGetsTheEpochAndTheTimeOfReading) {
    // Waiting notice "7" has no time and gets 12345, the time of reading. "x" is not a number and
    // "8" has no text to deliver, so both are dropped.
    Json d{{"id", kOther.toStdString()},
           {"name", "Laptop"},
           {"waiting", Json{{"7", Json{{"json", "{}"}}}, {"x", Json{{"json", "{}"}}}, {"8", Json{{"at", 1}}}}}};
    auto r = LinkedDevice::fromJson(d, 12345);
    ASSERT_TRUE(r && *r);
    // A missing link time becomes 0 and not the time of reading, unlike the time of a waiting
    // notice.
    EXPECT_EQ((*r)->linkedAt, 0);
    EXPECT_EQ((*r)->seqOut, 0);
    EXPECT_EQ((*r)->waiting, (std::map<std::int64_t, WaitingNotice>{{7, WaitingNotice{12345, "{}"}}}));
}

TEST(DeviceBook, WithDeviceReplacesInPlaceOrAppends) {
    DeviceBook b = fullBook();
    LinkedDevice second;
    second.id = kId;
    second.name = QStringLiteral("Second");
    // withDevice returns a new book, so the result has to be assigned. The id is not in the list
    // yet, which puts the device at the end.
    b = b.withDevice(second);
    ASSERT_EQ(b.devices.size(), 2U);
    LinkedDevice renamed = b.devices[0];
    renamed.name = QStringLiteral("Renamed");
    // The id matches the first device, so it is replaced at its place and the order stays.
    b = b.withDevice(renamed);
    EXPECT_EQ(b.devices[0].name, QStringLiteral("Renamed"));
    EXPECT_EQ(b.devices[1].name, QStringLiteral("Second"));
    EXPECT_EQ(b.withoutDevice(kOther).devices.size(), 1U);
    // "p3" is only in the device's pending pairing, so the lookup covers those as well. It also
    // shows that withoutDevice left b as it was.
    EXPECT_EQ(b.deviceOfPairing(QStringLiteral("p3"))->id, kOther);
    EXPECT_EQ(b.deviceOfPairing(QStringLiteral("nope")), nullptr);
}

TEST(DeviceBook, OnlyOpenHoldsKeepCoinsFromTheWallet) {
    DeviceBook b = fullBook();
    HeldPayment ended = b.holds[0];
    ended.slateId = QStringLiteral("s2");
    ended.commits = {commit(9)};
    ended.state = HoldState::released;
    HeldPayment held = ended;
    held.slateId = QStringLiteral("s3");
    held.commits = {commit(2), commit(5)};
    held.state = HoldState::held;
    b.holds.push_back(ended);
    b.holds.push_back(held);
    // The posted hold brings coins 1 and 2 and the held one 2 and 5, so the shared coin counts
    // once. commit(9) belongs to the released hold and is free.
    EXPECT_EQ(b.heldCommitments(), (QSet<QString>{commit(1), commit(2), commit(5)}));
    EXPECT_TRUE(DeviceBook::fresh(QStringLiteral("Desktop")).heldCommitments().isEmpty());
}

TEST(DeviceBook, FreshBooksGetTheirOwnHexId) {
    const DeviceBook a = DeviceBook::fresh(QStringLiteral("Desktop"));
    const DeviceBook b = DeviceBook::fresh(QStringLiteral("Desktop"));
    EXPECT_TRUE(isHexId(a.id));
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.deviceName, QStringLiteral("Desktop"));
}

TEST(DeviceBook, DefaultLinkServers) {
    const QStringList configured{QStringLiteral("RELAY.EXAMPLE:443"), QStringLiteral("second.example")};
    // Port 443 is the default and is left off, and the configured "RELAY.EXAMPLE:443" is the same
    // server despite its capitals and port, so it is not listed twice.
    EXPECT_EQ(defaultLinkServers(QStringLiteral("relay.example"), 443, configured, 2),
              (QStringList{"relay.example", "second.example"}));
    // On port 8443 the relay is a different server from the configured one, so both are listed,
    // and the limit of 2 leaves no room for second.example.
    EXPECT_EQ(defaultLinkServers(QStringLiteral("relay.example"), 8443, configured, 2),
              (QStringList{"relay.example:8443", "RELAY.EXAMPLE:443"}));
}

TEST(DeviceBook, ADistinctNameForTwoInstallationsCalledAlike) {
    EXPECT_EQ(distinctDeviceName(QStringLiteral("Desktop")), QStringLiteral("Desktop 2"));
    EXPECT_EQ(distinctDeviceName(QStringLiteral("Desktop 2")), QStringLiteral("Desktop 3"));
    // 101 is taken as part of the name and not as a counter, so a new number is added instead of
    // making it 102.
    EXPECT_EQ(distinctDeviceName(QStringLiteral("Room 101")), QStringLiteral("Room 101 2"));
    const QString longest(48, QLatin1Char('x'));
    // The name is cut to 46 characters so that, with the two of " 2", the result stays at 48.
    EXPECT_EQ(distinctDeviceName(longest), QString(46, QLatin1Char('x')) + QStringLiteral(" 2"));
}
