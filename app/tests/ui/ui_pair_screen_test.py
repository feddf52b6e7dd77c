#!/usr/bin/env python3
"""End-to-end test of pairing two wallets through the pair screen, both
real wallet_app windows open at once over the real wallet core and the
relay stand-in: A copies an invite message from its pair screen, B pastes
it into its own pair screen and answers; the reply and the finish travel
through the relay; both windows show the same check words, both users say
they match, and each wallet shows the other as verified on its contacts
page: A declines the offer to save B (a paired wallet no contact holds),
B saves A as a new contact. B may also paste A's invite on its send page,
which hands it to the same flow.
Usage (under run-under-xvfb and run-with-keyring):
ui_pair_screen_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> [test]"""
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_link_payment_test as lp  # noqa: E402  (the relay stand-in, the two homes)

fp = lp.fp
NAME_A = "Ann"
NAME_B = "Bea"
# Pairing steps cross the relay stand-in and each wallet's collection of its mail.
PAIR_DEADLINE = 180


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


def shown(app, name):
    f = app.find(name)
    return f if f.get("found") and f.get("visible") else None


class PairScreen(lp.LinkPayment):
    def ready(self, home, password):
        """The wallet of `home` open, unlocked, with relay mail on (pairing
        messages travel by it), on its contacts page."""
        app = self.start(home)
        self.unlock(app, password)
        self.choose_method(app, "murabox")
        self.turn_on(app, "send-murabox-not-on")
        app.go("contacts")
        return app

    def open_pair_screen(self, app):
        app.click("desk-contacts-pair")
        app.wait_route("pair")
        app.wait_shown("desk-pair-got-panel")

    def check_words(self, app):
        """The words of the check-words dialog once it shows, as the tiles read them."""
        app.wait("the check words", lambda: shown(app, "desk-check-match"), deadline=PAIR_DEADLINE)
        words = app.wait("the words read", lambda: app.names("check-words-tiles"))
        return words

    def verified_orphan(self, app, name):
        app.go("contacts")
        app.wait(f"{name} verified", lambda: (lambda f: f if f.get("found") and f.get("visible") else None)(
            app.find_named(f"^{re.escape(name)}, Verified$")), deadline=PAIR_DEADLINE)

    def two_wallets(self, b_route="contacts"):
        """Both wallets open on the relay stand-in with pairing on, B on
        `b_route`, and A's invite message copied from its pair screen: (a, b)."""
        relay = lp.Relay()
        self.addCleanup(relay.close)
        # Pairing is an experimental feature: on in the desktop preferences both wallets read.
        subprocess.run(["secret-tool", "store", "--label=korvo-wallet desk.settings", "user", "desk.settings",
                        "server", "korvo-wallet", "type", "plaintext"],
                       input=json.dumps({"advanced": {"features": ["pairing"]}}), text=True, check=True)
        home_a, home_b = self.homes(relay)
        self.make_wallet_b(home_a)
        self.make_wallet_b(home_b, template="created-b-second")
        b = self.ready(home_b, fp.PASSWORD_B)
        if b_route != "contacts":
            b.go(b_route)
            b.wait_route(b_route)
        a = self.ready(home_a, fp.PASSWORD_B)

        # A: the message way, the name B will see, and the invite copied.
        self.open_pair_screen(a)
        a.click("desk-pair-message")
        a.wait_shown("desk-pair-message-panel")
        self.type_into(a, "desk-pair-name", NAME_A, clear=True)
        a.wait("the name typed", lambda: a.find("desk-pair-name").get("text") == NAME_A)
        a.click("desk-pair-copy-invite")
        a.wait_shown("desk-pair-cancel-sent")
        return a, b

    def words_on_both(self, a, b):
        """A takes B's answer from the relay and goes on to the words; the
        words of both windows once they show, the same: (words_a, words_b)."""
        def a_next():
            return shown(a, "desk-check-match") or shown(a, "desk-confirm-back-check")
        a.wait("A's next step", a_next, deadline=PAIR_DEADLINE)
        if shown(a, "desk-confirm-back-check"):
            a.click("desk-confirm-back-check")
        words_a = self.check_words(a)
        words_b = self.check_words(b)
        self.assertGreaterEqual(len(words_a), 4, words_a)
        self.assertEqual(words_a, words_b)
        return words_a, words_b

    def paired_by_message(self):
        """A invites by message, B pastes it and answers, and both windows
        show the same check words: (a, b)."""
        a, b = self.two_wallets()

        # B comes back to its window: its contacts page offers the copied
        # invite; B puts the offer aside, opens its pair screen (which does not
        # read the clipboard on opening) and pastes the whole message.
        b.activate()
        b.wait("A's invite offered", lambda: shown(b, "pair-clip-not-now"), deadline=PAIR_DEADLINE)
        b.click("pair-clip-not-now")
        b.wait("the offer put aside", lambda: not shown(b, "pair-clip-dialog"))
        self.open_pair_screen(b)
        b.click("desk-pair-enter")
        b.key("ctrl+v")
        b.wait("the pasted invite", lambda: b.find("desk-pair-enter").get("text"))
        b.wait("Pair enabled", lambda: b.find("desk-pair-go").get("enabled"))
        b.click("desk-pair-go")
        try:
            b.wait("the invite to answer", lambda: shown(b, "desk-incoming-pair") or shown(b, "pair-outcome-close"))
        except AssertionError as e:
            raise AssertionError(f"the field reads {b.names('desk-pair-got-panel')}; {e}") from None
        self.assertFalse(shown(b, "pair-outcome-close"), b.names("pair-outcome-dialog"))
        self.type_into(b, "desk-incoming-name", NAME_B, clear=True)
        b.click("desk-incoming-pair")

        # A takes B's reply from the relay; with the finish link shown it goes on to the words.
        self.words_on_both(a, b)
        return a, b

    def test_a_invites_by_message_b_pastes_it_and_both_verify_the_words(self):
        a, b = self.paired_by_message()
        # A says so first: its words wait for B's answer.
        a.click("desk-check-match")
        a.wait_shown("check-words-waiting")
        self.assertTrue(shown(a, "desk-check-match"), "A's words stay while B has not answered")
        # B: verified at once, and offered to save A: saves A as a new contact
        # under the name A chose.
        b.click("desk-check-match")
        b.wait("B's words closed", lambda: not shown(b, "desk-check-match"))
        b.wait("B's offer to save", lambda: shown(b, "desk-saved-new"))
        b.click("desk-saved-new")
        b.wait("the new contact's name", lambda: shown(b, "pair-save-contact-save"))
        b.wait("the name offered", lambda: b.find("pair-save-contact-name").get("text") == NAME_A)
        # Without a name there is nothing to save: Save waits for one.
        b.click("pair-save-contact-name")
        b.key("ctrl+a")
        b.key("BackSpace")
        b.wait("Save off without a name", lambda: b.find("pair-save-contact-save").get("enabled") is False)
        b.key("ctrl+z")
        b.wait("the name back", lambda: b.find("pair-save-contact-name").get("text") == NAME_A)
        b.wait("Save on with it", lambda: b.find("pair-save-contact-save").get("enabled"))
        b.click("pair-save-contact-save")
        b.wait("B's offer closed", lambda: not shown(b, "desk-saved-new"))
        # A: verified on B's answer, and offered to save B; not now.
        a.wait("A's words closed on B's answer", lambda: not shown(a, "desk-check-match"), deadline=PAIR_DEADLINE)
        a.wait("A's offer to save", lambda: shown(a, "desk-saved-not-now"), deadline=PAIR_DEADLINE)
        a.click("desk-saved-not-now")
        a.wait("A's offer closed", lambda: not shown(a, "desk-saved-not-now"))

        # Each side's contacts page holds the other as verified: A's as a
        # pairing no contact holds, B's as the contact it saved.
        self.verified_orphan(a, NAME_B)
        self.verified_orphan(b, NAME_A)
        a.wait("A's pairing outside the contacts", lambda: shown(a, "contacts-orphans"), deadline=PAIR_DEADLINE)
        b.wait("B's pairing in a contact", lambda: not shown(b, "contacts-orphans"), deadline=PAIR_DEADLINE)
        for app in (a, b):
            self.assert_log_keeps_no_secret(app, fp.PASSWORD_B)

    def test_the_pending_list_shows_the_invite_waiting_for_its_answer_and_its_expiry(self):
        a, b = self.two_wallets()
        a.click("desk-pair-pending")
        a.wait_route("pairPending")
        row = a.wait("the invite's row", lambda: (lambda f: f if f.get("found") else None)(
            a.find_named(r", Link · expires in \d+ (h|min|d)")), deadline=PAIR_DEADLINE)
        self.assertTrue(row.get("visible"), row)
        self.assertFalse(shown(a, "desk-pending-empty"), a.names("pair-pending-screen"))

    def test_b_back_on_its_contacts_page_is_offered_the_copied_invite(self):
        """Every page of the contacts section looks at the clipboard when its
        window comes back: B, on its contacts page, is offered the invite A
        copied; "Use it" opens the invite to answer over that page."""
        a, b = self.two_wallets()
        b.activate()
        b.wait("A's invite offered", lambda: shown(b, "pair-clip-use"), deadline=PAIR_DEADLINE)
        self.assertEqual(b.route(), "contacts")
        b.click("pair-clip-use")
        b.wait("the invite to answer", lambda: shown(b, "desk-incoming-not-now") or shown(b, "pair-outcome-close"),
               deadline=PAIR_DEADLINE)
        self.assertFalse(shown(b, "pair-outcome-close"), b.names("pair-outcome-dialog"))
        self.assertTrue(b.find_named(f"^Pair with {re.escape(NAME_A)}\\?$").get("found"), b.names("desk-incoming-dialog"))
        self.assertEqual(b.route(), "contacts")

    def test_b_pastes_the_invite_on_its_send_page_not_now_then_pairs(self):
        """The send page hands a pasted invite to the pairing screens' shared
        flow: the invite to answer opens over it. "Not now" answers nothing
        (A's invite stays pending, B holds no pairing); pasted again, B pairs,
        waits for A's finish, and both verify the same words."""
        a, b = self.two_wallets(b_route="send")
        b.wait_shown("send-paste")
        b.click("send-paste")
        b.wait("the invite to answer", lambda: shown(b, "desk-incoming-not-now") or shown(b, "pair-outcome-close"))
        self.assertFalse(shown(b, "pair-outcome-close"), b.names("pair-outcome-dialog"))
        self.assertTrue(b.find_named(f"^Pair with {re.escape(NAME_A)}\\?$").get("found"), b.names("desk-incoming-dialog"))
        self.assertEqual(b.find("send-recipient").get("text"), "", "the form keeps what it held")
        b.click("desk-incoming-not-now")
        b.wait("the invite closed", lambda: not shown(b, "desk-incoming-not-now"))
        self.assertFalse(shown(b, "desk-wait-dialog"), "nothing was answered")
        # B holds no pairing; A's invite still waits for its answer.
        b.go("contacts")
        b.wait("B's contacts", lambda: shown(b, "desk-contacts-pair"))
        self.assertFalse(shown(b, "contacts-orphans"), b.names("contacts-orphans"))
        self.assertTrue(shown(a, "desk-pair-cancel-sent"), "A's invite stays pending")

        # Pasted again on the send page, the invite is answered.
        b.go("send")
        b.wait_shown("send-paste")
        b.click("send-paste")
        b.wait("the invite to answer again", lambda: shown(b, "desk-incoming-pair"))
        self.type_into(b, "desk-incoming-name", NAME_B, clear=True)
        b.click("desk-incoming-pair")
        b.wait("B waits for A's finish", lambda: shown(b, "desk-wait-dialog") or shown(b, "desk-check-match"),
               deadline=PAIR_DEADLINE)
        self.words_on_both(a, b)
        a.click("desk-check-match")
        a.wait_shown("check-words-waiting")
        b.click("desk-check-match")
        b.wait("B's offer to save", lambda: shown(b, "desk-saved-not-now"), deadline=PAIR_DEADLINE)
        b.click("desk-saved-not-now")
        a.wait("A's offer to save", lambda: shown(a, "desk-saved-not-now"), deadline=PAIR_DEADLINE)
        a.click("desk-saved-not-now")
        self.verified_orphan(a, NAME_B)
        self.verified_orphan(b, NAME_A)

    def test_words_that_do_not_match_on_one_side_end_the_pairing_on_both(self):
        a, b = self.paired_by_message()
        # A says they match and waits; B: "They do not match" asks first,
        # stopping drops the pairing.
        a.click("desk-check-match")
        a.wait_shown("check-words-waiting")
        b.click("desk-check-no-match")
        b.wait_shown("check-words-stop")
        b.click("check-words-stop")
        b.wait("B's words closed", lambda: not shown(b, "desk-check-match"))
        # A is told through the relay: its words close on the outcome, and
        # neither contacts page keeps the other.
        a.wait("A told of the mismatch", lambda: shown(a, "pair-outcome-close"), deadline=PAIR_DEADLINE)
        # The words close as the outcome opens: their fade may still run when it is shown.
        a.wait("A's words closed", lambda: not shown(a, "desk-check-match"), deadline=10)
        # Told that the pairing may have been changed on the way, not that the invite was used.
        self.assertTrue(a.find_named("changed on the way").get("found"), a.find("pair-outcome-dialog"))
        self.assertFalse(a.find_named("already used").get("found"))
        a.click("pair-outcome-close")
        for app, name in ((a, NAME_B), (b, NAME_A)):
            app.go("contacts")
            app.wait(f"{name} gone", lambda: not app.find_named(f"^{re.escape(name)}(, .*)?$").get("found"),
                     deadline=PAIR_DEADLINE)


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, lp.RELAY_PROGRAM, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
