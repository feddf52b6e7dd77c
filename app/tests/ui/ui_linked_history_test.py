#!/usr/bin/env python3
"""End-to-end test of what a linked copy of a wallet lists, in the real
wallet_app windows over the real wallet core, the relay and node stand-ins:
one wallet restored in two homes and linked (A, "Laptop A", and B,
"Desktop"), and a third wallet C. B pays C by file and the payment is mined
in one burst of blocks: A's row of it reads "Sent" once the blocks are
there, as B's does, not "Confirming 1/6" for ever. Then C pays B at B's
HTTP listener while B pays C at C's, both mined in one burst: A, whose scan
takes every new coin of that burst for the change of B's payment, still
lists the receipt on a row of its own, and the rewards B found since read
as found by a scan, not by a recheck nobody ran. B then cancels a payment by
file, and A, which shows it as cancelled on B, imports B's wallet data file:
the cancelled payment stays one row, and the receipt one row.
Usage (under run-under-xvfb and run-with-keyring):
ui_linked_history_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> [test]"""
import os
import re
import shutil
import socket
import sys
import tempfile
import unittest
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_activity_test as activity  # noqa: E402  (the desktop settings in the keyring, the search)
import ui_link_payment_test as lp  # noqa: E402  (the relay stand-in, ports)
import ui_linked_devices_test as ld  # noqa: E402  (the link of two copies)
import ui_settings_backup_test as backup  # noqa: E402  (the wallet data file's export and import)
import review_shots  # noqa: E402  (pictures of the window for the reviewer)

fp = lp.fp
NAME_B = ld.NAME_B
# What B receives from C, and what B pays C meanwhile (C holds what B paid it first).
RECEIPT = Decimal("1")
PAID_BACK = Decimal("0.5")
# The payment B cancels, an amount of its own to be found by.
CANCELLED = Decimal("0.7")
DEADLINE = ld.LINK_DEADLINE


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


class LinkedHistory(ld.LinkedDevices):
    def rows_named(self, app, query, pattern):
        """The accessible name of the activity row the search for `query`
        shows and `pattern` matches, waited for."""
        app.go("activity")
        app.wait_shown("activity-rows")
        activity.ActivityWindow.search(self, app, query)
        try:
            return app.wait(f"a row {pattern!r}", lambda: (lambda f: f.get("accessibleName") if f.get("found") else None)(
                app.find_named(pattern, True)), deadline=DEADLINE)
        except AssertionError as e:
            raise AssertionError(f"{e}\nrows: {app.names('activity-rows')}\nlog:\n{ld.tail(app.log())}") from None

    def new_send(self, app):
        """The send page with a new payment, past the one it shows."""
        app.go("send")
        if app.find("send-new").get("visible"):
            app.click("send-new")
            app.wait("a new payment", lambda: not app.find("send-new").get("visible"))

    def pay_at_listener(self, app, port, amount, password):
        """Pays `amount` at the HTTP listener on `port` from the send page,
        Link · HTTP turned on first (the answer comes in the same exchange)."""
        self.new_send(app)
        self.choose_method(app, "http")
        self.turn_on(app, "send-method-off")
        self.type_into(app, "send-recipient", f"http://127.0.0.1:{port}")
        self.type_into(app, "send-amount", str(amount))
        app.wait("the fee estimate", lambda: re.search(r"\d", app.find("send-sum-fee").get("text", "")))
        self.open_review(app)
        self.confirm(app, password)
        self.wait_sent(app)

    def shot(self, app, name):
        """A picture of the window as it stands, for the reviewer (into KORVO_UI_SHOTS)."""
        folder = os.environ.get("KORVO_UI_SHOTS") or os.getcwd()
        os.makedirs(folder, exist_ok=True)
        review_shots.shot(app, folder, "linked-" + name)

    def listening(self, port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5):
                return True
        except OSError:
            return False

    def test_the_linked_copy_lists_every_payment_once_with_its_confirmations(self):
        inbox_c = tempfile.mkdtemp(prefix="korvo-ui-files.")
        self.addCleanup(lambda: shutil.rmtree(inbox_c, ignore_errors=True))
        home_c = self.make_home(inbox_c)
        self.make_wallet_b(home_c)
        port_b, port_c = lp.free_port(), lp.free_port()
        while port_c == port_b:
            port_c = lp.free_port()
        # Both copies start with B's listener port; only B listens.
        activity.change_settings(httpPort=port_b)
        a, b = self.linked()

        # B pays C by file; the payment is mined in one burst of blocks.
        self.send_file_payment(b, lp.AMOUNT)
        slate = self.text_of(b, "send-file-folder") + self.text_of(b, "send-file-name")
        self.signed_by_c_and_mined(b, home_c, inbox_c, slate)
        # A's row of it follows the chain: sent, as on B, once it has its confirmations.
        sent = self.rows_named(a, NAME_B, f"^Sent .*, Sent from {re.escape(NAME_B)}, (Sent|Confirming .*)$")
        try:
            a.wait("A's row of B's payment sent", lambda: a.find_named(
                f"^Sent .*, Sent from {re.escape(NAME_B)}, Sent$", True).get("found"), deadline=DEADLINE)
        except AssertionError:
            raise AssertionError(f"A shows {sent!r}; rows: {a.names('activity-rows')}") from None

        # C pays B at B's listener while B pays C at C's: both mined in one
        # burst, so A finds B's receipt beside the change of B's payment.
        self.new_send(b)
        self.choose_method(b, "http")
        self.turn_on(b, "send-method-off")
        b.wait(f"B's listener on port {port_b}", lambda: self.listening(port_b))
        activity.change_settings(httpPort=port_c)
        c = self.start(home_c)
        self.addCleanup(c.close)
        self.unlock(c, fp.PASSWORD_B)
        self.wait_total(c, lp.AMOUNT)
        self.pay_at_listener(c, port_b, RECEIPT, fp.PASSWORD_B)
        c.wait(f"C's listener on port {port_c}", lambda: self.listening(port_c))
        self.pay_at_listener(b, port_c, PAID_BACK, fp.PASSWORD_A)
        c.wait("both payments in the pool", lambda: fp.foreign(fp.NODE, "get_pool_size") >= 2, deadline=120)
        mined = fp.NODE.owner("mine_blocks", [fp.CONFIRMING])
        self.assertIn("result", mined, mined)
        c.close()

        # Every coin A's balance counts is on some row: the receipt too.
        receipt = self.rows_named(a, NAME_B, f"^Received {re.escape(str(RECEIPT))}[.,]0000 MURA, ")
        self.assertIn(f"Received on {NAME_B}", receipt)
        self.shot(a, "receipt-on-the-linked-copy")
        for app in (a, b):
            app.go("overview")
        a.wait("the same total on both", lambda: self.total(a) is not None and self.total(a) == self.total(b),
               deadline=DEADLINE)

        # The rewards B's refreshes found read as found by a scan, not by a
        # recheck nobody ran; the newest, on top of the list, were mined in
        # the bursts of this test, the older ones found by the restore.
        b.go("activity")
        b.wait_shown("activity-rows")
        activity.ActivityWindow.search(self, b, "Mining reward")
        b.wait_shown("activity-rows")

        def lines():
            shown = [b.find(f"tx-line-{i}") for i in range(fp.BLOCKS - 100, fp.BLOCKS + 300)]
            return sorted((f["y"], f.get("text", "")) for f in shown if f.get("found") and f.get("visible"))
        found = b.wait("the rewards' lines", lines)
        self.assertIn("Found by a scan", found[0][1], found)
        self.assertFalse([t for _, t in found if "recheck" in t], found)
        self.shot(b, "rewards-found-by-a-scan")

        # B cancels a payment by file: A shows it cancelled on B.
        self.new_send(b)
        self.send_file_payment(b, CANCELLED)
        b.click("send-file-activity")
        b.wait_shown("tx-detail-amount")
        activity.ActivityWindow.into_view(self, b, "tx-cancel", "activity-screen")
        b.click("tx-cancel")
        b.wait_shown("tx-cancel-confirm")
        b.click("tx-cancel-confirm")
        b.wait("B's payment cancelled", lambda: not ld.shown(b, "tx-cancel"), deadline=120)
        cancelled = f"^Sent .*, Sent from {re.escape(NAME_B)}, Cancelled on {re.escape(NAME_B)}$"
        self.rows_named(a, NAME_B, cancelled)
        self.shot(a, "cancelled-on-the-other-copy")

        # B's wallet data file, imported on A: the cancelled payment and the
        # receipt stay one row each.
        saved = self.export_wallet_data(b)
        carried = os.path.join(a.home, os.path.basename(saved[0]))
        shutil.copy(saved[0], carried)
        self.wallet_data_page(a)
        a.click("backup-import")
        a.wait_shown("import-history-choose")
        a.click("import-history-choose")
        self.choose(a, carried)
        try:
            a.wait("the import done", lambda: ld.shown(a, "import-history-done") or (
                ld.shown(a, "import-history-settings-keep") and a.click("import-history-settings-keep")) or (
                ld.shown(a, "import-history-servers-keep") and a.click("import-history-servers-keep")) or (
                ld.shown(a, "history-conflicts-apply") and a.click("history-conflicts-apply")), deadline=120)
            a.wait_shown("import-history-done")
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog of A:\n{ld.tail(a.log())}") from None
        a.click("import-history-done-button")
        a.wait("the dialog closed", lambda: not ld.shown(a, "import-history-done-button"))

        def rows_of(app, query, pattern):
            app.go("activity")
            app.wait_shown("activity-rows")
            activity.ActivityWindow.search(self, app, query)
            app.wait("the rows", lambda: app.names("activity-rows"))
            return [n for n in app.names("activity-rows") if re.search(pattern, n)]
        cancels = rows_of(a, str(CANCELLED), r"^Sent 0[.,]7000 MURA, ")
        self.assertEqual(len(cancels), 1, a.names("activity-rows"))
        self.shot(a, "cancelled-once-after-the-import")
        receipts = rows_of(a, "1.0000", f"^Received {re.escape(str(RECEIPT))}[.,]0000 MURA, ")
        self.assertEqual(len(receipts), 1, a.names("activity-rows"))
        for app in (a, b):
            self.assert_log_keeps_no_secret(app, fp.PASSWORD_A)

    # Settings › This wallet, its export and the file chooser, as the backup test takes them.
    wallet_data_page = backup.SettingsBackup.wallet_data_page
    export_wallet_data = backup.SettingsBackup.export_wallet_data
    choose = backup.SettingsBackup.choose


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, lp.RELAY_PROGRAM, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
