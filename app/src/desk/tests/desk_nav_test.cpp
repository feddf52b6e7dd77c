/*
 * Drives a `DeskNav` through runs of `go`, `back`, `forward` and `reset`, then checks the current
 * place, the sizes of the two histories and how often `changed` fires. A place is a route with its
 * argument, and two places are the same only when both are equal by value. `go` puts the place it
 * leaves on the back history, which it holds to fifty entries, and empties the forward one; `back`
 * and `forward` move places between the two. Further tests cover the route names and the removal
 * of arguments from the histories.
 */
#include "desk_nav.hpp"

#include <gtest/gtest.h>

namespace korvo::app::desk {
namespace {

TEST(DeskNav, GoToTheSamePlaceChangesNothing) {
    DeskNav nav(DeskRoute::overview);
    // One entry is now behind. The back and forward pairs that follow leave the histories at one
    // behind and none ahead, which is where the counts below start.
    nav.go(DeskRoute::settingsHelp, QVariantList{QStringLiteral("topic"), 3});
    nav.back();
    nav.forward();
    ASSERT_EQ(nav.forwardSize(), 0u);
    nav.back();
    ASSERT_EQ(nav.forwardSize(), 1u);
    nav.forward();
    int notified = 0;
    QObject::connect(&nav, &DeskNav::changed, [&] { ++notified; });
    nav.go(DeskRoute::settingsHelp, QVariantList{QStringLiteral("topic"), 3});  // an equal value, a new object
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(nav.backSize(), 1u);
    // One changed element inside the list, 3 to 4, is enough to make a new place.
    nav.go(DeskRoute::settingsHelp, QVariantList{QStringLiteral("topic"), 4});
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(nav.backSize(), 2u);
}

TEST(DeskNav, SameRouteWithAnotherArgumentIsANewEntry) {
    DeskNav nav(DeskRoute::overview);
    nav.go(DeskRoute::activity, qint64(7));
    nav.go(DeskRoute::activity, qint64(8));
    EXPECT_EQ(nav.backSize(), 2u);
    nav.back();
    EXPECT_EQ(nav.arg().toLongLong(), 7);
}

TEST(DeskNav, BackHistoryKeepsFiftyPlaces) {
    DeskNav nav(DeskRoute::overview);
    // Each move stores the place it leaves, so 60 moves store the overview and then moves 0 to 58.
    // With the limit at 50, the overview and moves 0 to 8 drop out, and 9 is the oldest left.
    for (int i = 0; i < 60; ++i) nav.go(i % 2 ? DeskRoute::overview : DeskRoute::activity, i);
    EXPECT_EQ(nav.backSize(), 50u);
    // The oldest ten are gone: walking back ends at the place made by move 9.
    while (nav.canBack()) nav.back();
    EXPECT_EQ(nav.arg().toInt(), 9);
}

TEST(DeskNav, ForwardMayGrowPastTheLimitAndTheNextGoDropsOne) {
    DeskNav nav(DeskRoute::overview);
    for (int i = 0; i < 60; ++i) nav.go(DeskRoute::activity, i);
    nav.back();
    EXPECT_EQ(nav.backSize(), 49u);
    nav.forward();
    nav.forward();  // nothing more ahead
    EXPECT_EQ(nav.backSize(), 50u);
    // The back history is already full at 50, so storing the place being left pushes out the
    // oldest and the size stays the same.
    nav.go(DeskRoute::send);
    EXPECT_EQ(nav.backSize(), 50u);
}

// `canBack` is false, yet `back` still moves: a shell page with no history behind it falls back to
// the overview. The page left that way goes on the forward history, so `forward` returns to it.
TEST(DeskNav, BackFromAShellPageAfterResetGoesToTheOverview) {
    DeskNav nav(DeskRoute::unlock);
    nav.reset(DeskRoute::settingsNode);
    EXPECT_FALSE(nav.canBack());
    nav.back();
    EXPECT_EQ(nav.current(), DeskRoute::overview);
    nav.forward();
    EXPECT_EQ(nav.current(), DeskRoute::settingsNode);
}

// The fallback to the overview must not apply here: from the unlock screen it would step past the
// lock, and from the overview it would announce a move to the same place.
TEST(DeskNav, BackOnABareScreenOrTheOverviewWithNoHistoryDoesNothing) {
    for (auto start : {DeskRoute::unlock, DeskRoute::overview}) {
        DeskNav nav(start);
        int notified = 0;
        QObject::connect(&nav, &DeskNav::changed, [&] { ++notified; });
        nav.back();
        EXPECT_EQ(nav.current(), start);
        EXPECT_EQ(notified, 0);
    }
}

TEST(DeskNav, GoAfterBackEmptiesTheForwardHistory) {
    DeskNav nav(DeskRoute::overview);
    nav.go(DeskRoute::send);
    nav.back();
    nav.go(DeskRoute::receive);
    // Nothing is ahead any more, so this does nothing. Had `go` kept the old forward entry, it
    // would land on the send page.
    nav.forward();
    EXPECT_EQ(nav.current(), DeskRoute::receive);
}

TEST(DeskNav, ResetAlwaysNotifiesAndEmptiesBothHistories) {
    DeskNav nav(DeskRoute::overview);
    nav.go(DeskRoute::send);
    nav.go(DeskRoute::receive);
    nav.back();
    int notified = 0;
    QObject::connect(&nav, &DeskNav::changed, [&] { ++notified; });
    nav.reset(DeskRoute::send);
    // The same place a second time still notifies, unlike `go`, which stays silent.
    nav.reset(DeskRoute::send);
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(nav.canBack());
    EXPECT_FALSE(nav.canForward());
}

TEST(DeskNav, RouteNames) {
    struct Row {
        const char* name;
        DeskRoute route;
    };
    // Names that match no route, the empty one included, give the unlock screen.
    for (auto [name, route] :
         {Row{"settingsHelp", DeskRoute::settingsHelp}, Row{"Settings", DeskRoute::unlock}, Row{"", DeskRoute::unlock},
          Row{"welcome", DeskRoute::welcome}, Row{"finalize", DeskRoute::finalize}}) {
        EXPECT_EQ(deskRouteNamed(QString::fromLatin1(name)), route) << name;
    }
    // The cast relies on the route values running from 0 to `kDeskRouteCount` - 1 without gaps. A
    // route whose name is missing or used twice fails the round trip.
    for (int i = 0; i < kDeskRouteCount; ++i) {
        auto r = static_cast<DeskRoute>(i);
        EXPECT_EQ(deskRouteNamed(deskRouteName(r)), r);
    }
    EXPECT_FALSE(deskRouteIsShell(DeskRoute::resetPassword));
    EXPECT_TRUE(deskRouteIsShell(DeskRoute::overview));
    EXPECT_EQ(deskRouteSection(DeskRoute::finalize), DeskSection::receive);
    EXPECT_EQ(deskRouteSection(DeskRoute::settingsHelp), DeskSection::settings);
}

TEST(DeskNav, ForgottenArgumentsLeaveNoTrace) {
    DeskNav nav(DeskRoute::create);
    nav.go(DeskRoute::resetPassword, QStringList{QStringLiteral("abandon"), QStringLiteral("ability")});
    nav.go(DeskRoute::unlock, QStringLiteral("closed"));
    // Chosen by type: the word list matches and is replaced by an invalid value, while the plain
    // string "closed" stays. The entry itself remains in the history, so `back` still reaches the
    // route, only without its argument.
    nav.forgetArgs([](const QVariant& v) { return v.typeId() == QMetaType::QStringList; });
    nav.back();
    EXPECT_EQ(nav.current(), DeskRoute::resetPassword);
    EXPECT_FALSE(nav.arg().isValid());
    nav.forward();
    EXPECT_EQ(nav.arg().toString(), QStringLiteral("closed"));
}

}  // namespace
}  // namespace korvo::app::desk
