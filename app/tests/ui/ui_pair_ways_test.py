#!/usr/bin/env python3
"""End-to-end tests of the two other ways of pairing on the pair screen, both
real wallet_app windows open at once over the real wallet core and the relay
stand-in (which is also the meeting relay of the words):
- by words: A reads out the five words its pair screen shows, B types them
  into its own pair screen and answers the invite it finds; once both
  confirm, A's words panel says B is verified instead of waiting, and each
  saves the other as a new contact from the offer that follows;
- in person: A shows its card and copies its pairing link, B pastes it, is
  shown its own link back and copies it; A takes it from the clipboard when
  it comes back to its window.
Each ends with the same check words on both screens, both confirm, and each
contacts page shows the other as verified; in person, words one side says
do not match end the pairing on both.
Usage (under run-under-xvfb and run-with-keyring):
ui_pair_ways_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> [test]"""
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_activity_test as activity  # noqa: E402  (bringing an element into sight)
import ui_link_payment_test as lp  # noqa: E402  (the relay stand-in, the two homes)
import ui_pair_screen_test as ps  # noqa: E402  (the pair screen's steps)
from ui_settings_phrase_test import clipboard  # noqa: E402

fp = lp.fp
NAME_A = ps.NAME_A
NAME_B = ps.NAME_B
PAIR_DEADLINE = ps.PAIR_DEADLINE
shown = ps.shown


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


class PairWays(lp.LinkPayment):
    ready = ps.PairScreen.ready
    open_pair_screen = ps.PairScreen.open_pair_screen
    check_words = ps.PairScreen.check_words
    verified_orphan = ps.PairScreen.verified_orphan
    into_view = activity.ActivityWindow.into_view

    def two_wallets(self, features=("pairing",)):
        """Two new wallets with `features` on (pairing), relay mail on, each on
        its contacts page: (a, b); their relay and homes are kept as `relay`
        and `home_a`, `home_b`."""
        relay = lp.Relay()
        self.addCleanup(relay.close)
        subprocess.run(["secret-tool", "store", "--label=korvo-wallet desk.settings", "user", "desk.settings",
                        "server", "korvo-wallet", "type", "plaintext"],
                       input=json.dumps({"advanced": {"features": list(features)}}), text=True, check=True)
        home_a, home_b = self.homes(relay)
        self.relay, self.home_a, self.home_b = relay, home_a, home_b
        self.make_wallet_b(home_a)
        self.make_wallet_b(home_b, template="created-b-second")
        b = self.ready(home_b, fp.PASSWORD_B)
        a = self.ready(home_a, fp.PASSWORD_B)
        return a, b

    def name_as(self, app, name):
        self.type_into(app, "desk-pair-name", name, clear=True)
        app.wait("the name typed", lambda: app.find("desk-pair-name").get("text") == name)

    def wait_copied(self, app):
        app.wait("the copy done", lambda: (lambda f: f.get("visible") and "Copied" in f.get("accessibleName", ""))(
            app.find("wallet-toast")))

    def enter_and_pair(self, app, text=None):
        """Into the words-or-link field: the text typed, or what the clipboard holds pasted; then Pair."""
        # Below a long way panel the field is out of sight until scrolled to.
        self.into_view(app, "desk-pair-enter", "pair-screen")
        if text is None:
            app.click("desk-pair-enter")
            app.key("ctrl+v")
        else:
            self.type_into(app, "desk-pair-enter", text, clear=True)
        app.wait("the field filled", lambda: app.find("desk-pair-enter").get("text"))
        app.wait("Pair enabled", lambda: app.find("desk-pair-go").get("enabled"))
        self.into_view(app, "desk-pair-go", "pair-screen")
        app.click("desk-pair-go")

    def save_as_new(self, app, name):
        """On the offer to save the pairing: "Save as a new contact" under the
        name offered (`name`, the one the other side chose)."""
        app.click("desk-saved-new")
        app.wait("the new contact's name", lambda: shown(app, "pair-save-contact-save"))
        app.wait("the name offered", lambda: app.find("pair-save-contact-name").get("text") == name)
        app.click("pair-save-contact-save")

    def both_match_and_verify(self, a, b, words_shown=False, save=False):
        """The same words on both screens; A says they match first and waits,
        B's match verifies both; neither saves the other now, or, with `save`,
        each saves the other as a new contact (with `words_shown`, A's words
        panel then says B is verified and waits no more), and each contacts
        page shows the other verified: a pairing no contact holds, or the
        contact it was saved as."""
        words_a = self.check_words(a)
        words_b = self.check_words(b)
        self.assertGreaterEqual(len(words_a), 4, words_a)
        self.assertEqual(words_a, words_b)
        a.click("desk-check-match")
        a.wait_shown("check-words-waiting")
        b.click("desk-check-match")
        for app, other in ((b, NAME_A), (a, NAME_B)):
            app.wait("the words closed", lambda: not shown(app, "desk-check-match"), deadline=PAIR_DEADLINE)
            app.wait("the offer to save", lambda: shown(app, "desk-saved-not-now"), deadline=PAIR_DEADLINE)
            if save:
                self.save_as_new(app, other)
            else:
                app.click("desk-saved-not-now")
            app.wait("the offer closed", lambda: not shown(app, "desk-saved-new"))
        if words_shown:
            a.wait("the words answered", lambda: self.text_of(a, "desk-pair-words-answered") == f"{NAME_B} is verified",
                   deadline=PAIR_DEADLINE)
            self.assertFalse(a.find_named("^Waiting for their wallet").get("found"), a.names("desk-pair-words-panel"))
            self.assertFalse(shown(a, "desk-pair-verify-words"))
        self.verified_orphan(a, NAME_B)
        self.verified_orphan(b, NAME_A)
        for app in (a, b):
            if save:
                # The contact holds the pairing: no pairing is left outside the contacts.
                app.wait("the pairing in a contact", lambda: not shown(app, "contacts-orphans"), deadline=PAIR_DEADLINE)
            self.assert_log_keeps_no_secret(app, fp.PASSWORD_B)

    def test_a_reads_out_five_words_b_types_them_and_both_verify(self):
        a, b = self.two_wallets()
        self.pair_by_words(a, b)

    def pair_by_words(self, a, b):
        """A reads out its five words, B types them and answers A's invite; both verify."""
        # A: the words way (both online), the name B will see; the five words appear.
        self.open_pair_screen(a)
        a.click("desk-pair-words")
        a.wait_shown("desk-pair-words-panel")
        self.name_as(a, NAME_A)
        words = a.wait("the five words", lambda: (lambda n: n if len(n) == 5 else None)(
            a.names("desk-pair-words-tiles")), deadline=PAIR_DEADLINE)
        self.assertTrue(all(re.fullmatch(r"[a-z]+", w) for w in words), words)

        # B types them as heard (capitals and extra blanks aside) and finds A's invite on the meeting relay.
        self.open_pair_screen(b)
        self.enter_and_pair(b, "  ".join(w.capitalize() for w in words))
        b.wait("the invite to answer", lambda: shown(b, "desk-incoming-pair") or shown(b, "pair-outcome-close"),
               deadline=PAIR_DEADLINE)
        self.assertFalse(shown(b, "pair-outcome-close"), b.names("pair-outcome-dialog"))
        # The invite is A's, under the name A chose.
        self.assertTrue(b.find_named(re.escape(NAME_A)).get("found"), b.find("desk-incoming-dialog"))
        self.type_into(b, "desk-incoming-name", NAME_B, clear=True)
        b.click("desk-incoming-pair")

        # A hears the answer through the relay and goes on to the words.
        def a_next():
            return shown(a, "desk-check-match") or shown(a, "desk-confirm-back-check")
        a.wait("A's next step", a_next, deadline=PAIR_DEADLINE)
        if shown(a, "desk-confirm-back-check"):
            a.click("desk-confirm-back-check")
        self.both_match_and_verify(a, b, words_shown=True, save=True)

    def exchanged_cards(self):
        """A and B give each other their pairing links; both then show the check words: (a, b)."""
        a, b = self.two_wallets()

        # B: the name A will see, with no card of its own yet (the message way makes none).
        self.open_pair_screen(b)
        b.click("desk-pair-message")
        b.wait_shown("desk-pair-message-panel")
        self.name_as(b, NAME_B)

        # A: in person, its name; its code shows, and its pairing link is copied.
        self.open_pair_screen(a)
        a.click("desk-pair-in-person")
        a.wait_shown("desk-pair-in-person-panel")
        self.name_as(a, NAME_A)
        a.wait_shown("desk-pair-code")
        a.click("desk-pair-copy-card")
        self.wait_copied(a)

        # B pastes A's link: its own card is made now and shown back to give to A.
        self.enter_and_pair(b)
        b.wait("B's card to give back", lambda: shown(b, "pair-card-back-copy") or shown(b, "pair-outcome-close"),
               deadline=PAIR_DEADLINE)
        self.assertFalse(shown(b, "pair-outcome-close"), b.names("pair-outcome-dialog"))
        b.click("pair-card-back-copy")
        self.wait_copied(b)
        back = clipboard()
        self.assertTrue(back.startswith("ravideri://contact/1/"), back)
        b.click("pair-card-back-verify")
        b.wait("B's card given back", lambda: not shown(b, "pair-card-back-copy"))

        # A comes back to its window: B's link on the clipboard is offered, and used.
        a.activate()
        a.wait("B's link offered", lambda: shown(a, "pair-clip-use"), deadline=PAIR_DEADLINE)
        a.click("pair-clip-use")
        return a, b

    def test_a_and_b_exchange_their_cards_in_person_and_both_verify(self):
        a, b = self.exchanged_cards()
        self.both_match_and_verify(a, b)

    def test_words_that_do_not_match_in_person_end_the_pairing_on_both(self):
        # In person there is no pairing row between the two: B's answer reaches A through the contact's mailbox.
        a, b = self.exchanged_cards()
        self.check_words(a)
        self.check_words(b)
        a.click("desk-check-match")
        a.wait_shown("check-words-waiting")
        b.click("desk-check-no-match")
        b.wait_shown("check-words-stop")
        b.click("check-words-stop")
        b.wait("B's words closed", lambda: not shown(b, "desk-check-match"))
        a.wait("A told of the mismatch", lambda: shown(a, "pair-outcome-close"), deadline=PAIR_DEADLINE)
        # The words close as the outcome opens: their fade may still run when it is shown.
        a.wait("A's words closed", lambda: not shown(a, "desk-check-match"), deadline=10)
        self.assertTrue(a.find_named("changed on the way").get("found"), a.find("pair-outcome-dialog"))
        a.click("pair-outcome-close")
        for app, name in ((a, NAME_B), (b, NAME_A)):
            app.go("contacts")
            app.wait(f"{name} gone", lambda: not app.find_named(f"^{re.escape(name)}(, .*)?$").get("found"),
                     deadline=PAIR_DEADLINE)


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, lp.RELAY_PROGRAM, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
