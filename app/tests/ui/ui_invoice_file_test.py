#!/usr/bin/env python3
"""End-to-end test of an invoice by file in the real wallet_app windows over
the real wallet core: wallet B (made new) issues a request file for anyone
from its Issue screen and saves it through the file chooser; wallet A
(restored from the phrase the node stand-in mines to) opens the file on its
import page, reviews it, approves it with the password and its answer is
written beside the request; B finalizes the answer on its finalize page,
the stand-in mines, both totals are exact and B's Issue tab shows the
invoice paid. B's window is in German: its toast tells the invoice paid by
someone it knows no name of in a sentence of its own (a picture of it in
KORVO_UI_SHOTS, else the working folder). The files go through
each home's hand-over folder.
Usage (under run-under-xvfb and run-with-keyring):
ui_invoice_file_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> <ui_pair_wallets>
                        <ui_invoice_wallets> [test]"""
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_activity_test as activity  # noqa: E402  (the window's language, amounts in either language's form)
import ui_invoice_payment_test as ip  # noqa: E402  (the two wallets, the Issue tab, ui_invoice_wallets)
import ui_language_failures_test as lf  # noqa: E402  (the catalogues)
import review_shots  # noqa: E402  (a picture of the window for the reviewer)
import uidriver  # noqa: E402

cp = ip.cp
lp = ip.lp
fp = ip.fp
MESSAGE = "for the file"
# The issuer's window language, and its words.
ISSUER_LANGUAGE = "de"
ISSUER_WORDS = lf.catalogue(ISSUER_LANGUAGE)


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


class InvoiceFile(ip.InvoicePayment):
    def total(self, app):
        """The overview's Total, read in the window's language (B's is German)."""
        for i in range(7, -1, -1):
            f = app.find(f"balance-cell-{i}")
            if f.get("found") and f.get("visible") and re.search(r"\d", f.get("text", "")):
                return activity.digits(f["text"])
        return None

    def start_in(self, home, language):
        """The window of `home` in `language` (the desktop settings are the one keyring's)."""
        activity.change_settings(language=language)
        return self.start(home)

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
        activity.change_settings(language="en")
        a = self.restore_wallet_a(home_a)
        a.close()

        # B, in German: the request file, saved into B's hand-over folder.
        b = self.start_in(home_b, ISSUER_LANGUAGE)
        self.unlock(b, fp.PASSWORD_B)
        request = os.path.join(inbox_b, "bill.tx")
        self.issue_file(b, str(lp.AMOUNT), MESSAGE, request)
        with open(request, encoding="utf-8") as f:
            self.assertTrue(f.read().lstrip().startswith("{"))
        # B's Issue tab holds it, by file, waiting.
        self.issue_tab(b)
        slate = b.wait("the slate id", lambda: b.find("invoices-request-slate").get("text"))
        b.wait_shown(f"invoices-request-{slate}")
        self.assertIn(ISSUER_WORDS["reqByFile"], self.request_word(b, slate))
        b.close()

        # A: the import page reads the request, reviews it, pays with the password.
        shutil.copy(request, inbox_a)
        a = self.start_in(home_a, "en")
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
        b = self.start_in(home_b, ISSUER_LANGUAGE)
        self.unlock(b, fp.PASSWORD_B)
        b.go("receive")
        b.click("receive-finalize")
        b.wait_route("finalize")
        self.choose_file(b, "dropzone-choose", os.path.join(inbox_b, os.path.basename(response)))
        b.wait_shown("finalize-done")
        # The payer of a file has no name B knows: B's toast is the sentence
        # without one (not the named one with nothing before "hat").
        paid_toast = lf.text_of(ISSUER_WORDS["deskInvNoticePaidUnnamed"]).replace(
            "{1}", f"{lp.AMOUNT:.4f}".replace(".", ","))
        toasts = []

        def told():
            f = b.find("toast")
            if f.get("visible"):
                toasts.append(f.get("text"))
            return f.get("visible") and f.get("text") == paid_toast
        try:
            b.wait(f"the toast {paid_toast!r}", told)
        except AssertionError as e:
            raise AssertionError(f"the toasts shown: {sorted(set(toasts))}\n{e}") from None
        review_shots.shot(b, os.environ.get("KORVO_UI_SHOTS") or os.getcwd(), "de-invoice-paid-by-file")
        try:
            self.wait_confirmed(a, b, 0)
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog of B:\n{b.log()}") from None

        # B's Issue tab shows it paid.
        def paid():
            self.issue_tab(b)
            word = self.request_word(b, slate)
            states = [lf.text_of(ISSUER_WORDS[k]).split("{")[0].strip() for k in
                      ("deskInvReqPaid", "deskInvReqPosted", "deskInvConfirming", "deskInvCompleted")]
            return word if any(w in word for w in states) else None
        b.wait("the request file paid on B's Issue tab", paid, deadline=300)
        # The same answer chosen again is refused as paid, and nothing is finalized a second time.
        b.go("receive")
        b.click("receive-finalize")
        b.wait_route("finalize")
        self.choose_file(b, "dropzone-choose", os.path.join(inbox_b, os.path.basename(response)))
        error = b.wait_shown("finalize-error")
        self.assertEqual(error.get("text"), lf.text_of(ISSUER_WORDS["reqFileAlreadyPaid"]))
        self.assertFalse(b.find("finalize-done").get("visible"))
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)
        self.assert_log_keeps_no_secret(b, fp.PASSWORD_B)
        a.close()
        b.close()
        self.assertIn(self.invoices("state", home_b, fp.PASSWORD_B, relay, slate), ("confirming", "completed"))


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, lp.RELAY_PROGRAM, fp.SETTINGS, cp.PAIR_PROGRAM, ip.INVOICE_PROGRAM = (
        os.path.abspath(x) for x in sys.argv[1:7])
    unittest.main(argv=[sys.argv[0], *sys.argv[7:]], verbosity=2)
