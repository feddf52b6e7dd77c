#!/usr/bin/env python3
"""End-to-end test of Settings > Recovery phrase of wallet_app over the real
wallet core, in the real window: a wrong password shows no word, the right
one shows the words the wallet was made with, a copy reaches the system
clipboard, and a minute later the words are gone from the window and the
clipboard is empty again; the log keeps none of it. Usage (under
run-under-xvfb and run-with-keyring):
ui_settings_phrase_test.py <wallet_app> <mura> <settings.default.toml>"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_wallet_test as base  # noqa: E402  (the node stand-in, the start and the create steps)

PASSWORD = base.PASSWORD


def clipboard():
    """The system clipboard's text as another program reads it; "" when it holds none."""
    got = subprocess.run(
        [sys.executable, "-c",
         "import tkinter\nr = tkinter.Tk()\nr.withdraw()\n"
         "try:\n    print(r.clipboard_get(), end='')\nexcept tkinter.TclError:\n    pass\n"],
        capture_output=True, text=True, timeout=60)
    return got.stdout


def words_of(names):
    """The words of a phrase grid's accessible names ("1 word", "2 word", ...)."""
    out = []
    for name in names:
        parts = name.split()
        if len(parts) == 2 and parts[0].isdigit():
            out.append(parts[1])
    return out


class SettingsPhrase(unittest.TestCase):
    start = base.RealWallet.start
    type_into = base.RealWallet.type_into
    finish_setup = base.RealWallet.finish_setup
    assert_log_keeps_no_secret = base.RealWallet.assert_log_keeps_no_secret

    def shown(self, app, name):
        f = app.find(name)
        return bool(f.get("found") and f.get("visible"))

    def test_the_phrase_shows_after_the_password_and_hides_at_its_time(self):
        app = self.start()
        # A new wallet; its words as the create page showed them.
        app.wait_route("welcome")
        app.click("welcome-create")
        app.wait_route("create")
        self.type_into(app, "create-password", PASSWORD)
        self.type_into(app, "create-repeat", PASSWORD)
        app.click("create-submit")
        app.click("create-reveal")
        made = app.wait("the new words", lambda: words_of(app.names("create-phrase-grid")))
        self.assertEqual(len(made), 24)
        app.click("create-written")
        app.click("create-continue")
        self.finish_setup(app)

        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.click("subnav-settingsPhrase")
        app.wait_route("settingsPhrase")
        app.wait_shown("settings-phrase-show")
        for name in ("settings-phrase-password", "settings-phrase-show"):
            app.assert_named(name)

        # A wrong password: no word comes.
        self.type_into(app, "settings-phrase-password", "not-the-password-1")
        app.click("settings-phrase-show")
        app.wait("the wrong password told",
                 lambda: app.find_named("^Wrong password$").get("found"), deadline=60)
        self.assertFalse(self.shown(app, "settings-phrase-words"))

        # The right one (the field cleared first): the words it was made with.
        app.type("settings-phrase-password", PASSWORD, clear=True)
        app.click("settings-phrase-show")
        app.wait_shown("settings-phrase-words")
        self.assertEqual(words_of(app.names("settings-phrase-words")), made)
        self.assertRegex(app.find("settings-phrase-countdown").get("text", ""), r"^Hides in \d+ s$")
        for name in ("settings-phrase-copy", "settings-phrase-qr", "settings-phrase-hide", "settings-phrase-words"):
            app.assert_named(name)

        # Copied after the warning: on the system clipboard for its time (a
        # minute as shipped, shortened by KORVO_PHRASE_SECONDS here).
        app.click("settings-phrase-copy")
        app.wait_shown("settings-phrase-copy-confirm")
        app.click("settings-phrase-copy-confirm")
        app.wait("the phrase on the clipboard", lambda: clipboard() == " ".join(made), deadline=30)

        # At its time the page asks for the password again and holds no word;
        # the clipboard is empty too.
        app.wait("the words hidden", lambda: self.shown(app, "settings-phrase-show"), deadline=120)
        self.assertFalse(app.find("settings-phrase-words").get("found"))
        for word in set(made):
            self.assertFalse(app.find_named("^\\d+ " + word + "$").get("found"), word)
        app.wait("the clipboard emptied", lambda: clipboard() == "", deadline=60)
        self.assert_log_keeps_no_secret(app)


def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


if __name__ == "__main__":
    base.PROGRAM, base.MURA, base.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
