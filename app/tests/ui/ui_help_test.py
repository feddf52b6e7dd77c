#!/usr/bin/env python3
"""Settings › Help in the real wallet_app window over the real wallet core
and a private Secret Service: a new wallet opens the help from the window's
help link, searches a word, finds the topic holding it open with the word
marked, closes and opens that topic again, and follows one of its place
links by keyboard to the page it names; the help language switched to German
shows the German topics and comes back, and "Show the tour again" opens
the guided tour at its first step; every step of the tour rings what it
speaks of, and a lock during the tour ends it for good. The logs group, shown once Advanced
switches it on, sets detailed logging, and a restart of the application
keeps it, with the wallet core's lines detailed too. Usage (under run-under-xvfb and
run-with-keyring):
ui_help_test.py <wallet_app> <mura> <settings.default.toml>"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_activity_test as activity  # noqa: E402  (bringing an element into sight)
import ui_wallet_test as base  # noqa: E402  (the node stand-in, the start and the create steps)

DETAILED = r"^Detailed until (today|tomorrow) \d\d:\d\d, then Normal\. "


class Help(unittest.TestCase):
    # The wallet tests' steps, without their tests.
    start = base.RealWallet.start
    type_into = base.RealWallet.type_into
    finish_setup = base.RealWallet.finish_setup
    create_wallet = base.RealWallet.create_wallet
    into_view = activity.ActivityWindow.into_view

    def shown(self, app, name):
        f = app.find(name)
        return bool(f.get("found") and f.get("visible"))

    def test_search_a_word_open_its_topic_and_follow_a_place_link(self):
        app = self.start()
        self.create_wallet(app)
        app.click("now-help")
        app.wait_route("settingsHelp")
        app.wait_shown("help-section-start")
        app.wait_shown("help-chip-maintenance")

        # One word: the topics that hold it, the browsing view gone.
        app.type("help-search", "wallets")
        app.wait("the results", lambda: self.shown(app, "help-results"))
        self.assertFalse(self.shown(app, "help-section-start"))
        line = app.find("help-result-line").get("accessibleName") or ""
        self.assertRegex(line, r"^\d+ topics? found$")
        # The first result holds the word in its body, so it is open; close it and open it again.
        app.wait_shown("help-topic-toggle")
        self.assertTrue(app.find("help-topic-toggle").get("checked"))
        app.click("help-topic-toggle")
        app.wait("the topic closed", lambda: not app.find("help-topic-toggle").get("checked"))
        app.click("help-topic-toggle")
        app.wait("the topic open", lambda: app.find("help-topic-toggle").get("checked"))

        # Its first place link, reached by keyboard from the topic's control: All wallets.
        app.key("Tab")
        app.wait_shown("help-place-link")
        app.key("Return")
        app.wait_route("settingsWallets")

        # Back in help, the language of its own: German topics, then English again.
        app.click("now-help")
        app.wait_route("settingsHelp")
        app.wait_shown("help-language")
        app.click("help-language")
        app.click_named("^Deutsch$")
        app.wait("the German sections",
                 lambda: app.find("help-chip-start").get("accessibleName") == "Erste Schritte")
        app.click("help-language")
        app.click_named("^English$")
        app.wait("the English sections",
                 lambda: app.find("help-chip-start").get("accessibleName") == "Getting started")

        # The guided tour again, from its first step; skipped, it closes.
        app.wait_shown("help-tour-again")
        app.assert_named("help-tour-again")
        app.click("help-tour-again")
        app.wait_shown("tourBubble")
        app.wait("the first step", lambda: re.match(r"^1 of \d+$", app.find("tourCounter").get("text") or ""))
        app.click("tourSkip")
        app.wait("the tour closed", lambda: not self.shown(app, "tourBubble"))

    def test_every_tour_step_rings_its_target_and_a_lock_ends_the_tour(self):
        app = self.start()
        self.create_wallet(app)
        app.click("now-help")
        app.wait_route("settingsHelp")
        app.wait_shown("help-tour-again")
        app.click("help-tour-again")
        app.wait_shown("tourBubble")
        first = app.wait("the first step", lambda: re.match(r"^1 of (\d+)$", app.find("tourCounter").get("text") or ""))
        steps = int(first.group(1))
        for step in range(1, steps + 1):
            app.wait(f"step {step}", lambda: app.find("tourCounter").get("text") == f"{step} of {steps}")
            app.wait(f"the ring of step {step}", lambda: self.shown(app, "tourRingTarget"))
            # A settings page's step rings its entry in the settings list too.
            if app.route().startswith("settings"):
                app.wait(f"the list ring of step {step}", lambda: self.shown(app, "tourRingSub"))
            if step < steps:
                app.click("tourNext")
        # A lock in the middle of the tour ends it: the unlock page is bare,
        # and the next unlock shows the overview without it.
        app.key("ctrl+l")
        app.wait_route("unlock")
        app.wait_shown("unlock-password")
        self.assertFalse(self.shown(app, "tourBubble"))
        self.type_into(app, "unlock-password", base.PASSWORD)
        app.click("unlock-submit")
        app.wait_route("overview")
        app.wait_shown("overview-screen")
        self.assertFalse(self.shown(app, "tourBubble"))
        self.assertFalse(self.shown(app, "tourOverlay"))

    def open_logs(self, app):
        """The help page from the window's help link, scrolled to its logs group."""
        app.click("now-help")
        app.wait_route("settingsHelp")
        app.wait_shown("help-section-start")
        app.wait_shown("help-logs")
        self.into_view(app, "logs-level", "settings-frame")

    def test_detailed_logging_is_kept_over_a_restart(self):
        app = self.start()
        self.create_wallet(app)
        # Hidden until Advanced shows it.
        app.click("now-help")
        app.wait_route("settingsHelp")
        app.wait_shown("help-section-start")
        self.assertFalse(self.shown(app, "help-logs"))
        app.click("subnav-settingsAdvanced")
        app.wait_route("settingsAdvanced")
        self.into_view(app, "adv-logs-switch", "settings-frame")
        app.click("adv-logs-switch")
        app.wait("the logs feature on", lambda: app.find("adv-logs-switch").get("checked"))

        self.open_logs(app)
        for name in ("logs-level", "logs-open-folder", "logs-clear"):
            app.assert_named(name)
        self.assertTrue(app.find_named("^Normal$", True).get("checked"))
        app.wait("the size read", lambda: (app.find("logs-files-row").get("text") or "").startswith("Current size "))
        app.click_named("^Detailed$")
        # Switched on while running: the core keeps its level until the next start.
        app.wait("detailed until tomorrow", lambda: re.match(
            DETAILED.replace("(today|tomorrow)", "tomorrow"), app.find("logs-level-row").get("text") or ""))
        self.assertIn("from the next app start", app.find("logs-level-row").get("text"))
        self.assertTrue(app.find_named("^Detailed$", True).get("checked"))
        home = app.home
        app.close()

        # The next start brings the level back before the core starts: the core's lines are detailed too.
        again = uidriver.App(base.PROGRAM, home=home)
        self.addCleanup(again.close)
        again.wait_route("unlock")
        self.type_into(again, "unlock-password", base.PASSWORD)
        again.click("unlock-submit")
        again.wait_route("overview")
        self.open_logs(again)
        self.assertTrue(again.find_named("^Detailed$", True).get("checked"))
        line = again.wait("detailed", lambda: (lambda t: t if re.match(DETAILED, t) else None)(
            again.find("logs-level-row").get("text") or ""))
        self.assertNotIn("from the next app start", line)
        self.assertIn("detailed logging until ", again.log())

        # Back to normal, and the next start stays normal.
        again.click_named("^Normal$")
        again.wait("normal", lambda: (again.find("logs-level-row").get("text") or "").startswith("Normal. "))
        again.close()
        third = uidriver.App(base.PROGRAM, home=home)
        self.addCleanup(third.close)
        third.wait_route("unlock")
        self.type_into(third, "unlock-password", base.PASSWORD)
        third.click("unlock-submit")
        third.wait_route("overview")
        self.open_logs(third)
        self.assertTrue(third.find_named("^Normal$", True).get("checked"))


def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


if __name__ == "__main__":
    base.PROGRAM, base.MURA, base.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
