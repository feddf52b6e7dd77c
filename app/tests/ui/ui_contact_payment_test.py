#!/usr/bin/env python3
"""End-to-end test of a payment to a paired contact in the real wallet_app
windows over the real wallet core: wallet A (restored from the phrase the
node stand-in mines to) and wallet B (made new) are paired with the core's
pairing calls while no window is open (no screen makes a pairing invite
yet), and A's address book holds B as "Bea", known by the pairing alone.
A's contacts page shows Bea with the pairing's trust mark; A pays Bea from
her detail; the payment goes sealed through B's contact mailbox at the relay
stand-in (nothing to B's public relay address), B's wallet answers through
the pairing, A posts it, and both totals are exact once mined; B, which
holds A only as a pairing, saves A as a contact from the payment's detail.
When A removes the pairing, B's contacts page shows it as removed by A; when B
deletes its contact of A, the pairing ends with it on both sides. A saved
public address of a paired contact keeps its payments sealed, and a payment
that came through a pairing names its contact after the pairing ended.
Usage (under run-under-xvfb and run-with-keyring):
ui_contact_payment_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> <ui_pair_wallets> [test]"""
import json
import os
import re
import subprocess
import sys
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_link_payment_test as lp  # noqa: E402  (the relay stand-in, the two wallets)
from ui_activity_test import ActivityWindow  # noqa: E402  (bringing an element of a page into sight)

fp = lp.fp
PAIR_PROGRAM = None
NAME = "Bea"
NAME_AT_B = "Ann"


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


def posts_to(relay, address):
    """What the relay stand-in counted for the mailbox of `address`: posts
    to it and all posts since its start."""
    url = f"http://127.0.0.1:{relay.port}/admin/posts?to=" + urllib.parse.quote(address, safe="")
    with urllib.request.urlopen(url, timeout=30) as r:
        return json.load(r)


class ContactPayment(lp.LinkPayment):
    def pair(self, home_a, home_b, relay, name_at_b=None):
        """Pairs the two homes' wallets with the core's calls; the id of B's contact in A's
        book, and with `name_at_b` the id of A's contact of that name in B's book."""
        named = [name_at_b] if name_at_b else []
        done = subprocess.run([PAIR_PROGRAM, home_a, fp.PASSWORD_A, home_b, fp.PASSWORD_B,
                               f"127.0.0.1:{relay.port}", NAME, *named], capture_output=True, text=True, timeout=600)
        self.assertEqual(done.returncode, 0, f"not paired: {done.stderr}\nrelay:\n{relay.log()}")
        ids = done.stdout.strip().splitlines()
        return ids[-1], (ids[-2] if name_at_b else None)

    def paired_wallets(self, name_at_b=None, features=("pairing",)):
        """A restored (A) and a new (B) wallet with pairing (and the other `features`) on,
        paired by the core's calls at a relay stand-in: the relay, both homes, B's contact
        id in A's book and, with `name_at_b`, A's in B's book."""
        relay = lp.Relay()
        self.addCleanup(relay.close)
        # Pairing is an experimental feature: on in the desktop preferences both wallets read.
        subprocess.run(["secret-tool", "store", "--label=korvo-wallet desk.settings", "user", "desk.settings",
                        "server", "korvo-wallet", "type", "plaintext"],
                       input=json.dumps({"advanced": {"features": list(features)}}), text=True, check=True)
        home_a, home_b = self.homes(relay)
        self.make_wallet_b(home_b)
        a = self.restore_wallet_a(home_a)
        a.close()
        return (relay, home_a, home_b, *self.pair(home_a, home_b, relay, name_at_b))

    def test_a_pays_its_paired_contact_through_the_contact_mailbox(self):
        relay, home_a, home_b, contact, _ = self.paired_wallets()

        # B receives by relay (its public address is what the payment must not go to).
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        self.choose_method(b, "murabox")
        self.turn_on(b, "send-murabox-not-on")
        b.go("receive")
        public_b = self.text_of(b, "receive-murabox-address")
        self.assertTrue(public_b.endswith(f"@127.0.0.1:{relay.port}"), public_b)

        a = self.start(home_a)
        self.unlock(a, fp.PASSWORD_A)
        self.choose_method(a, "murabox")
        self.turn_on(a, "send-murabox-not-on")
        before = posts_to(relay, public_b)

        # A's contacts page: Bea with the pairing's trust mark, also in her
        # detail's header; with B's public relay address saved to her too,
        # her detail pays her, still sealed through the pairing.
        a.go("contacts")
        row = f"contact-row-{contact}"
        a.wait_shown(row)
        a.wait("Bea's trust mark", lambda: (lambda f: f if f.get("found") and f.get("visible") else None)(
            a.find_named(f"^{NAME}, (Verified|Paired)$")))
        a.click(row)
        a.wait("Bea's detail", lambda: self.text_of(a, "contact-detail-name") == NAME)
        a.wait_shown("contact-detail-trust")
        a.wait_shown("contact-via-pairing")
        a.click("desk-contact-edit")
        a.wait_shown("contact-form")
        self.type_into(a, "contact-form-address-0", public_b)
        a.click("contact-form-save")
        a.wait("the public address saved", lambda: a.find("contact-address-0").get("visible")
               and a.find("contact-address-0").get("address") in (public_b, None))
        self.assertFalse(a.find("contact-via-pairing").get("visible"))
        a.wait("Send enabled", lambda: a.find("contact-send").get("enabled"))
        a.click("contact-send")
        a.wait_route("send")
        a.wait("no address to type", lambda: not a.find("send-recipient").get("visible"))
        self.type_into(a, "send-amount", str(lp.AMOUNT))
        self.type_into(a, "send-message", lp.MESSAGE)
        a.wait("the fee estimate", lambda: re.search(r"\d", a.find("send-sum-fee").get("text", "")))
        self.open_review(a)
        fee = fp.mura(self.text_of(a, "send-review-fee"))
        self.assertEqual(fp.mura(self.text_of(a, "send-review-total")), lp.AMOUNT + fee)
        outcome = self.confirm(a, fp.PASSWORD_A)
        self.assertEqual(outcome, "send-sent", a.find("send-failed").get("text"))
        self.assertEqual(fp.mura(self.text_of(a, "send-sent-amount")), lp.AMOUNT)

        # B collects the payment from its pairing mailbox and answers; A posts; both totals exact.
        try:
            self.wait_confirmed(a, b, fee)
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog of B:\n{b.log()}") from None
        after = posts_to(relay, public_b)
        self.assertEqual(after["posts"], before["posts"], "nothing went to B's public address")
        self.assertGreaterEqual(after["all"], before["all"] + 2, "the payment and its answer went through the pairing")

        # B holds A only as a pairing outside its contacts: the payment's
        # detail offers to save A, and saving it leaves no such pairing.
        b.go("activity")
        b.wait_shown("activity-list")
        tx = b.wait("B's payment row", lambda: next((f"tx-{n}" for n in range(64) if b.find(f"tx-{n}").get("visible")),
                                                    None))
        b.click(tx)
        b.wait("the detail's offer to save", lambda: b.find("tx-paired-new").get("visible"), deadline=120)
        ActivityWindow.into_view(self, b, "tx-paired-new", "activity-screen")
        b.click("tx-paired-new")
        b.wait_shown("pair-save-contact-save")
        saved_as = b.wait("the name offered", lambda: b.find("pair-save-contact-name").get("text"))
        b.click("pair-save-contact-save")
        b.wait("the offer gone once saved", lambda: not b.find("tx-paired-new").get("visible"), deadline=120)
        b.go("contacts")
        b.wait("no pairing outside the contacts", lambda: not b.find("contacts-orphans").get("visible"), deadline=120)

        # B ends the pairing from A's detail: the payment that came through it
        # still names A, in the contact's detail and in the payment's own.
        b.click_named(f"^{re.escape(saved_as)}(, .*)?$")
        b.wait("A's detail", lambda: self.text_of(b, "contact-detail-name") == saved_as)
        b.wait_shown("contact-payment-0")
        b.click("contact-pairing-remove")
        b.wait_shown("desk-confirm-remove-pairing")
        b.click("desk-confirm-remove-pairing")
        b.wait("not paired", lambda: b.find("contact-pair").get("visible") or None, deadline=120)
        b.wait_shown("contact-payment-0")
        self.assertFalse(b.find("contact-no-payments").get("visible"))
        b.go("activity")
        b.wait_shown("activity-list")
        b.wait("the payment names A", lambda: b.find_named(re.escape(saved_as)).get("found"), deadline=120)
        b.click(tx)
        b.wait("the payment's detail names A", lambda: b.find("tx-fact-helper").get("text") == f"Through {saved_as}’s pairing"
               and not b.find_named("came without an address").get("found"), deadline=120)
        for app, password in ((a, fp.PASSWORD_A), (b, fp.PASSWORD_B)):
            self.assert_log_keeps_no_secret(app, password)

    def test_the_pairing_block_switches_sealing_off_and_removes_the_pairing(self):
        relay, home_a, home_b, contact, at_b = self.paired_wallets(NAME_AT_B, ("pairing", "invoices"))

        a = self.start(home_a)
        self.unlock(a, fp.PASSWORD_A)
        # Pairing messages travel by relay mail: with it off the block's switches wait.
        self.choose_method(a, "murabox")
        self.turn_on(a, "send-murabox-not-on")
        a.go("contacts")
        a.wait_shown(f"contact-row-{contact}")
        a.click(f"contact-row-{contact}")
        a.wait("Bea's detail", lambda: self.text_of(a, "contact-detail-name") == NAME)

        # The seal switch goes to the core and comes back off from the reloaded pairing.
        switch = a.wait("the seal switch", lambda: (lambda f: f if f.get("visible") and f.get("enabled") else None)(
            a.find("contact-pairing-seal-switch")))
        self.assertTrue(switch.get("checked"), switch)
        a.click("contact-pairing-seal-switch")
        a.wait("sealing off", lambda: a.find("contact-pairing-seal-switch").get("checked") is False or None)

        # Remove pairing asks first; Keep changes nothing, Remove ends it.
        a.click("contact-pairing-remove")
        a.wait_shown("remove-pairing-keep")
        a.click("remove-pairing-keep")
        a.wait("the question closed", lambda: not a.find("remove-pairing-dialog").get("visible") or None)
        self.assertTrue(a.find("contact-pairing-seal-switch").get("visible"))
        a.click("contact-pairing-remove")
        a.wait_shown("desk-confirm-remove-pairing")
        a.click("desk-confirm-remove-pairing")
        a.wait("not paired", lambda: a.find("contact-pair").get("visible") or None, deadline=120)
        self.assertFalse(a.find("contact-pairing-seal-switch").get("visible"))
        a.close()

        # The next run reads the same from the core: the pairing is gone.
        a = self.start(home_a)
        self.unlock(a, fp.PASSWORD_A)
        a.go("contacts")
        a.wait_shown(f"contact-row-{contact}")
        a.click(f"contact-row-{contact}")
        a.wait("still not paired", lambda: a.find("contact-pair").get("visible") or None, deadline=120)
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)
        a.close()

        # B hears it from its contact mailbox: Ann's detail shows the pairing as
        # removed by her, with Pair to start again, and nothing to switch.
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        self.choose_method(b, "murabox")
        self.turn_on(b, "send-murabox-not-on")
        b.go("contacts")
        b.wait_shown(f"contact-row-{at_b}")
        b.click(f"contact-row-{at_b}")
        b.wait("Ann's detail", lambda: self.text_of(b, "contact-detail-name") == NAME_AT_B)
        removed = f"Removed by {NAME_AT_B}"
        try:
            b.wait("removed by Ann", lambda: b.find("contact-pair").get("visible") and (
                lambda f: f.get("found") and f.get("visible"))(b.find_named(f"^{removed}$")), deadline=180)
        except AssertionError as e:
            raise AssertionError(f"{e}\nrelay:\n{relay.log()}") from None
        self.assertFalse(b.find("contact-pairing-seal-switch").get("visible"))
        # Settings › Invoices tells the same: removed by Ann, not verified, and no switch to turn.
        b.click("nav-settings")
        b.wait_route("settingsNode")
        b.click("subnav-settingsInvoices")
        b.wait_route("settingsInvoices")
        b.wait("Ann's row", lambda: (lambda f: f.get("found") and f.get("visible"))(b.find_named(f"^{removed}$")))
        self.assertFalse(b.find_named("^Verified").get("found"), b.names("settings-invoices-paired"))
        self.assert_log_keeps_no_secret(b, fp.PASSWORD_B)


    def test_deleting_a_paired_contact_ends_the_pairing_on_both_sides(self):
        relay, home_a, home_b, contact, at_b = self.paired_wallets(NAME_AT_B)

        # B deletes Ann: the question says the pairing goes too, and after it
        # no pairing of hers is left outside the contacts.
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)
        self.choose_method(b, "murabox")
        self.turn_on(b, "send-murabox-not-on")
        b.go("contacts")
        b.wait_shown(f"contact-row-{at_b}")
        b.click(f"contact-row-{at_b}")
        b.wait("Ann's detail", lambda: self.text_of(b, "contact-detail-name") == NAME_AT_B)
        b.wait_shown("contact-detail-trust")
        b.click("desk-contact-delete")
        b.wait_shown("delete-contact-do")
        self.assertTrue(b.find_named(f"Deleting {NAME_AT_B} also removes the pairing").get("found"),
                        b.names("delete-contact-dialog"))
        b.click("delete-contact-do")
        b.wait(f"{NAME_AT_B} gone", lambda: not b.find(f"contact-row-{at_b}").get("found"), deadline=120)
        b.wait("no pairing left outside the contacts", lambda: not b.find("contacts-orphans").get("visible")
               and not b.find_named("Not in contacts").get("found"), deadline=120)
        self.assert_log_keeps_no_secret(b, fp.PASSWORD_B)
        b.close()

        # A hears it: Bea's pairing reads removed by her, and nothing can be
        # sent through it any more (she has no address).
        a = self.start(home_a)
        self.unlock(a, fp.PASSWORD_A)
        self.choose_method(a, "murabox")
        self.turn_on(a, "send-murabox-not-on")
        a.go("contacts")
        a.wait_shown(f"contact-row-{contact}")
        a.click(f"contact-row-{contact}")
        a.wait("Bea's detail", lambda: self.text_of(a, "contact-detail-name") == NAME)
        try:
            a.wait("removed by Bea", lambda: (lambda f: f.get("found") and f.get("visible"))(
                a.find_named(f"^Removed by {NAME}$")), deadline=180)
        except AssertionError as e:
            raise AssertionError(f"{e}\nrelay:\n{relay.log()}") from None
        a.wait("Send disabled", lambda: a.find("contact-send").get("enabled") is False or None)
        a.wait_shown("desk-contact-pair")
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, lp.RELAY_PROGRAM, fp.SETTINGS, PAIR_PROGRAM = (
        os.path.abspath(a) for a in sys.argv[1:6])
    unittest.main(argv=[sys.argv[0], *sys.argv[6:]], verbosity=2)
