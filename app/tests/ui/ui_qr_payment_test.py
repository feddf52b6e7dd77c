#!/usr/bin/env python3
"""End-to-end test of a payment by QR text parts in the real wallet_app
window over the real wallet core: wallet A saves the payment on the send
page and shows it as an animated QR code with its text parts; wallet B pastes
the parts on the import page (one first, to see what it still needs, then
the rest), signs, and shows its response the same way; A pastes the
response's parts on the finalize page and posts the payment; the node
stand-in mines it and both wallets show exact totals. The test reads the
parts the window shows and pastes them into the other window, each copied
onto the clipboard by another program, as a user passing them on would.
Usage (under run-under-xvfb and run-with-keyring):
ui_qr_payment_test.py <wallet_app> <mura> <settings.default.toml>"""
import os
import re
import sys
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_file_payment_test as fp  # noqa: E402  (the wallets, the node stand-in)

AMOUNT = Decimal("3.25")


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


class QrPayment(fp.WindowPayment):
    def shown_parts(self, app, prefix):
        """Shows the page's slate as a QR code; its text parts, in order."""
        app.click(prefix + "-qr-show")
        app.wait_shown(prefix + "-qr-code")
        app.wait_shown(prefix + "-qr-part-0")
        parts = []
        while True:
            f = app.find(f"{prefix}-qr-part-{len(parts)}")
            if not f.get("found"):
                break
            parts.append(f.get("text", ""))
        self.assertTrue(parts)
        for part in parts:
            self.assertTrue(re.fullmatch(r"UR:MURA-SLATE/(\d+-\d+/)?[A-Z]+", part), part)
        # Part n of m, each once: the pieces of the slate as they are.
        if len(parts) > 1:
            self.assertEqual([p.split("/")[1] for p in parts], [f"{i}-{len(parts)}" for i in range(1, len(parts) + 1)])
        return parts

    def paste_parts(self, app, prefix, parts):
        """Pastes the parts into the page's text field one by one, last
        first, each copied by another program, and checks each: the page
        says how many it still needs until the last one completes the
        slate."""
        field, check = prefix + "-text", prefix + "-check"
        for i, part in enumerate(reversed(parts)):
            # The copy stays on the clipboard until the next one takes its
            # place (the page reads it when it handles the keys).
            copied = uidriver.ClipboardText(part)
            self.addCleanup(copied.close)
            app.click(field)
            app.key("ctrl+a")
            app.key("BackSpace")
            app.key("ctrl+v")
            app.click(check)
            if i + 1 == len(parts):
                break

            wanted = f"{i + 1} of {len(parts)} parts read. Paste the other parts."

            def progress():
                error = app.find(prefix + "-error")
                if error.get("visible"):
                    raise AssertionError(f"part {i + 1} of {len(parts)} refused: {error.get('text')}")
                f = app.find(prefix + "-qr-progress")
                return f.get("visible") and f.get("text") == wanted
            app.wait(wanted, progress)

    def wait_done(self, app, prefix):
        """The page's outcome, or the error it shows instead."""
        def done():
            error = app.find(prefix + "-error")
            if error.get("visible"):
                raise AssertionError(f"{prefix} refused the parts: {error.get('text')}")
            return app.find(prefix + "-done").get("visible")
        app.wait(prefix + "-done shown", done)

    def test_a_pays_b_by_qr_text_parts(self):
        _, (home_a, home_b) = self.hand_over_homes()
        self.make_wallet_b(home_b)

        # A: the payment as a file, shown as a QR code.
        a = self.restore_wallet_a(home_a)
        self.send_file_payment(a, AMOUNT)
        sent = self.shown_parts(a, "send-file")
        a.close()

        # B: the parts pasted on the import page; the response as parts.
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        b.go("receive")
        b.click("receive-import")
        b.wait_route("importTx")
        self.paste_parts(b, "import", sent)
        self.wait_done(b, "import")
        self.assertEqual(fp.mura(self.text_of(b, "import-amount")), AMOUNT)
        answer = self.shown_parts(b, "import-response")
        self.assertNotEqual(answer, sent)
        b.close()

        # A: the response's parts pasted on the finalize page; posted, mined.
        a = self.start(home_a)
        self.unlock(a, fp.PASSWORD_A)
        a.go("receive")
        a.click("receive-finalize")
        a.wait_route("finalize")
        self.paste_parts(a, "finalize", answer)
        self.wait_done(a, "finalize")
        answer_mined = fp.NODE.owner("mine_blocks", [fp.CONFIRMING])
        self.assertIn("result", answer_mined, answer_mined)
        # The blocks mined since pay A's phrase, the payment's fee among them.
        self.wait_total(a, fp.REWARD * (fp.BLOCKS + fp.CONFIRMING) - AMOUNT)
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)
        a.close()

        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        self.wait_total(b, AMOUNT)
        self.assertEqual(fp.mura(self.text_of(b, "balance-cell-0")), 0)
        b.close()


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
