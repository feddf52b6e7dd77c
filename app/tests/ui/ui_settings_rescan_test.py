#!/usr/bin/env python3
"""End-to-end test of Settings > Recheck balance of wallet_app over the real
wallet core and the node stand-in, in the real window: a wallet restored
from a phrase with mined rewards is checked again from a block height (the
choice offered once Advanced switches it on), and the result tells the
balance before and after and the outputs the scan found. Usage (under
run-under-xvfb and run-with-keyring):
ui_settings_rescan_test.py <wallet_app> <mura> <settings.default.toml>"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_wallet_test as base  # noqa: E402  (the node stand-in, the start and the restore steps)


def facts_of(names):
    """The result's facts ("Label: value") as a mapping."""
    out = {}
    for name in names:
        if ": " in name:
            label, value = name.split(": ", 1)
            out[label] = value
    return out


class SettingsRescan(unittest.TestCase):
    start = base.RealWallet.start
    type_into = base.RealWallet.type_into
    finish_setup = base.RealWallet.finish_setup
    assert_log_keeps_no_secret = base.RealWallet.assert_log_keeps_no_secret

    def shown(self, app, name):
        f = app.find(name)
        return bool(f.get("found") and f.get("visible"))

    def open_settings(self, app, route):
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.click(f"subnav-{route}")
        app.wait_route(route)

    def test_a_recheck_from_a_height_ends_with_its_summary(self):
        app = self.start()
        app.wait_route("welcome")
        app.click("welcome-restore")
        app.wait_route("restore")
        app.click("phrase-word-1")
        uidriver.xdotool("type", "--delay", "15", base.PHRASE + " ")
        app.click("restore-continue")
        self.type_into(app, "restore-password", base.PASSWORD)
        self.type_into(app, "restore-repeat", base.PASSWORD)
        app.click("restore-submit")
        self.finish_setup(app)

        # The start height is offered once Advanced switches it on.
        self.open_settings(app, "settingsAdvanced")
        app.wait_shown("adv-recheckFromHeight-switch")
        app.click("adv-recheckFromHeight-switch")
        app.click("subnav-settingsRescan")
        app.wait_route("settingsRescan")
        app.wait_shown("rescan-from-height")
        app.click("rescan-from-height")
        app.wait_shown("rescan-height")
        self.type_into(app, "rescan-height", "1")
        for name in ("rescan-start", "rescan-from-date", "rescan-from-height", "rescan-from-wholeChain",
                     "rescan-height", "rescan-delete-unconfirmed"):
            app.assert_named(name)

        # The restore scan has to end first: Recheck waits for it.
        app.wait("Recheck enabled", lambda: app.find("rescan-start").get("enabled"), deadline=240)
        app.click("rescan-start")
        app.wait("the result", lambda: self.shown(app, "rescan-result"), deadline=300)
        # Once the scan's line has left the now slot, nothing there a screen
        # reader reads still says a scan runs.
        app.wait("the scan gone from the now slot", lambda: not self.shown(app, "now-scan"))
        spoken = app.names("nowSlot")
        self.assertFalse(any("Scanning the chain" in n for n in spoken), spoken)
        self.assertEqual(app.find("rescan-summary").get("text"), "The balance is up to date.")
        app.assert_named("rescan-log")
        facts = facts_of(app.names("rescan-facts"))
        self.assertEqual(facts.get("Balance before"), facts.get("Balance after"), facts)
        self.assertNotEqual(facts.get("Balance after"), "Not read", facts)
        self.assertTrue(re.fullmatch(r"[1-9]\d*", facts.get("Outputs found", "")), facts)
        self.assertFalse(self.shown(app, "rescan-failed"))
        self.assertEqual(app.find("rescan-start").get("text"), "Recheck again")
        # Back beside the row's words, as wide as its label: it kept the running
        # row's width and its label stood past the row's edge (a blank button).
        button, group = app.find("rescan-start"), app.find("rescan-group")
        self.assertLessEqual(button["x"] + button["w"], group["x"] + group["w"], (button, group))
        self.assertLess(button["w"], group["w"] / 2, (button, group))
        self.assert_log_keeps_no_secret(app)


def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


if __name__ == "__main__":
    base.PROGRAM, base.MURA, base.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
