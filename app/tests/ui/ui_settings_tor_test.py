#!/usr/bin/env python3
"""Settings › Privacy in the real wallet_app window over the real wallet core:
a new wallet turns Tor on with the page's switch, as a user would, and the
page follows Tor to connected on the private Tor network on loopback of
tools/tor-testnet; a Tor program that cannot start leaves the switch off with
the reason and Retry, and the page not busy.
KORVO_TOR_TESTNET names the folder of a running network; without it the test
starts one of its own.
Usage (under run-under-xvfb and run-with-keyring):
ui_settings_tor_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> <tor-testnet>"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_file_payment_test as fp  # noqa: E402  (the wallets, the node stand-in)
import ui_link_payment_test as link  # noqa: E402
import ui_tor_payment_test as tor  # noqa: E402  (the network, the wallets' Tor program)


# Seconds until the wallet gives a Tor that cannot start up: its four restarts,
# each after three seconds (TorPayment.CONFIG_WAITS), and the Tor starts themselves.
TOR_GIVES_UP = 120


def setUpModule():
    tor.setUpModule()


def tearDownModule():
    tor.tearDownModule()


class SettingsTor(tor.TorPayment):
    # The payments are the Tor payment test's own.
    test_a_pays_b_at_its_onion_address = None
    test_a_fails_to_pay_an_onion_no_one_publishes = None

    def open_privacy(self, tor_program=None):
        home = self.homes()[1]
        if tor_program:
            os.remove(os.path.join(self.bin, "tor"))
            os.symlink(tor_program, os.path.join(self.bin, "tor"))
        # Not the payment test's wallet B: both run on the one Tor network,
        # and the same wallet's onion service must not be published twice.
        self.make_wallet_b(home, template="created-b-tor-settings")
        app = self.start(home)
        self.unlock(app, fp.PASSWORD_B)
        # Settings from the sidebar, then Privacy from the settings sections.
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.click("subnav-settingsPrivacy")
        app.wait_route("settingsPrivacy")
        app.wait_shown("privacy-tor-switch")
        self.assertFalse(app.find("privacy-tor-switch").get("checked"))
        return app

    @staticmethod
    def line(app):
        return app.find("privacy-tor-state").get("accessibleName") or ""

    def test_the_privacy_switch_turns_tor_on_until_connected(self):
        app = self.open_privacy()
        app.click("privacy-tor-switch")

        def connected():
            if self.line(app).startswith("Not connected"):
                raise AssertionError(f"Tor not connected: {self.line(app)}; log:\n{app.log()}")
            return self.line(app) in ("On · Connected", "On · Tor address not published yet. Sends work.")
        app.wait("Tor connected on the privacy page", connected, deadline=tor.PUBLISH_DEADLINE)
        self.assertTrue(app.find("privacy-tor-switch").get("checked"))
        self.assertFalse(app.find("privacy-tor-retry").get("visible"))

    def test_a_tor_that_cannot_start_shows_off_with_the_reason(self):
        broken = os.path.join(self.bin, "broken-tor")
        with open(broken, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\necho 'could not bind to 127.0.0.1:9050: Address already in use' >&2\nexit 1\n")
        os.chmod(broken, 0o755)
        app = self.open_privacy(broken)
        app.click("privacy-tor-switch")
        # The wallet starts a Tor that exits again four times (three seconds apart here) before it
        # gives up; the page says "Starting…" with why the last run ended meanwhile, then the failure.
        app.wait("why Tor ended, while it is started again",
                 lambda: self.line(app).startswith("Starting…") and "Starting Tor again" in self.line(app),
                 deadline=120)
        app.wait("the failure on the privacy page", lambda: self.line(app).startswith("Not connected"),
                 deadline=TOR_GIVES_UP)
        app.wait("the page not busy", lambda: app.find("privacy-tor-switch").get("visible"), deadline=60)
        self.assertFalse(app.find("privacy-tor-switch").get("checked"))
        self.assertTrue(app.find("privacy-tor-retry").get("visible"))
        self.assertTrue(app.find("privacy-tor-off").get("visible"))


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, link.RELAY_PROGRAM, fp.SETTINGS, tor.TESTNET_TOOL = (
        os.path.abspath(a) for a in sys.argv[1:6])
    unittest.main(argv=[sys.argv[0], *sys.argv[6:]], verbosity=2)
