#!/usr/bin/env python3
"""End-to-end tests of an invoice between two wallets paired on the pair
screen, in the real wallet_app windows over the real wallet core and the
relay stand-in: A reads out five words, B types them, both verify; A allows
no invoices from B. A declines B's invoice on its own, and its window says so:
- with A's window alone on the pair screen, B (its window closed) asking A
  to pay with the core's calls of ui_invoice_wallets;
- with B issuing the invoice from its own window in front, A's window behind
  it on the pair screen: A says so once it is in front again, not to nobody
  while it is behind.
Usage (under run-under-xvfb and run-with-keyring):
ui_pair_invoice_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> <ui_invoice_wallets> [test]"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_invoice_payment_test as ip  # noqa: E402  (the refused invoice's notice)
import ui_pair_ways_test as pw  # noqa: E402  (pairing by words on both pair screens)

lp = pw.lp
fp = pw.fp


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


class PairInvoice(pw.PairWays):
    invoices = ip.InvoicePayment.invoices
    send_invoice = ip.InvoicePayment.send_invoice

    def test_an_invoice_from_a_pairing_that_may_not_send_them_is_told_on_the_pair_screen(self):
        a, b = self.two_wallets(("pairing", "invoices"))
        self.pair_by_words(a, b)
        b.close()

        # A stays on the pair screen while B's invoice reaches it.
        self.open_pair_screen(a)
        self.invoices("issue", self.home_b, fp.PASSWORD_B, self.relay, str(ip.ATOMIC), "not allowed")
        ip.wait_refused_told(a, pw.NAME_B)
        self.assertIn("invoice from a contact not allowed to send them declined", a.log())
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_B)

    def test_an_invoice_refused_while_the_window_is_behind_another_is_told_when_it_comes_back(self):
        a, b = self.two_wallets(("pairing", "invoices"))
        self.pair_by_words(a, b)
        self.open_pair_screen(a)

        # B's window comes to the front to issue the invoice; A's, behind it, declines it.
        self.send_invoice(b, "1", "not allowed")
        declined = "invoice from a contact not allowed to send them declined"
        a.wait("A declined the invoice", lambda: declined in a.log(), deadline=300)
        self.assertIsNone(ip.refused_toast(a, pw.NAME_B), "told behind B's window, where nobody reads it")

        a.activate()
        ip.wait_refused_told(a, pw.NAME_B)
        self.assertEqual(a.route(), "pair")
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_B)


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, lp.RELAY_PROGRAM, fp.SETTINGS, ip.INVOICE_PROGRAM = (
        os.path.abspath(x) for x in sys.argv[1:6])
    unittest.main(argv=[sys.argv[0], *sys.argv[6:]], verbosity=2)
