#!/usr/bin/env python3
"""Settings › About in the real wallet_app window over the real wallet core
and the node stand-in: the versions the program runs, no update group and no
link rows where the shipped settings name no manifests and no links, the
licence lines with Tor's source note in the window's words, and the page of every licence text the program registered;
the page in a German window, left with pictures in KORVO_UI_SHOTS (else the working folder).
Usage (under run-under-xvfb and run-with-keyring):
ui_settings_about_test.py <wallet_app> <mura> <settings.default.toml>"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_activity_test as activity  # noqa: E402  (a control scrolled into sight with the wheel)
import ui_wallet_test as base  # noqa: E402  (the node stand-in, the start and the create steps)
import ui_language_failures_test as lf  # noqa: E402  (the catalogues)
import review_shots  # noqa: E402  (a picture of the window for the reviewer)

GERMAN = lf.catalogue("de")


class SettingsAbout(unittest.TestCase):
    start = base.RealWallet.start
    type_into = base.RealWallet.type_into
    finish_setup = base.RealWallet.finish_setup
    create_wallet = base.RealWallet.create_wallet

    def shown(self, app, name):
        f = app.find(name)
        return bool(f.get("found") and f.get("visible"))

    def about_page(self):
        """A new wallet's window on Settings › About."""
        app = self.start()
        self.create_wallet(app)
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.click("subnav-settingsAbout")
        app.wait_route("settingsAbout")
        app.wait_shown("about-version")
        return app

    def test_the_versions_and_the_licences_of_the_running_program(self):
        app = self.about_page()

        version = app.find("about-version").get("text") or ""
        self.assertRegex(version, r"^Version  26\.10\.24 · core \S+ \([0-9a-f]+\)$")
        app.wait("the node's version", lambda: (app.find("about-node").get("text") or "").startswith("Node  "))
        # The shipped settings name no update manifests and no links.
        self.assertFalse(self.shown(app, "about-updates"))
        self.assertFalse(self.shown(app, "about-check-now"))
        # No community links: no heading standing over nothing.
        self.assertFalse(self.shown(app, "about-community"))
        # Tor's source note in the catalogue's words, not the licence file's.
        note = app.find("about-tor-note").get("text") or ""
        self.assertTrue(note.startswith("This wallet starts its own copy of Tor, which ships beside the program"), note)
        self.assertNotIn("\n", note)
        names = app.names("about-licences")
        self.assertTrue(any(n.startswith("Tor: GNU General Public License") for n in names), names)

        # The page of every registered licence text, Tor's among them (its row lies below the window's height).
        activity.ActivityWindow.into_view(self, app, "about-licences-view", "settings-frame")
        app.click("about-licences-view")
        # (A popup is found by what it holds, not by its own name.)
        app.wait_shown("about-licences-done")
        app.wait("Tor's entry", lambda: "tor" in app.names("about-licences-list"))
        # The text of every licence the page's lines name is among them.
        listed = app.names("about-licences-list")
        for entry in ("Korvo (MIT)", "secp256k1-zkp (MIT)", "nlohmann/json (MIT)", "toml++ (MIT)", "QCoro (MIT)",
                      "spdlog (MIT)", "BIP39 English, python-mnemonic (MIT)", "Boost (BSL-1.0)", "Qt 6 (LGPL-3.0)",
                      "Tor (GPL-3.0)", "wngerman, wpolish (GPL-2.0)", "Montserrat, JetBrains Mono (OFL-1.1)",
                      "flag-icons (MIT)"):
            self.assertIn(entry, listed)
        app.click("about-licences-done")
        app.wait("the dialog closed", lambda: not self.shown(app, "about-licences-done"))
        self.assertEqual(app.route(), "settingsAbout")

    def test_the_about_page_in_german(self):
        # The page in the window's language: the version line and Tor's note
        # from the catalogue, no heading over community links there are none
        # of, and no word of the page's own texts left in English (the
        # licences' names and texts are as their authors wrote them).
        activity.change_settings(language="de")
        # The desktop settings are the keyring's, which the next case shares.
        self.addCleanup(activity.change_settings, language="en")
        app = self.about_page()
        app.wait("the node's version", lambda: (app.find("about-node").get("text") or "").startswith(
            lf.text_of(GERMAN["deskSetAboutNode"]).split("{")[0]))
        folder = os.environ.get("KORVO_UI_SHOTS") or os.getcwd()
        review_shots.shot(app, folder, "de-settings-about")
        version = app.find("about-version").get("text") or ""
        self.assertRegex(version, "^" + re.sub(r"\\\{\d\\\}", r"\\S+", re.escape(
            lf.text_of(GERMAN["deskSetAboutVersion"]))) + "$")
        self.assertEqual(app.find("about-tor-note").get("text"), GERMAN["deskSetAboutTorSource"])
        self.assertFalse(self.shown(app, "about-community"))
        texts = [version, app.find("about-node").get("text") or ""] + app.names("about-licences")
        activity.ActivityWindow.into_view(self, app, "about-licences-view", "settings-frame")
        texts.append(app.find("about-licences-view").get("accessibleName") or "")
        review_shots.shot(app, folder, "de-settings-about-end")
        english = set().union(*(lf.words(lf.text_of(e)) for e in lf.EN.values())) - set().union(
            *(lf.words(lf.text_of(e)) for e in GERMAN.values()))
        self.assertEqual({t: sorted(lf.words(t) & english) for t in texts if lf.words(t) & english}, {})

def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


if __name__ == "__main__":
    base.PROGRAM, base.MURA, base.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
