#!/usr/bin/env python3
"""End-to-end test of the settings' wallet pages of wallet_app over the real
wallet core and a private Secret Service, in the real window: a wallet
renamed and given a new password (the old one then fails, the new one
opens), a second wallet made from All wallets, the first removed from the
list and added back, the second deleted (its folder and its secrets gone,
the first's kept), and the language switched on Appearance with the window
following (German, Russian, Chinese, then System on a desktop whose language
has no catalogue: English); a desktop whose languages are French, then
Russian starts in Russian; a wallet added from the unlock page is offered
the name after the listed ones. Usage (under run-under-xvfb and run-with-keyring):
ui_settings_wallets_test.py <wallet_app> <mura> <settings.default.toml>"""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402
import ui_wallet_test as base  # noqa: E402  (the node stand-in, the start and the create steps)
import ui_activity_test as activity  # noqa: E402  (a control scrolled into sight with the wheel)

PASSWORD = base.PASSWORD
NEW_PASSWORD = "staple-battery-Z-58"


L10N = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "l10n")
# A desktop whose languages have no catalogue: System means English there.
NO_CATALOGUE = {"LANGUAGE": "fr", "LANG": "fr_FR.UTF-8", "LC_ALL": "", "LC_MESSAGES": ""}


def catalogue(language):
    with open(os.path.join(L10N, f"{language}.json"), encoding="utf-8") as f:
        return json.load(f)


def listed(app):
    with open(os.path.join(app.home, ".mura_cash_desktop", "wallets.json"), encoding="utf-8") as f:
        return json.load(f)["wallets"]


def folder_of(app, wallet):
    """The wallet's folder as the list gives it."""
    d = next(w["dataDir"] for w in listed(app) if w["id"] == wallet)
    return d if os.path.isabs(d) else os.path.join(app.home, ".mura_cash_desktop", d)


def names_wallet(items, wallet, folder):
    """Whether a secret of the list belongs to the wallet: by its id or by its
    folder (the vault's key names the folder; a wallet found in the older
    place has an id that names no folder)."""
    return wallet in items or f"{folder}:" in items


def secret_items():
    """Every item of the private Secret Service, as secret-tool lists it."""
    got = subprocess.run(["secret-tool", "search", "--all", "--unlock", "xdg:schema", "org.qt.keychain"],
                         capture_output=True, text=True)
    return got.stdout + got.stderr


class SettingsWallets(unittest.TestCase):
    # The wallet tests' steps, without their tests.
    start = base.RealWallet.start
    type_into = base.RealWallet.type_into
    finish_setup = base.RealWallet.finish_setup
    create_wallet = base.RealWallet.create_wallet
    assert_log_keeps_no_secret = base.RealWallet.assert_log_keeps_no_secret

    def shown(self, app, name):
        f = app.find(name)
        return bool(f.get("found") and f.get("visible"))

    def open_settings(self, app, route):
        app.click("nav-settings")
        app.wait_route("settingsNode")
        app.click(f"subnav-{route}")
        app.wait_route(route)

    def open_dialog(self, app, button, field):
        """Brings the button into sight on the settings page (the lower rows
        of This wallet lie below a window of the test screen's height) and
        clicks it until its dialog's field shows: a toast at the foot of the
        window may take the first click."""
        for limit in (15, 15, 60):
            activity.ActivityWindow.into_view(self, app, button, "settings-frame")
            app.click(button)
            try:
                app.wait(f"{field} shown", lambda: self.shown(app, field), deadline=limit)
                return
            except AssertionError:
                if limit == 60:
                    raise

    def unlock(self, app, password):
        app.wait_route("unlock")
        app.type("unlock-password", password, clear=True)
        app.click("unlock-submit")

    def unlock_with_retry(self, app, password):
        """Unlocks once the core's pause after a wrong password has ended."""
        for _ in range(6):
            self.unlock(app, password)
            try:
                app.wait("the overview", lambda: app.route() == "overview", deadline=15)
                return
            except AssertionError:
                continue
        app.wait_route("overview")

    def create_from_wallets_page(self, app):
        app.click("settings-wallets-create")
        app.wait_route("create")
        self.type_into(app, "create-password", PASSWORD)
        self.type_into(app, "create-repeat", PASSWORD)
        app.click("create-submit")
        app.click("create-reveal")
        app.click("create-written")
        app.click("create-continue")
        self.finish_setup(app)

    def test_a_desktop_in_french_then_russian_starts_in_russian(self):
        ru = catalogue("ru")
        app = self.start(env={"LANGUAGE": "fr:ru", "LANG": "ru_RU.UTF-8", "LC_ALL": "", "LC_MESSAGES": ""})
        app.wait_route("welcome")
        app.wait("the welcome page in Russian", lambda: (app.find("welcome-create").get("accessibleName") or "")
                 .startswith(ru["deskOnbWelcomeCreate"]), deadline=60)

    def test_a_wallet_added_from_the_unlock_page_is_offered_the_next_free_name(self):
        app = self.start()
        self.create_wallet(app)
        self.assertEqual([w["label"] for w in listed(app)], ["Wallet 1"])
        app.click("bar-lock")
        app.wait_route("unlock")
        # Unlock › Add a wallet: no wallet is open, and the new one is offered
        # the name after the listed ones, and is stored under it.
        app.click("unlock-add")
        app.wait_route("welcome")
        app.click("welcome-create")
        app.wait_route("create")
        app.wait("the name offered", lambda: app.find("wallet-name-title").get("text") == "Wallet 2")
        self.type_into(app, "create-password", PASSWORD)
        self.type_into(app, "create-repeat", PASSWORD)
        app.click("create-submit")
        app.click("create-reveal")
        app.click("create-written")
        app.click("create-continue")
        self.finish_setup(app)
        self.assertEqual(sorted(w["label"] for w in listed(app)), ["Wallet 1", "Wallet 2"])

    def test_rename_password_remove_add_back_and_delete(self):
        app = self.start(env=NO_CATALOGUE)
        self.create_wallet(app)
        first = listed(app)[0]["id"]

        # Rename: the registry takes the new label.
        self.open_settings(app, "settingsAccount")
        app.type("settings-account-label", "Savings", clear=True)
        app.click("settings-account-save-label")
        app.wait("the new label in the list", lambda: listed(app)[0]["label"] == "Savings")

        # Change the password: the old one then fails, the new one opens.
        self.open_dialog(app, "settings-account-change-password", "change-password-current")
        self.type_into(app, "change-password-current", PASSWORD)
        self.type_into(app, "change-password-new", NEW_PASSWORD)
        self.type_into(app, "change-password-repeat", NEW_PASSWORD)
        app.click("change-password-save")
        app.wait("the dialog closed", lambda: not self.shown(app, "change-password-current"), deadline=120)
        app.click("bar-lock")
        self.unlock(app, PASSWORD)
        app.wait("the old password refused",
                 lambda: (lambda f: f.get("found") and f.get("visible"))(app.find_named("^Wrong password")))
        self.assertEqual(app.route(), "unlock")
        self.unlock_with_retry(app, NEW_PASSWORD)

        # A second wallet, made from All wallets, opens after its setup.
        self.open_settings(app, "settingsWallets")
        self.create_from_wallets_page(app)
        second = next(w["id"] for w in listed(app) if w["id"] != first)

        # The first (not open) off the list and back again; its files stay.
        first_folder, second_folder = folder_of(app, first), folder_of(app, second)
        self.open_settings(app, "settingsWallets")
        self.open_dialog(app, f"settings-wallet-remove-{first}", "remove-wallet-remove")
        app.click("remove-wallet-remove")
        app.wait("the first off the list", lambda: all(w["id"] != first for w in listed(app)))
        self.assertTrue(os.path.isdir(first_folder))
        app.wait_shown(f"settings-add-back-{first}")
        app.click(f"settings-add-back-{first}")
        app.wait("the first listed again", lambda: any(w["id"] == first for w in listed(app)))

        # Delete the second (open): its folder and its secrets go, the first's stay.
        self.assertTrue(os.path.isdir(second_folder))
        self.assertTrue(names_wallet(secret_items(), second, second_folder))
        self.open_settings(app, "settingsAccount")
        self.open_dialog(app, "settings-account-delete", "delete-wallet-password")
        self.type_into(app, "delete-wallet-password", PASSWORD)
        app.click("delete-wallet-phrase-written")
        app.click("delete-wallet-delete")
        app.wait_route("unlock")
        app.wait("the second's folder gone", lambda: not os.path.exists(second_folder), deadline=60)
        self.assertEqual([w["id"] for w in listed(app)], [first])
        self.assertTrue(os.path.isdir(first_folder))
        items = secret_items()
        self.assertFalse(names_wallet(items, second, second_folder), items)
        self.assertTrue(names_wallet(items, first, first_folder), items)

        # The language follows Appearance at once.
        self.unlock(app, NEW_PASSWORD)
        app.wait_route("overview")
        self.open_settings(app, "settingsAppearance")
        # Each language by its own name; System on this desktop (French, no
        # catalogue) is English, not the last language shown.
        for label, language in (("Deutsch", "de"), ("Русский", "ru"), ("简体中文", "zh"), (None, "en")):
            words = catalogue(language)
            app.click("appearance-language")
            if label:
                app.click_named("^" + label + "$")
            else:
                # System heads the list (its Chinese word is also the theme's
                # System): the list's keys go up to it from 简体中文.
                app.wait("the language list open", lambda: app.find_named("^简体中文$").get("visible"))
                app.key(*["Up"] * 6, "Return")
            app.wait(f"the window in {language}",
                     lambda: app.find("nav-settings").get("accessibleName") == words["deskShellNavSettings"])
        self.assert_log_keeps_no_secret(app)


def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


if __name__ == "__main__":
    base.PROGRAM, base.MURA, base.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
