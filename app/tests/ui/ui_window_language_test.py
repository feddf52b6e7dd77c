#!/usr/bin/env python3
"""The window's language against the system's, in the real window: on an
English system with 简体中文 picked in Settings › Appearance, Han characters
take the Simplified Chinese face (fontconfig alone picks the one of the
system's language, Japanese forms); the restore page's date picker, in a
window in English and in one in Chinese (the system's language), shows the
month and the weekdays in the window's language and takes a day clicked with
the mouse. Usage: ui_window_language_test.py <wallet_app> (under
run-under-xvfb with KORVO_XVFB_WM=1 and run-with-keyring)."""
import datetime
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
from review_shots import open_date_picker, system_env as system  # noqa: E402

PROGRAM = None
L10N = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "l10n")


def catalogue(language):
    with open(os.path.join(L10N, f"{language}.json"), encoding="utf-8") as f:
        return json.load(f)


class WindowLanguage(unittest.TestCase):
    def home(self):
        home = tempfile.mkdtemp(prefix="korvo-ui-home.")
        self.addCleanup(lambda: shutil.rmtree(home, ignore_errors=True))
        return home

    def start(self, language, args=()):
        """The window on a system in that language (the private keyring of
        run-with-keyring holds the phrase's check)."""
        app = uidriver.App(PROGRAM, list(args), home=self.home(), env=system(language))
        self.addCleanup(app.close)
        return app

    def test_chinese_picked_on_an_english_system_takes_the_simplified_face(self):
        app = self.start("en", ["--demo"])
        app.wait_route("unlock")
        app.ask({"demoUnlock": True})
        app.wait_route("overview")
        app.click("nav-settings")
        app.click("subnav-settingsAppearance")
        app.wait_route("settingsAppearance")
        app.click("appearance-language")
        app.click_named("^简体中文$")
        words = catalogue("zh")
        app.wait("the window in Chinese",
                 lambda: app.find("nav-settings").get("accessibleName") == words["deskShellNavSettings"])
        for element in ("settings-appearance-screen", "nav-settings"):
            faces = app.ask({"faces": element, "sample": "直"})
            self.assertTrue(faces.get("found"), element)
            self.assertEqual(faces["faces"], ["Noto Sans CJK SC"], element)

    def test_the_start_date_is_clicked_in_the_window_language(self):
        # Today and the month before it: a day of the month before is always
        # offered (today may be its month's first).
        today = datetime.date.today()
        last_month = today.replace(day=1) - datetime.timedelta(days=1)
        day = last_month.replace(day=15)
        months = {
            "en": ["January", "February", "March", "April", "May", "June", "July", "August", "September",
                   "October", "November", "December"],
        }
        for language in ("en", "zh"):
            with self.subTest(language):
                words = catalogue(language)
                app = self.start(language)
                open_date_picker(app)

                def title(d):
                    if language == "zh":
                        return f"{d.year}年{d.month}月"
                    return f"{months['en'][d.month - 1]} {d.year}"
                app.wait("the month shown", lambda: app.find("calendar-month").get("text") == title(today))
                # The weekdays' heads, in the window's language whatever the system's locale.
                heads = [f.get("text") for f in (app.find(f"calendar-weekday-{i}") for i in range(7))]
                self.assertIn("周一" if language == "zh" else "Mon", heads)
                app.click_named("^" + words["deskOnbRestorePickerPrev"] + "$")
                app.wait("the month before", lambda: app.find("calendar-month").get("text") == title(last_month))
                cell = f"calendar-day-{day.isoformat()}"
                # Each day has a cell of its own, a row of seven a week.
                first = app.still(f"calendar-day-{last_month.replace(day=1).isoformat()}")
                shown = app.still(cell)
                self.assertGreater(shown["w"], 10)
                self.assertGreater(shown["y"], first["y"])
                app.click(cell)
                app.wait(f"{day} chosen", lambda: app.find(cell).get("checked"))
                # Its name for a screen reader is the window language's.
                name = app.find(cell).get("accessibleName", "")
                if language == "zh":
                    self.assertIn(f"{day.year}年{day.month}月{day.day}日", name)
                    self.assertIn("星期", name)
                else:
                    self.assertIn(f"{day.day} {months['en'][day.month - 1]} {day.year}", name)
                app.click_named("^" + words["deskOnbRestorePickerOk"] + "$")
                app.wait("the calendar closed", lambda: not app.find("calendar-days").get("visible"))
                shown_day = f"{day.year}年{day.month}月{day.day}日" if language == "zh" else \
                    f"{day.day} {months['en'][day.month - 1][:3]} {day.year}"
                app.wait("the day on the button", lambda: shown_day in app.find("start-date-pick").get("text", ""))
                app.close()


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
