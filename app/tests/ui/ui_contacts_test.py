#!/usr/bin/env python3
"""The contacts page in the real window over the demonstration wallet: a
contact added with three addresses of different kinds and a note, edited and
deleted; the book exported to a file through the save dialog and imported
into a fresh installation, whose confirmation tells the counts; a damaged
file refused with its reason and nothing changed. Usage:
ui_contacts_test.py <wallet_app> (under run-under-xvfb with KORVO_XVFB_WM=1)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uidriver  # noqa: E402

PROGRAM = None

RELAY = "es5x7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b@relay.example"
HTTP = "https://rita.example.net:3415"
ONION = "http://" + "r" * 55 + "d.onion"


class Contacts(unittest.TestCase):
    def open_contacts(self, home):
        stubs = uidriver.stub_dbus_send(tempfile.mkdtemp(prefix="korvo-ui-bin."), "unlocked")
        opened = uidriver.stub_xdg_open(stubs)
        app = uidriver.App(PROGRAM, ["--demo"], home=home,
                           env={"PATH": stubs + os.pathsep + os.environ.get("PATH", "")})
        app.opened = opened
        self.addCleanup(app.close)
        app.wait_route("unlock")
        app.ask({"demoUnlock": True})
        app.wait_route("overview")
        app.go("contacts")
        app.wait_shown("contacts-list-page")
        return app

    def type_into(self, app, name, text, clear=False):
        app.type(name, text, clear=clear)

    def wait_text(self, app, name, text):
        return app.wait(f"{name} reading {text!r}", lambda: app.find(name).get("visible") and app.find(name).get("text") == text)

    def wait_toast(self, app, text):
        return app.wait(f"the toast {text!r}", lambda: (lambda f: f.get("visible") and text in f.get("accessibleName", ""))(
            app.find("wallet-toast")))

    def choose(self, app, path):
        """The file chooser takes the path typed into its path field."""
        app.wait_shown("file-chooser-path")
        app.click("file-chooser-path")
        app.key("ctrl+a")
        uidriver.xdotool("type", "--delay", "15", path)
        app.key("Return")

    def to_list(self, app):
        """In a window too narrow for both, the chosen contact's page covers the list: back to the list."""
        if app.find("contacts-pane-page").get("visible"):
            app.click("page-back")
        app.wait_shown("contacts-list-page")

    @staticmethod
    def press_until(app, name, done, what):
        """Clicks `name` until `done` holds: a click that lands while a closing
        popup (Qt's file chooser, a dialog) still covers the window is lost."""
        for _ in range(3):
            app.click(name)
            try:
                return app.wait(what, done, deadline=10)
            except AssertionError:
                continue
        raise AssertionError(f"{name} never led to {what}: {app.find(name)!r}")

    def open_menu_item(self, app, item):
        self.to_list(app)
        # Menus and dialogs are popups: the probe finds what they hold. A click
        # that lands while a closing dialog still covers the page is lost: the
        # menu button is pressed again until the menu shows.
        self.press_until(app, "desk-contacts-more", lambda: app.find(item).get("visible"), f"the menu with {item}")
        app.click(item)

    def test_a_book_kept_exported_and_imported_elsewhere(self):
        home_a = tempfile.mkdtemp(prefix="korvo-ui-home.")
        a = self.open_contacts(home_a)

        # Added: three addresses of different kinds and a note.
        a.click("desk-contacts-add")
        a.wait_shown("contact-form")
        # Saved without a name: nothing is saved, the name input takes the
        # focus and says what is missing.
        self.type_into(a, "contact-form-address-0", RELAY)
        a.click("contact-form-save")
        a.wait("the name input focused", lambda: a.find("contact-form-name").get("focused"))
        self.wait_text(a, "contact-form-name-error", "Give the contact a name.")
        self.type_into(a, "contact-form-name", "Rita Vale")
        a.wait_shown("contact-form-address-1")
        self.type_into(a, "contact-form-address-1", HTTP)
        a.wait_shown("contact-form-address-2")
        self.type_into(a, "contact-form-address-2", ONION)
        self.type_into(a, "contact-form-note", "Pays on Fridays")
        a.click("contact-form-save")
        self.wait_text(a, "contact-detail-name", "Rita Vale")
        for i in range(3):
            a.wait_shown(f"contact-address-{i}")
        self.wait_text(a, "contact-detail-note", "Pays on Fridays")

        # Edited: the Tor address goes, the note changes.
        a.click("desk-contact-edit")
        a.wait_shown("contact-form")
        a.click("contact-form-remove-2")
        # The Tor address goes; its field is the spare empty one again.
        a.wait("the Tor address gone", lambda: not a.find("contact-form-remove-2").get("visible"))
        self.type_into(a, "contact-form-note", "Pays on Mondays", clear=True)
        a.click("contact-form-save")
        self.wait_text(a, "contact-detail-note", "Pays on Mondays")
        a.wait_shown("contact-address-1")
        self.assertFalse(a.find("contact-address-2").get("visible"))

        # Deleted after the confirmation.
        self.to_list(a)
        a.click("contact-row-c9")
        self.wait_text(a, "contact-detail-name", "Leo Marsh")
        a.click("desk-contact-delete")
        a.click("delete-contact-do")
        self.wait_toast(a, "Leo Marsh was deleted")
        a.wait("Leo Marsh's row gone", lambda: not a.find("contact-row-c9").get("found"))

        # Exported through the save dialog into the home folder.
        self.open_menu_item(a, "desk-contacts-export")
        a.click("desk-contacts-export-do")
        a.wait_shown("file-chooser-path")
        exported = os.path.join(home_a, "our-book.json")
        a.click("file-chooser-path")
        a.key("ctrl+a")
        # The dialog opens in the home folder; the name is taken within it.
        uidriver.xdotool("type", "--delay", "15", os.path.basename(exported))
        a.click("file-chooser-accept")
        a.wait("the exported file", lambda: os.path.exists(exported))
        self.wait_toast(a, "9 contacts exported")
        # The notice opens the folder the file went to.
        a.click("wallet-toast-action")

        def opened():
            try:
                with open(a.opened, encoding="utf-8") as f:
                    return f.read().split()
            except OSError:
                return None
        self.assertEqual(a.wait("the folder opened", opened), ["file://" + home_a])

        # A fresh installation: a damaged file is refused and changes nothing.
        home_b = tempfile.mkdtemp(prefix="korvo-ui-home.")
        damaged = os.path.join(home_b, "damaged.json")
        with open(damaged, "w", encoding="utf-8") as f:
            f.write('{"format": "mura-cash-contacts", "version": 1, "contacts": [{"note": "no name"}]}')
        a.close()
        b = self.open_contacts(home_b)
        self.open_menu_item(b, "desk-contacts-import")
        self.choose(b, damaged)
        refusal = b.wait_shown("contacts-import-failed-text")
        self.assertEqual(refusal.get("accessibleName"), "The file could not be read. It may be damaged.")
        self.press_until(b, "contacts-import-failed-close",
                         lambda: not b.find("contacts-import-failed-close").get("visible"), "the refusal closed")
        self.assertFalse(b.find("contact-detail-name").get("visible"))

        # The export: one new contact; the eight the demonstration has are already saved.
        target = os.path.join(home_b, os.path.basename(exported))
        with open(exported, "rb") as src, open(target, "wb") as dst:
            dst.write(src.read())
        self.open_menu_item(b, "desk-contacts-import")
        self.choose(b, target)
        self.assertEqual(b.wait_shown("contacts-import-line-0").get("accessibleName"), "1 new contact")
        self.assertEqual(b.wait_shown("contacts-import-line-1").get("accessibleName"), "8 already saved")
        self.press_until(b, "desk-contacts-import-do", lambda: not b.find("desk-contacts-import-do").get("visible"),
                         "the confirmation closed")
        self.wait_toast(b, "1 contact added, 8 already saved")
        self.to_list(b)
        # The search finds the new contact by a part of its address.
        b.type("contacts-search", "rita.example")
        b.wait("one match", lambda: b.find_named("^Rita Vale$", True).get("found")
               and not b.find_named("^Ana Lindqvist$", True).get("found"))
        b.click_named("^Rita Vale$")
        self.wait_text(b, "contact-detail-name", "Rita Vale")
        self.wait_text(b, "contact-detail-note", "Pays on Mondays")
        b.wait_shown("contact-address-1")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
