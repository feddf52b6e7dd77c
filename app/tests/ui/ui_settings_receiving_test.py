#!/usr/bin/env python3
"""Settings › Transactions in the real wallet_app window over the real wallet
core: wallet B turns receiving over HTTP on with the page's Link · HTTP
switch, as a user would, sets its minimum confirmations to 3 on Settings ›
Advanced, and shows its HTTP address on the receive page; wallet A pays that
address. The node stand-in then mines one block at a time: B counts the
payment as spendable only once it has 3 confirmations.
Usage (under run-under-xvfb and run-with-keyring):
ui_settings_receiving_test.py <wallet_app> <mura> <murabox-relay> <settings.default.toml> [test name]"""
import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_file_payment_test as fp  # noqa: E402  (the wallets, the node stand-in)
import ui_link_payment_test as link  # noqa: E402  (paying at an HTTP address)
import ui_activity_test as activity  # noqa: E402  (bringing a row into sight with the wheel)

# Seconds until the payment reaches the node's pool after it was sent.
POOL_DEADLINE = 120


def setUpModule():
    link.setUpModule()


def tearDownModule():
    link.tearDownModule()


class SettingsReceiving(link.LinkPayment):
    # The payments are the link payment test's own.
    test_a_pays_b_over_the_relay = None
    test_a_pays_b_at_its_http_listener = None
    test_the_fee_changes_between_review_and_confirm = None

    def open_settings(self, app, route, mark):
        """A settings page from the settings sections."""
        if not app.route().startswith("settings"):
            app.click("nav-settings")
            app.wait("a settings page", lambda: app.route().startswith("settings"))
        app.click(f"subnav-{route}")
        app.wait_route(route)
        return app.wait_shown(mark)

    def open_payment(self, app):
        """The detail of the wallet's one payment, from Activity."""
        app.go("activity")
        row = app.wait("the payment's row", lambda: next(
            (f"tx-{i}" for i in range(0, 8) if app.find(f"tx-{i}").get("visible")), None))
        app.click(row)
        app.wait("the payment's detail", lambda: app.find("tx-detail-now").get("visible"))

    def spendable(self, app):
        return fp.mura(app.find("balance-row").get("accessibleName") or "0")

    def test_b_receives_over_http_switched_on_in_settings_and_spends_after_3_blocks(self):
        port_a = link.free_port()
        port_b = link.free_port()
        while port_b == port_a:
            port_b = link.free_port()
        home_a, home_b = self.homes()
        self.make_wallet_b(home_b)
        self.store_http_port(port_a)
        a = self.restore_wallet_a(home_a)
        self.store_http_port(port_b)
        b = self.start(home_b)
        self.unlock(b, fp.PASSWORD_B)

        # B: Link · HTTP on from Settings › Transactions; the page shows the listener on.
        switch = self.open_settings(b, "settingsReceiving", "st-offer-linkHttp")
        self.assertFalse(switch.get("checked"))
        b.click("st-offer-linkHttp")

        def receiving():
            line = b.find("st-state-http").get("accessibleName") or ""
            if line.startswith("Not receiving"):
                raise AssertionError(f"the listener did not start: {line}")
            return line.startswith("On") or None
        b.wait("B's HTTP receiving on", receiving, deadline=90)
        self.assertTrue(b.find("st-offer-linkHttp").get("checked"))
        self.assertIn(str(port_b), b.find("st-state-http").get("accessibleName"))

        def listening():
            try:
                with socket.create_connection(("127.0.0.1", port_b), timeout=5):
                    return True
            except OSError:
                return False
        b.wait(f"B's listener on port {port_b}", listening)

        # B: three confirmations before a payment counts as spendable.
        self.open_settings(b, "settingsAdvanced", "adv-minConfirmations-stepper")
        activity.ActivityWindow.into_view(self, b, "adv-minConfirmations-stepper", "settings-frame")
        for _ in range(3):
            before = b.find("stepper-field").get("text")
            b.click("stepper-fewer")
            b.wait("the count one lower", lambda: b.find("stepper-field").get("text") != before, deadline=30)
        b.wait("3 confirmations", lambda: b.find("stepper-field").get("text") == "3", deadline=30)

        # B's receive page shows the address A pays.
        b.go("receive")
        b.wait_shown("receive-http-address")
        # The address the page shows (the text of its code, shown or not).
        address = b.wait("B's HTTP address", lambda: b.find("rx-qr-image-http").get("text") or None)
        self.assertIn(f":{port_b}", address)
        b.go("overview")
        self.assertEqual(self.spendable(b), 0)

        # A: Link · HTTP on from the send page's notice, then the payment.
        self.choose_method(a, "http")
        self.turn_on(a, "send-method-off")
        self.send(a, address, fp.PASSWORD_A)
        end = time.time() + POOL_DEADLINE
        while fp.foreign(fp.NODE, "get_pool_size") == 0:
            self.assertLess(time.time(), end, "the payment did not reach the node's pool")
            time.sleep(0.5)

        # One block at a time: B's payment detail counts its confirmations
        # against 3, and the payment is spendable only at the third.
        for blocks in (1, 2, 3):
            answer = fp.NODE.owner("mine_blocks", [1])
            self.assertIn("result", answer, answer)
            self.open_payment(b)
            now = (f"In a block, {blocks} of 3 confirmations." if blocks < 3 else "Confirmed, 3 confirmations.")
            b.wait(f"the payment after {blocks} block(s)", lambda: self.text_of(b, "tx-detail-now") == now,
                   deadline=120)
            b.go("overview")
            if blocks < 3:
                self.assertEqual(self.spendable(b), 0, f"spendable after {blocks} block(s)")
        b.wait("the payment spendable after 3 blocks", lambda: self.spendable(b) == link.AMOUNT, deadline=120)
        self.assert_log_keeps_no_secret(b, fp.PASSWORD_B)


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, link.RELAY_PROGRAM, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=[sys.argv[0], *sys.argv[5:]], verbosity=2)
