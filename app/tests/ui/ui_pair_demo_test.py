#!/usr/bin/env python3
"""The demonstration wallet pairs with its sample peer through the pair
screen, in the real window: by message (the invite copied, the peer's reply
pasted back) and in person (the code shown, the peer's pairing link pasted);
each ends in the check words, confirmed, and the peer shows as verified on
the contacts page. The peer's texts are the ones the demonstration's pairing
service hands out for it. Usage:
ui_pair_demo_test.py <wallet_app> (under run-under-xvfb with KORVO_XVFB_WM=1)."""
import base64
import json
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_activity_test as activity  # noqa: E402  (bringing an element into sight)
from ui_settings_phrase_test import clipboard  # noqa: E402

PROGRAM = None
NAME = "Ann"
# The names the demonstration's sample peer answers under.
REPLY_NAME = "Sasha"
CARD_NAME = "Robin"


def link(kind, fields):
    """A pairing link as the demonstration's service writes it: its fields as base64url JSON, unpadded."""
    data = base64.urlsafe_b64encode(json.dumps(fields, separators=(",", ":")).encode()).decode().rstrip("=")
    return f"ravideri://{kind}/1/{data}"


def fields_of(text):
    m = re.search(r"ravideri://pair/1/([A-Za-z0-9_-]+)", text)
    if not m:
        return None
    data = m.group(1)
    return json.loads(base64.urlsafe_b64decode(data + "=" * (-len(data) % 4)))


def shown(app, name):
    f = app.find(name)
    return f if f.get("found") and f.get("visible") else None


class PairDemo(unittest.TestCase):
    into_view = activity.ActivityWindow.into_view
    feature_on = activity.ActivityWindow.feature_on

    def open_pair_screen(self):
        stubs = uidriver.stub_dbus_send(tempfile.mkdtemp(prefix="korvo-ui-bin."), "unlocked")
        app = uidriver.App(PROGRAM, ["--demo"], home=tempfile.mkdtemp(prefix="korvo-ui-home."),
                           env={"PATH": stubs + os.pathsep + os.environ.get("PATH", "")})
        self.addCleanup(app.close)
        app.wait_route("unlock")
        app.ask({"demoUnlock": True})
        app.wait_route("overview")
        # Pairing is an experimental feature: on from Settings › Advanced.
        self.feature_on(app, "pairing")
        app.go("contacts")
        app.click("desk-contacts-pair")
        app.wait_route("pair")
        app.wait_shown("desk-pair-got-panel")
        return app

    def press(self, app, name):
        """Clicks an element of the pair screen once it is scrolled into sight."""
        self.into_view(app, name, "pair-screen")
        app.click(name)

    def way(self, app, tile, panel):
        app.click(tile)
        app.wait_shown(panel)
        app.type("desk-pair-name", NAME, clear=True)
        app.wait("the name typed", lambda: app.find("desk-pair-name").get("text") == NAME)

    def pair_from_field(self, app, text):
        self.into_view(app, "desk-pair-enter", "pair-screen")
        # Typed once: the driver types only into a field that holds the focus.
        app.type("desk-pair-enter", text, clear=True)
        seen = {}

        def typed():
            seen["text"] = app.find("desk-pair-enter").get("text")
            return seen["text"] == text

        try:
            app.wait("the link typed", typed)
        except AssertionError as e:
            # What the field holds tells lost, doubled or changed keys apart.
            # The field's focus and the page shown tell a cleared field from keys sent elsewhere.
            raise AssertionError(f"the field holds {seen.get('text')!r} where {text!r} was typed; field now "
                                 f"{app.find('desk-pair-enter')!r} on route {app.route()!r}\n{e}") from None
        app.wait("Pair enabled", lambda: app.find("desk-pair-go").get("enabled"))
        self.press(app, "desk-pair-go")

    def match_and_see_verified(self, app, name):
        """The check words, "They match", no save for now; the contacts page shows the peer verified."""
        app.wait("the check words", lambda: shown(app, "desk-check-match"))
        words = app.names("check-words-tiles")
        self.assertEqual(len(words), 4, words)
        app.click("desk-check-match")
        app.wait("the words closed", lambda: not shown(app, "desk-check-match"))
        app.wait("the offer to save", lambda: shown(app, "desk-saved-not-now"))
        self.assertTrue(app.find_named(re.escape(name)).get("found"), app.find("paired-save-dialog"))
        app.click("desk-saved-not-now")
        app.wait("the offer closed", lambda: not shown(app, "desk-saved-not-now"))
        app.go("contacts")
        app.wait(f"{name} verified", lambda: shown(app, "contacts-orphans") and app.find_named(
            f"^{re.escape(name)}, Verified$").get("visible"))

    def test_the_peer_answers_an_invite_by_message_and_is_verified(self):
        app = self.open_pair_screen()
        self.way(app, "desk-pair-message", "desk-pair-message-panel")
        self.press(app, "desk-pair-copy-invite")
        app.wait_shown("desk-pair-cancel-sent")
        invite = app.wait("the invite on the clipboard", lambda: fields_of(clipboard()))
        self.assertEqual(invite.get("n"), NAME, invite)

        # The peer's reply to that invite, pasted back: the wallet finishes it.
        self.pair_from_field(app, link("pair-reply", {"t": invite["t"], "n": REPLY_NAME}))
        app.wait("the finish link or the words",
                 lambda: shown(app, "desk-confirm-back-check") or shown(app, "desk-check-match"))
        if shown(app, "desk-confirm-back-check"):
            app.click("desk-confirm-back-check")
        self.match_and_see_verified(app, REPLY_NAME)

    def test_the_peers_pairing_link_is_pasted_in_person_and_verified(self):
        app = self.open_pair_screen()
        self.way(app, "desk-pair-in-person", "desk-pair-in-person-panel")
        app.wait_shown("desk-pair-code")

        # With this wallet's code already shown, the peer's link leads straight to the words.
        self.pair_from_field(app, link("contact", {"c": "card-of-the-peer", "n": CARD_NAME}))
        self.match_and_see_verified(app, CARD_NAME)
        self.assertFalse(shown(app, "pair-card-back-dialog"))


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
