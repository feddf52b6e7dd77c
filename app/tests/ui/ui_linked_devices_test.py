#!/usr/bin/env python3
"""End-to-end test of two installations of one wallet linked in the real
wallet_app windows over the real wallet core and the relay stand-in: the
phrase the node stand-in mines to is restored in two homes; A names itself
and shows a link code on Settings › Linked devices, B pastes it; both see
the same pictures and say they match, and each page lists the other; B,
asked about the relay both use, is offered the second one and keeps the
first. A then makes a payment (by file, so it stays open): B's activity shows it as
sent from A, and B's outputs show the coins it spends as held by A's
payment; B's send of the whole balance is refused and Max sizes it down to
what A's payment leaves. A cancels its payment and a block is mined: both
show the same balance, cell by cell. A renames B; B removes the link, and A
is told. In the second test B leaves the relay question open; A's payment is
signed by a third wallet and mined: B shows it spent on A and its coins held
no more, and its row reads the amount A paid; then B takes the offered relay
with Use: B receives there and the question goes for good. In the third, A
pays before any link while B is closed: B, opened afterwards, shows one row
of what the payment took and no receipt of its change.
Usage (under run-under-xvfb and run-with-keyring):
ui_linked_devices_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> [test]"""
import json
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_activity_test as activity  # noqa: E402  (the desktop settings in the keyring)
import ui_link_payment_test as lp  # noqa: E402  (the relay stand-in, the two homes)

fp = lp.fp
NAME_A = "Laptop A"
# What B calls itself: the catalogue's name of a desktop installation.
NAME_B = "Desktop"
# Link steps and notices cross the relay stand-in on each side's sync pass.
LINK_DEADLINE = 240


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


def tail(log):
    """The lines of a log that tell of pairings and devices, the last ones."""
    keep = [line for line in log.splitlines() if re.search(r"pairing|contact|device|WARN|ERROR", line)
            and "get_tip" not in line]
    return "\n".join(keep[-60:])


def shown(app, name):
    f = app.find(name)
    return f if f.get("found") and f.get("visible") else None


class LinkedDevices(lp.LinkPayment):
    def ready(self, app):
        """Relay mail on (the device notices travel by it), then the devices
        page through the This wallet row."""
        self.choose_method(app, "murabox")

        def on():
            # The restored wallet may turn relay mail on by itself while the
            # notice shows (its button goes with it), or show the button
            # only once its status is read: pressed whenever it shows.
            if not shown(app, "send-murabox-not-on"):
                return True
            if shown(app, "send-turn-on"):
                try:
                    app.click("send-turn-on")
                except AssertionError:
                    pass
            return False
        app.wait("relay mail on", on, deadline=180)
        self.open_devices(app)

    def open_devices(self, app):
        """The devices page through Settings › This wallet."""
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.click("subnav-settingsAccount")
        app.wait_route("settingsAccount")
        app.wait_shown("settings-devices-open")
        app.click("settings-devices-open")
        app.wait_route("settingsDevices")
        app.wait_shown("dev-this")

    def words(self, app):
        app.wait("the pictures", lambda: shown(app, "desk-link-match"), deadline=LINK_DEADLINE)
        return app.wait("the pictures read", lambda: app.names("desk-link-words"))

    def linked(self, keep=True, name_a=NAME_A):
        """A and B linked; B answers the relay question with Keep, or leaves it
        open. A names itself `name_a` first, or keeps the name it gave itself
        (None)."""
        relay = lp.Relay()
        self.addCleanup(relay.close)
        # A second relay in both settings files: the one B is offered when
        # both devices fetch the wallet's mailbox from the first.
        self.second = lp.Relay()
        self.addCleanup(self.second.close)
        # The outputs page on (B shows the coins A holds there); linked devices
        # stay on as they are by default.
        activity.change_settings(advanced={"features": ["outputs"]})
        home_a, home_b = self.homes(relay)
        for home in (home_a, home_b):
            path = os.path.join(home, ".mura_cash_desktop", "settings.toml")
            with open(path, encoding="utf-8") as f:
                text = f.read()
            first = json.dumps(f"127.0.0.1:{relay.port}")
            self.assertIn(first, text)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(first, first + ",\n  " + json.dumps(f"127.0.0.1:{self.second.port}")))
        a = self.restore_wallet_a(home_a)
        b = self.restore_wallet_a(home_b, template="restored-a-second")
        for app in (a, b):
            self.ready(app)

        # A names itself first: the name B learns with the link.
        if name_a:
            a.click("dev-rename-this")
            a.wait_shown("dev-rename-field")
            self.type_into(a, "dev-rename-field", name_a, clear=True)
            a.click("dev-rename-save")
            a.wait("A renamed", lambda: a.find("dev-this").get("accessibleName") == name_a)
        else:
            name_a = a.wait("A's own name", lambda: a.find("dev-this").get("accessibleName"))

        # A shows a code; B pastes it.
        a.click("dev-link")
        a.wait("A's code", lambda: shown(a, "desk-link-copy") and self.text_of(a, "desk-link-code"),
               deadline=LINK_DEADLINE)
        a.click("desk-link-copy")
        b.click("dev-link")
        b.wait_shown("desk-link-tabs")
        self.click_at(b, "desk-link-tabs", 3 / 4)
        b.wait_shown("desk-link-paste-field")
        b.click("desk-link-paste-field")
        b.key("ctrl+v")
        b.wait("the pasted code", lambda: b.find("desk-link-paste-field").get("text"))
        b.click("desk-link-go")
        try:
            words_b = self.words(b)
            words_a = self.words(a)
        except AssertionError as e:
            failure = [app.find("desk-link-failure").get("text") for app in (a, b)]
            raise AssertionError(f"{e}; failures {failure}\nlog of A:\n{tail(a.log())}") from None
        self.assertEqual(len(words_a), 4, words_a)
        self.assertEqual(words_a, words_b)
        for app in (a, b):
            app.click("desk-link-match")
        for app in (a, b):
            app.wait("linked", lambda: shown(app, "desk-link-done"), deadline=LINK_DEADLINE)
        # Both fetch the wallet's mailbox from the one relay: the side that
        # answered the code is asked about it, with the second relay of the
        # settings file offered; B keeps the shared one (or leaves it open).
        b.wait_shown("dev-relay-clash")
        second = f"127.0.0.1:{self.second.port}"
        self.assertIn(f"Use {second} on this device?", b.find("dev-relay-clash").get("accessibleName", ""))
        if keep:
            b.click("dev-relay-keep")
        for app in (a, b):
            app.click("desk-link-done")
            app.wait("the dialog closed", lambda: not shown(app, "desk-link-dialog"))

        # Each page lists the other and offers no second link.
        for app, other in ((a, NAME_B), (b, name_a)):
            # The other's row offers to rename it by its name (the page's
            # frame has a name of its own, which hides the names inside it).
            app.wait(f"{other} listed",
                     lambda: (lambda f: f.get("found") and f.get("visible"))(app.find_named(re.escape(other), True)),
                     deadline=60)
            self.assertTrue(shown(app, "dev-one-only"))
            self.assertFalse(shown(app, "dev-link"))
        return a, b

    def b_holds_a_payment(self, a, b):
        """B lists A's open payment as sent from A and its coins as held by it."""
        b.go("activity")
        b.wait_shown("activity-rows")
        # Looked for by A's name: the list runs newest first, and the node
        # stand-in dates each mined block at least a second after the one
        # before, so a chain mined in the last 24 minutes has rewards dated
        # ahead of the clock, which sort above a payment made now, pages away.
        activity.ActivityWindow.search(self, b, NAME_A)
        try:
            b.wait("A's payment in B's activity",
                   # The row reads who made it; its status hint says the same
                   # unless the row's Finalize shows in its place.
                   lambda: b.find_named(f"Sent from {re.escape(NAME_A)}").get("found"), deadline=LINK_DEADLINE)
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog of A:\n{tail(a.log())}\nlog of B:\n{tail(b.log())}") from None

        # B: the coins it spends locked, held by A's payment.
        b.go("outputs")
        b.wait_shown("outputs-list")
        # The mined wallet has far more coins than a page shows: the held
        # ones are looked for among the locked (the filter's last choice).
        self.click_at(b, "outputs-filters", 0.93)
        held = b.wait("A's coins held", lambda: b.find_named(
            f"^.*, Held by {re.escape(NAME_A)}\u2019s payment, .*$").get("found"), deadline=LINK_DEADLINE)
        self.assertTrue(held)

    def signed_by_c_and_mined(self, a, home_c, inbox_c, slate):
        """C signs A's payment file; A finalizes the answer and posts, and the payment is mined."""
        shutil.copy(slate, inbox_c)
        c = self.start(home_c)
        self.unlock(c, fp.PASSWORD_B)
        c.go("receive")
        c.click("receive-import")
        c.wait_route("importTx")
        self.choose_file(c, "dropzone-choose", os.path.join(inbox_c, os.path.basename(slate)))
        c.wait_shown("import-done")
        response = self.text_of(c, "import-response-folder") + self.text_of(c, "import-response-name")
        c.close()
        answer = os.path.join(os.path.dirname(slate), os.path.basename(response))
        shutil.copy(response, answer)
        a.go("receive")
        a.click("receive-finalize")
        a.wait_route("finalize")
        self.choose_file(a, "dropzone-choose", answer)
        a.wait_shown("finalize-done")
        mined = fp.NODE.owner("mine_blocks", [fp.CONFIRMING])
        self.assertIn("result", mined, mined)

    def test_linked_by_code_and_pictures_b_shows_and_holds_a_payment(self):
        a, b = self.linked()

        # A pays by file: the payment stays open with its inputs locked.
        fee_a = self.send_file_payment(a, lp.AMOUNT)
        self.b_holds_a_payment(a, b)

        # B's send of the whole balance is refused; Max sizes it down to
        # what A's payment leaves, so A's coins stay out of it.
        whole = fp.REWARD * fp.BLOCKS
        self.choose_method(b, "file")
        b.wait("the file method", lambda: not b.find("send-recipient").get("visible"))
        self.type_into(b, "send-amount", str(whole))
        b.wait("the whole balance refused", lambda: b.find_named("More than the available balance").get("found"))
        b.click("send-max")
        b.wait("Max sized down", lambda: (lambda t: t and fp.mura(t) < whole)(b.find("send-amount").get("text")))
        b.wait("the fee estimate", lambda: re.search(r"\d", b.find("send-sum-fee").get("text", "")))
        most = fp.mura(b.find("send-amount").get("text"))
        fee_b = fp.mura(self.text_of(b, "send-sum-fee"))
        self.assertLessEqual(most + fee_b, whole - lp.AMOUNT - fee_a)

        # A cancels its payment; B lets A's coins go, and after a block
        # (whose reward both find) both show the same balance, cell by cell.
        a.click("send-file-activity")
        a.wait_shown("tx-detail-amount")
        activity.ActivityWindow.into_view(self, a, "tx-cancel", "activity-screen")
        a.click("tx-cancel")
        a.wait_shown("tx-cancel-confirm")
        a.click("tx-cancel-confirm")
        a.wait("A's payment cancelled", lambda: not shown(a, "tx-cancel"), deadline=120)
        fp.mine(fp.NODE, 1)
        for app in (a, b):
            self.wait_total(app, fp.REWARD * (fp.BLOCKS + 1))

        def cells(app):
            return [app.find(f"balance-cell-{i}").get("text") for i in range(8)]
        try:
            a.wait("the same balance on both", lambda: cells(a) == cells(b) and cells(a), deadline=LINK_DEADLINE)
        except AssertionError:
            raise AssertionError(f"A shows {cells(a)}, B shows {cells(b)}") from None

        # A renames B here only; B removes the link, and A is told.
        for app in (a, b):
            self.open_devices(app)
        a.click_named(f"^Rename {re.escape(NAME_B)}$")
        a.wait_shown("dev-rename-field")
        self.type_into(a, "dev-rename-field", "Desktop B", clear=True)
        a.click("dev-rename-save")
        a.wait("B renamed on A", lambda: a.find_named("^Rename Desktop B$", True).get("found"))
        b.click_named(f"^Remove {re.escape(NAME_A)}\\?$")
        b.wait_shown("dev-remove-confirm")
        b.click("dev-remove-confirm")
        b.wait_shown("dev-none")
        a.wait("A told of the removal", lambda: shown(a, "dev-removed-by"), deadline=LINK_DEADLINE)
        a.wait_shown("dev-none")
        for app in (a, b):
            self.assert_log_keeps_no_secret(app, fp.PASSWORD_A)

    def test_a_mined_payment_ends_its_hold_on_b_then_b_moves_to_another_relay(self):
        # The wallet that signs A's payment, made before the two open.
        inbox_c = tempfile.mkdtemp(prefix="korvo-ui-files.")
        self.addCleanup(lambda: shutil.rmtree(inbox_c, ignore_errors=True))
        home_c = self.make_home(inbox_c)
        self.make_wallet_b(home_c)
        a, b = self.linked(keep=False)
        # The question stays on B's page while it is not answered.
        b.wait_shown("dev-relay-clash")

        # A pays by file; B holds its coins.
        self.send_file_payment(a, lp.AMOUNT)
        slate = self.text_of(a, "send-file-folder") + self.text_of(a, "send-file-name")
        self.b_holds_a_payment(a, b)
        self.signed_by_c_and_mined(a, home_c, inbox_c, slate)

        # Every block pays the phrase both installations share, the fee among
        # them: both show the total less the amount, and B holds nothing more.
        total = fp.REWARD * (fp.BLOCKS + fp.CONFIRMING) - lp.AMOUNT
        for app in (a, b):
            self.wait_total(app, total)
        b.go("outputs")
        b.wait_shown("outputs-list")
        self.click_at(b, "outputs-filters", 0.93)
        try:
            b.wait("A's coins no longer held", lambda: not b.find_named(
                f"^.*, Held by {re.escape(NAME_A)}\u2019s payment, .*$").get("found"), deadline=LINK_DEADLINE)
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog of B:\n{tail(b.log())}") from None
        b.go("activity")
        b.wait_shown("activity-rows")
        activity.ActivityWindow.search(self, b, NAME_A)
        # The row reads who made it and, now the chain holds it, its status
        # says so (no more waiting for the recipient); its amount is what A
        # paid, the fee apart, not every coin the payment spent.
        row = b.wait("A's payment in B's activity, spent", lambda: (lambda f: f if f.get("found") else None)(
            b.find_named(f"^Sent .*, Sent from {re.escape(NAME_A)}, (Sent|Confirming .*)$")), deadline=LINK_DEADLINE)
        paid = re.match(r"^Sent (.*?) MURA, ", row.get("accessibleName", ""))
        self.assertTrue(paid, row)
        self.assertEqual(fp.mura(paid.group(1)), lp.AMOUNT, row.get("accessibleName"))

        # B takes the relay offered: it receives there, and the question is gone.
        second = f"127.0.0.1:{self.second.port}"
        self.open_devices(b)
        b.wait_shown("dev-relay-clash")
        b.click("dev-relay-use")
        try:
            b.wait("the question answered", lambda: not shown(b, "dev-relay-clash"), deadline=120)
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog of B:\n{tail(b.log())}") from None
        b.go("receive")
        b.wait("B's address on the second relay", lambda: self.text_of(b, "receive-murabox-address").endswith(
            "@" + second))

        # Another pass on each side (a rename of this device sends a notice
        # and syncs) does not bring the question back, on either side.
        for app, name in ((b, "Desktop B2"), (a, "Laptop A2")):
            self.open_devices(app)
            app.click("dev-rename-this")
            app.wait_shown("dev-rename-field")
            self.type_into(app, "dev-rename-field", name, clear=True)
            app.click("dev-rename-save")
            app.wait(f"{name} renamed", lambda: app.find("dev-this").get("accessibleName") == name)
        # Each side lists the other's new name: their notices still go both
        # ways, the link's mailboxes staying on the relay it was made on.
        for app, other in ((a, "Desktop B2"), (b, "Laptop A2")):
            self.open_devices(app)
            try:
                app.wait(f"{other} listed", lambda: app.find_named(f"^Rename {re.escape(other)}$", True).get("found"),
                         deadline=LINK_DEADLINE)
            except AssertionError as e:
                raise AssertionError(f"{e}\nlog:\n{tail(app.log())}") from None
        self.assertFalse(shown(a, "dev-relay-clash"))
        # The question does not come back once B has moved.
        self.assertFalse(shown(b, "dev-relay-clash"))
        for app in (a, b):
            self.assert_log_keeps_no_secret(app, fp.PASSWORD_A)

    def test_a_payment_made_before_the_link_is_one_row_on_the_other_copy(self):
        # B, restored from the same phrase, is closed while A pays (a third
        # wallet signs) and the payment is mined; opened afterwards, B finds
        # the payment's change and sees its coins gone.
        inbox_c = tempfile.mkdtemp(prefix="korvo-ui-files.")
        self.addCleanup(lambda: shutil.rmtree(inbox_c, ignore_errors=True))
        home_c = self.make_home(inbox_c)
        self.make_wallet_b(home_c)
        relay = lp.Relay()
        self.addCleanup(relay.close)
        home_a, home_b = self.homes(relay)
        a = self.restore_wallet_a(home_a)
        self.restore_wallet_a(home_b, template="restored-a-second").close()
        fee = self.send_file_payment(a, lp.AMOUNT)
        slate = self.text_of(a, "send-file-folder") + self.text_of(a, "send-file-name")
        self.signed_by_c_and_mined(a, home_c, inbox_c, slate)
        total = fp.REWARD * (fp.BLOCKS + fp.CONFIRMING) - lp.AMOUNT
        self.wait_total(a, total)
        a.close()

        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_A)
        self.wait_total(b, total)
        # One row: what the payment took, the amount and its fee (B cannot
        # tell them apart), not every coin it spent beside a receipt of the change.
        b.go("activity")
        b.wait_shown("activity-rows")
        activity.ActivityWindow.search(self, b, "another wallet")
        try:
            row = b.wait("the payment in B's activity", lambda: (lambda f: f if f.get("found") else None)(
                b.find_named("^Sent .*, Sent from another wallet")), deadline=LINK_DEADLINE)
        except AssertionError as e:
            raise AssertionError(f"{e}\nrows: {b.names('activity-rows')}") from None
        took = re.match(r"^Sent (.*?) MURA, ", row.get("accessibleName", ""))
        self.assertTrue(took, row)
        self.assertEqual(fp.mura(took.group(1)), lp.AMOUNT + fee, row.get("accessibleName"))
        activity.ActivityWindow.search(self, b, "Found by")
        self.assertFalse(b.find_named("^Received .*, Found by").get("found"), b.names("activity-rows"))


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, lp.RELAY_PROGRAM, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
