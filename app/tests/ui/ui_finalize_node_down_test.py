#!/usr/bin/env python3
"""End-to-end test of the node going away while a payment by file is
finalized, in the real wallet_app window over the real wallet core: wallet A
saves a transaction file, wallet B signs it, then the node stand-in stops;
A's finalize page says "Not posted" with Try again and the payment is not
on the chain. The stand-in starts again on the same port and chain; Try
again chooses the response once more, the payment is posted, mined and both
wallets show exact totals. A node that answers and refuses the transaction:
the page says it was finalized and not posted, and Post again posts it.
Usage (under run-under-xvfb and run-with-keyring):
ui_finalize_node_down_test.py <wallet_app> <mura> <settings.default.toml>"""
import os
import shutil
import sys
import time
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_file_payment_test as fp  # noqa: E402  (the wallets and their homes)

AMOUNT = Decimal("1.75")
# Wallet A's total on the chain, kept by each test that changes it.
A_TOTAL = None


class StoppableNode(fp.base.Node):
    """The node stand-in, which this test stops and starts again on the same
    port: its chain stays in its folder across the restart. The port lies
    outside the range of outgoing connections' ports, so nothing else takes
    it while the stand-in is stopped."""

    def __init__(self, chain=None):
        super().__init__(chain, port=uidriver.free_port)

    def stop(self):
        uidriver.end_process(self.proc)

    def start_again(self):
        port = int(self.url.rsplit(":", 1)[1])
        end = time.time() + 60
        while not self.launch(port):
            if time.time() > end:
                raise AssertionError("mura did not listen again: " + self.output())
            time.sleep(0.5)


def setUpModule():
    fp.NODE = fp.mined_node(fp.BLOCKS, StoppableNode)


def tearDownModule():
    fp.tearDownModule()


class FinalizeNodeDown(fp.WindowPayment):
    def signed_by_b(self, amount):
        """A pays B by file and B signs it: the homes and the response in
        A's folder, and A's window open on the finalize page."""
        (inbox_a, inbox_b), (home_a, home_b) = self.hand_over_homes()
        self.make_wallet_b(home_b)

        # A: a payment by file, saved as a transaction file.
        a = self.restore_wallet_a(home_a, A_TOTAL)
        self.send_file_payment(a, amount)
        slate = self.text_of(a, "send-file-folder") + self.text_of(a, "send-file-name")
        a.close()

        # B: signs it; the response goes back to A's folder.
        shutil.copy(slate, inbox_b)
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        b.go("receive")
        b.click("receive-import")
        b.wait_route("importTx")
        self.choose_file(b, "dropzone-choose", os.path.join(inbox_b, os.path.basename(slate)))
        b.wait_shown("import-done")
        response = self.text_of(b, "import-response-folder") + self.text_of(b, "import-response-name")
        b.close()
        shutil.copy(response, inbox_a)

        a = self.start(home_a)
        self.unlock(a, fp.PASSWORD_A)
        a.go("receive")
        a.click("receive-finalize")
        a.wait_route("finalize")
        return a, home_b, os.path.join(inbox_a, os.path.basename(response))

    def test_node_down_during_finalize_then_posted_after_restart(self):
        # A: the node goes away before the response is finalized.
        a, home_b, response_a = self.signed_by_b(AMOUNT)
        fp.NODE.stop()
        self.choose_file(a, "dropzone-choose", response_a)
        # The notice of a payment the node did not take (its text is that of
        # "Not posted" alone).
        error = a.wait_shown("finalize-error")
        self.assertEqual(error.get("text"),
                         "The transaction was finalized but the node did not accept it. Check the node, then try again.")
        retry = a.wait_shown("finalize-retry")
        self.assertEqual(retry.get("text"), "Try again")
        self.assertFalse(a.find("finalize-done").get("visible"))

        # The node is back on the same chain: Try again chooses the response
        # once more and the payment is posted.
        fp.NODE.start_again()
        self.choose_file(a, "finalize-retry", response_a)
        a.wait_shown("finalize-done")
        self.assertFalse(a.find("finalize-error").get("visible"))
        answer = fp.NODE.owner("mine_blocks", [fp.CONFIRMING])
        self.assertIn("result", answer, answer)
        # The blocks mined since pay A's phrase, the payment's fee among them.
        global A_TOTAL
        A_TOTAL = fp.REWARD * (fp.BLOCKS + fp.CONFIRMING) - AMOUNT
        self.wait_total(a, A_TOTAL)
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)
        a.close()

        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        self.wait_total(b, AMOUNT)
        b.close()

    def test_refused_post_is_told_and_posted_again(self):
        # (Runs after the node-down test, whose exact totals it leaves alone.)
        global A_TOTAL
        amount = Decimal("0.5")
        a, home_b, response_a = self.signed_by_b(amount)
        # The node answers and refuses the transaction: the payment was
        # finalized and stored, and the page says so with Post again.
        answer = fp.NODE.owner("refuse_transactions", [True])
        self.assertIs(answer.get("result", {}).get("Ok", {}).get("refusing"), True, answer)
        try:
            self.choose_file(a, "dropzone-choose", response_a)
            error = a.wait_shown("finalize-error")
            self.assertEqual(error.get("text"), "The transaction was finalized but the node did not accept it. "
                                                "Check the node, then try again.")
            retry = a.wait_shown("finalize-retry")
            self.assertEqual(retry.get("text"), "Post again")
            self.assertFalse(a.find("finalize-done").get("visible"))
        finally:
            fp.NODE.owner("refuse_transactions", [False])
        a.click("finalize-retry")
        a.wait_shown("finalize-done")
        self.assertFalse(a.find("finalize-error").get("visible"))
        answer = fp.NODE.owner("mine_blocks", [fp.CONFIRMING])
        self.assertIn("result", answer, answer)
        A_TOTAL = (A_TOTAL if A_TOTAL is not None else fp.REWARD * fp.BLOCKS) + fp.REWARD * fp.CONFIRMING - amount
        self.wait_total(a, A_TOTAL)
        a.close()
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        self.wait_total(b, amount)
        b.close()


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
