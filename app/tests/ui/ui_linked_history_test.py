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
the cancelled payment stays one row, and the receipt one row. A label A
writes on the receipt's row stays on it, and the row says where the payment
was received, through the import and a restart of A's window.
Usage (under run-under-xvfb and run-with-keyring):
ui_linked_history_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> [test]"""
import contextlib
import json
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
import ui_settings_receiving_test as receiving  # noqa: E402  (the settings' receiving page)
import ui_templates  # noqa: E402  (a keyring of one computer's own)

fp = lp.fp
NAME_B = ld.NAME_B
# What B receives from C, and what B pays C meanwhile (C holds what B paid it first).
RECEIPT = Decimal("1")
PAID_BACK = Decimal("0.5")
# What the user on A calls B's receipt.
RECEIPT_LABEL = "Rent from C"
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

    def place(self, app, pattern):
        """The list id of the shown activity row `pattern` names (a row
        without the core's id goes by an id of its own key), read from the
        row's own element."""
        def look():
            row = app.find_named(pattern, True)
            if not (row.get("found") and row.get("visible")):
                return None
            m = re.fullmatch(r"tx-(-?\d+)", row.get("objectName", ""))
            return int(m.group(1)) if m else None
        return app.wait(f"the row {pattern!r} and its list id", look)

    def label_row(self, app, pattern, text):
        """Writes the label of the shown activity row `pattern` names with the
        pen on the row, and waits for the row's title to read it."""
        tx = self.place(app, pattern)
        app.click(f"tx-row-pen-{tx}")
        app.wait_shown(f"tx-row-label-field-{tx}")
        app.key("ctrl+a")
        fp.uidriver.xdotool("type", "--delay", "15", text)
        app.key("Return")
        app.wait("the label in the row", lambda: app.find(f"tx-title-{tx}").get("text") == text)

    def labelled_receipt(self, app, label, where):
        """The receipt's row, found by its label, still says where it was
        received on its second line."""
        pattern = self.receipt_pattern(label)
        self.rows_named(app, label, pattern)
        tx = self.place(app, pattern)
        self.assertEqual(app.find(f"tx-title-{tx}").get("text"), label)
        self.assertIn(where, app.find(f"tx-line-{tx}").get("text", ""))

    @staticmethod
    def receipt_pattern(title):
        return f"^Received {re.escape(str(RECEIPT))}[.,]0000 MURA, {re.escape(title)}, "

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
        # A has heard B's notices before the burst: B tells its receipt with the
        # announcement of its send, and a receipt confirmed before it was told
        # is not told at all (nor a send A finds spent on the chain first).
        self.rows_named(a, NAME_B, f"^Sent 0[.,]5000 MURA, Sent from {re.escape(NAME_B)}, ")
        mined = fp.NODE.owner("mine_blocks", [fp.CONFIRMING])
        self.assertIn("result", mined, mined)
        c.close()

        # Every coin A's balance counts is on some row: the receipt too.
        received = f"^Received {re.escape(str(RECEIPT))}[.,]0000 MURA, "
        receipt = self.rows_named(a, NAME_B, received)
        self.assertIn(f"Received on {NAME_B}", receipt)
        self.shot(a, "receipt-on-the-linked-copy")
        # A labels that row: the label stays on it once the list is made
        # again from the chain's rows, not on B's payment beside it.
        where = f"Received on {NAME_B}"
        self.label_row(a, self.receipt_pattern(where), RECEIPT_LABEL)
        self.labelled_receipt(a, RECEIPT_LABEL, where)
        self.assertFalse([n for n in a.names("activity-rows") if n.startswith("Sent ")], a.names("activity-rows"))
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
        self.import_wallet_data(a, self.export_wallet_data(b)[0])

        def rows_of(app, query, pattern):
            app.go("activity")
            app.wait_shown("activity-rows")
            activity.ActivityWindow.search(self, app, query)
            app.wait("the rows", lambda: app.names("activity-rows"))
            return [n for n in app.names("activity-rows") if re.search(pattern, n)]
        cancels = rows_of(a, str(CANCELLED), r"^Sent 0[.,]7000 MURA, ")
        self.assertEqual(len(cancels), 1, a.names("activity-rows"))
        self.shot(a, "cancelled-once-after-the-import")
        receipts = rows_of(a, "1.0000", received)
        self.assertEqual(len(receipts), 1, a.names("activity-rows"))
        # The receipt's row keeps the user's label and where it was received.
        self.labelled_receipt(a, RECEIPT_LABEL, where)
        self.shot(a, "receipt-after-the-import")
        for app in (a, b):
            self.assert_log_keeps_no_secret(app, fp.PASSWORD_A)

        # And once A's window is started again.
        home_a = a.home
        a.close()
        a = self.start(home_a)
        self.unlock(a, fp.PASSWORD_A)
        self.labelled_receipt(a, RECEIPT_LABEL, where)
        self.shot(a, "receipt-after-a-restart")
        # The row opens its payment, as every row does, though the core holds
        # no transaction of it: the label as its title and what it received.
        tx = self.place(a, self.receipt_pattern(RECEIPT_LABEL))
        a.click(f"tx-{tx}")
        detail = a.wait_shown("tx-detail-amount")
        self.assertRegex(detail.get("text") or detail.get("accessibleName", ""), rf"{RECEIPT}[.,]0000")
        self.assertTrue(a.find_named(re.escape(RECEIPT_LABEL)).get("found"))
        self.shot(a, "receipt-detail")

    def import_wallet_data(self, app, saved):
        """Imports the wallet data file `saved` on `app` from Settings › This
        wallet, keeping this computer's servers and settings ("Keep mine")
        and its own details of payments; the questions asked, by name."""
        carried = os.path.join(app.home, os.path.basename(saved))
        shutil.copy(saved, carried)
        self.wallet_data_page(app)
        app.click("backup-import")
        app.wait_shown("import-history-choose")
        app.click("import-history-choose")
        self.choose(app, carried)
        asked = []

        def answer(name):
            """Presses the question's button while it shows; the wait goes on to the next one."""
            if ld.shown(app, name):
                asked.append(name)
                app.click(name)
            return False
        try:
            app.wait("the import done", lambda: ld.shown(app, "import-history-done") or answer(
                "import-history-settings-keep") or answer("import-history-servers-keep") or answer(
                "history-conflicts-apply"), deadline=120)
            app.wait_shown("import-history-done")
        except AssertionError as e:
            raise AssertionError(f"{e}\nlog:\n{ld.tail(app.log())}") from None
        app.click("import-history-done-button")
        app.wait("the dialog closed", lambda: not ld.shown(app, "import-history-done-button"))
        return asked

    # Settings › This wallet, its export and the file chooser, as the backup test takes them.
    wallet_data_page = backup.SettingsBackup.wallet_data_page
    export_wallet_data = backup.SettingsBackup.export_wallet_data
    choose = backup.SettingsBackup.choose


def set_environment(values):
    for k, v in values.items():
        if v is None:
            os.environ.pop(k, None)
        else:
            os.environ[k] = v


class LaptopOwnKeyring(LinkedHistory):
    """The same two linked copies, the laptop (A) keeping its secrets and
    preferences in a keyring of its own as a second computer does; the
    desktop (B) uses the run's. Each names itself by its computer's kind
    (the laptop's firmware tells a notebook, the desktop's a desktop). The
    desktop turns its HTTP listener on and exports its wallet data; the
    laptop imports the file and keeps its own settings: its listener stays
    off, in its settings page and its stored preferences, also once its
    window is started again."""
    test_the_linked_copy_lists_every_payment_once_with_its_confirmations = None
    open_settings = receiving.SettingsReceiving.open_settings

    def homes(self, relay=None):
        home_a, home_b = super().homes(relay)
        self.laptop_home = home_a
        # Each computer's own listener port; the laptop's light theme, which
        # the user chose there (the desktop keeps the default dark one), makes
        # the import ask about the settings.
        with self.keyring_of(home_a):
            activity.change_settings(httpPort=self.port_a, theme="light")
        activity.change_settings(httpPort=self.port_b)
        return home_a, home_b

    @contextlib.contextmanager
    def keyring_of(self, home):
        """The Secret Service the windows started and secret-tool calls use
        meanwhile, and the firmware the windows read: the laptop's own for
        its home, else the run's."""
        if home is None or home != getattr(self, "laptop_home", None):
            yield
            return
        if not hasattr(self, "laptop_keyring"):
            ring = ui_templates.PrivateKeyring()
            ring.__enter__()
            self.addCleanup(ring.__exit__)
            self.laptop_keyring = {k: os.environ.get(k) for k in ring.NAMES}
            set_environment(ring.saved)
            # And the firmware of a laptop: the laptop names itself by it.
            dmi = tempfile.mkdtemp(prefix="korvo-ui-dmi.")
            self.addCleanup(lambda: shutil.rmtree(dmi, ignore_errors=True))
            with open(os.path.join(dmi, "chassis_type"), "w", encoding="ascii") as f:
                f.write("10\n")
            self.laptop_keyring["KORVO_DMI_DIR"] = dmi
        saved = {k: os.environ.get(k) for k in self.laptop_keyring}
        set_environment(self.laptop_keyring)
        try:
            yield
        finally:
            set_environment(saved)

    def start(self, home):
        with self.keyring_of(home):
            return super().start(home)

    def restore_wallet_a(self, home, total=None, template="restored-a"):
        with self.keyring_of(home):
            return super().restore_wallet_a(home, total, template)

    def laptop_listener_off(self, a):
        """A's listener is off where the user looks and where it is kept."""
        with self.keyring_of(self.laptop_home):
            stored = json.loads(ui_templates.lookup("desk.settings") or "{}")
        self.assertFalse(stored.get("payments", {}).get("linkHttp", False), stored)
        switch = self.open_settings(a, "settingsReceiving", "st-offer-linkHttp")
        self.assertFalse(switch.get("checked"), a.find("st-state-http").get("accessibleName"))
        self.assertFalse((a.find("st-state-http").get("accessibleName") or "").startswith("On"))
        self.assertFalse(self.listening(self.port_a))

    def test_a_history_import_keeps_the_laptops_listener_off(self):
        self.port_a, self.port_b = lp.free_port(), lp.free_port()
        while self.port_b == self.port_a:
            self.port_b = lp.free_port()
        # Neither copy is named by the user: each takes its computer's kind.
        a, b = self.linked(name_a=None)
        self.assertEqual(a.find("dev-this").get("accessibleName"), "Laptop")
        self.assertEqual(b.find("dev-this").get("accessibleName"), NAME_B)
        a.activate()
        self.shot(a, "devices-laptop-and-desktop")

        # The desktop receives at its listener.
        self.new_send(b)
        self.choose_method(b, "http")
        self.turn_on(b, "send-method-off")
        b.wait(f"B's listener on port {self.port_b}", lambda: self.listening(self.port_b))

        # The laptop imports the desktop's wallet data and keeps its settings.
        asked = self.import_wallet_data(a, self.export_wallet_data(b)[0])
        self.assertIn("import-history-settings-keep", asked, "\n".join(
            line for line in a.log().splitlines() if re.search(r"backup|settings|http", line)))
        self.laptop_listener_off(a)

        # And after a restart of the laptop's window, its relay mail on again
        # (the autostarts run the relay's first, the listener's after it).
        a.close()
        a = self.start(self.laptop_home)
        self.unlock(a, fp.PASSWORD_A)
        self.choose_method(a, "murabox")
        a.wait("A's relay mail on", lambda: a.find("rail-murabox").get("text") in lp.RAIL_ON, deadline=180)
        self.laptop_listener_off(a)


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, lp.RELAY_PROGRAM, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
