#!/usr/bin/env python3
"""README's "Try it" with two real wallets, by exactly its commands:
`scripts/try-chain` (it builds what is missing, starts the node stand-in on a
new chain and mines it to the first wallet's new phrase), `scripts/try-chain
first` (the first wallet restored from that phrase finds every mined reward)
and `scripts/try-chain second` (a new wallet), then a payment by file from
the first to the second through the folder the script gives both, which
the stand-in confirms by itself: the second wallet shows the payment and
both balances are exact. Nothing here mines or sets anything up beside the
commands. Each wallet's first setup is walked as a reader meets it: the
node stand-in the script named is picked, receiving by relay goes through
the relay stand-in it runs, and the review saves both. Each window closes
as a user closes it, with no word of refused messages. The try folder and
the stand-ins' ports are the test's own (KORVO_TRY_DIR, KORVO_TRY_PORT,
KORVO_TRY_RELAY_PORT), the build folder the one under test.
Usage (under run-under-xvfb and run-with-keyring):
ui_try_chain_test.py <scripts/try-chain> <build folder>"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_file_payment_test as payment  # noqa: E402  (the window steps of two wallets)
import ui_wallet_test as base  # noqa: E402

SCRIPT = BUILD = None
# What README says the script mines and confirms with.
BLOCKS = 1445
CONFIRMING = 10
AMOUNT = Decimal("2.5")


class TryChain(payment.WindowPayment):
    def setUp(self):
        self.try_dir = tempfile.mkdtemp(prefix="korvo-try.")
        self.addCleanup(lambda: shutil.rmtree(self.try_dir, ignore_errors=True))
        self.env = dict(os.environ, KORVO_TRY_DIR=self.try_dir, KORVO_TRY_PORT=str(uidriver.free_port()),
                        KORVO_TRY_RELAY_PORT=str(uidriver.free_port()), KORVO_BUILD_DIR=BUILD)
        self.out_path = os.path.join(self.try_dir, "try-chain.out")
        out = open(self.out_path, "wb")
        self.addCleanup(out.close)
        self.chain = subprocess.Popen([SCRIPT], env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                      start_new_session=True)
        self.addCleanup(self.stop_chain)

    def stop_chain(self):
        uidriver.end_process(self.chain)

    def said(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_ready(self):
        end = time.time() + 900
        while "try-chain: ready" not in self.said():
            if self.chain.poll() is not None:
                raise AssertionError("scripts/try-chain ended: " + self.said())
            if time.time() > end:
                raise AssertionError("scripts/try-chain was not ready: " + self.said())
            time.sleep(0.2)

    def start(self, home):
        """`scripts/try-chain first` or `second`, by the home the script made for it."""
        name = os.path.basename(home)
        app = uidriver.App(SCRIPT, [name], home=home, env=self.env)
        self.addCleanup(app.close)
        return app

    def walk_setup(self, app):
        """The first setup as the try wallets meet it, step by step: the node
        the script named (the stand-in, a node the user added) is picked, so
        Continue takes it; receiving by relay is on, through the relay
        stand-in; the review shows both and saves them."""
        node = f"http://127.0.0.1:{self.env['KORVO_TRY_PORT']}"
        relay = f"127.0.0.1:{self.env['KORVO_TRY_RELAY_PORT']}"
        app.wait_route("setup")
        app.wait("Continue on the node step", lambda: (lambda f: f.get("visible") and f.get("enabled"))(
            app.find("setup-continue")))
        self.assertTrue(app.find("setup-remote").get("visible"))
        app.click("setup-continue")
        app.wait_shown("setup-murabox-on")
        self.assertTrue(app.find("setup-murabox-on").get("checked"), "receiving by relay is on")
        app.click("setup-continue")
        app.wait_shown("setup-save")
        shown = app.names("setup-screen")
        self.assertIn(node, shown)
        self.assertIn(relay, shown)
        app.click("setup-save")

    def unlock(self, app, password, first=False):
        if first:
            self.walk_setup(app)
        super().unlock(app, password)

    def close_plainly(self, app):
        """Closes the window as a user does (the close-down of a stop
        signal); it says nothing of messages it did not take."""
        uidriver.end_process(app.proc)
        self.assertNotIn("was not posted", app.output())
        app.close()

    def take_file(self, home, password, button, route, path, done):
        """The wallet of `home` unlocked, the page of Receive's `button` opened and the slate file `path` chosen
        in its chooser, until the page shows `done`."""
        app = self.start(home)
        self.unlock(app, password)
        app.go("receive")
        app.click(button)
        app.wait_route(route)
        self.choose_file(app, "dropzone-choose", path)
        app.wait_shown(done)
        return app

    def test_the_second_wallet_shows_the_payment_from_the_first(self):
        self.wait_ready()
        said = self.said()
        phrase = re.search(r"recovery phrase: ([a-z ]+)\n", said)
        self.assertIsNotNone(phrase, said)
        base.PHRASE = phrase.group(1).strip()
        self.assertEqual(len(base.PHRASE.split()), 12, said)
        files = os.path.join(self.try_dir, "files")
        first, second = os.path.join(self.try_dir, "first"), os.path.join(self.try_dir, "second")

        self.create_wallet_b(second, self.start)
        a = self.restore_steps(first, self.start, payment.REWARD * BLOCKS)
        self.send_file_payment(a, AMOUNT)
        slate = self.text_of(a, "send-file-folder") + self.text_of(a, "send-file-name")
        self.assertEqual(os.path.dirname(slate), files)
        self.close_plainly(a)

        b = self.take_file(second, payment.PASSWORD_B, "receive-import", "importTx", slate, "import-done")
        response = self.text_of(b, "import-response-folder") + self.text_of(b, "import-response-name")
        self.assertEqual(os.path.dirname(response), files)
        self.close_plainly(b)

        a = self.take_file(first, payment.PASSWORD_A, "receive-finalize", "finalize", response, "finalize-done")
        # The stand-in mined the blocks that confirm it, their rewards (the
        # fee among them) to the first wallet's phrase.
        self.wait_total(a, payment.REWARD * (BLOCKS + CONFIRMING) - AMOUNT)
        self.close_plainly(a)

        b = self.start(second)
        self.unlock(b, payment.PASSWORD_B)
        self.wait_total(b, AMOUNT)
        # Confirmed: nothing of it still confirming (the breakdown's first cell).
        self.assertEqual(payment.mura(self.text_of(b, "balance-cell-0")), 0)
        b.go("activity")
        b.wait_shown("activity-rows")
        self.assertFalse(b.find("activity-empty").get("visible"))
        self.close_plainly(b)


if __name__ == "__main__":
    SCRIPT, BUILD = (os.path.abspath(a) for a in sys.argv[1:3])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
