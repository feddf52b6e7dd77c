#!/usr/bin/env python3
"""Pictures of the main screens of the demonstration wallet in one language,
for a reviewer: the unlock page, the overview (with the now slot), the activity with a payment open, send, receive,
Settings › Appearance, This wallet and Node, in both themes at a narrow and a
wide window (a settings page the narrow window does not list is left out),
and the restore page's date picker of a first start. The window runs on a
system set to that language as a user's desktop sets it (its locale and its
language list), so that what follows the system's language (the faces
fontconfig picks, Qt's locale) is what a user of that language sees.
Not a test: it only drives the real window and saves what it shows.
Usage (under run-under-xvfb with KORVO_XVFB_WM=1 and a large screen, and
run-with-keyring: the restore page checks its phrase against the keyring):
review_shots.py <wallet_app> <language> <folder>"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402

L10N = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "l10n")
SIZES = {"narrow": (800, 900), "wide": (1440, 900)}
# A phrase of the standard's own examples.
PHRASE = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
# The locale a desktop of each language sets.
SYSTEM_LOCALES = {"en": "en_GB", "de": "de_DE", "pl": "pl_PL", "ru": "ru_RU", "th": "th_TH", "zh": "zh_CN"}


def system_env(language):
    """The environment of a desktop set to the language: its locale and its language list."""
    locale = SYSTEM_LOCALES[language]
    return {"LANG": locale + ".UTF-8", "LANGUAGE": f"{locale}:{language}", "LC_ALL": ""}


def catalogue(language):
    with open(os.path.join(L10N, f"{language}.json"), encoding="utf-8") as f:
        return json.load(f)


def shot(app, folder, name):
    os.makedirs(folder, exist_ok=True)
    app.wait_placed()
    path = os.path.join(folder, name + ".png")
    subprocess.run(["import", "-window", app.main_window(), path], check=True, timeout=60)
    print(path)


def settle(app, name):
    app.wait_shown(name)
    app.still(name)


def open_settings(app):
    app.click("nav-settings")
    app.wait_route("settingsNode")


def main(program, language, folder):
    os.makedirs(folder, exist_ok=True)
    words = catalogue(language)
    stubs = uidriver.stub_dbus_send(tempfile.mkdtemp(prefix="korvo-shots-bin."), "unlocked")
    env = system_env(language)
    env["PATH"] = stubs + os.pathsep + os.environ.get("PATH", "")
    app = uidriver.App(program, ["--demo"], home=tempfile.mkdtemp(prefix="korvo-shots-home."), env=env)
    try:
        app.wait_route("unlock")
        # The unlock page at the size of a common laptop screen.
        uidriver.xdotool("windowsize", app.main_window(), "1280", "800")
        app.wait("the window resized", lambda: uidriver.window_geometry(app.main_window())[2] == 1280)
        settle(app, "unlock-submit")
        shot(app, folder, f"{language}-unlock")
        app.ask({"demoUnlock": True})
        app.wait_route("overview")
        for theme in ("dark", "light"):
            open_settings(app)
            app.click("subnav-settingsAppearance")
            app.wait_route("settingsAppearance")
            label = words["deskSetAppearDark" if theme == "dark" else "deskSetAppearLight"]
            app.click_named("^" + label + "$")
            for size, (w, h) in SIZES.items():
                uidriver.xdotool("windowsize", app.main_window(), str(w), str(h))
                app.wait("the window resized", lambda: uidriver.window_geometry(app.main_window())[2] == w)
                tag = f"{language}-{theme}-{size}"
                for route, ready in (("overview", "overview-screen"), ("activity", "activity-screen"),
                                     ("send", "send-screen"), ("receive", "receive-screen")):
                    app.go(route)
                    settle(app, ready)
                    shot(app, folder, f"{tag}-{route}")
                    if route == "activity":
                        # A payment open: the demonstration's relay payment.
                        app.click("tx-39")
                        settle(app, "tx-detail-amount")
                        shot(app, folder, f"{tag}-activity-payment")
                open_settings(app)
                for page in ("settingsAppearance", "settingsAccount", "settingsNode", "settingsAbout"):
                    if app.find(f"subnav-{page}").get("visible"):
                        app.click(f"subnav-{page}")
                    try:
                        app.wait_route(page)
                    except AssertionError:
                        continue
                    app.still("settings-frame")
                    shot(app, folder, f"{tag}-{page}")
    finally:
        app.close()
    date_picker(program, language, folder)


def open_date_picker(app):
    """From the welcome page of a first start to the restore page's date
    picker. The start date is asked for with the password, after a phrase
    (pasted: keys typed on a Chinese system go through its input method)."""
    app.wait_route("welcome")
    app.click("welcome-restore")
    app.wait_route("restore")
    with uidriver.ClipboardText(PHRASE):
        app.click("restore-paste")
        app.wait("the phrase pasted", lambda: app.find("restore-continue").get("enabled"))
    app.click("restore-continue")
    app.wait_shown("restore-password")
    app.click("restore-from-link")
    app.click("start-date-pick")
    app.wait_shown("calendar-days")


def date_picker(program, language, folder):
    """The restore page's date picker of a first start."""
    app = uidriver.App(program, home=tempfile.mkdtemp(prefix="korvo-shots-home."), env=system_env(language))
    try:
        app.wait_route("welcome")
        uidriver.xdotool("windowsize", app.main_window(), *map(str, SIZES["wide"]))
        open_date_picker(app)
        settle(app, "calendar-days")
        shot(app, folder, f"{language}-date-picker")
    finally:
        app.close()


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3]))
