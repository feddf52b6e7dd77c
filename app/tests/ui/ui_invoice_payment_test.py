#!/usr/bin/env python3
"""End-to-end test of invoices between two paired wallets in the real
wallet_app windows over the real wallet core: wallet B (made new) asks
wallet A (restored from the phrase the node stand-in mines to) to pay,
through their pairing at the relay stand-in. The pairing and A's permission
to take invoices are made with the core's calls while the wallets have no
window open; B issues every invoice from its Issue screen. A sees the
invoice on the Pay tab, reviews it, approves it with the password, both
totals are exact once mined and B's Issue tab shows it paid; a second
invoice A declines, and B's book no longer counts it as waiting and keeps it
declined; a third, listed on A's Pay tab, B withdraws before it is paid, and
A's Pay tab then no longer lists it. B's Settings › Invoices then saves its
pairing with A, which no contact of B holds, as a new contact. In a second
test B's invoice reaches A before A allows invoices: A, opened afterwards,
declines it and says so once.
Usage (under run-under-xvfb and run-with-keyring):
ui_invoice_payment_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> <ui_pair_wallets>
                           <ui_invoice_wallets> [test]"""
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_contact_payment_test as cp  # noqa: E402  (the pairing of the two wallets)

lp = cp.lp
fp = cp.fp
INVOICE_PROGRAM = None
ATOMIC = 100_000_000
CONTACT_AT_B = "Alder Books"


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


def use_features(features):
    """The experimental features every wallet of the test's keyring starts with."""
    subprocess.run(["secret-tool", "store", "--label=korvo-wallet desk.settings", "user", "desk.settings",
                    "server", "korvo-wallet", "type", "plaintext"],
                   input=json.dumps({"advanced": {"features": features}}), text=True, check=True)


def refused_toast(app, name):
    """The toast of `app` while it tells that it declined an invoice from `name`; else None."""
    told = re.compile(f"^An invoice from {name}\\b.* was declined: you don\u2019t allow invoices from ")
    f = app.find("toast")
    return f if f.get("visible") and told.search(f.get("text", "")) else None


def wait_refused_told(app, name):
    """Until `app` tells that it declined an invoice from `name`, whose invoices it does not take."""
    def toast():
        return refused_toast(app, name)
    try:
        app.wait(f"told of the invoice from {name} it declined", toast, deadline=300)
    except AssertionError as e:
        raise AssertionError(f"{e}\nlog:\n{app.log()}") from None


class InvoicePayment(cp.ContactPayment):
    def invoices(self, step, home, password, relay, *more):
        """One step of ui_invoice_wallets on a closed wallet; its printed answer."""
        done = subprocess.run([INVOICE_PROGRAM, step, home, password, f"127.0.0.1:{relay.port}", *more],
                              capture_output=True, text=True, timeout=600)
        self.assertEqual(done.returncode, 0, f"{step} failed: {done.stderr}\nrelay:\n{relay.log()}")
        lines = done.stdout.strip().splitlines()
        return lines[-1] if lines else ""

    def paired(self, features):
        """A relay stand-in, wallet B made new and wallet A restored, paired through it with the core's calls
        and both closed, `features` on: (relay, home_a, home_b)."""
        relay = lp.Relay()
        self.addCleanup(relay.close)
        use_features(features)
        home_a, home_b = self.homes(relay)
        self.make_wallet_b(home_b)
        a = self.restore_wallet_a(home_a)
        a.close()
        self.pair(home_a, home_b, relay)
        return relay, home_a, home_b

    def open_pay_tab(self, app, invoice):
        """The Invoices page, opened afresh so that it asks the relay, until it lists `invoice`."""
        def listed():
            app.go("overview")
            app.go("invoices")
            f = app.find(f"invoices-waiting-{invoice}")
            return f if f.get("found") and f.get("visible") else None
        app.wait(f"invoice {invoice} on the Pay tab", listed, deadline=300)

    def issue(self, b, amount, message):
        """B issues an invoice to its paired contact from the Issue screen; its id, read on the Issue tab."""
        self.send_invoice(b, amount, message)
        b.wait_shown("invoices-request-detail")
        # Technical details are on: the detail holds the shown invoice's slate id.
        slate = b.wait("the slate id", lambda: b.find("invoices-request-slate").get("text"))
        b.wait_shown(f"invoices-request-{slate}")
        return slate

    def send_invoice(self, b, amount, message):
        """B fills in the Issue screen for its paired contact and sends it; back on the Issue tab."""
        b.go("invoices")
        b.wait_shown("invoices-issue")
        b.click("invoices-issue")
        b.wait_route("invoiceIssue")
        b.click("invoice-issue-payer")
        b.click_named(", Verified$")
        b.wait("the payer picked", lambda: b.find("invoice-issue-send").get("enabled"))
        self.type_into(b, "invoice-issue-amount", amount)
        self.type_into(b, "invoice-issue-message", message)
        b.click("invoice-issue-send")
        b.wait_route("invoices")

    def request_word(self, b, request):
        """What B's Issue tab row of `request` reads for assistive technology."""
        return b.find(f"invoices-request-{request}").get("accessibleName", "")

    def review(self, app, invoice):
        self.open_pay_tab(app, invoice)
        app.click("invoices-review")
        app.wait_route("invoiceReview")
        app.wait_shown("invoice-review-message")

    def test_b_asks_a_to_pay_a_pays_then_declines_the_next(self):
        relay, home_a, home_b = self.paired(["pairing", "invoices", "technicalDetails"])
        self.invoices("allow", home_a, fp.PASSWORD_A, relay)

        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        first = self.issue(b, str(lp.AMOUNT), lp.MESSAGE)
        self.assertIn("Waiting for payer", self.request_word(b, first))
        a = self.start(home_a)
        self.unlock(a, fp.PASSWORD_A)

        # A reviews the invoice: the amount asked, the message, and approves it with the password.
        self.review(a, first)
        self.assertEqual(fp.mura(self.text_of(a, "invoice-review-amount").lstrip("\u2212")), lp.AMOUNT)
        self.assertEqual(self.text_of(a, "invoice-review-message"), lp.MESSAGE)
        a.wait("Approve enabled", lambda: a.find("invoice-review-approve").get("enabled"))
        a.click("invoice-review-approve")
        a.wait_shown("invoice-approve-password")
        self.type_into(a, "invoice-approve-password", fp.PASSWORD_A)
        a.click("invoice-approve-pay")
        a.wait_route("invoices")
        try:
            self.wait_confirmed(a, b, 0)
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog of B:\n{b.log()}") from None
        # B's Issue tab shows it paid.
        def paid():
            b.go("overview")
            b.go("invoices")
            word = self.request_word(b, first)
            return word if any(w in word for w in ("Paid, finalizing", "Posted", "Confirming", "Completed")) else None
        b.wait("the first invoice paid on B's Issue tab", paid, deadline=300)

        # A second invoice, declined: B's book no longer counts it as waiting and keeps it declined.
        second = self.issue(b, "1", "a second bill")
        b.close()
        self.review(a, second)
        a.click("invoice-review-decline")
        a.wait_shown("invoice-decline-confirm")
        a.click("invoice-decline-confirm")
        a.wait_route("invoices")
        # B's overview counts the issued invoices still waiting: none once the answer came through the relay.
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        b.wait("B told of the decline", lambda: (lambda f: f if f.get("found") and f.get("visible") else None)(
            b.find_named("^No issued invoices waiting$")), deadline=300)

        # A third, seen by A and withdrawn by B before A answered.
        third = self.issue(b, "2", "a third bill")
        self.open_pay_tab(a, third)
        b.wait_shown("invoices-request-withdraw")
        b.click("invoices-request-withdraw")
        b.wait_shown("invoice-issuer-confirm")
        b.click("invoice-issuer-confirm")
        b.wait("B's third invoice withdrawn", lambda: "Withdrawn" in self.request_word(b, third))
        # The withdrawal reaches A: its Pay tab, opened afresh, no longer lists the invoice.
        def gone():
            a.go("overview")
            a.go("invoices")
            a.wait_shown("invoices-pay-list")
            return not a.find(f"invoices-waiting-{third}").get("found")
        try:
            a.wait("the withdrawn invoice gone from A's Pay tab", gone, deadline=300)
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog of A:\n{a.log()}\nlog of B:\n{b.log()}") from None
        # B's Settings › Invoices: no contact of B holds its pairing with A, so the row carries the
        # contacts page's actions; saved as a new contact, they go and the contacts page lists it.
        b.click("nav-settings")
        b.wait_route("settingsNode")
        b.click("subnav-settingsInvoices")
        b.wait_route("settingsInvoices")
        b.wait("the row not in contacts", lambda: (lambda f: f.get("found") and f.get("visible"))(
            b.find_named("Not in contacts$")))
        b.click_named("^Save as a new contact$")
        b.wait_shown("pair-save-contact-name")
        b.type("pair-save-contact-name", CONTACT_AT_B, clear=True)
        b.click("pair-save-contact-save")
        b.wait("the contact actions gone", lambda: not b.find_named("^Save as a new contact$").get("found"))
        self.assertFalse(b.find_named("Not in contacts$").get("found"))
        b.go("contacts")
        b.wait(f"{CONTACT_AT_B} among B's contacts", lambda: (lambda f: f.get("found") and f.get("visible"))(
            b.find_named(f"^{CONTACT_AT_B}")))
        b.close()
        self.assertEqual(self.invoices("state", home_b, fp.PASSWORD_B, relay, second), "declined")
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)

    def test_an_answer_the_relay_does_not_take_is_not_delivered_until_retried(self):
        relay, home_a, home_b = self.paired(["pairing", "invoices"])
        self.invoices("allow", home_a, fp.PASSWORD_A, relay)
        invoice = self.invoices("issue", home_b, fp.PASSWORD_B, relay, str(ATOMIC), "while the relay is down")
        a = self.start(home_a)
        self.unlock(a, fp.PASSWORD_A)
        self.review(a, invoice)
        a.wait("Approve enabled", lambda: a.find("invoice-review-approve").get("enabled"))
        # The relay stops answering: the payment is signed, its answer waits in A's outbox.
        relay.stop()
        a.click("invoice-review-approve")
        a.wait_shown("invoice-approve-password")
        self.type_into(a, "invoice-approve-password", fp.PASSWORD_A)
        a.click("invoice-approve-pay")
        a.wait_route("invoices")
        a.wait("the payment told signed, not delivered", lambda: (lambda f: f if f.get("visible") and f.get(
            "text", "").startswith("Signed, not delivered") else None)(a.find("toast")))
        needs = f"invoices-needs-{invoice}"
        try:
            a.wait_shown(needs)
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog of A:\n{a.log()}") from None
        self.assertIn(f"Your payment to {cp.NAME} was not delivered", " ".join(a.names(needs)))
        # Once the relay answers again, Retry delivers it without a second approval.
        relay.start()
        a.click("invoices-retry")
        a.wait("the answer delivered", lambda: not a.find(needs).get("found"), deadline=120)
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)

    def test_an_invoice_sent_before_invoices_were_allowed_is_told_once_a_opens(self):
        relay, home_a, home_b = self.paired(["pairing", "invoices"])
        # B asks A to pay while A is closed and takes no invoices from B: the
        # invoice waits in A's mailbox, and A declines it on its next collect.
        self.invoices("issue", home_b, fp.PASSWORD_B, relay, str(ATOMIC), "too early")
        a = self.start(home_a)
        self.unlock(a, fp.PASSWORD_A)
        wait_refused_told(a, cp.NAME)
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, lp.RELAY_PROGRAM, fp.SETTINGS, cp.PAIR_PROGRAM, INVOICE_PROGRAM = (
        os.path.abspath(x) for x in sys.argv[1:7])
    unittest.main(argv=[sys.argv[0], *sys.argv[7:]], verbosity=2)
