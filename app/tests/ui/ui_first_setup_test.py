#!/usr/bin/env python3
"""End-to-end tests of the first setup of a new wallet in the real wallet_app
window over the real wallet core: what the review shows is what the wallet
uses from its first open. Wallet B is made in a home whose settings name
only the shipped relay; its first setup picks the node stand-in and a relay
stand-in typed into the relay list, and B receives a payment from wallet A
(restored from the phrase the node stand-in mines to) through that relay.
The setup's remote node list never offers the built-in node's own address,
and nothing asks that address before the setup chose the built-in node.
Usage (under run-under-xvfb and run-with-keyring):
ui_first_setup_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> [test name]"""
import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_link_payment_test as lp  # noqa: E402  (the relay stand-in, the two wallets, the payment)

fp = lp.fp
# The built-in node's own address, the shipped settings' first node.
BUILT_IN = "127.0.0.1:7413"


def setUpModule():
    lp.setUpModule()


def tearDownModule():
    lp.tearDownModule()


class FirstSetup(lp.LinkPayment):
    def pick_in_list(self, app, key, text):
        """Opens the server list `key`, types the server into its field and
        takes it (a listed one is picked; a new one is tested, kept and
        picked): the list closes once it is the list's value."""
        app.click(f"{key}-button")
        app.wait_shown(f"{key}-field")
        self.type_into(app, f"{key}-field", text)
        app.key("Return")

        def taken():
            error = app.find(f"{key}-error")
            if error.get("visible"):
                raise AssertionError(f"{text} not taken: {error.get('text') or error.get('accessibleName')}")
            return not app.find(f"{key}-field").get("visible")
        app.wait(f"{text} taken in {key}", taken, deadline=60)

    def review_row(self, app, pattern):
        return app.wait(f"the review row {pattern}", lambda: (lambda f: f if f.get("visible") else None)(
            app.find_named(pattern)))

    def test_the_relay_chosen_in_first_setup_carries_a_payment_from_the_first_open(self):
        relay = lp.Relay()
        self.addCleanup(relay.close)
        label = f"127.0.0.1:{relay.port}"
        home_a, _ = self.homes(relay)
        # B's settings name only the shipped relay, and first a node where nothing answers: the
        # setup's choices are the only way to the stand-ins.
        _, home_b = self.homes()
        dead = f"http://127.0.0.1:{lp.free_port()}"
        path_b = os.path.join(home_b, ".mura_cash_desktop", "settings.toml")
        with open(path_b, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(json.dumps(fp.NODE.url), text)
        with open(path_b, "w", encoding="utf-8") as f:
            f.write(text.replace(json.dumps(fp.NODE.url), f"{json.dumps(dead)}, {json.dumps(fp.NODE.url)}", 1))
        b = self.start(home_b)
        b.wait_route("welcome")
        b.click("welcome-create")
        b.wait_route("create")
        self.type_into(b, "create-password", fp.PASSWORD_B)
        self.type_into(b, "create-repeat", fp.PASSWORD_B)
        b.click("create-submit")
        b.click("create-reveal")
        b.click("create-written")
        b.click("create-continue")

        # First setup: the node stand-in as the remote node, the relay stand-in typed in.
        b.wait_route("setup")
        b.click("setup-remote")
        node_host = fp.NODE.url.split("://", 1)[1]
        self.pick_in_list(b, "setup-node-list", fp.NODE.url)
        b.wait("Continue on the node step", lambda: b.find("setup-continue").get("enabled"))
        b.click("setup-continue")
        b.wait_shown("setup-murabox-on")
        if not b.find("setup-murabox-on").get("checked"):
            b.click("setup-murabox-on")
        self.pick_in_list(b, "setup-relay-list", label)
        b.click("setup-continue")
        b.wait_shown("setup-save")
        self.review_row(b, re.escape(node_host))
        self.review_row(b, re.escape(label))
        b.click("setup-save")
        b.wait("the unlock page", lambda: b.route() == "unlock" or None, deadline=180)
        # The choices are the first entries of the settings' lists, which the next open reads.
        with open(path_b, encoding="utf-8") as f:
            saved = f.read()
        for table, first in (("node", fp.NODE.url), ("murabox", label)):
            listed = re.search(r"\[%s\][^\[]*?servers\s*=\s*\[([^\]]*)\]" % table, saved, re.S)
            self.assertTrue(listed, saved)
            self.assertEqual(re.findall(r'"([^"]+)"', listed.group(1))[0], first, saved)
        self.unlock(b, fp.PASSWORD_B)
        # The wallet's relay address is on the relay the review showed.
        b.go("receive")
        address = b.wait("B's relay address", lambda: (lambda t: t if "@" in t else None)(
            b.find("receive-murabox-address").get("text", "")), deadline=120)
        self.assertTrue(address.endswith("@" + label), address)
        b.close()

        # A pays B at that address over the relay; B, open beside A, receives it.
        a = self.restore_wallet_a(home_a)
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        self.choose_method(b, "murabox")
        self.turn_on(b, "send-murabox-not-on")
        b.go("receive")
        self.assertEqual(self.text_of(b, "receive-murabox-address"), address)
        self.pay(a, b, "murabox", "send-murabox-not-on", address)

    def test_the_remote_node_list_leaves_out_the_built_in_node(self):
        _, home = self.homes()
        app = self.start(home)
        app.wait_route("welcome")
        app.click("welcome-create")
        app.wait_route("create")
        self.type_into(app, "create-password", fp.PASSWORD_B)
        self.type_into(app, "create-repeat", fp.PASSWORD_B)
        app.click("create-submit")
        app.click("create-reveal")
        app.click("create-written")
        app.click("create-continue")
        app.wait_route("setup")
        app.click("setup-remote")
        app.click("setup-node-list-button")
        app.wait_shown("setup-node-list-field")
        # The list's rows: the stand-in (the settings' own node) is offered, the built-in node is not.
        node_host = fp.NODE.url.split("://", 1)[1]
        app.wait("the stand-in's row", lambda: app.find_named("^Use " + re.escape(node_host)).get("visible"))
        self.assertFalse(app.find_named(re.escape(BUILT_IN)).get("visible"),
                         app.names("setup-node-list-popup"))
        # The list's checks ran: the stand-in's row tells its answer time.
        # Nothing of this installation was asked at the built-in node's
        # address, where no node of its own runs before the setup chose one.
        app.wait("the stand-in checked",
                 lambda: app.find_named("^Use " + re.escape(node_host) + r"\b.*\b\d[\d,.]* ms\b").get("visible"))
        self.assertNotIn("could not connect to the node", app.log())


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, lp.RELAY_PROGRAM, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
