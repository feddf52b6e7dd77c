#!/usr/bin/env python3
"""End-to-end test of a payment over Tor in the real wallet_app window over
the real wallet core, both wallets' windows open at once, on the private Tor
network on loopback of tools/tor-testnet: each wallet turns Tor on from its
receive page, as a user would, and waits for its onion address; wallet A
(restored from the phrase the node stand-in mines to) pays wallet B at B's
onion address; B answers in the same exchange, A posts; the node stand-in
mines and both windows show exact totals. A send to an onion address no
service publishes fails with the Tor text, after the one retry, and posts
nothing.
The Tor program the wallets start is the network's client program, named by
"tor.program" in the wallets' copy of app-config.toml (a "tor" in a folder of
the test's own; the shipped Tor is not used). KORVO_TOR_TESTNET names the folder of
a running network; without it the test starts one of its own.
Usage (under run-under-xvfb and run-with-keyring):
ui_tor_payment_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> <tor-testnet>"""
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_file_payment_test as fp  # noqa: E402  (the wallets, the node stand-in)
import ui_link_payment_test as link  # noqa: E402  (the send form, the confirmed totals)

TESTNET_TOOL = None
# The network's folder, and whether this test started it.
NETWORK = None
OWN_NETWORK = False
# Seconds until a wallet's onion service is published on the loopback network.
PUBLISH_DEADLINE = 420
# Seconds until a send to an onion no one publishes has failed: two attempts
# (each up to the Tor transport's connect and answer limits, 60 s and 120 s)
# and the short wait between them (TorPayment.CONFIG_WAITS).
UNREACHABLE_DEADLINE = 420


def unpublished_onion():
    """A well-formed v3 onion address no service publishes: the public key of
    a fresh random key, its checksum and the version."""
    key = Ed25519PrivateKey.generate().public_key().public_bytes_raw()
    checksum = hashlib.sha3_256(b".onion checksum" + key + b"\x03").digest()[:2]
    return base64.b32encode(key + checksum + b"\x03").decode("ascii").lower() + ".onion"


def setUpModule():
    global NETWORK, OWN_NETWORK
    NETWORK = os.environ.get("KORVO_TOR_TESTNET", "")
    if not (NETWORK and os.path.exists(os.path.join(NETWORK, "network.json"))):
        NETWORK = tempfile.mkdtemp(prefix="korvo-ui-tor.")
        OWN_NETWORK = True
        subprocess.run([TESTNET_TOOL, "start", NETWORK], check=True, timeout=300)
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()
    if OWN_NETWORK:
        subprocess.run([TESTNET_TOOL, "stop", NETWORK], timeout=60)
        shutil.rmtree(NETWORK, ignore_errors=True)


class TorPayment(link.LinkPayment):
    # The relay, HTTP and fee-change cases are the link test's own; this class pays over Tor only.
    test_a_pays_b_over_the_relay = None
    test_a_pays_b_at_its_http_listener = None
    test_the_fee_changes_between_review_and_confirm = None

    def setUp(self):
        # The wallets' Tor program (tor.program) is the client program of the loopback network.
        self.bin = tempfile.mkdtemp(prefix="korvo-ui-torbin.")
        self.addCleanup(lambda: shutil.rmtree(self.bin, ignore_errors=True))
        os.symlink(os.path.join(NETWORK, "tor-client"), os.path.join(self.bin, "tor"))
        # Each test starts with no desktop state in the run's keyring, as the
        # first one does: a window of an earlier test saved its preferences
        # and its wallet's Tor switch, on (kept by wallet id, the same in
        # every home).
        # (secret-tool tells the attributes of what it finds on stderr.)
        found = subprocess.run(["secret-tool", "search", "--all", "server", "korvo-wallet"],
                               capture_output=True, text=True).stderr
        keys = set(re.findall(r"^attribute\.user = (desk\.\S+)$", found, re.M))
        for key in sorted(keys):
            subprocess.run(["secret-tool", "clear", "user", key, "server", "korvo-wallet"], check=False)

    # The shipped waits this test does not measure, made small in the wallets'
    # copy of app-config.toml: Tor's restart back-off and the wait before a
    # send to an onion is tried again.
    CONFIG_WAITS = {"start_backoff_s": "[3, 3, 3, 3]", "onion_retry_s": "1"}

    def app_config(self):
        values = dict(self.CONFIG_WAITS, program=json.dumps(os.path.join(self.bin, "tor")))
        return fp.base.app_config_copy(fp.SETTINGS, values, os.path.join(self.bin, "app-config.toml"))

    def start(self, home):
        env = {"XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "KORVO_APP_CONFIG": self.app_config()}
        app = uidriver.App(fp.PROGRAM, home=home, env=env)
        self.addCleanup(app.close)
        return app

    def store_prefs(self, port):
        """The desktop preferences the next wallet starts with: Link · Tor on
        (the receive page then offers the onion address) and an HTTP listener
        port of this run, behind which the onion service answers."""
        prefs = {"httpPort": port,
                 "payments": {"murabox": True, "linkHttp": False, "linkTor": True, "directQr": False,
                              "directFile": True, "default": "murabox"}}
        subprocess.run(["secret-tool", "store", "--label=korvo-wallet desk.settings", "user", "desk.settings",
                        "server", "korvo-wallet", "type", "plaintext"],
                       input=json.dumps(prefs), text=True, check=True)

    def tor_on(self, app, reachable=False):
        """Turns Tor on from the receive page and waits for the wallet's own
        onion address; `reachable` waits until another wallet can pay it: Tor
        is connected and the onion service published. The address itself is
        shown (dimmed) as soon as it is known, before Tor has even connected;
        a wallet paying it then finds no service there. A payer needs no
        published onion of its own: its send waits for its Tor."""
        app.go("receive")
        app.wait("the Tor switch on the receive page", lambda: app.find("rx-tor-on").get("visible"), deadline=60)
        app.click("rx-tor-on")

        def published():
            failed = app.find("rx-tor-notice")
            if failed.get("visible") and app.find("rx-tor-retry").get("visible"):
                raise AssertionError(f"Tor not connected; log:\n{app.log()}")
            address = app.find("receive-tor-address")
            return (bool(address.get("visible")) and ".onion" in (address.get("address") or "")
                    and (address.get("reachable") is True or not reachable))
        app.wait("the onion address", published, deadline=PUBLISH_DEADLINE)
        return app.find("receive-tor-address").get("address")

    def test_a_pays_b_at_its_onion_address(self):
        port_a = link.free_port()
        port_b = link.free_port()
        while port_b == port_a:
            port_b = link.free_port()
        home_a, home_b = self.homes()
        self.make_wallet_b(home_b)
        self.store_prefs(port_a)
        a = self.restore_wallet_a(home_a)
        self.store_prefs(port_b)
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        onion = self.tor_on(b, reachable=True)
        self.tor_on(a)

        # A pays B's onion address by Link: the method follows the address to Tor.
        self.choose_method(a, "http")
        fee = self.send(a, onion, fp.PASSWORD_A)
        self.wait_confirmed(a, b, fee)
        for app, password in ((a, fp.PASSWORD_A), (b, fp.PASSWORD_B)):
            app.go("activity")
            app.wait_shown("activity-rows")
            self.assertFalse(app.find("activity-empty").get("visible"))
            self.assert_log_keeps_no_secret(app, password)

    def test_a_fails_to_pay_an_onion_no_one_publishes(self):
        # It mines nothing and posts nothing, so the restore finds the module's
        # chain as mined (the name runs it before the payment that mines).
        home_a, _ = self.homes()
        self.store_prefs(link.free_port())
        a = self.restore_wallet_a(home_a)
        total = self.total(a)
        self.tor_on(a)

        # Link · Tor to a valid onion that nobody serves: the first attempt
        # fails, the wallet tries once more after its wait, and the page
        # tells the Tor failure; the payment it stored waits in Activity.
        self.choose_method(a, "http")
        self.review_and_confirm(a, unpublished_onion(), fp.PASSWORD_A)

        def failed():
            if a.find("send-sent").get("visible"):
                raise AssertionError("a send to an onion no one publishes went out")
            return a.find("send-failed").get("visible")
        a.wait("the send failed", failed, deadline=UNREACHABLE_DEADLINE)
        self.assertEqual(a.find("send-failed").get("text"),
                         "The recipient’s wallet is not reachable over Tor. Murabox delivers a payment while it is "
                         "offline. The payment waits in Activity; cancel it there to free the coins.")
        self.assertTrue(a.find("send-failed-activity").get("visible"))
        self.assertIn(f"onion not reached; one more try in {self.CONFIG_WAITS['onion_retry_s']} s", a.log())

        # Nothing reached the node, and the wallet holds what it held.
        self.assertEqual(fp.foreign(fp.NODE, "get_pool_size"), 0)
        self.wait_total(a, total)
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, link.RELAY_PROGRAM, fp.SETTINGS, TESTNET_TOOL = (os.path.abspath(a) for a in sys.argv[1:6])
    unittest.main(argv=[sys.argv[0], *sys.argv[6:]], verbosity=2)
