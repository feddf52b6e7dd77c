#!/usr/bin/env python3
"""End-to-end tests of wallet_app over the real wallet core: a wallet made on
the welcome pages and one restored from a recovery phrase, each ending on the
overview with the balance the node stand-in's chain gives it, and an open
wallet whose folder is removed underneath it. The node is the
`mura` stand-in on loopback; the keyring is the private Secret Service of
run-with-keyring. Usage (under run-under-xvfb and run-with-keyring):
ui_wallet_test.py <wallet_app> <mura> <settings.default.toml>"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402

PROGRAM = MURA = SETTINGS = None
# The stand-in mines its rewards to the wallet of this phrase.
PHRASE = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
PASSWORD = "correct-horse-A-91"
BLOCKS = 12


class Node:
    """The node stand-in in a folder of its own, mining to PHRASE on request.
    `chain`: a chain folder of a stopped stand-in to start from (a copy of
    it). `port`: the API port, 0 for one the system gives, or a function
    that draws one (drawn again while the one drawn is taken)."""

    def __init__(self, chain=None, port=0):
        self.dir = tempfile.mkdtemp(prefix="korvo-ui-node.")
        with open(os.path.join(self.dir, "coinbase.phrase"), "w") as f:
            f.write(PHRASE + "\n")
        if chain:
            shutil.copytree(chain, os.path.join(self.dir, "chain_data"))
        self.out = open(os.path.join(self.dir, "out.log"), "w+")
        self.url = None
        for _ in range(5):
            number = port() if callable(port) else port
            self.write_config(number)
            if self.launch(number):
                return
            if not callable(port):
                break
        raise AssertionError("mura did not listen: " + self.output())

    def write_config(self, port):
        with open(os.path.join(self.dir, "mura-server.toml"), "w") as f:
            f.write(f'[server]\ndb_root = "chain_data"\napi_http_addr = "127.0.0.1:{port}"\n'
                    'api_secret_path = ".api_secret"\nchain_type = "Mainnet"\nrun_test_miner = false\n\n'
                    '[server.p2p_config]\nhost = "0.0.0.0"\nport = 0\nseeding_type = "None"\n\n'
                    '[server.pool_config]\naccept_fee_base = 100000\nmax_pool_size = 50000\n\n'
                    '[server.test_chain]\ncoinbase_phrase_file = "coinbase.phrase"\nmine_interval_secs = 0\n\n'
                    '[logging]\nlog_to_stdout = true\nstdout_log_level = "Info"\nlog_to_file = false\n')

    def output(self):
        self.out.flush()
        with open(self.out.name) as f:
            return f.read()

    def launch(self, port=0):
        """Starts the stand-in on its folder and waits until it listens (on
        `port`, when one is given); false when it ended without listening
        (its port taken), with its output kept for the error."""
        self.out.seek(0)
        self.out.truncate()
        self.proc = subprocess.Popen([MURA, "server", "--config_file", "mura-server.toml", "run"],
                                     cwd=self.dir, stdout=self.out, stderr=subprocess.STDOUT)
        wanted = r"listening on (127\.0\.0\.1:" + (str(port) if port else r"\d+") + ")"
        end = time.time() + 60
        while time.time() < end:
            m = re.search(wanted, self.output())
            if m:
                self.url = "http://" + m.group(1)
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        raise AssertionError("mura did not listen: " + self.output())

    def owner(self, method, params):
        with open(os.path.join(self.dir, ".api_secret")) as f:
            secret = f.readline().strip()
        req = urllib.request.Request(self.url + "/v2/owner", data=json.dumps(
            {"jsonrpc": "2.0", "id": 1, "method": method, "params": params}).encode(),
            headers={"Content-Type": "application/json",
                     "Authorization": "Basic " + base64.b64encode(f"mura:{secret}".encode()).decode()})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.load(r)

    def close(self):
        uidriver.end_process(self.proc)
        self.out.close()
        shutil.rmtree(self.dir, ignore_errors=True)


NODE = None


class BehindNode:
    """A node in front of the stand-in whose tip is `behind` blocks below the
    stand-in's: an honest node that has not seen the last blocks yet. Every
    other answer is the stand-in's own."""

    def __init__(self, node):
        import http.server
        import threading
        self.behind = 0
        # The heights its get_tip answers told, in order.
        self.told = []
        front = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                headers = {k: v for k, v in self.headers.items() if k.lower() in ("content-type", "authorization")}
                req = urllib.request.Request(node.url + self.path, data=body, headers=headers)
                with urllib.request.urlopen(req, timeout=60) as r:
                    answer = r.read()
                asked = json.loads(body or b"{}")
                if isinstance(asked, dict) and asked.get("method") == "get_tip":
                    told = json.loads(answer)
                    ok = told.get("result", {}).get("Ok")
                    if isinstance(ok, dict) and "height" in ok:
                        ok["height"] -= front.behind
                        answer = json.dumps(told).encode()
                        front.told.append(ok["height"])
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

            def log_message(self, *args):
                pass
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

# BIP39's English list, the one the core's phrases come from.
WORDLIST = "/usr/lib/python3/dist-packages/mnemonic/wordlist/english.txt"
with open(WORDLIST, encoding="utf-8") as _f:
    PHRASE_WORDS = frozenset(w.strip() for w in _f if w.strip())

# What the log's redaction leaves of secrets; any of these is a leak.
_KEYS = "password|passphrase|pin|mnemonic|phrase|seed|mask|token|secret|api_key|apikey|authorization"
_END = "\\s\"',;})\\]&<"
LEAKS = [
    ("a keyed secret", re.compile(
        r"(?i)(?<![a-z0-9])(?:" + _KEYS + r")(?![a-z0-9])[ \t\"']*[:=][ \t\"']*(?!\[redacted\])[^" + _END + "]")),
    ("a scheme token", re.compile(
        r"(?i)(?<![a-z0-9])(?:bearer|basic)[ \t\"']+(?!\[redacted\])[^" + _END + "]")),
    ("a hexadecimal key", re.compile(r"(?<![A-Za-z0-9])[0-9A-Fa-f]{32,}(?![A-Za-z0-9])")),
    ("a long token", re.compile(r"(?<![A-Za-z0-9_+/=:.~-])(?:(?!//)[A-Za-z0-9_+/=:.~-]){64,}(?![A-Za-z0-9_+/=:.~-])")),
    ("a base58 identifier", re.compile(
        r"(?<![A-Za-z0-9])[1-9A-HJ-NP-Za-km-z]{40,}(?![A-Za-z0-9])")),
]


def app_config_copy(settings, values, path):
    """Writes to `path` a copy of the shipped app-config.toml (beside the
    shipped `settings`) with `values` (key: TOML value) in place of the
    shipped ones, for KORVO_APP_CONFIG; each key must stand there once."""
    with open(os.path.join(os.path.dirname(settings), "app-config.toml"), encoding="utf-8") as f:
        text = f.read()
    for key, value in values.items():
        text, n = re.subn(rf"^{key} = .*$", f"{key} = {value}", text, flags=re.M)
        if n != 1:
            raise AssertionError(f"{key} in app-config.toml: {n} times")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def phrase_run(text, least=8):
    """The first run of `least` or more recovery-phrase words, each from the
    last with at most a few separating characters, or None."""
    words = list(re.finditer(r"[A-Za-z]+", text))
    start = count = 0
    last_end = None
    for m in words:
        w = m.group(0)
        close = last_end is not None and len(re.sub(r"\s", "", text[last_end:m.start()])) <= 4
        if 3 <= len(w) <= 8 and w.lower() in PHRASE_WORDS:
            if count and close:
                count += 1
            else:
                start, count = m.start(), 1
            if count >= least:
                return text[start:m.end()]
        else:
            count = 0
        last_end = m.end()
    return None


def run_secrets(home):
    """The node stand-in's API secret and every API secret file the
    application wrote in its data folder."""
    found = []
    paths = [os.path.join(NODE.dir, ".api_secret")]
    for root, _, files in os.walk(os.path.join(home, ".mura_cash_desktop")):
        paths += [os.path.join(root, n) for n in files if "api_secret" in n]
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                secret = f.read().strip()
        except (OSError, UnicodeDecodeError):
            continue
        if len(secret) >= 8:
            found.append(secret)
    return found


def setUpModule():
    global NODE
    NODE = Node()
    answer = NODE.owner("mine_blocks", [BLOCKS])
    assert "result" in answer, answer


def tearDownModule():
    if NODE:
        NODE.close()


class RealWallet(unittest.TestCase):
    def start(self, node=None, poll_s=None, env=None):
        """wallet_app on a fresh data folder whose settings name the stand-in (`node`, else the module's) as the node;
        with `poll_s`, the wallet asks it for its tip that often (a copy of app-config.toml), not every 30 s;
        `env` adds to its environment (the desktop's language, say)."""
        node = node or NODE
        home = tempfile.mkdtemp(prefix="korvo-ui-home.")
        folder = os.path.join(home, ".mura_cash_desktop")
        os.makedirs(folder, mode=0o700)
        with open(SETTINGS, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('"http://127.0.0.1:7413"', text)
        with open(os.path.join(folder, "settings.toml"), "w", encoding="utf-8") as f:
            f.write(text.replace('"http://127.0.0.1:7413"', json.dumps(node.url)))
        env = dict(env or {})
        if poll_s:
            env["KORVO_APP_CONFIG"] = app_config_copy(SETTINGS, {"poll_s": poll_s},
                                                      os.path.join(home, "app-config.toml"))
        app = uidriver.App(PROGRAM, home=home, env=env)
        self.addCleanup(lambda: shutil.rmtree(home, ignore_errors=True))
        self.addCleanup(app.close)
        return app

    def type_into(self, app, name, text):
        app.click(name)
        uidriver.xdotool("type", "--delay", "20", text)

    def finish_setup(self, app):
        """Skips the first setup, then opens the new wallet on the unlock page."""
        app.wait_route("setup")
        app.click("setup-skip")
        app.wait_route("unlock")
        self.type_into(app, "unlock-password", PASSWORD)
        app.click("unlock-submit")
        app.wait_route("overview")
        app.wait_shown("overview-screen")

    def assert_log_keeps_no_secret(self, app):
        """The whole run's log (the application's and the core's lines, the
        rotated file too) holds none of the run's secrets: the password, the
        phrase (the given one, and any run of recovery-phrase words such as
        the phrase of a made wallet), the node's API secret and any secret
        file of the data folder, and none of the shapes the log's redaction
        takes out: slates, unredacted keyed secrets and scheme tokens, long
        hexadecimal keys, long tokens and long base58 identifiers."""
        log = app.log()
        self.assertTrue(log)
        rotated = os.path.join(app.home, ".mura_cash_desktop", "logs", "qvk.log.1")
        if os.path.exists(rotated):
            with open(rotated, encoding="utf-8") as f:
                log = f.read() + log
        self.assertNotIn(PASSWORD, log)
        words = PHRASE.split()
        for i in range(len(words) - 2):
            self.assertNotIn(" ".join(words[i:i + 3]), log)
        run = phrase_run(log)
        self.assertIsNone(run, f"recovery-phrase words in the log: {run!r}")
        for secret in run_secrets(app.home):
            self.assertNotIn(secret, log)
        for key in ('"participant_data"', '"public_blind_excess"', '"part_sig"'):
            self.assertNotIn(key, log)
        for name, pattern in LEAKS:
            m = pattern.search(log)
            self.assertIsNone(m, f"{name} in the log: {m.group(0) if m else ''!r}")

    def create_wallet(self, app):
        """From the welcome page: a new wallet made with PASSWORD, its phrase
        revealed and marked written down, and the first setup finished."""
        app.wait_route("welcome")
        app.click("welcome-create")
        app.wait_route("create")
        self.type_into(app, "create-password", PASSWORD)
        self.type_into(app, "create-repeat", PASSWORD)
        app.click("create-submit")
        app.click("create-reveal")
        app.click("create-written")
        app.click("create-continue")
        self.finish_setup(app)

    def test_a_new_wallet_is_made_shown_and_listed(self):
        app = self.start()
        self.create_wallet(app)
        # The core made the wallet: it is in the data folder's wallet list.
        with open(os.path.join(app.home, ".mura_cash_desktop", "wallets.json"), encoding="utf-8") as f:
            listed = json.load(f)["wallets"]
        self.assertEqual(len(listed), 1, listed)
        self.assert_log_keeps_no_secret(app)

    def restore_wallet(self, app):
        """From the welcome page: the wallet of PHRASE (the one the stand-in
        mines to) restored with PASSWORD, and the first setup finished."""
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

    def test_a_restored_wallet_finds_its_coins(self):
        app = self.start()
        self.restore_wallet(app)
        # The restore scan over the stand-in's chain finds the mined rewards.
        # A main-chain reward matures after 1,440 blocks, so the mined ones
        # show in the breakdown as not yet spendable.
        def cell_with_coins():
            for i in range(8):
                f = app.find(f"balance-cell-{i}")
                if f.get("found") and f.get("visible") and re.search(r"[1-9]", f.get("text", "")):
                    return f
            return None
        cell = app.wait("coins in the balance breakdown", cell_with_coins, deadline=180)
        self.assertIn("720", cell["text"].replace(",", ""))
        self.assertEqual(app.find("balance-whole").get("text"), "0")
        # The rail's node row reads the stand-in's own answer, not "Checking".
        def node_row_told():
            f = app.find("rail-node")
            return f if f.get("found") and f.get("text") not in (None, "", "Checking") else None
        row = app.wait("the node row of the rail", node_row_told, deadline=60)
        self.assertNotIn(row["text"], ("Not answering", "Offline"))
        self.assert_log_keeps_no_secret(app)

    def test_a_wallet_whose_folder_is_removed_returns_to_unlock_with_why(self):
        """The open wallet's folder removed from outside the application while
        a dialog is open: the dialog closes and the unlock page tells why."""
        app = self.start()
        self.create_wallet(app)
        wallets = os.path.join(app.home, ".mura_cash_desktop", "wallets")
        folders = [os.path.join(wallets, n) for n in os.listdir(wallets) if os.path.isdir(os.path.join(wallets, n))]
        self.assertEqual(len(folders), 1, folders)
        app.key("question")
        app.wait_shown("shortcutsClose")
        shutil.rmtree(folders[0])
        app.wait_route("unlock")
        told = "^Wallet closed: its folder was moved or deleted\\.$"
        app.wait("the reason on the unlock page",
                 lambda: (lambda f: f if f.get("visible") else None)(app.find_named(told)))
        app.wait("the list closed", lambda: not app.find("shortcutsClose").get("visible"))

    def test_a_node_behind_what_the_wallet_saw_is_told_until_it_catches_up(self):
        """An honest node 10 blocks behind the tip the wallet holds, a tip
        the chain showed it (its rewards lie in the blocks up to it): the
        wallet keeps its tip and balance, and the overview and the now slot
        say the node is behind what the wallet saw, at the first refresh and
        while it stays below; once the node reaches that tip again, nothing
        is told. (A wallet with no output above the node's tip follows the
        node down: nothing of its own tells an honest node behind from a
        liar's tip before.)"""
        node = Node()
        self.addCleanup(node.close)
        front = BehindNode(node)
        self.addCleanup(front.close)
        self.assertIn("result", node.owner("mine_blocks", [3]))
        app = self.start(front, poll_s=2)
        # The wallet the stand-in mines to: every block holds one of its rewards.
        self.restore_wallet(app)
        tip = node.owner("mine_blocks", [12])["result"]["Ok"]["height"]
        # The short scan after a completed refresh reports the tip the refresh
        # took (its line names the spans it ran in before its fields).
        app.wait("the wallet at the node's tip",
                 lambda: re.search(r"scan completed(?: in \S+)? height=%d\b" % tip, app.log()) or None, deadline=120)
        told = re.compile(r"behind the chain this wallet already saw")

        def warning():
            f = app.find("overview-warning")
            return f if f.get("visible") and told.search(f.get("accessibleName", "")) else None
        # The wallet next opens on the node 10 blocks behind.
        home = app.home
        app.close()
        front.behind = 10
        app = uidriver.App(PROGRAM, home=home, env={"KORVO_APP_CONFIG": os.path.join(home, "app-config.toml")})
        self.addCleanup(app.close)
        app.wait_route("unlock")
        self.type_into(app, "unlock-password", PASSWORD)
        app.click("unlock-submit")
        app.wait_route("overview")
        app.wait("the node behind told on the overview", warning, deadline=120)
        app.wait("the now slot telling it", lambda: any(told.search(n) for n in app.names("nowSlot")) or None)
        # Still below what the wallet saw a block later: still told.
        node.owner("mine_blocks", [1])
        # The node's new tip told twice: the wallet took in the first answer
        # (its tip checks run one at a time) and still keeps its own tip.
        app.wait("the wallet asked the node again", lambda: front.told.count(tip - 9) >= 2 or None, deadline=120)
        self.assertTrue(warning(), "the node still behind is no longer told")
        front.behind = 0
        node.owner("mine_blocks", [1])
        app.wait("the warning gone once the node caught up", lambda: not warning() or None, deadline=120)

    def test_a_node_far_ahead_of_its_chain_point_is_told_with_what_to_do(self):
        """A node whose tip jumps more than a day of blocks past the wallet's
        first chain point is refused by the wallet core; the overview and the
        now slot say so in the catalogue's words, with the way out, and never
        with the core's raw heights."""
        node = Node()
        self.addCleanup(node.close)
        self.assertIn("result", node.owner("mine_blocks", [3]))
        # The tip every two seconds, not every 30: a jump is held until a
        # later answer agrees, so the wallet's refusal follows two answers.
        app = self.start(node, poll_s=2)
        self.create_wallet(app)
        told = re.compile(r"cannot be right yet.*Choose another node, or wait and refresh again\.")

        def warning():
            f = app.find("overview-warning")
            return f if f.get("visible") and told.search(f.get("accessibleName", "")) else None
        # The wallet takes its first chain point once two answers of the node
        # agree; a jump mined before that only moves the point. So the node
        # jumps again until the wallet refuses it (each jump is 1,600 blocks,
        # more than the day of blocks the wallet allows past its point; mined
        # a few hundred at a time, each call well within its time limit).
        shown = None
        for _ in range(3):
            for _ in range(8):
                self.assertIn("result", node.owner("mine_blocks", [200]))
            try:
                shown = app.wait("the implausible node told on the overview", warning, deadline=60)
                break
            except AssertionError:
                continue
        self.assertTrue(shown, app.log())
        self.assertNotIn("plausible height", shown["accessibleName"])
        app.wait("the now slot telling it", lambda: any(told.search(n) for n in app.names("nowSlot")) or None)


if __name__ == "__main__":
    PROGRAM, MURA, SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
