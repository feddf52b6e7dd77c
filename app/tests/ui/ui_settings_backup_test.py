#!/usr/bin/env python3
"""Settings › This wallet › Wallet data in the real wallet_app window over
the real wallet core and the node stand-in: a wallet restored from a phrase
with mined payments exports its wallet data file through the file chooser
(the file sealed, owner-only, named after the wallet and the day, no
temporary left), the group's line then tells the export, the same file imported back
brings nothing new, and the CSV table of all time holds one row per payment
the dialog counts. Then a payment's label and note written after the export
differ from the file: the import asks per detail, the file's label is taken,
the wallet's note kept, and both hold in the payment's detail. A second
test carries a wallet's data to another installation: exported on one
(with a label and a relay list of its own), the same phrase
restored fresh on the other (no other wallet there, so the relay list is
taken without a question), the file imported there brings the label and
the relay list.
Usage (under run-under-xvfb and run-with-keyring):
ui_settings_backup_test.py <wallet_app> <mura> <settings.default.toml>"""
import glob
import json
import os
import re
import shutil
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_wallet_test as base  # noqa: E402  (the node stand-in, the start and the restore steps)


class SettingsBackup(unittest.TestCase):
    start = base.RealWallet.start
    type_into = base.RealWallet.type_into
    finish_setup = base.RealWallet.finish_setup
    assert_log_keeps_no_secret = base.RealWallet.assert_log_keeps_no_secret

    def shown(self, app, name):
        f = app.find(name)
        return bool(f.get("found") and f.get("visible"))

    def said(self, app, name):
        """What the element says to a screen reader (its name, else the names inside it), else its text."""
        f = app.find(name)
        return f.get("accessibleName") or " ".join(app.names(name)) or f.get("text") or ""

    def choose(self, app, path):
        """The file chooser takes the path typed into its path field."""
        app.wait_shown("file-chooser-path")
        app.click("file-chooser-path")
        app.key("ctrl+a")
        uidriver.xdotool("type", "--delay", "15", path)
        app.key("Return")

    def top_rows(self, app, count):
        """The ids of the activity's topmost `count` payment rows."""
        def top():
            shown = sorted((f["y"], i) for i in range(0, 80)
                           for f in [app.find(f"tx-{i}")] if f.get("found") and f.get("visible"))
            return [i for _, i in shown[:count]] if len(shown) >= count else None
        return app.wait("the payment rows", top)

    def label(self, app, tx, text):
        """Writes the payment's label in its detail's title; back to the list."""
        app.go("activity")
        app.wait_shown(f"tx-{tx}")
        app.click(f"tx-{tx}")
        app.wait("the detail", lambda: app.find("tx-detail-amount").get("visible"))
        app.click("tx-facts-label")
        app.wait_shown("tx-label-field")
        app.key("ctrl+a")
        uidriver.xdotool("type", "--delay", "15", text)
        app.key("Return")
        app.wait("the label saved", lambda: app.find("tx-label-title").get("visible")
                 and app.find("tx-label-title").get("text") == text)
        app.click("activity-detail-close" if self.shown(app, "activity-detail-close") else "page-back")
        app.wait("the detail closed", lambda: not app.find("tx-detail-amount").get("visible"))
        app.wait("the label in the row", lambda: app.find(f"tx-title-{tx}").get("text") == text)

    def restore(self, app):
        """Restores the wallet from the phrase; back once its mined payments are listed."""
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
        app.go("activity")
        app.wait("the payments", lambda: self.shown(app, "activity-list") and not self.shown(app, "activity-empty"),
                 deadline=240)

    def wallet_data_page(self, app):
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.click("subnav-settingsAccount")
        app.wait_route("settingsAccount")
        app.wait_shown("backup-group")

    def export_wallet_data(self, app, before_save=None, opened=False):
        """Saves the wallet data file from Settings › This wallet (opened
        first unless `opened`) into the chooser's first folder (the home);
        the files saved there. `before_save` runs once the save dialog shows."""
        if not opened:
            self.wallet_data_page(app)
        app.click("backup-export")
        app.wait_shown("export-history-save")
        if before_save:
            before_save()
        app.click("export-history-save")
        app.wait_shown("file-chooser-accept")
        app.click("file-chooser-accept")
        app.wait_shown("export-history-saved")
        saved = glob.glob(os.path.join(app.home, "mura-wallet-data-*.vora"))
        self.assertEqual(len(saved), 1, saved)
        return saved

    def start_with_relays(self, relays):
        """wallet_app on a fresh data folder whose settings name the stand-in and these relays."""
        home = tempfile.mkdtemp(prefix="korvo-ui-home.")
        folder = os.path.join(home, ".mura_cash_desktop")
        os.makedirs(folder, mode=0o700)
        with open(base.SETTINGS, encoding="utf-8") as f:
            text = f.read()
        shipped = '"murabox.murarazo.example",'
        self.assertIn(shipped, text)
        text = text.replace('"http://127.0.0.1:7413"', json.dumps(base.NODE.url))
        text = text.replace(shipped, "\n".join(json.dumps(r) + "," for r in relays))
        with open(os.path.join(folder, "settings.toml"), "w", encoding="utf-8") as f:
            f.write(text)
        app = uidriver.App(base.PROGRAM, home=home)
        self.addCleanup(lambda: shutil.rmtree(home, ignore_errors=True))
        self.addCleanup(app.close)
        return app

    def test_the_wallet_data_of_one_installation_arrive_in_another(self):
        relays = ["murabox.murarazo.example", "relay-b.example"]
        a = self.start_with_relays(relays)
        self.restore(a)
        first, second = self.top_rows(a, 2)
        self.label(a, first, "Rent from the other computer")
        self.label(a, second, "Coffee from the other computer")
        saved = self.export_wallet_data(a)
        carried = os.path.join(tempfile.mkdtemp(prefix="korvo-ui-carried."), os.path.basename(saved[0]))
        self.addCleanup(lambda: shutil.rmtree(os.path.dirname(carried), ignore_errors=True))
        shutil.copy(saved[0], carried)
        a.close()

        # The other installation: the same phrase restored fresh, the shipped relay only.
        b = self.start_with_relays(relays[:1])
        self.restore(b)
        self.assertNotIn("Rent from the other computer",
                         [b.find(f"tx-title-{i}").get("text") for i in range(0, 80)])
        # B describes the same two payments its own way: the file differs on a
        # detail of each, and B takes the file's for the first only.
        b_first, b_second = self.top_rows(b, 2)
        self.label(b, b_first, "Rent on this computer")
        self.label(b, b_second, "Coffee on this computer")
        self.wallet_data_page(b)
        b.click("backup-import")
        b.wait_shown("import-history-choose")
        b.click("import-history-choose")
        self.choose(b, carried)
        b.wait_shown("history-conflicts-apply")
        for mine in ("Rent on this computer", "Coffee on this computer"):
            card = b.find_named(f"^Mine, {mine}$", True)
            self.assertTrue(card.get("found") and card.get("checked"), card)
        b.click_named(r"^File, Rent from the other computer$")
        b.wait("the file's label chosen",
               lambda: b.find_named(r"^File, Rent from the other computer$", True).get("checked"))
        b.click("history-conflicts-apply")
        # The relay lists differ; with no other wallet here they are taken without a question.
        b.wait_shown("import-history-done")
        done = self.said(b, "import-history-done") + " " + " ".join(b.names("import-history-done"))
        self.assertIn("Imported", done)
        self.assertEqual(b.find("import-history-replaced").get("text"), "1 detail replaced, the rest kept as yours.")
        summary = b.find("import-history-summary").get("text") or ""
        self.assertRegex(summary, r"^Imported: (.* and )?settings\.")
        b.click("import-history-done-button")
        b.wait("the dialog closed", lambda: not self.shown(b, "import-history-done-button"))
        self.assertFalse(self.shown(b, "import-history-servers-use"))
        with open(os.path.join(b.home, ".mura_cash_desktop", "settings.toml"), encoding="utf-8") as f:
            self.assertIn('"relay-b.example"', f.read())
        b.go("activity")
        b.wait("the chosen labels", lambda: b.find(f"tx-title-{b_first}").get("text") == "Rent from the other computer"
               and b.find(f"tx-title-{b_second}").get("text") == "Coffee on this computer")
        self.assert_log_keeps_no_secret(b)

    def test_export_the_wallet_data_then_import_it_back(self):
        app = self.start()
        # The mined payments are in the list before the export.
        self.restore(app)

        first, second = self.top_rows(app, 2)
        self.label(app, first, "Rent in the file")
        self.label(app, second, "Coffee in the file")

        self.wallet_data_page(app)
        app.wait("the state line", lambda: app.find("backup-state-line").get("text") == "Never exported.")
        for name in ("backup-export", "backup-import"):
            app.assert_named(name)

        # The counts once read (the history records what the user described; mined rewards alone may hold none).
        saved = self.export_wallet_data(app, opened=True, before_save=lambda: app.wait(
            "the file's counts", lambda: re.search(r"\d+ payments?, \d+ contacts?", " ".join(
                app.names("export-history-facts")) or self.said(app, "export-history-facts"))))
        self.assertRegex(os.path.basename(saved[0]), r"^mura-wallet-data-(\w[\w-]*-)?\d{8}\.vora$")
        self.assertEqual(stat.S_IMODE(os.stat(saved[0]).st_mode), 0o600)
        self.assertEqual([n for n in os.listdir(app.home) if n.startswith(os.path.basename(saved[0])) and
                          n != os.path.basename(saved[0])], [])
        with open(saved[0], "rb") as f:
            sealed = f.read()
        # Sealed: no word of the phrase or the wallet's records in the clear.
        self.assertNotIn(b"abandon", sealed)
        self.assertNotIn(b"slate", sealed.lower())
        app.click("export-history-done")
        app.wait("the export told", lambda: re.match(
            r"^Last export today, \d\d:\d\d · nothing new since\.$", app.find("backup-state-line").get("text") or ""))

        # The same file back: nothing new comes.
        app.click("backup-import")
        app.wait_shown("import-history-choose")
        app.click("import-history-choose")
        self.choose(app, saved[0])
        app.wait_shown("import-history-done")
        done = self.said(app, "import-history-done") + " " + " ".join(app.names("import-history-done"))
        self.assertIn("Nothing new", done)
        self.assertIn("Every record in " + os.path.basename(saved[0]) + " was already here.", done)
        app.click("import-history-done-button")
        app.wait("the dialog closed", lambda: not self.shown(app, "import-history-done-button"))
        self.assertTrue(app.find("backup-export").get("enabled"))

        # The CSV table of all time: one row per payment the dialog counts, under the header.
        app.click("backup-csv")
        app.wait_shown("export-csv-save")
        app.assert_named("export-csv-range")
        info = app.wait("the count", lambda: re.match(r"^(\d+) payments? · columns: date, type, status, amount",
                                                      self.said(app, "export-csv-info")))
        count = int(info.group(1))
        self.assertGreaterEqual(count, 1)
        app.click("export-csv-save")
        app.wait_shown("file-chooser-accept")
        app.click("file-chooser-accept")
        app.wait_shown("export-csv-saved")
        tables = glob.glob(os.path.join(app.home, "mura-wallet-data-*.csv"))
        self.assertEqual(len(tables), 1, tables)
        with open(tables[0], encoding="utf-8") as f:
            rows = [line for line in f.read().splitlines() if line]
        self.assertEqual(len(rows) - 1, count, rows)
        self.assertIn(f"{count} payment", self.said(app, "export-csv-saved-note"))
        app.click("export-csv-done")
        app.wait("the CSV dialog closed", lambda: not self.shown(app, "export-csv-done"))
        self.assertTrue(app.find("backup-csv").get("enabled"))

        # Both labels written again after the export: the file differs on a
        # detail of each payment. The first takes the file's, the second keeps the wallet's.
        self.label(app, first, "Rent written later")
        self.label(app, second, "Coffee written later")
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.click("subnav-settingsAccount")
        app.wait_route("settingsAccount")
        app.wait_shown("backup-import")
        app.click("backup-import")
        app.wait_shown("import-history-choose")
        app.click("import-history-choose")
        self.choose(app, saved[0])
        app.wait_shown("history-conflicts-apply")
        for name in ("history-conflicts-cancel", "history-conflicts-keep-all", "history-conflicts-apply"):
            app.assert_named(name)
        self.assertEqual(app.find("history-conflicts-apply").get("text"), "Import")
        # Every detail starts on the wallet's side.
        for mine in ("Rent written later", "Coffee written later"):
            card = app.find_named(f"^Mine, {mine}$", True)
            self.assertTrue(card.get("found") and card.get("checked"), card)
        app.click_named(r"^File, Rent in the file$")
        app.wait("the file's label chosen",
                 lambda: app.find_named(r"^File, Rent in the file$", True).get("checked"))
        self.assertTrue(app.find_named(r"^Mine, Coffee written later$", True).get("checked"))
        app.click("history-conflicts-apply")
        app.wait_shown("import-history-done")
        done = self.said(app, "import-history-done") + " " + " ".join(app.names("import-history-done"))
        self.assertIn("Imported", done)
        self.assertEqual(app.find("import-history-replaced").get("text"), "1 detail replaced, the rest kept as yours.")
        app.click("import-history-done-button")
        app.wait("the dialog closed", lambda: not self.shown(app, "import-history-done-button"))
        app.go("activity")
        app.wait("the chosen labels", lambda: app.find(f"tx-title-{first}").get("text") == "Rent in the file"
                 and app.find(f"tx-title-{second}").get("text") == "Coffee written later")
        self.assert_log_keeps_no_secret(app)


def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


if __name__ == "__main__":
    base.PROGRAM, base.MURA, base.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
