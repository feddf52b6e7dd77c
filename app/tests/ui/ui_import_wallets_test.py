#!/usr/bin/env python3
"""End-to-end test of the import of older wallets in the real window, over
the real wallet core and the node stand-in: a home that an older command-line
wallet (with the history of payments it received from the stand-in's chain)
and an older GUI (with its node, relay and contacts) left wallets in (written
by the readers' fixture writers), both found from the welcome page, chosen,
checked, imported with their passwords (the short one replaced by a new one),
the report read, and the last one opened: its balance comes back from the
stand-in's chain, its activity holds the old history's payments, and the GUI
wallet's contacts are in the contacts page. Nothing in the old folders
changes. A wallet in a folder none of the known ones is, chosen by hand in
the folder chooser, is listed under the chosen folders. Usage (under run-under-xvfb and run-with-keyring):
ui_import_wallets_test.py <wallet_app> <mura> <settings.default.toml> <system python3> <fixture script>"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_wallet_test as base  # noqa: E402  (the node stand-in and the log's secret check)

PROGRAM = SETTINGS = SYSTEM_PYTHON = FIXTURES = None
HERE = os.path.dirname(os.path.abspath(__file__))
# The command-line wallet holds the stand-in's phrase (all-zero entropy), so
# the chain gives it the mined rewards; its password is too short to keep.
CLI_PASSWORD = "pw1234"
NEW_PASSWORD = "staple-battery-Z-58"
GUI_PASSWORD = "old gui password"
OLD_NODE = "https://old-node.example:3413"
# The command-line wallet's history: the payments that received the first
# rewards the stand-in mined, from this address.
HISTORY = 3
OLD_PAYER = "old-payer.example"
REWARD_UNITS = 6_000_000_000


def chain_rewards(count):
    """The first `count` rewards on the stand-in's chain: [commitment, height, value]."""
    req = urllib.request.Request(base.NODE.url + "/v2/foreign", data=json.dumps(
        {"jsonrpc": "2.0", "id": 1, "method": "get_unspent_outputs", "params": [1, None, 100, False]}).encode(),
        headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as r:
        outputs = json.load(r)["result"]["Ok"]["outputs"]
    rewards = sorted((o["block_height"], o["commit"]) for o in outputs if o["output_type"] == "Coinbase")
    assert len(rewards) >= count, outputs
    return [[commit, height, REWARD_UNITS] for height, commit in rewards[:count]]


def wallet_record(wallet_id):
    """The wallet's record where the application keeps it: the item of key
    "desk.wallet.mainnet.<id>" of the service "korvo-wallet" in the private
    Secret Service, in the keychain library's schema."""
    got = subprocess.run(["secret-tool", "lookup", "xdg:schema", "org.qt.keychain", "user",
                          f"desk.wallet.mainnet.{wallet_id}", "server", "korvo-wallet", "type", "plaintext"],
                         capture_output=True, text=True)
    return json.loads(got.stdout) if got.returncode == 0 and got.stdout.strip() else {}


def tree_state(root):
    """Every file under the folder with its bytes' hash and modification time."""
    state = {}
    for top, _, files in os.walk(root):
        for name in files:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                state[os.path.relpath(path, root)] = (hashlib.sha256(f.read()).hexdigest(), os.stat(path).st_mtime_ns)
    return state


class ImportWallets(unittest.TestCase):
    assert_log_keeps_no_secret = base.RealWallet.assert_log_keeps_no_secret

    def start(self, book=None):
        """wallet_app on a home holding the older wallets, its settings naming the
        stand-in as the node (and `book` as the text of its address book, when given)."""
        home = tempfile.mkdtemp(prefix="korvo-ui-home.")
        self.addCleanup(lambda: shutil.rmtree(home, ignore_errors=True))
        spec = {"cli": {"entropy": "00" * 16, "password": CLI_PASSWORD, "history": chain_rewards(HISTORY)},
                "gui": {"entropy": "2a" * 16, "password": GUI_PASSWORD, "node": OLD_NODE}}
        made = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "older_wallets_home.py"), home, FIXTURES,
                               json.dumps(spec)], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        folder = os.path.join(home, ".mura_cash_desktop")
        os.makedirs(folder, mode=0o700)
        with open(SETTINGS, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('"http://127.0.0.1:7413"', text)
        with open(os.path.join(folder, "settings.toml"), "w", encoding="utf-8") as f:
            f.write(text.replace('"http://127.0.0.1:7413"', json.dumps(base.NODE.url)))
        if book is not None:
            with open(os.path.join(folder, "contacts.json"), "w", encoding="utf-8") as f:
                f.write(book)
        app = uidriver.App(PROGRAM, home=home, env={"XDG_CONFIG_HOME": os.path.join(home, ".config")})
        self.addCleanup(app.close)
        return app

    def forget_settings_after(self, app):
        """The warning's "seen" is kept in the run's one keyring, which the
        other tests share: once this window is gone it is forgotten again."""
        def forget_settings():
            app.close()
            subprocess.run(["secret-tool", "clear", "user", "desk.settings", "server", "korvo-wallet"], check=False)
        self.addCleanup(forget_settings)

    def open_import(self, app):
        """Welcome › Import wallets, through the import warning."""
        app.wait_route("welcome")
        app.click("welcome-import")
        app.click("import-warning-ack")
        app.wait("the warning's Continue enabled", lambda: app.find("import-warning-continue").get("enabled"))
        app.click("import-warning-continue")
        app.wait_route("importWallets")

    def next(self, app):
        """The page's main button, once it takes a press."""
        app.wait("import-next enabled", lambda: app.find("import-next").get("enabled"))
        app.click("import-next")

    def into_sight(self, app, name):
        """Turns the wheel over the page until the element stands clear of the
        page's top and of its action bar, as a user brings a field below the
        fold into sight (the page scrolls a turn at a time)."""
        app.activate()
        for _ in range(60):
            page = app.wait_shown("import-wallets-screen")
            bar = app.wait_shown("import-next")
            f = app.wait_shown(name)
            below = f["y"] + f["h"] > bar["y"] - 24
            if f["y"] >= page["y"] + 24 and not below:
                return
            x, y = int(page["x"] + page["w"] / 2), int(page["y"] + page["h"] / 3)
            uidriver.xdotool("mousemove", "--sync", str(x), str(y))
            uidriver.xdotool("click", "5" if below else "4")
            try:
                app.wait(f"{name} moved", lambda: abs(app.wait_shown(name)["y"] - f["y"]) >= 0.5, deadline=5)
            except AssertionError:
                raise AssertionError(f"{name} does not come into sight (at {f!r}, the bar at {bar!r})")
        raise AssertionError(f"{name} never came into sight")

    def type_in_sight(self, app, name, text):
        self.into_sight(app, name)
        app.type(name, text)

    def row_names(self, app, wallet):
        return app.names(f"import-row-{wallet}")

    def test_a_folder_chosen_by_hand_holds_the_older_wallet_none_of_the_known_folders_has(self):
        app = self.start()
        home = app.home
        self.forget_settings_after(app)
        # The command-line wallet moved away from the known folders; the GUI's left none.
        kept = os.path.join(home, "Kept", "main")
        os.makedirs(os.path.dirname(kept))
        shutil.move(os.path.join(home, ".mura", "main"), kept)
        shutil.rmtree(os.path.join(home, ".mura"))
        shutil.rmtree(os.path.join(home, ".config", "mura-desktop-wallet"))

        self.open_import(app)
        # Nothing found: the page offers the folder chooser and the restore, as its words say.
        app.wait_shown("import-restore")
        app.wait("the page for nothing found", lambda: app.find_named("^No wallets found$").get("found"))
        app.click("import-pick")
        app.wait_shown("file-chooser-path")
        app.type("file-chooser-path", kept)
        app.click("file-chooser-accept")
        app.wait("the chosen folder's group", lambda: app.find_named("^Chosen folders$").get("found"))
        self.next(app)
        tick = app.wait_shown(f"import-tick-{kept}")
        self.assertTrue(tick.get("checked"), tick)

    def test_an_address_book_that_cannot_be_written_takes_no_old_contact_and_the_report_says_so(self):
        # A book a newer version wrote is read but never written: the old
        # contacts are planned and none is saved.
        book = '{"version": 2, "contacts": [{"id": "c1", "name": "Kept"}]}'
        app = self.start(book)
        home = app.home
        self.forget_settings_after(app)
        cli = os.path.join(home, ".mura", "main")
        gui = os.path.join(home, ".mura", "Everyday", "main")
        self.open_import(app)
        # The GUI wallet alone.
        self.next(app)
        app.wait_shown(f"import-tick-{gui}")
        app.click(f"import-tick-{cli}")
        app.wait("the command-line wallet left out", lambda: not app.find(f"import-tick-{cli}").get("checked"))
        self.next(app)
        app.wait_shown(f"old-{gui}")
        self.type_in_sight(app, f"old-{gui}", GUI_PASSWORD)
        self.next(app)
        app.wait("imported", lambda: not app.find(f"old-{gui}").get("visible")
                 and app.find("import-next").get("enabled"), deadline=120)
        self.next(app)
        app.wait_shown(f"import-relay-keep-{gui}")
        lines = self.row_names(app, gui)
        for line in ("Wallet created", "1 contact skipped: no valid address",
                     "No contacts were saved: the address book could not be opened or written"):
            self.assertIn(line, lines)
        self.assertFalse([line for line in lines if re.search(r"contacts? added", line)], lines)
        with open(os.path.join(home, ".mura_cash_desktop", "contacts.json"), encoding="utf-8") as f:
            self.assertEqual(f.read(), book)
        self.assertIn("import: contacts not saved: ", app.log())

    def test_older_wallets_are_found_imported_reported_and_opened(self):
        app = self.start()
        home = app.home
        cli = os.path.join(home, ".mura", "main")
        gui = os.path.join(home, ".mura", "Everyday", "main")
        before = {d: tree_state(os.path.join(home, d)) for d in (".mura", ".config")}

        self.open_import(app)

        # Both are found and, being importable, ticked.
        self.next(app)
        for wallet in (cli, gui):
            tick = app.wait_shown(f"import-tick-{wallet}")
            self.assertTrue(tick.get("checked"), tick)
        self.assertEqual(app.find(f"import-tick-{gui}").get("accessibleName"), "Everyday")

        # The check finds no older program on them and goes on to the import:
        # the GUI wallet first (its folder sorts first), then the command-line one.
        self.next(app)
        app.wait_shown(f"old-{gui}")
        self.type_in_sight(app, f"old-{gui}", GUI_PASSWORD)
        self.next(app)
        app.wait_shown(f"old-{cli}")
        self.type_in_sight(app, f"old-{cli}", CLI_PASSWORD)
        # The old password is short: a new one is asked for before the import.
        self.type_in_sight(app, "import-new-password", NEW_PASSWORD)
        self.type_in_sight(app, "import-repeat-password", NEW_PASSWORD)
        self.next(app)
        try:
            app.wait("both imported", lambda: not app.find(f"old-{cli}").get("visible")
                     and app.find("import-next").get("enabled"), deadline=120)
        except AssertionError as e:
            raise AssertionError(f"the page reads {app.names('import-wallets-screen')}") from e
        self.next(app)

        # The report: what each import brought and what it left out.
        app.wait_shown(f"import-relay-keep-{gui}")
        gui_lines = self.row_names(app, gui)
        for line in ("Seed read", "Wallet created", "2 contacts added", "1 contact skipped: no valid address",
                     "Node old-node.example added to the node list", "Old folder unchanged",
                     "Unlock with the old password."):
            self.assertIn(line, gui_lines)
        # The old relay differs from the application's: the choice between them,
        # the old one kept until the user takes the application's.
        keep, use = app.find(f"import-relay-keep-{gui}"), app.find(f"import-relay-app-{gui}")
        self.assertTrue(keep.get("accessibleName", "").startswith("Keep old-relay.example"), keep)
        self.assertEqual((keep.get("checked"), use.get("checked")), (True, False))
        settings = os.path.join(home, ".mura_cash_desktop", "settings.toml")

        def relay_listed():
            with open(settings, encoding="utf-8") as f:
                return "old-relay.example" in f.read()
        self.assertTrue(relay_listed())
        # The GUI wallet's node is in the application's node list.
        with open(settings, encoding="utf-8") as f:
            self.assertIn("old-node.example", f.read())
        self.into_sight(app, f"import-relay-app-{gui}")
        app.click(f"import-relay-app-{gui}")
        app.wait("the application's relay chosen", lambda: app.find(f"import-relay-app-{gui}").get("checked")
                 and not app.find(f"import-relay-keep-{gui}").get("checked"))
        app.wait("the old relay off the list", lambda: not relay_listed())
        self.assertFalse(app.find("wallet-toast").get("visible"))
        cli_lines = self.row_names(app, cli)
        for line in ("Seed read", "Wallet created", f"History: {HISTORY} transactions", "Old folder unchanged",
                     "Unlock with the new password chosen here."):
            self.assertIn(line, cli_lines)
        self.assertFalse(app.find(f"import-relay-keep-{cli}").get("visible"))
        listed = json.load(open(os.path.join(home, ".mura_cash_desktop", "wallets.json"), encoding="utf-8"))
        self.assertEqual(len(listed["wallets"]), 2, listed)
        # The record that starts the history import names the old folder, and
        # the import's outcome, so the next unlock does not import it again.
        records = [wallet_record(w["id"]) for w in listed["wallets"]]
        self.assertIn({"importedFrom": cli, "historyImport": "imported"},
                      [{k: r.get(k) for k in ("importedFrom", "historyImport")} for r in records], records)

        # Open wallet: the last imported, with its new password.
        self.next(app)
        app.wait_route("unlock")
        app.type("unlock-password", NEW_PASSWORD, clear=True)
        app.click("unlock-submit")
        app.wait_route("overview")

        # The restore scan over the stand-in's chain finds the mined rewards
        # (not yet spendable, as in the restored wallet's test).
        def cell_with_coins():
            for i in range(8):
                f = app.find(f"balance-cell-{i}")
                if f.get("found") and f.get("visible") and re.search(r"[1-9]", f.get("text", "")):
                    return f
            return None
        cell = app.wait("coins in the balance breakdown", cell_with_coins, deadline=180)
        self.assertIn(str(base.BLOCKS * 60), cell["text"].replace(",", ""))

        # The old history's payments are in the activity, from the old
        # payer, beside the other rewards the scan found (each reward once).
        app.go("activity")
        app.wait_shown("activity-rows")

        def titles():
            out = {}
            for i in range(0, base.BLOCKS + 40):
                f = app.find(f"tx-title-{i}")
                if f.get("found") and f.get("visible"):
                    out[i] = f.get("text", "")
            return out

        def listed(t):
            return len(t) == base.BLOCKS and sum(OLD_PAYER in v for v in t.values()) == HISTORY
        try:
            app.wait(f"{base.BLOCKS} payments, {HISTORY} of them from the old history",
                     lambda: listed(titles()), deadline=120)
        except AssertionError as e:
            raise AssertionError(f"the activity shows {titles()}") from e
        self.assertFalse(app.find("pager-page-2").get("found"), "more payments than rewards")

        # The older GUI's contacts are in the one address book; the one without
        # an address and the other account's are not.
        app.go("contacts")
        app.wait_shown("contacts-list-page")
        for name in ("^Http friend$", "^Onion friend$"):
            app.wait(f"the contact {name}", lambda n=name: app.find_named(n).get("found"))
        for name in ("^No address$", "^Not this account$"):
            self.assertFalse(app.find_named(name).get("found"), name)

        # The old folders were only read.
        self.assertEqual({d: tree_state(os.path.join(home, d)) for d in (".mura", ".config")}, before)
        log = app.log()
        for secret in (CLI_PASSWORD, NEW_PASSWORD, GUI_PASSWORD):
            self.assertNotIn(secret, log)
        self.assert_log_keeps_no_secret(app)


def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


if __name__ == "__main__":
    base.PROGRAM, base.MURA, base.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    PROGRAM, SETTINGS = base.PROGRAM, base.SETTINGS
    SYSTEM_PYTHON, FIXTURES = sys.argv[4], os.path.abspath(sys.argv[5])
    unittest.main(argv=[sys.argv[0], *sys.argv[6:]], verbosity=2)
