#!/usr/bin/env python3
"""End-to-end test of an invoice by file in the real wallet_app windows over
the real wallet core: wallet B (made new) issues a request file for anyone
from its Issue screen and saves it through the file chooser; wallet A
(restored from the phrase the node stand-in mines to) opens the file on its
import page, reviews it, approves it with the password and its answer is
written beside the request; B finalizes the answer on its finalize page,
the stand-in mines, both totals are exact and B's Issue tab shows the
invoice paid. The files go through each home's hand-over folder.
Usage (under run-under-xvfb and run-with-keyring):
ui_invoice_file_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> <ui_pair_wallets>
                        <ui_invoice_wallets> [test]"""
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_invoice_payment_test as ip  # noqa: E402  (the two wallets, the Issue tab, ui_invoice_wallets)
import uidriver  # noqa: E402

cp = ip.cp
lp = ip.lp
fp = ip.fp
MESSAGE = "for the file"


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


class InvoiceFile(ip.InvoicePayment):
    def issue_file(self, b, amount, message, target):
        """B makes a request file for anyone on its Issue screen and saves it
        as `target` through the file chooser."""
        b.go("invoices")
        b.wait_shown("invoices-issue")
        b.click("invoices-issue")
        b.wait_route("invoiceIssue")
        # Without a paired payer, the file for anyone is the choice in effect.
        b.wait_shown("desk-request-save-file")
        self.type_into(b, "invoice-issue-amount", amount)
        self.type_into(b, "invoice-issue-message", message)
        b.click("desk-request-save-file")
        # The chooser offers the request's own name; the whole path typed instead.
        b.wait("the chooser's proposed name", lambda: b.wait_shown("file-chooser-path").get("text", "").endswith(".tx"))
        b.click("file-chooser-path")
        b.key("ctrl+a")
        b.key("BackSpace")
        uidriver.xdotool("type", "--delay", "15", target)
        b.click("file-chooser-accept")
        b.wait_shown("desk-request-file-done")
        b.wait("the saved request file", lambda: os.path.isfile(target))
        # Saved: its chip shows, "Save as file" no longer.
        b.wait("the save done", lambda: not b.find("invoice-issue-save-again").get("visible"))

    def issue_tab(self, b):
        """B's Invoices page, opened afresh, on its Issue tab."""
        b.go("overview")
        b.go("invoices")
        b.wait_shown("invoices-tabs")
        self.click_at(b, "invoices-tabs", 3 / 4)
        b.wait_shown("invoices-issue-tab")

    def test_b_issues_a_request_file_a_pays_it_b_finalizes_the_answer(self):
        relay = lp.Relay()
        self.addCleanup(relay.close)
        subprocess.run(["secret-tool", "store", "--label=korvo-wallet desk.settings", "user", "desk.settings",
                        "server", "korvo-wallet", "type", "plaintext"],
                       input=json.dumps({"advanced": {"features": ["pairing", "invoices", "technicalDetails"]}}),
                       text=True, check=True)
        (inbox_a, inbox_b), (home_a, home_b) = self.hand_over_homes(relay=relay)
        self.make_wallet_b(home_b)
        a = self.restore_wallet_a(home_a)
        a.close()

        # B: the request file, saved into B's hand-over folder.
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        request = os.path.join(inbox_b, "bill.tx")
        self.issue_file(b, str(lp.AMOUNT), MESSAGE, request)
        with open(request, encoding="utf-8") as f:
            self.assertTrue(f.read().lstrip().startswith("{"))
        # B's Issue tab holds it, by file, waiting.
        self.issue_tab(b)
        slate = b.wait("the slate id", lambda: b.find("invoices-request-slate").get("text"))
        b.wait_shown(f"invoices-request-{slate}")
        self.assertIn("By file", self.request_word(b, slate))
        b.close()

        # A: the import page reads the request, reviews it, pays with the password.
        shutil.copy(request, inbox_a)
        a = self.start(home_a)
        self.unlock(a, fp.PASSWORD_A)
        a.go("receive")
        a.click("receive-import")
        a.wait_route("importTx")
        self.choose_file(a, "dropzone-choose", os.path.join(inbox_a, "bill.tx"))
        a.wait_shown("import-request")
        self.assertEqual(fp.mura(self.text_of(a, "desk-request-file-amount")), lp.AMOUNT)
        self.assertEqual(self.text_of(a, "desk-request-file-message"), MESSAGE)
        a.wait("Approve enabled", lambda: a.find("desk-request-file-approve").get("enabled"))
        a.click("desk-request-file-approve")
        a.wait_shown("desk-request-file-password")
        self.type_into(a, "desk-request-file-password", fp.PASSWORD_A)
        a.click("desk-request-file-pay")
        a.wait_shown("import-done")
        response = self.text_of(a, "import-response-folder") + self.text_of(a, "import-response-name")
        # The answer is written beside the request, named after it.
        self.assertEqual(response, os.path.join(inbox_a, "bill.tx.response"))
        self.assertTrue(os.path.isfile(response), response)

        # B: finalizes the answer (and posts it); both open while the stand-in mines.
        shutil.copy(response, inbox_b)
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        b.go("receive")
        b.click("receive-finalize")
        b.wait_route("finalize")
        self.choose_file(b, "dropzone-choose", os.path.join(inbox_b, os.path.basename(response)))
        b.wait_shown("finalize-done")
        try:
            self.wait_confirmed(a, b, 0)
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog of B:\n{b.log()}") from None

        # B's Issue tab shows it paid.
        def paid():
            self.issue_tab(b)
            word = self.request_word(b, slate)
            return word if any(w in word for w in ("Paid, finalizing", "Posted", "Confirming", "Completed")) else None
        b.wait("the request file paid on B's Issue tab", paid, deadline=300)
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)
        self.assert_log_keeps_no_secret(b, fp.PASSWORD_B)
        a.close()
        b.close()
        self.assertIn(self.invoices("state", home_b, fp.PASSWORD_B, relay, slate), ("confirming", "completed"))


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, lp.RELAY_PROGRAM, fp.SETTINGS, cp.PAIR_PROGRAM, ip.INVOICE_PROGRAM = (
        os.path.abspath(x) for x in sys.argv[1:7])
    unittest.main(argv=[sys.argv[0], *sys.argv[7:]], verbosity=2)
