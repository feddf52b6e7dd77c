// Notices of one linked device on arrival: refused when they name another
// device or do not read, applied in the order of their numbers and each
// once, however the relays repeat, drop or reorder them.
#include <gtest/gtest.h>

#include "qt_print.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>

#include "devices/notice_intake.hpp"

using namespace korvo::app::devices;

namespace {

const QString kDev = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kStranger = QStringLiteral("0123456789abcdef0123456789abcdef");
constexpr Millis kT0 = 1'700'000'000'000;
constexpr Millis kMinute = 60 * 1000;

// The last number applied is 1, so notice 2 is the next in turn. The tests below count from there:
// 3 and 4 arrive early, 65 is 64 ahead and 66 is 65 ahead.
LinkedDevice device() {
    LinkedDevice d;
    d.id = kDev;
    d.name = QStringLiteral("Laptop");
    d.seqIn = 1;
    d.seqOut = 1;
    return d;
}

// The id depends on nothing but its arguments, so building a notice twice gives the same notice,
// as a second relay would deliver it. A different copy gives another id under the same number:
// number 2 makes 20 for copy 0 and 21 for copy 1. Copies must stay below 10, or they run into the
// ids of the next number.
QString idFor(std::int64_t seq, int copy = 0) {
    return QStringLiteral("%1").arg(seq * 10 + copy, 32, 16, QLatin1Char('0'));
}

QByteArray notice(std::int64_t seq, const QString& dev = kDev, int copy = 0) {
    Notice n;
    n.type = NoticeType::rename;
    n.id = idFor(seq, copy);
    n.seq = seq;
    n.dev = dev;
    n.body = Json{{"name", QStringLiteral("n%1").arg(seq).toStdString()}};
    return n.encode();
}

std::vector<std::int64_t> seqs(const std::vector<Notice>& notices) {
    std::vector<std::int64_t> out;
    for (const auto& n : notices) out.push_back(n.seq);
    return out;
}

/// Takes one payload and lets out what is ready.
struct Receiver {
    LinkedDevice d = device();
    std::vector<std::int64_t> applied;
    // The release runs after every payload, even a refused one, and the device it returns replaces
    // the old one, so state carries from call to call. The result tells what became of this
    // payload on arrival; whether anything was applied shows in the list instead.
    IntakeOutcome take(const QByteArray& payload, Millis now) {
        auto in = takeNotice(d, payload, now);
        auto out = releaseInOrder(std::move(in.device), now);
        d = std::move(out.device);
        for (auto s : seqs(out.notices)) applied.push_back(s);
        return in.outcome;
    }
};

}  // namespace

TEST(NoticeIntake, RefusesWhatIsNotTheLinkedDevicesNotice) {
    struct Case {
        const char* what;
        QByteArray payload;
        IntakeOutcome want;
        const char* line;
    };
    // Each payload breaks one rule. The oversized one is a single byte past the limit, and number
    // 66 is the first one too far ahead of 1.
    const std::vector<Case> cases{
        {"another device's id", notice(2, kStranger), IntakeOutcome::otherSender,
         "notice names another device than its pairing"},
        {"not JSON", QByteArray("{"), IntakeOutcome::unreadable, "notice not readable (malformed)"},
        {"too large", QByteArray(kNoticeMaxBytes + 1, ' '), IntakeOutcome::tooLarge, "notice too large"},
        {"65 ahead", notice(66), IntakeOutcome::tooFarAhead, "notice too far ahead"},
    };
    for (const auto& c : cases) {
        const auto in = takeNotice(device(), c.payload, kT0);
        EXPECT_EQ(in.outcome, c.want) << c.what;
        EXPECT_EQ(in.dropped, QString::fromLatin1(c.line)) << c.what;
        EXPECT_EQ(in.device, device()) << c.what;
    }
    // The other side of the limit: 65 is exactly 64 ahead and is still kept.
    EXPECT_EQ(takeNotice(device(), notice(65), kT0).outcome, IntakeOutcome::kept);
}

TEST(NoticeIntake, ARepeatOrAnOldNumberChangesNothing) {
    Receiver r;
    EXPECT_EQ(r.take(notice(2), kT0), IntakeOutcome::kept);
    const LinkedDevice after = r.d;
    // The same notice through a second server, and another one under a number applied already.
    EXPECT_EQ(r.take(notice(2), kT0 + 1), IntakeOutcome::repeat);
    // The number is the same but the id is new, so this is an old number and not a repeat of a
    // known notice.
    EXPECT_EQ(r.take(notice(2, kDev, 1), kT0 + 2), IntakeOutcome::old);
    EXPECT_EQ(r.d, after);
    EXPECT_EQ(r.applied, std::vector<std::int64_t>{2});
}

TEST(NoticeIntake, EarlyNoticesWaitForTheirTurn) {
    Receiver r;
    r.take(notice(4), kT0);
    r.take(notice(3), kT0);
    // A second notice under a waiting number does not replace the first.
    EXPECT_EQ(r.take(notice(3, kDev, 1), kT0), IntakeOutcome::repeat);
    EXPECT_TRUE(r.applied.empty());
    // Number 2 closes the gap, and one release lets out all three. They come in number order
    // although 4 arrived before 3.
    r.take(notice(2), kT0 + kMinute);
    EXPECT_EQ(r.applied, (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(r.d.seqIn, 4);
    EXPECT_TRUE(r.d.waiting.empty());
    EXPECT_EQ(r.d.lastSeen, kT0 + kMinute);
}

TEST(NoticeIntake, AGapIsGivenUpAfterAnHour) {
    // Number 2 is missing and the wait starts with notice 3. Notice 4 comes a minute later, so at
    // 60 minutes it has waited just 59 and still goes out behind 3: the hour runs from the
    // earliest waiting notice.
    auto in = takeNotice(device(), notice(3), kT0);
    in = takeNotice(std::move(in.device), notice(4), kT0 + kMinute);
    auto held = releaseInOrder(in.device, kT0 + 59 * kMinute);
    EXPECT_TRUE(held.notices.empty());
    auto out = releaseInOrder(held.device, kT0 + 60 * kMinute);
    EXPECT_EQ(seqs(out.notices), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(out.warnings, QStringList{QStringLiteral("notices 2..2 never came; going on")});
    // The number given up does not come back later.
    EXPECT_EQ(takeNotice(out.device, notice(2), kT0 + 61 * kMinute).outcome, IntakeOutcome::old);
}

TEST(NoticeIntake, RepeatedAndReorderedDeliveryAppliesEachOnceInOrder) {
    std::uint32_t seed = std::random_device{}();
    // Setting the variable to a printed seed repeats that run, given the same standard library,
    // since the way std::shuffle draws its numbers is left to the implementation.
    if (const char* s = std::getenv("KORVO_DEVICES_SEED"))
        seed = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    std::cout << "KORVO_DEVICES_SEED=" << seed << '\n';
    std::mt19937 rng(seed);
    for (int round = 0; round < 50; ++round) {
        // The last number lies between 2 and 61, within 64 of the starting number 1. Even if the
        // highest comes first, none is refused as too far ahead.
        const std::int64_t last = 2 + static_cast<std::int64_t>(rng() % 60);
        std::vector<QByteArray> wire;
        for (std::int64_t s = 2; s <= last; ++s)
            for (unsigned copies = 1 + rng() % 3; copies > 0; --copies) wire.push_back(notice(s));
        std::shuffle(wire.begin(), wire.end(), rng);
        Receiver r;
        // Everything arrives at one moment, so no gap can grow old enough to be given up, and
        // order comes from the numbers alone.
        for (const auto& p : wire) r.take(p, kT0);
        std::vector<std::int64_t> want;
        for (std::int64_t s = 2; s <= last; ++s) want.push_back(s);
        ASSERT_EQ(r.applied, want) << "seed " << seed << " round " << round;
        // Every copy again, in any order, changes nothing.
        const LinkedDevice settled = r.d;
        std::shuffle(wire.begin(), wire.end(), rng);
        for (const auto& p : wire) r.take(p, kT0 + 1);
        ASSERT_EQ(r.d, settled) << "seed " << seed << " round " << round;
    }
}
