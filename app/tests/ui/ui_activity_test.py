#!/usr/bin/env python3
"""End-to-end test of the activity screen in the real wallet_app window over
the real wallet core. A wallet restored from the phrase the node stand-in
mines to splits its coins into 4 on the outputs screen while the node
refuses every transaction: the split is stored but "Not posted", Post again
fails as long as the node refuses, and the activity row reads "Not on the
network" with Post again in the payment's detail. Once the node takes
transactions again Post again posts it and the mined split is confirmed.
Two payments by file (1,234.5 and 234.5 MURA) then give the list amounts to
search for: typed in English ("1,234.5", "234.5") and, after a restart in
German, in the German form ("1.234,5"), each finding exactly its rows. The
restored rewards fill many pages of the list, which the pager turns. A
payment's timeline is read and a label set in its detail is the row's title,
on a wide window and in the narrow detail's page; a label edited in a row
is found by the search.
Usage (under run-under-xvfb and run-with-keyring):
ui_activity_test.py <wallet_app> <mura> <settings.default.toml>"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_file_payment_test as fp  # noqa: E402  (the wallet's home, restore and file sends)

# Enough mined rewards for some 30 of them to have matured (a reward
# matures after 1,440 blocks): about 1,800 MURA to split and then to send.
BLOCKS = 1470
BIG = Decimal("1234.5")
SMALL = Decimal("234.5")
LABEL = "Rent for March"
NARROW_LABEL = "Bike from Ola"
ROW_LABEL = "Coffee beans"
PAGE = 12
REFUSED = "Failed to update pool: the node refuses transactions"


def setUpModule():
    fp.BLOCKS = BLOCKS
    fp.NODE = fp.mined_node(BLOCKS)


def tearDownModule():
    fp.tearDownModule()


def refuse(on):
    answer = fp.NODE.owner("refuse_transactions", [on])
    assert answer.get("result", {}).get("Ok", {}).get("refusing") is on, answer


SETTINGS_ITEM = ["xdg:schema", "org.qt.keychain", "user", "desk.settings", "server", "korvo-wallet", "type", "plaintext"]


def change_settings(**members):
    """Sets members of the desktop settings where the wallet keeps them: the
    item of key "desk.settings" of the service "korvo-wallet" in the private
    Secret Service, in the keychain library's schema. (The settings screens
    that switch the outputs screen on and choose the language are not part
    of the window yet.)"""
    got = subprocess.run(["secret-tool", "lookup", *SETTINGS_ITEM], capture_output=True, text=True)
    settings = json.loads(got.stdout) if got.returncode == 0 and got.stdout.strip() else {}
    settings.update(members)
    subprocess.run(["secret-tool", "store", "--label", "korvo-wallet desk.settings", *SETTINGS_ITEM],
                   input=json.dumps(settings), text=True, check=True)


def digits(text):
    """The amount of a shown text as a number, in either language's form:
    the last "." or "," followed by exactly four digits is the decimal sign."""
    m = re.search(r"([0-9][0-9.,\u00a0\u202f ]*)[.,]([0-9]{4})(?![0-9])", text)
    assert m, text
    return Decimal(re.sub(r"[^0-9]", "", m.group(1)) + "." + m.group(2))


def shown_part(app, screen):
    """The top and bottom of what the window shows of `screen`: a page can
    stand taller than its window (laid out before the window took its
    size), and an element below the window's edge is not in sight."""
    top, bottom = screen["y"], screen["y"] + screen["h"]
    cx, cy = screen["x"] + 1, screen["y"] + 1
    for w in app.windows():
        x, y, width, height = uidriver.window_geometry(w)
        if x <= cx < x + width and y <= cy < y + height:
            top, bottom = max(top, y), min(bottom, y + height)
            break
    return top, bottom


class ActivityWindow(fp.WindowPayment):
    def rows(self, app, ids):
        """The payment rows of the list shown now among `ids`, top to bottom."""
        shown = []
        for i in ids:
            f = app.find(f"tx-{i}")
            if f.get("found") and f.get("visible"):
                shown.append((f["y"], i))
        return [i for _, i in sorted(shown)]

    def all_rows(self, app):
        return self.rows(app, range(0, BLOCKS + 40))

    def wait_rows(self, app, what, check, ids=None):
        """Waits until the shown rows (among `ids`, else all) pass `check`; the rows."""
        got = []

        def look():
            got[:] = self.rows(app, ids) if ids is not None else self.all_rows(app)
            return check(got) or None
        app.wait(what, look, deadline=60)
        return list(got)

    def widen(self, app):
        """The window made as large as the screen allows, so the activity
        screen stands the detail pane beside the list."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                               capture_output=True, text=True).stdout.split()
        for window in found:
            uidriver.xdotool("windowmove", window, "0", "0")
            uidriver.xdotool("windowsize", window, "1580", "980")
        app.wait_placed(again=True)

    def narrow(self, app):
        """The window back at the size it first opens with."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                               capture_output=True, text=True).stdout.split()
        for window in found:
            uidriver.xdotool("windowsize", window, "1280", "800")
        app.wait_placed(again=True)

    def into_view(self, app, name, screen):
        """Scrolls the screen's page with the wheel, as a user brings an
        element into sight: until it stands clear of the page's top bar and
        bottom margin, or the page scrolls no further that way (its end).
        After the first turn of the wheel it knows how far one turn goes and
        turns as often as the way left needs at once; each time it waits for
        the element to move and stand still, not for a set time."""
        app.activate()
        step = None
        for _ in range(60):
            s = app.wait_shown(screen)
            f = app.wait_shown(name)
            top, bottom = shown_part(app, s)
            top, bottom = top + 64, bottom - 64
            if f["y"] >= top and f["y"] + f["h"] <= bottom:
                return f
            down = f["y"] + f["h"] > bottom
            way = f["y"] + f["h"] - bottom if down else top - f["y"]
            turns = max(1, min(20, int(way / step))) if step else 1
            x, y = int(s["x"] + s["w"] / 2), int(s["y"] + s["h"] / 2)
            uidriver.xdotool("mousemove", "--sync", str(x), str(y))
            uidriver.xdotool("click", "--repeat", str(turns), "--delay", "20", "5" if down else "4")
            # The turn moves the element, or the page stands at its end that
            # way (the probe tells; an element on no scrolling page has none).
            # A loaded machine may take a while for a turn of the wheel: no
            # time says the page ended.
            moved = app.wait(f"{name} moved by the wheel, or its page at its end",
                             lambda: (lambda g: "moved" if abs(g["y"] - f["y"]) >= 0.5 else
                                      "end" if g.get("atEnd" if down else "atTop", True) else None)(
                                          app.wait_shown(name)))
            if moved == "end":
                return app.wait_shown(name)
            g = app.still(name)
            if abs(g["y"] - f["y"]) >= 0.5:
                step = abs(g["y"] - f["y"]) / turns
        raise AssertionError(f"{name} never came into sight")

    def feature_on(self, app, feature):
        """Switches an Advanced feature on from Settings › Advanced, as a user does."""
        app.click("nav-settings")
        app.wait("a settings page", lambda: app.route().startswith("settings"))
        app.click("subnav-settingsAdvanced")
        app.wait_route("settingsAdvanced")
        self.into_view(app, f"adv-{feature}-switch", "settings-frame")
        app.click(f"adv-{feature}-switch")
        app.wait(f"{feature} on", lambda: app.find(f"adv-{feature}-switch").get("checked"))

    def search(self, app, text):
        """Types `text` into the emptied search field."""
        if app.find("activity-search-clear").get("visible"):
            app.click("activity-search-clear")
            app.wait("the search emptied", lambda: not app.find("activity-search-clear").get("visible"))
        self.type_into(app, "activity-search", text)
        app.wait("the search taken", lambda: app.find("activity-search-clear").get("visible"))

    def amount_of(self, app, tx):
        return digits(self.text_of(app, f"tx-amount-{tx}"))

    def steps(self, app):
        """The detail's timeline: (title, note) of each step."""
        out = []
        for i in range(8):
            f = app.find(f"tx-step-title-{i}")
            if not (f.get("found") and f.get("visible")):
                break
            note = app.find(f"tx-step-note-{i}")
            out.append((f.get("text"), note.get("text") if note.get("visible") else ""))
        return out

    def open_detail(self, app, tx, by_title=False):
        """The payment's detail: beside the list on a wide window, else a page
        of its own. `by_title`: the row is clicked on its title (on a narrow
        window the row's middle holds its Finalize button under the pointer);
        the row, not its title, is the accessible node."""
        if by_title:
            app.assert_named(f"tx-{tx}")
            app.activate()
            x, y = app.centre(f"tx-title-{tx}")
            uidriver.pointer_to(x, y)
            uidriver.xdotool("click", "1")
        else:
            app.click(f"tx-{tx}")
        app.wait(f"the detail of payment {tx}", lambda: app.find("tx-detail-amount").get("visible")
                 and app.find("tx-detail-amount").get("text"))

    def close_detail(self, app):
        app.click("activity-detail-close" if app.find("activity-detail-close").get("visible") else "page-back")
        app.wait("the detail closed", lambda: not app.find("tx-detail-amount").get("visible"))

    def test_activity_search_pages_timeline_label_and_a_refused_split(self):
        try:
            self.scenario()
        except Exception:
            # With KORVO_UI_FAIL_SHOT naming a file: the screen as the failure left it.
            if os.environ.get("KORVO_UI_FAIL_SHOT"):
                subprocess.run(["import", "-window", "root", os.environ["KORVO_UI_FAIL_SHOT"]], check=False)
            raise

    def scenario(self):
        downloads = tempfile.mkdtemp(prefix="korvo-ui-files.")
        self.addCleanup(lambda: shutil.rmtree(downloads, ignore_errors=True))
        home = self.make_home(downloads)
        change_settings(advanced={"features": ["outputs"]})
        a = self.restore_wallet_a(home)
        self.widen(a)

        # The restored rewards fill the list: one row each, many pages.
        a.go("activity")
        a.wait_shown("activity-rows")
        first_page = self.wait_rows(a, "a full first page", lambda r: len(r) == PAGE)
        pages = math.ceil(BLOCKS / PAGE)
        a.wait_shown(f"pager-page-{pages}")
        self.assertFalse(a.find(f"pager-page-{pages + 1}").get("found"))
        self.assertFalse(a.find("pager-prev").get("enabled"))
        self.assertTrue(a.find("pager-next").get("enabled"))
        # (The next-page button is the previous-page arrow turned round,
        # which the probe places wrongly: the page numbers and the
        # previous-page button are clicked.)
        self.into_view(a, "pager-page-2", "activity-screen")
        a.click("pager-page-2")
        second_page = self.wait_rows(a, "the second page", lambda r: len(r) == PAGE and not set(r) & set(first_page))
        self.assertTrue(a.find("pager-prev").get("enabled"))
        self.into_view(a, f"pager-page-{pages}", "activity-screen")
        a.click(f"pager-page-{pages}")
        last = BLOCKS - (pages - 1) * PAGE
        last_page = self.wait_rows(a, "the last page", lambda r: len(r) == last)
        self.assertFalse(set(last_page) & (set(first_page) | set(second_page)))
        self.assertFalse(a.find("pager-next").get("enabled"))
        for tx in last_page:
            self.assertEqual(self.amount_of(a, tx), fp.REWARD)
        self.into_view(a, "pager-prev", "activity-screen")
        a.click("pager-prev")
        self.wait_rows(a, "the page before the last", lambda r: len(r) == PAGE and not set(r) & set(last_page))
        self.assertTrue(a.find("pager-next").get("enabled"))

        # The split into 4 while the node refuses every transaction.
        refuse(True)
        a.go("outputs")
        # Once the list stands (it moves the cards down) and the split's
        # estimate came.
        a.wait_shown("outputs-list")
        a.wait("the split estimate", lambda: a.find("out-split-card-button").get("enabled"), deadline=120)
        # A search that matches no commitment leaves a short page.
        self.type_into(a, "outputs-search", "zz")
        a.wait_shown("outputs-no-match")
        self.into_view(a, "out-split-card-button", "outputs-screen")
        a.click("out-split-card-button")
        go = a.wait("Split into 4", lambda: (lambda f: f if f.get("visible") and f.get("enabled") else None)(
            a.find("self-send-go")), deadline=120)
        self.assertEqual(go.get("text"), "Split into 4")
        a.click("self-send-go")
        notice = a.wait_shown("self-send-not-posted")
        self.assertEqual(notice.get("text"), "The split was built and stored, but the node did not take it. "
                                             "Post it again, or cancel it to unlock the outputs.")
        # Post again fails while the node still refuses; the split stays stored.
        a.wait("Post again", lambda: a.find("self-send-post-again").get("enabled"))
        a.click("self-send-post-again")
        toast = a.wait_shown("wallet-toast")
        self.assertTrue(toast.get("text"), toast)
        a.wait("Post again after the refusal", lambda: a.find("self-send-post-again").get("enabled"))
        self.assertTrue(a.find("self-send-not-posted").get("visible"))
        self.assertFalse(a.find("self-send-done").get("visible"))
        a.key("Escape")
        a.wait("the dialog closed", lambda: not a.find("self-send-not-posted").get("visible"))

        # The activity row of the stored split, and its detail.
        a.go("activity")
        a.wait_shown("activity-rows")
        # The rewards' block times run ahead of the clock (the stand-in
        # mines a block a second), so the split is found by whom it is with.
        self.search(a, "this wallet")
        own = self.wait_rows(a, "the rows of this wallet", lambda r: 0 < len(r) < PAGE)
        split = next((tx for tx in own if self.text_of(a, f"tx-status-{tx}") == "Not on the network"), None)
        self.assertIsNotNone(split, [self.text_of(a, f"tx-status-{tx}") for tx in own])
        self.open_detail(a, split)
        self.into_view(a, "tx-post-again", "activity-screen")
        post = a.wait_shown("tx-post-again")
        self.assertEqual(post.get("text"), "Post again")
        steps = self.steps(a)
        self.assertEqual([t for t, _ in steps], ["Payment started", "Recipient signed", "Posted to the network",
                                                 "Confirming", "Completed"])
        # The node takes transactions again: Post again posts the split.
        refuse(False)
        a.click("tx-post-again")
        a.wait("the split posted", lambda: a.find("wallet-toast").get("visible")
               and not a.find("tx-post-again").get("visible"), deadline=120)
        answer = fp.NODE.owner("mine_blocks", [fp.CONFIRMING])
        self.assertIn("result", answer, answer)
        a.click("activity-refresh")
        a.wait("the split confirmed", lambda: self.text_of(a, f"tx-status-{split}") == "Sent", deadline=240)
        a.wait("the timeline done", lambda: self.steps(a) and self.steps(a)[3][1] == "", deadline=60)
        self.assertEqual([t for t, _ in self.steps(a)], ["Payment started", "Recipient signed",
                                                         "Posted to the network", "Confirming", "Completed"])
        self.close_detail(a)

        # Two payments by file, left waiting for their responses.
        fee_big = self.send_file_payment(a, BIG)
        a.click("send-file-new")
        fee_small = self.send_file_payment(a, SMALL)
        self.assertGreater(fee_big, 0)
        self.assertGreater(fee_small, 0)
        a.go("activity")
        a.wait_shown("activity-rows")

        # Search by amount, typed in English.
        self.search(a, "1,234.5")
        found = self.wait_rows(a, "the rows of 1,234.5", lambda r: len(r) == 1)
        big = found[0]
        self.assertEqual(self.amount_of(a, big), BIG)
        self.search(a, "234.5")
        found = self.wait_rows(a, "the rows of 234.5", lambda r: len(r) == 2)
        self.assertEqual(sorted(self.amount_of(a, tx) for tx in found), [SMALL, BIG])
        small = next(tx for tx in found if tx != big)
        # A label edited in the row itself, which the search then finds.
        self.into_view(a, f"tx-row-pen-{small}", "activity-screen")
        a.click(f"tx-row-pen-{small}")
        a.wait_shown(f"tx-row-label-field-{small}")
        uidriver.xdotool("type", "--delay", "20", ROW_LABEL)
        a.key("Return")
        a.wait("the row's label saved", lambda: a.find(f"tx-title-{small}").get("visible")
               and a.find(f"tx-title-{small}").get("text") == ROW_LABEL)
        self.assertFalse(a.find(f"tx-row-label-field-{small}").get("visible"))
        self.search(a, "coffee")
        self.wait_rows(a, "the row of the inline label", lambda r: r == [small])
        self.search(a, "1,234.6")
        a.wait_shown("activity-no-match")
        self.assertEqual(self.all_rows(a), [])

        # The payment's timeline, and a label that becomes the row's title.
        self.search(a, "1,234.5")
        self.wait_rows(a, "the row of 1,234.5", lambda r: r == [big])
        self.open_detail(a, big)
        self.assertEqual(digits(self.text_of(a, "tx-detail-amount")), BIG)
        self.assertEqual(self.steps(a), [
            ("Payment started", ""), ("Recipient signed", "Waiting for the response file"),
            ("Posted to the network", ""), ("Confirming", ""), ("Completed", "")])
        self.into_view(a, "tx-label-pen", "activity-screen")
        a.click("tx-label-pen")
        a.wait_shown("tx-label-field")
        uidriver.xdotool("type", "--delay", "20", LABEL)
        a.key("Return")
        a.wait("the label saved", lambda: self.text_of(a, "tx-label-title") == LABEL)
        a.wait("the label in the row", lambda: a.find(f"tx-title-{big}").get("text") == LABEL)
        self.search(a, "rent for")
        self.wait_rows(a, "the row of the label", lambda r: r == [big])
        self.close_detail(a)

        # At the window's first size the detail is a page of its own, titled
        # after the payment selected each time.
        self.narrow(a)
        self.search(a, "1,234.5")
        self.wait_rows(a, "the row of 1,234.5", lambda r: r == [big])
        self.into_view(a, f"tx-{big}", "activity-screen")
        self.open_detail(a, big, by_title=True)
        self.assertEqual(a.wait_shown("activity-detail-page").get("accessibleName"), "Sent payment")
        self.close_detail(a)
        a.click("activity-search-clear")
        a.wait("the search emptied", lambda: not a.find("activity-search-clear").get("visible"))
        def received(rows):
            return [tx for tx in rows if self.text_of(a, f"tx-amount-{tx}").startswith("+")]
        shown = self.wait_rows(a, "a received payment", received)
        self.into_view(a, f"tx-{received(shown)[0]}", "activity-screen")
        got = received(shown)[0]
        self.open_detail(a, got, by_title=True)
        self.assertEqual(a.wait_shown("activity-detail-page").get("accessibleName"), "Received payment")
        # The narrow detail adds a label too: the page names the kind of
        # payment, the facts bar offers "Add label", which opens the field
        # in the detail's title.
        self.assertFalse(a.find("tx-label-title").get("visible"))
        self.into_view(a, "tx-facts-label", "activity-screen")
        a.assert_named("tx-facts-label")
        self.assertEqual(a.find("tx-facts-label").get("accessibleName"), "Add label")
        a.click("tx-facts-label")
        a.wait_shown("tx-label-field")
        uidriver.xdotool("type", "--delay", "20", NARROW_LABEL)
        a.key("Return")
        a.wait("the label saved in the narrow detail", lambda: a.find("tx-label-title").get("visible")
               and self.text_of(a, "tx-label-title") == NARROW_LABEL)
        self.assertEqual(a.find("tx-facts-label").get("accessibleName"), "Edit label")
        self.assertTrue(a.find("tx-label-pen").get("visible"))
        self.close_detail(a)
        a.wait("the narrow label in the row", lambda: a.find(f"tx-title-{got}").get("text") == NARROW_LABEL)
        self.assert_log_keeps_no_secret(a, fp.PASSWORD_A)
        a.close()

        # In German: the amount typed in the German form finds the payment,
        # shown in that form.
        change_settings(language="de")
        a = self.start(home)
        self.unlock(a, fp.PASSWORD_A)
        self.widen(a)
        a.go("activity")
        a.wait_shown("activity-rows")
        self.search(a, "1.234,5")
        self.wait_rows(a, "the rows of 1.234,5", lambda r: r == [big])
        self.assertIn("1.234,5", self.text_of(a, f"tx-amount-{big}"))
        self.assertEqual(a.find(f"tx-title-{big}").get("text"), LABEL)
        self.search(a, "234,5")
        self.wait_rows(a, "the rows of 234,5", lambda r: sorted(r) == sorted([big, small]))
        self.search(a, "1.234,6")
        a.wait_shown("activity-no-match")
        a.close()


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
