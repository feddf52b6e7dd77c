// The linked-devices page's model over the device service of a stand-in
// wallet: the rows of a stored book (a device being removed, the linked
// one with its seen line, held coins newest first, hidden amounts), the
// link dialog's texts, and nothing shown without a service.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "devices_fakes.hpp"
#include "devices_model.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;

using namespace korvo::app::desk::testing;

namespace {

constexpr devices::Millis kNow = kPageNow;

struct Page {
    PageRun run;
    DevicesModel model;

    explicit Page(std::optional<devices::DeviceBook> stored) : run(std::move(stored)) {
        model.setClock([] { return kNow; });
        model.setDefaultServers([] {
            return QStringList{QStringLiteral("relay.example"), QStringLiteral("two.example")};
        });
        model.setRun(run.run.get());
    }
    void open() { run.open(); }
};

}  // namespace

TEST(DevicesPage, WithoutAServiceNothingIsShown) {
    Page p(std::nullopt);
    EXPECT_FALSE(p.model.ready());
    EXPECT_TRUE(p.model.devices().isEmpty());
    EXPECT_FALSE(p.model.canLink());
    EXPECT_EQ(p.model.linkPhase(), QString());
    // Actions without a service do nothing.
    p.model.showCode();
    EXPECT_FALSE(p.model.pasteCode(QStringLiteral("hello")));
}

TEST(DevicesPage, TheRowsOfAStoredBook) {
    Page p(pageBook());
    p.open();
    ASSERT_TRUE(p.model.ready());
    EXPECT_EQ(p.model.thisName(), QStringLiteral("Office"));
    EXPECT_FALSE(p.model.canLink());
    EXPECT_EQ(p.model.removedBy(), QStringLiteral("Phone"));
    const auto rows = p.model.devices();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("name")], QStringLiteral("Tablet"));
    EXPECT_TRUE(rows[0].toMap()[QStringLiteral("removing")].toBool());
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("line")], QStringLiteral("seen 59 min ago"));
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("servers")], QStringLiteral("relay.example · two.example"));
    EXPECT_EQ(p.model.serversText(), QStringLiteral("relay.example, two.example"));
    // Open holds only, newest first; a device no longer linked goes by the name kept in its hold.
    const auto held = p.model.held();
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(held[0].toMap()[QStringLiteral("slateId")], QStringLiteral("s3"));
    EXPECT_EQ(held[0].toMap()[QStringLiteral("by")], QStringLiteral("Held by Old laptop’s payment"));
    EXPECT_EQ(held[1].toMap()[QStringLiteral("amount")], QStringLiteral("1.2345 MURA"));
    EXPECT_EQ(held[1].toMap()[QStringLiteral("by")], QStringLiteral("Held by Laptop’s payment"));
}

TEST(DevicesPage, SeenLines) {
    const auto& l = AppLocalizations::english();
    const std::vector<std::pair<std::optional<devices::Millis>, QString>> cases{
        {std::nullopt, QStringLiteral("not seen yet")},
        {kNow + kMinute, QStringLiteral("seen just now")},
        {kNow - 59 * kMinute, QStringLiteral("seen 59 min ago")},
        {kNow - 60 * kMinute, QStringLiteral("seen 1 h ago")},
        {kNow - (23 * 60 + 59) * kMinute, QStringLiteral("seen 23 h ago")},
        {kNow - 24 * 60 * kMinute, QStringLiteral("seen 1 d ago")},
    };
    for (const auto& [seen, line] : cases) EXPECT_EQ(deviceSeenLine(l, seen, kNow), line);
    EXPECT_EQ(linkMinutesLeft(kNow + 3'600'000, kNow), 60);
    EXPECT_EQ(linkMinutesLeft(kNow + 61'000, kNow), 2);
    EXPECT_EQ(linkMinutesLeft(kNow - 5'000, kNow), 1);
}

TEST(DevicesPage, ARefusedPasteNeverReachesTheService) {
    Page p(std::nullopt);
    p.open();
    EXPECT_FALSE(p.model.pasteCode(QStringLiteral("  not a code ")));
    EXPECT_EQ(p.model.linkPhase(), QString());
    EXPECT_EQ(deskLinkFailureText(AppLocalizations::english(), devices::LinkFailure::notFound),
              QStringLiteral("This code was used already or was cancelled."));
    EXPECT_EQ(deskLinkFailureText(AppLocalizations::english(), std::nullopt),
              AppLocalizations::english().linkFailCancelled());
}
