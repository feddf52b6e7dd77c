// Advanced preferences in their JSON form, and the way of each kind of
// traffic for each Tor state and network mode.
#include <gtest/gtest.h>

#include "prefs/advanced_prefs.hpp"

using namespace korvo::app::platform;
using F = AdvancedFeature;

TEST(AdvancedPrefs, ReadsLeniently) {
    EXPECT_EQ(AdvancedPrefs::fromJson(nlohmann::json::object()), AdvancedPrefs{});
    EXPECT_EQ(AdvancedPrefs::fromJson(nlohmann::json::array()), AdvancedPrefs{});
    const auto none = AdvancedPrefs::fromJson(nlohmann::json::parse(R"({"features":["linkedDevices"],"linkedDevices":false})"));
    EXPECT_TRUE(none.features().empty());
    const auto odd = AdvancedPrefs::fromJson(nlohmann::json::parse(R"({"features":["logs","nope",3],"networkMode":"moon","nodeFailover":0})"));
    EXPECT_EQ(odd.features(), (std::set<F>{F::logs, F::linkedDevices}));
    EXPECT_EQ(odd.networkMode(), NetworkMode::standard);
    EXPECT_TRUE(odd.nodeFailover());
}

TEST(AdvancedPrefs, WritesAndReadsBack) {
    const auto p = AdvancedPrefs{}.withFeature(F::outputs, true).withFeature(F::logs, true).withMode(NetworkMode::torOnly)
                       .withNodeFailover(false);
    EXPECT_EQ(p.toJson().dump(), R"({"features":["logs","outputs"],"networkMode":"torOnly","nodeFailover":false,"linkedDevices":true})");
    EXPECT_EQ(AdvancedPrefs::fromJson(nlohmann::json::parse(p.toJson().dump())), p);
    EXPECT_EQ(p.shownFeatures(), (std::set<F>{F::outputs, F::logs}));
    EXPECT_EQ(p.withoutShown().features(), (std::set<F>{F::linkedDevices}));
}

TEST(AdvancedPrefs, InvoicesNeedPairing) {
    const auto on = AdvancedPrefs{}.withExperimental(F::invoices, true);
    EXPECT_EQ(on.features(), (std::set<F>{F::linkedDevices, F::pairing, F::invoices}));
    EXPECT_TRUE(on.pairingOn());
    EXPECT_EQ(on.withExperimental(F::pairing, false).features(), (std::set<F>{F::linkedDevices}));
}

TEST(TorWays, EveryRouteAndState) {
    using S = TorState;
    using W = TorWay;
    const struct {
        TorRoute route;
        W off, starting, on, failed;
    } table[] = {
        {TorRoute::onionDirect, W::needsTor, W::wait, W::overTor, W::blocked},
        {TorRoute::murabox, W::clearnet, W::wait, W::overTor, W::blocked},
        {TorRoute::node, W::clearnet, W::wait, W::overTor, W::blocked},
        {TorRoute::appHttp, W::clearnet, W::wait, W::overTor, W::blocked},
        {TorRoute::httpListener, W::clearnet, W::off, W::off, W::off},
        {TorRoute::httpDirect, W::clearnet, W::clearnet, W::clearnet, W::clearnet},
    };
    for (const auto& row : table) {
        EXPECT_EQ(torWay(row.route, S::off), row.off);
        EXPECT_EQ(torWay(row.route, S::starting), row.starting);
        EXPECT_EQ(torWay(row.route, S::on), row.on);
        EXPECT_EQ(torWay(row.route, S::failed), row.failed);
    }
    EXPECT_EQ(torWayIn(S::off, NetworkMode::torOnly), W::wait);  // never clearnet
    EXPECT_EQ(torWayIn(S::off, NetworkMode::standard), W::clearnet);
    EXPECT_EQ(torWayIn(S::on, NetworkMode::offline), W::off);
}

TEST(TorBundle, FoundOnlyWhereAProgramIs) {
    EXPECT_FALSE(findTorBundle("/nonexistent/tor").has_value());
    const auto sh = findTorBundle("/bin/sh");
    ASSERT_TRUE(sh.has_value());
    EXPECT_EQ(sh->program, QString("/bin/sh"));
}
