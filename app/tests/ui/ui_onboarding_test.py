#!/usr/bin/env python3
"""End-to-end tests of the onboarding pages of wallet_app over the real wallet
core, in the real window: a wallet made in a fresh home, its phrase read off the
revealed grid, and set up on the built-in node; a wallet
restored from a fixture phrase from a start date picked by keyboard, its restore scan, balance
as the node stand-in's chain holds it, and the same phrase
again leading to a new password; a password remembered on the private Secret
Service, forgotten after five wrong ones, and the keyring page when no
Secret Service answers. Usage (under run-under-xvfb and run-with-keyring):
ui_onboarding_test.py <wallet_app> <mura> <settings.default.toml>"""
import base64
import datetime
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_wallet_test as base  # noqa: E402  (the node stand-in, the phrase, the log check)
import ui_finalize_node_down_test as restartable  # noqa: E402  (the stand-in restarted on its port)

PROGRAM = MURA = SETTINGS = None
FIXTURE = base.PHRASE
PASSWORD = base.PASSWORD
NEW_PASSWORD = "staple-battery-Z-58"
WRONG = "not-the-password"
REWARD = Decimal(60)
# The fixture wallet's rewards come first; the other blocks (paid to
# another phrase) make the chain long enough for the restore scan to be seen.
FIXTURE_BLOCKS = 5
OTHER_BLOCKS = 400
OTHER = "legal winner thank year wave sausage worth useful legal winner thank yellow"
# The rewards mined to the made wallet's phrase once it is set up.
NEW_WALLET_BLOCKS = 3
# The rewards paid to a new wallet while it stays closed before its first
# unlock: more than the few blocks a scan reads again below where it starts.
PAID_WHILE_CLOSED = 150
# Where the wallet keeps its desktop settings: the private Secret Service.
DESK_SETTINGS_ITEM = ["xdg:schema", "org.qt.keychain", "user", "desk.settings", "server", "korvo-wallet",
                      "type", "plaintext"]
NODE = None


class Node(restartable.StoppableNode):
    """The node stand-in, mining to the phrase it is given: it restarts on
    its port with that phrase, its chain kept. It remembers which heights
    paid which phrase."""

    def __init__(self, chain=None):
        super().__init__(chain)
        self.phrase = base.PHRASE
        self.paid = {}

    def mine_to(self, phrase, count):
        if phrase != self.phrase:
            self.stop()
            with open(os.path.join(self.dir, "coinbase.phrase"), "w") as f:
                f.write(phrase + "\n")
            self.start_again()
            self.phrase = phrase
        tip = self.height()
        for start in range(0, count, 200):
            answer = self.owner("mine_blocks", [min(200, count - start)])
            assert "result" in answer, answer
        self.paid.setdefault(phrase, []).extend(range(tip + 1, self.height() + 1))

    def foreign(self, method, params):
        return call(self.url + "/v2/foreign", method, params)

    def height(self):
        return int(self.foreign("get_tip", [])["result"]["Ok"]["height"])

    def coinbases_of(self, phrase):
        """The commitments of the unspent reward outputs of the blocks that paid the phrase."""
        heights = set(self.paid.get(phrase, []))
        listed = self.foreign("get_unspent_outputs", [1, None, 10000, False])["result"]["Ok"]["outputs"]
        return {o["commit"] for o in listed if o["block_height"] in heights and o["output_type"] == "Coinbase"}


def call(url, method, params, secret=None):
    headers = {"Content-Type": "application/json"}
    if secret:
        headers["Authorization"] = "Basic " + base64.b64encode(f"mura:{secret}".encode()).decode()
    req = urllib.request.Request(url, data=json.dumps(
        {"jsonrpc": "2.0", "id": 1, "method": method, "params": params}).encode(), headers=headers)
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.load(r)


def first_node(home):
    """The first node of the settings file's list: the one every open reads."""
    with open(os.path.join(home, ".mura_cash_desktop", "settings.toml"), encoding="utf-8") as f:
        saved = f.read()
    listed = re.search(r"\[node\][^\[]*?servers\s*=\s*\[([^\]]*)\]", saved, re.S)
    assert listed, saved
    return re.findall(r'"([^"]+)"', listed.group(1))[0]


def built_in_owner(folder, url, method, params):
    """A call of the built-in node's owner API, with the secret its
    configuration names; an empty answer while it does not answer."""
    with open(os.path.join(folder, "mura-server.toml"), encoding="utf-8") as f:
        path = re.search(r'^api_secret_path\s*=\s*"([^"]+)"', f.read(), re.M).group(1)
    try:
        with open(os.path.join(folder, path), encoding="utf-8") as f:
            secret = f.readline().strip()
        req = urllib.request.Request(url + "/v2/owner", data=json.dumps(
            {"jsonrpc": "2.0", "id": 1, "method": method, "params": params}).encode(),
            headers={"Content-Type": "application/json",
                     "Authorization": "Basic " + base64.b64encode(f"mura:{secret}".encode()).decode()})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.load(r)
    except OSError:
        return {}


def free_ports(count):
    """Loopback ports free at the moment, each with the next one free too,
    drawn below the range the system gives out for outgoing connections (a
    port that range handed out can be taken by another test's connection
    before the built-in node listens on it)."""
    found = []
    while len(found) < count:
        port = uidriver.free_port()
        if any(abs(port - p) <= 4 for p in found):
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port + 1))
            except OSError:
                continue
        found.append(port)
    return found


def mine_the_fixture_chain(node):
    node.mine_to(FIXTURE, FIXTURE_BLOCKS)
    node.mine_to(OTHER, OTHER_BLOCKS)


def setUpModule():
    global NODE
    base.MURA = restartable.fp.base.MURA = MURA
    # Mined once per build folder and copied (the chain cache of the payment tests).
    NODE = base.NODE = restartable.fp.mined_node(FIXTURE_BLOCKS + OTHER_BLOCKS, Node, mining=mine_the_fixture_chain,
                                                 name="onboarding")
    NODE.paid = {FIXTURE: list(range(1, FIXTURE_BLOCKS + 1)),
                 OTHER: list(range(FIXTURE_BLOCKS + 1, FIXTURE_BLOCKS + OTHER_BLOCKS + 1))}


def tearDownModule():
    if NODE:
        NODE.close()


def mura(text):
    return Decimal(re.sub(r"[^\d.]", "", text) or "0")


def short_commitment(text):
    """A commitment as the outputs list shortens it."""
    return text[:6] + "\u2026" + text[-6:] if len(text) >= 14 else text


class Onboarding(unittest.TestCase):
    # The whole run's log keeps none of its secrets (the made wallet's
    # phrase among them, as a run of phrase words).
    assert_log_keeps_no_secret = base.RealWallet.assert_log_keeps_no_secret

    def start_in(self, home, env=None):
        app = uidriver.App(PROGRAM, home=home, env=env)
        self.addCleanup(app.close)
        return app

    def make_home(self, local_ports=None):
        """A fresh home whose settings name the stand-in as the node (the
        first node of the settings, where the built-in node answers) and,
        when given, the built-in node's two ports (free ones, so its own
        program starts beside other tests)."""
        home = tempfile.mkdtemp(prefix="korvo-ui-home.")
        self.addCleanup(lambda: shutil.rmtree(home, ignore_errors=True))
        folder = os.path.join(home, ".mura_cash_desktop")
        os.makedirs(folder, mode=0o700)
        with open(SETTINGS, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('"http://127.0.0.1:7413"', text)
        text = text.replace('"http://127.0.0.1:7413"', json.dumps(NODE.url))
        if local_ports:
            self.assertIn("\n[local_node]\n", text)
            text = text.replace("\n[local_node]\n", "\n[local_node]\napi_port = %d\np2p_port = %d\n" % local_ports)
        with open(os.path.join(folder, "settings.toml"), "w", encoding="utf-8") as f:
            f.write(text)
        return home

    def type_into(self, app, name, text, clear=False):
        app.type(name, text, clear=clear)

    def balance_cells(self, app):
        """The texts of the balance breakdown's cells shown now."""
        out = []
        for i in range(8):
            f = app.find(f"balance-cell-{i}")
            if f.get("found") and f.get("visible"):
                out.append(f.get("text", ""))
        return out

    def wait_coins(self, app, amount, deadline=240):
        """Waits until a cell of the balance breakdown shows the amount (the
        mined rewards are not spendable yet, so the whole balance stays 0)."""
        want = f"{amount:,}"

        def shown():
            return any(want in t or str(amount) in t.replace(",", "") for t in self.balance_cells(app)) or None
        try:
            app.wait(f"{amount} in the balance breakdown", shown, deadline=deadline)
        except AssertionError as e:
            raise AssertionError(f"the breakdown shows {self.balance_cells(app)}: {e}") from None

    def breakdown(self, app):
        """The balance breakdown as a screen reader reads it: each cell's
        label with its amount."""
        cells = {}
        for name in app.names("balance"):
            m = re.fullmatch(r"(.+): ([\d.,\u00a0\u202f ]+)", name)
            if m:
                cells[m.group(1)] = mura(m.group(2))
        return cells

    def wait_breakdown_cell(self, app, label, amount, deadline=240):
        try:
            app.wait(f"{amount} as {label} in the balance breakdown",
                     lambda: self.breakdown(app).get(label) == amount or None, deadline=deadline)
        except AssertionError as e:
            raise AssertionError(f"the breakdown reads {self.breakdown(app)}: {e}") from None

    def show_outputs_screen(self):
        """Switches the outputs screen on in the desktop settings (the
        settings screen that does it is not part of the window yet) for the
        apps started next; the settings are put back after the test."""
        got = subprocess.run(["secret-tool", "lookup", *DESK_SETTINGS_ITEM], capture_output=True, text=True)
        before = got.stdout if got.returncode == 0 and got.stdout.strip() else None
        settings = json.loads(before) if before else {}
        features = settings.setdefault("advanced", {}).setdefault("features", [])
        if "outputs" not in features:
            features.append("outputs")

        def store(text):
            subprocess.run(["secret-tool", "store", "--label", "korvo-wallet desk.settings", *DESK_SETTINGS_ITEM],
                           input=text, text=True, check=True)
        store(json.dumps(settings))
        self.addCleanup(lambda: store(before) if before else subprocess.run(
            ["secret-tool", "clear", *DESK_SETTINGS_ITEM], check=False))

    def output_rows(self, app):
        """The rows of the outputs list shown now, as a screen reader reads
        them: value, status, note and short commitment."""
        return [n for n in app.names("outputs-list") if re.search(r"\u2026\w{6}$", n)]

    def unlock(self, app, password, remember=None):
        app.wait_route("unlock")
        if remember is not None and app.wait_shown("unlock-remember").get("checked") != remember:
            app.click("unlock-remember")
            app.wait("the remember box set", lambda: app.find("unlock-remember").get("checked") == remember)
        self.type_into(app, "unlock-password", password, clear=True)
        app.click("unlock-submit")
        app.wait_route("overview")
        app.wait_shown("overview-screen")

    def type_phrase(self, app, phrase):
        app.click("phrase-word-1")
        uidriver.xdotool("type", "--delay", "15", phrase + " ")

    def assert_above_the_footer(self, app, name):
        """The element stands still wholly inside the page, above its footer
        (the line 20 above the footer's buttons)."""
        app.centre(name)
        app.centre("create-continue")
        f, foot = app.find(name), app.find("create-continue")
        self.assertLessEqual(f["y"] + f["h"], foot["y"] - 20, f"{name} runs under the footer: {f!r}, {foot!r}")

    def make_wallet(self, app):
        """Creates a wallet with the default name on the create pages and
        gives back the phrase read off the revealed phrase grid."""
        app.wait_route("welcome")
        app.click("welcome-create")
        app.wait_route("create")
        self.type_into(app, "create-password", PASSWORD)
        self.type_into(app, "create-repeat", PASSWORD)
        app.click("create-submit")
        app.click("create-reveal")
        shown = app.wait("the revealed words", lambda: app.names("create-phrase-grid") or None)
        words = [re.fullmatch(r"(\d+) (\S+)", w) for w in shown]
        self.assertTrue(all(words), shown)
        self.assertEqual([int(m.group(1)) for m in words], list(range(1, len(words) + 1)))
        phrase = [m.group(2) for m in words]
        self.assertIn(len(phrase), (12, 24))
        self.assertTrue(set(phrase) <= base.PHRASE_WORDS, phrase)
        # At the window's first size the box under the words, and the QR once
        # shown, stand wholly above the footer: none of them half under it.
        self.assert_above_the_footer(app, "create-written")
        app.click("create-qr")
        self.assert_above_the_footer(app, "create-qr-code")
        self.assert_above_the_footer(app, "create-written")
        app.click("create-written")
        app.click("create-continue")
        return " ".join(phrase)

    # -- a new wallet on the built-in node

    def set_up_on_the_built_in_node(self, app):
        """First setup: a local node, the bundled one; no relay."""
        self.leave_the_local_step_on_the_built_in_node(app)
        self.save_setup_without_relay(app)

    def leave_the_local_step_on_the_built_in_node(self, app):
        """First setup: a local node, the bundled one, and Continue on the local step."""
        app.wait_route("setup")
        app.click("setup-local")
        app.click("setup-continue")
        app.click("setup-local-bundled")
        app.wait("Continue on the local node step", lambda: app.find("setup-continue").get("enabled"))
        app.click("setup-continue")

    def save_setup_without_relay(self, app):
        """First setup, from the relay step: no relay, then Save."""
        app.wait_shown("setup-murabox-on")
        if app.find("setup-murabox-on").get("checked"):
            app.click("setup-murabox-on")
        app.click("setup-continue")
        app.click("setup-save")

    def wait_node_waiting_for_peers(self, app):
        """The built-in node (the stand-in, which has no peers) is told as
        waiting for peers on the rail and in the now slot, never as syncing."""
        app.wait("the rail's node row waiting for peers",
                 lambda: app.find("rail-node").get("text") == "Waiting for peers" or None, deadline=120)
        app.wait("the now slot's node line", lambda: any(
            "Local node waiting for peers" in n for n in app.names("nowSlot")) or None)
        self.assertFalse([n for n in app.names("nowSlot") if "syncing" in n.lower()], app.names("nowSlot"))

    def test_a_new_wallet_closed_before_its_first_unlock_finds_every_reward_paid_meanwhile(self):
        # Made on the stand-in and closed on the unlock page; the chain pays
        # it while it is closed. Its first scan starts at the chain's tip when
        # it was made, so the first unlock shows every reward.
        home = self.make_home()
        app = self.start_in(home)
        phrase = self.make_wallet(app)
        app.wait_route("setup")
        app.click("setup-skip")
        app.wait_route("unlock")
        app.close()
        NODE.mine_to(phrase, PAID_WHILE_CLOSED)
        app = self.start_in(home)
        self.unlock(app, PASSWORD)
        want = REWARD * PAID_WHILE_CLOSED
        try:
            app.wait(f"{want} in all", lambda: self.balance_cells(app) and mura(self.balance_cells(app)[-1]) == want
                     or None, deadline=240)
        except AssertionError as e:
            raise AssertionError(f"the breakdown shows {self.balance_cells(app)}: {e}") from None

    def test_a_new_wallet_is_set_up_on_the_built_in_node(self):
        api = free_ports(1)[0]
        home = self.make_home(local_ports=(api, api + 1))
        app = self.start_in(home)
        phrase = self.make_wallet(app)
        self.set_up_on_the_built_in_node(app)

        # The unlock page offers the new wallet with its notice.
        app.wait("the unlock page", lambda: app.route() == "unlock" or None, deadline=180)
        with open(os.path.join(home, ".mura_cash_desktop", "wallets.json"), encoding="utf-8") as f:
            listed = json.load(f)["wallets"]
        self.assertEqual(len(listed), 1, listed)
        self.assertEqual(app.wait_shown("unlock-wallet-name").get("text"), listed[0]["label"])
        self.assertEqual(app.wait_shown("unlock-notice").get("accessibleName"), "New wallet added.")
        # The built-in node is the wallet's node: the settings' first node, which every open reads
        # (the settings named the stand-in first).
        built_in = f"http://127.0.0.1:{api}"
        self.assertEqual(first_node(home), built_in)
        self.unlock(app, PASSWORD)

        # The overview of the new wallet, and the built-in node the setup
        # chose started from the data folder on the settings' ports.
        self.assertEqual(self.balance_cells(app)[-1:], ["0.0000"])
        node_folder = os.path.join(home, ".mura_cash_desktop", "node", "main")
        app.wait("the built-in node's folder", lambda: os.path.exists(os.path.join(node_folder, "node.pid")) or None)
        config = os.path.join(node_folder, "mura-server.toml")
        with open(config, encoding="utf-8") as f:
            self.assertIn(f'api_http_addr = "127.0.0.1:{api}"', f.read())
        # It has no peers: told as waiting for them, never as syncing for ever.
        self.wait_node_waiting_for_peers(app)

        # The built-in node's blocks pay the phrase read off the grid (its
        # configuration edited by hand while the application is closed, and
        # kept as it is): the wallet finds the rewards on its chain, immature
        # until they mature.
        app.close()
        coinbase = os.path.join(node_folder, "coinbase.phrase")
        with open(coinbase, "w", encoding="utf-8") as f:
            f.write(phrase + "\n")
        with open(config, "a", encoding="utf-8") as f:
            f.write(f"\n[server.test_chain]\ncoinbase_phrase_file = {json.dumps(coinbase)}\nmine_interval_secs = 0\n")
        app = self.start_in(home)
        self.unlock(app, PASSWORD)
        app.wait("the built-in node answering", lambda: built_in_owner(node_folder, built_in, "get_status", []).get(
            "result") or None, deadline=120)
        answer = built_in_owner(node_folder, built_in, "mine_blocks", [NEW_WALLET_BLOCKS])
        self.assertIn("result", answer)
        self.wait_breakdown_cell(app, "Immature", REWARD * NEW_WALLET_BLOCKS)
        self.assertEqual(mura(self.balance_cells(app)[-1]), REWARD * NEW_WALLET_BLOCKS)
        self.assertEqual(mura(app.find("balance-whole").get("text", "")), 0)
        self.assertEqual(first_node(home), built_in)
        self.assert_log_keeps_no_secret(app)

        # A second start hands over to the running application: it raises
        # the window and ends, and the first keeps its wallet and its node.
        with open(os.path.join(node_folder, "node.pid"), encoding="utf-8") as f:
            node_pid = int(f.read().split()[0])
        self.assertTrue(os.path.exists(f"/proc/{node_pid}"))
        env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="xcb")
        env.pop("KORVO_UI_PROBE", None)
        second = subprocess.run([base.PROGRAM], env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIn("already running", second.stderr)
        app.wait("the first window raised", lambda: "raised for a second start" in app.log() or None)
        self.assertEqual(app.route(), "overview")
        self.assertTrue(os.path.exists(f"/proc/{node_pid}"))
        self.assertEqual(mura(self.balance_cells(app)[-1]), REWARD * NEW_WALLET_BLOCKS)

        # SIGTERM (a session's logout, `kill`) closes down as quitting does:
        # the built-in node is stopped with the application.
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.proc.wait(timeout=120), 0)
        self.assertIn("closed after", app.log())
        app.wait("the built-in node stopped", lambda: not os.path.exists(f"/proc/{node_pid}") or None, deadline=120)

    # -- a restored wallet

    def start_from_date(self, app):
        """Opens the start point (by date, the default on mainnet) and picks
        a day in the calendar by keyboard alone: it opens on today, Left and
        Right move a day, Enter picks. The stand-in's blocks are all mined
        today, so the scan must start at or before them. Gives back the day."""
        app.click("restore-from-link")
        app.assert_named("restore-from-by")
        app.click("start-date-pick")
        app.wait_shown("calendar-days")
        today = datetime.date.today()

        def day(d):
            return app.find(f"calendar-day-{d.isoformat()}")

        def chosen(d, deadline=uidriver.DEADLINE):
            return app.wait(f"{d} chosen", lambda: day(d).get("checked") or None, deadline=deadline)

        def move(key, start, to):
            """Presses the key again while the day it started from is still
            chosen: the days take the keyboard once the calendar has finished
            opening, and a key pressed before that changes nothing."""
            for _ in range(20):
                app.key(key)
                time.sleep(0.5)
                if not day(start).get("checked"):
                    return chosen(to)
            raise AssertionError(f"{key} did not move from {start}")
        chosen(today)
        # Each day is named with its full date for a screen reader.
        name = day(today).get("accessibleName", "")
        for part in (str(today.year), today.strftime("%B"), str(today.day)):
            self.assertIn(part, name)
        move("Left", today, today - datetime.timedelta(days=1))
        move("Right", today - datetime.timedelta(days=1), today)
        app.key("Return")
        app.wait("the calendar closed", lambda: not app.find("calendar-days").get("visible"))
        app.wait("the day on the button", lambda: app.find("start-date-pick").get("text", "").startswith("From "))
        return today

    def test_a_restored_wallet_shows_the_chain_and_the_same_phrase_sets_a_new_password(self):
        home = self.make_home()
        app = self.start_in(home)
        app.wait_route("welcome")
        app.click("welcome-restore")
        app.wait_route("restore")
        self.type_phrase(app, FIXTURE)
        app.click("restore-continue")
        self.type_into(app, "restore-password", PASSWORD)
        self.type_into(app, "restore-repeat", PASSWORD)
        self.start_from_date(app)
        app.click("restore-submit")
        app.wait_route("setup")
        app.click("setup-skip")

        # The restore scan runs from the day on the stand-in's chain (its first
        # block: the estimate of the day lies far past its tip) while the overview is up.
        app.wait_route("unlock")
        self.type_into(app, "unlock-password", PASSWORD)
        app.click("unlock-submit")
        panel = app.wait("the restore progress panel", lambda: (lambda f: f if f.get("visible") else None)(
            app.find("restore-scan-running")), deadline=120)
        self.assertEqual(app.route(), "overview")
        self.assertRegex(panel.get("text", ""), r"from the first block|after block 1 ")
        expected = NODE.coinbases_of(FIXTURE)
        self.assertEqual(len(expected), FIXTURE_BLOCKS)
        self.wait_coins(app, REWARD * FIXTURE_BLOCKS, deadline=300)
        app.wait("the scan's end", lambda: not app.find("restore-scan-running").get("visible"), deadline=120)

        # The same phrase again: the wallet is already here; a new password for it.
        app.close()
        self.show_outputs_screen()
        app = self.start_in(home)
        app.wait_route("unlock")
        app.click("unlock-add")
        app.wait_route("welcome")
        app.click("welcome-restore")
        app.wait_route("restore")
        self.type_phrase(app, FIXTURE)
        app.click("restore-continue")
        # The dialog is a popup: its buttons are what the probe finds.
        app.wait_shown("same-wallet-new-password")
        app.click("same-wallet-new-password")
        app.wait_route("resetPassword")
        self.type_into(app, "reset-password", NEW_PASSWORD)
        self.type_into(app, "reset-repeat", NEW_PASSWORD)
        app.click("reset-password-save")
        self.unlock(app, NEW_PASSWORD)
        with open(os.path.join(home, ".mura_cash_desktop", "wallets.json"), encoding="utf-8") as f:
            self.assertEqual(len(json.load(f)["wallets"]), 1)

        # The outputs list holds exactly the chain's rewards of the phrase,
        # each a reward of its own, immature or spendable by its age.
        app.go("outputs")
        app.wait_shown("outputs-list")
        want = sorted(short_commitment(c) for c in expected)
        rows = app.wait("the restored outputs", lambda: (lambda r: r if len(r) == len(want) else None)(
            self.output_rows(app)), deadline=120)
        self.assertEqual(sorted(r.rsplit(" ", 1)[-1] for r in rows), want, rows)
        for c in expected:
            self.assertTrue(app.find("out-" + c).get("found"), c)
        for r in rows:
            self.assertEqual(mura(r.split(", ")[0]), REWARD, r)
            self.assertRegex(r, r"^[^,]+, (Immature|Confirming|Spendable), ", r)
        self.assert_log_keeps_no_secret(app)
        self.assertNotIn(NEW_PASSWORD, app.log())

    # -- the remembered password

    def no_secret_service(self):
        """A private session bus on which no Secret Service answers (nothing
        is started on demand)."""
        folder = tempfile.mkdtemp(prefix="korvo-ui-bus.")
        self.addCleanup(lambda: shutil.rmtree(folder, ignore_errors=True))
        config = os.path.join(folder, "bus.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    f'<busconfig><type>session</type><listen>unix:dir={folder}</listen>'
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')
        bus = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: uidriver.end_process(bus))
        address = bus.stdout.readline().strip()
        self.assertTrue(address, "the private bus did not start")
        return {"DBUS_SESSION_BUS_ADDRESS": address}

    def test_after_a_wrong_password_the_right_one_typed_once_opens(self):
        # After "Wrong password" the field keeps what was typed, selected, and
        # keeps the focus: the next password is typed straight over it, every
        # key of it kept.
        home = self.make_home()
        app = self.start_in(home)
        self.make_wallet(app)
        app.wait_route("setup")
        app.click("setup-skip")
        app.wait_route("unlock")
        self.type_into(app, "unlock-password", WRONG, clear=True)
        uidriver.xdotool("key", "Return")
        wrong = "^Wrong password. Check Caps Lock and the keyboard layout.$"
        app.wait("the wrong password's answer", lambda: app.find_named(wrong) if app.find_named(wrong).get("visible") else None,
                 deadline=300)
        uidriver.xdotool("type", "--delay", "15", PASSWORD)
        uidriver.xdotool("key", "Return")
        app.wait("the wallet opened", lambda: app.route() == "overview" or None, deadline=300)

        # Ending the program disposes of the wallet facade: the open wallet is
        # locked within its limit and the facade says so before the close ends.
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.proc.wait(timeout=120), 0)
        log = app.log()
        self.assertRegex(log, r"closing: wallet locked after \d+ ms")
        self.assertRegex(log, r"closing: done after \d+ ms")
        self.assertLess(log.index("closing: done after"), log.index("closed after"))

    def test_a_remembered_password_opens_once_and_five_wrong_ones_forget_it(self):
        home = self.make_home()
        app = self.start_in(home)
        self.make_wallet(app)
        app.wait_route("setup")
        app.click("setup-skip")
        self.unlock(app, PASSWORD, remember=True)
        app.close()

        # The next start opens the wallet at once, without typing.
        app = self.start_in(home)
        app.wait("the wallet opened", lambda: app.route() == "overview" or None, deadline=120)
        # Locked in the same run, the page does not open it again by itself.
        app.click("bar-brand")
        app.click("bar-menu-lock")
        app.wait_route("unlock")
        time.sleep(2)
        self.assertEqual(app.route(), "unlock")
        self.assertTrue(app.find("unlock-remember").get("checked"))

        # Five wrong passwords in a row forget it: the box unticks after the fifth.
        wrong = "^Wrong password. Check Caps Lock and the keyboard layout.$"
        held = r"^After wrong passwords the wallet waits before it checks this one: (\d+) seconds?\.$"
        # The harness shortens the core's hold base (30 s as shipped) for
        # the core and the page alike; the holds still double from it.
        hold_base = int(os.environ.get("KORVO_UNLOCK_HOLD_SECONDS", "30"))
        for attempt in range(1, 6):
            # The page makes every attempt at once; from the fourth on the core
            # holds it back before it checks it, and the page counts that down.
            self.type_into(app, "unlock-password", WRONG, clear=True)
            app.click("unlock-submit")
            if attempt >= 4:
                hold = hold_base * 2 ** (attempt - 4)
                line = app.wait(f"the hold of attempt {attempt}", lambda: app.find_named(held)
                                if app.find_named(held).get("visible") else None)
                shown = time.monotonic()
                first = int(re.match(held, line["accessibleName"]).group(1))
                self.assertLessEqual(first, hold)
                def lower(f, first=first):
                    return f.get("visible") and int(re.match(held, f["accessibleName"]).group(1)) < first
                app.wait(f"the hold of attempt {attempt} counting down", lambda: lower(app.find_named(held)))
            try:
                app.wait(f"the answer to attempt {attempt}", lambda: app.route() == "unlock" and (
                    app.find_named(wrong) if app.find_named(wrong).get("visible") else None), deadline=300)
            except AssertionError:
                raise AssertionError(f"attempt {attempt}: the page reads {app.names('unlock-screen')}") from None
            if attempt >= 4:
                # The core answered no sooner than the count it showed ran out
                # (the count started at most a second after the hold did).
                self.assertGreaterEqual(time.monotonic() - shown, first - 1,
                                        f"attempt {attempt} answered before its hold of {first} s ended")
            if attempt < 5:
                self.assertTrue(app.find("unlock-remember").get("checked"), f"unticked after {attempt}")
        app.wait("the box unticked", lambda: app.find("unlock-remember").get("checked") is False or None)
        app.close()
        app = self.start_in(home)
        app.wait_route("unlock")
        time.sleep(3)
        self.assertEqual(app.route(), "unlock")
        self.assertFalse(app.find("unlock-remember").get("checked"))
        # The next run knows the count: the core's hold of the sixth attempt
        # (four times the base, two minutes as shipped) is counted down, not
        # a bare spinner.
        self.type_into(app, "unlock-password", WRONG, clear=True)
        app.click("unlock-submit")
        line = app.wait("the hold after the restart", lambda: app.find_named(held)
                        if app.find_named(held).get("visible") else None)
        self.assertGreater(int(re.match(held, line["accessibleName"]).group(1)), 2 * hold_base)

        # Without a Secret Service the start stops at the keyring page, which offers only Retry.
        app.close()
        app = self.start_in(home, env=self.no_secret_service())
        app.wait_route("keyring")
        self.assertEqual(app.wait_shown("keyringTitle").get("text"), "No keyring found")
        app.assert_named("keyringRetry")
        self.assertFalse(app.find("keyringUnlockNow").get("visible"))


class OnboardingSteps:
    """The onboarding's steps, for the node window tests that start from a
    wallet set up as a user would; borrowed without the onboarding's tests."""
    start_in = Onboarding.start_in
    make_home = Onboarding.make_home
    type_into = Onboarding.type_into
    unlock = Onboarding.unlock
    make_wallet = Onboarding.make_wallet
    assert_above_the_footer = Onboarding.assert_above_the_footer
    set_up_on_the_built_in_node = Onboarding.set_up_on_the_built_in_node
    leave_the_local_step_on_the_built_in_node = Onboarding.leave_the_local_step_on_the_built_in_node
    save_setup_without_relay = Onboarding.save_setup_without_relay


if __name__ == "__main__":
    PROGRAM, MURA, SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    base.PROGRAM, base.SETTINGS = PROGRAM, SETTINGS
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
