#!/usr/bin/env python3
"""Settings › Help in the real wallet_app window over the real wallet core
and a private Secret Service: a new wallet opens the help from the window's
help link, searches a word, finds the topic holding it open with the word
marked, closes and opens that topic again, and follows one of its place
links by keyboard to the page it names; the help language switched to German
shows the German topics and comes back. Usage (under run-under-xvfb and
run-with-keyring):
ui_help_test.py <wallet_app> <mura> <settings.default.toml>"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_wallet_test as base  # noqa: E402  (the node stand-in, the start and the create steps)


class Help(unittest.TestCase):
    # The wallet tests' steps, without their tests.
    start = base.RealWallet.start
    type_into = base.RealWallet.type_into
    finish_setup = base.RealWallet.finish_setup
    create_wallet = base.RealWallet.create_wallet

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


def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


if __name__ == "__main__":
    base.PROGRAM, base.MURA, base.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
