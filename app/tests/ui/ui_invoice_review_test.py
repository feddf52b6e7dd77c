#!/usr/bin/env python3
"""The review of an incoming invoice in the real window at the size of a
common laptop screen (1280 by 800), in each language: the demonstration
wallet's first waiting invoice opened from the Pay tab. Its review is taller
than the window; Approve and Decline stand whole inside the window as it
opens, with the page at its top and after the page is turned to its end with
the wheel, and Approve opens the password question. Usage:
ui_invoice_review_test.py <wallet_app> [language ...] (under run-under-xvfb with KORVO_XVFB_WM=1)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_activity_test as activity  # noqa: E402  (bringing an element into sight, an Advanced feature on)
import review_shots  # noqa: E402  (a desktop set to a language)

PROGRAM = None
LANGUAGES = ["pl", "de", "ru", "th", "zh", "en"]


def in_window(app, f):
    """Whether the element's rectangle stands whole inside the window that shows it and is not cut by its page."""
    shown = f.get("shown") or {}
    if [round(shown.get(k, -1)) for k in ("x", "y", "w", "h")] != [round(f[k]) for k in ("x", "y", "w", "h")]:
        return False
    for w in app.windows():
        x, y, width, height = uidriver.window_geometry(w)
        if x <= f["x"] and f["x"] + f["w"] <= x + width and y <= f["y"] and f["y"] + f["h"] <= y + height:
            return True
    return False


class InvoiceReview(unittest.TestCase):
    into_view = activity.ActivityWindow.into_view
    feature_on = activity.ActivityWindow.feature_on

    def review_in(self, language):
        stubs = uidriver.stub_dbus_send(tempfile.mkdtemp(prefix="korvo-ui-bin."), "unlocked")
        env = review_shots.system_env(language)
        env["PATH"] = stubs + os.pathsep + os.environ.get("PATH", "")
        app = uidriver.App(PROGRAM, ["--demo"], home=tempfile.mkdtemp(prefix="korvo-ui-home."), env=env)
        self.addCleanup(app.close)
        app.wait_route("unlock")
        uidriver.xdotool("windowsize", app.main_window(), "1280", "800")
        app.wait("the window at 1280 by 800", lambda: uidriver.window_geometry(app.main_window())[2:] == (1280, 800))
        app.wait_placed(again=True)
        app.ask({"demoUnlock": True})
        app.wait_route("overview")
        self.feature_on(app, "invoices")
        app.go("invoices")
        app.wait_shown("invoices-pay-list")
        app.click("invoices-review")
        app.wait_route("invoiceReview")
        app.wait("the invoice shown", lambda: app.find("invoice-review-approve").get("visible") or None)
        return app

    def test_approve_is_reachable_at_1280_by_800_in_every_language(self):
        for language in LANGUAGES:
            with self.subTest(language=language):
                app = self.review_in(language)
                # Taller than the window: the page opens at its top and scrolls.
                top = app.still("invoice-review-message")
                self.assertFalse(top.get("atEnd", True), f"{language}: the review fits the window: {top}")
                for turned in (False, True):
                    if turned:
                        self.into_view(app, "invoice-review-message", "invoice-review-screen")
                    for name in ("invoice-review-decline", "invoice-review-approve"):
                        f = app.still(name)
                        self.assertTrue(in_window(app, f),
                                        f"{language}, page turned {turned}: {name} not whole in the window: {f}")
                app.click("invoice-review-approve")
                app.wait(f"{language}: the password question", lambda: app.find("invoice-approve-password").get(
                    "visible") or None)
                app.close()


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    if len(sys.argv) > 2 and not sys.argv[2].startswith("-"):
        LANGUAGES = sys.argv[2:]
        sys.argv[2:] = []
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
