#!/usr/bin/env python3
"""End-to-end tests of payments over a connection in the real wallet_app
window over the real wallet core, both wallets' windows open at once:
wallet A (restored from the phrase the node stand-in mines to) pays wallet B
at B's relay address (the relay stand-in carries the payment and B's answer;
A finalizes and posts) or at B's HTTP listener on loopback (B answers in the
same exchange). Each wallet turns on what it needs from the send page's
notice, as a user would; the node stand-in mines and both windows show
exact totals. Every run has its own node, relay, listener ports and homes,
so the tests run beside each other.
Usage (under run-under-xvfb and run-with-keyring):
ui_link_payment_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> <test name>"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_file_payment_test as fp  # noqa: E402  (the wallets, the node stand-in)

RELAY_PROGRAM = None
AMOUNT = Decimal("4.75")
MESSAGE = "for the bikes"
# Seconds of mining, a block at a time, until the payment shows as confirmed.
CONFIRM_DEADLINE = 300


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


# The send page's blocking notices, named when an estimate does not come.
# The service each turn-on notice of the send page turns on, by its row in the rail.
TURNS_ON = {"send-murabox-not-on": "rail-murabox", "send-method-off": "rail-http"}
# The rail's word for a service that is on, in every language of the window.
L10N_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "l10n")
RAIL_ON = {json.load(open(os.path.join(L10N_DIR, name), encoding="utf-8"))["deskRailOn"]
           for name in os.listdir(L10N_DIR) if name.endswith(".json")}
BLOCKING_NOTICES = ("send-murabox-off", "send-method-off", "send-net-blocked", "send-http-tor-only", "send-no-node",
                    "send-node-down", "send-node-not-synced", "send-tor-blocked", "send-tor-wait", "send-no-murabox",
                    "send-murabox-not-on", "send-offline-no-peers", "send-recipient-error")


def free_port():
    """A loopback port nothing listens on at the moment, out of the range of
    outgoing connections' ports (a wallet listens on it later)."""
    return uidriver.free_port()


class Relay:
    """The relay stand-in on an ephemeral loopback port, for main-chain addresses."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="korvo-ui-relay.")
        self.err = open(os.path.join(self.dir, "relay.err"), "w+")
        self.port = None
        self.start()

    def start(self):
        """Listens (again, on its first port and with its mailboxes) until it is stopped."""
        ports = os.path.join(self.dir, "ports")
        if os.path.exists(ports):
            os.remove(ports)
        self.proc = subprocess.Popen([RELAY_PROGRAM, "--listen", f"127.0.0.1:{self.port or 0}", "--db",
                                      os.path.join(self.dir, "relay.sqlite3"), "--network", "mainnet",
                                      "--ports-file", ports], stdout=subprocess.DEVNULL, stderr=self.err)
        self.port = None
        end = time.time() + 30
        while time.time() < end and not self.port:
            if os.path.exists(ports):
                with open(ports) as f:
                    m = re.search(r"^plain=(\d+)$", f.read(), re.M)
                if m:
                    self.port = int(m.group(1))
                    break
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if not self.port:
            raise AssertionError("the relay stand-in did not listen: " + self.log())

    def stop(self):
        """Stops answering; its mailboxes stay for `start`."""
        uidriver.end_process(self.proc)

    def log(self):
        self.err.flush()
        with open(self.err.name) as f:
            return f.read()

    def close(self):
        uidriver.end_process(self.proc)
        self.err.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class LinkPayment(fp.WindowPayment):
    def make_home(self, downloads, relay=None):
        """A home whose settings file names the relay stand-in."""
        home = super().make_home(downloads)
        if relay:
            path = os.path.join(home, ".mura_cash_desktop", "settings.toml")
            with open(path, encoding="utf-8") as f:
                text = f.read()
            self.assertIn('"murabox.murarazo.example"', text)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace('"murabox.murarazo.example"', json.dumps(f"127.0.0.1:{relay.port}")))
        return home

    def store_http_port(self, port):
        """The desktop preferences in the private Secret Service start with
        this HTTP listener port (the one the settings' receiving page keeps),
        instead of the shipped default another program may hold. Both
        wallets of a run share the keyring, so both read it."""
        subprocess.run(["secret-tool", "store", "--label=korvo-wallet desk.settings", "user", "desk.settings",
                        "server", "korvo-wallet", "type", "plaintext"],
                       input=json.dumps({"httpPort": port}), text=True, check=True)

    def homes(self, relay=None):
        return self.hand_over_homes(relay=relay)[1]

    def choose_method(self, app, segment):
        """The send page's method: the relay, Link or File segment."""
        app.go("send")
        self.click_at(app, "send-method", {"murabox": 1 / 6, "http": 3 / 6, "file": 5 / 6}[segment])

    def turn_on(self, app, notice):
        """Presses the turn-on button of the send page's blocking notice and
        waits until the notice has gone. A wallet that started receiving by
        itself shows no notice: its service's row in the rail says it is on."""
        rail = TURNS_ON[notice]

        def notice_or_on():
            if app.find(notice).get("visible"):
                return "notice"
            return "on" if app.find(rail).get("text") in RAIL_ON else None
        if app.wait(f"{notice} shown or {rail} on", notice_or_on, deadline=30) == "on":
            return
        app.click("send-turn-on")

        def gone():
            failed = app.find("send-action-failed")
            if failed.get("visible"):
                raise AssertionError(f"not turned on: {failed.get('text')}")
            return not app.find(notice).get("visible")
        app.wait(f"{notice} gone", gone, deadline=90)

    def send(self, app, to, password):
        """Fills the send form, reviews and confirms; the fee of the review."""
        fee = self.review_and_confirm(app, to, password)
        self.wait_sent(app)
        self.assertEqual(fp.mura(self.text_of(app, "send-sent-amount")), AMOUNT)
        return fee

    def wait_sent(self, app):
        """Waits until the send page says the payment went; its failure fails the test."""
        def sent():
            failed = app.find("send-failed")
            if failed.get("visible"):
                raise AssertionError(f"the send failed: {failed.get('text')}")
            return app.find("send-sent").get("visible")
        app.wait("the payment sent", sent, deadline=120)

    def review_and_confirm(self, app, to, password):
        """Fills the send form, reviews and confirms; the fee of the review."""
        self.type_into(app, "send-recipient", to)
        self.type_into(app, "send-amount", str(AMOUNT))
        self.type_into(app, "send-message", MESSAGE)
        try:
            app.wait("the fee estimate", lambda: re.search(r"\d", app.find("send-sum-fee").get("text", "")))
        except AssertionError as e:
            shown = [k for k in BLOCKING_NOTICES if app.find(k).get("visible")]
            fee = app.find("send-sum-fee").get("text")
            raise AssertionError(f"no fee estimate (fee line {fee!r}); notices shown: {shown}; {e}") from None
        self.open_review(app)
        self.assertEqual(self.text_of(app, "send-review-to"), to)
        fee = fp.mura(self.text_of(app, "send-review-fee"))
        self.assertEqual(fp.mura(self.text_of(app, "send-review-total")), AMOUNT + fee)
        self.confirm(app, password)
        return fee

    def wait_confirmed(self, a, b, fee):
        """Mines until B holds the amount confirmed, then checks both totals
        to the last unit: A paid the amount and the fee. Once the payment is
        in the node's pool, the blocks that confirm it are mined at once;
        until then (and should B not count them yet) a block every few
        seconds."""
        for app in (a, b):
            app.go("overview")
        end = time.time() + CONFIRM_DEADLINE
        mined = 0.0
        tip = fp.BLOCKS
        while not (self.total(b) == AMOUNT and fp.mura(self.text_of(b, "balance-cell-0")) == 0):
            self.assertLess(time.time(), end, f"B shows a total of {self.total(b)}; log of A:\n{a.log()}")
            pooled = fp.foreign(fp.NODE, "get_pool_size") > 0
            if pooled or time.time() - mined >= 2:
                answer = fp.NODE.owner("mine_blocks", [fp.CONFIRMING if pooled else 1])
                self.assertIn("result", answer, answer)
                tip = answer["result"]["Ok"]["height"]
                mined = time.time()
            time.sleep(0.5)
        # Every block pays A's phrase: the scan after each refresh finds the
        # rewards of the blocks mined since the restore, one of them holding
        # the payment's fee.
        self.wait_total(a, fp.REWARD * tip - AMOUNT)
        # A's change confirms in the same block; A's window may count it at its next refresh.
        a.wait("A's change confirmed", lambda: fp.mura(self.text_of(a, "balance-cell-0")) == 0, deadline=120)

    def pay(self, a, b, method, notice, to):
        """A turns on what the method needs and pays B at `to`; the payment
        confirms, both totals are exact, both activities show it and neither
        log holds a password."""
        self.choose_method(a, method)
        self.turn_on(a, notice)
        fee = self.send(a, to, fp.PASSWORD_A)
        self.wait_confirmed(a, b, fee)
        for app, password in ((a, fp.PASSWORD_A), (b, fp.PASSWORD_B)):
            app.go("activity")
            app.wait_shown("activity-rows")
            self.assertFalse(app.find("activity-empty").get("visible"))
            self.assert_log_keeps_no_secret(app, password)

    def wallets(self, method, notice, relay=None, ports=None):
        """B made and A restored in homes of their own; then B, open beside
        A, turns on receiving by the method and shows its receive page. With
        ports, each wallet starts with its own HTTP listener port."""
        home_a, home_b = self.homes(relay)
        self.make_wallet_b(home_b)
        if ports:
            self.store_http_port(ports[0])
        a = self.restore_wallet_a(home_a)
        if ports:
            self.store_http_port(ports[1])
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        self.choose_method(b, method)
        self.turn_on(b, notice)
        b.go("receive")
        return a, b

    def test_a_pays_b_over_the_relay(self):
        relay = Relay()
        self.addCleanup(relay.close)
        a, b = self.wallets("murabox", "send-murabox-not-on", relay=relay)
        address = self.text_of(b, "receive-murabox-address")
        self.assertTrue(address.endswith(f"@127.0.0.1:{relay.port}"), address)

        # A: relay receiving on too (the answer comes back through it), then the payment.
        self.pay(a, b, "murabox", "send-murabox-not-on", address)

    def test_a_pays_b_at_its_http_listener(self):
        # Link · HTTP on starts B's listener on the port of this run. A turns
        # Link · HTTP on too, to send by it, and listens on a port of its own.
        port_a = free_port()
        port_b = free_port()
        while port_b == port_a:
            port_b = free_port()
        a, b = self.wallets("http", "send-method-off", ports=(port_a, port_b))
        b.wait_shown("receive-link")

        def listening():
            try:
                with socket.create_connection(("127.0.0.1", port_b), timeout=5):
                    return True
            except OSError:
                return False
        b.wait(f"B's listener on port {port_b}", listening)

        # A: Link · HTTP on as well, then the payment to B's listener; the
        # answer comes in the same exchange and A posts at once.
        self.pay(a, b, "http", "send-method-off", f"http://127.0.0.1:{port_b}")

        # Then a send to a port nothing listens on: the failure names the
        # recipient's wallet (not the relay), and the payment it made waits
        # in Activity.
        a.go("send")
        if a.find("send-new").get("visible"):
            a.click("send-new")
        self.choose_method(a, "http")
        self.review_and_confirm(a, f"http://127.0.0.1:{free_port()}", fp.PASSWORD_A)
        a.wait("the send failed", lambda: a.find("send-failed").get("visible"), deadline=120)
        self.assertEqual(a.find("send-failed").get("text"),
                         "The recipient’s wallet did not answer or refused. The payment waits in Activity; "
                         "cancel it there to free the coins.")
        self.assertTrue(a.find("send-failed-activity").get("visible"))

    def test_the_fee_changes_between_review_and_confirm(self):
        # A pays with every spendable output (send options, "All outputs"),
        # so the fee follows how many there are: the review plans with the
        # rewards matured so far; blocks mined while it is open mature more,
        # and the confirm plans again with more inputs and a lower fee.
        port_a = free_port()
        port_b = free_port()
        while port_b == port_a:
            port_b = free_port()
        home_a, home_b = self.homes()
        self.make_wallet_b(home_b)
        subprocess.run(["secret-tool", "store", "--label=korvo-wallet desk.settings", "user", "desk.settings",
                        "server", "korvo-wallet", "type", "plaintext"],
                       input=json.dumps({"httpPort": port_a, "advanced": {"features": ["sendOptions"]}}),
                       text=True, check=True)
        a = self.restore_wallet_a(home_a)
        self.store_http_port(port_b)
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        self.choose_method(b, "http")
        self.turn_on(b, "send-method-off")
        b.go("receive")
        b.wait_shown("receive-link")

        def listening():
            try:
                with socket.create_connection(("127.0.0.1", port_b), timeout=5):
                    return True
            except OSError:
                return False
        b.wait(f"B's listener on port {port_b}", listening)

        self.choose_method(a, "http")
        self.turn_on(a, "send-method-off")
        to = f"http://127.0.0.1:{port_b}"
        self.type_into(a, "send-recipient", to)
        self.type_into(a, "send-amount", str(AMOUNT))

        a.wait("the fee estimate", lambda: re.search(r"\d", a.find("send-sum-fee").get("text", "")))
        # The send options sit under the form: opened by their title, then
        # scrolled into the window with the wheel over that title (the block's
        # middle may lie below the window).
        a.click("send-advanced")
        a.wait("the send options open", lambda: a.find("send-advanced").get("h", 0) > 100)
        f = a.find("send-advanced")
        uidriver.xdotool("mousemove", "--sync", str(int(f["x"] + 40)), str(int(f["y"] + 12)))
        uidriver.xdotool("click", "--repeat", "10", "--delay", "40", "5")
        self.click_until_taken(a, "send-strategy-all", lambda: a.find("send-sum-strategy").get("visible"),
                               (30, 30, 60))
        # Back up to the review button.
        uidriver.xdotool("click", "--repeat", "15", "--delay", "30", "4")
        self.open_review(a)
        self.assertTrue(a.find("send-review-strategy").get("visible"))
        earlier = fp.mura(self.text_of(a, "send-review-fee"))
        self.assertGreater(earlier, Decimal("0.0001"), "the review already spends so many outputs that more "
                           "would not lower the fee")

        # More rewards mature while the review is open.
        answer = fp.NODE.owner("mine_blocks", [3])
        self.assertIn("result", answer, answer)

        # The confirm plans again: the review stays open with the new fee and
        # says so; nothing is sent.
        def fee_changed():
            f = a.find("send-fee-changed")
            return f if f.get("visible") else None
        self.type_into(a, "send-password", fp.PASSWORD_A, clear=True)
        a.wait("the password typed", lambda: a.find("send-confirm").get("enabled"), deadline=10)
        self.click_until_taken(a, "send-confirm", fee_changed, (30, 30, 60))
        fee = fp.mura(self.text_of(a, "send-review-fee"))
        self.assertLess(fee, earlier)
        self.assertEqual(fee_changed().get("text"),
                         f"The wallet\u2019s outputs changed since this review, so the send now pays {fee:.4f} MURA "
                         f"instead of {earlier:.4f} MURA. Check it and send again.")
        self.assertEqual(fp.mura(self.text_of(a, "send-review-total")), AMOUNT + fee)
        self.assertFalse(a.find("send-sent").get("visible"))

        # Confirmed again as it stands: the field keeps the password typed
        # for the first confirm (with the notice shown it lies below the
        # dialog's fold, where a click at its place lands on nothing); sent at
        # the new fee; both totals exact.
        self.assertEqual(self.confirm(a, fp.PASSWORD_A, typed=True), "send-sent")
        self.assertEqual(fp.mura(self.text_of(a, "send-sent-amount")), AMOUNT)
        self.wait_confirmed(a, b, fee)
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, RELAY_PROGRAM, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
