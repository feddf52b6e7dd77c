#!/usr/bin/env python3
"""Failures told in the window's language (KORVO_UI_LANGUAGE: de, ru, th or
zh; German when unset) in the real wallet_app window over the real wallet
core: a Tor program that cannot start leaves Settings › Privacy saying so in
that language only, and a pairing whose relay nobody listens at tells its
failure in that language only. The names are read back as assistive
technology reads them, and each case leaves a picture of the window in
KORVO_UI_SHOTS (else the working folder). A label the history sidecar cannot
write, and a cancel of a split the node already has, are told in that
language only too. Outside German no Latin word is shown but the names.
Usage (under run-under-xvfb and run-with-keyring):
ui_language_failures_test.py <wallet_app> <mura> <settings.default.toml> [test]"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_activity_test as activity  # noqa: E402  (the desktop settings in the keyring)
import ui_file_payment_test as fp  # noqa: E402  (the wallet's home, the node stand-in)
import ui_tor_payment_test as tor  # noqa: E402  (Tor's shortened waits, the wallets' Tor program)

L10N = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "l10n")
# Seconds until the wallet gives up a Tor that cannot start: its restarts, each
# after three seconds (the shortened back-off), and the starts themselves.
TOR_GIVES_UP = 120
LANGUAGE = os.environ.get("KORVO_UI_LANGUAGE", "de")
# Scripts written without spaces: a word is any run of two letters or more.
UNSPACED = LANGUAGE in ("th", "zh")
# A payment's message long enough to make the send review taller than a
# window of 1280 by 800 (typed with the keys: no letters outside ASCII).
REVIEW_MESSAGE = ("Miete Januar und Februar, Nebenkosten, die Reparatur der Heizung im Flur, der neue Schluessel "
                  "fuer den Keller und die Rechnung vom Maler fuer das Treppenhaus, wie am Telefon besprochen. "
                  "Den Rest ueberweise ich naechste Woche. Danke!")
# The names a window in any language shows as they are.
NAMES = {"tor", "murabox", "mura", "razo"}


def catalogue(language):
    with open(os.path.join(L10N, f"{language}.json"), encoding="utf-8") as f:
        return json.load(f)


EN, LOC = catalogue("en"), catalogue(LANGUAGE)


def words(text):
    return {w.lower() for w in re.findall(r"[^\W\d_]{2,}" if UNSPACED else r"[^\W\d_]{4,}", text)}


def latin_words(text):
    """The Latin words of a text that are not names."""
    return sorted({w for w in re.findall(r"[A-Za-z]{3,}", text) if w.lower() not in NAMES})


def text_of(entry):
    """A catalogue entry's words, parameters left out."""
    if isinstance(entry, str):
        return entry
    parts = [entry.get("text", "")] + list(entry.get("plural", {}).values())
    return " ".join(p for p in parts if isinstance(p, str))


def english_words_in(shown, keys):
    """The words of `shown` that the English texts of `keys` hold and the window language's texts do not;
    outside German, every Latin word that is not a name."""
    english = set().union(*(words(text_of(EN[k])) for k in keys))
    local = set().union(*(words(text_of(LOC[k])) for k in keys))
    found = set(words(shown) & (english - local))
    if LANGUAGE != "de":
        found |= set(latin_words(shown))
    return sorted(found)


def pieces_of(entry):
    """A catalogue text's runs between its parameters."""
    return [p for p in re.split(r"\{\d\}", text_of(entry)) if len(p.strip()) >= (2 if UNSPACED else 4)]


def local_keys_in(shown):
    """The keys whose text in the window's language (parameters left out) the shown text holds."""
    return [key for key, entry in LOC.items() if pieces_of(entry) and all(p in shown for p in pieces_of(entry))]


def words_outside(shown, keys):
    """The words of `shown` that none of the texts of `keys` accounts for."""
    rest = shown
    for piece in sorted({p for k in keys for p in pieces_of(LOC[k])}, key=len, reverse=True):
        rest = rest.replace(piece, " ")
    return sorted(words(rest))


def setUpModule():
    # In place of the Tor network's client, a Tor program that cannot start:
    # each test's wallets start it as their Tor program (tor.program).
    tor.NETWORK = tempfile.mkdtemp(prefix="korvo-ui-notor.")
    broken = os.path.join(tor.NETWORK, "tor-client")
    with open(broken, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\necho 'could not bind to 127.0.0.1:9050: Address already in use' >&2\nexit 1\n")
    os.chmod(broken, 0o755)
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()
    shutil.rmtree(tor.NETWORK, ignore_errors=True)


class LanguageFailures(tor.TorPayment, activity.ActivityWindow):
    # The payments and the activity walk are the other tests' own.
    test_a_pays_b_at_its_onion_address = None
    test_a_fails_to_pay_an_onion_no_one_publishes = None
    test_activity_search_pages_timeline_label_and_a_refused_split = None
    # Tor's restart back-off is shortened (no onion is sent to), and the
    # wallet's first wait before it posts a payment again.
    CONFIG_WAITS = {"start_backoff_s": "[3, 3, 3, 3]", "repost_waits_min": "[1, 1, 1, 1]"}

    def shot(self, app, name):
        """A picture of the window as it stands, for the reviewer."""
        folder = os.environ.get("KORVO_UI_SHOTS") or os.getcwd()
        os.makedirs(folder, exist_ok=True)
        app.wait_placed()
        window = max(app.windows(), key=lambda w: uidriver.window_geometry(w)[2] * uidriver.window_geometry(w)[3])
        path = os.path.join(folder, f"{LANGUAGE}-{name}.png")
        subprocess.run(["import", "-window", window, path], check=True, timeout=60)
        return path

    def local_wallet(self, relay_port=None, **settings):
        """Wallet B made in a home of its own (its relay at `relay_port` of
        loopback when given), then opened again with the tested language as the window's
        language and the other desktop settings given."""
        downloads = tempfile.mkdtemp(prefix="korvo-ui-files.")
        self.addCleanup(lambda: shutil.rmtree(downloads, ignore_errors=True))
        home = self.make_home(downloads, relay=types.SimpleNamespace(port=relay_port) if relay_port else None)
        self.make_wallet_b(home)
        activity.change_settings(language=LANGUAGE, **settings)
        app = self.start(home)
        self.unlock(app, fp.PASSWORD_B)
        return app

    def local_wallet_a(self):
        """Wallet A restored and scanned with the window in English (its
        totals are read as English numbers), then opened again in the tested language:
        the window and the wallet's folder."""
        downloads = tempfile.mkdtemp(prefix="korvo-ui-files.")
        self.addCleanup(lambda: shutil.rmtree(downloads, ignore_errors=True))
        home = self.make_home(downloads)
        self.restore_wallet_a(home).close()
        with open(os.path.join(home, ".mura_cash_desktop", "wallets.json"), encoding="utf-8") as f:
            folder = json.load(f)["wallets"][0]["dataDir"]
        return home, folder

    def open_local(self, home, **settings):
        activity.change_settings(language=LANGUAGE, **settings)
        app = self.start(home)
        self.unlock(app, fp.PASSWORD_A)
        return app

    def assert_toast_in_language(self, app, title, *keys):
        """The window's toast that starts with `title`: it tells more than the
        title, in the catalogue's words of the window's language only; what it says."""
        toast = app.wait(f"the toast {title!r}", lambda: (lambda f: f if f.get("visible") and (
            f.get("accessibleName") or "").startswith(title) else None)(app.find("wallet-toast")), deadline=120)
        shown = toast.get("accessibleName") or ""
        self.assertGreater(len(shown), len(title) + 2, "the toast tells why")
        found = local_keys_in(shown)
        for key in keys:
            self.assertIn(key, found, shown)
        # Every word of it is the catalogue's: no English and no
        # system message of its own.
        self.assertEqual(words_outside(shown, found), [], (shown, found))
        self.assertEqual(english_words_in(shown, found), [], (shown, found))
        return shown

    def test_a_label_that_cannot_be_saved_is_told_in_the_language(self):
        home, folder = self.local_wallet_a()
        app = self.open_local(home)
        # Folders where the open wallet's history writes its journal line and
        # its temporary file for a whole write: the label cannot be written,
        # and nothing else of the wallet is touched.
        for name in ("qvk_meta.journal", "qvk_meta.tmp"):
            os.makedirs(os.path.join(folder, name, "held"))
        app.go("activity")
        # The newest payments stand at the top of the list.
        row = app.wait("a payment row", lambda: next((f"tx-{i}" for i in range(fp.BLOCKS + 40, 0, -1)
                                                      if app.find(f"tx-{i}").get("visible")), None), deadline=120)
        app.click(row)
        app.wait("the payment's detail", lambda: app.find("tx-detail-amount").get("visible"))
        app.click("tx-label-pen" if app.find("tx-label-pen").get("visible") else "tx-facts-label")
        app.wait_shown("tx-label-field")
        uidriver.xdotool("type", "--delay", "20", "Miete")
        app.key("Return")
        self.assert_toast_in_language(app, LOC["deskTxLabelNotSaved"], "deskTxLabelNotSaved")
        self.shot(app, "label-not-saved")
        sidecar = os.path.join(folder, "qvk_meta.json")
        if os.path.exists(sidecar):
            with open(sidecar, encoding="utf-8") as f:
                self.assertNotIn("Miete", f.read())

    def test_a_cancel_the_node_refuses_is_told_in_the_language(self):
        # A split stored while the node refuses every transaction; the node
        # takes transactions again and the wallet posts the split by itself
        # (its first wait before posting again is shortened to a minute)
        # while the dialog still offers to cancel it: the cancel is refused,
        # as the node has the split.
        home, _ = self.local_wallet_a()
        refuse = lambda on: self.assertIs(fp.NODE.owner("refuse_transactions", [on]).get("result", {}).get(
            "Ok", {}).get("refusing"), on)
        refuse(True)
        self.addCleanup(lambda: fp.NODE.owner("refuse_transactions", [False]))
        app = self.open_local(home, advanced={"features": ["outputs"]})
        app.go("outputs")
        app.wait_shown("outputs-list")
        app.wait("the split estimate", lambda: app.find("out-split-card-button").get("enabled"), deadline=120)
        self.into_view(app, "out-split-card-button", "outputs-screen")
        app.click("out-split-card-button")
        app.wait("the split's button", lambda: (lambda f: f if f.get("visible") and f.get("enabled") else None)(
            app.find("self-send-go")), deadline=120)
        app.click("self-send-go")
        app.wait_shown("self-send-not-posted")
        refuse(False)
        app.wait("the split in the node's pool", lambda: fp.foreign(fp.NODE, "get_pool_size") > 0, deadline=240)
        app.wait("Cancel split", lambda: app.find("self-send-cancel-it").get("visible") and app.find(
            "self-send-cancel-it").get("enabled"))
        app.click("self-send-cancel-it")
        self.assert_toast_in_language(app, LOC["deskOutToastNotCancelled"], "deskOutToastNotCancelled",
                                    "deskErrCancelRefused")
        self.shot(app, "cancel-refused")

    def test_the_review_shows_its_password_whole_and_takes_it_typed_once(self):
        # At 1280 by 800 the review of a longer language with a message is
        # taller than the window: its password field stands whole in the
        # dialog's view, a click where it shows gives it the keys, and the
        # password typed once lets the send go.
        home, _ = self.local_wallet_a()
        app = self.open_local(home)
        self.narrow(app)
        app.go("send")
        self.click_at(app, "send-method", 5 / 6)
        app.wait("the file method", lambda: not app.find("send-recipient").get("visible"))
        self.type_into(app, "send-amount", "2")
        self.type_into(app, "send-message", REVIEW_MESSAGE)
        app.wait("the fee estimate", lambda: re.search(r"\d", app.find("send-sum-fee").get("text", "")))
        self.open_review(app)
        field = app.still("send-password")
        # The German review is taller than the window: its body scrolls.
        if LANGUAGE == "de":
            self.assertIn("atEnd", field, "the review fits the window; the case tests nothing")
        self.shot(app, "send-review-password")
        shown = field["shown"]
        self.assertEqual([round(shown.get(k, 0)) for k in ("x", "y", "w", "h")],
                         [round(field[k]) for k in ("x", "y", "w", "h")], "the password field in view whole")
        app.activate()
        uidriver.pointer_to(int(shown["x"] + shown["w"] / 2), int(shown["y"] + shown["h"] / 2))
        uidriver.xdotool("click", "1")
        app.wait("the password field focused", lambda: app.find("send-password").get("focused"), deadline=10)
        uidriver.xdotool("type", "--delay", "15", fp.PASSWORD_A)
        app.wait("the send enabled", lambda: app.find("send-confirm").get("enabled"))
        self.assertEqual(self.confirm(app, fp.PASSWORD_A, typed=True), "send-file-ready")

    def test_a_tor_that_cannot_start_is_told_in_the_language(self):
        app = self.local_wallet()
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.click("subnav-settingsPrivacy")
        app.wait_route("settingsPrivacy")
        app.wait_shown("privacy-tor-switch")
        app.click("privacy-tor-switch")

        def line():
            return app.find("privacy-tor-state").get("accessibleName") or ""
        failed = LOC["deskSetPrivTorFailed"]
        app.wait("the failure on the privacy page", lambda: line().startswith(failed), deadline=TOR_GIVES_UP)
        app.wait("the page not busy", lambda: app.find("privacy-tor-switch").get("visible"), deadline=60)
        shown = line()
        self.assertIn(LOC["deskErrTorStart"], shown)
        self.assertEqual(english_words_in(shown, ["deskSetPrivTorFailed", "deskSetPrivProblemDetail",
                                                  "deskErrTorStart"]), [], shown)
        self.assertTrue(app.find("privacy-tor-retry").get("visible"))
        self.shot(app, "tor-cannot-start")

    def test_a_pairing_whose_relay_nobody_listens_at_is_told_in_the_language(self):
        # A port of loopback nothing listens on: the relay cannot be reached.
        port = uidriver.free_port()
        app = self.local_wallet(relay_port=port, advanced={"features": ["pairing"]})
        # Relay mail is on from the start: it tries the relay that cannot be
        # reached, so there is nothing to turn on.
        app.go("contacts")
        app.click("desk-contacts-pair")
        app.wait_route("pair")
        app.wait_shown("desk-pair-got-panel")
        app.click("desk-pair-message")
        app.wait_shown("desk-pair-message-panel")
        self.type_into(app, "desk-pair-name", "Bea", clear=True)
        app.wait("the name typed", lambda: app.find("desk-pair-name").get("text") == "Bea")
        # The longer texts make the page taller than the window: the page is scrolled to the button first.
        x, y = app.centre("desk-pair-message-panel")
        uidriver.pointer_to(x, y)
        uidriver.xdotool("click", "--repeat", "5", "--delay", "60", "5")
        app.click("desk-pair-copy-invite")
        app.wait_shown("desk-pair-cancel-sent")
        title = LOC["pairRelayUnreachableTitle"]
        told = app.wait("the relay told unreachable", lambda: (lambda f: f if f.get("found") and f.get("visible")
                                                               else None)(app.find_named("^" + re.escape(title))),
                        deadline=180)
        shown = told.get("accessibleName") or title
        self.assertEqual(english_words_in(shown, ["pairRelayUnreachableTitle"]), [], shown)
        names = " ".join(app.names("desk-pair-message-panel"))
        self.assertIn(title, names)
        self.assertEqual(english_words_in(names, ["pairRelayUnreachableTitle", "pairAwaitReplyTitle",
                                                  "pairAwaitReplyBody", "pairByItself", "pairPasteReply"]),
                         [], names)
        self.shot(app, "pairing-relay-unreachable")


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
