#!/usr/bin/env python3
"""End-to-end test of "Report a problem" of wallet_app over the real wallet
core, in the real window: a restored wallet, the report dialog opened from
the window's own link, a description that carries the wallet's password,
its phrase and its address, the report shown before it goes, and the report
saved to a file through the file chooser. The saved file is the owner's
alone and holds none of those secrets, nor any shape the log's redaction
takes out. Usage (under run-under-xvfb and run-with-keyring):
ui_report_problem_test.py <wallet_app> <mura> <settings.default.toml>"""
import glob
import os
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_wallet_test as base  # noqa: E402  (the node stand-in, the start and the restore steps)

PASSWORD = base.PASSWORD
PHRASE = base.PHRASE


class ReportProblem(unittest.TestCase):
    start = base.RealWallet.start
    type_into = base.RealWallet.type_into
    finish_setup = base.RealWallet.finish_setup

    def shown(self, app, name):
        f = app.find(name)
        return bool(f.get("found") and f.get("visible"))

    def test_a_saved_report_is_shown_first_and_keeps_no_secret(self):
        app = self.start()
        app.wait_route("welcome")
        app.click("welcome-restore")
        app.wait_route("restore")
        app.click("phrase-word-1")
        uidriver.xdotool("type", "--delay", "15", PHRASE + " ")
        app.click("restore-continue")
        self.type_into(app, "restore-password", PASSWORD)
        self.type_into(app, "restore-repeat", PASSWORD)
        app.click("restore-submit")
        self.finish_setup(app)

        # The wallet's own address, as the receive page shows it.
        app.go("receive")
        address = app.wait("the wallet's address",
                           lambda: app.wait_shown("receive-murabox-address").get("text", "") or None)
        public = address.split("@")[0]
        self.assertGreaterEqual(len(public), 40)

        app.click("now-report")
        app.wait_shown("report-what")
        for name in ("report-what", "report-contact", "report-attach", "report-sent-what", "report-save",
                     "report-cancel"):
            app.assert_named(name)
        # The shipped settings name no feedback service: sending is off and says so.
        app.wait_shown("report-off")
        self.assertFalse(app.find("report-send").get("enabled"))

        said = f"It froze. password: {PASSWORD} phrase {PHRASE} paying {address}"
        self.type_into(app, "report-what", said)
        app.click("report-sent-what")
        app.wait_shown("report-preview")
        self.assertRegex(app.find("report-parts").get("text", ""), r"^Report text · qvk\.log \(all, ")

        documents = os.path.join(app.home, "Documents")
        os.makedirs(documents, exist_ok=True)
        app.click("report-save")
        app.wait_shown("file-chooser-accept")
        app.click("file-chooser-accept")
        app.wait_shown("report-saved")
        saved = glob.glob(os.path.join(documents, "mura-wallet-feedback-*.txt"))
        self.assertEqual(len(saved), 1, saved)
        self.assertRegex(os.path.basename(saved[0]), r"^mura-wallet-feedback-\d{8}-\d{4}\.txt$")
        self.assertEqual(stat.S_IMODE(os.stat(saved[0]).st_mode), 0o600)
        self.assertEqual(glob.glob(os.path.join(documents, "*.tmp")), [])
        with open(saved[0], encoding="utf-8") as f:
            text = f.read()
        self.assertIn("It froze.", text)
        self.assertIn("root view shown", text)  # the log went with it
        self.assertNotIn(PASSWORD, text)
        self.assertNotIn(public, text)
        words = PHRASE.split()
        for i in range(len(words) - 2):
            self.assertNotIn(" ".join(words[i:i + 3]), text)
        self.assertIsNone(base.phrase_run(text))
        for secret in base.run_secrets(app.home):
            self.assertNotIn(secret, text)
        for name, pattern in base.LEAKS:
            m = pattern.search(text)
            self.assertIsNone(m, f"{name} in the report: {m.group(0) if m else ''!r}")

        app.click("report-cancel")
        app.wait("the dialog closed", lambda: not self.shown(app, "report-what"))


def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


if __name__ == "__main__":
    base.PROGRAM, base.MURA, base.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
