#!/usr/bin/env python3
"""The contacts import into the real wallet's address book, in the real
window over the real wallet core and the node stand-in: onto a book near its
16 MiB limit an import that would pass it is refused with the book's words
and contacts.json stays byte for byte as it was (the next start still reads
it); onto a small book the same import is saved, every contact in one
written book. Usage (under run-under-xvfb and run-with-keyring):
ui_contacts_book_test.py <wallet_app> <mura> <settings.default.toml>"""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ui_contacts_test as ct  # noqa: E402  (the contacts menu, the file chooser, the toast)
import ui_file_payment_test as fp  # noqa: E402  (the node stand-in, the wallet's home)

BOOK_LIMIT = 16 * 1024 * 1024
FRIENDS = 120


def setUpModule():
    fp.setUpModule()


def tearDownModule():
    fp.tearDownModule()


def catalogue(language="en"):
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "l10n", f"{language}.json"),
              encoding="utf-8") as f:
        return json.load(f)


class ContactsBook(fp.WindowPayment):
    to_list = ct.Contacts.to_list
    press_until = staticmethod(ct.Contacts.press_until)
    open_menu_item = ct.Contacts.open_menu_item
    choose = ct.Contacts.choose
    wait_toast = ct.Contacts.wait_toast

    def book_path(self, home):
        return os.path.join(home, ".mura_cash_desktop", "contacts.json")

    def write_book(self, home, note_bytes):
        """The book with one contact whose note takes `note_bytes`."""
        doc = {"version": 1, "contacts": [{"id": "b" * 32, "name": "Big Note", "note": "n" * note_bytes}]}
        with open(self.book_path(home), "w", encoding="utf-8") as f:
            f.write(json.dumps(doc, separators=(",", ":")))
        os.chmod(self.book_path(home), 0o600)

    def friends_file(self, folder):
        """An export of FRIENDS contacts known by name alone."""
        path = os.path.join(folder, "friends.json")
        doc = {"format": "mura-cash-contacts", "version": 1,
               "contacts": [{"name": f"Friend {i:03d}", "note": "x" * 2000} for i in range(FRIENDS)]}
        with open(path, "w", encoding="utf-8") as f:
            json.dump(doc, f)
        return path

    def imported(self, home, path):
        """The wallet of `home` unlocked on its contacts page, the file
        imported and its confirmation accepted: the window."""
        app = self.start(home)
        self.unlock(app, fp.PASSWORD_B)
        app.go("contacts")
        app.wait_shown("contacts-list-page")
        self.open_menu_item(app, "desk-contacts-import")
        self.choose(app, path)
        self.assertEqual(app.wait_shown("contacts-import-line-0").get("accessibleName"), f"{FRIENDS} new contacts")
        self.press_until(app, "desk-contacts-import-do", lambda: not app.find("desk-contacts-import-do").get("visible"),
                         "the confirmation closed")
        return app

    def test_an_import_past_the_books_limit_is_refused_and_a_fitting_one_is_saved(self):
        downloads = tempfile.mkdtemp(prefix="korvo-ui-files.")
        home = self.make_home(downloads)
        self.make_wallet_b(home)
        # The file's notes (1,000 letters each once cleaned) take this book past 16 MiB.
        self.write_book(home, BOOK_LIMIT - 100_000)
        path = self.friends_file(downloads)
        with open(self.book_path(home), "rb") as f:
            before = f.read()

        app = self.imported(home, path)
        self.wait_toast(app, catalogue()["contactsBookFull"])
        with open(self.book_path(home), "rb") as f:
            self.assertEqual(f.read(), before, "the book changed")
        self.assertFalse(os.path.exists(self.book_path(home) + ".tmp"))
        self.assertFalse(app.find_named("^Friend 000").get("found"))
        app.close()

        # A book with room: every contact of the file, in one book that opens again.
        self.write_book(home, 10)
        app = self.imported(home, path)
        self.wait_toast(app, f"{FRIENDS} contacts added")
        with open(self.book_path(home), encoding="utf-8") as f:
            names = sorted(c["name"] for c in json.load(f)["contacts"])
        self.assertEqual(names, ["Big Note"] + [f"Friend {i:03d}" for i in range(FRIENDS)])
        self.assertEqual(os.stat(self.book_path(home)).st_mode & 0o777, 0o600)
        app.close()
        app = self.start(home)
        self.unlock(app, fp.PASSWORD_B)
        app.go("contacts")
        app.wait_shown("contacts-list-page")
        app.wait("the imported contacts after a restart", lambda: app.find_named("^Friend 000").get("found"))


if __name__ == "__main__":
    fp.PROGRAM, fp.base.MURA, fp.SETTINGS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
