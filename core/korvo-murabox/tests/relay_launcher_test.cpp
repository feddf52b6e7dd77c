// The tests' one launcher of the relay stand-in: a plain-only stand-in in a
// kept folder, and starts that fail say why instead of leaving a port of 0.
#include <gtest/gtest.h>

#include "relay_process.hpp"

namespace korvo::murabox::testing {
namespace {

TEST(RelayLauncher, PlainOnlyInAKeptFolderListensAndRestartsOnTheSamePort) {
    mura_test::TempDir parent;
    relay_test::RelayOptions o;
    o.folder = parent.path / "relay";
    relay_test::RelayProgram relay(o);
    ASSERT_NE(relay.plain_port(), 0);
    EXPECT_EQ(relay.tls_port(), 0);
    EXPECT_TRUE(relay.root_pem().empty());
    const auto port = relay.plain_port();
    relay.fault("clear");
    relay.restart();
    EXPECT_EQ(relay.plain_port(), port);
    relay.fault("clear");
    relay.stop();
    // The kept folder outlives the program and holds its store.
    EXPECT_TRUE(fs::exists(parent.path / "relay" / "relay.sqlite3"));
}

struct FailedStart {
    const char* name;
    relay_test::RelayOptions options;
    const char* said;  // part of the launcher's error
};

TEST(RelayLauncher, AStartThatFailsThrowsWithTheReason) {
    relay_test::RelayOptions missing;
    missing.program = "/nonexistent/murabox-relay";
    relay_test::RelayOptions bad_certificate;
    bad_certificate.tls = relay_test::RelayTls{"not a certificate", "not a key", "", 443, "", 443};
    const FailedStart cases[] = {
        {"program missing", missing, "could not be started: /nonexistent/murabox-relay"},
        {"certificate unreadable", bad_certificate, "murabox-relay: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            relay_test::RelayProgram relay(c.options);
            ADD_FAILURE() << "started on port " << relay.plain_port();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace korvo::murabox::testing
