#!/usr/bin/env python3
"""End-to-end tests of wallet_app's window: the first page, the keyring
view, the demonstration wallet's shell, the lock shortcut, moving, resizing
and maximizing the frameless window, and quitting. Usage:
ui_shell_test.py <wallet_app> (under run-under-xvfb with KORVO_XVFB_WM=1)."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402

PROGRAM = None


def path_with(folder):
    return {"PATH": folder + os.pathsep + os.environ.get("PATH", "")}


class UiCase(unittest.TestCase):
    def start(self, args=(), keyring="unlocked", home=None):
        stubs = uidriver.stub_dbus_send(tempfile.mkdtemp(prefix="korvo-ui-bin."), keyring)
        self.stubs = stubs
        app = uidriver.App(PROGRAM, args, home=home, env=path_with(stubs))
        self.addCleanup(app.close)
        return app


def window_names(app):
    """The titles of the program's mapped windows."""
    return [subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True).stdout.strip()
            for w in app.windows()]


class FirstPage(UiCase):
    def test_no_wallet_shows_welcome(self):
        app = self.start()
        app.wait_route("welcome")
        app.wait_shown("screen-welcome")
        app.wait_shown("titleBar")
        # Before any wallet is open the window (and with it the frame assistive
        # technology reads first) is named by the application's title.
        app.wait_placed()
        self.assertIn("Mura Razo Desktop", window_names(app))
        # The cards open their pages: named buttons, not a choice to tick.
        for card in ("welcome-create", "welcome-import", "welcome-restore"):
            app.assert_named(card)
            self.assertNotIn("checked", app.wait_shown(card), card)

    def test_a_stop_signal_closes_even_when_the_secret_store_does_not_answer(self):
        """The keyring check passes, but no Secret Service answers the saves:
        the session's stop signal still closes the application by itself
        (the window's place is given up after its limit)."""
        app = self.start()
        app.wait_route("welcome")
        app.wait_placed()
        app.proc.terminate()
        try:
            code = app.proc.wait(timeout=uidriver.DEADLINE)
        except subprocess.TimeoutExpired:
            self.fail("the stop signal did not close the application; log:\n" + app.log())
        self.assertEqual(code, 0, app.log())

    def test_a_wallet_in_the_list_shows_unlock(self):
        home = tempfile.mkdtemp(prefix="korvo-ui-home.")
        uidriver.write_wallet_list(home)
        app = self.start(home=home)
        app.wait_route("unlock")
        app.wait_shown("screen-unlock")
        # A real wallet's unlock page is no demonstration.
        app.wait_shown("unlock-password")
        self.assertFalse(app.find("bar-demo").get("visible"))
        self.assertFalse(app.find("unlock-demo").get("visible"))

    def test_start_steps_are_logged_in_order(self):
        app = self.start()
        app.wait_route("welcome")
        steps = ["desktop start", "keyring ok", "settings open", "start route welcome", "window first start",
                 "root view shown"]
        log = app.wait("root view in the log", lambda: app.log() if "root view shown" in app.log() else None)
        at = [log.find(s) for s in steps]
        self.assertNotIn(-1, at, log)
        self.assertEqual(at, sorted(at), log)


class Keyring(UiCase):
    def test_locked_keyring_shows_its_view_and_retry_goes_on(self):
        app = self.start(keyring="locked")
        app.wait_route("keyring")
        self.assertEqual(app.wait_shown("keyringTitle")["text"], "The keyring is locked")
        app.wait_shown("keyringUnlockNow")
        # The user unlocks the keyring, then chooses Retry: the start goes on.
        uidriver.stub_dbus_send(self.stubs, "unlocked")
        app.click("keyringRetry")
        app.wait_route("welcome")
        app.wait_shown("screen-welcome")

    def test_missing_keyring_offers_only_retry(self):
        app = self.start(keyring="none")
        app.wait_route("keyring")
        self.assertEqual(app.wait_shown("keyringTitle")["text"], "No keyring found")
        self.assertFalse(app.find("keyringUnlockNow").get("visible"))

    def test_a_keyring_that_hangs_counts_as_missing(self):
        app = self.start(keyring="hang")
        app.wait_route("keyring")
        self.assertEqual(app.wait_shown("keyringTitle")["text"], "No keyring found")
        self.assertIn("keyring: the Secret Service did not answer in time", app.log())

    def test_unlock_now_goes_on_at_once(self):
        app = self.start(keyring="locked")
        app.wait_shown("keyringUnlockNow")
        app.click("keyringUnlockNow")
        app.wait_route("welcome")


class DemoShell(UiCase):
    def open_demo(self):
        app = self.start(["--demo"])
        app.wait_route("unlock")
        app.ask({"demoUnlock": True})
        app.wait_route("overview")
        app.wait_shown("deskShell")
        return app

    def test_the_demo_lists_its_linked_computer_once_linked_devices_are_on(self):
        app = self.open_demo()
        app.click("nav-settings")
        app.click("subnav-settingsAdvanced")
        app.wait_route("settingsAdvanced")
        app.wait_shown("adv-linkedDevices-switch")
        app.click("adv-linkedDevices-switch")
        app.click("subnav-settingsAccount")
        app.wait_route("settingsAccount")
        app.wait_shown("settings-devices-open")
        app.click("settings-devices-open")
        app.wait_route("settingsDevices")
        app.wait_shown("dev-this")
        app.wait("the linked computer listed",
                 lambda: (lambda f: f.get("found") and f.get("visible"))(app.find_named("Laptop", True)))

    def test_the_demo_wears_its_badge_and_says_any_password_unlocks_it(self):
        app = self.start(["--demo"])
        app.wait_route("unlock")
        notice = app.wait_shown("unlock-demo")
        self.assertEqual(notice.get("accessibleName"), "This is the demonstration. Any password unlocks it. "
                         "The password \u201cwrong\u201d shows what a wrong password does.")
        badge = app.wait_shown("bar-demo")
        self.assertEqual(badge.get("accessibleName"), "Demonstration: sample wallets and payments, no real coins")
        # The password the notice promises opens it.
        app.click("unlock-password")
        uidriver.xdotool("type", "--delay", "20", "anything at all")
        app.key("Return")
        app.wait_route("overview")
        app.wait_shown("deskShell")
        app.wait_shown("bar-demo")

    def test_demo_opens_the_shell_and_the_sidebar_moves(self):
        app = self.open_demo()
        app.wait_shown("bar-wallet")
        app.go("activity")
        app.click("nav-settings")
        app.wait_route("settingsNode")
        # Back with Alt+Left, forward with Alt+Right.
        app.key("alt+Left")
        app.wait_route("activity")
        app.key("alt+Right")
        app.wait_route("settingsNode")

    def test_the_send_pages_bottom_bar_keeps_clear_of_the_sidebar_at_900_by_700(self):
        app = self.open_demo()
        app.wait_placed()
        window = max(app.windows(), key=lambda w: uidriver.window_geometry(w)[2] * uidriver.window_geometry(w)[3])
        uidriver.xdotool("windowsize", "--sync", window, "900", "700")
        app.wait_placed(again=True)
        app.go("send")
        app.centre("send-review-bar")
        side, bar, page = app.find("sidebar"), app.find("send-review-bar"), app.find("send-screen")
        # The bar stands inside the page, in its gutters: clear of the sidebar's edge.
        self.assertGreater(bar["x"], side["x"] + side["w"] + 8, (side, bar))
        self.assertLessEqual(bar["x"] + bar["w"], page["x"] + page["w"] - 8, (bar, page))

    def test_ctrl_l_locks_at_once(self):
        app = self.open_demo()
        app.go("activity")
        app.key("ctrl+l")
        app.wait_route("unlock")
        app.wait_shown("screen-unlock")
        self.assertFalse(app.find("bar-wallet").get("visible"))
        app.key("alt+Left")
        time.sleep(0.5)
        self.assertEqual(app.route(), "unlock")


    def test_wallet_menu_opens_the_wallet_settings(self):
        app = self.open_demo()
        app.click("bar-wallet")
        app.wait_shown("bar-wallet-settings")
        app.click("bar-wallet-settings")
        app.wait_route("settingsAccount")
        self.assertFalse(app.find("bar-wallet-settings").get("visible"))

    def test_f10_opens_the_app_menu_and_esc_closes_it(self):
        app = self.open_demo()
        app.key("F10")
        app.wait_shown("bar-menu-lock")
        app.key("Escape")
        app.wait("menu closed", lambda: not app.find("bar-menu-lock").get("visible"))
        # The app menu's Lock locks.
        app.click("bar-brand")
        app.wait_shown("bar-menu-lock")
        app.click("bar-menu-lock")
        app.wait_route("unlock")

    def test_a_status_row_opens_its_settings_and_help_opens_help(self):
        app = self.open_demo()
        app.click("bar-status")
        app.wait_shown("status-row-tor")
        app.click("status-row-tor")
        app.wait_route("settingsPrivacy")
        app.click("now-help")
        app.wait_route("settingsHelp")

    def test_question_mark_lists_the_shortcuts_and_a_lock_closes_the_list(self):
        app = self.open_demo()
        app.key("question")
        app.wait_shown("shortcutsClose")
        app.click("shortcutsClose")
        app.wait("the list closed", lambda: not app.find("shortcutsClose").get("visible"))
        app.key("question")
        app.wait_shown("shortcutsClose")
        app.key("ctrl+l")
        app.wait_route("unlock")
        app.wait("the list closed", lambda: not app.find("shortcutsClose").get("visible"))

    def test_the_build_label_copies_the_build_info(self):
        app = self.open_demo()
        app.click("bar-build")
        toast = app.wait("the copy notice", lambda: (lambda t: t if t.get("visible") and "Build info copied" in t.get("text", "") else None)(app.find("toast")))
        self.assertIn("Mura Razo Desktop", toast["text"])


class SettingsFile(UiCase):
    def test_a_hand_edited_syntax_error_gives_a_risk_notice(self):
        app = self.start(["--demo"])
        app.wait_route("unlock")
        path = os.path.join(app.home, ".mura_cash_desktop", "settings.toml")
        app.wait("settings.toml written", lambda: os.path.exists(path))
        with open(path, "a", encoding="utf-8") as f:
            f.write("\n[broken\n")
        toast = app.wait("the notice", lambda: (lambda t: t if t.get("visible") and "settings.toml" in t.get("text", "") else None)(app.find("toast")))
        self.assertIn("line", toast["text"])


class Window(UiCase):
    def test_drag_resize_and_maximize(self):
        app = self.start(["--demo"])
        app.wait_route("unlock")
        app.wait_placed()
        bar = app.still("titleBar")
        x0, y0, w0 = bar["x"], bar["y"], bar["w"]
        # Drag by the title bar, sideways only: on a drag down and to the side
        # the window manager once followed the pointer's x and kept the
        # window's y (moved by 94, 0), a rule of its own placement that the
        # application has no part in; the title bar's drag is what is tested.
        app.drag(int(x0 + w0 / 2), int(y0 + 20), int(x0 + w0 / 2 + 100), int(y0 + 20))
        # The move begins once the pointer has travelled a few pixels, and the
        # window manager follows the pointer from where it is when the move is
        # handed over: the window trails the pointer by up to that travel.
        seen = {}

        def moved_bar():
            b = app.find("titleBar")
            if b:
                seen["by"] = (b["x"] - x0, b["y"] - y0)
            return b if b and 60 <= b["x"] - x0 <= 104 and abs(b["y"] - y0) <= 4 else None

        try:
            app.wait("window moved", moved_bar)
        except AssertionError as e:
            self.fail(f"the window moved by {seen.get('by')}: {e}")
        # Resize from the right edge zone (narrower: the moved window's edge is
        # near the screen's), where it stands once the window has taken its place.
        right = app.still("resize-right")
        rx, ry = int(right["x"] + 4), int(right["y"] + right["h"] / 2)
        app.drag(rx, ry, rx - 150, ry)
        # A resize is handed over at the press, from where the pointer is when
        # the application takes the press: on a loaded machine that can be
        # after the driver's first few pixels of travel, and the edge then
        # trails the pointer by up to that travel.
        def narrower():
            b = app.find("titleBar")
            if b:
                seen["w"] = b["w"]
            return b if b and w0 - 150 - 4 <= b["w"] <= w0 - 150 + uidriver.DRAG_TRAVEL + 4 else None

        try:
            app.wait("window narrower", narrower)
        except AssertionError as e:
            self.fail(f"the window is {seen.get('w')} wide, was {w0}: {e}")
        # Double-click maximizes: no resize zones then; again restores.
        app.click("titleDrag", double=True)
        app.wait("maximized", lambda: not app.find("resize-right").get("found"))
        app.click("titleDrag", double=True)
        app.wait_shown("resize-right")

    def test_close_button_quits_with_status_zero(self):
        app = self.start(["--demo"])
        app.wait_route("unlock")
        app.click("bar-close")
        self.assertEqual(app.proc.wait(timeout=uidriver.DEADLINE), 0)
        log = app.log()
        self.assertIn("closing", log)
        self.assertIn("closed after", log)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
