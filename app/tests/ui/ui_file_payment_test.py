#!/usr/bin/env python3
"""End-to-end test of a payment by file in the real wallet_app window over the
real wallet core: wallet A (restored from the phrase the node stand-in mines
to) saves a transaction file on the send page, wallet B signs it on the
import page reached from Receive and saves the response, A finalizes the
response and posts it, the stand-in mines, and both wallets show the payment
with exact balances. A wrong password on the review sends nothing. Each
wallet runs in a window of its own, one after the other (their data folders
stay), and hands the files over through folders as a user would: each
home's Downloads folder (its desktop user folders file) is a hand-over
folder, where the wallet saves its files and its file chooser opens.
Usage (under run-under-xvfb and run-with-keyring):
ui_file_payment_test.py <wallet_app> <mura> <settings.default.toml>"""
import fcntl
import hashlib
import json
import os
import re
import shutil
import sys
import tempfile
import time
import unittest
import urllib.request
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_wallet_test as base  # noqa: E402  (the node stand-in and the phrase)
import ui_templates  # noqa: E402

PROGRAM = SETTINGS = None
PASSWORD_A = "correct-horse-A-91"
PASSWORD_B = "battery-staple-B-27"
# Enough blocks for some mined rewards to have matured (a reward matures
# after 1,440 blocks); every block pays the stand-in's reward to wallet A.
BLOCKS = 1445
REWARD = Decimal(60)
AMOUNT = Decimal("2.5")
# Blocks mined after the payment is posted: more than the confirmations a
# wallet asks for by default (6).
CONFIRMING = 10
NODE = None


def mine(node, blocks):
    # In steps: one request for them all can outlast the client's time-out
    # on a busy machine.
    for start in range(0, blocks, 200):
        answer = node.owner("mine_blocks", [min(200, blocks - start)])
        assert "result" in answer, answer


# A kept chain older than this is mined again (its blocks' times would lag
# far behind the blocks a test mines on top of it).
KEPT_CHAIN_HOURS = 6


def mined_node(blocks, node_class=None, again=False, mining=None, name=None):
    """A node stand-in (of `node_class`) on a chain of `blocks` blocks paying
    the phrase. With KORVO_UI_CHAIN_CACHE set, the chain is mined once into
    that folder (keyed by the stand-in program, the phrase, `name` and the
    count, under a lock, so tests running beside each other mine it once) and
    each test starts on a copy of it (the node's `kept` names the kept
    chain); without it, the chain is mined here (`kept` is None).
    `mining`, when given, mines the chain on a fresh node of `node_class` in
    place of `blocks` blocks paying the phrase (`name` tells its chain apart)."""
    node_class = node_class or base.Node

    def mined_on(node):
        if mining:
            mining(node)
        else:
            mine(node, blocks)
    cache = os.environ.get("KORVO_UI_CHAIN_CACHE")
    if not cache:
        node = node_class()
        mined_on(node)
        node.kept = None
        return node
    os.makedirs(cache, exist_ok=True)
    digest = hashlib.sha256(base.PHRASE.encode())
    with open(base.MURA, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    kept = os.path.join(cache, f"{name + '-' if name else ''}{blocks}-{digest.hexdigest()[:16]}")
    with open(kept + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.isdir(kept) and time.time() - os.path.getmtime(kept) > KEPT_CHAIN_HOURS * 3600:
            shutil.rmtree(kept)
        if not os.path.isdir(kept):
            node = node_class() if mining else base.Node()
            try:
                mined_on(node)
                uidriver.end_process(node.proc)
                assert node.proc.returncode == 0, "mura did not end cleanly: " + node.output()
                shutil.rmtree(kept + ".part", ignore_errors=True)
                shutil.copytree(os.path.join(node.dir, "chain_data"), kept + ".part")
                os.rename(kept + ".part", kept)
            finally:
                node.close()
    node = node_class(chain=kept)
    height = chain_height(node)
    if height != blocks:
        # A damaged kept chain: mined again, once.
        node.close()
        shutil.rmtree(kept, ignore_errors=True)
        if again:
            raise AssertionError(f"the kept chain {kept} has {height} blocks, not {blocks}")
        return mined_node(blocks, node_class, again=True, mining=mining, name=name)
    node.kept = kept
    return node


def foreign(node, method, params=()):
    """The stand-in's answer to a call of its public API."""
    req = urllib.request.Request(node.url + "/v2/foreign", data=json.dumps(
        {"jsonrpc": "2.0", "id": 1, "method": method, "params": list(params)}).encode(),
        headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.load(r)["result"]["Ok"]


def chain_height(node):
    return int(foreign(node, "get_tip")["height"])


def setUpModule():
    global NODE
    NODE = mined_node(BLOCKS)


def tearDownModule():
    if NODE:
        NODE.close()


def mura(text):
    """A shown amount ("1,234.5600 MURA") as a number."""
    return Decimal(re.sub(r"[^0-9.]", "", text.replace("MURA", "")))


class WindowPayment(unittest.TestCase):
    """Two wallets in the real window, one after the other: their homes,
    starting and unlocking them, reading totals. The payments by other
    methods build on it."""

    def make_home(self, downloads):
        home = tempfile.mkdtemp(prefix="korvo-ui-home.")
        self.addCleanup(lambda: shutil.rmtree(home, ignore_errors=True))
        self.write_home(home, downloads, NODE.url)
        return home

    def write_home(self, home, downloads, node_url):
        """The home's desktop user folders (Downloads at `downloads`) and
        its settings file, which names the node at `node_url`."""
        config = os.path.join(home, ".config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
        folder = os.path.join(home, ".mura_cash_desktop")
        os.makedirs(folder, mode=0o700)
        with open(SETTINGS, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('"http://127.0.0.1:7413"', text)
        with open(os.path.join(folder, "settings.toml"), "w", encoding="utf-8") as f:
            f.write(text.replace('"http://127.0.0.1:7413"', json.dumps(node_url)))

    def start(self, home):
        app = uidriver.App(PROGRAM, home=home, env={"XDG_CONFIG_HOME": os.path.join(home, ".config")})
        self.addCleanup(app.close)
        return app

    def type_into(self, app, name, text, clear=False):
        app.type(name, text, clear=clear)

    def click_at(self, app, name, fx, fy=0.5):
        """A click at a fraction of the element's width and height (a segment of a segmented control)."""
        app.activate()
        app.centre(name)
        app.assert_named(name)
        f = app.wait_shown(name)
        x, y = int(f["x"] + f["w"] * fx), int(f["y"] + f["h"] * fy)
        uidriver.xdotool("mousemove", "--sync", str(x), str(y))
        uidriver.xdotool("click", "1")

    def assert_refused(self, app, prefix, title, text):
        """The page's error notice reads `title` and `text` (and the text does
        not say the title again); assistive technology hears them as one."""
        def told():
            f = app.find(prefix + "-error")
            return f if f.get("found") and f.get("visible") and f.get("text") == text else None
        app.wait(f"the {prefix} page's refusal {text!r}", told)
        self.assertNotIn(title.lower(), text.lower())
        named = app.find_named("^" + re.escape(title + ". " + text) + "$")
        self.assertTrue(named.get("found") and named.get("visible"), named)

    def text_of(self, app, name):
        return app.wait_shown(name).get("text", "")

    def unlock(self, app, password, first=False):
        if first:
            app.wait_route("setup")
            app.click("setup-skip")
        app.wait_route("unlock")
        self.type_into(app, "unlock-password", password)
        app.click("unlock-submit")
        app.wait_route("overview")
        app.wait_shown("overview-screen")

    def total(self, app):
        """The overview's Total cell: the last cell of the balance breakdown."""
        last = None
        for i in range(8):
            f = app.find(f"balance-cell-{i}")
            if f.get("found") and f.get("visible") and re.search(r"\d", f.get("text", "")):
                last = f
        return mura(last["text"]) if last else None

    def wait_total(self, app, value, deadline=240):
        app.go("overview")
        shown = []

        def check():
            shown[:] = [self.total(app)]
            return shown[0] == value or None
        try:
            return app.wait(f"a total of {value}", check, deadline=deadline)
        except AssertionError as e:
            raise AssertionError(f"the total shown is {shown[0] if shown else None}: {e}") from None

    def choose_file(self, app, button, path, typed=False):
        """The page's file chooser, which opens in the folder of the slate
        file last chosen or written, else in Downloads: the folder's files
        are listed by name, the wanted one opened with a double click, or
        (`typed`) its name typed into the chooser's path field."""
        folder, name = os.path.split(path)
        listed = sorted((n for n in os.listdir(folder) if not n.startswith(".")), key=str.lower)
        self.assertIn(name, listed)
        app.click(button)
        app.wait_shown("file-chooser-list")
        # The chooser shows that folder: as many rows as it has files.
        app.wait(f"the {len(listed)} files of {folder}", lambda: app.find(f"file-chooser-row{len(listed) - 1}").get(
            "visible") and not app.find(f"file-chooser-row{len(listed)}").get("found"))
        if typed:
            app.click("file-chooser-path")
            app.key("ctrl+a")
            uidriver.xdotool("type", "--delay", "15", name)
            app.key("Return")
        else:
            app.click(f"file-chooser-row{listed.index(name)}", double=True)

    @staticmethod
    def click_until_taken(app, name, taken, limits, lost=lambda: True):
        """Clicks `name` once it can be clicked and waits until `taken` holds;
        a click that a loaded machine lost (`lost` still true) is made again,
        the last wait with the longest limit."""
        def clickable():
            f = app.find(name)
            return f if f.get("visible") and f.get("enabled") else None

        for i, limit in enumerate(limits):
            app.wait(f"{name} clickable", clickable)
            app.click(name)
            try:
                app.wait(f"{name} taken", taken, deadline=limit)
                return
            except AssertionError:
                if i == len(limits) - 1 or not lost():
                    raise

    def open_review(self, app):
        """Review opens the review dialog; a lost click leaves no dialog."""
        def shown():
            f = app.find("send-review-amount")
            return f if f.get("found") and f.get("visible") else None
        self.click_until_taken(app, "send-review", shown, (30, 30, 60),
                               lost=lambda: not app.find("send-review-dialog").get("visible"))

    def confirm(self, app, password, refusal_expected=False, typed=False):
        """Types the password into the review once and confirms, and gives
        the name of the send's outcome. A Confirm that took makes the button
        busy or closes the review. The password is typed only once the field
        holds the keyboard focus, so no key is lost: a refusal is a fault
        unless the caller expects it. `typed`: the field still holds the
        password typed before (a review that planned again keeps it), and the
        send is confirmed as it stands."""
        outcomes = ("send-file-ready", "send-sent", "send-queued", "send-failed", "send-password-error")

        def outcome():
            return next((n for n in outcomes if app.find(n).get("visible")), None)

        def taken():
            f = app.find("send-confirm")
            return outcome() or not (f.get("visible") and f.get("enabled"))

        if not typed:
            self.type_into(app, "send-password", password, clear=True)
        app.wait("the password typed", lambda: app.find("send-confirm").get("enabled"))
        self.click_until_taken(app, "send-confirm", taken, (20, 20, 60))
        got = app.wait("the send's outcome", outcome, deadline=180)
        if got == "send-password-error" and not refusal_expected:
            raise AssertionError(f"the password was refused; log:\n{app.log()}")
        return got

    def assert_log_keeps_no_secret(self, app, *passwords):
        """The whole log of the wallet's runs holds neither a password typed
        into it nor any three words of the phrase in a row."""
        log = app.log()
        self.assertTrue(log)
        for password in passwords:
            self.assertNotIn(password, log)
        words = base.PHRASE.split()
        for i in range(len(words) - 2):
            self.assertNotIn(" ".join(words[i:i + 3]), log)

    def from_template(self, scenario, home, steps):
        """The wallet of `scenario` copied into `home` from its template
        (see ui_templates), made first where the build folder has none:
        `steps(home, start)` set it up through the window and close it. The
        template's steps run in a home of their own on a stand-in of their
        own started on the module's kept chain, their windows started as
        this class starts them (never as a test's subclass does). False,
        and nothing copied, where the build folder keeps no templates or the
        module's chain is no longer the kept one (blocks mined on it since):
        the caller takes the steps itself. With `home` None the template
        is only made where it is missing."""
        kept = getattr(NODE, "kept", None)
        if not kept or chain_height(NODE) != BLOCKS:
            return False

        def made():
            node = base.Node(chain=kept)
            home = tempfile.mkdtemp(prefix="korvo-ui-template.")
            try:
                self.write_home(home, os.path.join(home, "Downloads"), node.url)
                steps(home, lambda h: WindowPayment.start(self, h))
            except BaseException:
                shutil.rmtree(home, ignore_errors=True)
                raise
            finally:
                node.close()
            return home
        return ui_templates.copy(scenario, home, kept, PROGRAM, made, code=(WindowPayment, uidriver))

    def template_steps(self, scenario):
        """The window steps that set up the wallet of the templates named
        `scenario`: wallet B created ("created-b…") or wallet A restored
        with every mined reward found ("restored-a…")."""
        if scenario.startswith("created-b"):
            return self.create_wallet_b
        if scenario.startswith("restored-a"):
            total = REWARD * BLOCKS
            return lambda h, start: self.restore_steps(h, start, total).close()
        raise ValueError(f"no wallet template is named {scenario!r}")

    def make_wallet_b(self, home, template="created-b"):
        """Wallet B created through the window and closed again, or a copy
        of the template of such a wallet (`template`: two wallets of one
        test, or of tests sharing a network, are two templates)."""
        if not self.from_template(template, home, self.template_steps(template)):
            self.create_wallet_b(home, self.start)

    def create_wallet_b(self, home, start):
        app = start(home)
        app.wait_route("welcome")
        app.click("welcome-create")
        app.wait_route("create")
        self.type_into(app, "create-password", PASSWORD_B)
        self.type_into(app, "create-repeat", PASSWORD_B)
        app.click("create-submit")
        app.click("create-reveal")
        app.click("create-written")
        app.click("create-continue")
        self.unlock(app, PASSWORD_B, first=True)
        app.close()

    def hand_over_homes(self, **home_options):
        """Two homes, each saving into a folder of its own under one temporary
        hand-over folder: ((folder of A, folder of B), (home of A, home of B))."""
        hand_over = tempfile.mkdtemp(prefix="korvo-ui-files.")
        self.addCleanup(lambda: shutil.rmtree(hand_over, ignore_errors=True))
        folders = (os.path.join(hand_over, "to-a"), os.path.join(hand_over, "to-b"))
        for folder in folders:
            os.makedirs(folder)
        return folders, tuple(self.make_home(folder, **home_options) for folder in folders)

    def send_file_payment(self, a, amount):
        """A pays `amount` by file from the send page, up to the file being
        ready; the review's fee."""
        a.go("send")
        self.click_at(a, "send-method", 5 / 6)
        a.wait("the file method", lambda: not a.find("send-recipient").get("visible"))
        self.type_into(a, "send-amount", str(amount))
        a.wait("the fee estimate", lambda: re.search(r"\d", a.find("send-sum-fee").get("text", "")))
        self.open_review(a)
        fee = mura(self.text_of(a, "send-review-fee"))
        self.confirm(a, PASSWORD_A)
        a.wait_shown("send-file-ready")
        return fee

    def restore_wallet_a(self, home, total=None, template="restored-a"):
        """Wallet A restored from the phrase the node mines to, or a copy
        of the template of such a wallet (`template`: two wallets of one test
        are two templates), open and unlocked; `total`: what the scan must
        find (all the mined rewards when not given)."""
        if total is not None and total != REWARD * BLOCKS:
            return self.restore_steps(home, self.start, total)
        total = REWARD * BLOCKS
        if not self.from_template(template, home, self.template_steps(template)):
            return self.restore_steps(home, self.start, total)
        app = self.start(home)
        self.unlock(app, PASSWORD_A)
        self.wait_total(app, total, deadline=600)
        return app

    def restore_steps(self, home, start, total):
        app = start(home)
        app.wait_route("welcome")
        app.click("welcome-restore")
        app.wait_route("restore")
        app.click("phrase-word-1")
        uidriver.xdotool("type", "--delay", "15", base.PHRASE + " ")
        app.click("restore-continue")
        self.type_into(app, "restore-password", PASSWORD_A)
        self.type_into(app, "restore-repeat", PASSWORD_A)
        app.click("restore-submit")
        self.unlock(app, PASSWORD_A, first=True)
        # The restore scan finds every mined reward.
        self.wait_total(app, total, deadline=600)
        return app


class FilePayment(WindowPayment):
    def test_a_pays_b_by_file(self):
        (inbox_a, inbox_b), (home_a, home_b) = self.hand_over_homes()
        self.make_wallet_b(home_b)

        # A: the send page by file, first with a wrong password.
        a = self.restore_wallet_a(home_a)
        a.go("send")
        self.click_at(a, "send-method", 5 / 6)
        a.wait("the file method", lambda: not a.find("send-recipient").get("visible"))
        # More than the balance: Review is disabled and the page says why,
        # before anything was reviewed; no "Send failed" notice.
        self.type_into(a, "send-amount", str(REWARD * BLOCKS * 10))
        a.wait("the over-balance reason", lambda: (lambda f: f if f.get("found") and f.get("visible") else None)(
            a.find_named("More than the available balance")))
        a.wait("Review disabled", lambda: not a.find("send-review").get("enabled"))
        self.assertFalse(a.find("send-failed").get("visible"))
        self.type_into(a, "send-amount", str(AMOUNT), clear=True)
        a.wait("Review enabled", lambda: a.find("send-review").get("enabled"))
        fee_shown = a.wait("the fee estimate", lambda: (lambda t: t if re.search(r"\d", t) else None)(
            a.find("send-sum-fee").get("text", "")))
        self.assertGreater(mura(fee_shown), 0)
        # The review dialog is a popup, not an item of the window: its
        # contents are what the probe finds.
        self.open_review(a)
        fee = mura(self.text_of(a, "send-review-fee"))
        self.assertEqual(mura(self.text_of(a, "send-review-total")), AMOUNT + fee)
        self.assertEqual(self.confirm(a, "not-the-password", refusal_expected=True), "send-password-error")
        self.assertEqual(self.text_of(a, "send-password-error"), "Wrong password.")
        self.assertEqual(os.listdir(inbox_a) if os.path.isdir(inbox_a) else [], [])

        self.confirm(a, PASSWORD_A)
        a.wait_shown("send-file-ready")
        slate = self.text_of(a, "send-file-folder") + self.text_of(a, "send-file-name")
        self.assertTrue(slate.endswith(".tx"), slate)
        self.assertEqual(os.path.dirname(slate), inbox_a)
        with open(slate, encoding="utf-8") as f:
            self.assertTrue(f.read().lstrip().startswith("{"))
        a.close()

        # B: Receive, sign the transaction file, the response beside it.
        shutil.copy(slate, inbox_b)
        # Beside it, a copy cut off halfway and a file of bytes that are no text.
        with open(slate, "rb") as f:
            whole = f.read()
        with open(os.path.join(inbox_b, "cut-off.tx"), "wb") as f:
            f.write(whole[:len(whole) // 2])
        with open(os.path.join(inbox_b, "noise.tx"), "wb") as f:
            f.write(b"\xff\xfe\x00\x9c" * 64)
        b = self.start(home_b)
        self.unlock(b, PASSWORD_B)
        b.go("receive")
        b.click("receive-import")
        b.wait_route("importTx")
        # Each wrong file is told by what is wrong with it, once.
        self.choose_file(b, "dropzone-choose", os.path.join(inbox_b, "cut-off.tx"))
        self.assert_refused(b, "import", "File not readable",
                            "It may be damaged, cut off or still being copied. Copy it again, or ask for it again.")
        self.choose_file(b, "dropzone-choose", os.path.join(inbox_b, "noise.tx"), typed=True)
        self.assert_refused(b, "import", "Not a transaction file", "Choose the .tx file the sender gave.")
        self.choose_file(b, "dropzone-choose", os.path.join(inbox_b, os.path.basename(slate)))
        b.wait_shown("import-done")
        response = self.text_of(b, "import-response-folder") + self.text_of(b, "import-response-name")
        self.assertEqual(os.path.dirname(response), inbox_b)
        self.assertTrue(os.path.isfile(response), response)
        self.assertEqual(mura(self.text_of(b, "import-amount")), AMOUNT)
        b.close()

        # A: finalize the response and post it; the stand-in mines it.
        shutil.copy(response, inbox_a)
        a = self.start(home_a)
        self.unlock(a, PASSWORD_A)
        a.go("receive")
        a.click("receive-finalize")
        a.wait_route("finalize")
        # A's own transaction file is not the response.
        self.choose_file(a, "dropzone-choose", slate)
        self.assert_refused(a, "finalize", "Not a response file", "Choose the response file the recipient sent back.")
        self.choose_file(a, "dropzone-choose", os.path.join(inbox_a, os.path.basename(response)))
        a.wait_shown("finalize-done")
        # Mined, and confirmed as often as the wallets ask.
        answer = NODE.owner("mine_blocks", [CONFIRMING])
        self.assertIn("result", answer, answer)
        # The payment costs A the amount and the fee. The blocks mined since
        # pay their rewards to A's phrase, the payment's fee among them: the
        # scan after each refresh finds them (immature, in the total).
        self.wait_total(a, REWARD * (BLOCKS + CONFIRMING) - AMOUNT)
        a.go("activity")
        a.wait_shown("activity-rows")
        self.assert_log_keeps_no_secret(a, PASSWORD_A, "not-the-password")
        a.close()

        b = self.start(home_b)
        self.unlock(b, PASSWORD_B)
        self.wait_total(b, AMOUNT)
        # Nothing of it still confirming (the breakdown's first cell): all spendable.
        self.assertEqual(mura(self.text_of(b, "balance-cell-0")), 0)
        b.go("activity")
        b.wait_shown("activity-rows")
        self.assertFalse(b.find("activity-empty").get("visible"))
        self.assert_log_keeps_no_secret(b, PASSWORD_B)
        b.close()


if __name__ == "__main__":
    PROGRAM, base.MURA, SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
